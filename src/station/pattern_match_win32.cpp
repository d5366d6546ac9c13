#include <windows.h>
#include <shlwapi.h>

#include "station/port_sighting.h"
#include "text/utf16.h"

namespace pyrelle::station {

bool patternMatches(const std::string& pattern, const std::string& name) {
  // One pattern, not a list: ';' and blanks in it are plain characters.
  return PathMatchSpecExW(utf16FromUtf8(name).c_str(), utf16FromUtf8(pattern).c_str(),
                          PMSF_NORMAL) == S_OK;
}

}  // namespace pyrelle::station
