// Start-up: the command line, "LastDir" kept between runs, the About box, and the stock
// dialogs the window uses outside the tests.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cmd_line_info.h"
#include "app/qt/about_dlg.h"
#include "app/qt/window_program.h"
#include "app/settings_store.h"
#include "devicesim/device_simulator.h"
#include "scripted_dialogs.h"
#include "test_support.h"
#include "version/version_banner.h"
#include "window/control_ids.h"
#include "window/qt/pyrelle_view.h"
#include "window/qt/pyrelle_window.h"
#include "window/qt/standard_dialogs.h"

namespace pyrelle::test {
namespace {

// ---- the command-line record ----

struct Argument {
  const char* text;  // without its prefix
  bool isSwitch;
};

struct ParseCase {
  const char* name;
  std::vector<Argument> arguments;
  APTestCmdLineInfo expected;
};

APTestCmdLineInfo record(std::function<void(APTestCmdLineInfo&)> fill) {
  APTestCmdLineInfo info;
  fill(info);
  return info;
}

void expectSameRecord(const APTestCmdLineInfo& actual, const APTestCmdLineInfo& expected) {
  EXPECT_EQ(actual.helpSwitch, expected.helpSwitch);
  EXPECT_EQ(actual.verboseSwitch, expected.verboseSwitch);
  EXPECT_EQ(actual.fileSwitch, expected.fileSwitch);
  EXPECT_EQ(actual.fileValue, expected.fileValue);
  EXPECT_EQ(actual.otherSwitch, expected.otherSwitch);
  EXPECT_EQ(actual.otherSwitchName, expected.otherSwitchName);
  EXPECT_EQ(actual.hasParameter, expected.hasParameter);
  EXPECT_EQ(actual.parameter, expected.parameter);
  EXPECT_EQ(actual.pendingFileSwitch, expected.pendingFileSwitch);
}

TEST(CommandLineRecord, ReadsEachArgumentByTheTable) {
  const ParseCase cases[] = {
      {"nothing", {}, {}},
      {"v", {{"v", true}}, record([](auto& r) { r.verboseSwitch = true; })},
      {"V", {{"V", true}}, record([](auto& r) { r.verboseSwitch = true; })},
      {"h", {{"H", true}}, record([](auto& r) { r.helpSwitch = true; })},
      {"whole name only",
       {{"verbose", true}},
       record([](auto& r) {
         r.otherSwitch = true;
         r.otherSwitchName = "verbose";
       })},
      {"later other switch wins",
       {{"x", true}, {"y", true}},
       record([](auto& r) {
         r.otherSwitch = true;
         r.otherSwitchName = "y";
       })},
      {"f waiting", {{"f", true}}, record([](auto& r) {
         r.fileSwitch = true;
         r.pendingFileSwitch = true;
       })},
      {"f then v",
       {{"f", true}, {"v", true}},
       record([](auto& r) {
         r.fileSwitch = true;
         r.pendingFileSwitch = true;
         r.hasParameter = true;
         r.parameter = "v";
       })},
      {"f, value, v",
       {{"F", true}, {"image.s19", false}, {"v", true}},
       record([](auto& r) {
         r.fileSwitch = true;
         r.fileValue = "image.s19";
         r.verboseSwitch = true;
       })},
      {"plain arguments",
       {{"one", false}, {"two", false}},
       record([](auto& r) {
         r.hasParameter = true;
         r.parameter = "two";
       })},
      {"second f value replaces the first",
       {{"f", true}, {"a", false}, {"f", true}, {"b", false}},
       record([](auto& r) {
         r.fileSwitch = true;
         r.fileValue = "b";
       })},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    APTestCmdLineInfo info;
    for (std::size_t i = 0; i < c.arguments.size(); ++i) {
      info.parseArgument(c.arguments[i].text, c.arguments[i].isSwitch,
                         i + 1 == c.arguments.size());
    }
    expectSameRecord(info, c.expected);
  }
}

TEST(CommandLineRecord, WaitingForAFileValueBelongsToOneRecord) {
  APTestCmdLineInfo first;
  first.parseArgument("f", true, true);
  APTestCmdLineInfo second;
  second.parseArgument("v", true, true);
  EXPECT_TRUE(first.pendingFileSwitch);
  EXPECT_TRUE(second.verboseSwitch);
  EXPECT_FALSE(second.hasParameter);
}

// ---- whole runs of the program's start-up ----

PyrelleView* openView() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* view = qobject_cast<PyrelleView*>(widget);
    if (view != nullptr && view->isVisible()) return view;
  }
  return nullptr;
}

class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useSettingsIn(temp.path() / "config");
    images = temp.path() / "images";
    std::filesystem::create_directory(images);
    goodImage = images / "good.s19";
    writeFile(goodImage, makeImage(2).text());
  }

  static void useSettingsIn(const std::filesystem::path& folder) {
    const QString path = QString::fromStdString(folder.string());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
  }

  std::filesystem::path settingsFile() const {
    return temp.path() / "config" / "QX Technologies" /
           (qtApplicationName().toStdString() + ".conf");
  }

  std::optional<QString> storedLastDir() const {
    QSettings store(QString::fromLatin1(kSettingsCompany), qtApplicationName());
    const QVariant value = store.value(QString::fromLatin1(kLastDirValue));
    if (!value.isValid()) return std::nullopt;
    return value.toString();
  }

  // Runs start-up with `arguments` after the program's name; `whileOpen` acts on the open
  // main window, which is then closed with its close box.
  void run(QStringList arguments, const std::function<void(PyrelleView&)>& whileOpen) {
    arguments.prepend(QStringLiteral("pyrelle"));
    bool found = false;
    QTimer::singleShot(0, [&] {
      PyrelleView* view = openView();
      if (view == nullptr) return;
      found = true;
      whileOpen(*view);
      view->close();
    });
    QTimer watchdog;  // a window that was never found still ends the run
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
      if (PyrelleView* view = openView()) view->done(QDialog::Rejected);
    });
    watchdog.start(20000);
    runQtWindowProgram(arguments, dialogs);
    EXPECT_TRUE(found) << "the main window was not shown";
  }

  static void clickBrowse(PyrelleView& view) {
    qobject_cast<QAbstractButton*>(view.control(ControlId::Browse))->click();
  }

  TempDir temp;
  std::filesystem::path images;
  std::filesystem::path goodImage;
  ScriptedDialogs dialogs;
};

TEST_F(StartUpTest, VerboseLogFollowsTheCommandLine) {
  struct Case {
    QStringList arguments;
    bool verbose;
  };
  const Case cases[] = {
      {{}, false},
      {{"-v"}, true},
      {{"/V"}, true},
      {{"-verbose"}, false},
      {{"-h", "plain", "-x"}, false},
      {{"-f", "-v"}, false},
      {{"-f", "image.s19", "-v"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    dialogs.fileAnswers.push_back(QString::fromStdString(goodImage.string()));
    std::string log;
    run(c.arguments, [&](PyrelleView& view) {
      clickBrowse(view);
      log = view.logText();
    });
    const std::string opening = "Opening: " + goodImage.string() + "\n";
    EXPECT_EQ(log, c.verbose ? opening +
                                   "Header found on line 1\nEnd Block found on line 4\n"
                                   "Data records found: 2\n"
                                 : opening);
  }
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(StartUpTest, LastDirIsKeptBetweenRuns) {
  run({}, [](PyrelleView&) {});
  EXPECT_EQ(storedLastDir(), QString());  // written although nothing was chosen
  EXPECT_TRUE(std::filesystem::exists(settingsFile()));

  dialogs.fileAnswers.push_back(QString::fromStdString(goodImage.string()));
  run({}, clickBrowse);
  ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
  EXPECT_EQ(dialogs.fileDialogs[0].initialDir, QString());
  EXPECT_EQ(storedLastDir(), QString::fromStdString(images.string()));

  run({}, clickBrowse);  // cancelled
  ASSERT_EQ(dialogs.fileDialogs.size(), 2u);
  EXPECT_EQ(dialogs.fileDialogs[1].initialDir, QString::fromStdString(images.string()));
  EXPECT_EQ(storedLastDir(), QString::fromStdString(images.string()));
}

TEST_F(StartUpTest, UnwritableSettingsAreIgnored) {
  const auto blocker = temp.path() / "blocker";
  writeFile(blocker, "not a folder");
  useSettingsIn(blocker / "config");

  dialogs.fileAnswers.push_back(QString::fromStdString(goodImage.string()));
  run({}, clickBrowse);

  ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
  EXPECT_EQ(dialogs.fileDialogs[0].initialDir, QString());
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_FALSE(std::filesystem::exists(blocker / "config"));
}

TEST_F(StartUpTest, LeavingDuringAnUploadSavesLastDirAndStopsTheUpload) {
  TempDir ports;
  ::setenv("PYRELLE_PORT_DIR", ports.path().c_str(), 1);
  sim::DeviceBehaviour behaviour;
  behaviour.instant = true;
  sim::RecordAction silence;
  silence.at = 2;
  silence.silent = true;
  behaviour.actions.push_back(silence);
  sim::DeviceSimulator device(behaviour);
  device.linkAs(ports.path().string(), 1);
  device.start();

  dialogs.fileAnswers.push_back(QString::fromStdString(goodImage.string()));
  dialogs.boxAnswers.push_back(BoxAnswer::Yes);  // the closing question
  std::string logAtClose;
  run({}, [&](PyrelleView& view) {
    clickBrowse(view);
    qobject_cast<QAbstractButton*>(view.control(ControlId::SendFile))->click();
    ASSERT_TRUE(device.waitForRecords(2, std::chrono::seconds(10)));
    ASSERT_TRUE(waitFor([&] { return view.logText().find("READY_TX") != std::string::npos; }));
    logAtClose = view.logText();
  });

  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].box.buttons, BoxButtons::YesNo);
  EXPECT_EQ(storedLastDir(), QString::fromStdString(images.string()));
  EXPECT_EQ(logAtClose.find("Result"), std::string::npos);
  EXPECT_EQ(device.completedUploads(), 0u);
  device.stop();
}

TEST_F(StartUpTest, AboutBoxShowsTheBanner) {
  QString title, banner, defaultButton;
  bool hasIcon = false;
  run({}, [&](PyrelleView& view) {
    onNextModal([&](QWidget* modal) {
      auto* about = qobject_cast<CAboutDlg*>(modal);
      if (about == nullptr) return;
      title = about->windowTitle();
      for (const QLabel* label : about->findChildren<QLabel*>()) {
        if (label->property("controlId").toInt() == 1015) banner = label->text();
        if (!label->pixmap().isNull()) hasIcon = true;
      }
      for (const QPushButton* button : about->findChildren<QPushButton*>()) {
        if (button->isDefault()) defaultButton = button->text();
      }
      QTest::keyClick(about, Qt::Key_Return);
    });
    const std::string logBefore = view.logText();
    std::unique_ptr<QMenu> menu(view.createSystemMenu(nullptr));
    menu->actions().last()->trigger();
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.logText(), logBefore);
  });
  EXPECT_EQ(title, QStringLiteral("About Pyrelle"));
  EXPECT_EQ(banner.toStdString(), versionBanner());
  EXPECT_EQ(defaultButton, QStringLiteral("OK"));
  EXPECT_TRUE(hasIcon);
}

// ---- the stock dialogs outside the tests ----

TEST(SystemDialogsTest, MessageBoxShowsPlainTextAndTheDefaultAnswer) {
  SystemDialogs dialogs;
  MessageBoxParams params;
  params.text = "<b>not bold</b>\nsecond line";
  params.buttons = BoxButtons::YesNo;
  params.icon = BoxIcon::Warning;
  params.defaultButton = BoxAnswer::No;
  QString title, text;
  Qt::TextFormat format = Qt::AutoText;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  onNextModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return;
    title = box->windowTitle();
    text = box->text();
    format = box->textFormat();
    icon = box->icon();
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(dialogs.messageBox(nullptr, QStringLiteral("pyrelle"), params), BoxAnswer::No);
  EXPECT_EQ(title, QStringLiteral("pyrelle"));
  EXPECT_EQ(text, QStringLiteral("<b>not bold</b>\nsecond line"));
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(icon, QMessageBox::Warning);
}

// The file dialog as Browse opens it in the program: the real window over the stock dialogs.
class BrowseDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.view().show();
    window.dlg().lastDir = temp.path().string();
  }

  // Presses Browse; `act` works the file dialog, which is then closed if still open.
  void browse(const std::function<void(QFileDialog&)>& act) {
    onNextModal([&](QWidget* modal) {
      if (auto* dialog = qobject_cast<QFileDialog*>(modal)) act(*dialog);
    });
    qobject_cast<QPushButton*>(window.view().control(ControlId::Browse))->click();
  }

  static QStringList typeLabels(const QFileDialog& dialog) {
    const auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QStringList labels;
    for (int i = 0; types != nullptr && i < types->count(); ++i) labels << types->itemText(i);
    return labels;
  }

  // The names the dialog lists in `folder`.
  static QStringList listed(const QFileDialog& dialog, const std::filesystem::path& folder) {
    const auto* model = dialog.findChild<QFileSystemModel*>();
    QStringList names;
    if (model == nullptr) return names;
    const QModelIndex parent = model->index(QString::fromStdString(folder.string()));
    for (int row = 0; row < model->rowCount(parent); ++row)
      names << model->index(row, 0, parent).data().toString();
    names.sort();
    return names;
  }

  SystemDialogs dialogs;
  TempDir temp;
  PyrelleWindow window{QStringLiteral("pyrelle"), dialogs, [](QWidget*) {}};
};

TEST_F(BrowseDialogTest, OffersTheTwoTypesInOrderFromTheLastFolder) {
  const auto image = temp.path() / "image.s19";
  writeFile(image, makeImage(1).text());
  QStringList labels;
  QString directory;
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  browse([&](QFileDialog& dialog) {
    labels = typeLabels(dialog);
    directory = dialog.directory().absolutePath();
    mode = dialog.fileMode();
    dialog.selectFile(QString::fromStdString(image.string()));
    static_cast<QDialog&>(dialog).accept();  // QFileDialog::accept, through its public base
  });
  EXPECT_EQ(labels, (QStringList{"s19 Files (*.s19)", "All Files (*.*)"}));
  EXPECT_EQ(directory, QString::fromStdString(temp.path().string()));
  EXPECT_EQ(mode, QFileDialog::ExistingFile);
  EXPECT_EQ(window.dlg().getImagePath(), image.string());
}

// As in the classic dialog, "*.*" lists every file, also one without a dot in its name.
TEST_F(BrowseDialogTest, AllFilesListsFilesWithoutADotToo) {
  for (const char* name : {"image.s19", "notes.txt", "README"}) writeFile(temp.path() / name, "");
  QStringList byType, all;
  browse([&](QFileDialog& dialog) {
    waitFor([&] { return listed(dialog, temp.path()).contains("image.s19"); });
    byType = listed(dialog, temp.path());
    dialog.selectNameFilter(dialog.nameFilters().at(1));  // the operator picks the second type
    waitFor([&] { return listed(dialog, temp.path()).size() == 3; });
    all = listed(dialog, temp.path());
  });
  EXPECT_EQ(byType, QStringList{"image.s19"});
  EXPECT_EQ(all, (QStringList{"README", "image.s19", "notes.txt"}));
}

}  // namespace
}  // namespace pyrelle::test
