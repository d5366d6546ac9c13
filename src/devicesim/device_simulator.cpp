#include "devicesim/device_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "devicesim/line_pacer.h"
#include "devicesim/record_framer.h"

namespace pyrelle::sim {
namespace {

constexpr char kProgramRequestText[] = "~pgm!";
constexpr std::size_t kProgramRequestLength = sizeof kProgramRequestText - 1;

[[noreturn]] void throwErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Thrown inside the service thread when stop() was asked for; unwinds to the thread's top.
struct StopRequested {};

// Thrown when the device ends its service for good (hang-up, stopped reading, broken line).
struct Parked {};

// Thrown when the framing of the upload is broken by a new program-mode request.
struct NewRequest {};

bool isReadyTx(const std::string& reply) { return reply == "n" || reply == "N"; }
bool isSuccess(const std::string& reply) {
  return !reply.empty() && (reply[0] == 's' || reply[0] == 'S');
}

struct InByte {
  char c;
  Clock::time_point readAt;  // when it was read from the master
  Clock::time_point dueAt;   // when it has crossed the simulated line
};

// What the device does at one place, gathered from the actions that name it.
struct Place {
  std::vector<const RecordAction*> actions;
  const RecordAction* ending = nullptr;
  std::chrono::milliseconds byteInterval{0};
};

}  // namespace

struct DeviceSimulator::Impl {
  explicit Impl(const DeviceBehaviour& b)
      : behaviour(b), rxPacer(b.baudRate), txPacer(b.baudRate), rng(b.babbleSeed) {}

  const DeviceBehaviour& behaviour;
  int master = -1;
  int slave = -1;  // our own descriptor, so the master never sees the last slave close
  int wake = -1;
  std::thread thread;
  std::vector<std::string> links;

  std::function<void(const UploadReport&)> uploadEnded;
  std::function<void()> rebootRequest;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  DeviceObservation obs;

  // Service thread only.
  LinePacer rxPacer;
  LinePacer txPacer;
  std::mt19937 rng;
  std::deque<InByte> inbox;
  bool draining = true;
  unsigned uploadNumber = 0;
  UploadReport current;
  std::vector<std::string> uploadRecords;
  bool afterSuccess = false;
  std::optional<Clock::time_point> readySentAt;  // last READY_TX or "~pgm!V" not yet followed

  ~Impl() { closeAll(); }

  void closeAll() {
    for (int* fd : {&master, &slave, &wake}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  template <typename F>
  void observe(F&& change) {
    {
      std::lock_guard lock(mutex);
      change(obs);
    }
    changed.notify_all();
  }

  // ---- line input and output -------------------------------------------------------------

  void readAvailable() {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got > 0) {
        const auto now = Clock::now();
        const auto count = static_cast<std::size_t>(got);
        if (!behaviour.instant) rxPacer.pass(now, count);
        for (std::size_t k = 0; k < count; ++k)
          inbox.push_back({buffer[k], now, behaviour.instant ? now : rxPacer.deadlineOf(k + 1)});
        observe([&](DeviceObservation& o) { o.received.append(buffer, count); });
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      // End of file or EIO: the line is gone (we hold the slave, so only in odd cases).
      hangUp();
    }
  }

  // Waits until input arrives, the master is writable (when asked), or `until`; reads any
  // input. Returns true when the master is writable.
  bool pump(std::optional<Clock::time_point> until, bool wantWrite = false) {
    for (;;) {
      pollfd fds[2] = {{wake, POLLIN, 0}, {master, 0, 0}};
      nfds_t count = 1;
      if (master >= 0 && (draining || wantWrite)) {
        fds[1].events = static_cast<short>((draining ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
        count = 2;
      }
      timespec limit{};
      timespec* limitPtr = nullptr;
      if (until) {
        const auto left = std::max(Clock::duration::zero(), *until - Clock::now());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        limit.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        limit.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        limitPtr = &limit;
      }
      const int ready = ::ppoll(fds, count, limitPtr, nullptr);
      if (ready < 0) {
        if (errno == EINTR) continue;
        throwErrno("ppoll");
      }
      if (fds[0].revents != 0) throw StopRequested{};
      if (ready == 0) return false;
      const short events = fds[1].revents;
      if (events & POLLIN) readAvailable();
      if ((events & (POLLHUP | POLLERR | POLLNVAL)) && !(events & POLLIN)) hangUp();
      return wantWrite && (events & POLLOUT);
    }
  }

  void sleepUntil(Clock::time_point when) {
    while (Clock::now() < when) pump(when);
  }

  InByte nextByte() {
    while (inbox.empty()) pump(std::nullopt);
    const InByte b = inbox.front();
    inbox.pop_front();
    return b;
  }

  void writeAll(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t put = ::write(master, data, size);
      if (put > 0) {
        data += put;
        size -= static_cast<std::size_t>(put);
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        while (!pump(std::nullopt, true)) {
        }
        continue;
      }
      hangUp();
    }
  }

  // Sends bytes at the line rate (unless instant), one per `interval` when that is set.
  // Returns when the last byte was written.
  Clock::time_point send(const std::string& bytes, std::chrono::milliseconds interval) {
    const auto start = Clock::now();
    if (!behaviour.instant) txPacer.pass(start, bytes.size());
    std::size_t done = 0;
    while (done < bytes.size()) {
      auto dueOf = [&](std::size_t i) {
        Clock::time_point due = start + interval * static_cast<long>(i);
        if (!behaviour.instant) due = std::max(due, txPacer.deadlineOf(i + 1));
        return due;
      };
      sleepUntil(dueOf(done));
      // Everything already due goes out in one write.
      const auto now = Clock::now();
      std::size_t end = done + 1;
      while (end < bytes.size() && dueOf(end) <= now) ++end;
      writeAll(bytes.data() + done, end - done);
      observe([&](DeviceObservation& o) { o.sent.append(bytes, done, end - done); });
      done = end;
    }
    return Clock::now();
  }

  void sendReply(const std::string& reply, std::chrono::milliseconds interval) {
    const auto writtenAt = send(behaviour.noise + reply, interval);
    current.lastReply = reply;
    if (isReadyTx(reply) || reply == "~pgm!V") readySentAt = writtenAt;
  }

  [[noreturn]] void hangUp() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
    master = slave = -1;
    inbox.clear();
    observe([](DeviceObservation& o) { o.hungUp = true; });
    endUpload(UploadOutcome::HungUp);
    throw Parked{};
  }

  // ---- one upload ------------------------------------------------------------------------

  void startUpload() {
    ++uploadNumber;
    current = UploadReport{};
    current.number = uploadNumber;
    uploadRecords.clear();
    afterSuccess = false;
    readySentAt.reset();
    inUpload = true;
    observe([](DeviceObservation& o) {
      ++o.programRequests;
      o.rebootLast = false;
    });
  }

  bool inUpload = false;

  void endUpload(UploadOutcome outcome) {
    if (!inUpload) return;
    inUpload = false;
    current.outcome = outcome;
    readySentAt.reset();
    if (!behaviour.recordFile.empty()) {
      std::ofstream file(behaviour.recordFile, std::ios::binary | std::ios::trunc);
      for (const auto& record : uploadRecords) file << record << '\n';
    }
    observe([&](DeviceObservation& o) {
      if (outcome == UploadOutcome::Success) ++o.completedUploads;
      o.uploads.push_back(current);
    });
    if (uploadEnded) uploadEnded(current);
  }

  Place placeAt(unsigned record, bool endRecord) const {
    Place place;
    for (const auto& action : behaviour.actions) {
      if (action.upload != 0 && action.upload != uploadNumber) continue;
      const bool here = action.at == record || (endRecord && action.at == kEndRecord);
      if (!here) continue;
      place.actions.push_back(&action);
      if (place.byteInterval == std::chrono::milliseconds::zero())
        place.byteInterval = action.byteInterval;
      if (place.ending == nullptr &&
          (action.answer || action.silent || action.hangUp || action.stopReading))
        place.ending = &action;
    }
    return place;
  }

  // The steps before the ending: `before` replies, babble, delay.
  void runPreamble(const Place& place) {
    for (const RecordAction* action : place.actions) {
      for (const auto& reply : action->before) sendReply(reply, place.byteInterval);
      if (action->babble > 0) {
        std::string noise(action->babble, '\0');
        for (auto& c : noise) c = static_cast<char>(rng() & 0xFFu);
        send(noise, place.byteInterval);
      }
      if (action->delay > std::chrono::milliseconds::zero())
        sleepUntil(Clock::now() + action->delay);
    }
  }

  // Silence, hang-up or stopped reading; returns false when the place has none of them.
  bool runQuietEnding(const Place& place) {
    const RecordAction* ending = place.ending;
    if (ending == nullptr) return false;
    if (ending->hangUp) hangUp();
    if (ending->stopReading) {
      draining = false;
      for (unsigned i = 0; i < ending->blindReadyTx; ++i)
        sendReply(behaviour.upperCase ? "N" : "n", place.byteInterval);
      inbox.clear();
      observe([](DeviceObservation& o) { o.readingStopped = true; });
      endUpload(UploadOutcome::StoppedReading);
      throw Parked{};
    }
    if (ending->silent) {
      endUpload(UploadOutcome::Silent);
      return true;
    }
    return false;
  }

  enum class RecordResult { Good, Rejected };

  // Reads one record, answers a broken or bad one with its error report.
  RecordResult readRecord(std::string& text, bool resent) {
    RecordFramer framer;
    std::optional<Clock::time_point> startedAt;
    for (;;) {
      const InByte b = nextByte();
      noteByte();
      if (b.c == '~') {
        // A new program-mode request: the host gave this upload up.
        endUpload(UploadOutcome::Abandoned);
        throw NewRequest{};
      }
      // Line ends, blanks or a note after a record: nothing a record starts with.
      if (framer.empty() && b.c != 'S' && b.c != 's') continue;
      if (!startedAt) startedAt = b.readAt;
      const FrameState state = framer.feed(b.c);
      if (state == FrameState::NeedMore) continue;
      if (state == FrameState::Malformed) {
        sleepUntil(b.dueAt);
        finishUnrecognised(framer.text() + b.c, resent);
        return RecordResult::Rejected;
      }
      text = framer.text();
      if (readySentAt) {
        const Turnaround t{current.records + (resent ? 0 : 1), *readySentAt, *startedAt};
        readySentAt.reset();
        observe([&](DeviceObservation& o) { o.turnarounds.push_back(t); });
      }
      if (resent) {
        ++current.resentRecords;
        if (!uploadRecords.empty()) uploadRecords.back() = text;
      } else {
        ++current.records;
        uploadRecords.push_back(text);
      }
      observe([&](DeviceObservation& o) { o.records.push_back(text); });
      sleepUntil(b.dueAt);
      switch (checkRecord(text)) {
        case RecordCheck::Good:
          return RecordResult::Good;
        case RecordCheck::BadChecksum:
          sendReply("e001000", {});
          endUpload(UploadOutcome::Failed);
          return RecordResult::Rejected;
        case RecordCheck::Unrecognised:
          sendReply("e001008", {});
          endUpload(UploadOutcome::Failed);
          return RecordResult::Rejected;
      }
    }
  }

  void finishUnrecognised(const std::string& text, bool resent) {
    if (resent) {
      ++current.resentRecords;
    } else {
      ++current.records;
      uploadRecords.push_back(text);
    }
    observe([&](DeviceObservation& o) { o.records.push_back(text); });
    sendReply("e001008", {});
    endUpload(UploadOutcome::Failed);
  }

  void runUpload() {
    startUpload();
    // The handshake.
    {
      const Place place = placeAt(kProgramRequest, false);
      runPreamble(place);
      if (runQuietEnding(place)) return;
      std::string answer;
      if (place.ending != nullptr && place.ending->answer) {
        answer = *place.ending->answer;
      } else {
        switch (behaviour.programMode) {
          case ProgramMode::Accept: answer = "~pgm!V"; break;
          case ProgramMode::Deny: answer = "~pgm!X"; break;
          case ProgramMode::NotSupported: answer = "~pgm!?"; break;
          case ProgramMode::Partial: answer = behaviour.partialAnswer; break;
          case ProgramMode::Silent:
            endUpload(UploadOutcome::Silent);
            return;
        }
      }
      sendReply(answer, place.byteInterval);
      if (answer != "~pgm!V") {
        endUpload(UploadOutcome::Failed);
        return;
      }
    }
    // The records, one at a time.
    for (;;) {
      std::string text;
      if (readRecord(text, false) == RecordResult::Rejected) return;
      const bool endRecord = isEndRecord(text);
      const Place place = placeAt(current.records, endRecord);
      for (const RecordAction* action : place.actions) {
        for (unsigned i = 0; i < action->resends; ++i) {
          sendReply(behaviour.upperCase ? "R" : "r", place.byteInterval);
          if (readRecord(text, true) == RecordResult::Rejected) return;
        }
      }
      runPreamble(place);
      if (runQuietEnding(place)) return;
      std::string answer;
      if (place.ending != nullptr && place.ending->answer)
        answer = *place.ending->answer;
      else
        answer = endRecord ? successReport(current.records, behaviour.upperCase)
                           : (behaviour.upperCase ? "N" : "n");
      sendReply(answer, place.byteInterval);
      if (endRecord && isSuccess(answer)) {
        endUpload(UploadOutcome::Success);
        afterSuccess = true;
        return;
      }
      if (endRecord || !isReadyTx(answer)) {
        endUpload(UploadOutcome::Failed);
        return;
      }
    }
  }

  void noteByte() {
    std::lock_guard lock(mutex);
    obs.rebootLast = false;
  }

  // ---- between uploads -------------------------------------------------------------------

  // Reads until "~pgm!" has arrived; `matched` bytes of it were read already.
  void awaitProgramRequest(std::size_t matched) {
    InByte b{};
    while (matched < kProgramRequestLength) {
      b = nextByte();
      if (afterSuccess && b.c == 'b') {
        afterSuccess = false;
        observe([](DeviceObservation& o) {
          ++o.rebootRequests;
          o.rebootLast = true;
        });
        if (rebootRequest) rebootRequest();
        continue;
      }
      noteByte();
      if (b.c == kProgramRequestText[matched])
        ++matched;
      else
        matched = b.c == '~' ? 1 : 0;
    }
    if (matched == kProgramRequestLength && b.c == '!') sleepUntil(b.dueAt);
  }

  void serve() {
    std::size_t matched = 0;
    try {
      for (;;) {
        awaitProgramRequest(matched);
        matched = 0;
        try {
          runUpload();
        } catch (const NewRequest&) {
          matched = 1;
        }
      }
    } catch (const StopRequested&) {
    } catch (const Parked&) {
      // Serve nothing more; wait for stop().
      try {
        for (;;) pump(std::nullopt);
      } catch (const StopRequested&) {
      }
    }
  }
};

DeviceSimulator::DeviceSimulator(DeviceBehaviour behaviour)
    : behaviour_(std::move(behaviour)), impl_(std::make_unique<Impl>(behaviour_)) {
  termios raw{};
  ::cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD;
  ::cfsetispeed(&raw, B9600);
  ::cfsetospeed(&raw, B9600);
  char name[256] = {};
  // The slave is raw from its creation, so no opener ever sees it echo or translate.
  if (::openpty(&impl_->master, &impl_->slave, name, &raw, nullptr) != 0) throwErrno("openpty");
  devicePath_ = name;
  for (int fd : {impl_->master, impl_->slave})
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  ::fcntl(impl_->master, F_SETFL, ::fcntl(impl_->master, F_GETFL) | O_NONBLOCK);
  impl_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl_->wake < 0) throwErrno("eventfd");
}

DeviceSimulator::~DeviceSimulator() {
  stop();
  for (const auto& link : impl_->links) ::unlink(link.c_str());
}

std::string DeviceSimulator::linkAs(const std::string& portDir, int comNumber) {
  const std::string link = portDir + "/COM" + std::to_string(comNumber);
  struct stat st{};
  if (::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(link.c_str());
  if (::symlink(devicePath_.c_str(), link.c_str()) != 0)
    throw std::system_error(errno, std::generic_category(), "symlink " + link);
  impl_->links.push_back(link);
  return link;
}

void DeviceSimulator::onUploadEnded(std::function<void(const UploadReport&)> handler) {
  impl_->uploadEnded = std::move(handler);
}

void DeviceSimulator::onRebootRequest(std::function<void()> handler) {
  impl_->rebootRequest = std::move(handler);
}

void DeviceSimulator::start() {
  if (impl_->thread.joinable()) return;
  // Forget an earlier stop(), so a stopped simulator can serve again.
  std::uint64_t stale = 0;
  while (::read(impl_->wake, &stale, sizeof stale) < 0 && errno == EINTR) {
  }
  impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

void DeviceSimulator::stop() {
  if (!impl_->thread.joinable()) return;
  const std::uint64_t one = 1;
  // The eventfd stays readable from now on, so every wait of the thread ends.
  while (::write(impl_->wake, &one, sizeof one) < 0 && errno == EINTR) {
  }
  impl_->thread.join();
}

DeviceObservation DeviceSimulator::observation() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->obs;
}

std::vector<std::string> DeviceSimulator::records() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->obs.records;
}

std::string DeviceSimulator::rawReceived() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->obs.received;
}

std::string DeviceSimulator::rawSent() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->obs.sent;
}

unsigned DeviceSimulator::completedUploads() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->obs.completedUploads;
}

bool DeviceSimulator::rebootRequestedLast() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->obs.rebootLast;
}

std::vector<UploadReport> DeviceSimulator::uploads() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->obs.uploads;
}

std::vector<Turnaround> DeviceSimulator::turnarounds() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->obs.turnarounds;
}

void DeviceSimulator::clearObservation() {
  impl_->observe([](DeviceObservation& o) {
    const bool hungUp = o.hungUp;
    const bool readingStopped = o.readingStopped;
    o = DeviceObservation{};
    o.hungUp = hungUp;
    o.readingStopped = readingStopped;
  });
}

bool DeviceSimulator::waitUntil(const std::function<bool(const DeviceObservation&)>& condition,
                                std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return condition(impl_->obs); });
}

bool DeviceSimulator::waitForUploads(unsigned completed, std::chrono::milliseconds timeout) const {
  return waitUntil([&](const DeviceObservation& o) { return o.completedUploads >= completed; },
                   timeout);
}

bool DeviceSimulator::waitForEndedUploads(unsigned ended, std::chrono::milliseconds timeout) const {
  return waitUntil([&](const DeviceObservation& o) { return o.uploads.size() >= ended; },
                   timeout);
}

bool DeviceSimulator::waitForRecords(std::size_t count, std::chrono::milliseconds timeout) const {
  return waitUntil([&](const DeviceObservation& o) { return o.records.size() >= count; },
                   timeout);
}

bool DeviceSimulator::waitForReboot(std::chrono::milliseconds timeout) const {
  return waitUntil([](const DeviceObservation& o) { return o.rebootLast; }, timeout);
}

std::string successReport(unsigned recordCount, bool upperCase) {
  char text[16];
  std::snprintf(text, sizeof text, upperCase ? "S%08X" : "s%08X", recordCount);
  return text;
}

}  // namespace pyrelle::sim
