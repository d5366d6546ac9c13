#include "comm/reply_grammar.h"

#include "text/hex_digit.h"

namespace pyrelle {

std::optional<ReplyKind> replyKind(std::string_view reply) {
  if (reply.size() == kProgramModePrefix.size() + 1 && reply.starts_with(kProgramModePrefix) &&
      kProgramModeEndings.find(reply.back()) != std::string_view::npos) {
    return ReplyKind::ProgramMode;
  }
  if (reply.size() >= kCommentOpen.size() + kCommentClose.size() &&
      reply.starts_with(kCommentOpen) && reply.ends_with(kCommentClose)) {
    return ReplyKind::Comment;
  }
  if (reply.empty()) return std::nullopt;
  const std::optional<LetterFrame> frame = letterFrame(reply[0]);
  if (!frame || reply.size() != 1 + frame->digits) return std::nullopt;
  for (const char c : reply.substr(1)) {
    if (!isHexDigit(c)) return std::nullopt;
  }
  return frame->kind;
}

}  // namespace pyrelle
