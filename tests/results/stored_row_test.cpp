// Rows as the stores keep them: ids, texts a server accepts, times a server reads.

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "results/stored_row.h"

namespace pyrelle::results {
namespace {

TEST(StoredRowTest, IdsAreVersion4UuidsAndDiffer) {
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = newRowId();
    ASSERT_TRUE(std::regex_match(id, uuid)) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 1000U);
}

TEST(StoredRowTest, ARowKeepsItsIdAndGetsOneWhenItHasNone) {
  AttemptRow row;
  row.id = "given";
  EXPECT_EQ(storedRow(row).id, "given");
  row.id.clear();
  EXPECT_EQ(storedRow(row).id.size(), 36U);
}

struct TextCase {
  std::string given;
  std::string stored;
};

class StorableTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(StorableTextTest, BadBytesAndNulBecomeReplacementCharacters) {
  EXPECT_EQ(storableText(GetParam().given), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StorableTextTest,
    ::testing::Values(TextCase{"plain\r\n\ttext", "plain\r\n\ttext"},
                      TextCase{"gr\xC3\xBC\xC3\x9F \xF0\x9F\x94\xA5", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x94\xA5"},
                      TextCase{std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"},
                      TextCase{"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      TextCase{"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
                      TextCase{"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}));

struct TimeCase {
  const char* started;
  bool accepted;
};

class RowTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(RowTimeTest, OnlyRealUtcTimesAreAccepted) {
  AttemptRow row;
  row.started = GetParam().started;
  row.ended = "2026-12-15T10:12:46Z";
  const std::string problem = rowProblem(row);
  if (GetParam().accepted) {
    EXPECT_EQ(problem, "");
  } else {
    EXPECT_EQ(problem, "started '" + std::string(GetParam().started) + "' is not a UTC time");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Times, RowTimeTest,
    ::testing::Values(TimeCase{"2026-12-15T10:12:46Z", true}, TimeCase{"2028-02-29T23:59:59Z", true},
                      TimeCase{"2027-02-29T10:00:00Z", false}, TimeCase{"2026-12-15T10:60:00Z", false},
                      TimeCase{"2026-12-15T10:12:46", false}, TimeCase{"2026-12-15 10:12:46Z", false},
                      TimeCase{"", false}, TimeCase{"2026-13-01T00:00:00Z", false}));

}  // namespace
}  // namespace pyrelle::results
