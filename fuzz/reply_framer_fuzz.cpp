// Any byte stream as device output, cut into replies as the response reader does: every reply
// the framer completes has one of the reply forms, and a stream never makes it misbehave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "comm/reply_framer.h"

namespace {

using pyrelle::ReplyFramer;

void check(bool condition) {
  if (!condition) std::abort();
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool allHex(std::string_view digits) {
  for (const char c : digits) {
    if (!isHex(c)) return false;
  }
  return true;
}

// The forms a completed reply may take.
bool isWellFormed(std::string_view reply) {
  if (reply.size() == 1) return std::string_view("NnRr").find(reply[0]) != std::string_view::npos;
  if (reply.size() >= 4 && reply.substr(0, 2) == "/*" && reply.substr(reply.size() - 2) == "*/")
    return true;
  if (reply.size() == 6 && reply.substr(0, 5) == "~pgm!")
    return reply[5] == 'V' || reply[5] == 'X' || reply[5] == '?';
  if (reply.empty()) return false;
  std::size_t digits = 0;
  switch (reply[0]) {
    case 'E': case 'e': case 'W': case 'w': digits = 6; break;
    case 'T': case 't': digits = 3; break;
    case 'S': case 's': digits = 8; break;
    default: return false;
  }
  return reply.size() == digits + 1 && allHex(reply.substr(1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string reply;
  // One framer per reply, as each readResponse call starts afresh after Done or Fail.
  std::size_t consumed = 0;
  while (consumed < size) {
    reply.clear();
    ReplyFramer current(reply);
    ReplyFramer::Verdict verdict = ReplyFramer::Verdict::More;
    while (consumed < size && verdict == ReplyFramer::Verdict::More) {
      const std::size_t before = reply.size();
      verdict = current.take(data[consumed++]);
      // A byte adds at most the two characters of a comment opening, or clears noise.
      check(reply.size() <= before + 2);
    }
    if (verdict == ReplyFramer::Verdict::Done) check(isWellFormed(reply));
  }
  return 0;
}
