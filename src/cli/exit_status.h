#pragma once
// Exit statuses of pyrelle-upload; stable, as scripts and production lines test them. The
// table below is the one --help, the manual page, the README and docs/report.md put in words
// (tests/docs/prose_test.cpp holds them to it).

#include <string_view>

namespace pyrelle::cli {

inline constexpr int kExitSuccess = 0;      // uploaded, or (scanning only) the image is usable
inline constexpr int kExitDeviceError = 1;  // refused or failed by the device; anything else
inline constexpr int kExitUsage = 2;        // bad usage, an image the scan rejects or the guard refuses
inline constexpr int kExitNoAnswer = 3;     // no reply in time, incomplete reply, line gone
inline constexpr int kExitPortError = 4;    // the port could not be opened
inline constexpr int kExitSomeFailed = 5;   // several ports or boards, not all succeeded
inline constexpr int kExitSignalBase = 128; // + the signal that ended the run (130: Ctrl-C)

// The signals that end a run, numbered as POSIX does (Windows' console events are mapped to
// them); each gives kExitSignalBase + its number.
inline constexpr int kHangUpSignal = 1;      // SIGHUP
inline constexpr int kInterruptSignal = 2;   // SIGINT, Ctrl-C
inline constexpr int kTerminateSignal = 15;  // SIGTERM
inline constexpr int kInterruptSignals[] = {kHangUpSignal, kInterruptSignal, kTerminateSignal};

struct ExitStatusRow {
  int status;             // interrupted: kExitSignalBase, to which the signal is added
  std::string_view word;  // the result's name in the summary, the report and the prose
};

inline constexpr ExitStatusRow kExitStatusTable[] = {
    {kExitSuccess, "success"},      {kExitDeviceError, "device-error"},
    {kExitUsage, "usage"},          {kExitNoAnswer, "no-answer"},
    {kExitPortError, "port-error"}, {kExitSomeFailed, "some-failed"},
    {kExitSignalBase, "interrupted"},
};

// The word of a status of the table (an interrupted run's without its signal).
constexpr std::string_view exitStatusWord(int status) {
  for (const ExitStatusRow& row : kExitStatusTable) {
    if (row.status == status) return row.word;
  }
  return {};
}

}  // namespace pyrelle::cli
