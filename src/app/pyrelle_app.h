#pragma once
// Start-up of the window program, the same on every platform: reads the command line and the
// one setting ("LastDir"), runs the main window until it closes, and writes the setting back.
// Each platform's folder (qt/, win32/) builds the window and the store and calls it.

#include <functional>
#include <string>
#include <vector>

#include "app/settings_store.h"

namespace pyrelle {

class PyrelleDlg;

class PyrelleApp {
 public:
  // `arguments` after the program's name, split by the platform's rules and narrowed to the
  // system's code page, as the parser compares them.
  PyrelleApp(std::vector<std::string> arguments, ISettingsStore& settings);

  // Hands `dlg` the last folder and the verbose flag, calls `runModal` (which returns when the
  // window has closed) and writes the last folder back, also when unchanged or empty. Runs on
  // the window thread.
  void run(PyrelleDlg& dlg, const std::function<void()>& runModal);

 private:
  std::vector<std::string> arguments_;
  ISettingsStore& settings_;
};

}  // namespace pyrelle
