#include "cli/results_listing.h"

#include <algorithm>
#include <array>

#include "results/result_columns.h"
#include "results/row_json.h"

namespace pyrelle::cli {
namespace {

std::string orDash(const std::string& text) { return text.empty() ? "-" : text; }

std::string csvField(const std::string& text) {
  const bool quoted = text.find_first_of(",\"\r\n") != std::string::npos ||
                      (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quoted) return text;
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

}  // namespace

std::string resultsTable(const std::vector<results::AttemptRow>& rows) {
  using Line = std::array<std::string, 8>;
  std::vector<Line> lines = {
      {"Started", "Station", "Port", "Adapter", "Result", "Records", "Device code", "Attempt"}};
  for (const results::AttemptRow& row : rows) {
    lines.push_back({row.started, row.station, row.port, orDash(row.adapterSerial), row.result,
                     std::to_string(row.recordsSent) + "/" + std::to_string(row.records),
                     orDash(row.deviceCode), std::to_string(row.attempt)});
  }
  std::array<std::size_t, 8> widths{};
  for (const Line& line : lines) {
    for (std::size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], line[c].size());
  }
  std::string text;
  for (const Line& line : lines) {
    for (std::size_t c = 0; c < line.size(); ++c) {
      text += line[c];
      if (c + 1 < line.size()) text.append(widths[c] - line[c].size() + 2, ' ');
    }
    text += "\n";
  }
  return text;
}

std::string resultsCsv(const std::vector<results::AttemptRow>& rows) {
  std::string text;
  for (const results::Column& column : results::resultColumns()) {
    if (!text.empty()) text += ",";
    text += column.name;
  }
  text += "\r\n";
  for (const results::AttemptRow& row : rows) {
    bool first = true;
    for (const results::Column& column : results::resultColumns()) {
      if (!first) text += ",";
      first = false;
      text += csvField(results::fieldText(row, column));
    }
    text += "\r\n";
  }
  return text;
}

std::string resultsJson(const std::vector<results::AttemptRow>& rows) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const results::AttemptRow& row : rows) array.push_back(results::rowJson(row));
  return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace pyrelle::cli
