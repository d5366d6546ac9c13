#include "window/worker_thread.h"

#include <cstdlib>

namespace pyrelle {

WorkerThread::~WorkerThread() { join(); }

void WorkerThread::join() {
  if (thread_.joinable()) thread_.join();
}

void WorkerThread::joinOrEndProcess(std::chrono::milliseconds limit) {
  if (!thread_.joinable()) return;
  if (ended_.wait_for(limit) != std::future_status::ready) {
    // Nothing of the process can be saved by waiting longer, and nothing may be destroyed
    // under the stuck thread: end without running destructors.
    std::_Exit(kStuckExitStatus);
  }
  thread_.join();
}

}  // namespace pyrelle
