// Any byte stream to the loader's core on a fake board, with pauses: it never touches memory
// outside the image area and its mark, everything it sends is a reply the host can frame, and
// afterwards it still answers "~pgm!".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fake_board.h"

extern "C" {
#include "loader.h"
}

namespace {

using pyrelle::loader_test::FakeBoard;

void check(bool condition) {
  if (!condition) std::abort();
}

bool allOf(std::string_view text, std::string_view allowed) {
  return text.find_first_not_of(allowed) == std::string_view::npos;
}

// The length of the device reply at the start of `sent`; 0 when there is none.
std::size_t replyLength(std::string_view sent) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  if (sent.substr(0, 6) == "~pgm!V" || sent.substr(0, 6) == "~pgm!X") return 6;
  if (sent[0] == 'n' || sent[0] == 'r') return 1;
  if (sent.substr(0, 2) == "/*") {
    const std::size_t close = sent.find("*/", 2);
    return close == std::string_view::npos ? 0 : close + 2;
  }
  std::size_t digits = 0;
  std::string_view allowed = kHex;
  switch (sent[0]) {
    case 'e': case 'w': digits = 6; break;
    case 's': digits = 8; break;
    case 't': digits = 3; allowed = "0123456789"; break;
    default: return 0;
  }
  if (sent.size() < 1 + digits || !allOf(sent.substr(1, digits), allowed)) return 0;
  return 1 + digits;
}

void checkReplies(std::string_view sent) {
  while (!sent.empty()) {
    const std::size_t length = replyLength(sent);
    check(length > 0);
    sent.remove_prefix(length);
  }
}

}  // namespace

// 0xFE in the input stands for two seconds of silence, not for a byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FakeBoard board;
  loader ld{};
  loader_init(&ld);
  for (std::size_t i = 0; i < size; i++) {
    if (data[i] == 0xFE) {
      for (unsigned t = 0; t < LOADER_GAP_MS / LOADER_TICK_MS; t++) loader_tick(&ld);
    } else {
      loader_receive(&ld, data[i]);
    }
  }
  checkReplies(board.sent);
  check(board.violations.empty());
  board.sent.clear();
  for (char c : std::string_view("~pgm!")) loader_receive(&ld, static_cast<std::uint8_t>(c));
  check(board.sent == "~pgm!V");
  return 0;
}
