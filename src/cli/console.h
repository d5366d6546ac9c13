#pragma once
// Standard output and standard error of the uploader, with the progress bar that lives on the
// last line of a terminal's standard error. All calls on one thread.

#include <string>
#include <string_view>

namespace pyrelle::cli {

class OutputStream {
 public:
  // `terminal`: control characters in the text are made visible (see visibleText).
  OutputStream(int fd, bool terminal) : fd_(fd), terminal_(terminal) {}
  bool terminal() const { return terminal_; }
  // Writes all of the text; a stream that was closed (EPIPE) or fails is not retried, as the
  // upload matters more than its record.
  void write(std::string_view text) const;
  // The bytes as they are, for the progress bar's own control sequences.
  void writeRaw(std::string_view bytes) const;

 private:
  int fd_;
  bool terminal_;
};

class Console {
 public:
  Console(OutputStream out, OutputStream err) : out_(out), err_(err) {}

  void writeOut(std::string_view text);
  void writeErr(std::string_view text);

  // Only on a terminal: shows `line` in place of the bar shown before.
  void showProgress(std::string_view line);
  void hideProgress();
  bool progressAllowed() const { return err_.terminal(); }

 private:
  void redrawProgress();

  OutputStream out_;
  OutputStream err_;
  std::string progressLine_;
  bool progressShown_ = false;
};

}  // namespace pyrelle::cli
