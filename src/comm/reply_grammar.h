#pragma once
// The device's replies as its loader frames them, defined once for every reader (the framer,
// the upload worker, the status texts, the fuzz targets):
//   ~pgm! then V, X or ?              program-mode answer
//   N n                               READY_TX: send the next record
//   R r                               resend the last record
//   T t + 3 hexadecimal digits        ACK_WAIT: seconds to wait for the next reply
//   W w + 6, E e + 6                  warning, error report: status class (2), code (4)
//   S s + 8                           success report
//   /* ... */                         comment, every byte kept
// Pure: no state, any input accepted.

#include <cstddef>
#include <optional>
#include <string_view>

namespace pyrelle {

enum class ReplyKind { ProgramMode, ReadyTx, Resend, AckWait, Warning, Error, Success, Comment };

inline constexpr std::string_view kProgramModePrefix = "~pgm!";
inline constexpr std::string_view kProgramModeEndings = "VX?";
inline constexpr std::string_view kCommentOpen = "/*";
inline constexpr std::string_view kCommentClose = "*/";

// A reply that starts with a letter: its kind and how many hexadecimal digits follow the
// letter (0 for a reply of the letter alone).
struct LetterFrame {
  ReplyKind kind;
  std::size_t digits;
};

// The frame a letter opens; none for any other byte.
constexpr std::optional<LetterFrame> letterFrame(char c) {
  switch (c) {
    case 'N': case 'n': return LetterFrame{ReplyKind::ReadyTx, 0};
    case 'R': case 'r': return LetterFrame{ReplyKind::Resend, 0};
    case 'T': case 't': return LetterFrame{ReplyKind::AckWait, 3};
    case 'W': case 'w': return LetterFrame{ReplyKind::Warning, 6};
    case 'E': case 'e': return LetterFrame{ReplyKind::Error, 6};
    case 'S': case 's': return LetterFrame{ReplyKind::Success, 8};
    default: return std::nullopt;
  }
}

// The kind of a whole reply; none when it has none of the forms above.
std::optional<ReplyKind> replyKind(std::string_view reply);

}  // namespace pyrelle
