#include "firmware_images.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "srec_text.h"

namespace pyrelle::loader_test {
namespace {

std::vector<std::string> readLines(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void writeLines(const std::vector<std::string>& lines, const std::filesystem::path& file) {
  std::ofstream out(file);
  for (const std::string& line : lines) out << line << '\n';
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

bool isData(const std::string& line) {
  return line.size() > 2 && line[0] == 'S' && line[1] >= '1' && line[1] <= '3';
}

unsigned byteAt(const std::string& line, std::size_t index) {
  return static_cast<unsigned>(std::stoul(line.substr(2 + 2 * index, 2), nullptr, 16));
}

}  // namespace

void writeImageWithFiller(const std::filesystem::path& from, unsigned records,
                          const std::filesystem::path& to) {
  std::vector<std::string> lines = readLines(from);
  std::uint32_t end = 0;
  unsigned dataRecords = 0;
  for (const std::string& line : lines) {
    if (!isData(line)) continue;
    dataRecords++;
    const unsigned width = static_cast<unsigned>(line[1] - '0') + 1;
    std::uint32_t address = 0;
    for (unsigned i = 0; i < width; i++) address = address << 8 | byteAt(line, 1 + i);
    end = std::max(end, address + byteAt(line, 0) - width - 1);
  }
  end = (end + 15) / 16 * 16;
  std::vector<std::string> out;
  std::uint32_t seed = 20261215;
  for (const std::string& line : lines) {
    if (line.rfind("S5", 0) == 0) {
      for (unsigned r = 0; r < records; r++) {
        std::string data;
        for (int i = 0; i < 16; i++) {
          seed = seed * 1103515245u + 12345u;
          data += static_cast<char>(seed >> 24);
        }
        out.push_back(srec(3, end + 16 * r, data));
      }
      out.push_back(srec(5, dataRecords + records, ""));
    } else {
      out.push_back(line);
    }
  }
  writeLines(out, to);
}

void writeImageWithBadChecksum(const std::filesystem::path& from, unsigned dataRecord,
                               const std::filesystem::path& to) {
  std::vector<std::string> lines = readLines(from);
  unsigned seen = 0;
  for (std::string& line : lines) {
    if (!isData(line) || ++seen != dataRecord) continue;
    std::string& checksum = line;
    const unsigned wrong = (byteAt(line, line.size() / 2 - 2) + 1) & 0xFF;
    const char* digits = "0123456789ABCDEF";
    checksum[line.size() - 2] = digits[wrong >> 4];
    checksum[line.size() - 1] = digits[wrong & 15];
  }
  writeLines(lines, to);
}

}  // namespace pyrelle::loader_test
