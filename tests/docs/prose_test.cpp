// The rules the documents state in words (--help, the manual pages, the README, docs/) against
// the code that holds them: the exit-status table, the line rate and where LastDir is kept.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings_store.h"
#include "cli/exit_status.h"
#include "cli/port_result.h"
#include "cli/upload_options.h"
#include "comm/comm_settings.h"

namespace pyrelle::test {
namespace {

using cli::kExitSignalBase;

// Paths are relative to the source tree. A file that cannot be opened records a failure and gives
// an empty text, so the calling test goes on and its searches fail too.
std::string readSource(const std::string& relative) {
  std::ifstream file(std::string(PYRELLE_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(file) << relative;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The text from the first line starting with `heading` to the next line starting with `next`.
std::string section(const std::string& text, const std::string& heading, const std::string& next) {
  // The heading is looked for with a line break in front, so one on the very first line of the
  // text is not found. The result begins with that line break.
  const auto start = text.find("\n" + heading);
  EXPECT_NE(start, std::string::npos) << heading;
  if (start == std::string::npos) return {};
  // Starts one past the heading's line break, so a section headed ".SH" ends at the following
  // ".SH" and not at itself. With "\n" as `next` the section ends at the first empty line. Without
  // an end mark it runs to the end of the text.
  const auto end = text.find("\n" + next, start + 1);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// One row can hold several statuses that share a word, as the signals do.
struct StatusRow {
  std::vector<int> statuses;
  std::string word;
  bool operator==(const StatusRow&) const = default;
};

void PrintTo(const StatusRow& row, std::ostream* os) {
  for (const int status : row.statuses) *os << status << ' ';
  *os << row.word;
}

// Picks out runs of digits and ignores what stands between them, so the commas, quotes and spaces
// of the different documents give the same list.
std::vector<int> numbersIn(const std::string& text) {
  std::vector<int> numbers;
  const std::regex number("[0-9]+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number);
       it != std::sregex_iterator(); ++it) {
    numbers.push_back(std::stoi(it->str()));
  }
  return numbers;
}

// Every match of `pattern` in `text`: group 1 the statuses, group 2 the word.
std::vector<StatusRow> rowsOf(const std::string& text, const std::regex& pattern) {
  std::vector<StatusRow> rows;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    // The manual page writes a hyphen as "\-", which is turned back here so that its words compare
    // equal to those in the code.
    rows.push_back(
        {numbersIn((*it)[1].str()), std::regex_replace((*it)[2].str(), std::regex(R"(\\-)"), "-")});
  }
  return rows;
}

std::vector<StatusRow> codeTable() {
  std::vector<StatusRow> rows;
  for (const cli::ExitStatusRow& row : cli::kExitStatusTable) {
    StatusRow written{{row.status}, std::string(row.word)};
    // The row of the signal base stands for several statuses. It is replaced by the base plus the
    // number of each interrupt signal, the form in which the documents list them.
    if (row.status == kExitSignalBase) {
      written.statuses.clear();
      for (const int signal : cli::kInterruptSignals)
        written.statuses.push_back(kExitSignalBase + signal);
    }
    rows.push_back(written);
  }
  return rows;
}

TEST(ExitStatusProse, HelpManualPageAndReadmeListTheCodesTable) {
  const std::vector<StatusRow> table = codeTable();
  const std::string help = section(cli::usageText(), "Exit status:", "\n");
  // Whole lists are compared, so a missing, extra or reordered row fails. A row has exactly two
  // spaces before its first digit; more deeply indented continuation lines do not match.
  EXPECT_EQ(rowsOf(help, std::regex(R"(\n  ([0-9]+(?:, [0-9]+)*) +([a-z-]+))")), table) << help;

  const std::string manual =
      section(readSource("packaging/man/pyrelle-upload.1"), ".SH EXIT STATUS", ".SH");
  // Here the statuses stand on a .B or .BR line and the word starts the line after it.
  EXPECT_EQ(rowsOf(manual, std::regex(R"(\n\.BR? ([0-9", ]+)\n([a-z\\-]+))")), table) << manual;

  const std::string readme = section(readSource("README.md"), "#### Exit status", "#");
  EXPECT_EQ(rowsOf(readme, std::regex(R"(\n\| ([0-9, ]+) \| ([a-z-]+) \|)")), table) << readme;
}

// docs/report.md names each port's result and the status it alone gives.
TEST(ExitStatusProse, TheReportsPortFieldsNameThePortResults) {
  std::string words;
  std::string statuses;
  // The order is that of the sentence in the report document, which is built below and searched
  // for as a whole.
  const cli::PortResult results[] = {cli::PortResult::Success, cli::PortResult::DeviceError,
                                     cli::PortResult::NoAnswer, cli::PortResult::PortError,
                                     cli::PortResult::Interrupted};
  for (std::size_t i = 0; i < std::size(results); ++i) {
    const bool last = i + 1 == std::size(results);
    // The two lists are joined differently: the words end in "x or y", the statuses in "x, or y".
    // Both must match the document to the character.
    const std::string separator = i == 0 ? "" : last ? " or " : ", ";
    words += separator + "`\"" + std::string(cli::resultWord(results[i])) + "\"`";
    // A status equal to the signal base is written with "+ the signal" behind it, because the
    // number alone is not the final status.
    const int status = cli::exitStatusOf(results[i], 0);
    statuses += (i == 0 ? ""
                 : last ? ", or "
                        : ", ") +
                (status == kExitSignalBase ? std::to_string(status) + " + the signal"
                                           : std::to_string(status));
  }
  const std::string report = readSource("docs/report.md");
  EXPECT_NE(report.find("| `result` | string | " + words + " |"), std::string::npos) << words;
  EXPECT_NE(report.find("| `exit_status` | number | the status this result alone gives: " +
                        statuses + " |"),
            std::string::npos)
      << statuses;
}

// Every line rate the documents name is the loader's.
TEST(LineRateProse, EveryDocumentNamesTheLoadersRate) {
  // Finds a number only when a single space and "baud" follow it. A document without such a phrase
  // passes, so the help text is checked on its own after the loop.
  const std::regex rate("([0-9]+) baud");
  for (const char* document :
       {"README.md", "docs/report.md", "packaging/man/pyrelle.1", "packaging/man/pyrelle-upload.1",
        "packaging/man/pyrelle-devicesim.1"}) {
    const std::string text = readSource(document);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), rate);
         it != std::sregex_iterator(); ++it) {
      EXPECT_EQ(std::stoi((*it)[1].str()), kLoaderBaudRate) << document << ": " << it->str();
    }
  }
  EXPECT_NE(cli::usageText().find(" at " + std::to_string(kLoaderBaudRate) + " baud "),
            std::string::npos);
}

// Every option --help lists has an entry of the manual page.
TEST(OptionProse, TheManualPageDescribesEveryOptionOfTheHelp) {
  const std::string help = cli::usageText();
  const std::string manual = readSource("packaging/man/pyrelle-upload.1");
  // Skips an optional short form such as "-x, " and captures the long name without its leading
  // hyphens.
  const std::regex option(R"(\n  (?:-[a-z], )?--([a-z-]+))");
  int seen = 0;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it, ++seen) {
    // roff writes every hyphen of an option as "\-".
    std::string name;
    for (const char c : (*it)[1].str()) {
      // Yields the pattern for a backslash and a hyphen, not the characters themselves, since the
      // name becomes part of a regular expression.
      name += c == '-' ? std::string(R"(\\-)") : std::string(1, c);
    }
    // The tag line of an entry (after ".TP") names it.
    const std::regex entry(R"(\.TP\n\.B[IR]? [^\n]*\\-\\-)" + name + R"((?![a-z]|\\-))");
    // The lookahead at the end of the pattern refuses a letter or another hyphen after the name,
    // so the entry of a longer option does not count for a shorter one that it starts with.
    EXPECT_TRUE(std::regex_search(manual, entry)) << "--" << (*it)[1].str();
  }
  // Guards against a change in the help's layout that would leave the loop with nothing to check
  // and let the test pass.
  EXPECT_GT(seen, 10) << help;
}

TEST(LastDirProse, TheReadmeAndTheManualPageNameWhereItIsKept) {
  // Company and value name come from the code's constants, so renaming either there fails this
  // test until the documents follow.
  const std::string company = kSettingsCompany;
  const std::string value = kLastDirValue;
  const std::string readme = readSource("README.md");
  EXPECT_NE(readme.find("`" + value + "` in `~/.config/" + company + "/pyrelle.conf`"),
            std::string::npos);
  EXPECT_NE(
      readme.find("`" + value + "` under `HKEY_CURRENT_USER\\Software\\" + company + "\\Pyrelle`"),
      std::string::npos);
  // The searched text spans three lines of roff source, macros included, so rewrapping that
  // passage of the manual page breaks the match even when its wording stays the same.
  EXPECT_NE(readSource("packaging/man/pyrelle.1")
                .find(".I ~/.config/" + company + "/pyrelle.conf\nKeeps\n.BR " + value + " ,"),
            std::string::npos);
}

}  // namespace
}  // namespace pyrelle::test
