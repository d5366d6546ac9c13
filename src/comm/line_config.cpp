#include "comm/line_config.h"

#include <cctype>
#include <charconv>
#include <iterator>

namespace pyrelle {

namespace {

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::optional<std::int32_t> decimal(std::string_view text) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || text.front() == '-' || error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string formatLineConfig(const CommSettings& settings) {
  return "baud=" + std::to_string(settings.getBaud()) + " " + settings.getParity() +
         " data=8 stop=1";
}

std::optional<std::int32_t> standardBaudRate(std::string_view text) {
  if (text.empty() || text.size() > 7) return std::nullopt;
  std::int32_t rate = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    rate = rate * 10 + (c - '0');
  }
  for (const std::int32_t standard : kStandardBaudRates) {
    if (rate == standard) return rate;
  }
  return std::nullopt;
}

std::string standardBaudRatesText() {
  std::string text;
  constexpr std::size_t count = std::size(kStandardBaudRates);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += i + 1 == count ? " or " : ", ";
    text += std::to_string(kStandardBaudRates[i]);
  }
  return text;
}

std::optional<LineConfig> parseLineConfig(std::string_view text) {
  LineConfig config;
  bool haveBaud = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (isBlank(text[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < text.size() && !isBlank(text[end])) {
      ++end;
    }
    const std::string_view item = text.substr(pos, end - pos);
    pos = end;

    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view key = item.substr(0, equals);
    const std::string_view value = item.substr(equals + 1);

    if (sameWord(key, "baud")) {
      auto rate = decimal(value);
      if (!rate || *rate <= 0) {
        return std::nullopt;
      }
      config.baudRate = *rate;
      haveBaud = true;
    } else if (sameWord(key, "parity")) {
      if (sameWord(value, "n")) {
        config.parity = Parity::None;
      } else if (sameWord(value, "e")) {
        config.parity = Parity::Even;
      } else if (sameWord(value, "o")) {
        config.parity = Parity::Odd;
      } else {
        return std::nullopt;
      }
    } else if (sameWord(key, "data")) {
      auto bits = decimal(value);
      if (!bits || *bits < 5 || *bits > 8) {
        return std::nullopt;
      }
      config.dataBits = *bits;
    } else if (sameWord(key, "stop")) {
      auto bits = decimal(value);
      if (!bits || (*bits != 1 && *bits != 2)) {
        return std::nullopt;
      }
      config.stopBits = *bits;
    } else {
      return std::nullopt;
    }
  }
  if (!haveBaud) {
    return std::nullopt;
  }
  return config;
}

}  // namespace pyrelle
