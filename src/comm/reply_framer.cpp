#include "comm/reply_framer.h"

#include "text/hex_digit.h"

namespace pyrelle {

ReplyFramer::Verdict ReplyFramer::take(std::uint8_t c) {
  const bool busy = digitsLeft_ > 0 || inTilde_;
  switch (c) {
    case '/':
      if (busy) {
        return Verdict::Fail;
      }
      if (prevChar_ == '*') {  // only ever set inside a comment
        append(c);
        prevChar_ = kBlank;
        return Verdict::Done;
      }
      if (inComment_) {
        append(c);
      } else {
        prevChar_ = '/';  // remembered until a '*' opens a comment
      }
      return Verdict::More;
    case '*':
      if (busy) {
        return Verdict::Fail;
      }
      if (prevChar_ == '/') {
        reply_ += "/*";
        inComment_ = true;
        prevChar_ = kBlank;
      } else if (inComment_) {
        append(c);
        prevChar_ = '*';
      }
      return Verdict::More;
    default:
      break;
  }
  if (inComment_) {
    append(c);
    prevChar_ = kBlank;
    return Verdict::More;
  }
  switch (c) {
    case 'N':
    case 'n':
    case 'R':
    case 'r':
      if (busy) {
        return Verdict::Fail;
      }
      append(c);
      return Verdict::Done;
    case 'E':
    case 'e':
      if (digitsLeft_ > 0) {
        return hexDigit(c);
      }
      return startCoded(c, 6);
    case 'W':
    case 'w':
      return startCoded(c, 6);
    case 'T':
    case 't':
      return startCoded(c, 3);
    case 'S':
    case 's':
      return startCoded(c, 8);
    case '~':
      if (busy) {
        return Verdict::Fail;
      }
      append(c);
      inTilde_ = true;
      prevChar_ = '~';
      return Verdict::More;
    default:
      break;
  }
  if (inTilde_) {
    return tildeByte(c);
  }
  if (isHexDigit(static_cast<char>(c))) {
    return hexDigit(c);
  }
  return digitsLeft_ > 0 ? Verdict::Fail : Verdict::More;
}

ReplyFramer::Verdict ReplyFramer::startCoded(std::uint8_t c, int digits) {
  if (digitsLeft_ > 0 || inTilde_) {
    return Verdict::Fail;
  }
  append(c);
  digitsLeft_ = digits;
  return Verdict::More;
}

ReplyFramer::Verdict ReplyFramer::hexDigit(std::uint8_t c) {
  if (digitsLeft_ == 0) {
    return Verdict::Fail;  // a digit no frame letter announced
  }
  append(c);
  return --digitsLeft_ == 0 ? Verdict::Done : Verdict::More;
}

ReplyFramer::Verdict ReplyFramer::tildeByte(std::uint8_t c) {
  bool expected = false;
  switch (prevChar_) {
    case '~': expected = c == 'p'; break;
    case 'p': expected = c == 'g'; break;
    case 'g': expected = c == 'm'; break;
    case 'm': expected = c == '!'; break;
    case '!': expected = c == 'V' || c == 'X' || c == '?'; break;
    default: break;
  }
  if (!expected) {
    // Line noise inside the answer: forget it and look for the next frame.
    reply_.clear();
    inTilde_ = false;
    prevChar_ = kBlank;
    return Verdict::More;
  }
  append(c);
  const bool last = prevChar_ == '!';
  prevChar_ = static_cast<char>(c);
  return last ? Verdict::Done : Verdict::More;
}

}  // namespace pyrelle
