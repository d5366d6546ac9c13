#include "station/port_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "comm/port_resolver.h"

namespace pyrelle::station {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kRemovals = IN_DELETE | IN_MOVED_FROM;

// Which entries of a watched folder matter: a change to any other (a terminal opened in
// /dev/pts, a disk in /dev) does not make the station look again.
struct Interest {
  bool everything = false;
  std::set<std::string> names;
  std::vector<std::string> patterns;  // matched against the entry's name

  bool covers(const std::string& name) const {
    if (everything || names.count(name) > 0) return true;
    for (const std::string& pattern : patterns) {
      if (patternMatches(pattern, name)) return true;
    }
    return false;
  }
};

using Interests = std::map<std::string, Interest>;  // by folder

// Notes interest in `name` inside `folder`; a folder that does not exist yet is watched in its
// nearest ancestor that does, for the part of the path that leads to it (a port folder or
// /dev/serial/by-id made later is seen, and then watched itself).
void addInterest(Interests& interests, fs::path folder, const std::string& name, bool everything) {
  std::error_code error;
  std::string leadingTo;
  while (!folder.empty() && !fs::is_directory(folder, error)) {
    if (folder == folder.parent_path()) return;
    leadingTo = folder.filename().string();
    folder = folder.parent_path();
  }
  Interest& interest = interests[folder.empty() ? std::string(".") : folder.string()];
  if (!leadingTo.empty()) {
    interest.names.insert(leadingTo);
  } else if (everything) {
    interest.everything = true;
  } else if (name.find_first_of("*?[") != std::string::npos) {
    interest.patterns.push_back(name);
  } else {
    interest.names.insert(name);
  }
}

void addPath(Interests& interests, const fs::path& path) {
  addInterest(interests, path.parent_path(), path.filename().string(), false);
}

// Where the port folder's COM links lead, there or not: an adapter that goes away leaves its
// link dangling, and one that comes back makes it whole again.
void addLinkTargets(Interests& interests) {
  const fs::path folder = portLinkFolder();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    fs::path target = fs::read_symlink(entry.path(), error);
    if (error) continue;
    if (target.is_relative()) target = folder / target;
    addPath(interests, target.lexically_normal());
  }
}

// Where entries that can change the list live, and which of them matter.
Interests interestsOf(const std::vector<cli::PortChoice>& choices,
                      const std::vector<PortSighting>& found) {
  Interests interests;
  bool comLinks = choices.empty();
  if (choices.empty()) {
    // Every listed port: the port folder's links, and the kernel's serial devices in /dev.
    addInterest(interests, portLinkFolder(), {}, true);
    addInterest(interests, "/dev", "tty*", false);
  }
  for (const cli::PortChoice& choice : choices) {
    if (!choice.devicePath.empty()) {
      addPath(interests, choice.devicePath);
    } else if (choice.pattern) {
      addInterest(interests, portLinkFolder(), choice.name, false);
      comLinks = true;
    } else {
      addPath(interests, resolvePortPath(choice.number));
      comLinks = true;
    }
  }
  if (comLinks) addLinkTargets(interests);
  for (const PortSighting& seen : found) addPath(interests, seen.device);
  return interests;
}

}  // namespace

class PortWatcher::Impl {
 public:
  Impl(std::vector<cli::PortChoice> choices, Listener listener)
      : choices_(std::move(choices)), listener_(std::move(listener)) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
      const int error = errno;
      ::close(inotify_);
      throw std::system_error(error, std::generic_category(), "eventfd");
    }
    // Watched before the first look, so nothing that comes meanwhile is missed.
    refreshWatches({});
    thread_ = std::thread([this] { run(); });
  }

  ~Impl() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(wake_);
    ::close(inotify_);
  }

 private:
  void run() {
    look({});
    for (;;) {
      pollfd fds[2] = {{wake_, POLLIN, 0}, {inotify_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents != 0) return;
      if (fds[1].revents == 0) continue;
      std::set<std::string> removed;
      if (readEvents(removed)) look(removed);
    }
  }

  // Reads every pending event. true when one of them matters; `removed` gets the paths of
  // the entries that went away.
  bool readEvents(std::set<std::string>& removed) {
    bool matters = false;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
      const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
      if (length <= 0) break;
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        const auto folder = folders_.find(event->wd);
        if (folder == folders_.end()) {
          matters = true;  // an overflow, or a folder that went: look again
          continue;
        }
        if (event->len == 0) {
          matters = true;  // the folder itself went or moved
          continue;
        }
        const std::string name = event->name;
        if (!interests_[folder->second].covers(name)) continue;
        matters = true;
        if ((event->mask & kRemovals) != 0) removed.insert(folder->second + "/" + name);
      }
    }
    return matters;
  }

  void look(const std::set<std::string>& removed) {
    std::vector<PortSighting> found = scanPorts(choices_, removed);
    refreshWatches(found);
    listener_(std::move(found));
  }

  void refreshWatches(const std::vector<PortSighting>& found) {
    interests_ = interestsOf(choices_, found);
    for (auto it = folders_.begin(); it != folders_.end();) {
      if (interests_.count(it->second) == 0) {
        ::inotify_rm_watch(inotify_, it->first);
        it = folders_.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& [folder, interest] : interests_) {
      const int wd = ::inotify_add_watch(inotify_, folder.c_str(), kFolderEvents);
      // A folder that cannot be watched (gone meanwhile, no permission) is looked at again
      // at the next change elsewhere.
      if (wd >= 0) folders_[wd] = folder;
    }
  }

  std::vector<cli::PortChoice> choices_;
  Listener listener_;
  int inotify_ = -1;
  int wake_ = -1;
  std::map<int, std::string> folders_;  // watch descriptor -> folder
  Interests interests_;
  std::thread thread_;
};

PortWatcher::PortWatcher(std::vector<cli::PortChoice> choices, Listener listener)
    : impl_(std::make_unique<Impl>(std::move(choices), std::move(listener))) {}

PortWatcher::~PortWatcher() = default;

}  // namespace pyrelle::station
