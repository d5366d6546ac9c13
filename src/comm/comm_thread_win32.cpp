// Thread names and priorities on Windows.
#include <pthread.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <thread>

#include "comm/comm_thread.h"

namespace pyrelle {

// -2 to 2 are THREAD_PRIORITY_LOWEST to THREAD_PRIORITY_HIGHEST.
void applyCurrentThreadPriority(std::int32_t priority) {
  (void)SetThreadPriority(GetCurrentThread(), priority);
}

void nameThread(std::thread& thread, const char* name) {
  // Windows 10 1607 and later only, so looked up rather than linked.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const FARPROC found = kernel ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
  if (!found) {
    return;
  }
  const auto setDescription =
      reinterpret_cast<SetDescription>(reinterpret_cast<void (*)()>(found));
  const std::wstring wide(name, name + std::char_traits<char>::length(name));  // ASCII names
  (void)setDescription(pthread_gethandle(thread.native_handle()), wide.c_str());
}

}  // namespace pyrelle
