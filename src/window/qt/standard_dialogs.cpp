#include "window/qt/standard_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "window/qt/qt_text.h"

namespace pyrelle {

namespace {

QMessageBox::Icon toQtIcon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Warning:
      return QMessageBox::Warning;
    case BoxIcon::Error:
      return QMessageBox::Critical;
    case BoxIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButton toQtButton(BoxAnswer answer) {
  switch (answer) {
    case BoxAnswer::Yes:
      return QMessageBox::Yes;
    case BoxAnswer::No:
      return QMessageBox::No;
    case BoxAnswer::Ok:
      break;
  }
  return QMessageBox::Ok;
}

}  // namespace

BoxAnswer SystemDialogs::messageBox(QWidget* parent, const QString& caption,
                                    const MessageBoxParams& box) {
  const QMessageBox::StandardButtons buttons =
      box.buttons == BoxButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
  QMessageBox dialog(toQtIcon(box.icon), caption, toQString(box.text), buttons, parent);
  // Texts from files and devices are shown as written, never as markup.
  dialog.setTextFormat(Qt::PlainText);
  dialog.setDefaultButton(toQtButton(box.defaultButton));
  switch (dialog.exec()) {
    case QMessageBox::Yes:
      return BoxAnswer::Yes;
    case QMessageBox::No:
      return BoxAnswer::No;
    default:
      break;
  }
  return box.buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
}

std::optional<QString> SystemDialogs::openFileName(QWidget* parent, const QString& initialDir,
                                                   const QList<NameFilter>& filters) {
  // Qt takes a filter's patterns from the parentheses at the end of its text and, told to
  // hide them, shows the text before them: so a label may hold parentheses of its own.
  QStringList qtFilters;
  for (const NameFilter& filter : filters)
    qtFilters << filter.label + QStringLiteral(" (") + filter.patterns.join(QLatin1Char(' ')) +
                     QLatin1Char(')');
  const QString chosen = QFileDialog::getOpenFileName(parent, QString(), initialDir,
                                                      qtFilters.join(QStringLiteral(";;")), nullptr,
                                                      QFileDialog::HideNameFilterDetails);
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

}  // namespace pyrelle
