#pragma once
// What all the port uploads of one run share: the interrupt. A signal aborts every upload and
// wakes every pause between attempts. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "upload/upload_abort.h"

namespace pyrelle::cli {

class RunControl {
 public:
  // A new abort handle that interrupt() will trigger (at once when it already ran).
  std::shared_ptr<UploadAbort> newAbort();
  // Ends every upload early; the first signal is kept.
  void interrupt(int signal);
  // The signal that interrupted the run, or 0.
  int signal() const;
  // Waits `duration` unless interrupted; false when interrupted.
  bool pause(std::chrono::duration<double> duration);

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  int signal_ = 0;
  std::vector<std::shared_ptr<UploadAbort>> aborts_;
};

}  // namespace pyrelle::cli
