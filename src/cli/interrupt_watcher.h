#pragma once
// Ctrl-C (SIGINT) and SIGTERM during an upload: the signal handler only writes the signal's
// number into a pipe; a thread of ours reads it and asks the upload to end, so the worker
// runs its normal ending and the port is released with its settings restored.

#include <atomic>
#include <memory>
#include <thread>

#include "upload/upload_abort.h"

namespace pyrelle::cli {

class InterruptWatcher {
 public:
  // Installs the handlers; at most one watcher exists at a time. Throws std::system_error.
  explicit InterruptWatcher(std::shared_ptr<UploadAbort> abort);
  // Puts the previous handlers back and joins the thread.
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

  // The signal that ended the run, or 0.
  int signal() const { return signal_.load(); }

 private:
  void watch();

  std::shared_ptr<UploadAbort> abort_;
  int readFd_ = -1;
  int writeFd_ = -1;
  std::atomic<int> signal_{0};
  std::thread thread_;
};

}  // namespace pyrelle::cli
