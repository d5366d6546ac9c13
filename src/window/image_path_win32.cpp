#include "window/image_path.h"

namespace pyrelle {

// The file dialog gives paths with "\": a file in a drive's root has the drive ("C:") as its
// directory, without a separator.
std::string imageDirectory(const std::string& path) {
  const auto slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string imageFileNameOf(const std::string& path) {
  const auto slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace pyrelle
