#pragma once
// S-record lines for the loader's tests, with their count and checksum worked out.

#include <cstdint>
#include <string>

namespace pyrelle::loader_test {

// One record: 'S', the type digit, the count, the address in the width of the type, the data
// and the checksum (upper-case hexadecimal). checksumDelta corrupts the checksum.
std::string srec(int type, std::uint32_t address, const std::string& data, int checksumDelta = 0);

// The header carrying the two IDs, then `extra` bytes (a name).
std::string header(std::uint32_t target, std::uint32_t subdevice, const std::string& extra = "app",
                   int checksumDelta = 0);

// The loader's success report for the image bytes (CRC-32, as zlib computes it).
std::string successReport(const std::string& image);

}  // namespace pyrelle::loader_test
