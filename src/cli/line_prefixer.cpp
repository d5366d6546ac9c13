#include "cli/line_prefixer.h"

#include <utility>

namespace pyrelle::cli {

LinePrefixer::LinePrefixer(std::string prefix, Writer write)
    : prefix_(std::move(prefix)), write_(std::move(write)) {}

void LinePrefixer::append(std::string_view text) {
  std::string lines;
  std::size_t end = 0;
  while ((end = text.find('\n')) != std::string_view::npos) {
    lines += prefix_;
    lines += partial_;
    lines.append(text.substr(0, end + 1));
    partial_.clear();
    text.remove_prefix(end + 1);
  }
  partial_.append(text);
  // One write for all the lines: another port's text can only come between two calls.
  if (!lines.empty()) write_(lines);
}

void LinePrefixer::finish() {
  if (partial_.empty()) return;
  std::string line = prefix_ + partial_ + "\n";
  partial_.clear();
  write_(line);
}

}  // namespace pyrelle::cli
