#pragma once
// Images made from the example application's .s19 for the end-to-end tests and benchmarks.

#include <filesystem>
#include <string>

namespace pyrelle::loader_test {

// The image with `records` more data records of 16 bytes after its own data (S5 updated), as
// a bigger application would be.
void writeImageWithFiller(const std::filesystem::path& from, unsigned records,
                          const std::filesystem::path& to);

// The image with the checksum of its `dataRecord`-th data record (from 1) made wrong.
void writeImageWithBadChecksum(const std::filesystem::path& from, unsigned dataRecord,
                               const std::filesystem::path& to);

}  // namespace pyrelle::loader_test
