#pragma once
// Shared by the fault table, the bad-file table and the soak: a sink that keeps the log as the
// window shows it, a runner that bounds every upload, and the process figures they watch.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/comm_settings.h"
#include "devicesim/device_simulator.h"
#include "image/record_list.h"
#include "upload/upload_abort.h"
#include "upload/upload_sink.h"

// Defined in sanitizer builds, where freed memory is kept in quarantine: no memory figures.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PYRELLE_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PYRELLE_SOAK_SANITIZED 1
#endif
#endif

namespace pyrelle::robust {

// The log as a window would hold it, and every completion.
class LogSink : public IUploadSink {
 public:
  void onLogSet(std::string text) override;
  void onLogAppend(std::string text) override;
  void onProgressStep(const UploadProgress&) override {}
  void onProgressReset() override {}
  void showMessageBox(const MessageBoxRequest& box) override;
  void onUploadComplete(bool success) override;

  std::string log() const;
  std::vector<bool> completions() const;
  std::vector<std::string> boxes() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::string log_;
  std::vector<bool> completions_;
  std::vector<std::string> boxes_;
};

// What one bounded upload cost and how it ended.
struct RunFigures {
  int result = -2;        // the worker's return value; -2 when it did not end in time
  bool endedInTime = false;
  std::chrono::duration<double> wall{};
  std::chrono::duration<double> cpu{};  // the whole process's CPU time over the run
};

// Runs UploadWorker on a thread of its own, as the window does. A run that has not ended
// within `bound` is aborted (and so reported as not ended in time) rather than left hanging.
RunFigures runBoundedUpload(const std::string& imagePath, const CommSettings& settings,
                            const RecordList& records, IUploadSink& sink,
                            std::chrono::seconds bound, bool verbose = false);

// Threads of this process, from /proc/self/task.
std::size_t threadCount();
// Waits (bounded) for threads that were joined to leave /proc; true when the count is back.
bool threadCountSettlesAt(std::size_t expected);
// Open descriptors of this process, from /proc/self/fd.
std::size_t openFdCount();
// Descriptors of this process open on the file at `path` (no links in it), also once it has
// been removed.
std::size_t fdsNaming(const std::string& path);
// Resident memory in kB, from /proc/self/status.
std::size_t residentKb();
std::chrono::duration<double> processCpuTime();

// What a soak watches for growth.
struct ProcessFigures {
  std::size_t residentKb = 0;
  std::size_t fds = 0;
  std::size_t threads = 0;
};
// Once `threadsExpected` threads remain (bounded wait: joined ones linger in /proc a moment).
ProcessFigures measureProcess(std::size_t threadsExpected);
// One line on standard output: "<when> RSS ... kB, open descriptors ..., threads ...".
void printFigures(const char* when, const ProcessFigures& figures);

// A fresh folder under /tmp, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Every entry under `dir`, recursively, as paths relative to it; sorted.
std::vector<std::string> treeOf(const std::string& dir);

// A simulated device linked as COM<port> in a port folder of its own, with PYRELLE_PORT_DIR
// pointing there and `settings` set for it.
class LinkedDevice {
 public:
  static constexpr int kPort = 7;
  explicit LinkedDevice(sim::DeviceBehaviour behaviour);
  ~LinkedDevice();
  sim::DeviceSimulator& sim() { return *sim_; }
  const CommSettings& settings() const { return settings_; }
  const std::string& portPath() const { return portPath_; }

 private:
  TempDir portDir_;
  CommSettings settings_;
  std::unique_ptr<sim::DeviceSimulator> sim_;
  std::string portPath_;
};

}  // namespace pyrelle::robust
