#pragma once
// Cuts one device reply (reply_grammar.h) out of a byte stream, one byte at a time.
//   - Between frames, a byte that opens none is skipped, except a hexadecimal digit: digits
//     only ever follow a letter, so a stray one fails the read. A lone '/' is remembered until
//     a '*' opens a comment; a lone '*' is skipped.
//   - Inside a letter's digits, any byte but a hexadecimal digit fails the read.
//   - Inside a program-mode answer, a frame letter, '~', '/' or '*' fails the read; any other
//     unexpected byte is line noise: the partial answer is dropped and the search goes on.
//   - Inside a comment every byte is kept, up to and including the closing "*/".
// Kept apart from the port so that it can be driven by any byte source.

#include <cstddef>
#include <cstdint>
#include <string>

namespace pyrelle {

class ReplyFramer {
 public:
  enum class Verdict { More, Done, Fail };

  // The reply grows in `reply`, which the caller owns and empties before the first byte.
  explicit ReplyFramer(std::string& reply) : reply_(reply) {}

  // More: the reply is not complete yet. Done: `reply` holds one whole reply. Fail: the byte
  // broke the framing; `reply` holds what was accepted before it. Feed no byte after Done or
  // Fail: the next reply starts with a new framer.
  Verdict take(std::uint8_t c);

 private:
  static constexpr char kBlank = ' ';

  void append(std::uint8_t c) { reply_ += static_cast<char>(c); }
  Verdict commentByte(std::uint8_t c);
  Verdict letter(std::uint8_t c, std::size_t digits);
  Verdict hexDigit(std::uint8_t c);
  Verdict tildeByte(std::uint8_t c);
  bool busy() const { return digitsLeft_ > 0 || inTilde_; }

  std::string& reply_;
  std::size_t digitsLeft_ = 0;
  bool inTilde_ = false;
  std::size_t tildeMatched_ = 0;  // bytes of the program-mode prefix seen so far
  bool inComment_ = false;
  char prevChar_ = kBlank;  // '/' or '*' when the next byte may open or close a comment
};

}  // namespace pyrelle
