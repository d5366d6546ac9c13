#pragma once
// The response reader: owns the serial connection of one upload and frames device replies.
//
// Threads: the driver's receive thread runs onReceive; the owner's thread (the upload worker)
// runs everything else except abort(), which any thread may call. Received bytes go from the
// receive thread to readResponse through receiveBuffer, guarded by one lock and announced by
// dataReady. No lock is held while waiting or writing.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "comm/comm_driver_client.h"
#include "comm/qx_semaphore.h"
#include "comm/serial_driver.h"

namespace pyrelle {

// How a readResponse call ended.
enum class ReadResult {
  Complete,    // reply holds one whole frame; bytes after it stay queued
  TimedOut,    // nothing (more) arrived within a wait, the port failed (the device is gone: at
               // once, when what arrived before is used up), or abort(); reply holds what was
               // accepted
  Incomplete,  // a byte broke the framing; reply holds what was accepted before it, and
               // collection is off
};

class SPCommUtility : public CommDriverClient<SerialDriver> {
 public:
  static constexpr std::uint32_t kWriteTimeoutMs = 10000;
  static constexpr std::int32_t kModeIdle = 0;        // delivered bytes are dropped
  static constexpr std::int32_t kModeCollecting = 4;  // delivered bytes are queued

  // Opens the port and starts the driver's threads; throws QXSystemError on failure.
  // Collection is off until clearReceive(true) or readResponse.
  explicit SPCommUtility(const CommSettings& settings);
  // Stops the driver (no delivery runs or can start afterwards), restores and closes the port.
  ~SPCommUtility() override;

  // Collection on (true) or off (false); empties the receive buffer either way.
  void clearReceive(bool collect);
  // One complete device reply (comm/reply_grammar.h), with `timeoutMs` for each wait for more
  // bytes (not for the whole reply). QXSystemError ("QXSemaphore::timedwait()") when the wait
  // itself fails.
  ReadResult readResponse(std::string& reply, std::uint32_t timeoutMs);
  // Writes the text's bytes with the 10000 ms write limit; true when all were written.
  bool sendText(std::string_view text);

  // Any thread: makes the current and every later readResponse end TimedOut and
  // every later or pending write fail at once. Used to end an upload that is abandoned.
  void abort();

  // Receive mode (kModeIdle or kModeCollecting), for diagnostics.
  std::int32_t receiveMode() const;

  // Receive thread: queues the delivered bytes when collecting and wakes readResponse. A
  // ReceiveError delivery (no byte) says the port failed: no byte follows it.
  std::uint32_t onReceive(const std::uint8_t* data, std::uint32_t length,
                          CommStatus status) override;

 protected:
  // For classes derived from this one: the driver's threads are not started (see
  // CommDriverClient).
  SPCommUtility(const CommSettings& settings, DeferStart);

 private:
  std::atomic<bool> closing{false};
  std::atomic<bool> aborted{false};
  std::int32_t mode = kModeIdle;           // guarded by lock
  bool lineGone = false;                   // guarded by lock; the driver reads no more
  std::deque<std::uint8_t> receiveBuffer;  // guarded by lock; oldest first
  mutable std::mutex lock;
  QXSemaphore dataReady;
};

}  // namespace pyrelle
