#include "comm/sp_comm_utility.h"

#include "comm/reply_framer.h"

namespace pyrelle {

SPCommUtility::SPCommUtility(const CommSettings& settings)
    : SPCommUtility(settings, DeferStart{}) {
  // Last: deliveries may begin now that every part of this object exists.
  startDriver();
}

SPCommUtility::SPCommUtility(const CommSettings& settings, DeferStart)
    : CommDriverClient<SerialDriver>(settings, DeferStart{}) {}

SPCommUtility::~SPCommUtility() {
  closing = true;
  // First: no delivery may run once the state below starts to go away.
  stopDriver();
}

std::uint32_t SPCommUtility::onReceive(const std::uint8_t* data, std::uint32_t length,
                                       CommStatus status) {
  if (closing) {
    return 0;
  }
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (mode == kModeCollecting && length > 0) {
      receiveBuffer.insert(receiveBuffer.end(), data, data + length);
      wake = true;
    }
    // The driver reads no more: a reply that is not complete by now never will be.
    if (status == CommStatus::ReceiveError) {
      lineGone = true;
      wake = true;
    }
  }
  if (wake) {
    dataReady.signal();
  }
  return 0;
}

void SPCommUtility::clearReceive(bool collect) {
  std::lock_guard<std::mutex> guard(lock);
  mode = collect ? kModeCollecting : kModeIdle;
  receiveBuffer.clear();
}

std::int32_t SPCommUtility::receiveMode() const {
  std::lock_guard<std::mutex> guard(lock);
  return mode;
}

ReadResult SPCommUtility::readResponse(std::string& reply, std::uint32_t timeoutMs) {
  reply.clear();
  ReplyFramer framer(reply);

  for (;;) {
    bool empty = false;
    bool gone = false;
    {
      std::lock_guard<std::mutex> guard(lock);
      mode = kModeCollecting;
      // Reset before looking: a byte queued after the look is followed by a signal that ends
      // the wait below.
      dataReady.reset();
      empty = receiveBuffer.empty();
      gone = lineGone;
    }
    // abort() sets the flag before it signals, so after the reset either the flag or the
    // signal is seen.
    if (aborted || (empty && gone)) {
      return ReadResult::TimedOut;
    }
    if (empty && dataReady.timedwait(timeoutMs)) {
      return ReadResult::TimedOut;
    }
    if (aborted) {
      return ReadResult::TimedOut;
    }

    std::unique_lock<std::mutex> guard(lock);
    while (!receiveBuffer.empty()) {
      const std::uint8_t c = receiveBuffer.front();
      receiveBuffer.pop_front();
      guard.unlock();
      const ReplyFramer::Verdict verdict = framer.take(c);
      guard.lock();
      if (verdict == ReplyFramer::Verdict::Fail) {
        mode = kModeIdle;
        return ReadResult::Incomplete;
      }
      if (verdict == ReplyFramer::Verdict::Done) {
        return ReadResult::Complete;
      }
    }
    // An empty buffer after a wake-up (a stale signal) just starts another full wait.
  }
}

bool SPCommUtility::sendText(std::string_view text) {
  return driver->send(text.data(), static_cast<std::uint32_t>(text.size()), kWriteTimeoutMs) ==
         CommStatus::Complete;
}

void SPCommUtility::abort() {
  aborted = true;
  dataReady.signal();
  if (driver) {
    driver->abortWrites();
  }
}

}  // namespace pyrelle
