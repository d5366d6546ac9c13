#include "image/record_list.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pyrelle {
namespace {

std::vector<std::string> contents(const RecordList& list) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < list.size(); ++i) lines.emplace_back(list.at(i));
  return lines;
}

TEST(RecordList, KeepsLinesInOrderAndChecksBounds) {
  RecordList list;
  EXPECT_TRUE(list.empty());
  list.reserve(64);
  list.append("S00F0000000000030000100244454D4FB6");
  list.append("");
  list.append("S9031000EC");
  EXPECT_FALSE(list.empty());
  EXPECT_EQ(contents(list),
            (std::vector<std::string>{"S00F0000000000030000100244454D4FB6", "", "S9031000EC"}));
  EXPECT_THROW((void)list.at(3), std::out_of_range);

  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_THROW((void)list.at(0), std::out_of_range);
  list.append("S1");
  EXPECT_EQ(contents(list), (std::vector<std::string>{"S1"}));
}

TEST(RecordList, PendingTextBecomesARecordOrIsDropped) {
  RecordList list;
  list.append("S0");
  list.appendPending("S113");
  list.appendPending("1000  ");
  EXPECT_EQ(list.pending(), "S1131000  ");
  EXPECT_EQ(list.size(), 1u);  // pending text is not a record yet
  list.commitPending(8);
  EXPECT_EQ(list.pending(), "");

  list.appendPending("/* a comment gathered in pieces");
  list.dropPending();
  list.appendPending("S9031000EC");
  list.commitPending(10);

  // A plain append drops what was pending.
  list.appendPending("half a line");
  list.append("S5030003F9");
  EXPECT_EQ(contents(list),
            (std::vector<std::string>{"S0", "S1131000", "S9031000EC", "S5030003F9"}));
  EXPECT_EQ(list.pending(), "");
}

// A file larger than the address space (possible on a 32-bit system) must fail the scan as
// "out of memory", which the scanner handles, not as a length error, which it does not.
TEST(RecordList, ReservingMoreThanItCanHoldIsAtMostAnAllocationFailure) {
  RecordList list;
  try {
    list.reserve(std::numeric_limits<std::size_t>::max());
  } catch (const std::bad_alloc&) {
  }
  list.append("S9031000EC");
  EXPECT_EQ(contents(list), (std::vector<std::string>{"S9031000EC"}));
}

}  // namespace
}  // namespace pyrelle
