#pragma once
// "LastDir" in the per-user registry: HKEY_CURRENT_USER\Software\QX Technologies\<appName>,
// a REG_SZ value directly in that key.

#include <string>
#include <utility>

#include "app/settings_store.h"

namespace pyrelle {

class RegistrySettingsStore final : public ISettingsStore {
 public:
  explicit RegistrySettingsStore(std::wstring appName) : appName_(std::move(appName)) {}
  std::string readLastDir() override;
  // A key that cannot be opened or written is ignored.
  void writeLastDir(const std::string& lastDir) override;

 private:
  std::wstring appName_;
};

}  // namespace pyrelle
