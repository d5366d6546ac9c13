#pragma once
// Refuses an image meant for other hardware before any port is opened.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pyrelle::cli {

struct ExpectedIds {
  std::optional<std::uint32_t> target;
  std::optional<std::uint32_t> subdevice;
};

// `header`: the image's header record. Empty when the image may be sent; otherwise the reason
// it may not, naming the expected and the found values, one line without "\n".
std::string guardRefusal(std::string_view header, const ExpectedIds& expected);

}  // namespace pyrelle::cli
