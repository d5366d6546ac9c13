#pragma once
// Hints to the system about how memory will be used. Advice only: a system that cannot take a
// hint carries on as before. The platform part is in memory_advice_<os>.cpp.

#include <cstddef>

namespace pyrelle {

// The `bytes` at `data` are about to be written once from start to end: back them with huge
// pages where the system offers them, so that first touches cost far fewer page faults.
void adviseHugePages(const void* data, std::size_t bytes);

}  // namespace pyrelle
