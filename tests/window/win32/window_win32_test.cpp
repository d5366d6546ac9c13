// The Windows main window under test: dialog template 102 created for real and driven from a
// second thread with window messages, as a person would drive it. Uploads go to the simulated
// device, which the calling script links as COM ports of this Wine prefix (see
// run_window_test.sh); without them those tests are skipped with the reason.

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/win32/about_dlg.h"
#include "app/win32/window_program.h"
#include "version/version_banner.h"
#include "window/pyrelle_dlg.h"
#include "window/win32/pyrelle_view.h"
#include "window/win32/upload_messages.h"
#include "window_driver.h"

namespace pyrelle::test {
namespace {

namespace fs = std::filesystem;

constexpr int kAboutCommand = 0x0010;
constexpr const char* kCloseQuestion =
    "The upgrade process is running. If you exit now, the\n"
    "unit will not function until the upgrade is completed.\n"
    "Are you sure you want to exit?";

// What the stock file dialog would have been asked, and the answer it gives instead.
class ScriptedFileDialog {
 public:
  void choose(std::optional<fs::path> file) {
    std::lock_guard lock(mutex_);
    choice_ = std::move(file);
  }
  BOOL operator()(OPENFILENAMEW* dialog) {
    std::lock_guard lock(mutex_);
    ++calls_;
    owner_ = dialog->hwndOwner;
    flags_ = dialog->Flags;
    filterIndex_ = dialog->nFilterIndex;
    initialDir_ = dialog->lpstrInitialDir != nullptr ? dialog->lpstrInitialDir : L"";
    filter_.clear();
    for (const wchar_t* p = dialog->lpstrFilter; p != nullptr && (*p != L'\0' || p[1] != L'\0'); ++p) {
      filter_ += *p;
    }
    if (!choice_) return FALSE;
    const std::wstring chosen = choice_->wstring();
    if (chosen.size() >= dialog->nMaxFile) return FALSE;
    chosen.copy(dialog->lpstrFile, chosen.size());
    dialog->lpstrFile[chosen.size()] = L'\0';
    return TRUE;
  }
  int calls() const { std::lock_guard lock(mutex_); return calls_; }
  HWND owner() const { std::lock_guard lock(mutex_); return owner_; }
  DWORD flags() const { std::lock_guard lock(mutex_); return flags_; }
  DWORD filterIndex() const { std::lock_guard lock(mutex_); return filterIndex_; }
  std::wstring filter() const { std::lock_guard lock(mutex_); return filter_; }
  std::wstring initialDir() const { std::lock_guard lock(mutex_); return initialDir_; }

 private:
  mutable std::mutex mutex_;
  std::optional<fs::path> choice_;
  int calls_ = 0;
  HWND owner_ = nullptr;
  DWORD flags_ = 0;
  DWORD filterIndex_ = 0;
  std::wstring filter_;       // NULs between the parts, without the closing pair
  std::wstring initialDir_;
};

// Windows' own form of a path of the Linux file system: the Z: drive is "/".
fs::path onDriveZ(const std::string& unixPath) {
  std::wstring path = L"Z:" + widened(unixPath);
  for (auto& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

std::optional<int> comFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::atoi(value);
}

// Drives a running window: `script` gets a driver once the dialog is up. Whatever the script
// leaves open is closed afterwards, confirming a running upload, so a failed test never hangs.
void driveWindow(DWORD windowThread, const std::function<HWND()>& mainWindow,
                 const std::function<void(WindowDriver&)>& script) {
  HWND dialog = nullptr;
  if (!waitUntil([&] { return (dialog = mainWindow()) != nullptr && IsWindowVisible(dialog); })) {
    ADD_FAILURE() << "the main window did not come up";
    closeAll(windowThread);
    return;
  }
  WindowDriver driver(windowThread, dialog);
  script(driver);
  if (!IsWindow(dialog)) return;
  PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  waitUntil([&] {
    if (HWND box = driver.waitForBox(std::chrono::milliseconds(50))) {
      const auto buttons = driver.boxButtons(box);
      driver.answer(box, buttons.empty() ? IDCANCEL : buttons.front());
    }
    return IsWindow(dialog) == FALSE;
  });
}

class Win32WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(registerControlClasses()); }

  void SetUp() override {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    folder = fs::path(temp) / (L"pyrelle-window-test-" + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(folder / L"firmware");
    image = folder / L"firmware" / L"sample.s19";
    fs::copy_file(onDriveZ(PYRELLE_EXAMPLES_DIR "/sample.s19"), image,
                  fs::copy_options::overwrite_existing);
    std::ofstream(folder / L"notes.s19") << "not an image\n";
  }

  void TearDown() override {
    dlg.reset();  // first: stops an upload that still runs
    view.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // Runs the main window on this thread, as start-up does, while `script` drives it.
  DialogResult runWindow(const std::function<void(WindowDriver&)>& script) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // Named as the shipped program names itself, from its file's name.
    view = std::make_unique<PyrelleView>(instance, widened(PYRELLE_SHIPPED_NAME),
                                         [instance](HWND owner) { showAboutDlg(instance, owner); });
    view->setOpenFileName([this](OPENFILENAMEW* dialog) { return files(dialog); });
    if (refusePosts) {
      view->setPostMessage([](HWND, UINT, WPARAM, LPARAM) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
      });
    }
    dlg = std::make_unique<PyrelleDlg>(*view);
    view->bind(dlg.get());
    dlg->lastDir = lastDir;
    dlg->verboseLog = verbose;
    std::thread driver(driveWindow, GetCurrentThreadId(), [this] { return view->window(); },
                       std::cref(script));
    const DialogResult result = view->runModal();
    driver.join();
    return result;
  }

  // Browse with the scripted file dialog choosing `file`; returns when the scan is done.
  static bool browse(WindowDriver& d, ScriptedFileDialog& files, const fs::path& file) {
    files.choose(file);
    const int before = files.calls();
    d.click(ControlId::Browse);
    return waitUntil([&] { return files.calls() > before && d.text(ControlId::FileName) != ""; });
  }

  void selectPort(WindowDriver& d, int com) {
    d.send(ControlId::PortList, CB_SETCURSEL, static_cast<WPARAM>(com - 1));
  }

  int progressPos(WindowDriver& d) { return static_cast<int>(d.send(ControlId::Progress, PBM_GETPOS)); }
  PBRANGE progressRange(WindowDriver& d) {
    PBRANGE range{};
    d.send(ControlId::Progress, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    return range;
  }

  std::string imagePathText() const { return narrowed(image.wstring()); }

  // Send File to the simulated device on COM`com`: the exact log, a full bar, the controls
  // unlocked again.
  void uploadWholeImage(WindowDriver& d, int com) {
    ASSERT_TRUE(browse(d, files, image));
    const int count = std::atoi(d.text(ControlId::RecordCount).c_str());
    selectPort(d, com);
    d.click(ControlId::SendFile);
    const std::string port = "COM" + std::to_string(com);
    const std::string expected = "Opening: " + imagePathText() + "\nPort: " + port + ".\n" +
                                 "Sent:    Initiate program upload\n"
                                 "Recieved: ACK\n"
                                 "Sent:    File header information (S0)\n"
                                 "Recieved: READY_TX\n"
                                 "Transfer successful.\n"
                                 "\nResult: Success!\n";
    EXPECT_TRUE(waitUntil([&] { return d.logText().find("Result") != std::string::npos; }))
        << d.logText();
    EXPECT_TRUE(waitUntil([&] { return d.enabled(ControlId::SendFile); }));
    EXPECT_EQ(d.logText(), expected);
    EXPECT_EQ(progressPos(d), count);
    for (const ControlId id : {ControlId::PortList, ControlId::RebootWhenDone, ControlId::SendFile,
                               ControlId::Browse}) {
      EXPECT_TRUE(d.enabled(id)) << static_cast<int>(id);
    }
    EXPECT_EQ(d.focus(), d.item(ControlId::SendFile));
  }

  fs::path folder;
  fs::path image;
  std::string lastDir;
  bool verbose = false;
  bool refusePosts = false;  // every post of the view fails, as in a full message queue
  ScriptedFileDialog files;
  std::unique_ptr<PyrelleView> view;
  std::unique_ptr<PyrelleDlg> dlg;
};

// ---- the window as it opens ----

TEST_F(Win32WindowTest, OpensWithTheTemplateInDialogUnitsAndItsStartingTexts) {
  const DialogResult result = runWindow([&](WindowDriver& d) {
    EXPECT_EQ(d.text(d.dialog()), "Pyrelle");
    // Sizes and places are the template's dialog units, in pixels of the dialog font.
    RECT expected{0, 0, 334, 258};
    MapDialogRect(d.dialog(), &expected);
    RECT client{};
    GetClientRect(d.dialog(), &client);
    EXPECT_EQ(client.right, expected.right);
    EXPECT_EQ(client.bottom, expected.bottom);
    RECT logExpected{7, 116, 7 + 320, 116 + 117};
    MapDialogRect(d.dialog(), &logExpected);
    RECT log{};
    GetWindowRect(d.item(ControlId::Log), &log);
    MapWindowPoints(nullptr, d.dialog(), reinterpret_cast<POINT*>(&log), 2);
    EXPECT_EQ(log.left, logExpected.left);
    EXPECT_EQ(log.top, logExpected.top);
    EXPECT_EQ(log.right, logExpected.right);
    EXPECT_EQ(log.bottom, logExpected.bottom);

    const LONG style = GetWindowLongW(d.dialog(), GWL_STYLE);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_TRUE(GetWindowLongW(d.dialog(), GWL_EXSTYLE) & WS_EX_APPWINDOW);

    // COM1 to COM512 in numeric order, COM1 chosen.
    ASSERT_EQ(d.send(ControlId::PortList, CB_GETCOUNT), 512);
    const auto entry = [&](int index) {
      wchar_t text[16] = {};
      d.send(ControlId::PortList, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
      return narrowed(text);
    };
    EXPECT_EQ(entry(0), "COM1");
    EXPECT_EQ(entry(9), "COM10");
    EXPECT_EQ(entry(511), "COM512");
    EXPECT_EQ(d.send(ControlId::PortList, CB_GETCURSEL), 0);

    EXPECT_EQ(d.text(ControlId::Path), "Select a file to upload");
    for (const ControlId id : {ControlId::FileName, ControlId::TargetHwId, ControlId::SubDeviceId,
                               ControlId::RecordCount, ControlId::TotalBytes}) {
      EXPECT_EQ(d.text(id), "") << static_cast<int>(id);
    }
    EXPECT_EQ(d.logText(), "");
    EXPECT_EQ(d.text(ControlId::RebootWhenDone), "Reboot\nWhen\nDone");
    EXPECT_EQ(d.send(ControlId::RebootWhenDone, BM_GETCHECK), BST_UNCHECKED);
    EXPECT_EQ(d.text(ControlId::Browse), "Browse...");
    EXPECT_EQ(d.text(ControlId::SendFile), "Send File");
    EXPECT_EQ(d.text(ControlId::Exit), "Exit");
    EXPECT_EQ(d.focus(), d.item(ControlId::SendFile));
    EXPECT_EQ(progressPos(d), 0);

    // The system menu ends with a separator and the About entry.
    HMENU menu = GetSystemMenu(d.dialog(), FALSE);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 2);
    wchar_t entryText[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(count - 1), entryText, 64, MF_BYPOSITION);
    EXPECT_EQ(narrowed(entryText), "&About Pyrelle...");
    EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(kAboutCommand));
    EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(count - 2), MF_BYPOSITION) & MF_SEPARATOR,
              static_cast<UINT>(MF_SEPARATOR));

    // F1 does nothing; Esc closes an idle window without a question.
    SendMessageW(d.dialog(), WM_HELP, 0, 0);
    PostMessageW(d.dialog(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(waitUntil([&] { return IsWindow(d.dialog()) == FALSE; }));
  });
  EXPECT_EQ(result, DialogResult::Cancel);
}

TEST_F(Win32WindowTest, ExitWhileIdleClosesWithOk) {
  EXPECT_EQ(runWindow([](WindowDriver& d) {
              d.click(ControlId::Exit);
              EXPECT_TRUE(waitUntil([&] { return IsWindow(d.dialog()) == FALSE; }));
            }),
            DialogResult::Ok);
}

// ---- Browse and Send File without a device ----

TEST_F(Win32WindowTest, SendFileWithoutAFileAsksForOne) {
  runWindow([&](WindowDriver& d) {
    d.click(ControlId::SendFile);
    HWND box = d.waitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(d.text(box), "Pyrelle");
    EXPECT_EQ(d.boxText(box), "You need to choose a file.");
    EXPECT_EQ(d.boxButtons(box), std::vector<int>{IDOK});
    ASSERT_TRUE(d.answer(box, IDOK));
    EXPECT_TRUE(d.enabled(ControlId::SendFile));
    EXPECT_TRUE(d.enabled(ControlId::Browse));
    EXPECT_EQ(d.focus(), d.item(ControlId::SendFile));
  });
}

TEST_F(Win32WindowTest, BrowseScansTheChosenImageAndSetsTheProgressRange) {
  lastDir = narrowed(folder.wstring());
  runWindow([&](WindowDriver& d) {
    ASSERT_TRUE(browse(d, files, image));
    // The open-file dialog: owned by the window, two filters in order, existing files only,
    // starting in the last directory.
    EXPECT_EQ(files.owner(), d.dialog());
    EXPECT_EQ(files.filter(),
              std::wstring(L"s19 Files (*.s19)\0*.s19\0All Files (*.*)\0*.*", 43));
    EXPECT_EQ(files.filterIndex(), 1u);
    EXPECT_TRUE(files.flags() & OFN_FILEMUSTEXIST);
    EXPECT_TRUE(files.flags() & OFN_HIDEREADONLY);
    EXPECT_FALSE(files.flags() & OFN_ALLOWMULTISELECT);
    EXPECT_EQ(files.initialDir(), folder.wstring());

    EXPECT_EQ(d.text(ControlId::FileName), "sample.s19");
    EXPECT_EQ(d.text(ControlId::Path), narrowed((folder / L"firmware").wstring()));
    EXPECT_EQ(d.text(ControlId::TargetHwId), "0x00000003 (Digital TX)");
    EXPECT_EQ(d.text(ControlId::SubDeviceId), "0x00001002 (PIC)");
    const int count = std::atoi(d.text(ControlId::RecordCount).c_str());
    EXPECT_GT(count, 0);
    EXPECT_NE(d.text(ControlId::TotalBytes), "");
    const PBRANGE range = progressRange(d);
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, count);
    EXPECT_EQ(progressPos(d), 0);
    EXPECT_NE(d.logText(), "");
    EXPECT_EQ(d.focus(), d.item(ControlId::SendFile));

    // Cancelling the next Browse keeps everything.
    const std::string log = d.logText();
    files.choose(std::nullopt);
    d.click(ControlId::Browse);
    EXPECT_TRUE(waitUntil([&] { return files.calls() == 2; }));
    SendMessageW(d.dialog(), WM_NULL, 0, 0);  // the click has been handled
    EXPECT_EQ(d.text(ControlId::FileName), "sample.s19");
    EXPECT_EQ(d.logText(), log);
  });
  EXPECT_EQ(dlg->lastDir, narrowed((folder / L"firmware").wstring()));
}

TEST_F(Win32WindowTest, ARejectedFileIsDeselectedWithAWarning) {
  runWindow([&](WindowDriver& d) {
    ASSERT_TRUE(browse(d, files, image));
    files.choose(folder / L"notes.s19");
    d.click(ControlId::Browse);
    HWND box = d.waitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(d.boxText(box), "Unable to process file. Please reselect and try again.");
    EXPECT_EQ(d.text(box), "Pyrelle");
    ASSERT_TRUE(d.answer(box, IDOK));
    EXPECT_TRUE(waitUntil([&] { return d.text(ControlId::FileName).empty(); }));
    EXPECT_EQ(d.text(ControlId::Path), "");
    // Send File now asks for a file again.
    d.click(ControlId::SendFile);
    box = d.waitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(d.boxText(box), "You need to choose a file.");
    d.answer(box, IDOK);
  });
  EXPECT_EQ(dlg->lastDir, narrowed((folder / L"firmware").wstring()));
}

// ---- the four upload messages and the About box ----

TEST_F(Win32WindowTest, UploadMessagesChangeTheLogAndTheBarAndFreeTheirText) {
  runWindow([&](WindowDriver& d) {
    HWND w = d.dialog();
    ASSERT_TRUE(postUploadLogText(w, WM_UPLOAD_LOG_SET, "Opening: C:\\x.s19\n"));
    EXPECT_TRUE(waitUntil([&] { return d.logText() == "Opening: C:\\x.s19\n"; })) << d.logText();
    // Device text that looks like markup stays text.
    ASSERT_TRUE(postUploadLogText(w, WM_UPLOAD_LOG_APPEND, "{\\rtf1 \\b bold}\n"));
    EXPECT_TRUE(waitUntil([&] { return d.logText() == "Opening: C:\\x.s19\n{\\rtf1 \\b bold}\n"; }))
        << d.logText();
    PostMessageW(w, WM_UPLOAD_LOG_APPEND, 0, 0);  // a null text adds nothing
    PostMessageW(w, WM_UPLOAD_LOG_SET, 0, 0);     // ... and empties the log when it replaces it
    EXPECT_TRUE(waitUntil([&] { return d.logText().empty(); })) << d.logText();

    d.send(ControlId::Progress, PBM_SETRANGE32, 0, 10);
    d.send(ControlId::Progress, PBM_SETSTEP, 1);
    for (int i = 0; i < 3; ++i) PostMessageW(w, WM_UPLOAD_PROGRESS_STEP, 0, 0);
    EXPECT_TRUE(waitUntil([&] { return progressPos(d) == 3; }));
    PostMessageW(w, WM_UPLOAD_PROGRESS_RESET, 0, 0);
    EXPECT_TRUE(waitUntil([&] { return progressPos(d) == 0; }));

    // Steps and a reset handled in one pass: the bar paints the steps later, but they still
    // come before the reset. Each marker text is posted after the window has shown the one
    // before, so by the second one anything the first pass left for later has run.
    for (int i = 0; i < 3; ++i) PostMessageW(w, WM_UPLOAD_PROGRESS_STEP, 0, 0);
    PostMessageW(w, WM_UPLOAD_PROGRESS_RESET, 0, 0);
    for (const char* marker : {"first pass\n", "second pass\n"}) {
      ASSERT_TRUE(postUploadLogText(w, WM_UPLOAD_LOG_SET, marker));
      EXPECT_TRUE(waitUntil([&] { return d.logText() == marker; })) << d.logText();
    }
    EXPECT_EQ(progressPos(d), 0);
  });
}

TEST_F(Win32WindowTest, TheAboutEntryOpensTheBoxWithTheBanner) {
  runWindow([&](WindowDriver& d) {
    PostMessageW(d.dialog(), WM_SYSCOMMAND, kAboutCommand, 0);
    HWND box = d.waitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(d.text(box), "About Pyrelle");
    EXPECT_EQ(d.text(GetDlgItem(box, static_cast<int>(ControlId::AboutBanner))), versionBanner());
    EXPECT_EQ(GetParent(box), d.dialog());
    ASSERT_TRUE(d.answer(box, IDOK));
    EXPECT_TRUE(IsWindowVisible(d.dialog()));
    EXPECT_EQ(d.text(ControlId::Path), "Select a file to upload");
  });
}

// ---- uploads to the simulated device ----

TEST_F(Win32WindowTest, AWholeUploadEndsWithTheExactLogAndAFullBar) {
  const auto com = comFromEnvironment("PYRELLE_TEST_COM");
  if (!com) GTEST_SKIP() << "no simulated device: PYRELLE_TEST_COM is not set";
  runWindow([&](WindowDriver& d) { uploadWholeImage(d, *com); });
}

// A full message queue refuses posts (Windows keeps at most 10,000; Wine has no limit, so the
// view's posts are refused here): the upload's reports still reach the window, all of them.
TEST_F(Win32WindowTest, AFullMessageQueueLosesNothingOfAnUpload) {
  const auto com = comFromEnvironment("PYRELLE_TEST_COM");
  if (!com) GTEST_SKIP() << "no simulated device: PYRELLE_TEST_COM is not set";
  refusePosts = true;
  runWindow([&](WindowDriver& d) { uploadWholeImage(d, *com); });
}

TEST_F(Win32WindowTest, ClosingDuringAnUploadAsksAndNoKeepsItRunning) {
  const auto com = comFromEnvironment("PYRELLE_TEST_SILENT_COM");
  if (!com) GTEST_SKIP() << "no silent simulated device: PYRELLE_TEST_SILENT_COM is not set";
  const DialogResult result = runWindow([&](WindowDriver& d) {
    ASSERT_TRUE(browse(d, files, image));
    selectPort(d, *com);
    d.click(ControlId::SendFile);
    // The device never answers, so the upload waits for it. Browse is locked last.
    ASSERT_TRUE(waitUntil([&] { return !d.enabled(ControlId::Browse); }));
    for (const ControlId id : {ControlId::PortList, ControlId::RebootWhenDone, ControlId::SendFile}) {
      EXPECT_FALSE(d.enabled(id)) << static_cast<int>(id);
    }
    EXPECT_TRUE(d.enabled(ControlId::Exit));
    EXPECT_TRUE(d.enabled(ControlId::Log));

    d.click(ControlId::Exit);
    HWND box = d.waitForBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(d.boxText(box), kCloseQuestion);
    EXPECT_EQ(d.text(box), "Pyrelle");
    EXPECT_EQ(d.boxButtons(box), (std::vector<int>{IDYES, IDNO}));
    EXPECT_EQ(d.defaultButton(box), IDNO);
    ASSERT_TRUE(d.answer(box, IDNO));
    EXPECT_TRUE(IsWindowVisible(d.dialog()));
    EXPECT_FALSE(d.enabled(ControlId::SendFile));

    d.click(ControlId::Exit);
    box = d.waitForBox();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(d.answer(box, IDYES));
    EXPECT_TRUE(waitUntil([&] { return IsWindow(d.dialog()) == FALSE; }));
  });
  EXPECT_EQ(result, DialogResult::Ok);
  ASSERT_TRUE(dlg->isUploadRunning());
  dlg.reset();  // stops the waiting worker; no result line is ever written
}

// ---- start-up: the command line and "LastDir" in the registry ----

std::vector<std::wstring> splitCommandLine(const wchar_t* line) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line, &count);
  std::vector<std::wstring> arguments(argv, argv + count);
  LocalFree(argv);
  return arguments;
}

TEST_F(Win32WindowTest, StartUpReadsTheCommandLineAndKeepsLastDirInTheRegistry) {
  const std::wstring appName = L"PyrelleWindowTest";
  const std::wstring key = L"Software\\QX Technologies\\" + appName;
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  const std::wstring start = folder.wstring();
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"LastDir", REG_SZ, start.c_str(),
                            static_cast<DWORD>((start.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);

  // Split by the platform's rules: a quoted argument with a blank is one plain argument.
  const DWORD windowThread = GetCurrentThreadId();
  const auto mainWindow = [windowThread] { return findDialog(windowThread, L"Pyrelle"); };
  std::thread driver(driveWindow, windowThread, mainWindow, [&](WindowDriver& d) {
    ASSERT_TRUE(browse(d, files, image));
    EXPECT_EQ(files.initialDir(), start);
    // Verbose ("/V"): the scan counts the data records in the log.
    EXPECT_NE(d.logText().find("Data records found: "), std::string::npos) << d.logText();
    d.click(ControlId::Exit);
    EXPECT_TRUE(waitUntil([&] { return IsWindow(d.dialog()) == FALSE; }));
  });
  runWin32WindowProgram(GetModuleHandleW(nullptr),
                        splitCommandLine(L"Pyrelle.exe \"two words\" /V"), appName,
                        [this](OPENFILENAMEW* dialog) { return files(dialog); });
  driver.join();

  wchar_t stored[MAX_PATH] = {};
  DWORD bytes = sizeof(stored);
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"LastDir", RRF_RT_REG_SZ, nullptr,
                         stored, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(stored), (folder / L"firmware").wstring());
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

TEST_F(Win32WindowTest, WithoutLastDirTheFirstRunStoresAnEmptyOne) {
  const std::wstring appName = L"PyrelleWindowTestEmpty";
  const std::wstring key = L"Software\\QX Technologies\\" + appName;
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  const DWORD windowThread = GetCurrentThreadId();
  const auto mainWindow = [windowThread] { return findDialog(windowThread, L"Pyrelle"); };
  std::thread driver(driveWindow, windowThread, mainWindow, [](WindowDriver& d) {
    d.click(ControlId::Exit);
    EXPECT_TRUE(waitUntil([&] { return IsWindow(d.dialog()) == FALSE; }));
  });
  runWin32WindowProgram(GetModuleHandleW(nullptr), splitCommandLine(L"Pyrelle.exe"), appName);
  driver.join();
  wchar_t stored[8] = {L'x'};
  DWORD bytes = sizeof(stored);
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"LastDir", RRF_RT_REG_SZ, nullptr,
                         stored, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(stored), L"");
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

// ---- the shipped program ----

// The program as it ships, started on its own: its message boxes are captioned with its name
// and its setting lives under the key of that name.
TEST_F(Win32WindowTest, TheShippedProgramCaptionsItsBoxesAndKeysItsSettingByItsName) {
  const std::wstring key = L"Software\\QX Technologies\\Pyrelle";
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  std::wstring commandLine = L"\"" + onDriveZ(PYRELLE_SHIPPED_PROGRAM).wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process))
      << GetLastError();
  const DWORD windowThread = process.dwThreadId;
  driveWindow(windowThread, [windowThread] { return findDialog(windowThread, L"Pyrelle"); },
              [](WindowDriver& d) {
                d.click(ControlId::SendFile);
                HWND box = d.waitForBox();
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(d.text(box), "Pyrelle");
                EXPECT_EQ(d.boxText(box), "You need to choose a file.");
                ASSERT_TRUE(d.answer(box, IDOK));
                d.click(ControlId::Exit);
                EXPECT_TRUE(waitUntil([&] { return IsWindow(d.dialog()) == FALSE; }));
              });
  const bool ended = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process.hProcess, 1);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_TRUE(ended);
  EXPECT_EQ(exitCode, 0u);
  DWORD bytes = 0;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"LastDir", RRF_RT_REG_SZ, nullptr,
                         nullptr, &bytes),
            ERROR_SUCCESS);
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

}  // namespace
}  // namespace pyrelle::test
