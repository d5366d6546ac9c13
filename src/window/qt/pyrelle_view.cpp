#include "window/qt/pyrelle_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QTextCursor>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <utility>

#include "ui_pyrelle_dlg.h"
#include "window/pyrelle_dlg.h"
#include "window/qt/dialog_units.h"
#include "window/qt/qt_text.h"
#include "window/qt/resources.h"
#include "window/qt/standard_dialogs.h"

namespace pyrelle {

namespace {

// Dialog template 102, in dialog units.
constexpr QSize kTemplateSize(334, 258);

constexpr const char* kAboutEntry = "&About Pyrelle...";

// "*.*" stands for every file, as in the classic file dialog, also one without a dot in its
// name; to Qt it means only names with a dot.
QString qtPattern(const QString& pattern) {
  return pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern;
}

// What a message box without a caption of its own is called.
constexpr const char* kDefaultCaption = "Error";

// About a screenful of the port list at a time, as the template's drop-down list shows.
constexpr int kPortListRows = 15;

// Some styles (Fusion among them) drop a list down as a menu as tall as the screen, with
// arrows at its ends; this one keeps it a list of maxVisibleItems rows with a scroll bar.
class ScrolledDropDownStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

}  // namespace

PyrelleView::PyrelleView(QString appName, IStandardDialogs& dialogs,
                         std::function<void(QWidget* parent)> aboutBox, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                  Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::PyrelleDlg>()),
      appName_(std::move(appName)),
      dialogs_(dialogs),
      aboutBox_(std::move(aboutBox)) {
  ui_->setupUi(this);
  layOutDialogTemplate(this, kTemplateSize);
  setWindowIcon(applicationIcon());
  auto* dropDownStyle = new ScrolledDropDownStyle;
  dropDownStyle->setParent(this);
  ui_->portList->setStyle(dropDownStyle);
  ui_->portList->setMaxVisibleItems(kPortListRows);

  const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (QWidget* child : children) {
    const QVariant id = child->property("controlId");
    if (id.isValid()) controls_.insert(id.toInt(), child);
  }

  connect(ui_->exitButton, &QPushButton::clicked, this, [this] {
    if (dlg_ != nullptr) dlg_->onExit();
  });
  connect(ui_->browseButton, &QPushButton::clicked, this, [this] {
    if (dlg_ != nullptr) dlg_->onBrowse();
  });
  connect(ui_->sendFileButton, &QPushButton::clicked, this, [this] {
    if (dlg_ != nullptr) dlg_->onSendFile();
  });
}

PyrelleView::~PyrelleView() = default;

void PyrelleView::bind(PyrelleDlg* dlg) { dlg_ = dlg; }

QWidget* PyrelleView::control(ControlId id) const {
  return controls_.value(static_cast<int>(id), nullptr);
}

template <typename Widget>
Widget* PyrelleView::controlAs(ControlId id) const {
  return qobject_cast<Widget*>(control(id));
}

QMenu* PyrelleView::createSystemMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->addAction(tr("Mi&nimize"), this, &QWidget::showMinimized);
  menu->addAction(tr("&Close"), this, &QWidget::close);
  menu->addSeparator();
  menu->addAction(QString::fromLatin1(kAboutEntry), this, [this] {
    if (dlg_ != nullptr) dlg_->onSystemCommand(PyrelleDlg::kAboutCommand);
  });
  return menu;
}

void PyrelleView::showEvent(QShowEvent* event) {
  if (!initialised_ && dlg_ != nullptr) {
    initialised_ = true;
    dlg_->initWindow();
  }
  QDialog::showEvent(event);
}

void PyrelleView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    event->accept();  // no help here
    return;
  }
  QDialog::keyPressEvent(event);
}

void PyrelleView::contextMenuEvent(QContextMenuEvent* event) {
  // Linux window managers own the title bar's menu, so the window offers its own.
  QMenu* menu = createSystemMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
  event->accept();
}

void PyrelleView::reject() {
  if (dlg_ != nullptr) {
    dlg_->onCancel();
  } else {
    QDialog::reject();
  }
}

void PyrelleView::accept() {
  if (dlg_ != nullptr) {
    dlg_->onExit();
  } else {
    QDialog::accept();
  }
}

std::string PyrelleView::logText() const { return toStdString(ui_->log->toPlainText()); }

void PyrelleView::setLogText(const std::string& text) { ui_->log->setPlainText(toQString(text)); }

int PyrelleView::logTextLength() const {
  // Without the document's closing paragraph mark.
  return std::max(0, ui_->log->document()->characterCount() - 1);
}

void PyrelleView::placeLogCaret(int position) {
  QTextCursor cursor = ui_->log->textCursor();
  cursor.setPosition(std::clamp(position, 0, logTextLength()));
  ui_->log->setTextCursor(cursor);
}

void PyrelleView::insertLogTextAtEnd(const std::string& text) {
  QTextCursor cursor = ui_->log->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(toQString(text));
  ui_->log->setTextCursor(cursor);
}

void PyrelleView::setControlText(ControlId id, const std::string& text) {
  if (auto* edit = controlAs<QLineEdit>(id)) {
    edit->setText(toQString(text));
    edit->setCursorPosition(0);  // show the beginning, as a classic edit field does
  }
}

void PyrelleView::addListEntry(ControlId id, const std::string& text) {
  if (auto* list = controlAs<QComboBox>(id)) list->addItem(toQString(text));
}

void PyrelleView::selectListEntry(ControlId id, int index) {
  if (auto* list = controlAs<QComboBox>(id)) list->setCurrentIndex(index);
}

int PyrelleView::selectedListIndex(ControlId id) const {
  const auto* list = controlAs<QComboBox>(id);
  return list != nullptr ? list->currentIndex() : -1;
}

std::string PyrelleView::selectedListText(ControlId id) const {
  const auto* list = controlAs<QComboBox>(id);
  return list != nullptr ? toStdString(list->currentText()) : std::string();
}

bool PyrelleView::isChecked(ControlId id) const {
  const auto* box = controlAs<QCheckBox>(id);
  return box != nullptr && box->isChecked();
}

void PyrelleView::setProgressPos(std::int32_t position) {
  // QProgressBar ignores values outside its range; a classic bar pins them to its ends.
  ui_->progress->setValue(std::clamp(position, ui_->progress->minimum(), ui_->progress->maximum()));
}

void PyrelleView::setProgressRange(std::int32_t low, std::int32_t high) {
  ui_->progress->setRange(low, std::max(low, high));
}

void PyrelleView::setProgressStep(std::int32_t step) { progressStep_ = step; }

void PyrelleView::stepProgress() {
  QProgressBar* bar = ui_->progress;
  const std::int64_t low = bar->minimum();
  const std::int64_t high = bar->maximum();
  std::int64_t position = std::int64_t{bar->value()} + progressStep_;
  if (position > high) position = low + (position - high);
  if (position < low) position = high - (low - position);
  bar->setValue(static_cast<int>(std::clamp(position, low, high)));
}

void PyrelleView::enableControl(ControlId id, bool enable) {
  if (QWidget* widget = control(id)) widget->setEnabled(enable);
}

void PyrelleView::setFocus(ControlId id) {
  if (QWidget* widget = control(id)) widget->setFocus(Qt::OtherFocusReason);
}

void PyrelleView::repaintNow() { repaint(); }

void PyrelleView::beginWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }

void PyrelleView::endWaitCursor() { QGuiApplication::restoreOverrideCursor(); }

void PyrelleView::flashTaskbarButton() { QApplication::alert(this, 0); }

BoxAnswer PyrelleView::messageBox(const MessageBoxParams& box) {
  QString caption = box.caption ? toQString(*box.caption) : appName_;
  // Without a caption of its own a box carries the system's default one, not the window's.
  if (caption.isEmpty()) caption = QString::fromLatin1(kDefaultCaption);
  // A busy cursor belongs to this window, not to a question put to the operator.
  const bool busy = QGuiApplication::overrideCursor() != nullptr;
  if (busy) QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
  const BoxAnswer answer = dialogs_.messageBox(this, caption, box);
  if (busy) QGuiApplication::restoreOverrideCursor();
  return answer;
}

std::optional<std::string> PyrelleView::openFileDialog(const std::string& initialDir,
                                                       const std::vector<FileFilter>& filters) {
  QList<NameFilter> qtFilters;
  for (const FileFilter& filter : filters) {
    QStringList patterns;
    for (const QString& pattern :
         toQString(filter.pattern).split(QLatin1Char(';'), Qt::SkipEmptyParts))
      patterns << qtPattern(pattern);
    qtFilters.append({toQString(filter.text), patterns});
  }
  const auto chosen = dialogs_.openFileName(this, toQString(initialDir), qtFilters);
  if (!chosen) return std::nullopt;
  return toStdString(*chosen);
}

void PyrelleView::showAboutBox() {
  if (aboutBox_) aboutBox_(this);
}

void PyrelleView::endDialog(DialogResult result) {
  done(result == DialogResult::Ok ? QDialog::Accepted : QDialog::Rejected);
}

void PyrelleView::runOnWindowThread(std::function<void()> action) {
  // Queued events to one receiver are delivered in the order they were posted; events still
  // queued when this window is destroyed are dropped with it.
  QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

void PyrelleView::runOnWindowThreadAfter(std::chrono::milliseconds delay,
                                         std::function<void()> action) {
  // A timer owned by this window: it never fires after the window is gone.
  QTimer::singleShot(delay, this, std::move(action));
}

}  // namespace pyrelle
