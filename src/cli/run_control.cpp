#include "cli/run_control.h"

namespace pyrelle::cli {

std::shared_ptr<UploadAbort> RunControl::newAbort() {
  auto abort = std::make_shared<UploadAbort>();
  std::lock_guard<std::mutex> lock(mutex_);
  if (signal_ != 0) abort->request();
  aborts_.push_back(abort);
  return abort;
}

void RunControl::interrupt(int signal) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (signal_ == 0) signal_ = signal;
  for (const auto& abort : aborts_) abort->request();
  wake_.notify_all();
}

int RunControl::signal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return signal_;
}

bool RunControl::pause(std::chrono::duration<double> duration) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
  return !wake_.wait_until(lock, until, [this] { return signal_ != 0; });
}

}  // namespace pyrelle::cli
