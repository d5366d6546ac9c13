#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "results/results_journal.h"

namespace pyrelle::results {

std::string defaultJournalPath() {
  namespace fs = std::filesystem;
  fs::path state;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && fs::path(xdg).is_absolute()) {
    state = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      const passwd* user = ::getpwuid(::getuid());
      home = user != nullptr ? user->pw_dir : "/";
    }
    state = fs::path(home) / ".local" / "state";
  }
  return (state / "pyrelle" / "results-journal.sqlite").string();
}

}  // namespace pyrelle::results
