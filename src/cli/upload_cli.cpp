/*
 * Turns a command line into a finished run and its exit status. Short actions such as help and the
 * listings are answered directly; a scan, an upload or a station goes through one Run object. That
 * object scans the image, lets the guard judge it, opens the results store if one is named, and
 * then starts one thread per port or hands over to the station. The threads share the plan, the
 * console and the run control. From the scan on, each way out passes through one closing step,
 * which writes the report and can turn a success into a failure.
 */
#include "cli/upload_cli.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/console.h"
#include "cli/image_digest.h"
#include "cli/image_guard.h"
#include "cli/interrupt_watcher.h"
#include "cli/port_listing.h"
#include "cli/port_upload.h"
#include "cli/result_row.h"
#include "cli/results_listing.h"
#include "cli/run_control.h"
#include "cli/run_report.h"
#include "cli/station_cli.h"
#include "cli/summary_table.h"
#include "cli/terminal.h"
#include "cli/upload_options.h"
#include "cli/upload_reporter.h"
#include "comm/port_resolver.h"
#include "image/full_path.h"
#include "image/image_file.h"
#include "image/image_scanner.h"
#include "image/record_list.h"
#include "results/results_store.h"
#include "results/station_name.h"
#include "results/store_target.h"
#include "text/utf8.h"
#include "version/version_banner.h"

namespace pyrelle::cli {
namespace {

using SystemClock = std::chrono::system_clock;

std::string usageErrorText(const std::string& error) {
  return "pyrelle-upload: " + error +
         "\nUsage: pyrelle-upload [options] IMAGE\n"
         "Try 'pyrelle-upload --help' for more information.\n";
}

// The device a port leads to: COM<n> through the resolver, links followed as far as they go.
std::string deviceOf(const PortChoice& port) {
  const std::string path = port.devicePath.empty() ? resolvePortPath(port.number) : port.devicePath;
  std::error_code error;
  // The weak form also accepts a path whose end does not exist, so a port that is not there yet
  // still gets a name to compare. If the lookup fails, the path is used unresolved.
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
  return error ? path : real.string();
}

// Two names for one device (COM3 and the path its link leads to, say) would fight over it.
// A pattern names no device of its own: a station takes each matched device once.
std::string samePortTwice(const std::vector<PortChoice>& ports,
                          const std::vector<std::string>& devices) {
  // `devices` runs parallel to `ports`. Each pair is compared once, with k below i, so the message
  // names the ports in the order given: COM3 and then /dev/ttyS2, if both resolve to /dev/ttyS2.
  for (std::size_t i = 0; i < ports.size(); ++i) {
    for (std::size_t k = 0; k < i; ++k) {
      if (!ports[i].pattern && !ports[k].pattern && devices[k] == devices[i]) {
        return "the ports " + ports[k].name + " and " + ports[i].name + " are the same device (" +
               devices[i] + ")";
      }
    }
  }
  return {};
}

// Why an image that the scan rejected could not be read, if that is the reason.
std::string openFailure(const std::string& path) {
  // Opened as the scan opens it (wide names on Windows), so the two never disagree.
  const ImageFile file(path);
  // Empty when the file opens or no error number is known; the caller then prints its general line
  // alone.
  if (file.isOpen() || file.openError() == 0) return {};
  return "pyrelle-upload: cannot open " + path + ": " + systemErrorText(file.openError()) + "\n";
}

// A signal outranks the outcomes: SIGINT is 2, which gives 130. A single port passes its own
// status on, so no-answer stays 3; with several ports, one that did not succeed makes the whole
// run some-failed.
int overallStatus(const std::vector<PortOutcome>& ports, int signal) {
  if (signal != 0) return kExitSignalBase + signal;
  if (ports.size() == 1) return ports[0].exitStatus;
  for (const PortOutcome& port : ports) {
    if (port.result != PortResult::Success) return kExitSomeFailed;
  }
  return kExitSuccess;
}

// Blocks until every port is done. The outcomes are sized before the first thread starts and each
// thread writes only its own element, so the vector needs no lock.
std::vector<PortOutcome> uploadToAll(const UploadPlan& plan, const std::vector<PortChoice>& ports,
                                     const std::vector<std::string>& devices, Console& console,
                                     RunControl& control) {
  std::vector<PortOutcome> outcomes(ports.size());
  // Lives until the function returns, after the joins, so a signal reaches the run control as long
  // as an upload is going on.
  InterruptWatcher watcher([&control](int signal) { control.interrupt(signal); });
  std::vector<std::thread> threads;
  threads.reserve(ports.size());
  for (std::size_t i = 0; i < ports.size(); ++i) {
    // The index is captured by value because the loop changes it while threads run. The rest can
    // be captured by reference, since the joins below come before the function returns.
    threads.emplace_back([&, i] {
      outcomes[i] = uploadToPort(plan, ports[i], devices[i], i, console, control);
    });
  }
  for (std::thread& thread : threads) thread.join();
  return outcomes;
}

// The store's messages on standard error, as the uploader's own.
results::Say sayOn(Console& console) {
  // Holds a reference, so the console must outlive whatever keeps this function.
  return [&console](const std::string& line) { console.writeErr("pyrelle-upload: " + line + "\n"); };
}

// A password in the target only brings a warning, which does not repeat the URI; the target is
// used as given.
results::StoreConfig storeConfig(const UploadOptions& options, Console& console) {
  if (results::targetHasPassword(options.dbTarget)) {
    console.writeErr(
        "pyrelle-upload: the --db URI holds a password, which every user of this machine can "
        "see in the process list; keep it in ~/.pgpass or a service file instead\n");
  }
  return {.target = options.dbTarget, .journalPath = options.journalPath, .say = sayOn(console)};
}

// Opening the store, reading the rows and writing them can each fail, and each failure ends with
// the same status. The rows go out only after the listing's error was checked, so a failed listing
// prints no table.
int listResults(const UploadOptions& options) {
  Console console(OutputStream(kStandardOutput, isTerminal(kStandardOutput)),
                  OutputStream(kStandardError, isTerminal(kStandardError)));
  const results::OpenedStore opened = results::openResultsForReading(storeConfig(options, console));
  if (!opened.store) {
    console.writeErr("pyrelle-upload: " + opened.error + "\n");
    return kExitDeviceError;
  }
  const results::Listing listing =
      opened.store->list({.since = options.since, .ports = options.resultPorts});
  if (!listing.error.empty()) {
    console.writeErr("pyrelle-upload: " + listing.error + "\n");
    return kExitDeviceError;
  }
  switch (options.resultsFormat) {
    case UploadOptions::ResultsFormat::Table: console.writeOut(resultsTable(listing.rows)); break;
    case UploadOptions::ResultsFormat::Csv: console.writeOut(resultsCsv(listing.rows)); break;
    case UploadOptions::ResultsFormat::Json: console.writeOut(resultsJson(listing.rows)); break;
  }
  // Asked after the write, so that a full disk or a closed pipe does not end as a success.
  if (const int error = console.outputError(); error != 0) {
    console.writeErr("pyrelle-upload: cannot write the results to standard output: " +
                     systemErrorText(error) + "\n");
    return kExitDeviceError;
  }
  return kExitSuccess;
}

// State of one scan, upload or station. The facts, records and totals are filled step by step by a
// single call of execute(). The options are held by reference and must outlive the object.
class Run {
 public:
  explicit Run(const UploadOptions& options)
      : options_(options),
        console_(OutputStream(kStandardOutput, isTerminal(kStandardOutput)),
                 OutputStream(kStandardError, isTerminal(kStandardError)),
                 options.reportPath == "-") {
    // With Auto the console's own choice stands; only On and Off override it.
    if (options.progress != UploadOptions::Progress::Auto) {
      console_.setProgressAllowed(options.progress == UploadOptions::Progress::On);
    }
    // Taken at construction, so the reported time includes the scan.
    facts_.started = SystemClock::now();
  }

  int execute();

 private:
  UploadPlan plan();
  int uploadAll(const std::vector<std::string>& devices);
  bool openStore();
  void recordAttempt(const PortOutcome& attempt, int number, SystemClock::time_point started,
                     SystemClock::time_point ended);
  int finish(int status);
  bool writeReport(int status);

  const UploadOptions& options_;
  Console console_;
  RunFacts facts_;
  RecordList records_;
  ScanTotals totals_;
  RunControl control_;
  // Declared after the console, which its messages (also from its own thread) go to.
  std::unique_ptr<results::ResultsStore> store_;
  std::string stationName_;
  // Atomic because the sink that sets it is part of the plan all port threads share; finish()
  // reads it after they are joined.
  std::atomic<bool> rowLost_{false};  // a row was neither kept nor journaled
};

// The checks that can refuse a run come before the upload starts. A device named twice returns at
// once, without a report; from the scan on, the ways out go through finish(), so a rejected image
// is reported too.
int Run::execute() {
  std::vector<std::string> devices;
  // Keeps the order of the ports: uploadToAll() pairs the two lists by index.
  for (const PortChoice& port : options_.ports) devices.push_back(deviceOf(port));
  if (const std::string twice = samePortTwice(options_.ports, devices); !twice.empty()) {
    console_.writeErr(usageErrorText(twice));
    return kExitUsage;
  }

  facts_.image.path = fullPath(options_.imagePath);
  ScanReporter scanReporter(console_);
  const bool usable =
      scanImage(facts_.image.path, options_.verbose, records_, totals_, scanReporter);
  scanReporter.finish(usable);
  // Computed before the verdict is acted on, so that the report on a rejected image has it as
  // well.
  facts_.image.sha256 = fileSha256(facts_.image.path);
  if (!usable) {
    console_.writeErr(openFailure(facts_.image.path) +
                      "Unable to process file. Please reselect and try again.\n");
    return finish(kExitUsage);
  }
  facts_.image.targetId = scanReporter.field(InfoField::TargetHwId);
  facts_.image.subdeviceId = scanReporter.field(InfoField::SubDeviceId);
  facts_.image.records = totals_.recordCount;
  facts_.image.bytes = totals_.totalBytes;

  // The guard judges the first record, before the store is opened or an upload starts.
  const std::string refusal =
      guardRefusal(records_.at(0), {options_.expectTarget, options_.expectSubdevice});
  if (!refusal.empty()) {
    console_.writeErr("pyrelle-upload: " + refusal + "; nothing was sent\n");
    return finish(kExitUsage);
  }
  // Without a port this is a scan only, and the store is not opened even if --db is given. A
  // station goes on, since it can watch ports that were not named.
  if (options_.ports.empty() && !options_.station) return finish(kExitSuccess);
  if (!options_.dbTarget.empty() && !openStore()) return finish(kExitDeviceError);
  if (options_.station) {
    // The station keeps its rows itself, each before its port moves on.
    UploadPlan station = plan();
    // Left in place, the sink would record each attempt a second time. The station gets a plain
    // pointer to the store, which stays owned here.
    station.afterAttempt = {};
    return finish(runStation({.options = options_,
                              .plan = station,
                              .image = facts_.image,
                              .stationName = stationName_,
                              .store = store_.get()},
                             console_));
  }
  return finish(uploadAll(devices));
}

// Before any port is opened: an upload whose result could not be kept is not started.
bool Run::openStore() {
  results::OpenedStore opened = results::openResultsStore(storeConfig(options_, console_));
  if (!opened.store) {
    console_.writeErr("pyrelle-upload: " + opened.error + "; nothing was sent\n");
    return false;
  }
  store_ = std::move(opened.store);
  // Set only with a store; without --db the name stays empty.
  stationName_ =
      options_.stationName.empty() ? results::defaultStationName() : options_.stationName;
  return true;
}

// Reached through the plan's sink, which is set only when a store is open, so the pointer is not
// tested here. A lost row does not stop the uploads; it sets a flag that finish() turns into a
// failure.
void Run::recordAttempt(const PortOutcome& attempt, int number, SystemClock::time_point started,
                        SystemClock::time_point ended) {
  const results::AttemptRow row =
      attemptRow({.station = stationName_, .image = facts_.image}, attempt, number, started, ended,
                 adapterSerial(attempt.device));
  if (!store_->record(row)) rowLost_ = true;
}

// Call it after the scan and after openStore(): it takes the totals as they are now and decides
// now whether there is a sink. The sink captures this object, so the plan must not outlive it.
UploadPlan Run::plan() {
  return UploadPlan{
      .imagePath = facts_.image.path,
      .records = records_,
      .recordCount = totals_.recordCount,
      .totalBytes = totals_.totalBytes,
      .verbose = options_.verbose,
      .reboot = options_.reboot,
      .attempts = options_.attempts,
      .retryDelaySeconds = options_.retryDelaySeconds,
      .baudRate = options_.baudRate,
      .severalPorts = options_.ports.size() > 1,
      .afterAttempt = store_ ? AttemptSink([this](const PortOutcome& attempt, int number,
                                                  SystemClock::time_point started,
                                                  SystemClock::time_point ended) {
                                 recordAttempt(attempt, number, started, ended);
                               })
                             : AttemptSink(),
  };
}

// The signal is read once the threads are joined. The outcomes are kept in the facts, where the
// report finds them.
int Run::uploadAll(const std::vector<std::string>& devices) {
  const UploadPlan plan = this->plan();
  facts_.ports = uploadToAll(plan, options_.ports, devices, console_, control_);
  if (plan.severalPorts) console_.writeLog(summaryTable(facts_.ports, totals_.recordCount));
  if (control_.signal() != 0) console_.writeErr("pyrelle-upload: interrupted\n");
  return overallStatus(facts_.ports, control_.signal());
}

// Only a success is changed to a failure here; a more telling status, such as 3 or 130, is kept.
// The log's errors come first so that the report states the status they lead to. With the report
// on standard output, writeReport() checks that stream itself.
int Run::finish(int status) {
  // A log that could not be written is a failure of the run, though the uploads went on.
  if (const int error = console_.outputError(); error != 0 && options_.reportPath != "-") {
    console_.writeErr("pyrelle-upload: cannot write the log to standard output: " +
                      systemErrorText(error) + "\n");
    if (status == kExitSuccess) status = kExitDeviceError;
  }
  // writeReport() stands before the test of the status, so the report is written for failed runs
  // too.
  if (!options_.reportPath.empty() && !writeReport(status) && status == kExitSuccess) {
    status = kExitDeviceError;
  }
  // A result that was lost is a failure of the run, as a report that was not written.
  if (rowLost_ && status == kExitSuccess) status = kExitDeviceError;
  return status;
}

bool Run::writeReport(int status) {
  facts_.ended = SystemClock::now();
  facts_.exitStatus = status;
  const std::string text = reportJson(facts_);
  if (options_.reportPath == "-") {
    console_.writeOut(text);
    if (const int error = console_.outputError(); error != 0) {
      console_.writeErr("pyrelle-upload: cannot write the report to standard output: " +
                        systemErrorText(error) + "\n");
      return false;
    }
    return true;
  }
  // Binary mode keeps "\n" as it is on Windows; an earlier report is replaced.
  std::ofstream file(pathFromUtf8(options_.reportPath),
                     std::ios::binary | std::ios::trunc);
  file << text;
  // Closing flushes the buffer, so a write that fails only then is seen by the test below and not
  // lost in the destructor.
  file.close();
  if (!file) {
    console_.writeErr("pyrelle-upload: cannot write the report " + options_.reportPath + ": " +
                      systemErrorText(errno) + "\n");
    return false;
  }
  return true;
}

}  // namespace

int runUploadCli(const std::vector<std::string>& args) {
  const UploadOptions options = parseUploadOptions(args);
  switch (options.action) {
    case UploadOptions::Action::Help:
      writeAll(kStandardOutput, usageText());
      return kExitSuccess;
    case UploadOptions::Action::Version:
      writeAll(kStandardOutput, versionBanner() + "\n");
      return kExitSuccess;
    case UploadOptions::Action::UsageError:
      writeAll(kStandardError, usageErrorText(options.error));
      return kExitUsage;
    case UploadOptions::Action::ListPorts: {
      Console console(OutputStream(kStandardOutput, isTerminal(kStandardOutput)),
                      OutputStream(kStandardError, isTerminal(kStandardError)));
      for (const std::string& line : listSerialPorts()) console.writeOut(line + "\n");
      return console.outputError() == 0 ? kExitSuccess : kExitDeviceError;
    }
    case UploadOptions::Action::ListResults:
      // A reader that closes the pipe early, as `head` does, would otherwise end the process by
      // SIGPIPE; now the write fails and the error can be reported.
      ignoreBrokenPipe();
      return listResults(options);
    case UploadOptions::Action::Run:
      break;
  }
  ignoreBrokenPipe();
  // `options` is a local of this function and so outlives the Run that refers to it.
  Run run(options);
  return run.execute();
}

}  // namespace pyrelle::cli
