// Thread names and priorities on Linux (a nice value per thread, found by its kernel id).
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "comm/comm_thread.h"

namespace pyrelle {

void applyCurrentThreadPriority(std::int32_t priority) {
  if (priority == 0) {
    return;
  }
  // Linux keeps a nice value per thread; each step above normal lowers it by one. Raising
  // priority needs privileges most users lack: a refusal leaves the thread as it is.
  const auto thread = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) {
    return;
  }
  (void)setpriority(PRIO_PROCESS, thread, current - priority);
}

void nameThread(std::thread& thread, const char* name) {
  pthread_setname_np(thread.native_handle(), name);
}

}  // namespace pyrelle
