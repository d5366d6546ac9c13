#pragma once
// "LastDir" in QSettings, per user: ~/.config/QX Technologies/<appName>.conf on Linux.

#include <QString>
#include <string>
#include <utility>

#include "app/settings_store.h"

namespace pyrelle {

class QtSettingsStore final : public ISettingsStore {
 public:
  explicit QtSettingsStore(QString appName) : appName_(std::move(appName)) {}
  std::string readLastDir() override;
  void writeLastDir(const std::string& lastDir) override;

 private:
  QString appName_;
};

}  // namespace pyrelle
