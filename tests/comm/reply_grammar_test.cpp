#include "comm/reply_grammar.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pyrelle {
namespace {

struct Case {
  std::string reply;
  std::optional<ReplyKind> kind;
};

TEST(ReplyGrammar, NamesTheKindOfAWholeReply) {
  using enum ReplyKind;
  const Case cases[] = {
      {"~pgm!V", ProgramMode}, {"~pgm!X", ProgramMode}, {"~pgm!?", ProgramMode},
      {"N", ReadyTx},          {"n", ReadyTx},          {"R", Resend},
      {"r", Resend},           {"T005", AckWait},       {"t0fF", AckWait},
      {"W001000", Warning},    {"w00E100", Warning},    {"E00100A", Error},
      {"eFE0009", Error},      {"S0000012C", Success},  {"s0000012c", Success},
      {"/**/", Comment},       {"/* ready */", Comment}, {"/*/ x */", Comment},
      // None of the forms
      {"", std::nullopt},           {"~pgm!", std::nullopt},    {"~pgm!A", std::nullopt},
      {"~pgm!VV", std::nullopt},    {"NN", std::nullopt},       {"x", std::nullopt},
      {"T05", std::nullopt},        {"T0055", std::nullopt},    {"E00100", std::nullopt},
      {"E00100AB", std::nullopt},   {"E00100G", std::nullopt},  {"S0000012", std::nullopt},
      {"/*/", std::nullopt},        {"/* open", std::nullopt},  {std::string("n\0", 2), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(replyKind(c.reply), c.kind);
  }
}

TEST(ReplyGrammar, LettersOpenTheirFramesInEitherCase) {
  for (const char letter : std::string("NnRrTtWwEeSs")) {
    SCOPED_TRACE(letter);
    const auto frame = letterFrame(letter);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->kind, letterFrame(static_cast<char>(letter ^ 0x20))->kind);
  }
  for (const char other : std::string("~/*0aAbBxX!V\r")) EXPECT_FALSE(letterFrame(other)) << other;
}

}  // namespace
}  // namespace pyrelle
