// What keeping a board's result costs: record() of one row, as the uploader calls it on a
// port's thread once an attempt ended, into a SQLite file and into a PostgreSQL server on this
// machine (its own, started here, with fsync on as shipped). Alone, and with 8 ports finishing
// at once.
//
//   pyrelle_bench_results_figures [ROWS]    (default 400)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "postgres_server.h"
#include "results/results_store.h"

namespace pyrelle::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kTargetMs = 5;
constexpr int kPorts = 8;

// A board's row as a 300-record upload leaves it: the normal log of a successful attempt.
results::AttemptRow boardRow(int port, int attempt) {
  results::AttemptRow row;
  row.station = "bench-station";
  row.port = "COM" + std::to_string(port);
  row.device = "/dev/ttyUSB" + std::to_string(port);
  row.adapterSerial = "FT4XA2B" + std::to_string(port);
  row.imagePath = "/home/line/firmware/board-v1.4.2.s19";
  row.sha256 = "3b5d72552f3c54e829dc4dd575c1756250e7b63632af72dc7228c88b900d8895";
  row.targetId = "0x00000003 (Digital TX)";
  row.subdeviceId = "0x00001002 (PIC)";
  row.records = 300;
  row.bytes = 5680;
  row.result = "success";
  row.deviceCode = "s0000012C";
  row.message = "Transfer successful.";
  row.recordsSent = 300;
  row.attempt = attempt;
  row.started = "2026-12-15T10:12:46Z";
  row.ended = "2026-12-15T10:13:09Z";
  row.seconds = 23.4;
  row.log = "Opening: " + row.imagePath + "\nPort: " + row.port +
            ".\nSent:    Initiate program upload\nRecieved: ACK\nSent:    File header information "
            "(S0)\nRecieved: READY_TX\nSending record 300 of 300\nTransfer successful.\n";
  return row;
}

// Milliseconds of each record(), from `threads` threads at once, `rows` rows in all.
std::vector<double> recordTimes(results::ResultsStore& store, int rows, int threads) {
  std::vector<std::vector<double>> perThread(static_cast<std::size_t>(threads));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = t; i < rows; i += threads) {
        const results::AttemptRow row = boardRow(t + 1, i + 1);
        const auto start = Clock::now();
        if (!store.record(row)) std::exit(1);
        perThread[static_cast<std::size_t>(t)].push_back(secondsSince(start) * 1000);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::vector<double> all;
  for (const auto& times : perThread) all.insert(all.end(), times.begin(), times.end());
  return all;
}

// Met on what the rows cost in all, over their number: with several ports at once each record()
// also waits for the others' (the store writes one row at a time). Median, tail and worst of a
// single record() beside it show the disk and the load.
void report(const std::string& store, const std::string& how, const std::vector<double>& ms,
            double wallSeconds) {
  const double perRow = wallSeconds * 1000 / static_cast<double>(ms.size());
  printResult("results row, " + store + ": " + how,
              format("%.2f ms a row (%zu rows; one record(): median %.2f ms, p99 %.2f ms, worst "
                     "%.2f ms)",
                     perRow, ms.size(), quantile(ms, 0.5), quantile(ms, 0.99), quantile(ms, 1.0)),
              "< 5 ms a row, after the attempt", perRow < kTargetMs);
}

void measure(const std::string& name, const results::StoreConfig& config, int rows) {
  results::OpenedStore opened = results::openResultsStore(config);
  if (!opened.store) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), opened.error.c_str());
    std::exit(1);
  }
  recordTimes(*opened.store, 20, 1);  // warm-up: the table's pages, the connection
  for (const int ports : {1, kPorts}) {
    const auto start = Clock::now();
    const std::vector<double> times = recordTimes(*opened.store, rows, ports);
    report(name, ports == 1 ? "one port" : std::to_string(ports) + " ports finishing at once",
           times, secondsSince(start));
  }
}

}  // namespace
}  // namespace pyrelle::bench

int main(int argc, char** argv) {
  using namespace pyrelle;
  const int rows = argc > 1 ? std::atoi(argv[1]) : 400;
  // On the disk the build is on (not a memory file system), so that a synced commit costs
  // what it costs.
  const std::filesystem::path folder = std::filesystem::current_path() / "results-bench";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const results::Say say = [](const std::string& line) {
    std::fprintf(stderr, "pyrelle_bench_results_figures: %s\n", line.c_str());
  };
  bench::measure("SQLite file", {.target = (folder / "results.sqlite").string(), .journalPath = {},
                                 .say = say},
                 rows);
  if (const std::string why = test::PostgresServer::unavailable(); !why.empty()) {
    std::fprintf(stderr, "pyrelle_bench_results_figures: no PostgreSQL figures: %s\n", why.c_str());
    return 1;
  }
  {
    test::PostgresServer server(test::PostgresServer::Durability::Real);
    bench::measure("PostgreSQL on this machine (Unix socket)",
                   {.target = server.uri(), .journalPath = (folder / "journal.sqlite").string(),
                    .say = say},
                   rows);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
