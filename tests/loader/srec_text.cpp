#include "srec_text.h"

#include <cstdio>

namespace pyrelle::loader_test {
namespace {

int addressBytes(int type) {
  switch (type) {
    case 2:
    case 6:
    case 8:
      return 3;
    case 3:
    case 7:
      return 4;
    default:
      return 2;
  }
}

std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Bit by bit, as the published CRC-32 (the one zlib and Ethernet use) is defined.
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; bit++) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

}  // namespace

std::string srec(int type, std::uint32_t address, const std::string& data, int checksumDelta) {
  const int width = addressBytes(type);
  const unsigned count = static_cast<unsigned>(width + data.size() + 1);
  unsigned sum = count;
  std::string line = "S" + std::to_string(type) + hex(count & 0xFF, 2);
  for (int i = width - 1; i >= 0; i--) {
    const unsigned byte = (address >> (8 * i)) & 0xFF;
    sum += byte;
    line += hex(byte, 2);
  }
  for (unsigned char byte : data) {
    sum += byte;
    line += hex(byte, 2);
  }
  return line + hex((~sum + static_cast<unsigned>(checksumDelta)) & 0xFF, 2);
}

std::string header(std::uint32_t target, std::uint32_t subdevice, const std::string& extra,
                   int checksumDelta) {
  std::string data;
  for (std::uint32_t id : {target, subdevice}) {
    for (int i = 3; i >= 0; i--) data += static_cast<char>((id >> (8 * i)) & 0xFF);
  }
  return srec(0, 0, data + extra, checksumDelta);
}

std::string successReport(const std::string& image) { return "s" + hex(crc32(image), 8); }

}  // namespace pyrelle::loader_test
