#include "app/win32/window_program.h"

#include <utility>

#include "app/pyrelle_app.h"
#include "app/win32/about_dlg.h"
#include "app/win32/registry_settings_store.h"
#include "window/pyrelle_dlg.h"
#include "window/win32/win32_text.h"

namespace pyrelle {

std::wstring win32ApplicationName() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  const auto slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind(L'.');
  if (dot != std::wstring::npos && dot > 0) name.resize(dot);
  return name;
}

void runWin32WindowProgram(HINSTANCE instance, const std::vector<std::wstring>& arguments,
                           const std::wstring& appName, PyrelleView::OpenFileName openFileName) {
  std::vector<std::string> narrowed;
  for (std::size_t i = 1; i < arguments.size(); ++i) narrowed.push_back(toAnsi(arguments[i]));
  RegistrySettingsStore settings(appName);

  registerControlClasses();
  PyrelleView view(instance, appName, [instance](HWND owner) { showAboutDlg(instance, owner); });
  view.setOpenFileName(std::move(openFileName));
  {
    // The behaviour goes first, so a running upload has stopped before the view it reported
    // to is gone.
    PyrelleDlg dlg(view);
    view.bind(&dlg);
    PyrelleApp(std::move(narrowed), settings).run(dlg, [&] { view.runModal(); });
    view.bind(nullptr);
  }
}

}  // namespace pyrelle
