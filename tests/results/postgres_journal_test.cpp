// A results server that is down, restarts or comes back: rows wait in the local journal and
// reach the server once each; nothing is lost, no password is shown.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "results/postgres_connection.h"
#include "results/results_journal.h"
#include "store_fixture.h"

namespace pyrelle::test {
namespace {

using namespace std::chrono_literals;
using results::AttemptRow;

// The store tries again every 2 s; a row comes back well within this.
constexpr auto kBackWithin = 15s;

class JournalTest : public ::testing::Test, public StoreFixture {
 protected:
  void SetUp() override {
    setUpStore(StoreKind::Postgres);
    if (!skipReason().empty()) GTEST_SKIP() << skipReason();
  }

  std::size_t rowsOnServer() {
    return std::stoul(*server_->query("SELECT count(*) FROM attempts").at(0).at(0));
  }
  std::size_t distinctIdsOnServer() {
    return std::stoul(*server_->query("SELECT count(DISTINCT id) FROM attempts").at(0).at(0));
  }
  // Waits until the store holds no row; false when it still does after kBackWithin.
  static bool heldRowsWritten(results::ResultsStore& store) {
    const auto deadline = std::chrono::steady_clock::now() + kBackWithin;
    while (store.heldRows() > 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
  std::string away() const {
    return "the results server " + target() + " cannot take results now";
  }
};

TEST_F(JournalTest, RowsMadeWhileTheServerIsDownReachItOnceWhenItIsBack) {
  ASSERT_TRUE(open().store);  // the tables exist
  server_->stop();
  results::OpenedStore opened = open();
  ASSERT_TRUE(opened.store) << opened.error;
  for (int a = 1; a <= 5; ++a) EXPECT_TRUE(opened.store->record(sampleRow("COM1", a, a)));
  EXPECT_EQ(opened.store->heldRows(), 5U);
  ASSERT_EQ(messages_.lines().size(), 1U) << messages_.text();  // said once, not per row
  EXPECT_EQ(messages_.lines()[0].rfind(away(), 0), 0U) << messages_.text();
  EXPECT_NE(messages_.lines()[0].find("); they are held in " + journal() + " until it can"),
            std::string::npos);

  std::this_thread::sleep_for(2500ms);  // a try or two while it is still down
  EXPECT_EQ(opened.store->heldRows(), 5U);
  server_->start();
  ASSERT_TRUE(heldRowsWritten(*opened.store));
  EXPECT_EQ(rowsOnServer(), 5U);
  EXPECT_EQ(distinctIdsOnServer(), 5U);
  EXPECT_EQ(messages_.lines().back(), "the results server " + target() +
                                          " takes results again; 5 held results written");
}

TEST_F(JournalTest, ARestartOfTheServerLosesNoRowAndWritesNoneTwice) {
  results::OpenedStore opened = open();
  ASSERT_TRUE(opened.store) << opened.error;
  EXPECT_TRUE(opened.store->record(sampleRow("COM1", 1, 0)));
  EXPECT_TRUE(opened.store->record(sampleRow("COM1", 2, 1)));
  EXPECT_EQ(opened.store->heldRows(), 0U);  // written at once while the server is up
  EXPECT_EQ(rowsOnServer(), 2U);
  server_->stop();
  for (int a = 3; a <= 6; ++a) EXPECT_TRUE(opened.store->record(sampleRow("COM1", a, a)));
  EXPECT_EQ(opened.store->heldRows(), 4U);
  server_->start();
  ASSERT_TRUE(heldRowsWritten(*opened.store));
  EXPECT_TRUE(opened.store->record(sampleRow("COM1", 7, 7)));
  EXPECT_EQ(rowsOnServer(), 7U);
  EXPECT_EQ(distinctIdsOnServer(), 7U);
}

// A server that goes away while a run looks at its tables (restarting, or its administrator
// ending the connection) is away like one that did not answer: the run goes on, rows wait.
TEST_F(JournalTest, AConnectionEndedWhileTheTablesAreCheckedLeavesTheServerAwayNotRefusing) {
  ASSERT_TRUE(open().store);  // the tables exist
  // Another session holds the tables, so the run's check waits where its connection is ended.
  std::string error;
  const std::atomic<bool> never{false};
  auto holder = results::PostgresConnection::connect(server_->uri(), 5s, never, error);
  ASSERT_TRUE(holder) << error;
  ASSERT_TRUE(holder->runScript("BEGIN; LOCK TABLE pyrelle_schema IN ACCESS EXCLUSIVE MODE", error))
      << error;
  std::thread ender([&] {
    for (int look = 0; look < 400; ++look) {
      if (!server_->query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                          "application_name = 'pyrelle-upload' AND wait_event_type = 'Lock'")
               .empty()) {
        return;
      }
      std::this_thread::sleep_for(25ms);
    }
  });
  results::OpenedStore opened = open();
  ender.join();
  ASSERT_TRUE(holder->runScript("ROLLBACK", error)) << error;
  ASSERT_TRUE(opened.store) << opened.error;
  EXPECT_TRUE(opened.store->record(sampleRow("COM1", 1, 0)));
  ASSERT_FALSE(messages_.lines().empty());
  EXPECT_EQ(messages_.lines()[0].rfind(away() + " (", 0), 0U) << messages_.text();
  EXPECT_NE(messages_.lines()[0].find("terminating connection due to administrator command"),
            std::string::npos)
      << messages_.text();
  ASSERT_TRUE(heldRowsWritten(*opened.store));
  EXPECT_EQ(rowsOnServer(), 1U);
}

// The next run writes what an earlier one left in the journal, before it uploads anything.
TEST_F(JournalTest, RowsLeftByAnEarlierRunAreWrittenWhenTheNextOneOpens) {
  ASSERT_TRUE(open().store);
  server_->stop();
  {
    results::OpenedStore earlier = open();
    ASSERT_TRUE(earlier.store);
    for (int a = 1; a <= 3; ++a) EXPECT_TRUE(earlier.store->record(sampleRow("COM2", a, a)));
  }
  EXPECT_EQ(messages_.lines().back(), "3 results wait in " + journal() + " for the results server " +
                                          target() + "; the next run with this --db writes them");
  server_->start();
  results::OpenedStore next = open();
  ASSERT_TRUE(next.store);
  EXPECT_EQ(rowsOnServer(), 3U);
  EXPECT_EQ(next.store->heldRows(), 0U);
  EXPECT_EQ(messages_.lines().back(),
            "3 results held in " + journal() + " written to the results server " + target());
}

// A crash after the server committed held rows and before the journal forgot them: the rows
// are written again, and the server still has each once.
TEST_F(JournalTest, RowsReplayedAfterACrashBetweenCommitAndJournalAreKeptOnce) {
  ASSERT_TRUE(open().store);
  server_->stop();
  {
    results::OpenedStore earlier = open();
    for (int a = 1; a <= 3; ++a) EXPECT_TRUE(earlier.store->record(sampleRow("COM3", a, a)));
  }
  // The journal as it was before the flush: its last connection closed, so one file holds it.
  const fs::path before = storeDir_.path() / "journal-before.sqlite";
  fs::copy_file(journal(), before);
  server_->start();
  ASSERT_TRUE(open().store);  // writes the three and empties the journal
  ASSERT_EQ(rowsOnServer(), 3U);
  fs::remove(journal() + "-wal");
  fs::remove(journal() + "-shm");
  fs::copy_file(before, journal(), fs::copy_options::overwrite_existing);

  results::OpenedStore replay = open();
  ASSERT_TRUE(replay.store) << replay.error;
  EXPECT_EQ(replay.store->heldRows(), 0U);
  EXPECT_EQ(rowsOnServer(), 3U);
  EXPECT_EQ(distinctIdsOnServer(), 3U);
}

TEST_F(JournalTest, RowsHeldForAnotherServerStayInTheJournal) {
  server_->query("CREATE DATABASE other");
  const results::StoreConfig otherConfig{
      .target = server_->uri("other"), .journalPath = journal(), .say = messages_.say()};
  ASSERT_TRUE(results::openResultsStore(otherConfig).store);
  server_->stop();
  {
    results::OpenedStore other = results::openResultsStore(otherConfig);
    ASSERT_TRUE(other.store);
    EXPECT_TRUE(other.store->record(sampleRow("COM1", 1, 0)));
  }
  server_->start();
  results::OpenedStore opened = open();  // the server's "postgres" database
  ASSERT_TRUE(opened.store) << opened.error;
  EXPECT_EQ(opened.store->heldRows(), 0U);
  EXPECT_EQ(server_->query("SELECT to_regclass('attempts') IS NOT NULL").at(0).at(0), "t");
  EXPECT_EQ(rowsOnServer(), 0U);
  std::string error;
  const auto journalFile = results::ResultsJournal::open(journal(), false, error);
  ASSERT_TRUE(journalFile) << error;
  EXPECT_EQ(journalFile->count(results::serverLabel(server_->uri("other"))), 1U);
}

TEST_F(JournalTest, WithTheServerDownAndNoUsableJournalNothingIsAccepted) {
  // A journal below a plain file cannot be made, even by root.
  std::ofstream(storeDir_.path() / "plain") << "x";
  const std::string badJournal = (storeDir_.path() / "plain" / "journal.sqlite").string();
  const results::StoreConfig config{
      .target = target(), .journalPath = badJournal, .say = messages_.say()};
  results::OpenedStore whileUp = results::openResultsStore(config);
  ASSERT_TRUE(whileUp.store) << whileUp.error;  // the journal is not needed yet
  server_->stop();

  const results::OpenedStore atStart = results::openResultsStore(config);
  EXPECT_FALSE(atStart.store);
  EXPECT_EQ(atStart.error.rfind("cannot reach the results server " + target() + " (", 0), 0U)
      << atStart.error;
  EXPECT_NE(atStart.error.find(") nor use the journal " + badJournal + " (cannot make its folder"),
            std::string::npos)
      << atStart.error;

  EXPECT_FALSE(whileUp.store->record(sampleRow("COM5", 2, 0)));
  EXPECT_EQ(messages_.lines().back().rfind(
                "cannot keep the result of COM5 (attempt 2): the results server " + target() +
                    " cannot take it (",
                0),
            0U)
      << messages_.text();
}

TEST_F(JournalTest, APasswordInTheTargetIsNeverShownNorStored) {
  // The server trusts local connections, so any password is accepted.
  for (const std::string& uri :
       {server_->uri("postgres", "s3cr3t-word"),
        "postgresql://pyrelle:s3cr3t-word@" + server_->uri().substr(std::string("postgresql://").size())}) {
    SCOPED_TRACE(uri);
    messages_.clear();
    const results::StoreConfig config{.target = uri, .journalPath = journal(), .say = messages_.say()};
    ASSERT_TRUE(results::openResultsStore(config).store);
    server_->stop();
    {
      results::OpenedStore opened = results::openResultsStore(config);
      ASSERT_TRUE(opened.store);
      EXPECT_TRUE(opened.store->record(sampleRow("COM1", 1, 0)));
    }
    server_->start();
    ASSERT_TRUE(results::openResultsStore(config).store);
    ASSERT_GE(messages_.lines().size(), 3U);
    EXPECT_EQ(messages_.text().find("s3cr3t"), std::string::npos) << messages_.text();
    EXPECT_NE(messages_.text().find("***"), std::string::npos) << messages_.text();
    for (const char* suffix : {"", "-wal"}) {
      std::ifstream file(journal() + suffix, std::ios::binary);
      std::ostringstream bytes;
      bytes << file.rdbuf();
      EXPECT_EQ(bytes.str().find("s3cr3t"), std::string::npos) << suffix;
    }
  }
}

}  // namespace
}  // namespace pyrelle::test
