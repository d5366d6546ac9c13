#include "results/postgres_connection.h"

#include <poll.h>

#include <algorithm>

namespace pyrelle::results {
namespace {

using Clock = std::chrono::steady_clock;

// How often a connection under way looks whether it was given up.
constexpr std::chrono::milliseconds kStopCheck{100};

// libpq's messages end with "\n" and may add a hint on a second line: the first line only.
std::string firstLine(const char* text) {
  std::string line = text == nullptr ? "" : text;
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line.empty() ? "unknown error" : line;
}

// Whether the socket became ready for what PQconnectPoll asked, within `wait`.
bool socketReady(PGconn* conn, PostgresPollingStatusType asked, std::chrono::milliseconds wait) {
  if (PQsocket(conn) < 0) return true;
  pollfd fd{PQsocket(conn), static_cast<short>(asked == PGRES_POLLING_READING ? POLLIN : POLLOUT),
            0};
  return ::poll(&fd, 1, static_cast<int>(wait.count())) > 0;
}

}  // namespace

std::unique_ptr<PostgresConnection> PostgresConnection::connect(const std::string& target,
                                                                std::chrono::milliseconds limit,
                                                                const std::atomic<bool>& stop,
                                                                std::string& error) {
  // The URI comes last, so what it says wins over these defaults: a server that stops answering
  // (a cable pulled, a table locked) fails a statement within 10 s instead of holding a port.
  const char* keywords[] = {"fallback_application_name", "tcp_user_timeout", "options", "dbname",
                            nullptr};
  const char* values[] = {"pyrelle-upload", "10000", "-c statement_timeout=10000", target.c_str(),
                          nullptr};
  PGconn* raw = PQconnectStartParams(keywords, values, 1);
  std::unique_ptr<PostgresConnection> connection(new PostgresConnection(raw));
  if (raw == nullptr) {
    error = "out of memory";
    return nullptr;
  }
  const Clock::time_point deadline = Clock::now() + limit;
  PostgresPollingStatusType status = PGRES_POLLING_WRITING;
  while (PQstatus(raw) != CONNECTION_BAD) {
    if (status == PGRES_POLLING_OK) return connection;
    if (status == PGRES_POLLING_FAILED) break;
    // Waits in short steps, so that a store being closed need not wait for the whole limit.
    bool ready = false;
    while (!ready) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (stop || left.count() <= 0) {
        error = stop ? "given up" : "no answer within " + std::to_string(limit.count() / 1000) + " s";
        return nullptr;
      }
      ready = socketReady(raw, status, std::min(left, kStopCheck));
    }
    status = PQconnectPoll(raw);
  }
  error = firstLine(PQerrorMessage(raw));
  return nullptr;
}

bool PostgresConnection::run(const std::string& sql, const PgParams& params, std::string& error,
                             std::vector<std::vector<std::optional<std::string>>>* rows) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
  std::unique_ptr<PGresult, decltype(&PQclear)> result(
      PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                   nullptr, nullptr, 0),
      &PQclear);
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    const char* primary = PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY);
    error = firstLine(primary != nullptr ? primary : PQerrorMessage(conn_));
    return false;
  }
  if (rows != nullptr) {
    rows->clear();
    for (int r = 0; r < PQntuples(result.get()); ++r) {
      auto& row = rows->emplace_back();
      for (int c = 0; c < PQnfields(result.get()); ++c) {
        if (PQgetisnull(result.get(), r, c)) {
          row.emplace_back();
        } else {
          row.emplace_back(std::string(PQgetvalue(result.get(), r, c),
                                       static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
        }
      }
    }
  }
  return true;
}

bool PostgresConnection::runScript(const std::string& sql, std::string& error) {
  std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn_, sql.c_str()), &PQclear);
  if (PQresultStatus(result.get()) == PGRES_COMMAND_OK) return true;
  const char* primary = PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY);
  error = firstLine(primary != nullptr ? primary : PQerrorMessage(conn_));
  return false;
}

std::string serverLabel(const std::string& target) {
  char* failure = nullptr;
  PQconninfoOption* options = PQconninfoParse(target.c_str(), &failure);
  PQfreemem(failure);
  if (options == nullptr) return target;
  std::string label;
  for (const char* keyword : {"service", "host", "hostaddr", "port", "dbname", "user"}) {
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
      if (option->val != nullptr && *option->val != '\0' && std::string_view(option->keyword) == keyword) {
        if (!label.empty()) label += ' ';
        label.append(keyword).append("=").append(option->val);
      }
    }
  }
  PQconninfoFree(options);
  return label;
}

}  // namespace pyrelle::results
