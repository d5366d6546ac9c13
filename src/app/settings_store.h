#pragma once
// The window program's one setting, "LastDir", and where it lives on every platform: under the
// company, then the application's name (the executable's base name), the value "LastDir". Each
// platform's store implements ISettingsStore over its own facility.

#include <string>

namespace pyrelle {

inline constexpr const char* kSettingsCompany = "QX Technologies";
inline constexpr const char* kLastDirValue = "LastDir";

class ISettingsStore {
 public:
  virtual ~ISettingsStore() = default;
  // The stored folder (UTF-8); empty when there is none or it cannot be read.
  virtual std::string readLastDir() = 0;
  // A store that cannot be written is ignored: nothing is reported.
  virtual void writeLastDir(const std::string& lastDir) = 0;
};

}  // namespace pyrelle
