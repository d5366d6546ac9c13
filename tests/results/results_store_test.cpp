// The same cases against every kind of results store: what goes in comes out, filtered and in
// order; rows are kept once; malformed rows are refused; threads may record at once.

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "results/result_columns.h"
#include "store_fixture.h"

namespace pyrelle::test {
namespace {

using results::AttemptRow;
using results::RowFilter;

struct StoreCase {
  const char* name;
  std::function<std::vector<AttemptRow>()> rows;  // recorded in this order
  RowFilter filter;
  std::vector<std::size_t> listed;                      // indices into rows, in listing order
  std::function<void(AttemptRow&)> stored = nullptr;    // what the store makes of a row
};

RowFilter since(std::string when) {
  RowFilter filter;
  filter.since = std::move(when);
  return filter;
}

RowFilter ports(std::vector<std::string> names) {
  RowFilter filter;
  filter.ports = std::move(names);
  return filter;
}

std::vector<AttemptRow> oneRow(std::function<void(AttemptRow&)> change) {
  AttemptRow row = sampleRow("COM1", 1, 0);
  change(row);
  return {row};
}

const StoreCase kCases[] = {
    {"EveryFieldComesBack",
     [] {
       return oneRow([](AttemptRow& row) {
         row.station = "Linie 3 \xE2\x80\x93 Pr\xC3\xBC" "fplatz";  // UTF-8 kept as it is
         row.message = "a \"quoted\", comma'd\nline";
         row.log = std::string("tab\there\r\nand a very long line ") + std::string(200000, 'x');
         row.seconds = 12.345678;
         row.exitStatus = 130;
         row.result = "interrupted";
       });
     },
     {}, {0}},
    {"UnknownValuesStayUnknown",
     [] {
       return oneRow([](AttemptRow& row) {
         row.adapterSerial.clear();
         row.sha256.clear();
         row.targetId.clear();
         row.subdeviceId.clear();
         row.deviceCode.clear();
         row.result = "port-error";
       });
     },
     {}, {0}},
    {"BadBytesAndNulBecomeReplacementCharacters",
     [] { return oneRow([](AttemptRow& row) { row.log = std::string("a\xFF" "b\0c", 5); }); },
     {}, {0},
     [](AttemptRow& row) { row.log = "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c"; }},
    {"ListedByStartThenPortAndAttempt",
     [] {
       return std::vector<AttemptRow>{sampleRow("COM2", 1, 60), sampleRow("COM1", 2, 0),
                                      sampleRow("COM1", 1, 0), sampleRow("COM10", 1, 0)};
     },
     {}, {2, 1, 3, 0}},
    {"SinceKeepsRowsStartedThenOrLater",
     [] {
       return std::vector<AttemptRow>{sampleRow("COM1", 1, 0), sampleRow("COM1", 2, 1799),
                                      sampleRow("COM1", 3, 1800), sampleRow("COM1", 4, 3600)};
     },
     since("2026-12-15T10:30:00Z"), {2, 3}},
    {"PortsKeepTheirRowsOnly",
     [] {
       return std::vector<AttemptRow>{sampleRow("COM1", 1, 0), sampleRow("COM2", 1, 1),
                                      sampleRow("/dev/ttyUSB0", 1, 2), sampleRow("COM12", 1, 3)};
     },
     ports({"COM2", "/dev/ttyUSB0"}), {1, 2}},
    {"NoRowMatches", [] { return std::vector<AttemptRow>{sampleRow("COM1", 1, 0)}; },
     since("2027-01-01T00:00:00Z"), {}},
    {"ARowRecordedTwiceIsKeptOnce",
     [] {
       AttemptRow row = sampleRow("COM1", 1, 0);
       row.id = "0b6c0b49-1d87-4f43-9a3c-4c3a9d1d1e01";
       return std::vector<AttemptRow>{row, row};
     },
     {}, {0}},
};

class StoreCaseTest : public ::testing::TestWithParam<std::tuple<StoreKind, StoreCase>>,
                      public StoreFixture {
 protected:
  void SetUp() override {
    setUpStore(std::get<0>(GetParam()));
    if (!skipReason().empty()) GTEST_SKIP() << skipReason();
  }
};

TEST_P(StoreCaseTest, RecordedRowsAreListedBack) {
  const StoreCase& c = std::get<1>(GetParam());
  const std::vector<AttemptRow> rows = c.rows();
  std::vector<AttemptRow> kept;
  {
    results::OpenedStore opened = open();
    ASSERT_TRUE(opened.store) << opened.error;
    for (const AttemptRow& row : rows) ASSERT_TRUE(opened.store->record(row));
  }
  // A new store, as a later run or another program reads them.
  results::OpenedStore reader = open(false);
  ASSERT_TRUE(reader.store) << reader.error;
  const results::Listing listing = reader.store->list(c.filter);
  ASSERT_EQ(listing.error, "");
  ASSERT_EQ(listing.rows.size(), c.listed.size());
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (std::size_t i = 0; i < c.listed.size(); ++i) {
    AttemptRow expected = rows[c.listed[i]];
    if (c.stored) c.stored(expected);
    if (expected.id.empty()) {
      EXPECT_TRUE(std::regex_match(listing.rows[i].id, uuid)) << listing.rows[i].id;
      expected.id = listing.rows[i].id;
    }
    EXPECT_EQ(listing.rows[i], expected) << "row " << i;
  }
  EXPECT_EQ(messages_.text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    EveryStore, StoreCaseTest,
    ::testing::Combine(::testing::Values(StoreKind::Sqlite, StoreKind::Postgres,
                                         StoreKind::JsonLines),
                       ::testing::ValuesIn(kCases)),
    [](const auto& info) {
      return kindName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

class StoreTest : public ::testing::TestWithParam<StoreKind>, public StoreFixture {
 protected:
  void SetUp() override {
    setUpStore(GetParam());
    if (!skipReason().empty()) GTEST_SKIP() << skipReason();
  }
};

TEST_P(StoreTest, ARowWithAMalformedTimeIsRefusedAndSaid) {
  results::OpenedStore opened = open();
  ASSERT_TRUE(opened.store) << opened.error;
  for (const char* time : {"", "2026-12-15 10:00:00", "2026-02-30T10:00:00Z", "2026-12-15T24:00:00Z"}) {
    AttemptRow row = sampleRow("COM4", 2, 0);
    row.ended = time;
    EXPECT_FALSE(opened.store->record(row)) << time;
  }
  EXPECT_EQ(messages_.lines().at(1),
            "cannot keep the result of COM4 (attempt 2): ended '2026-12-15 10:00:00' is not a "
            "UTC time");
  EXPECT_EQ(messages_.lines().size(), 4U);
  EXPECT_TRUE(opened.store->list({}).rows.empty());
}

TEST_P(StoreTest, EightThreadsRecordingAtOnceKeepEveryRowOnce) {
  results::OpenedStore opened = open();
  ASSERT_TRUE(opened.store) << opened.error;
  constexpr int kThreads = 8;
  constexpr int kRows = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int a = 1; a <= kRows; ++a) {
        EXPECT_TRUE(opened.store->record(sampleRow("COM" + std::to_string(t + 1), a, a)));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const results::Listing listing = opened.store->list({});
  ASSERT_EQ(listing.error, "");
  ASSERT_EQ(listing.rows.size(), static_cast<std::size_t>(kThreads * kRows));
  std::set<std::pair<std::string, int>> attempts;
  std::set<std::string> ids;
  for (const AttemptRow& row : listing.rows) {
    attempts.insert({row.port, row.attempt});
    ids.insert(row.id);
  }
  EXPECT_EQ(attempts.size(), listing.rows.size());
  EXPECT_EQ(ids.size(), listing.rows.size());
}

TEST_P(StoreTest, ListingSomethingThatHoldsNoResultsIsAnErrorAndCreatesNothing) {
  const results::OpenedStore opened = open(false);
  EXPECT_FALSE(opened.store);
  if (GetParam() == StoreKind::Postgres) {
    EXPECT_EQ(opened.error, "cannot read the results server " + target() + ": it holds no results");
    EXPECT_EQ(server_->query("SELECT to_regclass('attempts') IS NULL").at(0).at(0), "t");
  } else {
    EXPECT_NE(opened.error.find("no such file"), std::string::npos) << opened.error;
    EXPECT_FALSE(fs::exists(target()));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryStore, StoreTest,
                         ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres,
                                           StoreKind::JsonLines),
                         [](const auto& info) { return kindName(info.param); });

// ---- the schema of the database stores -------------------------------------------------------

class SchemaTest : public StoreTest {
 protected:
  // The tables' column names, in order, and the schema version, as the database tells them.
  std::pair<std::vector<std::string>, std::string> schema() {
    const std::string columns =
        GetParam() == StoreKind::Postgres
            ? "SELECT column_name FROM information_schema.columns WHERE table_name = 'attempts' "
              "ORDER BY ordinal_position"
            : "SELECT name FROM pragma_table_info('attempts') ORDER BY cid";
    std::vector<std::string> names;
    for (const auto& row : sql(columns)) names.push_back(*row.at(0));
    return {names, *sql("SELECT version FROM pyrelle_schema").at(0).at(0)};
  }

  void setVersion(int version) {
    sql("UPDATE pyrelle_schema SET version = " + std::to_string(version));
  }
};

TEST_P(SchemaTest, TheTableIsCreatedWithTheResultColumnsAndTheVersion) {
  ASSERT_TRUE(open().store);
  std::vector<std::string> expected;
  for (const results::Column& column : results::resultColumns()) {
    expected.emplace_back(column.name);
  }
  const auto [names, version] = schema();
  EXPECT_EQ(names, expected);
  EXPECT_EQ(version, std::to_string(results::kSchemaVersion));
}

TEST_P(SchemaTest, ADatabaseOfANewerSchemaIsRefused) {
  ASSERT_TRUE(open().store);
  setVersion(results::kSchemaVersion + 1);
  const results::OpenedStore opened = open();
  EXPECT_FALSE(opened.store);
  EXPECT_NE(opened.error.find("its results schema version 2 is newer than this program's (1): use "
                              "a newer pyrelle-upload"),
            std::string::npos)
      << opened.error;
}

INSTANTIATE_TEST_SUITE_P(DatabaseStores, SchemaTest,
                         ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         [](const auto& info) { return kindName(info.param); });

// A listing reads while a station writes.
TEST(SqliteStoreTest, TheFileUsesAWriteAheadLog) {
  StoreFixture fixture;
  fixture.setUpStore(StoreKind::Sqlite);
  ASSERT_TRUE(fixture.open().store);
  EXPECT_EQ(fixture.sql("PRAGMA journal_mode").at(0).at(0), "wal");
}

}  // namespace
}  // namespace pyrelle::test
