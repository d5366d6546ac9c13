/*
 * Gives each test a freshly shown view with its behaviour bound to it, and takes the two apart in
 * reverse order.
 */
#include "window_fixture.h"

#include <QLineEdit>

namespace pyrelle::test {

void WindowTest::SetUp() {
  view = std::make_unique<PyrelleView>(QString::fromLatin1(kAppName), dialogs,
                                       [](QWidget*) {});
  dlg = std::make_unique<PyrelleDlg>(*view);
  view->bind(dlg.get());
  view->show();
}

void WindowTest::TearDown() {
  destroyBehaviour();
  view.reset();
}

void WindowTest::destroyBehaviour() {
  // Unbinding first keeps the view from holding a pointer to a destroyed dlg. A test may call this
  // itself, as TearDown's second call then finds dlg already empty.
  if (view) view->bind(nullptr);
  dlg.reset();
}

QAbstractButton* WindowTest::button(ControlId id) const {
  return qobject_cast<QAbstractButton*>(control(id));
}

QString WindowTest::fieldText(ControlId id) const {
  const auto* edit = qobject_cast<QLineEdit*>(control(id));
  // The marker keeps a wrong id from passing as an empty field.
  return edit != nullptr ? edit->text() : QStringLiteral("<not an edit>");
}

void WindowTest::browse(const std::optional<std::filesystem::path>& path) {
  // Queued first because click() runs connected slots before it returns.
  dialogs.fileAnswers.push_back(path ? std::optional<QString>(QString::fromStdString(path->string()))
                                     : std::nullopt);
  button(ControlId::Browse)->click();
}

std::filesystem::path WindowTest::writeImage(const std::string& name, const std::string& text) {
  const auto path = temp.path() / name;
  writeFile(path, text);
  return path;
}

}  // namespace pyrelle::test
