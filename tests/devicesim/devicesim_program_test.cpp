// pyrelle-devicesim as a program: its help, version, start line, link and signal handling.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "devicesim/devicesim_options.h"
#include "pty_client.h"
#include "version/version_banner.h"

// Declared outside the namespaces so that it refers to the C library's variable. It is passed on
// to give the child the environment of the test.
extern char** environ;

namespace pyrelle::sim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The program running with its stdout and stderr on pipes.
class Program {
 public:
  // A failed pipe or spawn leaves pid_ at -1 and throws nothing, so a test has to assert started()
  // before it uses the object.
  explicit Program(const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    // Close-on-exec keeps the original pipe ends out of the started program. The copies that dup2
    // puts on descriptors 1 and 2 do not carry the flag and stay open there.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // Owns the texts that argv points into, so it must be complete before the pointers are taken
    // and must outlive the spawn.
    std::vector<std::string> all{PYRELLE_DEVICESIM_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number and leaves the pid unspecified on failure, hence the
    // explicit -1.
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // The parent also has to close its write ends below. While they are open the pipes never reach
    // end of file, and finish would wait until its deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  ~Program() {
    // pid_ is positive only until finish has reaped the child, so a number that may belong to
    // another process by then is not signalled. Waiting after the kill leaves no zombie.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_, err_})
      if (fd >= 0) ::close(fd);
  }

  bool started() const { return pid_ > 0; }

  // Reads stdout up to and including the next line end, waiting at most `timeout`.
  std::string readLine(std::chrono::milliseconds timeout = 5s) {
    // Fixed once, so a line that arrives in several pieces does not extend the wait.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (const auto end = outText_.find('\n'); end != std::string::npos) {
        // Text after the line end stays in outText_ for the next call, or for out().
        std::string line = outText_.substr(0, end + 1);
        outText_.erase(0, end + 1);
        return line;
      }
      // At end of file or timeout the unfinished line is handed out and removed, so it is not
      // returned twice.
      if (!readSome(out_, outText_, deadline)) return std::exchange(outText_, {});
    }
  }

  // Reads both pipes to their end and waits for the exit; -1 when it takes longer than
  // `timeout` or the program did not exit normally.
  int finish(std::chrono::milliseconds timeout = 5s) {
    // One deadline covers stdout, then stderr, then the wait for the exit.
    const auto deadline = Clock::now() + timeout;
    while (readSome(out_, outText_, deadline)) {
    }
    while (readSome(err_, errText_, deadline)) {
    }
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      // pid_ stays set on this path, so the destructor still kills and reaps the program.
      if (Clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(5ms);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // For use between started() and finish() only: with pid_ at -1, kill would address every process
  // the caller may signal.
  void signal(int number) { ::kill(pid_, number); }
  const std::string& out() const { return outText_; }
  const std::string& err() const { return errText_; }

 private:
  // False at end of file or when the deadline passed.
  static bool readSome(int fd, std::string& text, Clock::time_point deadline) {
    // Rounds down, so less than a millisecond left counts as passed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // poll also wakes when the writer has closed its end, even though only POLLIN is asked for.
    // The read below then returns 0 and reports the end of file.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outText_;
  std::string errText_;
};

TEST(DeviceSimProgram, HelpExplainsTheBehaviours) {
  Program program({"--help"});
  ASSERT_TRUE(program.started());
  // finish() has to come before out() and err(), because it is what collects their text.
  EXPECT_EQ(program.finish(), 0);
  EXPECT_EQ(program.out(), simHelpText());
  EXPECT_EQ(program.err(), "");
}

TEST(DeviceSimProgram, VersionShowsTheBanner) {
  Program program({"--version"});
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.finish(), 0);
  EXPECT_EQ(program.out(), versionBanner() + "\n");
  EXPECT_EQ(program.err(), "");
}

TEST(DeviceSimProgram, RefusesAnUnknownOption) {
  Program program({"--instant", "--bogus"});
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.finish(), 2);
  EXPECT_EQ(program.out(), "");
  EXPECT_EQ(program.err(),
            "pyrelle-devicesim: unknown option '--bogus'\nTry 'pyrelle-devicesim --help'.\n");
}

// The start line names the port and the device, the link leads an upload to it, every upload
// gets its line, and SIGTERM ends the program cleanly without leaving the link behind.
TEST(DeviceSimProgram, ServesUploadsThroughItsLinkUntilTerminated) {
  // The process id keeps test runs that go on at the same time out of each other's directory.
  const std::string dir =
      ::testing::TempDir() + "devicesim-program-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string link = dir + "/COM7";
  Program program({"--port-dir", dir, "--com", "7", "--instant", "--error", "2:00100a"});
  ASSERT_TRUE(program.started());

  // Waiting for this line first gives the program time to create the link that is examined next.
  const std::string startLine = program.readLine();
  ASSERT_TRUE(std::filesystem::is_symlink(link)) << startLine;
  const std::string device = std::filesystem::read_symlink(link);
  EXPECT_EQ(startLine, "pyrelle-devicesim: COM7 -> " + device + "\n");
  EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;

  {
    // The S0 record is record 1 and gets "n". The S1 record is record 2, so "--error 2:00100a"
    // answers it with "e00100a", which is why the upload line below counts two records. The client
    // is closed at the end of the block.
    testing::PtyClient host(link);
    ASSERT_TRUE(host.write("~pgm!"));
    ASSERT_EQ(host.read(6), "~pgm!V");
    ASSERT_TRUE(host.write("S005000048446E"));
    ASSERT_EQ(host.read(1), "n");
    ASSERT_TRUE(host.write("S104001000EB"));
    ASSERT_EQ(host.read(7), "e00100a");
  }
  EXPECT_EQ(program.readLine(),
            "pyrelle-devicesim: upload 1: failed, 2 records, 0 resent, last reply \"e00100a\"\n");

  program.signal(SIGTERM);
  EXPECT_EQ(program.finish(), 0);
  EXPECT_EQ(program.err(), "");
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  std::filesystem::remove_all(dir);
}

TEST(DeviceSimProgram, InterruptEndsItCleanly) {
  Program program({"--instant"});
  ASSERT_TRUE(program.started());
  const std::string startLine = program.readLine();
  EXPECT_EQ(startLine.rfind("pyrelle-devicesim: COM1 -> /dev/pts/", 0), 0u) << startLine;
  program.signal(SIGINT);
  EXPECT_EQ(program.finish(), 0);
  // readLine has already taken the start line out of the buffer, so empty means that nothing was
  // printed after it.
  EXPECT_EQ(program.out(), "");
  EXPECT_EQ(program.err(), "");
}

}  // namespace
}  // namespace pyrelle::sim
