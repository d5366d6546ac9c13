// The texts logged for the device's error and warning reports, in both phases.

#include "upload/status_report.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

namespace pyrelle {
namespace {

struct ReportCase {
  const char* reply;
  ReportPhase phase;
  std::uint64_t recordNumber;
  const char* text;
};

void PrintTo(const ReportCase& c, std::ostream* os) {
  *os << c.reply << (c.phase == ReportPhase::Transfer ? " (transfer)" : " (final)") << " N="
      << c.recordNumber;
}

constexpr ReportPhase T = ReportPhase::Transfer;
constexpr ReportPhase F = ReportPhase::Final;

const ReportCase kReports[] = {
    // Class 00 errors.
    {"e001000", T, 1, "Bad checksum on record 1."},
    {"e001000", F, 12, "Bad checksum on record 12."},
    {"e001001", T, 3, "Bad image checksum."},
    {"e001001", F, 3, "Bad image checksum."},
    {"e001004", T, 3, "Incorrect number of records recieved"},
    {"e001004", F, 3, "Incorrect number of records recieved."},
    {"e001005", T, 3, "This file is not intended for this hardware."},
    {"e001008", F, 3, "The device didn't recognize a record."},
    {"e001009", T, 3, "This file will not fit on this hardware."},
    {"e001011", F, 3, "This file contains records that are outside the range of this hardware."},
    {"e001015", T, 3, "This file is not compatible with this hardware revision."},
    // Class 00 codes without a sentence: the reply itself.
    {"e001002", T, 3, "e001002"},
    {"e001003", F, 3, "e001003"},
    {"e001006", T, 3, "e001006"},
    {"e001007", F, 3, "e001007"},
    {"E00100a", T, 3, "E00100a"},
    {"e00100A", F, 3, "e00100A"},
    {"e001010", T, 3, "e001010"},
    {"e001012", T, 3, "e001012"},
    {"e001014", F, 3, "e001014"},
    {"e000fff", T, 3, "e000fff"},
    {"e001016", F, 3, "e001016"},
    {"e000009", T, 3, "e000009"},
    // Class FE errors, codes in decimal 9 to 25.
    {"efe0009", T, 4, "Bad checksum on record 4."},
    {"efe0009", F, 9, "Bad checksum on record 9."},
    {"efe000a", T, 4, "Bad image checksum."},
    {"efe000b", F, 4, "An internal timeout has occured on the device."},
    {"efe000c", T, 4, "The device timed out waiting for data from Pyrelle."},
    {"efe000d", T, 4, "Incorrect number of records recieved."},
    {"efe000d", F, 4, "Incorrect number of records recieved."},
    {"efe000e", F, 4, "This file is not intended for this hardware."},
    {"efe000f", T, 4, "This file is not compatible with this hardware."},
    {"efe0010", F, 4, "This file is not compatible with this hardware revision."},
    {"efe0011", T, 4, "The initial record is not the expected type."},
    {"efe0012", F, 4, "An unexpected record was encountered."},
    {"efe0013", T, 4, "The initial record appears to be incorrectly formed."},
    {"efe0014", F, 4, "The device didn't recognize a record."},
    {"efe0015", T, 4, "This file contains records that are outside the range of this hardware."},
    {"efe0018", F, 4, "This file will not fit on this hardware."},
    {"efe0019", T, 4, "The device encountered an error while interpreting the file."},
    // Class FE codes without a sentence.
    {"efe0016", T, 4, "efe0016"},
    {"efe0017", F, 4, "efe0017"},
    {"efe0008", T, 4, "efe0008"},
    {"efe001a", F, 4, "efe001a"},
    {"efe0000", T, 4, "efe0000"},
    {"efe1001", T, 4, "efe1001"},
    // Classes without a table, even with codes the tables know.
    {"e011001", T, 4, "e011001"},
    {"eff0009", F, 4, "eff0009"},
    {"e0f1000", T, 4, "e0f1000"},
    // Warnings: two bad-checksum codes, everything else the reply itself, in both phases.
    {"w001000", T, 5, "Bad checksum on record 5."},
    {"w001000", F, 6, "Bad checksum on record 6."},
    {"wfe0000", T, 5, "Bad checksum on record 5."},
    {"wfe0000", F, 2, "Bad checksum on record 2."},
    {"wfe0009", T, 5, "wfe0009"},
    {"w001001", F, 5, "w001001"},
    {"w001004", T, 5, "w001004"},
    {"w000000", T, 5, "w000000"},
    {"w011000", F, 5, "w011000"},
    // Large record numbers are written in full, without grouping.
    {"e001000", T, 1234567, "Bad checksum on record 1234567."},
    // Not a report of seven characters with six hexadecimal digits: the reply itself.
    {"", T, 1, ""},
    {"e", T, 1, "e"},
    {"e00100", T, 1, "e00100"},
    {"e0010010", F, 1, "e0010010"},
    {"e00x001", T, 1, "e00x001"},
    {"w00100g", T, 1, "w00100g"},
    {"s001000", T, 1, "s001000"},
    {"e 01001", T, 1, "e 01001"},
};

std::string swapCase(std::string text) {
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(std::islower(u) ? std::toupper(u) : std::tolower(u));
  }
  return text;
}

class StatusReportText : public testing::TestWithParam<ReportCase> {};

TEST_P(StatusReportText, GivesTheTableText) {
  const ReportCase& c = GetParam();
  EXPECT_EQ(statusReportText(c.reply, c.phase, c.recordNumber), c.text);
}

TEST_P(StatusReportText, IgnoresTheCaseOfLetterAndDigits) {
  const ReportCase& c = GetParam();
  const std::string swapped = swapCase(c.reply);
  // A reply shown as it is keeps the case it arrived in; a sentence does not change.
  const std::string expected = std::string(c.text) == c.reply ? swapped : c.text;
  EXPECT_EQ(statusReportText(swapped, c.phase, c.recordNumber), expected);
}

INSTANTIATE_TEST_SUITE_P(BothPhases, StatusReportText, testing::ValuesIn(kReports));

}  // namespace
}  // namespace pyrelle
