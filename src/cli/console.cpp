#include "cli/console.h"

#include "cli/terminal.h"
#include "cli/terminal_text.h"

namespace pyrelle::cli {

void OutputStream::writeRaw(std::string_view bytes) {
  const int error = writeAll(fd_, bytes);
  if (error != 0 && error_ == 0) error_ = error;
}

void OutputStream::write(std::string_view text) {
  if (terminal_) {
    writeRaw(visibleText(text));
  } else {
    writeRaw(text);
  }
}

Console::Console(OutputStream out, OutputStream err, bool logToErr)
    : out_(out),
      err_(err),
      logToErr_(logToErr),
      progressAllowed_(out.terminal() && err.terminal()) {}

void Console::writeOut(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  writeTo(out_, text);
}

void Console::writeErr(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  writeTo(err_, text);
}

void Console::writeLog(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  writeTo(logToErr_ ? err_ : out_, text);
}

void Console::setProgressAllowed(bool allowed) {
  std::lock_guard<std::mutex> lock(mutex_);
  progressAllowed_ = allowed;
}

bool Console::progressAllowed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return progressAllowed_;
}

void Console::showProgress(std::size_t bar, std::string_view line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!progressAllowed_) return;
  const bool added = bars_.find(bar) == bars_.end();
  bars_[bar].assign(line);
  if (added) eraseBars();
  drawBars(!added);
}

void Console::hideProgress(std::size_t bar) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bars_.erase(bar) == 0) return;
  eraseBars();
  drawBars(false);
}

int Console::outputError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return out_.error();
}

void Console::writeTo(OutputStream& stream, std::string_view text) {
  // The bars share the screen only when the stream is a terminal as well.
  const bool lift = drawnLines_ > 0 && (&stream == &err_ || stream.terminal());
  if (lift) eraseBars();
  stream.write(text);
  if (lift) drawBars(false);
}

// Leaves the cursor at the start of the first bar line, which is empty.
void Console::eraseBars() {
  if (drawnLines_ == 0) return;
  std::string bytes = "\r\x1b[K";
  for (std::size_t i = 1; i < drawnLines_; ++i) bytes += "\x1b[A\x1b[K";
  err_.writeRaw(bytes);
  drawnLines_ = 0;
}

// `fromFirstLine`: the bars are on the screen already and are drawn over in place.
void Console::drawBars(bool fromFirstLine) {
  if (bars_.empty()) return;
  // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) about "literal" + string.
  std::string bytes = "\r";
  if (fromFirstLine) {
    for (std::size_t i = 1; i < drawnLines_; ++i) bytes += "\x1b[A";
  }
  bool first = true;
  for (const auto& [bar, line] : bars_) {
    if (!first) bytes += "\n\r";
    first = false;
    // The lines are our own ASCII text plus port names; visibleText keeps them harmless.
    bytes += visibleText(line);
    bytes += "\x1b[K";
  }
  err_.writeRaw(bytes);
  drawnLines_ = bars_.size();
}

}  // namespace pyrelle::cli
