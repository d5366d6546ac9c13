#pragma once
// With several ports the logs share one stream: each port's text is cut into whole lines, and
// each line is written in one piece, led by the port's name.

#include <functional>
#include <string>
#include <string_view>

namespace pyrelle::cli {

class LinePrefixer {
 public:
  using Writer = std::function<void(std::string_view)>;

  // `write` receives whole lines, each beginning with `prefix` and ending with "\n".
  LinePrefixer(std::string prefix, Writer write);

  void append(std::string_view text);
  // Writes an unfinished last line, ended with "\n".
  void finish();

 private:
  std::string prefix_;
  Writer write_;
  std::string partial_;
};

}  // namespace pyrelle::cli
