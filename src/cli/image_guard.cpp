#include "cli/image_guard.h"

#include <charconv>
#include <cstdio>

#include "image/record_line.h"

namespace pyrelle::cli {
namespace {

// The field text is "0x" + the eight characters as written + a kind label.
std::optional<std::uint32_t> identifierValue(std::string_view fieldText) {
  const std::string_view digits = fieldText.substr(2, 8);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (digits.size() != 8 || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

std::string hex8(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

std::string check(const char* what, std::optional<std::uint32_t> expected,
                  const std::optional<std::string>& fieldText) {
  if (!expected) return {};
  const std::optional<std::uint32_t> found =
      fieldText ? identifierValue(*fieldText) : std::nullopt;
  if (!found) {
    return std::string("the image has no ") + what + " (expected " + hex8(*expected) + ")";
  }
  if (*found == *expected) return {};
  return std::string("the image's ") + what + " is " + hex8(*found) + ", not the expected " +
         hex8(*expected);
}

}  // namespace

std::string guardRefusal(std::string_view header, const ExpectedIds& expected) {
  const std::optional<HeaderIds> ids = decodeHeaderIds(trimRecordLine(header));
  std::string refusal =
      check("target hardware ID", expected.target,
            ids ? std::optional<std::string>(ids->targetHwId) : std::nullopt);
  if (refusal.empty()) {
    refusal = check("sub device ID", expected.subdevice,
                    ids ? std::optional<std::string>(ids->subDeviceId) : std::nullopt);
  }
  return refusal;
}

}  // namespace pyrelle::cli
