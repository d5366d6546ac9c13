#include "results/stored_row.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <variant>

#include "results/result_columns.h"
#include "text/utf8.h"

namespace pyrelle::results {
namespace {

// "2026-12-15T10:12:46Z", a real date and time of day.
bool isUtcTime(std::string_view text) {
  constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kForm[i] == 'd' ? !digit : text[i] != kForm[i]) return false;
  }
  const auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const std::chrono::year_month_day date{std::chrono::year(number(0, 4)),
                                         std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                         std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  return date.ok() && number(11, 2) < 24 && number(14, 2) < 60 && number(17, 2) < 60;
}

}  // namespace

std::string newRowId() {
  // A fresh generator per id: ids are made a few times a second at most, and nothing is shared
  // between threads.
  std::random_device source;
  std::uint8_t bytes[16];
  for (std::size_t i = 0; i < sizeof bytes; i += 4) {
    const std::uint32_t word = source();
    for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 0x0F];
  }
  return id;
}

std::string storableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t length = utf8SequenceLength(text);
    if (length == 0 || text[0] == '\0') {
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

std::string rowProblem(const AttemptRow& row) {
  for (const auto& [name, value] : {std::pair{"started", &row.started}, {"ended", &row.ended}}) {
    if (!isUtcTime(*value)) return std::string(name) + " '" + *value + "' is not a UTC time";
  }
  return {};
}

std::string rowName(const AttemptRow& row) {
  return "the result of " + row.port + " (attempt " + std::to_string(row.attempt) + ")";
}

AttemptRow storedRow(const AttemptRow& row) {
  AttemptRow stored = row;
  if (stored.id.empty()) stored.id = newRowId();
  for (const Column& column : resultColumns()) {
    if (const auto* field = std::get_if<std::string AttemptRow::*>(&column.field)) {
      stored.**field = storableText(stored.**field);
    }
  }
  return stored;
}

}  // namespace pyrelle::results
