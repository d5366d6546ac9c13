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

void sortByNumber(std::vector<std::pair<std::string, std::string>>& ports) {
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) {
    return comKey(a.first) < comKey(b.first);
  });
}

// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM holds one value per port, named after the driver's
// device and holding the COM name: COM name and device ("COM3", "\Device\Serial0").
std::vector<std::pair<std::string, std::string>> registryPorts() {
  std::vector<std::pair<std::string, std::string>> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return ports;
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
    ports.emplace_back(utf8FromUtf16(std::wstring_view(com, std::wcslen(com))),
                       utf8FromUtf16(std::wstring_view(device, deviceLength)));
  }
  RegCloseKey(key);
  return ports;
}

// Under Wine a COM port is a link $WINEPREFIX/dosdevices/comN. Wine fills SERIALCOMM from the
// links it finds when the prefix starts; one made later opens, but shows up neither there nor
// in QueryDosDevice. Its name and "dosdevices\comN" for each such link; none outside Wine.
std::vector<std::pair<std::string, std::string>> wineLinks() {
  std::vector<std::pair<std::string, std::string>> ports;
  const std::string folder = wineDosDevicesFolder();
  if (folder.empty()) return ports;
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW((utf16FromUtf8(folder) + L"\\com*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return ports;
  do {
    const std::wstring name = entry.cFileName;
    if (name.size() < 4 || name.find_first_not_of(L"0123456789", 3) != std::wstring::npos ||
        name[3] == L'0') {
      continue;
    }
    ports.emplace_back("COM" + utf8FromUtf16(name.substr(3)),
                       "dosdevices\\" + utf8FromUtf16(name));
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return ports;
}

// Every COM port once: the registry's, then Wine's links that it does not show.
std::vector<std::pair<std::string, std::string>> allPorts() {
  std::vector<std::pair<std::string, std::string>> ports = registryPorts();
  for (auto& link : wineLinks()) {
    const bool known = std::any_of(ports.begin(), ports.end(), [&](const auto& port) {
      return _stricmp(port.first.c_str(), link.first.c_str()) == 0;
    });
    if (!known) ports.push_back(std::move(link));
  }
  sortByNumber(ports);
  return ports;
}

}  // namespace

std::vector<std::string> listSerialPorts() {
  std::vector<std::string> lines;
  for (const auto& [com, device] : allPorts()) lines.push_back(com + "  " + device);
  return lines;
}

std::vector<std::string> listedPortNames() {
  std::vector<std::string> names;
  for (const auto& [com, device] : allPorts()) names.push_back(com);
  return names;
}

// The adapter's USB details would come from SetupAPI; not read yet.
UsbAdapter usbAdapterOf(const std::string& /*device*/) { return {}; }

std::string adapterSerial(const std::string& device) { return usbAdapterOf(device).serial; }

std::string wineDosDevicesFolder() {
  // Wine's own export, absent on Windows: the DOS name of a Unix path.
  using DosName = WCHAR* (*)(const char*);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto dosName = kernel == nullptr ? nullptr
                       : reinterpret_cast<DosName>(reinterpret_cast<void*>(
                             GetProcAddress(kernel, "wine_get_dos_file_name")));
  if (dosName == nullptr) return {};
  std::string prefix;
  if (const char* value = std::getenv("WINEPREFIX"); value != nullptr && *value != '\0') {
    prefix = value;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    prefix = std::string(home) + "/.wine";
  } else {
    return {};
  }
  WCHAR* folder = dosName((prefix + "/dosdevices").c_str());
  if (folder == nullptr) return {};
  std::string path = utf8FromUtf16(folder);
  HeapFree(GetProcessHeap(), 0, folder);
  return path;
}

}  // namespace pyrelle::cli
