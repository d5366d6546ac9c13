#include "window/win32/pyrelle_view.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "resource.h"
#include "window/pyrelle_dlg.h"
#include "window/win32/upload_messages.h"
#include "window/win32/win32_text.h"

namespace pyrelle {

namespace {

// Tells the window thread to run the calls handed in by runOnWindowThread.
constexpr UINT kRunActionMessage = WM_APP + 0x70;
// The same, when a full message queue refused the message; the view's other timers count up
// from 1.
constexpr UINT_PTR kRunActionsTimer = 0x7FFF0000;

// Rich edit 2.0 keeps only 32767 characters unless told otherwise; a verbose log is longer.
constexpr LPARAM kLogTextLimit = 0x7FFFFFFE;

// A log stream feeds the control from one wide text.
struct StreamSource {
  const wchar_t* next;
  std::size_t bytesLeft;
};

DWORD CALLBACK readStreamSource(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) {
  auto* source = reinterpret_cast<StreamSource*>(cookie);
  const std::size_t bytes = std::min(source->bytesLeft, static_cast<std::size_t>(size));
  std::memcpy(buffer, source->next, bytes);
  source->next += bytes / sizeof(wchar_t);
  source->bytesLeft -= bytes;
  *done = static_cast<LONG>(bytes);
  return 0;
}

UINT boxFlags(const MessageBoxParams& box) {
  UINT flags = box.buttons == BoxButtons::YesNo ? MB_YESNO : MB_OK;
  if (box.icon == BoxIcon::Warning) flags |= MB_ICONWARNING;
  if (box.icon == BoxIcon::Error) flags |= MB_ICONERROR;
  if (box.buttons == BoxButtons::YesNo && box.defaultButton == BoxAnswer::No) flags |= MB_DEFBUTTON2;
  return flags;
}

}  // namespace

// A label wider than its place in the template (the font's width does not always grow with
// its height, as at 200 %) grows away from the edge it is aligned to, on one line.
BOOL CALLBACK widenLabel(HWND label, LPARAM /*unused*/) {
  wchar_t className[16] = {};
  GetClassNameW(label, className, 16);
  const LONG style = GetWindowLongW(label, GWL_STYLE);
  const LONG align = style & SS_TYPEMASK;
  if (std::wstring_view(className) != L"Static" || (align != SS_LEFT && align != SS_RIGHT)) {
    return TRUE;
  }
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(label)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(label, text.data(), static_cast<int>(text.size()))));
  HDC dc = GetDC(label);
  const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
  SIZE extent{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  SelectObject(dc, previous);
  ReleaseDC(label, dc);
  RECT place{};
  GetWindowRect(label, &place);
  MapWindowPoints(nullptr, GetParent(label), reinterpret_cast<POINT*>(&place), 2);
  const LONG missing = extent.cx - (place.right - place.left);
  if (missing <= 0) return TRUE;
  if (align == SS_RIGHT) place.left -= missing;
  SetWindowPos(label, nullptr, place.left, place.top, extent.cx, place.bottom - place.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

bool registerControlClasses() {
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&classes);
  // From the system's folder by its full name: a name alone is searched for in the program's
  // folder first, and the zip unpacks anywhere, beside whatever a download folder holds.
  std::wstring library(MAX_PATH, L'\0');
  const UINT length = GetSystemDirectoryW(library.data(), static_cast<UINT>(library.size()));
  if (length == 0 || length >= library.size()) return false;
  library.resize(length);
  library += L"\\riched20.dll";
  // Stays loaded for the life of the process, as the log's class needs it.
  return LoadLibraryW(library.c_str()) != nullptr;
}

PyrelleView::PyrelleView(HINSTANCE instance, std::wstring appName,
                         std::function<void(HWND)> aboutBox)
    : instance_(instance),
      appName_(std::move(appName)),
      aboutBox_(std::move(aboutBox)),
      openFileName_(GetOpenFileNameW),
      postMessage_(PostMessageW) {
  appIcon_ = static_cast<HICON>(
      LoadImageW(instance_, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

PyrelleView::~PyrelleView() = default;

DialogResult PyrelleView::runModal(HWND owner) {
  const INT_PTR result = DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_PYRELLE_DIALOG), owner,
                                         dialogProc, reinterpret_cast<LPARAM>(this));
  return result == IDOK ? DialogResult::Ok : DialogResult::Cancel;
}

INT_PTR CALLBACK PyrelleView::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    reinterpret_cast<PyrelleView*>(lParam)->onInitDialog(window);
    return FALSE;  // the focus is placed
  }
  auto* view = reinterpret_cast<PyrelleView*>(GetWindowLongPtrW(window, DWLP_USER));
  return view != nullptr ? view->handle(message, wParam, lParam) : FALSE;
}

void PyrelleView::onInitDialog(HWND window) {
  {
    std::lock_guard lock(postMutex_);
    window_ = window;
  }
  // The About entry: a separator and string 101, when both the menu and the text exist.
  if (HMENU menu = GetSystemMenu(window, FALSE)) {
    wchar_t entry[64] = {};
    if (LoadStringW(instance_, IDS_ABOUTBOX, entry, 64) > 0) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(menu, MF_STRING, PyrelleDlg::kAboutCommand, entry);
    }
  }
  const auto iconOf = [this](int metricX, int metricY) {
    return LoadImageW(instance_, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                      GetSystemMetrics(metricX), GetSystemMetrics(metricY), LR_SHARED);
  };
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(iconOf(SM_CXICON, SM_CYICON)));
  SendMessageW(window, WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(iconOf(SM_CXSMICON, SM_CYSMICON)));

  // The log shows device text as it is: plain text, never formatting, nothing to undo.
  sendTo(ControlId::Log, EM_SETTEXTMODE, TM_PLAINTEXT | TM_SINGLELEVELUNDO | TM_SINGLECODEPAGE);
  sendTo(ControlId::Log, EM_EXLIMITTEXT, 0, kLogTextLimit);
  sendTo(ControlId::Log, EM_SETUNDOLIMIT, 0);
  EnumChildWindows(window, widenLabel, 0);
  if (dlg_ != nullptr) dlg_->initWindow();
}

INT_PTR PyrelleView::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND self = window_.load();
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) onCommand(LOWORD(wParam));
      return TRUE;
    case WM_SYSCOMMAND:
      // The About entry is ours; everything else gets the default handling.
      return dlg_ != nullptr && dlg_->onSystemCommand(static_cast<std::uint32_t>(wParam));
    case WM_HELP:
      return TRUE;  // no help here
    case WM_SETCURSOR:
      if (waitCursorDepth_ == 0) return FALSE;
      SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      SetWindowLongPtrW(self, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_PAINT:
      return paintIconic();
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(appIcon_);
    case WM_UPLOAD_PROGRESS_STEP:
      if (dlg_ != nullptr) dlg_->onProgressStep();
      return TRUE;
    case WM_UPLOAD_PROGRESS_RESET:
      if (dlg_ != nullptr) dlg_->onProgressReset();
      return TRUE;
    case WM_UPLOAD_LOG_SET:
    case WM_UPLOAD_LOG_APPEND: {
      const std::string text = takeUploadLogText(lParam);
      if (dlg_ == nullptr) return TRUE;
      if (message == WM_UPLOAD_LOG_SET) {
        dlg_->onLogSet(text);
      } else {
        dlg_->onLogAppend(text);
      }
      return TRUE;
    }
    case kRunActionMessage:
      runQueuedActions();
      return TRUE;
    case WM_TIMER: {
      if (wParam == kRunActionsTimer) {
        KillTimer(self, wParam);
        runQueuedActions();
        return TRUE;
      }
      const auto timer = timers_.find(wParam);
      if (timer == timers_.end()) return FALSE;
      KillTimer(self, wParam);
      const std::function<void()> action = std::move(timer->second);
      timers_.erase(timer);
      action();
      return TRUE;
    }
    case WM_DESTROY:
      onDestroy();
      return FALSE;
    default:
      return FALSE;
  }
}

void PyrelleView::onCommand(int id) {
  if (dlg_ == nullptr) return;
  switch (id) {
    case IDOK:  // Exit, the dialog's OK command
      dlg_->onExit();
      break;
    case IDCANCEL:  // Esc, the close box, Alt+F4
      dlg_->onCancel();
      break;
    case static_cast<int>(ControlId::Browse):
      dlg_->onBrowse();
      break;
    case static_cast<int>(ControlId::SendFile):
      dlg_->onSendFile();
      break;
    default:
      break;  // the check box toggles itself
  }
}

void PyrelleView::onDestroy() {
  const HWND self = window_.load();
  {
    std::lock_guard lock(postMutex_);
    window_ = nullptr;
  }
  // Calls that can no longer run are freed, not run.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(postMutex_);
    dropped.swap(actions_);
  }
  MSG pending;
  while (PeekMessageW(&pending, self, WM_UPLOAD_LOG_SET, WM_UPLOAD_LOG_APPEND, PM_REMOVE)) {
    takeUploadLogText(pending.lParam);
  }
  for (const auto& timer : timers_) KillTimer(self, timer.first);
  timers_.clear();
}

bool PyrelleView::paintIconic() {
  const HWND self = window_.load();
  if (!IsIconic(self)) return false;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(self, &paint);
  SendMessageW(self, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  RECT client;
  GetClientRect(self, &client);
  const int x = (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, appIcon_);
  EndPaint(self, &paint);
  return true;
}

HWND PyrelleView::control(ControlId id) const {
  return GetDlgItem(window_.load(), static_cast<int>(id));
}

LRESULT PyrelleView::sendTo(ControlId id, UINT message, WPARAM wParam, LPARAM lParam) const {
  return SendMessageW(control(id), message, wParam, lParam);
}

// ---- the log ----

std::string PyrelleView::logText() const {
  const int length = logTextLength();
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GETTEXTEX request{};
  request.cb = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  request.flags = GT_DEFAULT;
  request.codepage = 1200;  // UTF-16
  const auto copied = sendTo(ControlId::Log, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&request),
                             reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(copied, 0)));
  // The control ends each paragraph with a lone CR.
  std::replace(text.begin(), text.end(), L'\r', L'\n');
  return toUtf8(text);
}

void PyrelleView::setLogText(const std::string& text) { streamIntoLog(toWide(text), false); }

int PyrelleView::logTextLength() const {
  GETTEXTLENGTHEX request{GTL_NUMCHARS | GTL_PRECISE, 1200};
  return static_cast<int>(
      sendTo(ControlId::Log, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&request), 0));
}

void PyrelleView::placeLogCaret(int position) {
  CHARRANGE caret{};
  caret.cpMin = caret.cpMax = std::clamp(position, 0, logTextLength());
  sendTo(ControlId::Log, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&caret));
  sendTo(ControlId::Log, EM_SCROLLCARET);
}

void PyrelleView::insertLogTextAtEnd(const std::string& text) {
  placeLogCaret(logTextLength());
  streamIntoLog(toWide(text), true);
  placeLogCaret(logTextLength());
}

void PyrelleView::streamIntoLog(const std::wstring& text, bool atSelection) {
  // Streamed in as Unicode text, so that text which looks like RTF stays text.
  StreamSource source{text.data(), text.size() * sizeof(wchar_t)};
  EDITSTREAM stream{};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
  stream.pfnCallback = readStreamSource;
  const WPARAM format = SF_TEXT | SF_UNICODE | (atSelection ? SFF_SELECTION : 0);
  sendTo(ControlId::Log, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream));
}

// ---- the other controls ----

void PyrelleView::setControlText(ControlId id, const std::string& text) {
  SetWindowTextW(control(id), toWide(text).c_str());
}

void PyrelleView::addListEntry(ControlId id, const std::string& text) {
  sendTo(id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(toWide(text).c_str()));
}

void PyrelleView::selectListEntry(ControlId id, int index) {
  sendTo(id, CB_SETCURSEL, static_cast<WPARAM>(index));
}

int PyrelleView::selectedListIndex(ControlId id) const {
  const LRESULT index = sendTo(id, CB_GETCURSEL);
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

std::string PyrelleView::selectedListText(ControlId id) const {
  const int index = selectedListIndex(id);
  if (index < 0) return {};
  const LRESULT length = sendTo(id, CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
  if (length == CB_ERR) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied =
      sendTo(id, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied == CB_ERR ? 0 : static_cast<std::size_t>(copied));
  return toUtf8(text);
}

bool PyrelleView::isChecked(ControlId id) const { return sendTo(id, BM_GETCHECK) == BST_CHECKED; }

void PyrelleView::setProgressPos(std::int32_t position) {
  applyProgressSteps();
  sendTo(ControlId::Progress, PBM_SETPOS, static_cast<WPARAM>(position));
}

void PyrelleView::setProgressRange(std::int32_t low, std::int32_t high) {
  applyProgressSteps();
  sendTo(ControlId::Progress, PBM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
}

void PyrelleView::setProgressStep(std::int32_t step) {
  applyProgressSteps();
  sendTo(ControlId::Progress, PBM_SETSTEP, static_cast<WPARAM>(step));
}

// The bar may paint itself at once on every step (Wine's does), which with a device that
// answers at once costs the window thread more than the upload costs the worker. Steps are
// gathered and applied together once the window thread has run what is queued now, painted
// once.
void PyrelleView::stepProgress() {
  if (pendingSteps_++ == 0) runOnWindowThread([this] { applyProgressSteps(); });
}

void PyrelleView::applyProgressSteps() {
  if (pendingSteps_ == 0) return;
  const HWND bar = control(ControlId::Progress);
  SendMessageW(bar, WM_SETREDRAW, FALSE, 0);
  for (; pendingSteps_ > 0; --pendingSteps_) SendMessageW(bar, PBM_STEPIT, 0, 0);
  SendMessageW(bar, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(bar, nullptr, TRUE);
}

void PyrelleView::enableControl(ControlId id, bool enable) {
  // Controls unlock at the end of an upload: the bar is complete by then.
  applyProgressSteps();
  EnableWindow(control(id), enable);
}

void PyrelleView::setFocus(ControlId id) {
  // As the dialog manager moves it, so the default button follows.
  SendMessageW(window_.load(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control(id)), TRUE);
}

void PyrelleView::repaintNow() {
  RedrawWindow(window_.load(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void PyrelleView::beginWaitCursor() {
  ++waitCursorDepth_;
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

void PyrelleView::endWaitCursor() {
  if (waitCursorDepth_ > 0) --waitCursorDepth_;
  if (waitCursorDepth_ == 0) SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

void PyrelleView::flashTaskbarButton() {
  FLASHWINFO flash{};
  flash.cbSize = sizeof(flash);
  flash.hwnd = window_.load();
  flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
  flash.uCount = 2;
  flash.dwTimeout = 0;  // the cursor's blink rate
  FlashWindowEx(&flash);
}

BoxAnswer PyrelleView::messageBox(const MessageBoxParams& box) {
  const std::wstring text = toWide(box.text);
  const std::wstring caption = box.caption ? toWide(*box.caption) : appName_;
  // A busy cursor belongs to this window, not to a question put to the operator.
  const int waitDepth = std::exchange(waitCursorDepth_, 0);
  const int answer = MessageBoxW(window_.load(), text.c_str(),
                                 box.caption && box.caption->empty() ? nullptr : caption.c_str(),
                                 boxFlags(box));
  waitCursorDepth_ = waitDepth;
  if (answer == IDYES) return BoxAnswer::Yes;
  if (answer == IDNO) return BoxAnswer::No;
  return BoxAnswer::Ok;
}

std::optional<std::string> PyrelleView::openFileDialog(const std::string& initialDir,
                                                       const std::vector<FileFilter>& filters) {
  // Display texts and patterns alternate, each ended by a NUL; a second NUL ends the list.
  std::wstring filterText;
  for (const FileFilter& filter : filters) {
    filterText += toWide(filter.text) + L'\0' + toWide(filter.pattern) + L'\0';
  }
  filterText += L'\0';
  const std::wstring directory = toWide(initialDir);
  std::vector<wchar_t> chosen(32768, L'\0');  // the longest path Windows knows

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = window_.load();
  dialog.lpstrFilter = filterText.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = chosen.data();
  dialog.nMaxFile = static_cast<DWORD>(chosen.size());
  dialog.lpstrInitialDir = directory.empty() ? nullptr : directory.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (openFileName_(&dialog)) return toUtf8(chosen.data());
  // Any failure but Cancel counts as a choice of nothing, which the scan then refuses.
  if (CommDlgExtendedError() == 0) return std::nullopt;
  return std::string();
}

void PyrelleView::showAboutBox() {
  if (aboutBox_) aboutBox_(window_.load());
}

void PyrelleView::endDialog(DialogResult result) {
  EndDialog(window_.load(), result == DialogResult::Ok ? IDOK : IDCANCEL);
}

void PyrelleView::runOnWindowThread(std::function<void()> action) {
  std::lock_guard lock(postMutex_);
  const HWND self = window_.load();
  if (self == nullptr) return;
  // Kept here, in order, until the window thread runs it: a message that cannot be posted
  // loses nothing.
  actions_.push_back(std::move(action));
  if (!wakePending_) wakePending_ = wakeForActions(self);
}

// Under postMutex_. A posted message waits its turn behind what the window has queued. A full
// queue refuses posts (10,000 messages on Windows): the window thread is then told by a timer
// (its own calls) or a sent notification (any other thread's), which need no room in it.
bool PyrelleView::wakeForActions(HWND self) {
  if (postMessage_(self, kRunActionMessage, 0, 0)) return true;
  if (GetWindowThreadProcessId(self, nullptr) == GetCurrentThreadId()) {
    return SetTimer(self, kRunActionsTimer, USER_TIMER_MINIMUM, nullptr) != 0;
  }
  return SendNotifyMessageW(self, kRunActionMessage, 0, 0) != FALSE;
}

void PyrelleView::runQueuedActions() {
  std::size_t budget = 0;
  {
    std::lock_guard lock(postMutex_);
    wakePending_ = false;  // what is handed in from now on wakes the window again
    budget = actions_.size();
  }
  // One at a time from the front: an action may run a modal loop that runs the next ones.
  for (; budget > 0; --budget) {
    std::function<void()> action;
    {
      std::lock_guard lock(postMutex_);
      if (actions_.empty()) return;
      action = std::move(actions_.front());
      actions_.pop_front();
    }
    action();
  }
}

void PyrelleView::runOnWindowThreadAfter(std::chrono::milliseconds delay,
                                         std::function<void()> action) {
  // A timer of this window: it never fires after the window is gone.
  const UINT_PTR id = nextTimer_++;
  if (SetTimer(window_.load(), id, static_cast<UINT>(delay.count()), nullptr) != 0) {
    timers_.emplace(id, std::move(action));
  } else {
    runOnWindowThread(std::move(action));  // no timer to spare: at once rather than never
  }
}

}  // namespace pyrelle
