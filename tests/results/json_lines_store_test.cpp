// The Windows programs' store, on either system: JSON lines appended, read back filtered,
// each row once, a line cut short by a crash skipped and said.

#include "results/json_lines_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "results/row_json.h"
#include "text/utf8.h"

namespace pyrelle::results {
namespace {

namespace fs = std::filesystem;

class JsonLinesStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("pyrelle-jsonl-" + std::to_string(std::random_device()()));
    fs::create_directories(folder_);
    // A name beyond ASCII, as a Windows user's folder may have.
    path_ = (folder_ / "r\xC3\xA9sultats.jsonl").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  OpenedStore open(bool forWriting = true) {
    return JsonLinesStore::open(path_, forWriting, [this](const std::string& line) {
      said_.push_back(line);
    });
  }
  static AttemptRow row(const std::string& port, int attempt, const std::string& started) {
    AttemptRow row;
    row.station = "bench";
    row.port = port;
    row.device = "\\\\.\\" + port;
    row.imagePath = "C:\\images\\app.s19";
    row.records = 5;
    row.bytes = 67;
    row.result = "no-answer";
    row.exitStatus = 3;
    row.message = "Upload failed.";
    row.attempt = attempt;
    row.started = started;
    row.ended = started;
    row.log = "Opening: C:\\images\\app.s19\nPort: " + port + ".\n";
    return row;
  }

  fs::path folder_;
  std::string path_;
  std::vector<std::string> said_;
};

TEST_F(JsonLinesStoreTest, RowsAreAppendedAsObjectsAndListedBackFilteredInOrder) {
  {
    OpenedStore opened = open();
    ASSERT_TRUE(opened.store) << opened.error;
    EXPECT_TRUE(opened.store->record(row("COM3", 2, "2026-12-15T10:00:05Z")));
    EXPECT_TRUE(opened.store->record(row("COM3", 1, "2026-12-15T10:00:00Z")));
    EXPECT_TRUE(opened.store->record(row("COM4", 1, "2026-12-15T11:00:00Z")));
  }
  std::ifstream file(pathFromUtf8(path_));
  std::string line;
  std::vector<nlohmann::json> objects;
  while (std::getline(file, line)) objects.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(objects.size(), 3U);
  EXPECT_EQ(objects[0]["port"], "COM3");
  EXPECT_EQ(objects[0]["attempt"], 2);
  EXPECT_TRUE(objects[0]["device_code"].is_null());
  EXPECT_EQ(objects[0]["id"].get<std::string>().size(), 36U);

  OpenedStore reader = open(false);
  ASSERT_TRUE(reader.store) << reader.error;
  const Listing all = reader.store->list({});
  ASSERT_EQ(all.rows.size(), 3U);
  EXPECT_EQ(all.rows[0].attempt, 1);
  EXPECT_EQ(all.rows[1].attempt, 2);
  EXPECT_EQ(all.rows[2].port, "COM4");
  RowFilter filter;
  filter.since = "2026-12-15T10:00:05Z";
  filter.ports = {"COM3"};
  const Listing some = reader.store->list(filter);
  ASSERT_EQ(some.rows.size(), 1U);
  EXPECT_EQ(some.rows[0].attempt, 2);
  EXPECT_TRUE(said_.empty());
}

TEST_F(JsonLinesStoreTest, ALineCutShortIsSkippedAndARowWrittenTwiceListedOnce) {
  {
    OpenedStore opened = open();
    AttemptRow twice = row("COM1", 1, "2026-12-15T10:00:00Z");
    twice.id = "0b6c0b49-1d87-4f43-9a3c-4c3a9d1d1e01";
    EXPECT_TRUE(opened.store->record(twice));
    EXPECT_TRUE(opened.store->record(twice));
  }
  std::ofstream(pathFromUtf8(path_), std::ios::app) << "{\"id\": \"cut";
  const Listing listing = open(false).store->list({});
  EXPECT_EQ(listing.error, "");
  EXPECT_EQ(listing.rows.size(), 1U);
  ASSERT_EQ(said_.size(), 1U);
  EXPECT_EQ(said_[0], "skipped 1 line(s) of " + path_ + " that hold no result");
}

TEST_F(JsonLinesStoreTest, AFileThatCannotBeMadeOrIsMissingIsSaidAtOpen) {
  const std::string inMissingFolder = (folder_ / "no" / "such" / "r.jsonl").string();
  const OpenedStore writing = JsonLinesStore::open(inMissingFolder, true, [](const std::string&) {});
  EXPECT_FALSE(writing.store);
  EXPECT_EQ(writing.error.rfind("cannot use the results file " + inMissingFolder + ": ", 0), 0U)
      << writing.error;
  const OpenedStore reading = open(false);
  EXPECT_FALSE(reading.store);
  EXPECT_EQ(reading.error, "no results file " + path_ + " (no such file)");
  EXPECT_FALSE(fs::exists(pathFromUtf8(path_)));
}

}  // namespace
}  // namespace pyrelle::results
