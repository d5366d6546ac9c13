#include "postgres_server.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace pyrelle::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStartLimit = 30s;
constexpr const char* kSetpriv = "/usr/bin/setpriv";

// The newest Debian server programs: /usr/lib/postgresql/<version>/bin.
std::optional<fs::path> serverPrograms() {
  std::error_code error;
  std::optional<fs::path> best;
  int bestVersion = 0;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
    const int version = std::atoi(entry.path().filename().c_str());
    if (version > bestVersion && fs::exists(entry.path() / "bin" / "initdb")) {
      bestVersion = version;
      best = entry.path() / "bin";
    }
  }
  return best;
}

// Runs a program to its end; throws std::runtime_error with its output when it fails.
void runToEnd(const std::string& program, std::vector<std::string> args) {
  ChildSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  ChildProcess child(spec);
  const ChildResult result = child.finish(120s);
  if (!result.finished || result.exitStatus != 0) {
    throw std::runtime_error(program + " failed: " + result.out + result.err);
  }
}

// Makes `folder` belong to the server's user (nobody when we are root).
void giveToServerUser(const fs::path& folder) {
  if (::geteuid() != 0) return;
  const passwd* nobody = ::getpwnam("nobody");
  if (::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
    throw std::system_error(errno, std::generic_category(), "chown " + folder.string());
  }
}

std::string fileText(const fs::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

std::string PostgresServer::unavailable() {
  if (!serverPrograms()) {
    return "no PostgreSQL server programs in /usr/lib/postgresql/*/bin (scripts/setup installs "
           "postgresql)";
  }
  if (!fs::exists(kSetpriv)) return "no /usr/bin/setpriv (util-linux)";
  if (::geteuid() == 0 && ::getpwnam("nobody") == nullptr) {
    return "running as root, and there is no user nobody to run the server as";
  }
  return {};
}

// Root may not run the server: it runs as nobody. In either case it gets a parent-death
// signal, so that it goes down with the test (SIGQUIT: immediate shutdown).
std::vector<std::string> PostgresServer::asServerUser(std::vector<std::string> command) const {
  std::vector<std::string> args;
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    args = {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
            "--clear-groups"};
  }
  args.push_back("--pdeathsig=SIGQUIT");
  args.push_back("--");
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

PostgresServer::PostgresServer(Durability durability) : durability_(durability) {
  const std::string reason = unavailable();
  if (!reason.empty()) throw std::runtime_error(reason);
  bin_ = *serverPrograms();
  std::string pattern = (fs::temp_directory_path() / "pyrelle-pg-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  folder_ = pattern;
  giveToServerUser(folder_);
  copyCluster(folder_ / "data");
  logFd_ = ::open((folder_ / "server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  start();
}

PostgresServer::~PostgresServer() {
  try {
    stop();
  } catch (...) {
  }
  if (logFd_ >= 0) ::close(logFd_);
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

// initdb costs a second or more, a copy a tenth: the cluster is made once per build folder
// (under a lock, as tests run in parallel) and copied for each server, ownership kept.
void PostgresServer::copyCluster(const fs::path& data) const {
  const fs::path cluster = fs::path(PYRELLE_BINARY_DIR) / ("postgres-cluster-" + bin_.parent_path().filename().string());
  const fs::path lockPath = cluster.string() + ".lock";
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    throw std::system_error(errno, std::generic_category(), "lock " + lockPath.string());
  }
  try {
    if (!fs::exists(cluster / "PG_VERSION")) {
      const fs::path making = cluster.string() + ".making";
      fs::remove_all(making);
      fs::remove_all(cluster);
      fs::create_directories(making);
      giveToServerUser(making);
      runToEnd(kSetpriv, asServerUser({(bin_ / "initdb").string(), "-D", making.string(), "-U",
                                       "pyrelle", "--auth=trust", "-E", "UTF8", "--no-locale",
                                       "--no-sync", "--no-instructions"}));
      fs::rename(making, cluster);
    }
    runToEnd("/bin/cp", {"-a", cluster.string(), data.string()});
  } catch (...) {
    ::close(lock);
    throw;
  }
  ::close(lock);
}

void PostgresServer::start() {
  std::vector<std::string> command = {(bin_ / "postgres").string(), "-D", (folder_ / "data").string(),
                                      "-k", folder_.string(), "-c", "listen_addresses="};
  if (durability_ == Durability::Fast) {
    for (const char* setting : {"fsync=off", "full_page_writes=off"}) {
      command.insert(command.end(), {"-c", setting});
    }
  }
  ChildSpec spec;
  spec.program = kSetpriv;
  spec.args = asServerUser(command);
  spec.stdoutFd = logFd_;
  spec.stderrFd = logFd_;
  server_ = std::make_unique<ChildProcess>(spec);
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (PQping(uri().c_str()) != PQPING_OK) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the server did not start: " + fileText(folder_ / "server.log"));
    }
    std::this_thread::sleep_for(20ms);
  }
}

void PostgresServer::stop() {
  if (!server_) return;
  ::kill(server_->pid(), SIGINT);
  server_->finish(kStartLimit);
  server_.reset();
}

std::string PostgresServer::uri(const std::string& database, const std::string& password) const {
  return "postgresql:///" + database + "?host=" + folder_.string() + "&user=pyrelle" +
         (password.empty() ? "" : "&password=" + password);
}

SqlRows PostgresServer::query(const std::string& sql, const std::string& database) const {
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(uri(database).c_str()), &PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    throw std::runtime_error(std::string("cannot connect: ") + PQerrorMessage(conn.get()));
  }
  std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn.get(), sql.c_str()), &PQclear);
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    throw std::runtime_error(sql + ": " + PQresultErrorMessage(result.get()));
  }
  SqlRows rows;
  for (int r = 0; r < PQntuples(result.get()); ++r) {
    auto& row = rows.emplace_back();
    for (int c = 0; c < PQnfields(result.get()); ++c) {
      if (PQgetisnull(result.get(), r, c)) {
        row.emplace_back();
      } else {
        row.emplace_back(PQgetvalue(result.get(), r, c));
      }
    }
  }
  return rows;
}

}  // namespace pyrelle::test
