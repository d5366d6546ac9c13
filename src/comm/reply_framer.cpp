#include "comm/reply_framer.h"

#include <optional>

#include "comm/reply_grammar.h"
#include "text/hex_digit.h"

namespace pyrelle {

namespace {

constexpr char kSlash = kCommentOpen[0];
constexpr char kStar = kCommentOpen[1];
static_assert(kCommentClose[0] == kStar && kCommentClose[1] == kSlash);

}  // namespace

ReplyFramer::Verdict ReplyFramer::take(std::uint8_t c) {
  if (c == kSlash || c == kStar) {
    return busy() ? Verdict::Fail : commentByte(c);
  }
  if (inComment_) {
    append(c);
    prevChar_ = kBlank;
    return Verdict::More;
  }
  if (const std::optional<LetterFrame> frame = letterFrame(static_cast<char>(c))) {
    // 'E' and 'e' are hexadecimal digits too.
    if (digitsLeft_ > 0 && isHexDigit(static_cast<char>(c))) {
      return hexDigit(c);
    }
    return letter(c, frame->digits);
  }
  if (c == static_cast<std::uint8_t>(kProgramModePrefix[0])) {
    if (busy()) {
      return Verdict::Fail;
    }
    append(c);
    inTilde_ = true;
    tildeMatched_ = 1;
    prevChar_ = kBlank;
    return Verdict::More;
  }
  if (inTilde_) {
    return tildeByte(c);
  }
  if (isHexDigit(static_cast<char>(c))) {
    return hexDigit(c);
  }
  return digitsLeft_ > 0 ? Verdict::Fail : Verdict::More;
}

ReplyFramer::Verdict ReplyFramer::commentByte(std::uint8_t c) {
  if (c == kSlash) {
    if (prevChar_ == kStar) {  // only ever set inside a comment
      append(c);
      prevChar_ = kBlank;
      return Verdict::Done;
    }
    if (inComment_) {
      append(c);
    } else {
      prevChar_ = kSlash;  // remembered until a '*' opens a comment
    }
    return Verdict::More;
  }
  if (prevChar_ == kSlash) {
    reply_ += kCommentOpen;
    inComment_ = true;
    prevChar_ = kBlank;
  } else if (inComment_) {
    append(c);
    prevChar_ = kStar;
  }
  return Verdict::More;
}

ReplyFramer::Verdict ReplyFramer::letter(std::uint8_t c, std::size_t digits) {
  if (busy()) {
    return Verdict::Fail;
  }
  append(c);
  digitsLeft_ = digits;
  return digits == 0 ? Verdict::Done : Verdict::More;
}

ReplyFramer::Verdict ReplyFramer::hexDigit(std::uint8_t c) {
  if (digitsLeft_ == 0) {
    return Verdict::Fail;  // a digit no frame letter announced
  }
  append(c);
  return --digitsLeft_ == 0 ? Verdict::Done : Verdict::More;
}

ReplyFramer::Verdict ReplyFramer::tildeByte(std::uint8_t c) {
  const char byte = static_cast<char>(c);
  const bool expected = tildeMatched_ < kProgramModePrefix.size()
                            ? byte == kProgramModePrefix[tildeMatched_]
                            : kProgramModeEndings.find(byte) != std::string_view::npos;
  if (!expected) {
    // Line noise inside the answer: forget it and look for the next frame.
    reply_.clear();
    inTilde_ = false;
    tildeMatched_ = 0;
    return Verdict::More;
  }
  append(c);
  return ++tildeMatched_ > kProgramModePrefix.size() ? Verdict::Done : Verdict::More;
}

}  // namespace pyrelle
