#pragma once
// Lets the owner of an upload end it early from another thread (window destroyed, Ctrl-C):
// the worker's waits and writes return at once, and it runs its normal ending quickly.

#include <mutex>

namespace pyrelle {

class SPCommUtility;

class UploadAbort {
 public:
  // Any thread. Idempotent.
  void request();
  bool requested() const;

  // Worker thread: the connection that request() must interrupt (nullptr when released).
  void attach(SPCommUtility* utility);

 private:
  mutable std::mutex mutex_;
  bool requested_ = false;
  SPCommUtility* utility_ = nullptr;
};

}  // namespace pyrelle
