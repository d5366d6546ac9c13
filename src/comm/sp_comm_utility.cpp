#include "comm/sp_comm_utility.h"

namespace pyrelle {

namespace {

enum class Verdict { More, Done, Fail };

bool isHexDigit(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Cuts one device reply out of a byte stream, one byte at a time:
//   ~pgm! then V, X or ?          program-mode answer
//   N n R r                       single letter
//   E e W w + 6, T t + 3, S s + 8 hexadecimal digits
//   /* ... */                     text, every byte kept
// Bytes between frames that start none of them are skipped.
class ReplyFramer {
 public:
  explicit ReplyFramer(std::string& reply) : reply_(reply) {}

  Verdict take(std::uint8_t c) {
    const bool busy = digitsLeft_ > 0 || inTilde_;
    switch (c) {
      case '/':
        if (busy) {
          return Verdict::Fail;
        }
        if (prevChar_ == '*') {  // only ever set inside a comment
          append(c);
          prevChar_ = kBlank;
          return Verdict::Done;
        }
        if (inComment_) {
          append(c);
        } else {
          prevChar_ = '/';  // remembered until a '*' opens a comment
        }
        return Verdict::More;
      case '*':
        if (busy) {
          return Verdict::Fail;
        }
        if (prevChar_ == '/') {
          reply_ += "/*";
          inComment_ = true;
          prevChar_ = kBlank;
        } else if (inComment_) {
          append(c);
          prevChar_ = '*';
        }
        return Verdict::More;
      default:
        break;
    }
    if (inComment_) {
      append(c);
      prevChar_ = kBlank;
      return Verdict::More;
    }
    switch (c) {
      case 'N':
      case 'n':
      case 'R':
      case 'r':
        if (busy) {
          return Verdict::Fail;
        }
        append(c);
        return Verdict::Done;
      case 'E':
      case 'e':
        if (digitsLeft_ > 0) {
          return hexDigit(c);
        }
        return startCoded(c, 6);
      case 'W':
      case 'w':
        return startCoded(c, 6);
      case 'T':
      case 't':
        return startCoded(c, 3);
      case 'S':
      case 's':
        return startCoded(c, 8);
      case '~':
        if (busy) {
          return Verdict::Fail;
        }
        append(c);
        inTilde_ = true;
        prevChar_ = '~';
        return Verdict::More;
      default:
        break;
    }
    if (inTilde_) {
      return tildeByte(c);
    }
    if (isHexDigit(c)) {
      return hexDigit(c);
    }
    return digitsLeft_ > 0 ? Verdict::Fail : Verdict::More;
  }

 private:
  static constexpr char kBlank = ' ';

  void append(std::uint8_t c) { reply_ += static_cast<char>(c); }

  Verdict startCoded(std::uint8_t c, int digits) {
    if (digitsLeft_ > 0 || inTilde_) {
      return Verdict::Fail;
    }
    append(c);
    digitsLeft_ = digits;
    return Verdict::More;
  }

  Verdict hexDigit(std::uint8_t c) {
    if (digitsLeft_ == 0) {
      return Verdict::Fail;  // a digit no frame letter announced
    }
    append(c);
    return --digitsLeft_ == 0 ? Verdict::Done : Verdict::More;
  }

  Verdict tildeByte(std::uint8_t c) {
    bool expected = false;
    switch (prevChar_) {
      case '~': expected = c == 'p'; break;
      case 'p': expected = c == 'g'; break;
      case 'g': expected = c == 'm'; break;
      case 'm': expected = c == '!'; break;
      case '!': expected = c == 'V' || c == 'X' || c == '?'; break;
      default: break;
    }
    if (!expected) {
      // Line noise inside the answer: forget it and look for the next frame.
      reply_.clear();
      inTilde_ = false;
      prevChar_ = kBlank;
      return Verdict::More;
    }
    append(c);
    const bool last = prevChar_ == '!';
    prevChar_ = static_cast<char>(c);
    return last ? Verdict::Done : Verdict::More;
  }

  std::string& reply_;
  int digitsLeft_ = 0;
  bool inTilde_ = false;
  bool inComment_ = false;
  char prevChar_ = kBlank;
};

}  // namespace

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
                                       std::uint32_t /*status*/) {
  if (closing) {
    return 0;
  }
  bool queued = false;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (mode == kModeCollecting && length > 0) {
      receiveBuffer.insert(receiveBuffer.end(), data, data + length);
      queued = true;
    }
  }
  if (queued) {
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

bool SPCommUtility::readResponse(std::string& reply, std::uint32_t timeoutMs) {
  reply.clear();
  ReplyFramer framer(reply);
  const auto timedOut = [&reply] {
    reply = "TIMEOUT";
    return false;
  };

  for (;;) {
    bool empty = false;
    {
      std::lock_guard<std::mutex> guard(lock);
      mode = kModeCollecting;
      // Reset before looking: a byte queued after the look is followed by a signal that ends
      // the wait below.
      dataReady.reset();
      empty = receiveBuffer.empty();
    }
    // abort() sets the flag before it signals, so after the reset either the flag or the
    // signal is seen.
    if (aborted) {
      return timedOut();
    }
    if (empty && dataReady.timedwait(timeoutMs)) {
      return timedOut();
    }
    if (aborted) {
      return timedOut();
    }

    std::unique_lock<std::mutex> guard(lock);
    while (!receiveBuffer.empty()) {
      const std::uint8_t c = receiveBuffer.front();
      receiveBuffer.pop_front();
      guard.unlock();
      const Verdict verdict = framer.take(c);
      guard.lock();
      if (verdict == Verdict::Fail) {
        mode = kModeIdle;
        return false;
      }
      if (verdict == Verdict::Done) {
        return true;
      }
    }
    // An empty buffer after a wake-up (a stale signal) just starts another full wait.
  }
}

bool SPCommUtility::sendText(std::string_view text) {
  return driver->send(text.data(), static_cast<std::uint32_t>(text.size()), kWriteTimeoutMs) ==
         Complete;
}

void SPCommUtility::abort() {
  aborted = true;
  dataReady.signal();
  if (driver) {
    driver->abortWrites();
  }
}

}  // namespace pyrelle
