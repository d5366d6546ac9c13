#pragma once
// One connection to a PostgreSQL server through libpq, made within a time limit and given up
// when asked. Not safe for two threads at once: its owner locks.

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pyrelle::results {

using PgParams = std::vector<std::optional<std::string>>;  // nothing: NULL

class PostgresConnection {
 public:
  // Connects to the URI `target` (libpq's own settings apply: ~/.pgpass, PGPASSFILE, service
  // files, PG* variables); nothing, with `error` set, when it cannot within `limit` or `stop`
  // turns true meanwhile.
  static std::unique_ptr<PostgresConnection> connect(const std::string& target,
                                                     std::chrono::milliseconds limit,
                                                     const std::atomic<bool>& stop,
                                                     std::string& error);
  ~PostgresConnection() { PQfinish(conn_); }
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  // Runs one statement with text parameters; false with `error` set (the server's first line)
  // when it fails. `rows` receives the result's rows, each column as text or nothing for NULL.
  bool run(const std::string& sql, const PgParams& params, std::string& error,
           std::vector<std::vector<std::optional<std::string>>>* rows = nullptr);
  // Runs statements without parameters or results (a schema step); false with `error` set.
  bool runScript(const std::string& sql, std::string& error);
  // Still connected after a failure: the server refused the statement rather than went away.
  bool alive() const { return PQstatus(conn_) == CONNECTION_OK; }

 private:
  explicit PostgresConnection(PGconn* conn) : conn_(conn) {}
  PGconn* conn_;
};

// A label for the server the URI names (host, port, database, user, service), without its
// password: journal rows are held for it.
std::string serverLabel(const std::string& target);

}  // namespace pyrelle::results
