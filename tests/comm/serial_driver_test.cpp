#include "comm/serial_driver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "comm/line_config.h"
#include "comm/qx_system_error.h"
#include "pty_device.h"
#include "recording_client.h"

namespace pyrelle {
namespace {

using namespace std::chrono_literals;
using test::Delivery;
using test::PtyDevice;
using test::RecordingClient;
using test::serialSettings;

// Runs `open` and returns the QXSystemError it raises ("" texts when it raised none).
template <class Open>
std::pair<std::string, std::string> errorOf(Open open) {
  try {
    open();
  } catch (const QXSystemError& error) {
    return {error.what(), error.detail()};
  }
  return {"", ""};
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>('a' + i % 26);
  }
  return bytes;
}

// Skips the test when TIOCGEXCL cannot be asked: qemu user mode (the 32-bit test run) does not
// translate it and answers ENOSYS, where any kernel since 3.8 knows it.
#define SKIP_WITHOUT_TIOCGEXCL(fd)                                                         \
  do {                                                                                     \
    int probe = 0;                                                                         \
    if (ioctl((fd), TIOCGEXCL, &probe) != 0 && errno == ENOSYS)                            \
      GTEST_SKIP() << "TIOCGEXCL is not implemented here (qemu user mode does not translate " \
                      "it), so the exclusive flag cannot be read";                         \
  } while (false)

TEST(SerialDriver, DeliversEachByteAloneInArrivalOrder) {
  PtyDevice device;
  RecordingClient client(serialSettings(device.portPath()));
  device.send(std::string("ab\0\xff", 4));
  device.send("c");
  ASSERT_TRUE(client.waitFor(5, 5s));
  const std::vector<Delivery> expected = {{"a", CommStatus::DataReceived},
                                          {"b", CommStatus::DataReceived},
                                          {std::string(1, '\0'), CommStatus::DataReceived},
                                          {"\xff", CommStatus::DataReceived},
                                          {"c", CommStatus::DataReceived}};
  EXPECT_EQ(client.deliveries(), expected);
}

TEST(SerialDriver, WritesEveryByteOfARequest) {
  PtyDevice device;
  RecordingClient client(serialSettings(device.portPath()));
  const std::string text = "S00F000068656C6C6F202020202000003C\r\n";
  EXPECT_EQ(client.driver->send(text.data(), static_cast<std::uint32_t>(text.size()), 10000),
            CommStatus::Complete);
  EXPECT_EQ(device.receive(text.size(), 5s), text);
}

TEST(SerialDriver, ZeroByteSendIsComplete) {
  PtyDevice device;
  RecordingClient client(serialSettings(device.portPath()));
  EXPECT_EQ(client.driver->send("", 0, 10000), CommStatus::Complete);
  EXPECT_EQ(client.driver->send(nullptr, 0, 0), CommStatus::Complete);
  EXPECT_EQ(device.drain(100ms), "");
}

TEST(SerialDriver, AWriteThatCannotFinishTimesOutAndItsRestIsDiscarded) {
  PtyDevice device;
  RecordingClient client(serialSettings(device.portPath()));
  // Far more than a pseudo-terminal buffers while its master does not read.
  const std::string data = pattern(1 << 20);
  EXPECT_EQ(client.driver->send(data.data(), static_cast<std::uint32_t>(data.size()), 200),
            CommStatus::TimedOut);

  const std::string got = device.drain(200ms);
  EXPECT_LT(got.size(), data.size());
  EXPECT_EQ(got, data.substr(0, got.size()));
  // Nothing of the abandoned request follows the next one.
  EXPECT_EQ(client.driver->send("END", 3, 5000), CommStatus::Complete);
  EXPECT_EQ(device.drain(200ms), "END");
}

TEST(SerialDriver, TwoSendersAreServedOneAtATime) {
  PtyDevice device;
  RecordingClient client(serialSettings(device.portPath()));
  const std::string a(20000, 'a');
  const std::string b(20000, 'b');
  auto reader = std::async(std::launch::async, [&] { return device.receive(40000, 10s); });
  auto send = [&](const std::string& bytes) {
    return client.driver->send(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 10000);
  };
  auto first = std::async(std::launch::async, send, std::cref(a));
  auto second = std::async(std::launch::async, send, std::cref(b));
  EXPECT_EQ(first.get(), CommStatus::Complete);
  EXPECT_EQ(second.get(), CommStatus::Complete);
  const std::string got = reader.get();
  EXPECT_TRUE(got == a + b || got == b + a) << "the two writes were mixed";
}

TEST(SerialDriver, AbortEndsABlockedWriteAndEveryLaterOne) {
  PtyDevice device;
  RecordingClient client(serialSettings(device.portPath()));
  const std::string data = pattern(1 << 20);
  auto blocked = std::async(std::launch::async, [&] {
    return client.driver->send(data.data(), static_cast<std::uint32_t>(data.size()), 10000);
  });
  // The write fills the buffer and then waits for room that never comes.
  ASSERT_EQ(blocked.wait_for(100ms), std::future_status::timeout);
  client.driver->abortWrites();
  ASSERT_EQ(blocked.wait_for(5s), std::future_status::ready) << "abort did not end the write";
  EXPECT_EQ(blocked.get(), CommStatus::Failed);
  EXPECT_EQ(client.driver->send("x", 1, 10000), CommStatus::Failed);
  device.drain(100ms);
  EXPECT_EQ(client.driver->send("y", 1, 10000), CommStatus::Failed);
  EXPECT_EQ(device.drain(100ms), "");
}

TEST(SerialDriver, ConfiguresARaw9600BaudLine) {
  PtyDevice device;
  SerialDriver driver(serialSettings(device.portPath()), nullptr);
  const termios line = device.slaveSettings();
  EXPECT_EQ(cfgetospeed(&line), B9600);
  EXPECT_EQ(cfgetispeed(&line), B9600);
  EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD),
            static_cast<tcflag_t>(CS8 | CLOCAL | CREAD));
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | IGNBRK | BRKINT),
            0u);
  EXPECT_EQ(line.c_oflag & OPOST, 0u);
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(line.c_cc[VMIN], 1);
  EXPECT_EQ(line.c_cc[VTIME], 0);
  EXPECT_EQ(driver.portPath(), device.portPath());
}

struct LineCase {
  const char* name;
  const char* parity;
  std::int32_t flowControl;
  tcflag_t cflag;  // of PARENB | PARODD | CRTSCTS
  tcflag_t iflag;  // of IXON | IXOFF
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// Whether this kernel's pseudo-terminals keep the given control flags (recent ones force 8
// data bits without parity).
bool ptyKeeps(const PtyDevice& device, tcflag_t flags) {
  termios line = device.slaveSettings();
  const termios saved = line;
  line.c_cflag |= flags;
  tcsetattr(device.slave(), TCSANOW, &line);
  const bool kept = (device.slaveSettings().c_cflag & flags) == flags;
  tcsetattr(device.slave(), TCSANOW, &saved);
  return kept;
}

class LineOptions : public testing::TestWithParam<LineCase> {};

TEST_P(LineOptions, ReachTheTerminalOrAreRefused) {
  const LineCase& c = GetParam();
  PtyDevice device;
  CommSettings settings = serialSettings(device.portPath());
  settings.setParity(c.parity);
  settings.setFlowControl(c.flowControl);

  if (!ptyKeeps(device, c.cflag)) {
    // A line that cannot have what was asked is not opened.
    const auto [text, detail] = errorOf([&] { SerialDriver driver(settings, nullptr); });
    EXPECT_EQ(text, "Port:1, Baud:9600");
    EXPECT_EQ(detail, device.portPath() + ": line settings not supported: baud=9600 " +
                          c.parity + " data=8 stop=1");
    return;
  }
  SerialDriver driver(settings, nullptr);
  const termios line = device.slaveSettings();
  EXPECT_EQ(line.c_cflag & (PARENB | PARODD | CRTSCTS), c.cflag);
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF), c.iflag);
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

INSTANTIATE_TEST_SUITE_P(
    SerialDriver, LineOptions,
    testing::Values(LineCase{"NoParity", "parity=N", 0, 0, 0},
                    LineCase{"EvenParity", "parity=E", 0, PARENB, 0},
                    LineCase{"OddParity", "parity=O", 0, PARENB | PARODD, 0},
                    LineCase{"XonXoff", "parity=N", 1, 0, IXON | IXOFF},
                    LineCase{"Hardware", "parity=N", 2, CRTSCTS, 0},
                    LineCase{"UnknownFlowControlIsNone", "parity=N", 7, 0, 0}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(SerialDriver, PutsThePreviousConfigurationBackOnClose) {
  PtyDevice device;
  termios before = device.slaveSettings();
  before.c_lflag |= ICANON | ECHO;
  before.c_oflag |= OPOST | ONLCR;
  before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB;
  cfsetispeed(&before, B38400);
  cfsetospeed(&before, B38400);
  ASSERT_EQ(tcsetattr(device.slave(), TCSANOW, &before), 0);
  before = device.slaveSettings();

  {
    RecordingClient client(serialSettings(device.portPath()));
    const termios during = device.slaveSettings();
    ASSERT_EQ(cfgetospeed(&during), B9600);
    ASSERT_EQ(client.driver->send("x", 1, 1000), CommStatus::Complete);
  }

  const termios after = device.slaveSettings();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(std::string(after.c_cc, after.c_cc + NCCS), std::string(before.c_cc, before.c_cc + NCCS));
  EXPECT_EQ(cfgetispeed(&after), B38400);
  EXPECT_EQ(cfgetospeed(&after), B38400);
  SKIP_WITHOUT_TIOCGEXCL(device.slave());
  int exclusive = -1;
  ASSERT_EQ(ioctl(device.slave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0) << "the port must not stay exclusive after close";
}

// TIOCEXCL keeps later opens out while the port is ours. Root passes it, so the flag itself
// is looked at.
TEST(SerialDriver, ThePortIsExclusiveWhileOpen) {
  PtyDevice device;
  SKIP_WITHOUT_TIOCGEXCL(device.slave());
  RecordingClient client(serialSettings(device.portPath()));
  int exclusive = 0;
  ASSERT_EQ(ioctl(device.slave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_NE(exclusive, 0) << "the port must be exclusive while open";
}

TEST(SerialDriver, AMissingPortFailsWithThePortText) {
  test::TempDir ports;
  test::ScopedEnv dir("PYRELLE_PORT_DIR", ports.path().c_str());
  const auto fdsBefore = test::openDescriptors();
    const auto [text, detail] = errorOf([] { RecordingClient client(serialSettings("", 7)); });
  EXPECT_EQ(text, "Port:7, Baud:9600");
  EXPECT_EQ(detail, ports.path() + "/COM7: No such file or directory");
  EXPECT_EQ(test::openDescriptors(), fdsBefore);
  EXPECT_EQ(test::driverThreadCount(), 0u);
}

TEST(SerialDriver, OpensThePortTheResolverNames) {
  PtyDevice device;
  test::TempDir ports;
  ports.link("COM3", device.portPath());
  test::ScopedEnv dir("PYRELLE_PORT_DIR", ports.path().c_str());
  RecordingClient client(serialSettings("", 3));
  EXPECT_EQ(client.driver->portPath(), ports.path() + "/COM3");
  device.send("z");
  ASSERT_TRUE(client.waitFor(1, 5s));
  EXPECT_EQ(client.deliveries().front(), (Delivery{"z", CommStatus::DataReceived}));
}

TEST(SerialDriver, LineSettingsItCannotApplyFailWithThePortText) {
  PtyDevice device;
  const termios before = device.slaveSettings();
  struct Case {
    std::int32_t baud;
    const char* parity;
    const char* text;
    std::string detail;
  };
  const Case cases[] = {
      {12345, "", "Port:1, Baud:12345", device.portPath() + ": baud rate not supported: 12345"},
      {9600, "parity=M", "Port:1, Baud:9600",
       "unusable line settings: baud=9600 parity=M data=8 stop=1"},
      // One character more than the configuration text may have (49).
      {9600, "parity=N                  ", "Port:1, Baud:9600",
       "unusable line settings: baud=9600 parity=N                   data=8 stop=1"},
  };
  for (const Case& c : cases) {
    CommSettings settings = serialSettings(device.portPath());
    settings.setBaud(c.baud);
    settings.setParity(c.parity);
    const auto [text, detail] = errorOf([&] { SerialDriver driver(settings, nullptr); });
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(detail, c.detail);
  }
  const termios after = device.slaveSettings();
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before)) << "the line was touched";

  // The longest text that fits is used.
  CommSettings settings = serialSettings(device.portPath());
  settings.setParity("parity=N                 ");
  ASSERT_EQ(formatLineConfig(settings).size(), 49u);
  EXPECT_NO_THROW(SerialDriver(settings, nullptr));
}

TEST(SerialDriver, APortHeldElsewhereIsRefused) {
  PtyDevice device;
  const std::string busy = device.portPath() + ": Device or resource busy";
  const std::string locked = device.portPath() + ": Resource temporarily unavailable";

  {
    SerialDriver first(serialSettings(device.portPath()), nullptr);
    const auto [text, detail] =
        errorOf([&] { SerialDriver second(serialSettings(device.portPath()), nullptr); });
    EXPECT_EQ(text, "Port:1, Baud:9600");
    // Root passes TIOCEXCL and meets the lock; anyone else meets TIOCEXCL.
    EXPECT_TRUE(detail == busy || detail == locked) << detail;
  }
  {
    const int holder = open(device.portPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const auto [text, detail] =
        errorOf([&] { SerialDriver driver(serialSettings(device.portPath()), nullptr); });
    close(holder);
    EXPECT_EQ(text, "Port:1, Baud:9600");
    EXPECT_EQ(detail, locked);
  }
  // Once nobody holds it, it opens.
  EXPECT_NO_THROW(SerialDriver(serialSettings(device.portPath()), nullptr));
}

// A holder that uses no lock but made the terminal exclusive: root passes TIOCEXCL, so the
// driver asks for the flag.
TEST(SerialDriver, APortMadeExclusiveElsewhereIsRefused) {
  PtyDevice device;
  SKIP_WITHOUT_TIOCGEXCL(device.slave());
  ASSERT_EQ(ioctl(device.slave(), TIOCEXCL), 0);
  const auto [text, detail] =
      errorOf([&] { SerialDriver driver(serialSettings(device.portPath()), nullptr); });
  ASSERT_EQ(ioctl(device.slave(), TIOCNXCL), 0);
  EXPECT_EQ(text, "Port:1, Baud:9600");
  EXPECT_EQ(detail, device.portPath() + ": Device or resource busy");
  EXPECT_NO_THROW(SerialDriver(serialSettings(device.portPath()), nullptr));
}

struct TypeCase {
  std::int32_t type;
  bool serial;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << "type " << c.type; }

class DriverTypes : public testing::TestWithParam<TypeCase> {};

TEST_P(DriverTypes, OnlySerialTypesOpenThePort) {
  PtyDevice device;
  CommSettings settings;
  settings.init(GetParam().type, 1);
  settings.setDevicePath(device.portPath());

  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, device.portPath().c_str(), IN_OPEN), 0);
  const auto [text, detail] = errorOf([&] { SerialDriver driver(settings, nullptr); });
  char events[4096];
  const bool opened = read(watch, events, sizeof events) > 0;
  close(watch);

  EXPECT_EQ(opened, GetParam().serial);
  EXPECT_EQ(text, GetParam().serial ? "" : "Non-Serial Driver Specified.");
  EXPECT_EQ(detail, "");
}

INSTANTIATE_TEST_SUITE_P(SerialDriver, DriverTypes,
                         testing::Values(TypeCase{0, false}, TypeCase{1, true},
                                         TypeCase{2, false}, TypeCase{3, true},
                                         TypeCase{5, false}, TypeCase{6, false},
                                         TypeCase{7, false}),
                         [](const testing::TestParamInfo<TypeCase>& info) {
                           return "Type" + std::to_string(info.param.type);
                         });

TEST(SerialDriver, AHungUpPortLeavesTheReceiveThreadAsleep) {
  PtyDevice device;
  RecordingClient client(serialSettings(device.portPath()));
  device.send("A");
  ASSERT_TRUE(client.waitFor(1, 5s));

  device.hangUp();

  // A receive thread that kept polling the dead port would burn a whole core here.
  const auto cpuBefore = test::processCpuTime();
  std::this_thread::sleep_for(500ms);
  const auto cpuUsed = test::processCpuTime() - cpuBefore;
  EXPECT_LT(cpuUsed, 250ms) << "the process kept busy while idle";

  // The hang-up is told once, as the last delivery.
  EXPECT_EQ(client.deliveries(), (std::vector<Delivery>{{"A", CommStatus::DataReceived},
                                                         {"", CommStatus::ReceiveError}}));
  EXPECT_EQ(client.driver->send("x", 1, 1000), CommStatus::Failed);
  EXPECT_TRUE(client.driver->stop(2000));
}

TEST(SerialDriver, StopOnAnIdleDriverEndsBothThreadsByThemselves) {
  PtyDevice device;
    RecordingClient client(serialSettings(device.portPath()));
  EXPECT_EQ(test::driverThreadCount(), 2u);
  EXPECT_TRUE(client.driver->stop(2000));
  EXPECT_EQ(test::driverThreadCount(), 0u);
  EXPECT_EQ(client.driver->send("x", 1, 1000), CommStatus::Failed) << "no transmit thread any more";
}

TEST(SerialDriver, NoDescriptorOfThePortSurvivesExec) {
  PtyDevice device;
  const auto before = test::openDescriptors();
  SerialDriver driver(serialSettings(device.portPath()), nullptr);
  const auto after = test::openDescriptors();

  std::vector<std::string> opened;
  for (int fd : after) {
    if (before.count(fd) == 0) {
      opened.push_back(test::descriptorTarget(fd));
      EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << test::descriptorTarget(fd);
    }
  }
  const std::vector<std::string> expected = {"anon_inode:[eventfd]", "anon_inode:[eventfd]",
                                             device.portPath()};
  EXPECT_EQ(opened, expected);
}

}  // namespace
}  // namespace pyrelle
