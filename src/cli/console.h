#pragma once
// Standard output and standard error of the uploader, with the progress bars (one line per
// port) that live at the bottom of standard error. Every call may come from any thread: each
// takes the console's lock, so a text written in one call never mixes with another.

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace pyrelle::cli {

class OutputStream {
 public:
  // `terminal`: control characters in the text are made visible (see visibleText).
  OutputStream(int fd, bool terminal) : fd_(fd), terminal_(terminal) {}
  bool terminal() const { return terminal_; }
  // Writes all of the text; a stream that was closed (EPIPE) or fails is remembered, and
  // later texts are still tried, as the upload matters more than its record.
  void write(std::string_view text);
  // The bytes as they are, for the progress bar's own control sequences.
  void writeRaw(std::string_view bytes);
  // The system's error number of the first failed write, or 0.
  int error() const { return error_; }

 private:
  int fd_;
  bool terminal_;
  int error_ = 0;
};

class Console {
 public:
  // `logToErr`: the log goes to standard error (standard output carries a report).
  // Progress bars are drawn when both streams are terminals, unless setProgressAllowed says.
  Console(OutputStream out, OutputStream err, bool logToErr = false);

  void writeOut(std::string_view text);
  void writeErr(std::string_view text);
  void writeLog(std::string_view text);  // to the log's stream

  void setProgressAllowed(bool allowed);
  bool progressAllowed() const;
  // Shows `line` as bar number `bar` (bars are stacked in the order of their numbers).
  void showProgress(std::size_t bar, std::string_view line);
  void hideProgress(std::size_t bar);

  // The system's error number of the first failed write to standard output, or 0.
  int outputError() const;

 private:
  void writeTo(OutputStream& stream, std::string_view text);
  void eraseBars();
  void drawBars(bool fromFirstLine);

  mutable std::mutex mutex_;
  OutputStream out_;
  OutputStream err_;
  bool logToErr_;
  bool progressAllowed_;
  std::map<std::size_t, std::string> bars_;
  std::size_t drawnLines_ = 0;  // bar lines on the screen; the cursor is on the last one
};

}  // namespace pyrelle::cli
