// The loaders in QEMU against pyrelle-upload, end to end: the example image uploaded and
// started, the device's own error texts in the log, a power cut in the middle of an upload,
// and several boards at once. Skipped, with the reason, where QEMU or the Arm toolchain is
// missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../cli/child_process.h"
#include "firmware_images.h"
#include "qemu_board.h"

namespace pyrelle::loader_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::ChildResult;

const std::string kLm3s = "lm3s6965evb";
const std::string kMicrobit = "microbit";
// The micro:bit's flash, saved whole to start QEMU again with it, as after a power cycle.
constexpr std::uint32_t kMicrobitFlashSize = 0x40000;

std::string helloLine(const std::string& board) {
  return "Hello from the new firmware on " + board + "\r\n";
}

class QemuLoader : public testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = qemuUnavailable();
    if (!missing.empty()) GTEST_SKIP() << missing;
    char pattern[] = "/tmp/pyrelle-loader-test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  std::unique_ptr<QemuBoard> startBoard(const std::string& board, QemuOptions options = {}) {
    options.machine = board;
    if (options.kernel.empty()) options.kernel = loaderElf(board);
    return std::make_unique<QemuBoard>(options);
  }

  // pyrelle-upload -v (--reboot unless told not to) to the ports, its output captured.
  static ChildResult upload(const std::vector<std::string>& ports, const fs::path& image,
                            bool reboot = true) {
    ChildProcess child({PYRELLE_UPLOAD_PROGRAM, arguments(ports, image, reboot), {}, -1, -1});
    return child.finish(60s);
  }

  static std::vector<std::string> arguments(const std::vector<std::string>& ports,
                                            const fs::path& image, bool reboot = true) {
    std::vector<std::string> args{"-v"};
    if (reboot) args.push_back("--reboot");
    for (const std::string& port : ports) args.insert(args.end(), {"--port", port});
    args.push_back(image.string());
    return args;
  }

  fs::path dir_;
};

// Each board: the example image uploaded, the success report, and the application's line.
class EveryBoard : public QemuLoader, public testing::WithParamInterface<std::string> {};

TEST_P(EveryBoard, TheExampleImageIsUploadedAndStarted) {
  const std::string board = GetParam();
  auto qemu = startBoard(board);
  const ChildResult result = upload({qemu->pty()}, helloImage(board));
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("Recieved: /* Pyrelle loader 1.0 on " + board + " */\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Transfer successful.\nSending reboot...\n"), std::string::npos);
  EXPECT_EQ(result.out.substr(result.out.size() - 17), "Result: Success!\n");
  EXPECT_TRUE(qemu->awaitLine(helloLine(board), 5s));
}

INSTANTIATE_TEST_SUITE_P(Boards, EveryBoard, testing::Values(kLm3s, kMicrobit));

// The micro:bit's whole-flash erase may take 5.6 s on the chip: announced before it happens.
TEST_F(QemuLoader, TheFlashBoardAnnouncesItsEraseWithAckWait) {
  auto qemu = startBoard(kMicrobit);
  const ChildResult result = upload({qemu->pty()}, helloImage(kMicrobit));
  ASSERT_TRUE(result.finished);
  EXPECT_NE(result.out.find("Recieved: t011\nRecieved: ACK_WAIT(11 secs)\nRecieved: n\n"
                            "Recieved: READY_TX\n"),
            std::string::npos)
      << result.out;
}

TEST_F(QemuLoader, ACorruptedRecordGivesTheDevicesErrorText) {
  const fs::path image = dir_ / "corrupted.s19";
  writeImageWithBadChecksum(helloImage(kLm3s), 2, image);
  auto qemu = startBoard(kLm3s);
  const ChildResult result = upload({qemu->pty()}, image);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 1);
  // Header and first data record, then the bad one: record 3, asked for again twice.
  EXPECT_NE(result.out.find("WARNING: Bad checksum on record 3.\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("ERROR: Bad checksum on record 3.\n"), std::string::npos);
  EXPECT_NE(result.err.find("Bad checksum on record 3. (e001000)"), std::string::npos)
      << result.err;
}

TEST_F(QemuLoader, AnImageForOtherHardwareIsRefused) {
  auto qemu = startBoard(kLm3s);
  const ChildResult result = upload({qemu->pty()}, helloImage(kMicrobit));
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.out.find("ERROR: This file is not intended for this hardware.\n"),
            std::string::npos)
      << result.out;
}

// A power cut in the middle of an upload over a whole image: the host hears nothing more
// (no-answer, status 3). After the power comes back, with the flash as it was, the loader keeps
// to itself (the old image is gone, the new one half there) and takes the next upload.
TEST_F(QemuLoader, AfterAPowerCutMidUploadTheLoaderTakesTheNextUpload) {
  const fs::path image = dir_ / "big.s19";
  writeImageWithFiller(helloImage(kMicrobit), 400, image);
  const fs::path flash = dir_ / "flash.bin";
  {
    auto qemu = startBoard(kMicrobit);
    const ChildResult first = upload({qemu->pty()}, helloImage(kMicrobit), false);
    ASSERT_EQ(first.exitStatus, 0) << first.out;
    const fs::path log = dir_ / "upload.log";
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(logFd, 0);
    ChildProcess child({PYRELLE_UPLOAD_PROGRAM, arguments({qemu->pty()}, image), {}, logFd, -1});
    ::close(logFd);
    // Cut the power once a hundred records are through.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      std::ifstream in(log);
      const std::string so_far((std::istreambuf_iterator<char>(in)), {});
      std::size_t sent = 0;
      for (std::size_t at = so_far.find("Sending: S3"); at != std::string::npos;
           at = so_far.find("Sending: S3", at + 1)) {
        sent++;
      }
      if (sent >= 100) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << so_far;
      std::this_thread::sleep_for(20ms);
    }
    qemu->stop();
    const ChildResult cut = child.finish(30s);
    ASSERT_TRUE(cut.finished);
    EXPECT_EQ(cut.exitStatus, 3) << cut.err;
    qemu->saveMemory(0, kMicrobitFlashSize, flash);
  }
  QemuOptions restored;
  restored.kernel = flash;
  auto qemu = startBoard(kMicrobit, restored);
  // Longer than the loader waits after reset before it starts a whole image: had it thought
  // the half image whole, it would not answer any more.
  std::this_thread::sleep_for(2s);
  const ChildResult result = upload({qemu->pty()}, helloImage(kMicrobit));
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 0) << result.out;
  EXPECT_TRUE(qemu->awaitLine(helloLine(kMicrobit), 5s));
}

// After a whole upload the image stays in flash; at the next reset the loader starts it by
// itself once its wait for "~pgm!" is over.
TEST_F(QemuLoader, AWholeImageStartsByItselfAfterReset) {
  const fs::path flash = dir_ / "flash.bin";
  {
    auto qemu = startBoard(kMicrobit);
    const ChildResult result = upload({qemu->pty()}, helloImage(kMicrobit));
    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.exitStatus, 0) << result.out;
    qemu->saveMemory(0, kMicrobitFlashSize, flash);
  }
  QemuOptions restored;
  restored.kernel = flash;
  restored.serialFile = dir_ / "uart.txt";
  auto qemu = startBoard(kMicrobit, restored);
  std::string said;
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(50ms);
    std::ifstream in(restored.serialFile);
    said.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(said.substr(0, said.find('\n') + 1), helloLine(kMicrobit));
}

TEST_F(QemuLoader, FourBoardsInOneRun) {
  std::vector<std::unique_ptr<QemuBoard>> boards;
  std::vector<std::string> ports;
  for (int i = 0; i < 4; i++) {
    boards.push_back(startBoard(kLm3s));
    ports.push_back(boards.back()->pty());
  }
  const ChildResult result = upload(ports, helloImage(kLm3s));
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
  for (const auto& board : boards) EXPECT_TRUE(board->awaitLine(helloLine(kLm3s), 5s));
}

}  // namespace
}  // namespace pyrelle::loader_test
