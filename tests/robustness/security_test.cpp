// A port belongs to one program at a time, and an upload writes nothing to the file system:
// not the image, not the home folder, not the working folder.

#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comm/qx_system_error.h"
#include "comm/sp_comm_utility.h"
#include "image/image_scanner.h"
#include "image/record_list.h"
#include "robust_support.h"

namespace pyrelle::robust {
namespace {

using namespace std::chrono_literals;

// Motorola S-records: an S0 header, two S1 data records and the S9 record that ends the file.
const std::vector<std::string> kImage = {"S00B00000000000300001002DF",
                                         "S1131000000102030405060708090A0B0C0D0E0F64",
                                         "S10B1010DEADBEEF0102030492", "S9031000EC"};

// The first three values travel as the child's exit status. An exit status lies between 0 and 255,
// so -1 cannot be mistaken for one.
enum ChildOpen { Opened = 0, Refused = 1, OtherFailure = 2, NoExit = -1 };

// Another program (a child process) opens the port as an upload does.
ChildOpen openInAnotherProgram(const CommSettings& settings) {
  const pid_t child = ::fork();
  if (child < 0) return NoExit;
  if (child == 0) {
    // Each way out of this block is _exit, so the child never returns into the test run or runs
    // the parent's cleanup. The kernel closes whatever port it opened.
    try {
      SPCommUtility port(settings);
      ::_exit(Opened);
    } catch (const QXSystemError&) {
      ::_exit(Refused);
    } catch (...) {
      ::_exit(OtherFailure);
    }
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // With WNOHANG, waitpid returns 0 while the child still runs. After 20 s the child is killed and
  // then waited for, so that it does not stay behind as a zombie.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return NoExit;
    }
    std::this_thread::sleep_for(5ms);
  }
  // A child ended by a signal has no exit code and counts as NoExit.
  return WIFEXITED(status) ? static_cast<ChildOpen>(WEXITSTATUS(status)) : NoExit;
}

TEST(Security, TwoProgramsCannotHoldOnePort) {
  LinkedDevice device({});
  {
    // The inner scope ends this hold before the second attempt, which must then succeed.
    SPCommUtility held(device.settings());
    EXPECT_EQ(openInAnotherProgram(device.settings()), Refused);
  }
  // Released: the other program gets it.
  EXPECT_EQ(openInAnotherProgram(device.settings()), Opened);
}

// A file that cannot be opened yields an empty string, which differs from the image text and so
// fails the comparison.
std::string contentsOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Points HOME, the XDG folders and TMPDIR at one folder and works in another while alive.
class RedirectedHome {
 public:
  RedirectedHome() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      // An unset variable is stored as nullopt, apart from one set to an empty string, so the
      // destructor can unset it again.
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::setenv(name, (home.path() + "/" + name).c_str(), 1);
    }
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) cwd_ = cwd;
    // If the change fails, cwd_ is emptied and the destructor has no folder to return to.
    if (::chdir(work.path().c_str()) != 0) cwd_.clear();
  }
  // Runs before the members home and work are destroyed, so the process has left the work folder
  // by the time it is removed.
  ~RedirectedHome() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name, value->c_str(), 1);
      else ::unsetenv(name);
    }
    if (!cwd_.empty() && ::chdir(cwd_.c_str()) != 0)
      ADD_FAILURE() << "cannot return to " << cwd_;
  }

  TempDir home;
  TempDir work;

 private:
  static constexpr const char* kNames[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                           "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
                                           "TMPDIR"};
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  std::string cwd_;
};

TEST(Security, AnUploadWritesNothingToTheFileSystem) {
  TempDir images;
  const std::string imagePath = images.path() + "/image.s19";
  std::string text;
  for (const auto& line : kImage) text += line + "\n";
  {
    std::ofstream file(imagePath, std::ios::binary);
    file << text;
  }
  struct stat before {};
  ASSERT_EQ(::stat(imagePath.c_str(), &before), 0);

  sim::DeviceBehaviour behaviour;
  behaviour.instant = true;
  // Built before the redirection, and in a folder of its own, so the port link does not show up in
  // the watched trees.
  LinkedDevice device(behaviour);
  RedirectedHome redirected;
  // The baseline: the empty trees expected after the upload mean something only if they were empty
  // before it.
  ASSERT_TRUE(treeOf(redirected.home.path()).empty());

  // The scan is needed only for its records, so its log and fields are dropped.
  class NoOutput : public IScanOutput {
    void replaceLog(const std::string&) override {}
    void appendLog(const std::string&) override {}
    void setField(InfoField, const std::string&) override {}
  } scanOut;
  RecordList records;
  ScanTotals totals;
  ASSERT_TRUE(scanImage(imagePath, true, records, totals, scanOut));
  LogSink sink;
  const RunFigures run =
      runBoundedUpload(imagePath, device.settings(), records, sink, 15s, true);
  ASSERT_TRUE(run.endedInTime);
  EXPECT_EQ(run.result, 0);

  // Comparing with an empty list, rather than calling empty(), makes a failure print the names of
  // the stray files.
  EXPECT_EQ(treeOf(redirected.home.path()), std::vector<std::string>{});
  EXPECT_EQ(treeOf(redirected.work.path()), std::vector<std::string>{});
  // Exactly one entry, so a temporary or backup copy beside the image would fail too.
  EXPECT_EQ(treeOf(images.path()), std::vector<std::string>{"image.s19"});
  EXPECT_EQ(contentsOf(imagePath), text);
  struct stat after {};
  ASSERT_EQ(::stat(imagePath.c_str(), &after), 0);
  // Rewriting the same bytes would pass the content check; the modification time, compared to the
  // nanosecond, reveals it.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

}  // namespace
}  // namespace pyrelle::robust
