#include "app/pyrelle_app.h"

#include <utility>

#include "app/cmd_line_info.h"
#include "window/pyrelle_dlg.h"

namespace pyrelle {

PyrelleApp::PyrelleApp(std::vector<std::string> arguments, ISettingsStore& settings)
    : arguments_(std::move(arguments)), settings_(settings) {}

void PyrelleApp::run(PyrelleDlg& dlg, const std::function<void()>& runModal) {
  const APTestCmdLineInfo cmdInfo = parseCommandLine(arguments_);
  dlg.lastDir = settings_.readLastDir();
  dlg.verboseLog = cmdInfo.verboseSwitch;
  runModal();
  settings_.writeLastDir(dlg.lastDir);
}

}  // namespace pyrelle
