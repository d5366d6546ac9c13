// A results file that another process is making or changing at the moment it is opened: the
// opening waits for it, as a write does, instead of failing at once.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

#include "results/sqlite_database.h"
#include "temp_dir.h"

namespace pyrelle::test {
namespace {

using namespace std::chrono_literals;

// A second connection, standing for another process, writing to a new file in rollback mode
// until `held` has passed: the state a file is in while another run turns it to WAL.
void holdForWriting(const std::string& path, std::chrono::milliseconds held,
                    std::promise<void>& holding) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE; CREATE TABLE other (x)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  holding.set_value();
  std::this_thread::sleep_for(held);
  EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

TEST(SqliteDatabase, OpensAFileAnotherConnectionIsWritingOnceItIsDone) {
  TempDir dir;
  const std::string path = (dir.path() / "results.sqlite").string();
  std::promise<void> holding;
  std::thread other(holdForWriting, path, 300ms, std::ref(holding));
  holding.get_future().wait();

  std::string error;
  const auto asked = std::chrono::steady_clock::now();
  std::unique_ptr<results::SqliteDatabase> db = results::SqliteDatabase::open(path, true, error);
  const auto waited = std::chrono::steady_clock::now() - asked;
  other.join();
  ASSERT_NE(db, nullptr) << error;
  EXPECT_GE(waited, 200ms) << "not before the other is done";
  EXPECT_TRUE(db->exec("INSERT INTO other VALUES (1)", error)) << error;
}

}  // namespace
}  // namespace pyrelle::test
