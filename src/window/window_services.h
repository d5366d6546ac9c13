#pragma once
// What the main window's behaviour needs of a window toolkit. A view implements it over real
// widgets; PyrelleDlg uses nothing else. Texts are UTF-8 and always plain text.
//
// Thread rules: every operation runs on the window thread, except runOnWindowThread, which any
// thread may call.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "upload/upload_sink.h"
#include "window/control_ids.h"

namespace pyrelle {

enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

struct MessageBoxParams {
  std::string text;
  // None: the application's name. An empty text: the system's default caption ("Error").
  std::optional<std::string> caption;
  BoxButtons buttons = BoxButtons::Ok;
  BoxIcon icon = BoxIcon::None;
  BoxAnswer defaultButton = BoxAnswer::Ok;
};

// One entry of the open-file dialog's type list: the text shown and the pattern it stands for.
struct FileFilter {
  std::string text;
  std::string pattern;
};

enum class DialogResult { Ok, Cancel };

class IWindowServices {
 public:
  virtual ~IWindowServices() = default;

  // The log (control 1003). Positions and lengths are counted as the log control counts them.
  virtual std::string logText() const = 0;
  virtual void setLogText(const std::string& text) = 0;
  virtual int logTextLength() const = 0;
  // Collapses the selection at `position`; a position past the text means its end.
  virtual void placeLogCaret(int position) = 0;
  // Collapses the selection at the end and inserts `text` there, as a change that cannot be undone.
  virtual void insertLogTextAtEnd(const std::string& text) = 0;

  virtual void setControlText(ControlId id, const std::string& text) = 0;
  virtual void addListEntry(ControlId id, const std::string& text) = 0;
  virtual void selectListEntry(ControlId id, int index) = 0;
  virtual int selectedListIndex(ControlId id) const = 0;  // -1 when nothing is selected
  virtual std::string selectedListText(ControlId id) const = 0;
  virtual bool isChecked(ControlId id) const = 0;

  // The progress bar (control 1004). stepProgress advances by the step and, past the upper
  // end, starts over from the lower one, as a classic progress bar does.
  virtual void setProgressPos(std::int32_t position) = 0;
  virtual void setProgressRange(std::int32_t low, std::int32_t high) = 0;
  virtual void setProgressStep(std::int32_t step) = 0;
  virtual void stepProgress() = 0;

  virtual void enableControl(ControlId id, bool enable) = 0;
  virtual void setFocus(ControlId id) = 0;
  virtual void repaintNow() = 0;
  virtual void beginWaitCursor() = 0;
  virtual void endWaitCursor() = 0;
  // Flashes the window's taskbar entry until the window comes to the foreground.
  virtual void flashTaskbarButton() = 0;

  // Modal to the window; returns when the operator has answered.
  virtual BoxAnswer messageBox(const MessageBoxParams& box) = 0;
  // The open-file dialog for one existing file, starting in `initialDir` (empty: the dialog's
  // own default). None when the operator cancelled.
  virtual std::optional<std::string> openFileDialog(const std::string& initialDir,
                                                    const std::vector<FileFilter>& filters) = 0;
  virtual void showAboutBox() = 0;
  // Ends the window's modal run.
  virtual void endDialog(DialogResult result) = 0;

  // Any thread. Runs `action` on the window thread later, after every action handed in before
  // it; dropped when the window is gone by then.
  virtual void runOnWindowThread(std::function<void()> action) = 0;
  // Window thread. Runs `action` on the window thread once `delay` has passed; dropped when the
  // window is gone by then. Without a timer of its own a view may run it as soon as it can.
  virtual void runOnWindowThreadAfter(std::chrono::milliseconds delay,
                                      std::function<void()> action) {
    (void)delay;
    runOnWindowThread(std::move(action));
  }
};

}  // namespace pyrelle
