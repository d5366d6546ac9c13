#include "cli/log_renderer.h"

#include <utility>

namespace pyrelle::cli {

LogRenderer::LogRenderer(Writer write) : write_(std::move(write)) {}

void LogRenderer::setLog(std::string_view text, std::string_view provisional) {
  std::string next(text);
  next += provisional;
  if (std::string_view(next).substr(0, written_) != std::string_view(log_).substr(0, written_)) {
    // The new text does not continue what was written: it is a new log, written whole.
    written_ = 0;
  }
  log_ = std::move(next);
  writeUpTo(text.size());
}

void LogRenderer::appendLog(std::string_view text) {
  // A progress line that was showing stays in the log above the new text.
  log_.append(text);
  writeUpTo(log_.size());
}

void LogRenderer::finish() { writeUpTo(log_.size()); }

void LogRenderer::writeUpTo(std::size_t end) {
  if (end <= written_) return;
  const std::size_t from = written_;
  written_ = end;
  write_(std::string_view(log_).substr(from, end - from));
}

}  // namespace pyrelle::cli
