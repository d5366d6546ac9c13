#pragma once
// Turns the window's log operations into a stream: a model of the log text is kept, and each
// part of it is written once, as soon as it can no longer change. In normal mode an upload
// shows a progress line at the end of the log and replaces it with the next publication, so
// that line is not final; everything before it is, because the log only grows.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace pyrelle::cli {

class LogRenderer {
 public:
  using Writer = std::function<void(std::string_view)>;

  // `write` receives the final text in order; together its pieces are the log's final text.
  explicit LogRenderer(Writer write);

  // The log's whole text is replaced by `text` followed by `provisional` (the progress line),
  // which stays unwritten until text follows it or the log is finished.
  void setLog(std::string_view text, std::string_view provisional = {});
  // Text is added at the log's end; it is final at once.
  void appendLog(std::string_view text);
  // Nothing will change the log any more: whatever it shows is final.
  void finish();

  const std::string& text() const { return log_; }

 private:
  void writeUpTo(std::size_t end);

  Writer write_;
  std::string log_;
  std::size_t written_ = 0;  // log_[0, written_) has been written
};

}  // namespace pyrelle::cli
