#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <utility>

#include "cli/port_listing.h"
#include "text/utf16.h"

namespace pyrelle::cli {
namespace {

// "COM10" after "COM9": the number, then the name.
std::pair<unsigned long, std::string> comKey(const std::string& line) {
  const std::size_t digits = line.find_first_of("0123456789");
  const unsigned long number =
      digits == std::string::npos ? 0 : std::strtoul(line.c_str() + digits, nullptr, 10);
  return {number, line};
}

}  // namespace

// The system's list of serial ports: HKLM\HARDWARE\DEVICEMAP\SERIALCOMM holds one value per
// port, named after the driver's device and holding the COM name ("COM3  \Device\Serial0").
std::vector<std::string> listSerialPorts() {
  std::vector<std::string> lines;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return lines;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t device[256];
    wchar_t com[64];
    DWORD deviceLength = sizeof device / sizeof device[0];
    DWORD comBytes = sizeof com - sizeof com[0];  // room for the terminating NUL added below
    DWORD type = 0;
    const LSTATUS status = RegEnumValueW(key, index, device, &deviceLength, nullptr, &type,
                                         reinterpret_cast<BYTE*>(com), &comBytes);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    com[comBytes / sizeof com[0]] = L'\0';
    const std::wstring comName(com, std::wcslen(com));
    lines.push_back(utf8FromUtf16(comName) + "  " +
                    utf8FromUtf16(std::wstring_view(device, deviceLength)));
  }
  RegCloseKey(key);
  std::sort(lines.begin(), lines.end(),
            [](const std::string& a, const std::string& b) { return comKey(a) < comKey(b); });
  return lines;
}

// The USB serial number of a COM port's adapter would come from SetupAPI; not read yet.
std::string adapterSerial(const std::string& /*device*/) { return {}; }

}  // namespace pyrelle::cli
