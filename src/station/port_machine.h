#pragma once
// One port of a station as a state machine, without threads or a clock of its own: the engine
// tells it what happened and when, and asks it what to do next. The station's rule is decided
// here: no board is flashed twice without being unplugged or re-armed, and no board that is
// plugged in and answers is missed.
//
// A board begins with the first reply of a device on the port; from then on every attempt at
// it is a row of the results, until its result is final (success, device error, or the last
// attempt allowed). A try on which nothing answered is no result: the port stays armed.

#include <chrono>
#include <optional>

#include "cli/port_result.h"

namespace pyrelle::station {

using Clock = std::chrono::steady_clock;

enum class PortPhase {
  Absent,     // not there: not yet seen, or unplugged
  Waiting,    // armed: waiting for a board; the next try starts at wakeAt()
  Trying,     // a try is on the line and no device has answered it yet
  Uploading,  // a board answered: one of its attempts runs
  Finished,   // the board's result is final: waiting for unplug or re-arm
};

struct PortRules {
  int attempts = 1;  // attempts at one board in all, for no-answer and port-error endings
  Clock::duration retryDelay = std::chrono::seconds(1);
  std::optional<Clock::duration> rearmAfter;  // re-arm by itself this long after a result
};

// How a try ended.
struct TryEnding {
  cli::PortResult result = cli::PortResult::NoAnswer;  // Interrupted once the station stops
  bool answered = false;  // a device replied in this try
};

// What a try that ended means, before the machine moves on.
struct TryVerdict {
  bool row = false;   // an attempt at a board: it is recorded
  int attempt = 0;    // its number at this board (1 for the first), when a row
  bool final = false; // the board's result is final
};

class PortMachine {
 public:
  explicit PortMachine(PortRules rules) : rules_(rules) {}

  PortPhase phase() const { return phase_; }
  bool present() const { return present_; }
  bool busy() const { return phase_ == PortPhase::Trying || phase_ == PortPhase::Uploading; }
  // A board answered on this port and its result is not final yet.
  bool boardBegun() const { return attempt_ > 0; }
  // The number of the try on the line, or of the last one: tries since the port was armed
  // on which no board answered, this one included.
  int tries() const { return tries_; }
  // The attempt at the current board (1 for the first); 0 without a board.
  int attempt() const { return attempt_; }
  // When the next try is due (Waiting) or the port re-arms itself (Finished); none otherwise.
  std::optional<Clock::time_point> wakeAt() const;

  // The port is there (it appeared, or the station started). Arms it at once unless a try
  // runs, which then ends its board when it ends.
  void appeared(Clock::time_point now);
  // The port is there with a board whose result is final already (a station that takes over
  // from another, as the window's does when its image changes): it waits for unplug or
  // re-arm as after a result, instead of being armed.
  void appearedDone(Clock::time_point now);
  // The port went away. true when a try runs on it: the engine calls it off.
  bool vanished();
  // A try should start now.
  bool due(Clock::time_point now) const;
  void tryStarted();
  // A device answered the running try: the board begins, or goes on.
  void answered();
  // What the try that ended means; changes nothing.
  TryVerdict judge(const TryEnding& ending) const;
  // Moves on after the try: armed again, the next attempt, or the board's final result.
  void tryEnded(const TryEnding& ending, Clock::time_point now);
  // Finished (and present): armed again at once. false when there was nothing to re-arm.
  bool rearm(Clock::time_point now);
  // --rearm-after has passed for a finished port.
  bool rearmDue(Clock::time_point now) const;

 private:
  void arm(Clock::time_point at);

  PortRules rules_;
  PortPhase phase_ = PortPhase::Absent;
  bool present_ = false;
  bool unpluggedInTry_ = false;  // gone (and maybe back) while a try ran
  int tries_ = 0;
  int attempt_ = 0;
  Clock::time_point nextTry_{};
  std::optional<Clock::time_point> rearmAt_;
};

}  // namespace pyrelle::station
