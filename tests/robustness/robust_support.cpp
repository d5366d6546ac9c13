/*
 * Gives the soak and fault tests what they need to run an upload and judge it. A LinkedDevice
 * prepares a port folder, the environment variable, the settings and a running simulator. Its
 * settings go to runBoundedUpload, which runs the worker on a second thread and reports its result
 * and cost. Meanwhile the worker writes to a LogSink that the test may read, so the sink's mutex
 * guards all its state. The process figures come from /proc, so they cover this whole process,
 * simulators included.
 */
#include "robust_support.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "image/record_line.h"
#include "upload/upload_job.h"
#include "upload/upload_worker.h"

namespace pyrelle::robust {

using namespace std::chrono_literals;

void LogSink::onLogSet(std::string text) {
  std::lock_guard<std::mutex> guard(mutex_);
  log_ = std::move(text);
}

void LogSink::onLogAppend(std::string text) {
  std::lock_guard<std::mutex> guard(mutex_);
  log_ += text;
}

// Only caption and text are kept, joined by a bar: caption "Error" and text "No port" become
// "Error|No port".
void LogSink::showMessageBox(const MessageBoxRequest& box) {
  std::lock_guard<std::mutex> guard(mutex_);
  boxes_.push_back(box.caption + "|" + box.text);
}

void LogSink::onUploadComplete(bool success) {
  std::lock_guard<std::mutex> guard(mutex_);
  completions_.push_back(success);
}

// Returns a copy made under the lock, so the caller can compare it while the worker still appends.
std::string LogSink::log() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return log_;
}

std::vector<bool> LogSink::completions() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return completions_;
}

std::vector<std::string> LogSink::boxes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return boxes_;
}

void LogSink::clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  log_.clear();
  completions_.clear();
  boxes_.clear();
}

// Sums the CPU time of all threads, not only the worker's. 2 s and 500000000 ns give 2.5.
std::chrono::duration<double> processCpuTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return std::chrono::duration<double>(static_cast<double>(ts.tv_sec) +
                                       static_cast<double>(ts.tv_nsec) * 1e-9);
}

RunFigures runBoundedUpload(const std::string& imagePath, const CommSettings& settings,
                            const RecordList& records, IUploadSink& sink,
                            std::chrono::seconds bound, bool verbose) {
  // Shared because the job moves into the worker thread while this function must still be able to
  // request the abort.
  auto abort = std::make_shared<UploadAbort>();
  std::int32_t totalBytes = 0;
  for (std::size_t i = 0; i < records.size(); ++i) totalBytes += recordByteCount(records.at(i));
  auto job = std::unique_ptr<UploadJob>(new UploadJob{
      imagePath, "COM" + std::to_string(settings.getPort()), settings, records, false, verbose,
      static_cast<std::int32_t>(records.size()), totalBytes, sink, abort});
  RunFigures figures;
  const auto wallStart = std::chrono::steady_clock::now();
  const auto cpuStart = processCpuTime();
  // The task carries the worker's return value, or an exception it throws, into the future;
  // result.get() then rethrows that exception here.
  std::packaged_task<int(std::unique_ptr<UploadJob>)> task(UploadWorker);
  std::future<int> result = task.get_future();
  std::thread worker(std::move(task), std::move(job));
  // Decided before the abort, so a run that ends only because it was aborted still counts as late
  // and reports -2.
  figures.endedInTime = result.wait_for(bound) == std::future_status::ready;
  if (!figures.endedInTime) abort->request();
  // Joined on both paths: destroying a joinable std::thread terminates the process, and the job
  // refers to the caller's sink.
  worker.join();
  figures.wall = std::chrono::steady_clock::now() - wallStart;
  figures.cpu = processCpuTime() - cpuStart;
  figures.result = figures.endedInTime ? result.get() : -2;
  return figures;
}

namespace {

std::size_t entriesIn(const char* dir) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++count;
  return count;
}

}  // namespace

std::size_t threadCount() { return entriesIn("/proc/self/task"); }

// Waits for the exact count, so an extra thread fails it just as a missing one does.
bool threadCountSettlesAt(std::size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (threadCount() != expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::size_t openFdCount() {
  // The iterator's own descriptor is one of them.
  return entriesIn("/proc/self/fd") - 1;
}

std::size_t fdsNaming(const std::string& path) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // A descriptor may close between the listing and this read; the error code makes such an entry
    // skipped instead of throwing.
    std::error_code linkError;
    const std::string link = std::filesystem::read_symlink(entry.path(), linkError).string();
    if (!linkError && (link == path || link == path + " (deleted)")) ++count;
  }
  return count;
}

std::size_t residentKb() {
  std::ifstream status("/proc/self/status");
  std::string name;
  while (status >> name) {
    std::size_t kilobytes = 0;
    // "VmRSS: 5120 kB" returns 5120. For other names the rest of the line is skipped, so that
    // values are not read as names.
    if (name == "VmRSS:" && status >> kilobytes) return kilobytes;
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

TempDir::TempDir() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/pyrelle-robust-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::system_error(errno, std::generic_category());
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> treeOf(const std::string& dir) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    entries.push_back(std::filesystem::relative(entry.path(), dir).string());
  // Directory iteration has no fixed order; sorting lets callers compare whole lists.
  std::sort(entries.begin(), entries.end());
  return entries;
}

LinkedDevice::LinkedDevice(sim::DeviceBehaviour behaviour) {
  // The variable belongs to the whole process, so keep only one LinkedDevice alive at a time.
  if (::setenv("PYRELLE_PORT_DIR", portDir_.path().c_str(), 1) != 0)
    throw std::system_error(errno, std::generic_category());
  settings_.init(1, kPort);
  settings_.setBaud(9600);
  sim_ = std::make_unique<sim::DeviceSimulator>(std::move(behaviour));
  portPath_ = sim_->linkAs(portDir_.path(), kPort);
  sim_->start();
}

LinkedDevice::~LinkedDevice() {
  // The simulator goes first; portDir_ is destroyed after this body, so its folder outlasts the
  // simulator.
  sim_->stop();
  sim_.reset();
  ::unsetenv("PYRELLE_PORT_DIR");
}

ProcessFigures measureProcess(std::size_t threadsExpected) {
  // The figures are taken even if the count never settles; the thread figure then shows the
  // difference.
  threadCountSettlesAt(threadsExpected);
  return {residentKb(), openFdCount(), threadCount()};
}

void printFigures(const char* when, const ProcessFigures& figures) {
  std::printf("%-8s RSS %zu kB, open descriptors %zu, threads %zu\n", when, figures.residentKb,
              figures.fds, figures.threads);
  std::fflush(stdout);
}

}  // namespace pyrelle::robust
