#include "image/memory_advice.h"

namespace pyrelle {

// Large pages on Windows need a privilege an ordinary user does not hold, and they can only be
// had for fresh allocations: nothing to advise.
void adviseHugePages(const void*, std::size_t) {}

}  // namespace pyrelle
