#pragma once
// What the serial layer asks of the system for its own threads; comm_thread_<os>.cpp. Both
// are best effort: a refusal leaves the thread as it is.

#include <cstdint>
#include <thread>

namespace pyrelle {

// priority: -2 (lowest) to 2 (highest), 0 is normal.
void applyCurrentThreadPriority(std::int32_t priority);
// A name for debuggers and process lists, at most 15 characters.
void nameThread(std::thread& thread, const char* name);

}  // namespace pyrelle
