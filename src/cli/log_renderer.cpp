#include "cli/log_renderer.h"

#include <utility>

namespace pyrelle::cli {
namespace {

constexpr std::string_view kProgressStart = "\nSending file... record ";

// Reads decimal digits backwards from `end` (exclusive); returns where they start, or npos
// when there are none.
std::size_t digitsBefore(std::string_view text, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
  return start == end ? std::string_view::npos : start;
}

// Matches `literal` ending at `end`; returns where it starts, or npos.
std::size_t literalBefore(std::string_view text, std::size_t end, std::string_view literal) {
  if (end == std::string_view::npos || end < literal.size()) return std::string_view::npos;
  const std::size_t start = end - literal.size();
  return text.substr(start, literal.size()) == literal ? start : std::string_view::npos;
}

}  // namespace

LogRenderer::LogRenderer(Writer write) : write_(std::move(write)) {}

std::size_t LogRenderer::trailingProgressLineLength(std::string_view text) {
  // Read backwards: kProgressStart N "/" N "(bytes " N "/" N ")\n"
  constexpr std::size_t npos = std::string_view::npos;
  std::size_t at = literalBefore(text, text.size(), ")\n");
  for (std::string_view separator : {"/", "(bytes ", "/", ""}) {
    if (at == npos) return 0;
    at = digitsBefore(text, at);
    if (at == npos) return 0;
    if (!separator.empty()) at = literalBefore(text, at, separator);
  }
  at = literalBefore(text, at, kProgressStart);
  return at == npos ? 0 : text.size() - at;
}

void LogRenderer::setLog(std::string_view text) {
  if (text.substr(0, written_) != std::string_view(log_).substr(0, written_)) {
    // The new text does not continue what was written: it is a new log, written whole.
    written_ = 0;
  }
  log_.assign(text);
  writeUpTo(log_.size() - trailingProgressLineLength(log_));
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
