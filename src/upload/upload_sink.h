#pragma once
// How an upload reports back. The worker calls these on its own thread, in order; the window
// forwards them to its own thread (keeping that order), the headless uploader writes to the
// terminal, tests record them. Texts are UTF-8 plain text.

#include <string>
#include <utility>

#include "upload/upload_progress.h"

namespace pyrelle {

// Receiver of the one completion of an upload.
class IDataListener {
 public:
  virtual ~IDataListener() = default;
  // Called exactly once per upload, on the worker thread, after its last log text.
  virtual void onUploadComplete(bool success) = 0;
};

enum class BoxIcon { None, Warning, Error };

struct MessageBoxRequest {
  std::string text;
  std::string caption;  // empty: the toolkit's default caption
  BoxIcon icon = BoxIcon::None;
};

class IUploadSink : public IDataListener {
 public:
  virtual void onLogSet(std::string text) = 0;     // replace the whole log
  // Replace the whole log with `text` followed by the progress line of `progress`; the next
  // report replaces or keeps that line. By default the log shows both as one text.
  virtual void onLogSetWithProgress(std::string text, const UploadProgress& progress) {
    onLogSet(std::move(text) + progressLineText(progress));
  }
  virtual void onLogAppend(std::string text) = 0;  // add at the log's end
  // A record goes out for the first time (once per record, the header first).
  virtual void onProgressStep(const UploadProgress& progress) = 0;
  virtual void onProgressReset() = 0;
  // Shows a modal box and returns when it is dismissed (or at once where nobody can answer).
  virtual void showMessageBox(const MessageBoxRequest& box) = 0;
  // The system's reason a port could not be opened (device path and error), before the port
  // warning box. Shown on a terminal; the window has no place for it.
  virtual void onPortErrorDetail(const std::string& /*detail*/) {}
};

}  // namespace pyrelle
