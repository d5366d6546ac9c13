#include "station/port_machine.h"

namespace pyrelle::station {

std::optional<Clock::time_point> PortMachine::wakeAt() const {
  if (phase_ == PortPhase::Waiting) return nextTry_;
  if (phase_ == PortPhase::Finished) return rearmAt_;
  return std::nullopt;
}

void PortMachine::arm(Clock::time_point at) {
  phase_ = PortPhase::Waiting;
  nextTry_ = at;
  rearmAt_.reset();
}

void PortMachine::appeared(Clock::time_point now) {
  if (busy()) {
    present_ = true;
    return;
  }
  if (present_) return;
  present_ = true;
  tries_ = 0;
  attempt_ = 0;
  arm(now);
}

void PortMachine::appearedDone(Clock::time_point now) {
  if (present_ || busy()) {
    appeared(now);
    return;
  }
  present_ = true;
  tries_ = 0;
  attempt_ = 0;
  phase_ = PortPhase::Finished;
  rearmAt_.reset();
  if (rules_.rearmAfter) rearmAt_ = now + *rules_.rearmAfter;
}

bool PortMachine::vanished() {
  if (!present_ && !busy()) return false;
  present_ = false;
  if (busy()) {
    unpluggedInTry_ = true;
    return true;
  }
  // A board whose next attempt was due is given up with its last result.
  attempt_ = 0;
  tries_ = 0;
  phase_ = PortPhase::Absent;
  rearmAt_.reset();
  return false;
}

bool PortMachine::due(Clock::time_point now) const {
  return phase_ == PortPhase::Waiting && present_ && now >= nextTry_;
}

void PortMachine::tryStarted() {
  phase_ = PortPhase::Trying;
  if (attempt_ == 0) ++tries_;
}

void PortMachine::answered() {
  if (attempt_ == 0) attempt_ = 1;
  phase_ = PortPhase::Uploading;
}

TryVerdict PortMachine::judge(const TryEnding& ending) const {
  TryVerdict verdict;
  verdict.row = attempt_ > 0 || ending.answered;
  if (!verdict.row) return verdict;
  verdict.attempt = attempt_ > 0 ? attempt_ : 1;
  const bool again = cli::worthRetrying(ending.result) && verdict.attempt < rules_.attempts &&
                     present_ && !unpluggedInTry_;
  verdict.final = !again;
  return verdict;
}

void PortMachine::tryEnded(const TryEnding& ending, Clock::time_point now) {
  const TryVerdict verdict = judge(ending);
  const bool unplugged = unpluggedInTry_;
  unpluggedInTry_ = false;
  if (!present_) {
    phase_ = PortPhase::Absent;
    attempt_ = 0;
    tries_ = 0;
    return;
  }
  if (unplugged) {
    // Unplugged and back while the try ran: another board may be there now.
    tries_ = 0;
    attempt_ = 0;
    arm(now);
    return;
  }
  if (!verdict.row) {
    arm(now + rules_.retryDelay);
    return;
  }
  if (!verdict.final) {
    attempt_ = verdict.attempt + 1;
    arm(now + rules_.retryDelay);
    return;
  }
  attempt_ = 0;
  tries_ = 0;
  phase_ = PortPhase::Finished;
  rearmAt_.reset();
  if (rules_.rearmAfter) rearmAt_ = now + *rules_.rearmAfter;
}

bool PortMachine::rearm(Clock::time_point now) {
  if (phase_ != PortPhase::Finished || !present_) return false;
  arm(now);
  return true;
}

bool PortMachine::rearmDue(Clock::time_point now) const {
  return phase_ == PortPhase::Finished && rearmAt_ && now >= *rearmAt_;
}

}  // namespace pyrelle::station
