#include "cli/summary_table.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace pyrelle::cli {
namespace {

using Row = std::array<std::string, 5>;

std::string fixed2(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

}  // namespace

std::string summaryTable(const std::vector<PortOutcome>& ports, std::int32_t recordCount) {
  std::vector<Row> rows = {{"Port", "Result", "Records", "Device code", "Seconds"}};
  for (const PortOutcome& port : ports) {
    rows.push_back({port.port, std::string(resultWord(port.result)),
                    std::to_string(port.recordsSent) + "/" + std::to_string(recordCount),
                    port.deviceCode.empty() ? "-" : port.deviceCode, fixed2(port.seconds)});
  }
  Row::size_type columns = rows[0].size();
  std::array<std::size_t, 5> widths{};
  for (const Row& row : rows) {
    for (std::size_t c = 0; c < columns; ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string text = "\n";
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < columns; ++c) {
      line += row[c];
      if (c + 1 < columns) line.append(widths[c] - row[c].size() + 2, ' ');
    }
    text += line + "\n";
  }
  return text;
}

}  // namespace pyrelle::cli
