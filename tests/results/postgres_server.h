#pragma once
// A PostgreSQL server of a test's own: a fresh cluster in a temporary folder (a copy of one
// initdb made once per build folder), reached through a Unix
// socket in that folder only (no TCP), trusted local connections as user "pyrelle". Run as root
// (as CI is), the server runs as the unprivileged user nobody. It dies with the thread that
// started it, so a crashed test leaves no server behind.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

namespace pyrelle::test {

using SqlRows = std::vector<std::vector<std::optional<std::string>>>;

class PostgresServer {
 public:
  enum class Durability { Fast, Real };  // Fast: no fsync (tests); Real: as shipped (benchmarks)

  // Why no server can be made here ("" when one can): the reason a test skips with.
  static std::string unavailable();

  // Creates the cluster (about a second) and starts the server. Throws std::runtime_error.
  explicit PostgresServer(Durability durability = Durability::Fast);
  ~PostgresServer();  // stops the server and removes the folder
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Starts it again after stop(); returns once it accepts connections.
  void start();
  // Fast shutdown: connections are ended, committed rows stay. Returns once it is down.
  void stop();

  // "postgresql:///postgres?host=/tmp/...&user=pyrelle", or with another database or a password.
  std::string uri(const std::string& database = "postgres", const std::string& password = {}) const;
  // Runs one statement as "pyrelle" in `database`; throws std::runtime_error on failure.
  SqlRows query(const std::string& sql, const std::string& database = "postgres") const;

 private:
  std::vector<std::string> asServerUser(std::vector<std::string> command) const;
  void copyCluster(const std::filesystem::path& data) const;

  Durability durability_;
  std::filesystem::path folder_;
  std::filesystem::path bin_;
  std::unique_ptr<ChildProcess> server_;
  int logFd_ = -1;
};

}  // namespace pyrelle::test
