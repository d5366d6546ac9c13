#pragma once
// The main window's behaviour: port and file selection, the scan, Send File, the worker's
// reports and the completion, closing. It acts on the window only through IWindowServices, so
// any toolkit's view can carry it.
//
// Thread rules: everything runs on the window thread except onUploadComplete, which the
// upload worker calls; the worker's reports reach the window thread through a WindowChannel,
// in order, and the completion's effects are applied there after all of them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "comm/comm_settings.h"
#include "image/record_list.h"
#include "upload/upload_abort.h"
#include "upload/upload_job.h"
#include "upload/upload_sink.h"
#include "window/window_channel.h"
#include "window/window_services.h"
#include "window/worker_thread.h"

namespace pyrelle {

class PyrelleDlg final : public IDataListener {
 public:
  // The system command of the About entry.
  static constexpr std::uint32_t kAboutCommand = 0x0010;

  explicit PyrelleDlg(IWindowServices& services);
  // Stops a running upload first: nothing more of it reaches the window, and the worker has
  // ended before the settings and the records go. A worker that has not ended kWorkerEndLimit
  // after it was asked to ends the process (see WorkerThread).
  ~PyrelleDlg() override;

  // Longer than an upload takes to end when asked: its driver threads' limits (2 s each) and
  // the output's drain (at most 2 s).
  static constexpr std::chrono::milliseconds kWorkerEndLimit{8000};
  PyrelleDlg(const PyrelleDlg&) = delete;
  PyrelleDlg& operator=(const PyrelleDlg&) = delete;

  // Handed in by start-up before the window runs; lastDir is read back after it has closed.
  bool verboseLog = false;
  std::string lastDir;

  // Once, when the window and its controls exist, before it is shown.
  void initWindow();
  // True when the command was handled (the About entry); anything else is the view's.
  bool onSystemCommand(std::uint32_t command);
  void onExit();    // button 1 (Exit)
  void onCancel();  // Esc, the close box, Alt+F4
  void onBrowse();  // button 1013
  void onSendFile();  // button 1002 or Enter
  bool scanImageFile();

  // The worker's reports, applied on the window thread.
  void onProgressStep();
  void onProgressReset();
  void onLogSet(const std::string& text);
  void onLogAppend(const std::string& text);

  // IDataListener: worker thread. The effects follow on the window thread.
  void onUploadComplete(bool success) override;

  // Read-only views of the state, for the view and the tests.
  const std::string& getImagePath() const { return imagePath; }
  const std::string& getImageFileName() const { return imageFileName; }
  const RecordList& getRecords() const { return records; }
  const CommSettings& getSettings() const { return settings; }
  std::int32_t getRecordCount() const { return recordCount; }
  std::int32_t getTotalBytes() const { return totalBytes; }
  bool isUploadRunning() const { return uploadRunning; }

 private:
  class UploadSink;
  class ScanOutput;

  void closeGuarded(DialogResult result);
  void applyUploadComplete(bool success);

  IWindowServices& services_;

  WorkerThread workerThread;  // not running: none
  std::string imagePath;     // empty: no usable file
  std::string imageFileName;
  RecordList records;
  CommSettings settings;
  const UploadJob* currentJob = nullptr;  // owned by the worker; never read through
  std::int32_t recordCount = 0;
  std::int32_t totalBytes = 0;
  bool uploadRunning = false;

  std::shared_ptr<UploadAbort> uploadAbort_;  // of the running upload
  WindowChannel channel_;
  std::unique_ptr<UploadSink> sink_;  // the job's listener; outlives every worker
};

}  // namespace pyrelle
