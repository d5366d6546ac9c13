#pragma once
// Helpers of the window tests and the screenshot driver: temporary folders, S-record images,
// bounded waits that keep the event loop running.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace pyrelle::test {

inline constexpr auto kWaitLimit = std::chrono::seconds(30);

// A folder that is removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One S-record line with a correct byte count and checksum.
std::string srecord(char type, std::uint32_t address, int addressBytes,
                    const std::vector<std::uint8_t>& data);

// Header (Target HW ID 00000003, Sub Device ID 00001002), `dataRecords` S1 records of 16
// bytes, S9 end record.
struct TestImage {
  std::vector<std::string> lines;
  int totalBytes = 0;  // sum of the records' byte counts
  std::string text() const;  // the lines, each ending with "\n"
};
TestImage makeImage(int dataRecords);

void writeFile(const std::filesystem::path& path, const std::string& text);

// Acts on the next modal window as soon as it is up, then closes it if `act` left it open, so
// that a test never waits for a person. Gives up when none comes up within the limit.
void onNextModal(std::function<void(QWidget*)> act,
                 std::chrono::milliseconds limit = kWaitLimit);

// Processes events until `condition` holds or the limit passes; true when it held.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = kWaitLimit);

}  // namespace pyrelle::test
