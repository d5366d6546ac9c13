#include "cli/image_digest.h"

#include <nettle/sha2.h>

#include <array>
#include <fstream>

#include "text/utf8.h"

namespace pyrelle::cli {

std::optional<std::string> fileSha256(const std::string& path) {
  std::ifstream file(pathFromUtf8(path), std::ios::binary);
  if (!file) return std::nullopt;
  sha256_ctx context;
  sha256_init(&context);
  std::array<char, 65536> buffer;
  while (file) {
    file.read(buffer.data(), buffer.size());
    const std::streamsize got = file.gcount();
    if (got > 0) {
      sha256_update(&context, static_cast<std::size_t>(got),
                    reinterpret_cast<const std::uint8_t*>(buffer.data()));
    }
  }
  if (file.bad()) return std::nullopt;
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
  sha256_digest(&context, digest.size(), digest.data());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

}  // namespace pyrelle::cli
