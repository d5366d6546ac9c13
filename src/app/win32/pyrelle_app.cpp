#include "app/win32/pyrelle_app.h"

#include <utility>

#include "app/cmd_line_info.h"
#include "app/win32/about_dlg.h"
#include "app/win32/last_dir_store.h"
#include "window/pyrelle_dlg.h"
#include "window/win32/win32_text.h"

namespace pyrelle {

PyrelleApp::PyrelleApp(HINSTANCE instance, std::vector<std::wstring> arguments,
                       std::wstring appName)
    : instance_(instance), arguments_(std::move(arguments)), appName_(std::move(appName)) {}

std::wstring PyrelleApp::applicationName() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  const auto slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind(L'.');
  if (dot != std::wstring::npos && dot > 0) name.resize(dot);
  return name;
}

void PyrelleApp::run() {
  // Narrowed to the system's code page, as the parser compares them.
  std::vector<std::string> arguments;
  for (std::size_t i = 1; i < arguments_.size(); ++i) arguments.push_back(toAnsi(arguments_[i]));
  const APTestCmdLineInfo cmdInfo = parseCommandLine(arguments);

  registerControlClasses();
  const std::wstring lastDir = readLastDir(appName_);

  PyrelleView view(instance_, appName_,
                   [instance = instance_](HWND owner) { showAboutDlg(instance, owner); });
  view.setOpenFileName(openFileName);
  {
    // The behaviour goes first, so a running upload has stopped before the view it reported
    // to is gone.
    PyrelleDlg dlg(view);
    view.bind(&dlg);
    dlg.lastDir = toUtf8(lastDir);
    dlg.verboseLog = cmdInfo.verboseSwitch;
    view.runModal();
    // Always written, also when unchanged or empty; a key that cannot be written is ignored.
    writeLastDir(appName_, toWide(dlg.lastDir));
    view.bind(nullptr);
  }
}

}  // namespace pyrelle
