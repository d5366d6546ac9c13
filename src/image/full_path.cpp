#include "image/full_path.h"

#include <filesystem>
#include <system_error>

namespace pyrelle {

std::string fullPath(const std::string& given) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(given, error);
  if (error) return given;
  std::filesystem::path result;
  for (const auto& part : absolute) {
    if (part != ".") result /= part;
  }
  return result.string();
}

}  // namespace pyrelle
