#pragma once

#include <string>

namespace pyrelle {

// The full path of `given`, as the programs scan and show an image. Only "." parts are
// dropped: removing ".." could lead elsewhere through a link. `given` itself when the
// system cannot say.
std::string fullPath(const std::string& given);

}  // namespace pyrelle
