// The two dialog templates are written twice, in resources/pyrelle.rc for the Win32 window and
// in the .ui files for the Qt one: both are read here and compared control by control (kind,
// ID, text, position and size in dialog units, styles), with the dialogs' sizes, captions and
// tab orders.

#include <gtest/gtest.h>

#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace pyrelle::test {
namespace {

// One control as either reader describes it, so that a Win32 statement and a Qt widget can be
// compared as equals. rcControl fills tabStop and leaves name empty; uiDialog fills name and
// leaves tabStop false. For that reason described() prints neither of the two.
struct Control {
  std::string kind;  // as the Qt view shows it: "QPushButton", "QLabel", ...
  int id = -1;       // -1: a static control without an ID of its own
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<std::string> traits;  // the styles that show: "default", "read-only", ...
  bool tabStop = false;
  std::string name;  // the .ui widget's name, for the tab order
};

// What rcDialog and uiDialog both return. A default one, with no controls, is their answer for a
// template or file that can't be found, and the test stops on it.
struct Dialog {
  int width = 0, height = 0;
  std::string caption;
  std::vector<Control> controls;
  std::vector<int> tabOrder;  // the IDs of the tab stops, in order
};

// A file that can't be opened gives an empty string, in which rcDialog then finds no template.
// Binary mode hands line ends over as stored, and rcDialog's comparisons with "BEGIN" and "END"
// match lines without a carriage return.
std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// ---- the resource script ----

int idOf(const std::string& token) {
  // Symbolic IDs the templates may use; other tokens must be numbers, as std::stoi throws on a
  // word. A new symbol in a control's ID place has to be added here. IDC_STATIC gives -1, the
  // value a Qt widget without a controlId keeps.
  static const std::map<std::string, int> names = {
      {"IDOK", 1}, {"IDCANCEL", 2}, {"IDC_STATIC", -1}, {"IDR_MAINFRAME", 128}};
  const auto named = names.find(token);
  return named != names.end() ? named->second : std::stoi(token);
}

// Splits a statement's arguments at commas outside quotes; quotes stay on strings.
std::vector<std::string> arguments(const std::string& text) {
  // Starting with one empty part keeps parts.back() valid from the first character. The text
  // "A,B",IDOK, 7 gives three parts: "A,B" with its quotes, IDOK and 7.
  std::vector<std::string> parts(1);
  bool quoted = false;
  for (const char c : text) {
    // A doubled quote inside a string flips the state twice, so the commas after it still count as
    // quoted.
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      parts.emplace_back();
      continue;
    }
    parts.back() += c;
  }
  for (std::string& part : parts) {
    part = std::regex_replace(part, std::regex("^\\s+|\\s+$"), "");
  }
  return parts;
}

// Drops the first and last character without looking at them, so the text must come with both its
// quotes. The script's two characters \n become a real line break, as the .ui text has one.
std::string unquoted(const std::string& text) {
  std::string inner = text.substr(1, text.size() - 2);
  return std::regex_replace(inner, std::regex("\\\\n"), "\n");
}

// Matches whole style names: an underscore counts as a word character, so CBS_DROPDOWN is not
// found in CBS_DROPDOWNLIST.
bool has(const std::string& styles, const char* style) {
  return std::regex_search(styles, std::regex(std::string("\\b") + style + "\\b"));
}

// Turns one statement into a Control. The keyword decides where the ID, text and rectangle stand
// among the arguments, then which Qt class corresponds. The arguments are indexed directly, so the
// statement must be complete, continuation lines included.
Control rcControl(const std::string& keyword, const std::vector<std::string>& a) {
  Control c;
  std::string styles;
  // Takes the index of x; y, width and height follow it. The style after them is optional, and
  // without it styles stays empty and the has() tests below are false.
  auto place = [&](std::size_t at) {
    c.x = std::stoi(a[at]);
    c.y = std::stoi(a[at + 1]);
    c.width = std::stoi(a[at + 2]);
    c.height = std::stoi(a[at + 3]);
    if (a.size() > at + 4) styles = a[at + 4];
  };
  if (keyword == "EDITTEXT" || keyword == "COMBOBOX") {
    c.id = idOf(a[0]);
    place(1);
  } else if (keyword == "ICON") {
    // The first argument of ICON names the picture and is no caption, so text stays empty.
    c.id = idOf(a[1]);
    place(2);
  } else if (keyword == "CONTROL") {
    c.text = unquoted(a[0]);
    c.id = idOf(a[1]);
    // CONTROL puts its class and style before the rectangle, which is why place() does not fit
    // here.
    styles = a[3];
    c.x = std::stoi(a[4]);
    c.y = std::stoi(a[5]);
    c.width = std::stoi(a[6]);
    c.height = std::stoi(a[7]);
  } else {
    c.text = unquoted(a[0]);
    c.id = idOf(a[1]);
    place(2);
  }
  // Other keywords have a number in a[2], from which unquoted() would cut digits. They get an
  // empty class, which matches none of the class branches.
  const std::string windowClass = keyword == "CONTROL" ? unquoted(a[2]) : "";
  if (keyword == "PUSHBUTTON" || keyword == "DEFPUSHBUTTON") {
    c.kind = "QPushButton";
    if (keyword == "DEFPUSHBUTTON") c.traits.push_back("default");
    // The resource compiler makes push buttons, edit fields and combo boxes tab stops by itself,
    // so the script need not say WS_TABSTOP for them. CONTROL statements depend on the style test
    // near the end.
    c.tabStop = true;
  } else if (keyword == "LTEXT" || keyword == "RTEXT" || keyword == "ICON") {
    c.kind = "QLabel";
    c.traits.push_back(keyword == "RTEXT" ? "right" : "left");
  } else if (keyword == "EDITTEXT") {
    c.kind = "QLineEdit";
    c.tabStop = true;
  } else if (keyword == "COMBOBOX") {
    c.kind = "QComboBox";
    c.tabStop = true;
    // Corresponds to a QComboBox that is not editable, which uiDialog takes as the default.
    if (has(styles, "CBS_DROPDOWNLIST")) c.traits.push_back("list-only");
  } else if (keyword == "GROUPBOX") {
    c.kind = "QGroupBox";
  } else if (windowClass == "RichEdit20W") {
    c.kind = "QPlainTextEdit";
    if (has(styles, "WS_VSCROLL") && has(styles, "WS_HSCROLL")) c.traits.push_back("scroll-bars");
  } else if (windowClass == "msctls_progress32") {
    c.kind = "QProgressBar";
  } else if (windowClass == "Button" && has(styles, "BS_AUTOCHECKBOX")) {
    c.kind = "QCheckBox";
  } else {
    // No Qt class has such a name, so the comparison fails and its message shows the keyword and
    // class that need a branch here.
    c.kind = "unknown " + keyword + " " + windowClass;
  }
  // Stands after the branches because it applies to edit fields and the rich edit control alike.
  // The order in which traits are added does not matter, as described() sorts them.
  if (has(styles, "ES_READONLY")) c.traits.push_back("read-only");
  if (has(styles, "WS_TABSTOP")) c.tabStop = true;
  return c;
}

// Reads from the first "name DIALOGEX" to the first line that is just END. A statement may run
// over several lines, so it is gathered in a string and parsed when the next one starts.
Dialog rcDialog(const std::string& script, const std::string& name) {
  Dialog d;
  const std::size_t start = script.find(name + " DIALOGEX");
  if (start == std::string::npos) return d;
  std::istringstream lines(script.substr(start));
  std::string line;
  std::getline(lines, line);
  // The 8 is the length of "DIALOGEX". After it come x, y, width and height: "0, 0, 334, 258"
  // gives 334 and 258 from the third and fourth place.
  const auto head = arguments(line.substr(line.find("DIALOGEX") + 8));
  d.width = std::stoi(head[2]);
  d.height = std::stoi(head[3]);
  std::string statement;
  const std::regex keywordLine("^    ([A-Z]+)\\s+(.*)$");
  // Parses the gathered statement, if there is one. Before the first control it is empty, does not
  // match, and nothing is added. The matches point into statement, so it is cleared last.
  auto finish = [&] {
    std::smatch m;
    if (!std::regex_match(statement, m, keywordLine)) return;
    d.controls.push_back(rcControl(m[1], arguments(m[2])));
    statement.clear();
  };
  while (std::getline(lines, line) && line != "END") {
    std::smatch m;
    if (std::regex_match(line, m, std::regex("^CAPTION \"(.*)\"$"))) d.caption = m[1];
    // Controls are indented by four spaces; the header lines before BEGIN start at the margin and
    // end here.
    if (line == "BEGIN" || line.rfind("    ", 0) != 0) continue;
    if (line.rfind("     ", 0) == 0) {  // a statement's continuation
      statement += " " + std::regex_replace(line, std::regex("^\\s+"), "");
      continue;
    }
    finish();
    statement = line;
  }
  // No further statement follows the last control to trigger its parsing, so it is done here.
  finish();
  // In a Win32 dialog the tab order is the order of the statements.
  for (const Control& c : d.controls) {
    if (c.tabStop) d.tabOrder.push_back(c.id);
  }
  return d;
}

// ---- the Qt Designer file ----

Dialog uiDialog(const std::string& path) {
  // Walks the XML as a stream: a direct child widget of the dialog opens a Control, its properties
  // fill it, and its end tag closes it. An unreadable file gives a Dialog without controls.
  Dialog d;
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return d;
  QXmlStreamReader xml(&file);
  int depth = 0;  // of <widget>: 1 is the dialog
  // Points into d.controls, which may move its elements when it grows. It is therefore set anew
  // right after each emplace_back and cleared at a widget's end.
  Control* current = nullptr;
  std::map<std::string, int> idsByName;
  std::vector<std::string> tabNames;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isEndElement() && xml.name() == QLatin1String("widget")) {
      // Done at the end tag because the controlId property comes after the start tag. Tab stops
      // refer to widgets by name and are translated through this map after the loop.
      if (current != nullptr) idsByName[current->name] = current->id;
      current = nullptr;
      --depth;
      continue;
    }
    if (!xml.isStartElement()) continue;
    const QString element = xml.name().toString();
    if (element == QLatin1String("widget")) {
      ++depth;
      if (depth == 2) {
        d.controls.emplace_back();
        current = &d.controls.back();
        current->kind = xml.attributes().value("class").toString().toStdString();
        current->name = xml.attributes().value("name").toString().toStdString();
        // Qt labels are left-aligned unless told otherwise, and the file need not say so. An
        // alignment with AlignRight replaces this further down.
        if (current->kind == "QLabel") current->traits.push_back("left");
        if (current->kind == "QComboBox") current->traits.push_back("list-only");
      }
    } else if (element == QLatin1String("tabstop")) {
      tabNames.push_back(xml.readElementText().toStdString());
    } else if (element == QLatin1String("property")) {
      const QString property = xml.attributes().value("name").toString();
      // Flattens the property to one string, with commas between nested elements. A rect with x 7,
      // y 17, width 64 and height 14 becomes "7,17,64,14"; no comma precedes the first value
      // because the text is still empty. Blank text between tags is skipped, while a string
      // element is taken whole, leading spaces included.
      const QString value = [&] {
        QString text;
        while (!(xml.isEndElement() && xml.name() == QLatin1String("property"))) {
          xml.readNext();
          if (xml.isCharacters() && !xml.isWhitespace()) text += xml.text();
          if (xml.isStartElement() && !text.isEmpty()) text += QLatin1Char(',');
          if (xml.isStartElement() && xml.name() == QLatin1String("string")) {
            text += xml.readElementText();
          }
        }
        return text;
      }();
      if (depth == 1) {
        if (property == QLatin1String("windowTitle")) d.caption = value.toStdString();
        if (property == QLatin1String("geometry")) {
          const QStringList n = value.split(QLatin1Char(','));
          d.width = n.value(2).toInt();
          d.height = n.value(3).toInt();
        }
        continue;
      }
      if (current == nullptr) continue;
      if (property == QLatin1String("geometry")) {
        const QStringList n = value.split(QLatin1Char(','));
        current->x = n.value(0).toInt();
        current->y = n.value(1).toInt();
        current->width = n.value(2).toInt();
        current->height = n.value(3).toInt();
      } else if (property == QLatin1String("controlId")) {
        // A dynamic property added to the widgets to carry the Win32 ID. A widget without it keeps
        // -1.
        current->id = value.toInt();
      } else if (property == QLatin1String("text") || property == QLatin1String("title")) {
        current->text = value.toStdString();
      } else if (property == QLatin1String("default") && value == QLatin1String("true")) {
        current->traits.push_back("default");
      } else if (property == QLatin1String("readOnly") && value == QLatin1String("true")) {
        current->traits.push_back("read-only");
      } else if (property == QLatin1String("alignment") && value.contains(QLatin1String("AlignRight"))) {
        // Assigns instead of adding, so that the "left" put in at the start tag goes away.
        current->traits = {"right"};
      } else if (property == QLatin1String("editable") && value == QLatin1String("true")) {
        std::erase(current->traits, "list-only");
      } else if (property == QLatin1String("horizontalScrollBarPolicy") &&
                 value == QLatin1String("Qt::ScrollBarAlwaysOn")) {
        current->traits.push_back("scroll-bars");
      }
    }
  }
  // A name that no widget has becomes -2, so the order visibly differs instead of being one entry
  // short.
  for (const std::string& name : tabNames) d.tabOrder.push_back(idsByName.count(name) ? idsByName[name] : -2);
  if (tabNames.empty()) {
    // Without a tab stop list Qt takes the widgets' order.
    for (const Control& c : d.controls) {
      // These kinds take no keyboard focus by tab, in line with rcControl, which gives them no tab
      // stop of its own accord.
      if (c.kind != "QLabel" && c.kind != "QGroupBox" && c.kind != "QProgressBar") d.tabOrder.push_back(c.id);
    }
  }
  return d;
}

// One line per control lets a failed comparison show the whole control, for example: QPushButton 1
// "Exit" at 277,237 size 50x14 []. The traits are sorted in a copy because the two readers add
// them in different orders.
std::string described(const Control& c) {
  std::ostringstream text;
  text << c.kind << " " << c.id << " \"" << c.text << "\" at " << c.x << "," << c.y << " size "
       << c.width << "x" << c.height << " [";
  std::vector<std::string> traits = c.traits;
  std::sort(traits.begin(), traits.end());
  for (const std::string& trait : traits) text << trait << " ";
  text << "]";
  return text.str();
}

struct TemplatePair {
  const char* name;
  const char* rcName;
  const char* uiFile;
};

// GoogleTest finds this by the argument's namespace and prints the template's ID instead of the
// struct's raw bytes.
void PrintTo(const TemplatePair& pair, std::ostream* out) { *out << pair.rcName; }

class DialogTemplates : public ::testing::TestWithParam<TemplatePair> {};

TEST_P(DialogTemplates, AgreeControlByControl) {
  const Dialog rc = rcDialog(readText(PYRELLE_RESOURCES_DIR "/pyrelle.rc"), GetParam().rcName);
  const Dialog ui = uiDialog(std::string(PYRELLE_RESOURCES_DIR "/") + GetParam().uiFile);
  // Two templates that both failed to load would compare as equal, so an empty one ends the test
  // here.
  ASSERT_FALSE(rc.controls.empty()) << "no template " << GetParam().rcName << " in pyrelle.rc";
  ASSERT_FALSE(ui.controls.empty()) << "no widgets in " << GetParam().uiFile;
  EXPECT_EQ(rc.width, ui.width);
  EXPECT_EQ(rc.height, ui.height);
  EXPECT_EQ(rc.caption, ui.caption);
  // The loop indexes both lists with one counter, so the sizes must agree first. Controls are
  // paired by position, which means both files must list them in the same order.
  ASSERT_EQ(rc.controls.size(), ui.controls.size());
  for (std::size_t i = 0; i < rc.controls.size(); ++i) {
    EXPECT_EQ(described(rc.controls[i]), described(ui.controls[i])) << "control " << i;
  }
  EXPECT_EQ(rc.tabOrder, ui.tabOrder);
}

// A new dialog needs one more pair here. The name becomes the end of the test's name, so it must
// be unique and hold letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Resources, DialogTemplates,
                         ::testing::Values(TemplatePair{"MainWindow", "IDD_PYRELLE_DIALOG",
                                                        "pyrelle_dlg.ui"},
                                           TemplatePair{"AboutBox", "IDD_ABOUTBOX", "about_dlg.ui"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pyrelle::test
