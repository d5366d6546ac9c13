/*
 * Turns the main window's events into a scan, an upload and a guarded close. A chosen file passes
 * through the scanner into the records and totals, and Send File hands these with the settings to
 * a job that a worker thread owns. The worker's reports come back through a sink as closures
 * queued on the channel, so the controls are touched on the window thread. The completion comes
 * back the same way, joins the worker and unlocks what Send File had locked.
 */
#include "window/pyrelle_dlg.h"

#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "comm/port_resolver.h"
#include "image/image_scanner.h"
#include "upload/upload_worker.h"
#include "window/image_path.h"

namespace pyrelle {

namespace {

constexpr const char* kCloseQuestion =
    "The upgrade process is running. If you exit now, the\n"
    "unit will not function until the upgrade is completed.\n"
    "Are you sure you want to exit?";

// The controls an upload locks, in the order they are disabled and enabled again.
constexpr ControlId kUploadLocked[] = {ControlId::PortList, ControlId::RebootWhenDone,
                                       ControlId::SendFile, ControlId::Browse};

// Sets no caption, unlike the worker's boxes in showMessageBox, which bring their own.
MessageBoxParams ownBox(std::string text, BoxIcon icon) {
  MessageBoxParams box;
  box.text = std::move(text);
  box.icon = icon;
  return box;
}

}  // namespace

// The worker's side of the window: every report goes to the window thread, in order.
class PyrelleDlg::UploadSink final : public IUploadSink {
 public:
  explicit UploadSink(PyrelleDlg& dlg) : dlg_(dlg) {}

  // A replacement the window has not run yet is never visible: a newer one takes its place.
  void onLogSet(std::string text) override {
    // The closure owns the moved text and holds the dialog, not the sink's caller, because it runs
    // after this call may have returned.
    dlg_.channel_.post([dlg = &dlg_, text = std::move(text)] { dlg->onLogSet(text); },
                       ChannelAction::LogReplacement);
  }
  void onLogAppend(std::string text) override {
    dlg_.channel_.post([dlg = &dlg_, text = std::move(text)] { dlg->onLogAppend(text); });
  }
  void onProgressStep(const UploadProgress& /*progress*/) override {
    // The step carries no position, so the bar's place depends on how many of these closures run.
    // LogNeutral fits because the log text stays untouched.
    dlg_.channel_.post([dlg = &dlg_] { dlg->onProgressStep(); }, ChannelAction::LogNeutral);
  }
  void onProgressReset() override {
    dlg_.channel_.post([dlg = &dlg_] { dlg->onProgressReset(); }, ChannelAction::LogNeutral);
  }
  void showMessageBox(const MessageBoxRequest& request) override {
    MessageBoxParams box;
    box.text = request.text;
    box.caption = request.caption;  // given by the worker, empty for the toolkit's default
    box.icon = request.icon;
    // Blocks the worker until the operator has answered, or the window is going away.
    dlg_.channel_.call([dlg = &dlg_, box = std::move(box)] { dlg->services_.messageBox(box); });
  }
  // A direct call on the worker thread; the dialog's own method does the posting.
  void onUploadComplete(bool success) override { dlg_.onUploadComplete(success); }

 private:
  PyrelleDlg& dlg_;
};

// The scanner's output, written straight into the window's controls.
class PyrelleDlg::ScanOutput final : public IScanOutput {
 public:
  explicit ScanOutput(IWindowServices& services) : services_(services) {}

  void replaceLog(const std::string& text) override {
    services_.setLogText(text);
    // The scan occupies the window thread, so without a forced repaint the new text would wait
    // until control returns to the event loop.
    services_.repaintNow();
  }
  void appendLog(const std::string& text) override {
    services_.setLogText(services_.logText() + text);
  }
  void setField(InfoField field, const std::string& text) override {
    services_.setControlText(controlOf(field), text);
  }

 private:
  static ControlId controlOf(InfoField field) {
    switch (field) {
      case InfoField::TargetHwId:
        return ControlId::TargetHwId;
      case InfoField::SubDeviceId:
        return ControlId::SubDeviceId;
      case InfoField::RecordCount:
        return ControlId::RecordCount;
      case InfoField::TotalBytes:
        break;
    }
    // TotalBytes breaks out to here, so every path returns a value, and with no default case a
    // compiler can warn about an enumerator left out above.
    return ControlId::TotalBytes;
  }

  IWindowServices& services_;
};

PyrelleDlg::PyrelleDlg(IWindowServices& services)
    : services_(services), channel_(services), sink_(std::make_unique<UploadSink>(*this)) {
  settings.init(1, 1);
}

PyrelleDlg::~PyrelleDlg() {
  // Whatever the worker still reports is dropped, and a box it waits for is released.
  channel_.close();
  // This wait has to follow the channel's closing: a worker blocked in showMessageBox could not
  // end otherwise. It also has to finish inside this body, since the job refers to sink_, which is
  // destroyed right afterwards.
  if (workerThread.running()) {
    if (uploadAbort_) uploadAbort_->request();
    workerThread.joinOrEndProcess(kWorkerEndLimit);
  }
}

void PyrelleDlg::initWindow() {
  // The order matters: COMn sits at index n - 1, and onSendFile turns the index back into the port
  // number.
  for (int n = 1; n <= kPortCount; ++n) {
    services_.addListEntry(ControlId::PortList, "COM" + std::to_string(n));
  }
  services_.selectListEntry(ControlId::PortList, 0);
  services_.setControlText(ControlId::Path, "Select a file to upload");
  imagePath.clear();
  recordCount = 0;
  totalBytes = 0;
  services_.setFocus(ControlId::SendFile);
}

bool PyrelleDlg::onSystemCommand(std::uint32_t command) {
  // Windows keeps the low four bits of a system command for itself, so they are masked off: 0x0013
  // becomes 0x0010 and matches, 0x0020 does not.
  if ((command & 0xFFF0) != kAboutCommand) return false;
  services_.showAboutBox();
  return true;
}

void PyrelleDlg::onExit() { closeGuarded(DialogResult::Ok); }

void PyrelleDlg::onCancel() { closeGuarded(DialogResult::Cancel); }

void PyrelleDlg::closeGuarded(DialogResult result) {
  // The flag falls in applyUploadComplete, so the question still comes when the worker has
  // finished but its completion is waiting in the queue.
  if (uploadRunning) {
    MessageBoxParams box = ownBox(kCloseQuestion, BoxIcon::Warning);
    box.buttons = BoxButtons::YesNo;
    box.defaultButton = BoxAnswer::No;
    if (services_.messageBox(box) != BoxAnswer::Yes) return;
  }
  // A running upload is stopped when the window is destroyed.
  services_.endDialog(result);
}

void PyrelleDlg::onBrowse() {
  const std::vector<FileFilter> filters = {{"s19 Files (*.s19)", "*.s19"},
                                           {"All Files (*.*)", "*.*"}};
  const auto chosen = services_.openFileDialog(lastDir, filters);
  // A cancelled dialog leaves the previous image, its fields and the progress bar as they were.
  if (!chosen) return;

  services_.beginWaitCursor();
  services_.setControlText(ControlId::RecordCount, "");
  services_.setControlText(ControlId::TotalBytes, "");
  services_.setProgressPos(0);
  imageFileName = imageFileNameOf(*chosen);
  services_.setControlText(ControlId::FileName, imageFileName);
  // Must be set before scanImageFile, which reads the path from this member.
  imagePath = *chosen;
  const std::string directory = imageDirectory(*chosen);
  services_.setControlText(ControlId::Path, directory);
  services_.repaintNow();

  if (scanImageFile()) {
    // With 250 records the bar runs from 0 to 250 and is full after 250 steps of 1.
    services_.setProgressRange(0, recordCount);
    services_.setProgressStep(1);
    lastDir = directory;
  } else {
    // An empty imagePath makes onSendFile refuse. The two text fields are cleared after the box is
    // answered, so the rejected file's name stays on view behind it.
    imageFileName.clear();
    imagePath.clear();
    services_.messageBox(
        ownBox("Unable to process file. Please reselect and try again.", BoxIcon::Warning));
    services_.setControlText(ControlId::Path, "");
    services_.setControlText(ControlId::FileName, "");
  }
  services_.endWaitCursor();
  services_.setFocus(ControlId::SendFile);
}

bool PyrelleDlg::scanImageFile() {
  ScanOutput out(services_);
  // The scanner works on a copy of the totals, so a failed scan leaves recordCount and totalBytes
  // at their earlier values.
  ScanTotals totals{recordCount, totalBytes};
  if (!scanImage(imagePath, verboseLog, records, totals, out)) return false;
  recordCount = totals.recordCount;
  totalBytes = totals.totalBytes;
  services_.setFocus(ControlId::SendFile);
  return true;
}

void PyrelleDlg::onSendFile() {
  if (imagePath.empty()) {
    services_.messageBox(ownBox("You need to choose a file.", BoxIcon::None));
    services_.setFocus(ControlId::SendFile);
    return;
  }
  // With Browse locked, the operator cannot start a scan that changes the records or totals under
  // the running worker.
  for (const ControlId id : kUploadLocked) services_.enableControl(id, false);
  std::string portName = services_.selectedListText(ControlId::PortList);
  services_.setFocus(ControlId::Log);
  // List indexes start at 0 and port numbers at 1: index 2, "COM3", gives port 3.
  settings.setPort(services_.selectedListIndex(ControlId::PortList) + 1);
  settings.setBaud(kLoaderBaudRate);

  // Shared ownership, because the worker frees the job on its own thread while the destructor may
  // still request the abort.
  uploadAbort_ = std::make_shared<UploadAbort>();
  auto job = std::unique_ptr<UploadJob>(new UploadJob{
      .imagePath = imagePath,
      .portName = std::move(portName),
      .settings = settings,
      .records = records,
      .rebootWhenDone = services_.isChecked(ControlId::RebootWhenDone),
      .verboseLog = verboseLog,
      .recordCount = recordCount,
      .totalBytes = totalBytes,
      .listener = *sink_,
      .abort = uploadAbort_,
  });
  // Taken before the job moves into the thread's closure, which leaves the local pointer empty.
  currentJob = job.get();
  try {
    workerThread.start([job = std::move(job)]() mutable { UploadWorker(std::move(job)); });
  } catch (const std::system_error&) {
    // Without its worker the window cannot go on; leave at once, saving nothing.
    std::_Exit(1);
  }
  // Setting this after the start cannot overwrite the completion's false: that is applied on this
  // same thread, after this method has returned.
  uploadRunning = true;
  services_.setFocus(ControlId::SendFile);
}

void PyrelleDlg::onProgressStep() { services_.stepProgress(); }

void PyrelleDlg::onProgressReset() { services_.setProgressPos(0); }

void PyrelleDlg::onLogSet(const std::string& text) {
  services_.setLogText(text);
  // Puts the caret before the last character, at 9 for a text of 10. An empty log gives -1, which
  // the Qt view clamps to 0.
  services_.placeLogCaret(services_.logTextLength() - 1);
}

void PyrelleDlg::onLogAppend(const std::string& text) { services_.insertLogTextAtEnd(text); }

void PyrelleDlg::onUploadComplete(bool success) {
  // Queued behind the reports already posted, so the result line lands below the worker's last log
  // text.
  channel_.post([this, success] { applyUploadComplete(success); });
}

void PyrelleDlg::applyUploadComplete(bool success) {
  services_.setLogText(services_.logText() + "\nResult: " +
                       (success ? "Success!\n" : "failed... see above errors.\n"));
  services_.placeLogCaret(services_.logTextLength());
  for (const ControlId id : kUploadLocked) services_.enableControl(id, true);
  services_.setFocus(ControlId::SendFile);
  uploadRunning = false;
  currentJob = nullptr;
  // The worker has called us as its last act but one (freeing the job): this join is short.
  workerThread.join();
  // Released after the join, when the worker can no longer be waiting on it; the next upload makes
  // its own.
  uploadAbort_.reset();
  services_.flashTaskbarButton();
}

}  // namespace pyrelle
