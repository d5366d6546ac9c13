#include "cli/console.h"

#include <unistd.h>

#include <cerrno>

#include "cli/terminal_text.h"

namespace pyrelle::cli {

void OutputStream::writeRaw(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void OutputStream::write(std::string_view text) const {
  if (terminal_) {
    writeRaw(visibleText(text));
  } else {
    writeRaw(text);
  }
}

void Console::writeOut(std::string_view text) {
  // The bar shares the screen only when standard output is a terminal as well.
  const bool lift = progressShown_ && out_.terminal();
  if (lift) err_.writeRaw("\r\x1b[K");
  out_.write(text);
  if (lift) redrawProgress();
}

void Console::writeErr(std::string_view text) {
  const bool lift = progressShown_;
  if (lift) err_.writeRaw("\r\x1b[K");
  err_.write(text);
  if (lift) redrawProgress();
}

void Console::showProgress(std::string_view line) {
  if (!err_.terminal()) return;
  progressLine_.assign(line);
  redrawProgress();
  progressShown_ = true;
}

void Console::hideProgress() {
  if (!progressShown_) return;
  err_.writeRaw("\r\x1b[K");
  progressShown_ = false;
}

void Console::redrawProgress() {
  // The line is our own ASCII text; visibleText keeps it as it is.
  // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) about "literal" + string.
  std::string line = "\r";
  line += visibleText(progressLine_);
  line += "\x1b[K";
  err_.writeRaw(line);
}

}  // namespace pyrelle::cli
