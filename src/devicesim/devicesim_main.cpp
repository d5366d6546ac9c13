// pyrelle-devicesim: the simulated target device as a program, for the demo and for scripts.

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "devicesim/device_simulator.h"
#include "devicesim/devicesim_options.h"
#include "version/version_banner.h"

namespace {

using namespace pyrelle::sim;

const char* outcomeName(UploadOutcome outcome) {
  switch (outcome) {
    case UploadOutcome::Success: return "success";
    case UploadOutcome::Failed: return "failed";
    case UploadOutcome::Silent: return "silent";
    case UploadOutcome::HungUp: return "hung up";
    case UploadOutcome::StoppedReading: return "stopped reading";
    case UploadOutcome::Abandoned: return "abandoned";
  }
  return "?";
}

// One whole line per call, flushed at once: scripts read these lines as they come.
void printLine(const std::string& line) {
  const std::string text = line + "\n";
  ::flockfile(stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  ::funlockfile(stdout);
}

int run(const SimOptions& options, int signals) {
  DeviceSimulator device(options.behaviour);
  if (!options.portDir.empty()) device.linkAs(options.portDir, options.comNumber);
  // Only counts and the device's own replies are printed, never what the host sent.
  device.onUploadEnded([](const UploadReport& report) {
    printLine("pyrelle-devicesim: upload " + std::to_string(report.number) + ": " +
              outcomeName(report.outcome) + ", " + std::to_string(report.records) +
              " records, " + std::to_string(report.resentRecords) + " resent, last reply \"" +
              printableText(report.lastReply) + "\"");
  });
  device.onRebootRequest([] { printLine("pyrelle-devicesim: reboot requested"); });
  // The line comes first: whatever a host writes meanwhile waits in the pty.
  printLine("pyrelle-devicesim: COM" + std::to_string(options.comNumber) + " -> " +
            device.devicePath());
  device.start();

  signalfd_siginfo info{};
  while (::read(signals, &info, sizeof info) < 0 && errno == EINTR) {
  }
  device.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // SIGINT and SIGTERM are taken through a signalfd; every thread inherits the mask.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &mask, nullptr);
  // A closed stdout must not kill the device in the middle of an upload.
  ::signal(SIGPIPE, SIG_IGN);

  SimOptions options;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string error = parseSimOptions(args, options);
  if (!error.empty()) {
    std::fprintf(stderr, "pyrelle-devicesim: %s\nTry 'pyrelle-devicesim --help'.\n",
                 error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(simHelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    printLine(pyrelle::versionBanner());
    return 0;
  }
  const int signals = ::signalfd(-1, &mask, SFD_CLOEXEC);
  if (signals < 0) {
    std::perror("pyrelle-devicesim: signalfd");
    return 1;
  }
  try {
    const int status = run(options, signals);
    ::close(signals);
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pyrelle-devicesim: %s\n", e.what());
    ::close(signals);
    return 1;
  }
}
