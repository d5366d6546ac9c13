#include <windows.h>

#include <iterator>

#include "results/station_name.h"
#include "text/utf16.h"

namespace pyrelle::results {

std::string defaultStationName() {
  wchar_t name[256] = {};
  DWORD size = static_cast<DWORD>(std::size(name));
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) return "station";
  return utf8FromUtf16(std::wstring_view(name, size));
}

}  // namespace pyrelle::results
