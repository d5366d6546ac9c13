#include "upload/upload_abort.h"

#include "comm/sp_comm_utility.h"

namespace pyrelle {

void UploadAbort::request() {
  // The utility is only released after attach(nullptr) has taken this same lock, so it is
  // alive for the whole call.
  std::lock_guard<std::mutex> guard(mutex_);
  requested_ = true;
  if (utility_ != nullptr) utility_->abort();
}

bool UploadAbort::requested() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requested_;
}

void UploadAbort::attach(SPCommUtility* utility) {
  std::lock_guard<std::mutex> guard(mutex_);
  utility_ = utility;
  // A request that came while the port was being opened still ends the run.
  if (utility_ != nullptr && requested_) utility_->abort();
}

}  // namespace pyrelle
