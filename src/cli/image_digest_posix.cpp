#include "cli/image_digest.h"

#include <nettle/sha2.h>

#include <array>

#include "image/image_file.h"

namespace pyrelle::cli {

std::optional<std::string> fileSha256(const std::string& path) {
  // Read as the scan reads it (wide names on Windows).
  ImageFile file(path);
  if (!file.isOpen()) return std::nullopt;
  sha256_ctx context;
  sha256_init(&context);
  std::array<char, 65536> buffer;
  for (;;) {
    const std::ptrdiff_t got = file.read(buffer.data(), buffer.size());
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    sha256_update(&context, static_cast<std::size_t>(got),
                  reinterpret_cast<const std::uint8_t*>(buffer.data()));
  }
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
