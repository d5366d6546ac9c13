#pragma once
#include <optional>
#include <string>

namespace pyrelle::cli {

// SHA-256 of the file's bytes as 64 lower-case hexadecimal digits; nothing when it cannot be read.
std::optional<std::string> fileSha256(const std::string& path);

}  // namespace pyrelle::cli
