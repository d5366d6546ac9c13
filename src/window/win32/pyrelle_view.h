#pragma once
// The Win32 view of the main window: dialog template 102 (resources/pyrelle.rc) run modally,
// offering its controls to PyrelleDlg as window services and handing it the window's
// messages. It holds no behaviour of its own.
//
// Besides the calls that the shared window channel hands it, the window takes the four upload
// messages (upload_messages.h) from any thread, each with its documented effect.

#include <windows.h>
#include <commdlg.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "window/window_services.h"

namespace pyrelle {

class PyrelleDlg;

class PyrelleView final : public IWindowServices {
 public:
  // The stock open-file dialog; tests may put their own in its place.
  using OpenFileName = std::function<BOOL(OPENFILENAMEW*)>;
  // PostMessageW; tests may put their own in its place (Wine has no full queue to refuse a post).
  using PostFunction = std::function<BOOL(HWND, UINT, WPARAM, LPARAM)>;

  // `appName` captions the message boxes; `aboutBox` opens the About box over its argument.
  // Needs the rich edit and common control classes registered (see registerControlClasses).
  PyrelleView(HINSTANCE instance, std::wstring appName, std::function<void(HWND owner)> aboutBox);
  ~PyrelleView() override;
  PyrelleView(const PyrelleView&) = delete;
  PyrelleView& operator=(const PyrelleView&) = delete;

  // Messages go to `dlg` from now on; nullptr stops them. PyrelleDlg::initWindow runs when the
  // dialog is created.
  void bind(PyrelleDlg* dlg) { dlg_ = dlg; }
  void setOpenFileName(OpenFileName openFileName) { openFileName_ = std::move(openFileName); }
  void setPostMessage(PostFunction postMessage) { postMessage_ = std::move(postMessage); }

  // Creates the window from its template and runs it until endDialog; returns that result.
  DialogResult runModal(HWND owner = nullptr);
  // The dialog while it runs, else nullptr.
  HWND window() const { return window_.load(); }
  const std::wstring& appName() const { return appName_; }

  // IWindowServices
  std::string logText() const override;
  void setLogText(const std::string& text) override;
  int logTextLength() const override;
  void placeLogCaret(int position) override;
  void insertLogTextAtEnd(const std::string& text) override;
  void setControlText(ControlId id, const std::string& text) override;
  void addListEntry(ControlId id, const std::string& text) override;
  void selectListEntry(ControlId id, int index) override;
  int selectedListIndex(ControlId id) const override;
  std::string selectedListText(ControlId id) const override;
  bool isChecked(ControlId id) const override;
  void setProgressPos(std::int32_t position) override;
  void setProgressRange(std::int32_t low, std::int32_t high) override;
  void setProgressStep(std::int32_t step) override;
  void stepProgress() override;
  void enableControl(ControlId id, bool enable) override;
  void setFocus(ControlId id) override;
  void repaintNow() override;
  void beginWaitCursor() override;
  void endWaitCursor() override;
  void flashTaskbarButton() override;
  BoxAnswer messageBox(const MessageBoxParams& box) override;
  std::optional<std::string> openFileDialog(const std::string& initialDir,
                                            const std::vector<FileFilter>& filters) override;
  void showAboutBox() override;
  void endDialog(DialogResult result) override;
  void runOnWindowThread(std::function<void()> action) override;
  void runOnWindowThreadAfter(std::chrono::milliseconds delay,
                              std::function<void()> action) override;

 private:
  static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam);
  void onInitDialog(HWND window);
  void onCommand(int id);
  void onDestroy();
  bool paintIconic();
  HWND control(ControlId id) const;
  LRESULT sendTo(ControlId id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  void streamIntoLog(const std::wstring& text, bool atSelection);
  void applyProgressSteps();
  bool wakeForActions(HWND self);
  void runQueuedActions();

  HINSTANCE instance_;
  std::wstring appName_;
  std::function<void(HWND)> aboutBox_;
  OpenFileName openFileName_;
  PostFunction postMessage_;
  PyrelleDlg* dlg_ = nullptr;
  HICON appIcon_ = nullptr;
  int waitCursorDepth_ = 0;
  int pendingSteps_ = 0;  // progress steps not yet applied to the bar

  std::mutex postMutex_;  // a post and the window's end never cross; guards the two below
  std::deque<std::function<void()>> actions_;  // handed in by runOnWindowThread, not yet run
  bool wakePending_ = false;  // the window thread has been told to run them
  std::atomic<HWND> window_{nullptr};
  UINT_PTR nextTimer_ = 1;
  std::map<UINT_PTR, std::function<void()>> timers_;
};

// Once per process, before the first window: the rich edit 2.0 class ("RichEdit20W", from the
// system folder's riched20.dll) and the standard common controls. False when the rich edit
// library cannot be loaded.
bool registerControlClasses();

}  // namespace pyrelle
