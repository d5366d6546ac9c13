// The Windows main window's upload against the headless worker's, alternately, on the same
// image and port: dialog template 102 created for real and driven from a second thread with
// window messages, as the window's tests drive it. The window's time runs from the Send File
// click to the controls unlocked again (the completion applied on the window thread).
// Run under Wine by run_window_figures.sh, which links an instant simulated device as COM<n>.
//
//   pyrelle_bench_window_figures_win32 COM [RECORDS] [RUNS]

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "window/pyrelle_dlg.h"
#include "window/win32/pyrelle_view.h"
#include "window_driver.h"

namespace pyrelle::bench {
namespace {

namespace fs = std::filesystem;
using test::WindowDriver;

constexpr double kMaxWindowOverHeadless = 1.3;
constexpr const char* kSuccess = "Result: Success!";

class SilentScanOutput final : public IScanOutput {
 public:
  void replaceLog(const std::string&) override {}
  void appendLog(const std::string&) override {}
  void setField(InfoField, const std::string&) override {}
};

// Polled finely: the end of an upload is seen within a millisecond or two, and a window of
// this process answers without a round trip to the window thread.
template <typename Condition>
bool pollUntil(Condition condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Sleep(1);
  }
  return true;
}

double windowUpload(WindowDriver& d, std::chrono::seconds limit) {
  const auto start = std::chrono::steady_clock::now();
  d.click(ControlId::SendFile);
  // Locked while the upload runs, unlocked once its completion is applied.
  if (!pollUntil([&] { return !d.enabled(ControlId::SendFile); }, limit) ||
      !pollUntil([&] { return d.enabled(ControlId::SendFile); }, limit)) {
    throw std::runtime_error("the window's upload did not end");
  }
  const double seconds = secondsSince(start);
  const std::string log = d.logText();
  if (log.find(kSuccess) == std::string::npos) {
    throw std::runtime_error("the window's upload did not succeed:\n" + log);
  }
  return seconds;
}

int run(int com, std::size_t recordCount, int runs) {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  const fs::path folder =
      fs::path(temp) / (L"pyrelle-bench-window-" + std::to_wstring(GetCurrentProcessId()));
  fs::create_directories(folder);
  const fs::path image = folder / L"window.s19";
  writeFile(image, imageText(0, recordCount));

  RecordList records;
  ScanTotals totals;
  SilentScanOutput out;
  if (!scanImage(image.string(), false, records, totals, out)) {
    throw std::runtime_error("the benchmark image does not scan");
  }

  registerControlClasses();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  PyrelleView view(instance, L"Pyrelle", [](HWND) {});
  const std::wstring imageName = image.wstring();
  view.setOpenFileName([&imageName](OPENFILENAMEW* dialog) {
    if (imageName.size() >= dialog->nMaxFile) return FALSE;
    imageName.copy(dialog->lpstrFile, imageName.size());
    dialog->lpstrFile[imageName.size()] = L'\0';
    return TRUE;
  });
  PyrelleDlg dlg(view);
  view.bind(&dlg);

  // One upload may take a while on a loaded machine; a stuck one must still end the program.
  const auto limit = std::chrono::seconds(60 + recordCount / 100);
  std::vector<double> headless;
  std::vector<double> windowed;
  std::string failure;
  const DWORD windowThread = GetCurrentThreadId();
  std::thread driver([&] {
    try {
      HWND window = nullptr;
      if (!test::waitUntil([&] { return (window = view.window()) != nullptr && IsWindowVisible(window); })) {
        throw std::runtime_error("the main window did not come up");
      }
      WindowDriver d(windowThread, window);
      d.click(ControlId::Browse);
      if (!test::waitUntil([&] { return d.text(ControlId::RecordCount) == std::to_string(records.size()); })) {
        throw std::runtime_error("the window did not take the image");
      }
      d.send(ControlId::PortList, CB_SETCURSEL, static_cast<WPARAM>(com - 1));
      for (int i = 0; i < runs; ++i) {
        const HeadlessRun result = uploadHeadless(image.string(), records, totals, com);
        if (!result.success) throw std::runtime_error("the headless upload failed");
        headless.push_back(result.seconds);
        windowed.push_back(windowUpload(d, limit));
        if (HWND box = d.waitForBox(std::chrono::milliseconds(0))) {
          throw std::runtime_error("the window's upload showed a box: " + d.boxText(box));
        }
      }
    } catch (const std::exception& error) {
      failure = error.what();
    }
    test::closeAll(windowThread);
  });
  view.runModal();
  driver.join();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (!failure.empty()) throw std::runtime_error(failure);

  printWindowOverHeadless(
      "Wine: Win32 window, " + std::to_string(records.size()) + " records: window / headless",
      windowed, headless, kMaxWindowOverHeadless);
  return 0;
}

}  // namespace
}  // namespace pyrelle::bench

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s COM [RECORDS] [RUNS]\n", argv[0]);
    return 2;
  }
  const int com = std::atoi(argv[1]);
  const long records = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 10000;
  const long runs = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 3;
  try {
    return pyrelle::bench::run(com, static_cast<std::size_t>(records), static_cast<int>(runs));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pyrelle_bench_window_figures_win32: %s\n", error.what());
    return 1;
  }
}
