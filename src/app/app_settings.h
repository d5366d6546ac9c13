#pragma once
// Where the window program keeps its one setting, on every platform: under the company, then
// the application's name (the executable's base name), the value "LastDir".

namespace pyrelle {

inline constexpr const char* kSettingsCompany = "QX Technologies";
inline constexpr const char* kLastDirValue = "LastDir";

}  // namespace pyrelle
