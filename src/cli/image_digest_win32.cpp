#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <memory>

#include "cli/image_digest.h"
#include "image/image_file.h"

namespace pyrelle::cli {
namespace {

struct AlgorithmCloser {
  void operator()(void* algorithm) const {
    BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(algorithm), 0);
  }
};
struct HashCloser {
  void operator()(void* hash) const { BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(hash)); }
};

}  // namespace

// SHA-256 by the system's own cryptography (bcrypt.dll), so the program needs no other DLL.
std::optional<std::string> fileSha256(const std::string& path) {
  // Read as the scan reads it (wide names on Windows).
  ImageFile file(path);
  if (!file.isOpen()) return std::nullopt;
  BCRYPT_ALG_HANDLE rawAlgorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&rawAlgorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
    return std::nullopt;
  }
  const std::unique_ptr<void, AlgorithmCloser> algorithm(rawAlgorithm);
  BCRYPT_HASH_HANDLE rawHash = nullptr;
  if (BCryptCreateHash(rawAlgorithm, &rawHash, nullptr, 0, nullptr, 0, 0) != 0) {
    return std::nullopt;
  }
  const std::unique_ptr<void, HashCloser> hash(rawHash);
  std::array<char, 65536> buffer;
  for (;;) {
    const std::ptrdiff_t got = file.read(buffer.data(), buffer.size());
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    if (BCryptHashData(rawHash, reinterpret_cast<PUCHAR>(buffer.data()), static_cast<ULONG>(got),
                       0) != 0) {
      return std::nullopt;
    }
  }
  std::array<UCHAR, 32> digest{};
  if (BCryptFinishHash(rawHash, digest.data(), digest.size(), 0) != 0) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const UCHAR byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

}  // namespace pyrelle::cli
