// Any byte stream as device output, cut into replies as the response reader does: every reply
// the framer completes has one of the forms of the reply grammar, and a stream never makes it
// misbehave.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "comm/reply_framer.h"
#include "comm/reply_grammar.h"

namespace {

using pyrelle::ReplyFramer;

void check(bool condition) {
  if (!condition) std::abort();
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
    if (verdict == ReplyFramer::Verdict::Done) check(pyrelle::replyKind(reply).has_value());
  }
  return 0;
}
