// The serial driver on Windows against simulated devices on COM ports that the test's caller
// provides (scripts/test-windows starts them), named by environment variables:
//   PYRELLE_TEST_DEVICE_COM  a device that accepts program mode at once ("~pgm!" -> "~pgm!V");
//   PYRELLE_TEST_STUCK_COM   a device that stops reading the line after "~pgm!";
//   PYRELLE_TEST_GONE_COM    a device that hangs up on "~pgm!" (serves one test only).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "comm/comm_driver_client.h"
#include "comm/comm_settings.h"
#include "comm/line_dcb_win32.h"
#include "comm/overlapped_io_win32.h"
#include "comm/qx_system_error.h"
#include "comm/serial_driver.h"
#include "recording_client.h"

namespace pyrelle {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using test::Delivery;
using test::RecordingClient;

// The COM number in `variable`, or 0 when the caller provides none.
int comFromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? std::atoi(value) : 0;
}

#define REQUIRE_COM(port, variable)                                               \
  const int port = comFromEnvironment(variable);                                  \
  if (port <= 0) GTEST_SKIP() << variable " names no COM port with a simulated device"

bool runningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

CommSettings serialSettings(int port, std::int32_t flowControl = 0) {
  CommSettings settings;
  settings.init(1, port);
  settings.setBaud(9600);
  settings.setFlowControl(flowControl);
  return settings;
}

std::string portName(int port) { return "\\\\.\\COM" + std::to_string(port); }

// Sends "~pgm!" and returns once the client holds `count` deliveries (false after 5 s).
bool askProgramMode(RecordingClient& client, std::size_t count) {
  const std::string request = "~pgm!";
  if (client.driver->send(request.data(), static_cast<std::uint32_t>(request.size()), 10000) !=
      CommStatus::Complete) {
    return false;
  }
  return client.waitFor(count, milliseconds(5000));
}

// The text of the QXSystemError that making a client over `settings` raises ("" for none).
std::string openError(const CommSettings& settings) {
  try {
    RecordingClient client(settings);
  } catch (const QXSystemError& e) {
    return e.what();
  }
  return "";
}

TEST(SerialDriverWin32, DeliversEachByteAloneInArrivalOrder) {
  REQUIRE_COM(port, "PYRELLE_TEST_DEVICE_COM");
  RecordingClient client(serialSettings(port));
  ASSERT_TRUE(askProgramMode(client, 6));
  std::vector<Delivery> expected;
  for (const char c : std::string("~pgm!V")) {
    expected.push_back({std::string(1, c), CommStatus::DataReceived});
  }
  EXPECT_EQ(client.deliveries(), expected);
}

TEST(SerialDriverWin32, ZeroByteSendIsComplete) {
  REQUIRE_COM(port, "PYRELLE_TEST_DEVICE_COM");
  RecordingClient client(serialSettings(port));
  EXPECT_EQ(client.driver->send("", 0, 1000), CommStatus::Complete);
}

TEST(SerialDriverWin32, TwoSendersAreServedOneAtATime) {
  REQUIRE_COM(port, "PYRELLE_TEST_DEVICE_COM");
  RecordingClient client(serialSettings(port));
  const std::string block(2000, 'x');
  auto sendBlock = [&] {
    return client.driver->send(block.data(), static_cast<std::uint32_t>(block.size()), 10000);
  };
  auto first = std::async(std::launch::async, sendBlock);
  auto second = std::async(std::launch::async, sendBlock);
  EXPECT_EQ(first.get(), CommStatus::Complete);
  EXPECT_EQ(second.get(), CommStatus::Complete);
}

TEST(SerialDriverWin32, AWriteThatCannotFinishTimesOutAndItsRestIsDiscarded) {
  REQUIRE_COM(port, "PYRELLE_TEST_STUCK_COM");
  RecordingClient client(serialSettings(port));
  // From here on the device reads nothing (a line left full by an earlier run refuses even
  // this, which is just as good).
  const std::string request = "~pgm!";
  ASSERT_NE(client.driver->send(request.data(), 5, 1000), CommStatus::Failed);
  // Far more than the line's buffers hold, with nobody reading.
  const std::string block(1 << 20, 'x');
  const auto start = Clock::now();
  EXPECT_EQ(client.driver->send(block.data(), static_cast<std::uint32_t>(block.size()), 300),
            CommStatus::TimedOut);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, milliseconds(290));
  EXPECT_LT(took, milliseconds(3000));
  // What was not sent is gone: the line's buffers have room again for a short request.
  const std::string shortRequest(100, 'y');
  EXPECT_EQ(client.driver->send(shortRequest.data(), 100, 2000), CommStatus::Complete);
}

TEST(SerialDriverWin32, AbortEndsABlockedWriteAndEveryLaterOne) {
  REQUIRE_COM(port, "PYRELLE_TEST_STUCK_COM");
  RecordingClient client(serialSettings(port));
  const std::string block(1 << 20, 'x');
  auto blocked = std::async(std::launch::async, [&] {
    return client.driver->send(block.data(), static_cast<std::uint32_t>(block.size()), 60000);
  });
  ASSERT_EQ(blocked.wait_for(milliseconds(300)), std::future_status::timeout);
  client.driver->abortWrites();
  ASSERT_EQ(blocked.wait_for(milliseconds(5000)), std::future_status::ready);
  EXPECT_EQ(blocked.get(), CommStatus::Failed);
  EXPECT_EQ(client.driver->send("b", 1, 10000), CommStatus::Failed);
}

TEST(SerialDriverWin32, StopOnAnIdleDriverEndsBothThreadsByThemselves) {
  REQUIRE_COM(port, "PYRELLE_TEST_DEVICE_COM");
  SerialDriver driver(serialSettings(port), nullptr);
  driver.startThreads();
  EXPECT_TRUE(driver.stop(2000));
}

// The receive thread always has a comm-event wait pending on a quiet line; stopping must end
// that wait before the port and its memory go, or its late completion writes into freed memory.
TEST(SerialDriverWin32, StoppingOnAQuietLineEndsThePendingWait) {
  REQUIRE_COM(port, "PYRELLE_TEST_DEVICE_COM");
  for (int cycle = 0; cycle < 40; ++cycle) {
    auto driver = std::make_unique<SerialDriver>(serialSettings(port), nullptr);
    driver->startThreads();
    std::this_thread::sleep_for(milliseconds(20));  // the wait is pending by now
    ASSERT_TRUE(driver->stop(2000)) << "cycle " << cycle;
    driver.reset();
    // Reuse the freed memory at once, so a late write into it is seen.
    std::vector<std::unique_ptr<char[]>> reuse;
    for (int i = 0; i < 64; ++i) reuse.push_back(std::make_unique<char[]>(256));
  }
}

TEST(SerialDriverWin32, PutsThePreviousLineSettingsBackOnClose) {
  REQUIRE_COM(port, "PYRELLE_TEST_DEVICE_COM");
  auto setBaud = [&](DWORD baud) {
    const HANDLE handle = CreateFileA(portName(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return DWORD{0};
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetCommState(handle, &dcb) && baud != 0) {
      dcb.BaudRate = baud;
      if (!SetCommState(handle, &dcb)) dcb.BaudRate = 0;
    }
    CloseHandle(handle);
    return dcb.BaudRate;
  };
  ASSERT_EQ(setBaud(4800), 4800u);
  {
    RecordingClient client(serialSettings(port));
    ASSERT_TRUE(askProgramMode(client, 6));
  }
  EXPECT_EQ(setBaud(0), 4800u);
  setBaud(9600);
}

TEST(SerialDriverWin32, AMissingPortFailsWithThePortText) {
  EXPECT_EQ(openError(serialSettings(300)), "Port:300, Baud:9600");
  try {
    RecordingClient client(serialSettings(300));
  } catch (const QXSystemError& e) {
    EXPECT_EQ(e.reason(), SystemErrorReason::PortMissing) << e.detail();
  }
}

TEST(SerialDriverWin32, ANonSerialDriverTypeOpensNoPort) {
  CommSettings settings;
  settings.init(2, 300);
  EXPECT_EQ(openError(settings), "Non-Serial Driver Specified.");
}

TEST(SerialDriverWin32, APortHeldElsewhereIsRefused) {
  if (runningUnderWine()) {
    GTEST_SKIP() << "Wine does not enforce exclusive opening of a COM port";
  }
  REQUIRE_COM(port, "PYRELLE_TEST_DEVICE_COM");
  const HANDLE held = CreateFileA(portName(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  try {
    RecordingClient client(serialSettings(port));
    ADD_FAILURE() << "opened a port held elsewhere";
  } catch (const QXSystemError& e) {
    EXPECT_STREQ(e.what(), ("Port:" + std::to_string(port) + ", Baud:9600").c_str());
    EXPECT_EQ(e.reason(), SystemErrorReason::PortBusy) << e.detail();
  }
  CloseHandle(held);
}

// A device unplugged or hung up: the client is told once, and the driver reads no more (a
// driver that went on would report it again and again, and keep the process busy).
TEST(SerialDriverWin32, ADeviceThatHangsUpIsToldOnceAndNothingMoreIsRead) {
  REQUIRE_COM(port, "PYRELLE_TEST_GONE_COM");
  RecordingClient client(serialSettings(port));
  const std::string request = "~pgm!";
  ASSERT_EQ(client.driver->send(request.data(), 5, 10000), CommStatus::Complete);
  ASSERT_TRUE(client.waitFor(1, milliseconds(5000)));
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(client.deliveries(), (std::vector<Delivery>{{"", CommStatus::ReceiveError}}));
  EXPECT_EQ(client.driver->send("x", 1, 1000), CommStatus::Failed);
  EXPECT_TRUE(client.driver->stop(2000));
}

// The line as the driver set it up, read through a second handle while the driver holds the
// port (Wine lets it open; Windows keeps the port to its first opener). Wine reads back the
// framing, the XON and XOFF characters and the flow control, but neither DTR nor RTS: a
// pseudo-terminal has no modem lines, and Wine then reports both on, handshake or not (see
// LineDcb below).
struct FlowCase {
  const char* name;
  std::int32_t flowControl;
  bool xonXoff;
  bool hardware;
};

class LineWhileOpen : public ::testing::TestWithParam<FlowCase> {};

TEST_P(LineWhileOpen, IsTheOneSetUp) {
  REQUIRE_COM(port, "PYRELLE_TEST_DEVICE_COM");
  RecordingClient client(serialSettings(port, GetParam().flowControl));
  const HANDLE other = CreateFileA(portName(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
  if (other == INVALID_HANDLE_VALUE) {
    GTEST_SKIP() << "the port is kept to its first opener here, so its line cannot be read "
                    "while the driver holds it";
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  const bool read = GetCommState(other, &dcb);
  CloseHandle(other);
  ASSERT_TRUE(read);
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.XonChar, 0x11);
  EXPECT_EQ(dcb.XoffChar, 0x13);
  EXPECT_EQ(dcb.fOutX, GetParam().xonXoff);
  EXPECT_EQ(dcb.fInX, GetParam().xonXoff);
  EXPECT_EQ(dcb.fOutxCtsFlow, GetParam().hardware);
}

const FlowCase kFlowCases[] = {
    {"None", 0, false, false},
    {"XonXoff", 1, true, false},
    {"Hardware", 2, false, true},
    {"UnknownIsNone", 7, false, false},
};

INSTANTIATE_TEST_SUITE_P(SerialDriverWin32, LineWhileOpen, ::testing::ValuesIn(kFlowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole DCB the driver gives the port, DTR included.
TEST(LineDcb, CarriesTheLineAndTheHandshakeOfEachFlowControl) {
  struct Expected {
    std::int32_t flowControl;
    bool ctsDsr;
    DWORD dtr;
    DWORD rts;
    bool xonXoff;
  };
  const Expected table[] = {
      {0, false, DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE, false},
      {1, false, DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE, true},
      {2, true, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_HANDSHAKE, false},
      {7, false, DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE, false},
  };
  for (const Expected& row : table) {
    SCOPED_TRACE("flow control " + std::to_string(row.flowControl));
    DCB dcb{};
    ASSERT_EQ(buildLineDcb("baud=9600 parity=N data=8 stop=1", row.flowControl, dcb), 0u);
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fNull, 0u) << "NUL bytes are data";
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.XoffChar, 0x13);
    EXPECT_EQ(dcb.fOutxCtsFlow, row.ctsDsr);
    EXPECT_EQ(dcb.fOutxDsrFlow, row.ctsDsr);
    EXPECT_EQ(dcb.fDtrControl, row.dtr);
    EXPECT_EQ(dcb.fRtsControl, row.rts);
    EXPECT_EQ(dcb.fOutX, row.xonXoff);
    EXPECT_EQ(dcb.fInX, row.xonXoff);
  }
}

TEST(LineDcb, ATextTheSystemRefusesGivesItsError) {
  DCB dcb{};
  EXPECT_NE(buildLineDcb("baud=fast", 0, dcb), 0u);
}

// Stopping ends the receive thread's pending comm-event wait through the port's event mask,
// which every driver honours, and cancels it only when that did not end it: some drivers do
// not honour a cancel of this wait, which would then keep the thread for ever. (Wine honours
// both, so how the wait ended is what tells.)
TEST(OverlappedIo, APendingCommEventWaitEndsThroughTheEventMask) {
  REQUIRE_COM(port, "PYRELLE_TEST_DEVICE_COM");
  const HANDLE handle = CreateFileA(portName(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetCommMask(handle, EV_RXCHAR));
  OVERLAPPED io{};
  io.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD events = 0;
  ASSERT_FALSE(WaitCommEvent(handle, &events, &io)) << "the quiet line had an event";
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(endCommWait(handle, io), IoEnd::Completed) << "the cancel ended it, not the mask";
  EXPECT_TRUE(HasOverlappedIoCompleted(&io));
  DWORD mask = EV_RXCHAR;
  EXPECT_TRUE(GetCommMask(handle, &mask));
  EXPECT_EQ(mask, 0u);
  CloseHandle(io.hEvent);
  CloseHandle(handle);
}

TEST(OverlappedIo, CancellingAPendingReadEndsIt) {
  REQUIRE_COM(port, "PYRELLE_TEST_DEVICE_COM");
  const HANDLE handle = CreateFileA(portName(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  ASSERT_TRUE(SetCommTimeouts(handle, &timeouts));
  OVERLAPPED io{};
  io.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  char byte = 0;
  DWORD got = 0;
  const bool done = ReadFile(handle, &byte, 1, &got, &io) != 0;
  const DWORD error = done ? 0 : GetLastError();
  if (done) {
    CloseHandle(io.hEvent);
    CloseHandle(handle);
    GTEST_SKIP() << "this system answers a read of a quiet line at once: nothing to cancel";
  }
  ASSERT_EQ(error, static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(cancelIo(handle, io), IoEnd::Cancelled);
  EXPECT_TRUE(HasOverlappedIoCompleted(&io));
  EXPECT_EQ(cancelIo(handle, io), IoEnd::Completed) << "an ended operation is left alone";
  CloseHandle(io.hEvent);
  CloseHandle(handle);
}

// Texts of the system are its own words in the user's language, in UTF-8 whatever the ANSI
// code page. Run on its own with LC_ALL=ru_RU.UTF-8 (see CMakeLists.txt): Wine's Russian
// texts are not ASCII, and its code page is then 1251.
TEST(SerialDriverWin32SystemText, AMissingPortIsDescribedInTheUsersLanguage) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words(text, length);
  LocalFree(text);
  while (!words.empty() && std::wstring_view(L" .\r\n").find(words.back()) != std::wstring_view::npos) {
    words.pop_back();
  }
  char utf8[512] = {};
  ASSERT_GT(WideCharToMultiByte(CP_UTF8, 0, words.c_str(), -1, utf8, sizeof utf8, nullptr, nullptr), 0);
  const std::string expected = utf8;
  ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](char c) { return c & 0x80; }))
      << "run with a language whose texts are not ASCII (LC_ALL=ru_RU.UTF-8): " << expected;
  try {
    RecordingClient client(serialSettings(300));
    ADD_FAILURE() << "COM300 opened";
  } catch (const QXSystemError& e) {
    EXPECT_EQ(e.detail(), "\\\\.\\COM300: CreateFile: " + expected);
  }
}

}  // namespace
}  // namespace pyrelle
