#include "station/port_watcher.h"

#include <windows.h>

#include <system_error>
#include <thread>

#include "cli/port_listing.h"
#include "text/utf16.h"

namespace pyrelle::station {
namespace {

std::system_error systemError(const char* what, DWORD error = GetLastError()) {
  return std::system_error(static_cast<int>(error), std::system_category(), what);
}

}  // namespace

// The registry tells of every change under HKLM\HARDWARE\DEVICEMAP (SERIALCOMM is made when
// the first port comes). Under Wine it does not: a COM link made in the prefix's dosdevices
// folder shows up only there, and that folder's change notice (inotify below) tells of it.
class PortWatcher::Impl {
 public:
  Impl(std::vector<cli::PortChoice> choices, Listener listener)
      : choices_(std::move(choices)), listener_(std::move(listener)) {
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    registryChanged_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (stop_ == nullptr || registryChanged_ == nullptr) {
      const std::system_error error = systemError("CreateEvent");
      closeHandles();
      throw error;
    }
    const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP", 0,
                                         KEY_NOTIFY | KEY_READ, &deviceMap_);
    if (opened != ERROR_SUCCESS) {
      deviceMap_ = nullptr;
      closeHandles();
      throw systemError("RegOpenKeyEx HKLM\\HARDWARE\\DEVICEMAP", static_cast<DWORD>(opened));
    }
    if (const std::string folder = cli::wineDosDevicesFolder(); !folder.empty()) {
      const HANDLE change = FindFirstChangeNotificationW(
          utf16FromUtf8(folder).c_str(), FALSE,
          FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME);
      if (change != INVALID_HANDLE_VALUE) folderChanged_ = change;
    }
    thread_ = std::thread([this] { run(); });
  }

  ~Impl() {
    SetEvent(stop_);
    thread_.join();
    closeHandles();
  }

 private:
  void closeHandles() {
    if (folderChanged_ != nullptr) FindCloseChangeNotification(folderChanged_);
    if (deviceMap_ != nullptr) RegCloseKey(deviceMap_);
    for (HANDLE event : {stop_, registryChanged_}) {
      if (event != nullptr) CloseHandle(event);
    }
  }

  // The notice is asked for on this thread, which lives as long as the watch.
  void askRegistry() {
    RegNotifyChangeKeyValue(deviceMap_, TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                            registryChanged_, TRUE);
  }

  void run() {
    askRegistry();
    listener_(scanPorts(choices_, {}));
    HANDLE waits[3] = {stop_, registryChanged_, folderChanged_};
    const DWORD count = folderChanged_ != nullptr ? 3 : 2;
    for (;;) {
      const DWORD woken = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
      if (woken == WAIT_OBJECT_0 + 1) {
        askRegistry();
      } else if (woken == WAIT_OBJECT_0 + 2) {
        FindNextChangeNotification(folderChanged_);
      } else {
        return;
      }
      listener_(scanPorts(choices_, {}));
    }
  }

  std::vector<cli::PortChoice> choices_;
  Listener listener_;
  HANDLE stop_ = nullptr;
  HANDLE registryChanged_ = nullptr;
  HANDLE folderChanged_ = nullptr;
  HKEY deviceMap_ = nullptr;
  std::thread thread_;
};

PortWatcher::PortWatcher(std::vector<cli::PortChoice> choices, Listener listener)
    : impl_(std::make_unique<Impl>(std::move(choices), std::move(listener))) {}

PortWatcher::~PortWatcher() = default;

}  // namespace pyrelle::station
