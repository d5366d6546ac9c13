// The serial driver on Windows against simulated devices on COM ports that the test's caller
// provides (scripts/test-windows starts them), named by environment variables:
//   PYRELLE_TEST_DEVICE_COM  a device that accepts program mode at once ("~pgm!" -> "~pgm!V");
//   PYRELLE_TEST_STUCK_COM   a device that stops reading the line after "~pgm!".
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_driver_client.h"
#include "comm/comm_settings.h"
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

CommSettings serialSettings(int port) {
  CommSettings settings;
  settings.init(1, port);
  settings.setBaud(9600);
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

}  // namespace
}  // namespace pyrelle
