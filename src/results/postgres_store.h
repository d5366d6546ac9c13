#pragma once
// Results kept on a PostgreSQL server shared by a line's stations. A row the server cannot take
// (down, restarting, unreachable) is held in the local journal (results_journal.h) and written
// to the server later: by a thread of the store while the program runs (a try every 2 s while
// rows are held), or when the next run opens the store. Rows carry ids and the server keeps
// each id once, so a row replayed after a crash between the server's commit and the journal's
// delete is still there once.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "results/postgres_connection.h"
#include "results/results_journal.h"
#include "results/results_store.h"

namespace pyrelle::results {

class PostgresStore : public ResultsStore {
 public:
  // For recording: when the server cannot be reached the store still opens, its rows going to
  // the journal, unless the journal cannot be used either. For listing: the server must answer.
  static OpenedStore open(const StoreConfig& config, bool forWriting);
  ~PostgresStore() override;  // stops the retrying thread; held rows stay in the journal

  bool record(const AttemptRow& row) override;
  Listing list(const RowFilter& filter) override;
  std::size_t heldRows() override;

 private:
  explicit PostgresStore(const StoreConfig& config);

  // With mutex_ held:
  bool write(std::span<const AttemptRow> rows, std::string& error);
  bool hold(const AttemptRow& row, std::string& error);
  std::size_t writeHeld();
  void failed(const std::string& error);
  void noteProblem(const std::string& reason);
  void noteBack(std::size_t written);

  void retryLoop();

  const std::string target_;
  const std::string masked_;  // for messages
  const std::string label_;   // the server, as the journal names it
  const std::string journalPath_;
  const Say say_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stop_{false};
  bool retryNeeded_ = false;  // rows are held or the connection is lost
  bool troubled_ = false;     // an outage was said and its end not yet
  std::unique_ptr<PostgresConnection> connection_;
  std::unique_ptr<ResultsJournal> journal_;
  bool writing_ = false;  // opened for recording, with its retrying thread
  std::thread retry_;
};

// Brings the server's tables to kSchemaVersion (creating them only when `mayCreate`), under a
// lock that other stations wait for.
bool preparePostgresSchema(PostgresConnection& connection, bool mayCreate, std::string& error);

}  // namespace pyrelle::results
