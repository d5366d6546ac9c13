// The main window on its own: layout, initial state, file selection, the refused Send File,
// closing while idle, keys.

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "window/qt/dialog_units.h"
#include "window_fixture.h"

namespace pyrelle::test {
namespace {

// The text fields that snapshot() records and the start-up test expects to be read-only.
const std::vector<ControlId> kFields = {ControlId::FileName,    ControlId::Path,
                                        ControlId::TargetHwId,  ControlId::SubDeviceId,
                                        ControlId::RecordCount, ControlId::TotalBytes};

// Everything an operator can see of the window's state, to show that nothing changed.
struct Snapshot {
  std::vector<QString> fields;
  std::string log;
  int progressMin, progressMax, progressValue;
  bool operator==(const Snapshot&) const = default;
};

// Adds typed access to controls and a state snapshot to the shared window fixture.
class MainWindowTest : public WindowTest {
 protected:
  // Collects the six field texts, the log and the progress bar's range and value. The chosen port,
  // the check box and the enabled states are not part of it, so a test that cares about those has
  // to check them itself.
  Snapshot snapshot() const {
    Snapshot shot;
    for (const ControlId id : kFields) shot.fields.push_back(fieldText(id));
    shot.log = logText();
    const auto* bar = qobject_cast<QProgressBar*>(control(ControlId::Progress));
    shot.progressMin = bar->minimum();
    shot.progressMax = bar->maximum();
    shot.progressValue = bar->value();
    return shot;
  }
  QProgressBar* progressBar() const {
    return qobject_cast<QProgressBar*>(control(ControlId::Progress));
  }
  QComboBox* portList() const { return qobject_cast<QComboBox*>(control(ControlId::PortList)); }
};

TEST_F(MainWindowTest, StartsWithTheTemplatesTextsAndStates) {
  QComboBox* ports = portList();
  // Stops here on a wrong count. Index 0 must be COM1 and index 511 COM512, so the port number is
  // the index plus one.
  ASSERT_EQ(ports->count(), 512);
  for (int i = 0; i < ports->count(); ++i) {
    ASSERT_EQ(ports->itemText(i), QStringLiteral("COM%1").arg(i + 1));
  }
  EXPECT_EQ(ports->currentIndex(), 0);
  EXPECT_FALSE(ports->isEditable());

  // The path field starts with a prompt, unlike the other five, which start empty.
  EXPECT_EQ(fieldText(ControlId::Path), QStringLiteral("Select a file to upload"));
  for (const ControlId id : {ControlId::FileName, ControlId::TargetHwId, ControlId::SubDeviceId,
                             ControlId::RecordCount, ControlId::TotalBytes}) {
    EXPECT_EQ(fieldText(id), QString()) << static_cast<int>(id);
  }
  for (const ControlId id : kFields) {
    EXPECT_TRUE(qobject_cast<QLineEdit*>(control(id))->isReadOnly()) << static_cast<int>(id);
  }
  EXPECT_EQ(logText(), "");
  EXPECT_EQ(progressBar()->value(), 0);
  EXPECT_FALSE(qobject_cast<QCheckBox*>(control(ControlId::RebootWhenDone))->isChecked());
  // Focus and default are separate properties of the button: the first takes the space bar, the
  // second takes Enter pressed elsewhere in the dialog.
  EXPECT_EQ(focusedWidget(), control(ControlId::SendFile));
  EXPECT_TRUE(qobject_cast<QPushButton*>(control(ControlId::SendFile))->isDefault());

  EXPECT_EQ(view->windowTitle(), QStringLiteral("Pyrelle"));
  EXPECT_EQ(button(ControlId::Exit)->text(), QStringLiteral("Exit"));
  EXPECT_EQ(button(ControlId::Browse)->text(), QStringLiteral("Browse..."));
  EXPECT_EQ(button(ControlId::SendFile)->text(), QStringLiteral("Send File"));
  EXPECT_EQ(button(ControlId::RebootWhenDone)->text(), QStringLiteral("Reboot\nWhen\nDone"));

  QStringList labels;
  for (const QLabel* label : view->findChildren<QLabel*>()) labels << label->text();
  // Sorted so that the check does not depend on the order of the child widgets. Leading spaces are
  // part of the texts and sort first. The list is complete, so an additional label fails the test
  // too.
  labels.sort();
  EXPECT_EQ(labels, (QStringList{" File to Upload", " Port Selection", " Upload Status", "Path:",
                                 "S-Rec Count:", "Sub Device ID:", "Target HW ID:",
                                 "Total Bytes:"}));
  const auto groups = view->findChildren<QGroupBox*>();
  ASSERT_EQ(groups.size(), 1);
  EXPECT_EQ(groups[0]->title(), QStringLiteral("File Information"));
}

// The list drops down a screenful of entries with a scroll bar, as the template's list does,
// rather than a menu as tall as the screen with arrows at its ends.
TEST_F(MainWindowTest, PortListDropsDownAScreenfulWithAScrollBar) {
  QComboBox* ports = portList();
  ports->showPopup();
  QAbstractItemView* popup = ports->view();
  // The popup may appear some time after showPopup(), and its height means nothing before that.
  ASSERT_TRUE(waitFor([&] { return popup->isVisible(); }));
  const int rowHeight = popup->sizeHintForRow(0);
  // Guards the division below against a list that has no row height yet.
  ASSERT_GT(rowHeight, 0);
  // Whole rows only: a viewport of 310 pixels with rows of 20 gives 15. The bounds allow one row
  // either way around that number.
  const int rowsShown = popup->viewport()->height() / rowHeight;
  EXPECT_GE(rowsShown, 14);
  EXPECT_LE(rowsShown, 16);
  EXPECT_TRUE(popup->verticalScrollBar()->isVisible());
  ports->hidePopup();
}

// Besides the widget's settings, this checks that text which looks like HTML reaches the log
// character for character.
TEST_F(MainWindowTest, LogIsReadOnlyPlainTextWithoutWrapping) {
  const auto* log = qobject_cast<QPlainTextEdit*>(control(ControlId::Log));
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(log->isReadOnly());
  EXPECT_EQ(log->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_NE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_NE(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  const std::string markup = "<b>bold</b> &amp; <i>not</i>\n";
  dlg->onLogSet(markup);
  EXPECT_EQ(logText(), markup);
  // Reads the document itself, so the result does not rest on the logText() helper alone.
  EXPECT_EQ(log->document()->toPlainText().toStdString(), markup);
}

// The table holds the templates' rectangles in dialog units. They are converted with the font the
// window really has, so the expected pixels follow the font of the machine the test runs on. A
// control moved in the templates must be moved here as well.
TEST_F(MainWindowTest, ControlsSitWhereTheTemplatePutsThem) {
  struct Item {
    ControlId id;
    QRect dialogUnits;
  };
  const Item items[] = {
      {ControlId::Exit, {277, 237, 50, 14}},        {ControlId::FileName, {77, 17, 195, 14}},
      {ControlId::Browse, {277, 17, 50, 14}},       {ControlId::SendFile, {277, 40, 50, 25}},
      {ControlId::Log, {7, 116, 320, 117}},         {ControlId::Progress, {7, 236, 266, 10}},
      {ControlId::RebootWhenDone, {279, 69, 39, 28}}, {ControlId::Path, {31, 48, 237, 13}},
      {ControlId::TargetHwId, {65, 64, 98, 13}},    {ControlId::SubDeviceId, {65, 79, 98, 13}},
      {ControlId::RecordCount, {220, 64, 48, 13}},  {ControlId::TotalBytes, {220, 79, 48, 13}},
      // Closed, the drop-down list is as tall as the edit field beside it.
      {ControlId::PortList, {7, 17, 64, 14}},
  };
  const DialogBaseUnits units = dialogBaseUnits(view->font());
  // Without a measured character width the converted rectangles would prove nothing.
  ASSERT_GT(units.averageCharWidth, 0);
  for (const Item& item : items) {
    EXPECT_EQ(control(item.id)->geometry(), dialogUnitsToPixels(item.dialogUnits, units))
        << static_cast<int>(item.id);
  }
  const QSize size = dialogUnitsToPixels(QSize(334, 258), units);
  // Equal minimum and maximum sizes are what keeps the window from being resized.
  EXPECT_EQ(view->minimumSize(), size);
  EXPECT_EQ(view->maximumSize(), size);
}

// Qt links the widgets of a window in a ring, so the walk starts at Exit and ends when it comes
// back there. The do-while is needed because the start and end conditions are the same widget.
TEST_F(MainWindowTest, TabOrderIsTemplateOrder) {
  std::vector<int> order;
  QWidget* widget = control(ControlId::Exit);
  do {
    // Skips labels and the like, which take no tab focus, and also inner widgets such as scroll
    // bars, whose parent is a control and not the window.
    if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->parentWidget() == view.get()) {
      order.push_back(widget->property("controlId").toInt());
    }
    widget = widget->nextInFocusChain();
  } while (widget != control(ControlId::Exit));
  // The walk starts at Exit, whose ID is 1. A tab stop without a controlId property would show up
  // as 0.
  EXPECT_EQ(order, (std::vector<int>{1, 1000, 1001, 1013, 1002, 1003, 1006, 1007, 1009, 1010,
                                     1011, 1012}));
}

// Follows one good file through the whole selection: the dialog that was opened, the fields, the
// log, the progress range and the data the dialog object keeps for the upload.
TEST_F(MainWindowTest, BrowseToAGoodFileShowsWhatTheScanFound) {
  const TestImage image = makeImage(3);
  const auto path = writeImage("good.s19", image.text());
  // Set beforehand to a folder other than the file's, so that both the dialog's starting folder
  // and the later change of lastDir can be seen.
  dlg->lastDir = "/srv/images";
  browse(path);

  ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
  EXPECT_EQ(dialogs.fileDialogs[0].initialDir, QStringLiteral("/srv/images"));
  const QList<NameFilter>& filters = dialogs.fileDialogs[0].filters;
  ASSERT_EQ(filters.size(), 2);
  EXPECT_EQ(filters[0].label, QStringLiteral("s19 Files (*.s19)"));
  EXPECT_EQ(filters[0].patterns, QStringList{"*.s19"});
  EXPECT_EQ(filters[1].label, QStringLiteral("All Files (*.*)"));
  EXPECT_EQ(filters[1].patterns, QStringList{"*"});  // every file, also one without a dot
  EXPECT_TRUE(dialogs.boxes.empty());

  EXPECT_EQ(fieldText(ControlId::FileName), QStringLiteral("good.s19"));
  EXPECT_EQ(fieldText(ControlId::Path), QString::fromStdString(temp.path().string()));
  EXPECT_EQ(fieldText(ControlId::TargetHwId), QStringLiteral("0x00000003 (Digital TX)"));
  EXPECT_EQ(fieldText(ControlId::SubDeviceId), QStringLiteral("0x00001002 (PIC)"));
  // Three data records plus the header and the end record. The progress bar's maximum is the same
  // 5.
  EXPECT_EQ(fieldText(ControlId::RecordCount), QStringLiteral("5"));
  EXPECT_EQ(fieldText(ControlId::TotalBytes), QString::number(image.totalBytes));
  EXPECT_EQ(logText(), "Opening: " + path.string() + "\n");
  EXPECT_EQ(progressBar()->minimum(), 0);
  EXPECT_EQ(progressBar()->maximum(), 5);
  EXPECT_EQ(progressBar()->value(), 0);

  EXPECT_EQ(dlg->getImagePath(), path.string());
  EXPECT_EQ(dlg->getImageFileName(), "good.s19");
  // The folder of the accepted file becomes the starting point for the next Browse.
  EXPECT_EQ(dlg->lastDir, temp.path().string());
  EXPECT_EQ(dlg->getRecordCount(), 5);
  EXPECT_EQ(dlg->getTotalBytes(), image.totalBytes);
  // Guards the loop, which reads both lists by the same index.
  ASSERT_EQ(dlg->getRecords().size(), image.lines.size());
  for (std::size_t i = 0; i < image.lines.size(); ++i) {
    EXPECT_EQ(dlg->getRecords().at(i), image.lines[i]);
  }
  EXPECT_EQ(focusedWidget(), control(ControlId::SendFile));
  // Null means that no override cursor is left on Qt's stack, so the wait cursor of the scan was
  // taken off again.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, VerboseScanWritesItsProgressLines) {
  const auto path = writeImage("verbose.s19", makeImage(3).text());
  dlg->verboseLog = true;
  browse(path);
  EXPECT_EQ(logText(), "Opening: " + path.string() +
                           "\nHeader found on line 1\nEnd Block found on line 5\n"
                           "Data records found: 3\n");
}

// A good file is chosen first, so that there is a selection to lose. The second file then fails,
// and the test separates what is emptied from what stays.
TEST_F(MainWindowTest, RejectedFileAfterAGoodOneEmptiesTheSelection) {
  const TestImage image = makeImage(2);
  const auto good = writeImage("good.s19", image.text());
  browse(good);
  ASSERT_EQ(dlg->getImagePath(), good.string());

  // A folder of its own for the rejected file; otherwise the check on lastDir could not tell
  // whether a failed selection changes it.
  std::filesystem::create_directory(temp.path() / "other");
  const auto rejected = temp.path() / "other" / "no_footer.s19";
  // The header and one data record, without the end record.
  writeFile(rejected, image.lines[0] + "\n" + image.lines[1] + "\n");
  // Runs while the message box is up, the one moment at which the cursor over it can be checked.
  // If no box appeared, these checks would not run, but the count of boxes below would fail.
  dialogs.whileBoxShown = [](const ShownBox&) {
    // The wait cursor is not left over a question put to the operator.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
  };
  browse(rejected);

  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, QString::fromLatin1(kAppName));
  EXPECT_EQ(dialogs.boxes[0].box.text, "Unable to process file. Please reselect and try again.");
  EXPECT_EQ(dialogs.boxes[0].box.icon, BoxIcon::Warning);
  EXPECT_EQ(dialogs.boxes[0].box.buttons, BoxButtons::Ok);

  EXPECT_EQ(logText(), "Opening: " + rejected.string() + "\nERROR: No footer found in file.\n");
  EXPECT_EQ(fieldText(ControlId::FileName), QString());
  EXPECT_EQ(fieldText(ControlId::Path), QString());
  EXPECT_EQ(fieldText(ControlId::RecordCount), QString());
  EXPECT_EQ(fieldText(ControlId::TotalBytes), QString());
  // The header of the rejected file was read before its end was missed.
  EXPECT_EQ(fieldText(ControlId::TargetHwId), QStringLiteral("0x00000003 (Digital TX)"));
  EXPECT_EQ(dlg->getImagePath(), "");
  // Still the good file's folder and not "other".
  EXPECT_EQ(dlg->lastDir, temp.path().string());
  // The range of the good file, 2 data records plus 2, is left as it was: the rejected file has
  // just two lines.
  EXPECT_EQ(progressBar()->maximum(), 4);
  EXPECT_EQ(progressBar()->value(), 0);
  EXPECT_EQ(focusedWidget(), control(ControlId::SendFile));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // The next box comes from Send File, outside a scan, when no override cursor is set; the
  // callback's first check would fail there.
  dialogs.whileBoxShown = nullptr;
  // Shows that the emptied selection counts as no file at all, even though a good one had been
  // chosen earlier.
  button(ControlId::SendFile)->click();
  ASSERT_EQ(dialogs.boxes.size(), 2u);
  EXPECT_EQ(dialogs.boxes[1].box.text, "You need to choose a file.");
}

// A file that can't be opened gets the same box as a faulty one, but no ERROR line in the log.
TEST_F(MainWindowTest, MissingFileLeavesOnlyTheOpeningLine) {
  const auto missing = temp.path() / "missing.s19";
  browse(missing);
  EXPECT_EQ(logText(), "Opening: " + missing.string() + "\n");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].box.text, "Unable to process file. Please reselect and try again.");
  EXPECT_EQ(dlg->getImagePath(), "");
}

// An earlier good selection gives the cancelled dialog something it could spoil.
TEST_F(MainWindowTest, CancelledDialogChangesNothing) {
  const auto good = writeImage("good.s19", makeImage(2).text());
  browse(good);
  const Snapshot before = snapshot();
  const std::string lastDir = dlg->lastDir;

  // An empty optional stands for the operator cancelling the file dialog.
  browse(std::nullopt);

  EXPECT_EQ(dialogs.fileDialogs.size(), 2u);
  // The second dialog opens in the folder that the first selection left behind.
  EXPECT_EQ(dialogs.fileDialogs[1].initialDir, QString::fromStdString(lastDir));
  EXPECT_TRUE(snapshot() == before);
  EXPECT_EQ(dlg->getImagePath(), good.string());
  EXPECT_EQ(dlg->lastDir, lastDir);
  EXPECT_TRUE(dialogs.boxes.empty());
}

// The name holds tags and an entity, which a rich text view would swallow or convert. The file is
// really created, so the test needs a file system that permits < and > in names.
TEST_F(MainWindowTest, MarkupInAPathIsShownAsWritten) {
  const auto path = writeImage("<b>x<i>&amp;.s19", makeImage(1).text());
  browse(path);
  EXPECT_EQ(fieldText(ControlId::FileName), QStringLiteral("<b>x<i>&amp;.s19"));
  EXPECT_EQ(logText(), "Opening: " + path.string() + "\n");
}

// Sending without a selection ends in a plain question box, with no icon, and leaves no trace: no
// upload running, the four checked controls enabled, and the prompt in the path field still there.
TEST_F(MainWindowTest, SendFileWithoutAFileAsksForOne) {
  const Snapshot before = snapshot();
  button(ControlId::SendFile)->click();

  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].caption, QString::fromLatin1(kAppName));
  EXPECT_EQ(dialogs.boxes[0].box.text, "You need to choose a file.");
  EXPECT_EQ(dialogs.boxes[0].box.icon, BoxIcon::None);
  EXPECT_EQ(dialogs.boxes[0].box.buttons, BoxButtons::Ok);
  EXPECT_EQ(focusedWidget(), control(ControlId::SendFile));
  for (const ControlId id :
       {ControlId::PortList, ControlId::RebootWhenDone, ControlId::SendFile, ControlId::Browse}) {
    EXPECT_TRUE(isEnabled(id)) << static_cast<int>(id);
  }
  EXPECT_FALSE(dlg->isUploadRunning());
  EXPECT_TRUE(snapshot() == before);
}

// The list has the focus but not the default role, so Enter passes on to the dialog's default
// button. The box that Send File shows without a file proves that the click arrived.
TEST_F(MainWindowTest, EnterOnThePortListActsAsSendFile) {
  control(ControlId::PortList)->setFocus();
  QTest::keyClick(control(ControlId::PortList), Qt::Key_Return);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].box.text, "You need to choose a file.");
}

// The key is sent to the window and to a control in it, since either could react to a help
// request.
TEST_F(MainWindowTest, F1DoesNothing) {
  const Snapshot before = snapshot();
  QTest::keyClick(view.get(), Qt::Key_F1);
  QTest::keyClick(control(ControlId::PortList), Qt::Key_F1);
  EXPECT_TRUE(view->isVisible());
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_TRUE(dialogs.fileDialogs.empty());
  EXPECT_TRUE(snapshot() == before);
}

// Goes through three ways of closing with the same window. The Exit button must report Accepted,
// while Esc and closing the window count as Rejected.
TEST_F(MainWindowTest, ClosingWhileIdleAsksNothing) {
  enum class Way { ExitButton, EscKey, CloseBox };
  struct Case {
    Way way;
    int result;
  };
  const Case cases[] = {{Way::ExitButton, QDialog::Accepted},
                        {Way::EscKey, QDialog::Rejected},
                        {Way::CloseBox, QDialog::Rejected}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.way));
    // The case before has hidden the window, so it is shown again.
    view->show();
    // Neither Accepted nor Rejected has the value -1, so a result left over from the previous case
    // can't pass for a new one.
    view->setResult(-1);
    switch (c.way) {
      case Way::ExitButton:
        button(ControlId::Exit)->click();
        break;
      case Way::EscKey:
        QTest::keyClick(view.get(), Qt::Key_Escape);
        break;
      case Way::CloseBox:
        view->close();
        break;
    }
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->result(), c.result);
    EXPECT_TRUE(dialogs.boxes.empty());
  }
}

// Covers the text and the caret together, because replacing and appending leave the caret in
// different places.
TEST_F(MainWindowTest, LogSetReplacesTheLogAndAppendAddsAtItsEnd) {
  auto* log = qobject_cast<QPlainTextEdit*>(control(ControlId::Log));
  dlg->onLogAppend("first\n");
  EXPECT_EQ(logText(), "first\n");

  dlg->onLogSet("Opening: /srv/image.s19\n");
  EXPECT_EQ(logText(), "Opening: /srv/image.s19\n");
  // The caret sits before the last character, nothing selected.
  EXPECT_EQ(log->textCursor().position(), 23);
  EXPECT_FALSE(log->textCursor().hasSelection());

  // With the caret at the start, an append that wrote at the caret would put its text before the
  // first line.
  log->moveCursor(QTextCursor::Start);
  dlg->onLogAppend("Port: COM1.\n");
  EXPECT_EQ(logText(), "Opening: /srv/image.s19\nPort: COM1.\n");
  // The first line has 24 characters with its line break and the second 12, so the caret is now at
  // the very end.
  EXPECT_EQ(log->textCursor().position(), 36);
  EXPECT_FALSE(log->document()->isUndoAvailable());

  // An empty log has no last character to put the caret before, so this case is tried as well.
  dlg->onLogSet("");
  EXPECT_EQ(logText(), "");
}

// One data record gives a range of 3. The fourth step lands on 1, neither staying at 3 nor
// stopping at 0, and a reset then goes back to 0.
TEST_F(MainWindowTest, ProgressStepsByOneAndStartsOverPastTheEnd) {
  const auto path = writeImage("three.s19", makeImage(1).text());
  browse(path);
  ASSERT_EQ(progressBar()->maximum(), 3);
  std::vector<int> positions;
  for (int i = 0; i < 4; ++i) {
    dlg->onProgressStep();
    positions.push_back(progressBar()->value());
  }
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 1}));
  dlg->onProgressReset();
  EXPECT_EQ(progressBar()->value(), 0);
}

TEST_F(MainWindowTest, WindowMenuEndsWithTheAboutEntry) {
  // The menu has no parent that would delete it, so the test owns it.
  std::unique_ptr<QMenu> menu(view->createSystemMenu(nullptr));
  const auto actions = menu->actions();
  // The separator is looked up two places from the end, which needs at least two entries.
  ASSERT_GE(actions.size(), 2);
  EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
  EXPECT_EQ(actions.last()->text(), QStringLiteral("&About Pyrelle..."));
}

}  // namespace
}  // namespace pyrelle::test
