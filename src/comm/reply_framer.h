#pragma once
// Cuts one device reply out of a byte stream, one byte at a time:
//   ~pgm! then V, X or ?          program-mode answer
//   N n R r                       single letter
//   E e W w + 6, T t + 3, S s + 8 hexadecimal digits
//   /* ... */                     text, every byte kept
// Bytes between frames that start none of them are skipped.
// Kept apart from the port so that it can be driven by any byte source.

#include <cstdint>
#include <string>

namespace pyrelle {

class ReplyFramer {
 public:
  enum class Verdict { More, Done, Fail };

  // The reply grows in `reply`, which the caller owns and empties before the first byte.
  explicit ReplyFramer(std::string& reply) : reply_(reply) {}

  Verdict take(std::uint8_t c);

 private:
  static constexpr char kBlank = ' ';

  void append(std::uint8_t c) { reply_ += static_cast<char>(c); }
  Verdict startCoded(std::uint8_t c, int digits);
  Verdict hexDigit(std::uint8_t c);
  Verdict tildeByte(std::uint8_t c);

  std::string& reply_;
  int digitsLeft_ = 0;
  bool inTilde_ = false;
  bool inComment_ = false;
  char prevChar_ = kBlank;
};

}  // namespace pyrelle
