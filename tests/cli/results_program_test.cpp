// pyrelle-upload --db on simulated devices, into a SQLite file and into a PostgreSQL server the
// test starts: a row per attempt that says what the report says, none lost to kill -9 or to a
// server that goes away, none written twice by several programs at once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "store_fixture.h"
#include "upload_program_fixture.h"

namespace pyrelle::test {
namespace {

using nlohmann::json;

constexpr auto kWaitLimit = 30s;

std::string fileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::size_t number(const std::optional<std::string>& text) { return std::stoul(text.value()); }

// A file descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  ~Fd() { reset(-1); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

class ResultsProgramTest : public UploadProgramTest, public StoreFixture {
 protected:
  void useStore(StoreKind kind) {
    setUpStore(kind);
    if (!skipReason().empty()) GTEST_SKIP() << skipReason();
  }
  // The uploader with --db and --journal in the test's folder.
  std::vector<std::string> withDb(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--db", target(), "--journal", journal()});
    return args;
  }
  json listing() const {
    const ChildResult result = run(withDb({"--results", "--format", "json"}));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return json::parse(result.out);
  }
  // A child whose standard error goes to a file the test can read while it runs.
  std::unique_ptr<ChildProcess> startWithErrFile(std::vector<std::string> args,
                                                 const fs::path& errFile, Fd& out, Fd& err) {
    ChildSpec spec = uploader(std::move(args));
    out.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    err.reset(::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    spec.stdoutFd = out.get();
    spec.stderrFd = err.get();
    return std::make_unique<ChildProcess>(spec);
  }
  // The highest attempt standard error announced as retried, per port.
  static std::map<std::string, int> announcedAttempts(const std::string& err) {
    std::map<std::string, int> highest;
    const std::regex announcement("pyrelle-upload: (COM[0-9]+): port-error on attempt ([0-9]+) of");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), announcement);
         it != std::sregex_iterator(); ++it) {
      highest[(*it)[1]] = std::max(highest[(*it)[1]], std::stoi((*it)[2]));
    }
    return highest;
  }
  static bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  std::size_t rowCount() const {
    try {
      return number(sql("SELECT count(*) FROM attempts").at(0).at(0));
    } catch (const std::exception&) {
      return 0;  // not made yet
    }
  }
  // Every (station, port, attempt) of the table once, and as many ids as rows.
  void expectEachRowOnce(std::size_t rows) const {
    EXPECT_EQ(number(sql("SELECT count(*) FROM attempts").at(0).at(0)), rows);
    EXPECT_EQ(number(sql("SELECT count(DISTINCT id) FROM attempts").at(0).at(0)), rows);
    EXPECT_EQ(number(sql("SELECT count(*) FROM (SELECT DISTINCT station, port, attempt FROM "
                         "attempts) AS attempts_once")
                         .at(0)
                         .at(0)),
              rows);
  }
};

class BothStoresTest : public ResultsProgramTest,
                       public ::testing::WithParamInterface<StoreKind> {
 protected:
  void SetUp() override {
    ResultsProgramTest::SetUp();
    useStore(GetParam());
  }
};

// Success, a device error, and a missing port tried twice: four rows, each saying what the
// report says of its port's attempt.
TEST_P(BothStoresTest, EveryAttemptIsARowThatSaysWhatTheReportSays) {
  startDevice(instantDevice(), 1);
  sim::DeviceBehaviour refusing = instantDevice();
  refusing.actions = {answerAt(3, "e001005")};
  startDevice(refusing, 2);
  const fs::path report = UploadProgramTest::dir_.path() / "report.json";

  const ChildResult result =
      run(withDb({"--station-name", "bench 3", "--attempts", "2", "--retry-delay", "0", "--report",
                  report.string(), "--port", "COM1", "--port", "COM2", "--port", "COM3", image_}));

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 5);
  EXPECT_EQ(result.err.find("results"), std::string::npos) << result.err;
  const json reported = json::parse(fileText(report));
  const json rows = listing();
  ASSERT_EQ(rows.size(), 4U) << rows.dump(2);
  std::map<std::string, json> lastRow;
  for (const json& row : rows) {
    EXPECT_EQ(row["station"], "bench 3");
    for (const char* field : {"path", "sha256", "target_id", "subdevice_id", "records", "bytes"}) {
      EXPECT_EQ(row[field == std::string("path") ? "image_path" : field], reported["image"][field])
          << field;
    }
    EXPECT_GE(row["started"].get<std::string>(), reported["started"].get<std::string>());
    EXPECT_LE(row["ended"].get<std::string>(), reported["ended"].get<std::string>());
    EXPECT_LE(row["started"].get<std::string>(), row["ended"].get<std::string>());
    EXPECT_GE(row["seconds"].get<double>(), 0);
    if (!lastRow.contains(row["port"]) || lastRow[row["port"]]["attempt"] < row["attempt"]) {
      lastRow[row["port"]] = row;
    }
  }
  for (const json& port : reported["ports"]) {
    const json& row = lastRow.at(port["port"]);
    for (const char* field : {"port", "device", "result", "exit_status", "device_code", "message",
                              "records_sent", "log"}) {
      EXPECT_EQ(row[field], port[field]) << port["port"] << " " << field;
    }
    EXPECT_EQ(row["attempt"], port["attempts"]);
    EXPECT_LE(row["seconds"].get<double>(), port["seconds"].get<double>());
  }
  EXPECT_EQ(lastRow.at("COM1")["result"], "success");
  EXPECT_EQ(lastRow.at("COM3")["attempt"], 2);
}

// The rows of the attempts standard error had announced before the kill are all there.
TEST_P(BothStoresTest, KillNineMidRunLosesNoFinishedRow) {
  startDevice(instantDevice(), 1);
  const fs::path errFile = UploadProgramTest::dir_.path() / "err.txt";
  Fd out, err;
  auto child = startWithErrFile(withDb({"--attempts", "1000", "--retry-delay", "0.01", "--port",
                                        "COM1", "--port", "COM2", "--port", "COM3", image_}),
                                errFile, out, err);
  ASSERT_TRUE(waitFor([&] {
    const auto announced = announcedAttempts(fileText(errFile));
    return announced.size() == 2 && announced.begin()->second >= 20 &&
           announced.rbegin()->second >= 20;
  })) << fileText(errFile);
  ::kill(child->pid(), SIGKILL);
  EXPECT_EQ(child->finish(kRunLimit).exitStatus, 128 + SIGKILL);

  const std::map<std::string, int> announced = announcedAttempts(fileText(errFile));
  for (const auto& [port, highest] : announced) {
    const SqlRows attempts = sql("SELECT attempt FROM attempts WHERE port = '" + port + "'");
    std::set<std::size_t> numbers;
    for (const auto& row : attempts) numbers.insert(number(row.at(0)));
    EXPECT_EQ(numbers.size(), attempts.size()) << port;  // none twice
    for (int attempt = 1; attempt <= highest; ++attempt) {
      EXPECT_TRUE(numbers.contains(static_cast<std::size_t>(attempt))) << port << " " << attempt;
    }
  }
  if (GetParam() == StoreKind::Sqlite) {
    EXPECT_EQ(sql("PRAGMA integrity_check").at(0).at(0), "ok");
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, BothStoresTest,
                         ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         [](const auto& info) { return kindName(info.param); });

class SqliteProgramTest : public ResultsProgramTest {
 protected:
  void SetUp() override {
    ResultsProgramTest::SetUp();
    useStore(StoreKind::Sqlite);
  }
};

TEST_F(SqliteProgramTest, ResultsAreListedAsATableOrCsvAndChosenByPortAndTime) {
  startDevice(instantDevice(), 1);
  ASSERT_EQ(run(withDb({"--station-name", "s1", "--attempts", "2", "--retry-delay", "0", "--port",
                        "COM1", "--port", "COM2", image_}))
                .exitStatus,
            5);

  const ChildResult table = run(withDb({"--results"}));
  EXPECT_EQ(table.exitStatus, 0);
  const std::regex tableText(
      "Started               Station  Port  Adapter  Result      Records  Device code  Attempt\n"
      "(....-..-..T..:..:..Z  s1       COM[12]  -        [a-z-]+ +[05]/5 +[-s0-9]+ +[12]\n){3}");
  EXPECT_TRUE(std::regex_match(table.out, tableText)) << table.out;

  const ChildResult com2 = run(withDb({"--results", "--port", "COM2", "--format", "csv"}));
  EXPECT_EQ(com2.exitStatus, 0);
  // Records end in CR LF; the logs inside hold plain LF.
  std::vector<std::string> csv;
  for (std::size_t at = 0; at < com2.out.size();) {
    const std::size_t end = com2.out.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << com2.out;
    csv.push_back(com2.out.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(csv.size(), 3U) << com2.out;
  EXPECT_EQ(csv[0].rfind("id,station,port,device,", 0), 0U);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_NE(csv[i].find(",s1,COM2," + (portDir_ / "COM2").string() + ","), std::string::npos);
    EXPECT_NE(csv[i].find(",port-error,4,,Unable to open port COM2,0,"), std::string::npos)
        << csv[i];
  }

  const ChildResult later = run(withDb({"--results", "--since", "2100-01-01"}));
  EXPECT_EQ(later.exitStatus, 0);
  EXPECT_EQ(later.out,
            "Started  Station  Port  Adapter  Result  Records  Device code  Attempt\n");
}

TEST_F(SqliteProgramTest, ADatabaseThatCannotBeUsedEndsTheRunBeforeAnythingIsSent) {
  startDevice(instantDevice(), 1);
  writeFile(UploadProgramTest::dir_.path() / "plain", "not a folder");
  const std::string db = (UploadProgramTest::dir_.path() / "plain" / "results.sqlite").string();

  const ChildResult result = run({"--db", db, "--port", "COM1", image_});

  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "pyrelle-upload: cannot use the results database " + db +
                            ": unable to open database file; nothing was sent\n");
  EXPECT_EQ(device_->rawReceived(), "");

  const ChildResult listed = run({"--db", db, "--results"});
  EXPECT_EQ(listed.exitStatus, 1);
  EXPECT_EQ(listed.err, "pyrelle-upload: no results database " + db + " (no such file)\n");
  EXPECT_EQ(listed.out, "");
}

class PostgresProgramTest : public ResultsProgramTest {
 protected:
  void SetUp() override {
    ResultsProgramTest::SetUp();
    useStore(StoreKind::Postgres);
  }
  std::string away() const {
    return "pyrelle-upload: the results server " + target() + " cannot take results now (";
  }
};

// A held row is no failure; the next run writes it. Without --journal the journal is in
// $XDG_STATE_HOME/pyrelle, or ~/.local/state/pyrelle.
TEST_F(PostgresProgramTest, WithTheServerDownARunSucceedsAndTheNextOneWritesItsRow) {
  startDevice(instantDevice(), 1);
  server_->stop();
  const fs::path home = UploadProgramTest::dir_.path() / "home";
  const std::string journalPath = (home / ".local/state/pyrelle/results-journal.sqlite").string();
  ChildSpec spec = uploader({"--db", target(), "--port", "COM1", image_});
  spec.env.insert(spec.env.end(), {{"HOME", home.string()}, {"XDG_STATE_HOME", ""}});
  const ChildResult result = ChildProcess(spec).finish(kRunLimit);

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.out.find(kSuccessResult), std::string::npos);
  EXPECT_EQ(result.err.rfind(away(), 0), 0U) << result.err;
  EXPECT_NE(result.err.find("); they are held in " + journalPath + " until it can\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("pyrelle-upload: 1 result wait in " + journalPath +
                            " for the results server " + target() +
                            "; the next run with this --db writes them\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(number(sqliteQuery(journalPath, "SELECT count(*) FROM held_attempts").at(0).at(0)), 1U);

  server_->start();
  spec.args = {"--db", target(), "--results", "--format", "json"};
  const ChildResult listed = ChildProcess(spec).finish(kRunLimit);
  EXPECT_EQ(listed.exitStatus, 0);
  EXPECT_EQ(listed.err, "pyrelle-upload: 1 result held in " + journalPath +
                            " written to the results server " + target() + "\n");
  const json rows = json::parse(listed.out);
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0]["result"], "success");
  EXPECT_EQ(number(sqliteQuery(journalPath, "SELECT count(*) FROM held_attempts").at(0).at(0)), 0U);
}

TEST_F(PostgresProgramTest, TheServerStoppedForAWhileThenStartedGetsEveryRowOnce) {
  const fs::path errFile = UploadProgramTest::dir_.path() / "err.txt";
  Fd out, err;
  constexpr int kAttempts = 150;
  auto child = startWithErrFile(withDb({"--attempts", std::to_string(kAttempts), "--retry-delay",
                                        "0.02", "--port", "COM1", "--port", "COM2", image_}),
                                errFile, out, err);
  ChildResult result;
  std::thread waiter([&] { result = child->finish(kRunLimit); });
  // The server goes down after the first rows and comes back a while later; it is stopped and
  // started on this thread, which the server lives as long as.
  const bool firstRows = waitFor([&] { return rowCount() >= 10; });
  if (firstRows) {
    server_->stop();
    std::this_thread::sleep_for(1500ms);
    server_->start();
  }
  waiter.join();
  ASSERT_TRUE(firstRows);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 5);
  const std::string errText = fileText(errFile);
  EXPECT_EQ(announcedAttempts(errText), (std::map<std::string, int>{{"COM1", kAttempts - 1},
                                                                     {"COM2", kAttempts - 1}}));
  std::size_t saidAway = 0;
  for (std::size_t at = errText.find(away()); at != std::string::npos;
       at = errText.find(away(), at + 1)) {
    ++saidAway;
  }
  EXPECT_EQ(saidAway, 1U) << errText;

  EXPECT_EQ(listing().size(), 2U * kAttempts);  // also writes what this run still held
  expectEachRowOnce(2 * kAttempts);
  EXPECT_EQ(number(sqliteQuery(journal(), "SELECT count(*) FROM held_attempts").at(0).at(0)), 0U);
}

// Four programs of eight ports each, sharing the server and one journal; the server restarts
// while they run.
TEST_F(PostgresProgramTest, FourProgramsOfEightPortsEachWriteEveryRowOnce) {
  constexpr int kPrograms = 4;
  constexpr int kAttempts = 40;
  for (int program = 0; program < kPrograms; ++program) {
    for (int port = 1; port <= 4; ++port) startDevice(instantDevice(), program * 10 + port);
  }
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int program = 0; program < kPrograms; ++program) {
    std::vector<std::string> args = {"--station-name", "station-" + std::to_string(program),
                                     "--attempts", std::to_string(kAttempts), "--retry-delay",
                                     "0.05"};
    for (int port = 1; port <= 8; ++port) {
      args.insert(args.end(), {"--port", "COM" + std::to_string(program * 10 + port)});
    }
    args.push_back(image_);
    children.push_back(std::make_unique<ChildProcess>(uploader(withDb(args))));
  }
  std::vector<ChildResult> results(kPrograms);
  std::vector<std::thread> waiters;
  for (int program = 0; program < kPrograms; ++program) {
    waiters.emplace_back([&, program] { results[program] = children[program]->finish(kRunLimit); });
  }
  const bool firstRows = waitFor([&] { return rowCount() >= 40; });
  if (firstRows) {
    server_->stop();
    std::this_thread::sleep_for(500ms);
    server_->start();
  }
  for (std::thread& waiter : waiters) waiter.join();
  ASSERT_TRUE(firstRows);
  for (const ChildResult& result : results) {
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitStatus, 5) << result.err;  // four ports succeeded, four never opened
  }
  constexpr std::size_t kRows = kPrograms * (4 + 4 * kAttempts);
  EXPECT_EQ(listing().size(), kRows);
  expectEachRowOnce(kRows);
  EXPECT_EQ(number(sql("SELECT count(*) FROM attempts WHERE result = 'success'").at(0).at(0)),
            4U * kPrograms);
  for (const auto& [com, device] : devices_) {
    EXPECT_TRUE(device->waitForUploads(1, 5s)) << com;
    EXPECT_EQ(device->completedUploads(), 1U) << com;
  }
}

// The same with stations: four of eight boards each, half of them slow at record 3. The server
// goes away once the fast boards' rows are in and is back after the slow ones ended, so the
// stations end holding rows in their shared journal, which the listing's run writes.
TEST_F(PostgresProgramTest, FourStationsOfEightPortsEachWriteEveryRowOnce) {
  constexpr int kStations = 4;
  constexpr int kPorts = 8;
  sim::DeviceBehaviour slow = instantDevice();
  sim::RecordAction pause;
  pause.at = 3;
  pause.delay = 1500ms;
  slow.actions = {pause};
  for (int station = 0; station < kStations; ++station) {
    for (int port = 1; port <= kPorts; ++port) {
      startDevice(port <= kPorts / 2 ? instantDevice() : slow, station * 10 + port);
    }
  }
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int station = 0; station < kStations; ++station) {
    std::vector<std::string> args = {"--station", "--station-name",
                                     "station-" + std::to_string(station), "--max-boards",
                                     std::to_string(kPorts)};
    for (int port = 1; port <= kPorts; ++port) {
      args.insert(args.end(), {"--port", "COM" + std::to_string(station * 10 + port)});
    }
    args.push_back(image_);
    children.push_back(std::make_unique<ChildProcess>(uploader(withDb(args))));
  }
  std::vector<ChildResult> results(kStations);
  std::vector<std::thread> waiters;
  for (int station = 0; station < kStations; ++station) {
    waiters.emplace_back([&, station] { results[station] = children[station]->finish(kRunLimit); });
  }
  const bool fastRows = waitFor([&] { return rowCount() >= kStations * kPorts / 2; });
  if (fastRows) {
    server_->stop();
    std::this_thread::sleep_for(2500ms);  // the slow boards end meanwhile
    server_->start();
  }
  for (std::thread& waiter : waiters) waiter.join();
  ASSERT_TRUE(fastRows);
  for (const ChildResult& result : results) {
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
  }
  constexpr std::size_t kRows = kStations * kPorts;
  EXPECT_EQ(listing().size(), kRows);
  expectEachRowOnce(kRows);
  EXPECT_EQ(number(sql("SELECT count(*) FROM attempts WHERE result = 'success'").at(0).at(0)),
            kRows);
  for (const auto& [com, device] : devices_) {
    EXPECT_TRUE(device->waitForUploads(1, 5s)) << com;
    EXPECT_EQ(device->completedUploads(), 1U) << com;
  }
}

// The device takes its time at record 3; meanwhile the server goes away, and the journal
// cannot be made: the board succeeded, its row is lost, and the run says so with status 1.
TEST_F(PostgresProgramTest, ARowNeitherWrittenNorJournaledMakesASuccessfulRunEndWith1) {
  sim::DeviceBehaviour slow = instantDevice();
  sim::RecordAction pause;
  pause.at = 3;
  pause.delay = 1500ms;
  slow.actions = {pause};
  startDevice(slow, 1);
  writeFile(UploadProgramTest::dir_.path() / "plain", "not a folder");
  const std::string badJournal = (UploadProgramTest::dir_.path() / "plain" / "j.sqlite").string();
  ChildProcess child(uploader({"--db", target(), "--journal", badJournal, "--port", "COM1", image_}));
  ChildResult result;
  std::thread waiter([&] { result = child.finish(kRunLimit); });
  const bool uploading = waitFor([&] { return device_->records().size() >= 3; });
  if (uploading) server_->stop();
  waiter.join();
  ASSERT_TRUE(uploading);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.out.find(kSuccessResult), std::string::npos);
  EXPECT_EQ(device_->records().size(), 5U);
  EXPECT_NE(result.err.find("pyrelle-upload: cannot keep the result of COM1 (attempt 1): the "
                            "results server " + target() + " cannot take it ("),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(") and the journal " + badJournal + " cannot hold it (cannot make its folder"),
            std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace pyrelle::test
