#pragma once
// Tells a station which of its ports are there, at once when ports come and go, without
// polling: inotify on the folders that hold them on Linux (port_watcher_linux.cpp); the
// registry's notice of SERIALCOMM changes, and under Wine a change notice on the prefix's
// dosdevices folder, on Windows (port_watcher_win32.cpp).

#include <functional>
#include <memory>
#include <vector>

#include "cli/upload_options.h"
#include "station/port_sighting.h"

namespace pyrelle::station {

class PortWatcher {
 public:
  using Listener = std::function<void(std::vector<PortSighting>)>;

  // Watches the ports `choices` name (every listed port when empty). `listener` runs on the
  // watcher's thread with the whole list after every change that may have changed it, and
  // once at start. Throws std::system_error when the system refuses to watch.
  PortWatcher(std::vector<cli::PortChoice> choices, Listener listener);
  // Stops and joins the thread; the listener is not called afterwards.
  ~PortWatcher();
  PortWatcher(const PortWatcher&) = delete;
  PortWatcher& operator=(const PortWatcher&) = delete;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pyrelle::station
