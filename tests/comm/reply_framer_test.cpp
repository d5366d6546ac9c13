// The framer on byte strings alone, no port: each case feeds its bytes one at a time, starting a
// new framer after every finished reply as readResponse does, and lists how each reply ended.
#include "comm/reply_framer.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace pyrelle {
namespace {

using Verdict = ReplyFramer::Verdict;

struct Outcome {
  Verdict verdict;
  std::string reply;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << (o.verdict == Verdict::Done   ? "Done"
          : o.verdict == Verdict::Fail ? "Fail"
                                       : "More")
      << " \"" << o.reply << '"';
}

// Every reply the bytes make; the last one More when the bytes end inside it.
std::vector<Outcome> frame(const std::string& bytes) {
  std::vector<Outcome> outcomes;
  std::string reply;
  auto framer = std::make_unique<ReplyFramer>(reply);
  Verdict verdict = Verdict::More;
  for (const char c : bytes) {
    verdict = framer->take(static_cast<std::uint8_t>(c));
    if (verdict == Verdict::More) continue;
    outcomes.push_back({verdict, reply});
    reply.clear();
    framer = std::make_unique<ReplyFramer>(reply);
  }
  if (verdict == Verdict::More && !bytes.empty()) outcomes.push_back({Verdict::More, reply});
  return outcomes;
}

Outcome done(std::string reply) { return {Verdict::Done, std::move(reply)}; }
Outcome fail(std::string reply) { return {Verdict::Fail, std::move(reply)}; }
Outcome more(std::string reply) { return {Verdict::More, std::move(reply)}; }

struct Case {
  const char* name;
  std::string bytes;
  std::vector<Outcome> expected;
};

TEST(ReplyFramer, CutsTheByteStreamIntoReplies) {
  const Case cases[] = {
      // Each form
      {"program-mode answers",
       "~pgm!V~pgm!X~pgm!?",
       {done("~pgm!V"), done("~pgm!X"), done("~pgm!?")}},
      {"single letters", "NnRr", {done("N"), done("n"), done("R"), done("r")}},
      {"ACK_WAIT: three digits", "t00fT123", {done("t00f"), done("T123")}},
      {"warning and error: six digits", "w001000E00100A", {done("w001000"), done("E00100A")}},
      {"success: eight digits", "S0000001As0000012c", {done("S0000001A"), done("s0000012c")}},
      {"an E or e inside digits is a digit", "W00E100te0e", {done("W00E100"), done("te0e")}},
      {"comment keeps every byte", "/*N~5\r\n*/", {done("/*N~5\r\n*/")}},
      {"shortest comment", "/**/", {done("/**/")}},
      {"slash star slash does not close", "/*/ x */", {done("/*/ x */")}},
      {"stars inside a comment", "/** a * b **/", {done("/** a * b **/")}},
      // Bytes between frames
      {"line ends are skipped", "\r\nN\r\n", {done("N"), more("")}},
      {"other bytes are skipped", std::string("\0\xff z!N", 6), {done("N")}},
      {"a lone star is skipped", "*N", {done("N")}},
      {"a slash waits across other bytes for its star", "/x*hi*/", {done("/*hi*/")}},
      {"a slash then a letter", "/N", {done("N")}},
      {"a stray digit fails", "5N", {fail(""), done("N")}},
      {"a stray hex letter fails", "aN", {fail(""), done("N")}},
      // Inside digits
      {"a bad byte", "W00100G", {fail("W00100")}},
      {"a line end", "S00\r", {fail("S00")}},
      {"a tilde", "T0~", {fail("T0")}},
      {"a frame letter", "E12N", {fail("E12")}},
      {"a slash", "t1/", {fail("t1")}},
      {"a star", "t1*", {fail("t1")}},
      // Inside a program-mode answer
      {"noise drops the partial answer", "~pgxN", {done("N")}},
      {"a wrong ending drops the answer", "~pgm!A~pgm!X", {done("~pgm!X")}},
      {"a frame letter fails", "~pgN", {fail("~pg")}},
      {"a slash fails", "~p/", {fail("~p")}},
      {"a second tilde fails", "~p~", {fail("~p")}},
      {"a digit after dropped noise fails", "~pA5", {fail("")}},
      // Unfinished
      {"a partial answer", "~pg", {more("~pg")}},
      {"partial digits", "S0000", {more("S0000")}},
      {"an open comment", "/* still", {more("/* still")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame(c.bytes), c.expected);
  }
}

}  // namespace
}  // namespace pyrelle
