#include "cli/upload_cli.h"

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/console.h"
#include "cli/interrupt_watcher.h"
#include "cli/upload_options.h"
#include "cli/upload_reporter.h"
#include "comm/comm_settings.h"
#include "image/image_scanner.h"
#include "image/record_list.h"
#include "upload/upload_job.h"
#include "upload/upload_worker.h"
#include "version/version_banner.h"

namespace pyrelle::cli {
namespace {

constexpr std::int32_t kSerialDriver = 1;
constexpr std::int32_t kBaudRate = 9600;

// The window always scans and shows a full path; so does the uploader. Only "." parts are
// dropped: removing ".." could lead elsewhere through a link.
std::string fullPath(const std::string& given) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(given, error);
  if (error) return given;
  std::filesystem::path result;
  for (const auto& part : absolute) {
    if (part != ".") result /= part;
  }
  return result.string();
}

}  // namespace

int runUploadCli(const std::vector<std::string>& args) {
  Console console(OutputStream(STDOUT_FILENO, ::isatty(STDOUT_FILENO) == 1),
                  OutputStream(STDERR_FILENO, ::isatty(STDERR_FILENO) == 1));

  const UploadOptions options = parseUploadOptions(args);
  switch (options.action) {
    case UploadOptions::Action::Help:
      console.writeOut(usageText());
      return kExitSuccess;
    case UploadOptions::Action::Version:
      console.writeOut(versionBanner() + "\n");
      return kExitSuccess;
    case UploadOptions::Action::UsageError:
      console.writeErr("pyrelle-upload: " + options.error +
                       "\nUsage: pyrelle-upload [options] IMAGE\n"
                       "Try 'pyrelle-upload --help' for more information.\n");
      return kExitUsage;
    case UploadOptions::Action::Run:
      break;
  }

  // A reader that goes away must not end the upload half-way; the log is then just lost.
  ::signal(SIGPIPE, SIG_IGN);

  const std::string imagePath = fullPath(options.imagePath);
  RecordList records;
  ScanTotals totals;
  ScanReporter scanReporter(console);
  const bool usable = scanImage(imagePath, options.verbose, records, totals, scanReporter);
  scanReporter.finish(usable);
  if (!usable) {
    console.writeErr("Unable to process file. Please reselect and try again.\n");
    return kExitUsage;
  }
  if (!options.hasPort) return kExitSuccess;

  CommSettings settings;
  settings.init(kSerialDriver, 1);
  if (options.devicePath.empty()) {
    settings.setPort(options.portNumber);
  } else {
    settings.setDevicePath(options.devicePath);
  }
  settings.setBaud(kBaudRate);

  UploadReporter reporter(console, totals.recordCount, totals.totalBytes);
  auto abort = std::make_shared<UploadAbort>();
  int signal = 0;
  {
    InterruptWatcher watcher(abort);
    auto job = std::unique_ptr<UploadJob>(new UploadJob{
        .imagePath = imagePath,
        .portName = options.portName,
        .settings = settings,
        .records = records,
        .rebootWhenDone = options.reboot,
        .verboseLog = options.verbose,
        .recordCount = totals.recordCount,
        .totalBytes = totals.totalBytes,
        .listener = reporter,
        .abort = abort,
    });
    UploadWorker(std::move(job));
    signal = watcher.signal();
  }
  if (signal != 0) return kExitSignalBase + signal;
  return reporter.succeeded() ? kExitSuccess : kExitFailed;
}

}  // namespace pyrelle::cli
