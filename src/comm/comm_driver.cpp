#include "comm/comm_driver.h"

#include <chrono>
#include <utility>

#include "comm/comm_thread.h"

namespace pyrelle {

namespace {

constexpr std::uint32_t kStopAfterFailedStartMs = 2000;

}  // namespace

CommThread startThread(ThreadProcedure procedure, void* argument, std::int32_t priority,
                       const char* name) {
  std::packaged_task<std::uint32_t()> task([procedure, argument, priority] {
    if (priority >= -2 && priority <= 2) {
      applyCurrentThreadPriority(priority);
    }
    return procedure(argument);
  });
  CommThread started;
  started.result = task.get_future();
  started.thread = std::thread(std::move(task));
  nameThread(started.thread, name);
  return started;
}

bool joinThread(CommThread& thread, std::uint32_t timeoutMs) {
  if (!thread.thread.joinable()) {
    return true;
  }
  if (thread.result.wait_for(std::chrono::milliseconds(timeoutMs)) !=
      std::future_status::ready) {
    // Joining it could take for ever; the forced end the system offers (terminating the
    // thread) would leave its locks and the port's state broken.
    thread.thread.detach();
    return false;
  }
  thread.thread.join();
  return true;
}

CommDriver::CommDriver(const CommSettings& given) : settings(given) {}

CommDriver::~CommDriver() = default;

std::uint32_t CommDriver::receiveProcedure(void* driver) {
  return static_cast<CommDriver*>(driver)->receiveLoop();
}

std::uint32_t CommDriver::transmitProcedure(void* driver) {
  return static_cast<CommDriver*>(driver)->transmitLoop();
}

void CommDriver::startThreads() {
  // The 16-bit settings are passed as signed values, so only 0 to 2 ever apply.
  receiveThread = startThread(&CommDriver::receiveProcedure, this,
                              static_cast<std::int32_t>(settings.getReaderPriority()),
                              "comm-receive");
  try {
    transmitThread = startThread(&CommDriver::transmitProcedure, this,
                                 static_cast<std::int32_t>(settings.getWriterPriority()),
                                 "comm-transmit");
  } catch (...) {
    // The receive thread has just started and ends as soon as it is woken.
    stop(kStopAfterFailedStartMs);
    throw;
  }
  transmitRunning = true;
}

bool CommDriver::stop(std::uint32_t timeoutMs) {
  stopRequested = true;
  transmitRunning = false;
  wakeReceiver();
  wakeTransmitter();
  const bool receiverEnded = joinThread(receiveThread, timeoutMs);
  const bool transmitterEnded = joinThread(transmitThread, timeoutMs);
  threadLeftRunning = threadLeftRunning || !receiverEnded || !transmitterEnded;
  return !threadLeftRunning;
}

void CommDriver::abortWrites() {
  abortRequested = true;
  interruptWrite();
}

CommStatus CommDriver::send(const void* data, std::uint32_t length, std::uint32_t timeoutMs) {
  if (abortRequested || !transmitRunning) {
    return CommStatus::Failed;
  }
  WriteRequest request;
  request.data = static_cast<const std::uint8_t*>(data);
  request.length = length;
  request.result = CommStatus::Complete;
  request.timeoutMs = timeoutMs;

  std::lock_guard<std::mutex> guard(sendLock);
  // A sender that queued behind an aborted write must not start a new one.
  if (abortRequested) {
    return CommStatus::Failed;
  }
  currentRequest = &request;
  writeRequested.signal();
  writeCompleted.wait();
  return request.result;
}

}  // namespace pyrelle
