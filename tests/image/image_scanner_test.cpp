/*
 * Runs scanImage on fixture files and on files built on the spot, then compares all it leaves
 * behind: return value, log, fields, record list and totals. Scan and runScan start from an
 * earlier image, so a result shows whether the old records and totals were replaced, dropped or
 * left alone. RecordingOutput stands in for the reader and also notes the order of the calls.
 * Failures come in three forms: an unopened file changes nothing, a read or memory failure empties
 * the list and blanks two fields, and a missing header or footer keeps the new records and logs an
 * ERROR line.
 */
#include "image/image_scanner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro, Clang through __has_feature. The second test
// sits in its own nested #if because a preprocessor without __has_feature could not parse the
// call, even behind a defined() in the same condition.
#define PYRELLE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PYRELLE_TEST_ASAN 1
#endif
#endif

namespace pyrelle {
namespace {

using Fields = std::map<InfoField, std::string>;

// The switch has no default label, so a compiler that checks enum switches can report an InfoField
// value without a case. The "?" after it serves values outside the four names and keeps every path
// returning a string.
const char* fieldName(InfoField field) {
  switch (field) {
    case InfoField::TargetHwId: return "TargetHwId";
    case InfoField::SubDeviceId: return "SubDeviceId";
    case InfoField::RecordCount: return "RecordCount";
    case InfoField::TotalBytes: return "TotalBytes";
  }
  return "?";
}

}  // namespace

// Readable failure messages for field maps.
void PrintTo(InfoField field, std::ostream* os) { *os << fieldName(field); }

namespace {

// Keeps everything the scan writes: the log as the reader would see it, the last text of each
// field set, and whether the log was replaced exactly once, before anything else.
class RecordingOutput : public IScanOutput {
 public:
  // The order is judged before the counter goes up: the first call sees 0 and records whether
  // anything was written earlier. A second call sees 1 and turns replacedFirst_ to false, so a
  // late replacement cannot pass for the first.
  void replaceLog(const std::string& text) override {
    replacedFirst_ = replaces_ == 0 && !wroteBeforeReplace_;
    ++replaces_;
    log = text;
  }
  // Text appended before any replacement is remembered, since the later replaceLog throws that
  // text away and the log alone would no longer show it.
  void appendLog(const std::string& text) override {
    if (replaces_ == 0) wroteBeforeReplace_ = true;
    log += text;
  }
  // A later text for the same field overwrites the earlier one. An empty text still makes an
  // entry, so a field that was blanked differs from one that was never set; the failure tests rely
  // on this difference.
  void setField(InfoField field, const std::string& text) override {
    if (replaces_ == 0) wroteBeforeReplace_ = true;
    fields[field] = text;
  }
  // True for exactly one replacement with no append or field before it. A scan that never replaced
  // the log gives false as well, as the count is then 0.
  bool logReplacedOnceFirst() const { return replaces_ == 1 && replacedFirst_; }

  std::string log;
  Fields fields;

 private:
  // These three hold the order of calls, which the final log and fields cannot show.
  int replaces_ = 0;
  bool replacedFirst_ = false;
  bool wroteBeforeReplace_ = false;
};

// Copies the records in list order into plain strings, so that a whole list compares with == and a
// mismatch prints readable lines.
std::vector<std::string> contents(const RecordList& list) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < list.size(); ++i) lines.emplace_back(list.at(i));
  return lines;
}

// PYRELLE_FIXTURES_DIR has to be defined as a string when this is compiled; the fixtures lie in
// its "images" folder.
std::string fixture(const std::string& name) {
  return std::string(PYRELLE_FIXTURES_DIR) + "/images/" + name;
}

// What a scan leaves when it has not touched the caller's list and totals.
const std::vector<std::string> kPreviousRecords = {"S00F0000000000030000100244454D4FB6",
                                                   "S9031000EC"};
// Matches kPreviousRecords: two records whose count fields are 0F and 03, so 15 + 3 = 18 bytes.
constexpr ScanTotals kPreviousTotals{2, 18};

// The state of a single scan. Use a fresh one per runScan: a second run would append the earlier
// records again, and its replaceLog would be the second one the output sees.
struct Scan {
  bool ok = false;
  RecordingOutput out;
  RecordList records;
  ScanTotals totals = kPreviousTotals;
};

// Scans `path` into a list that already holds an earlier image.
void runScan(const std::string& path, bool verbose, Scan& scan) {
  // The earlier records go in through append, as a caller's list would have been filled. They must
  // be gone after any scan that got past opening the file, and still there after one that did not.
  for (const std::string& line : kPreviousRecords) scan.records.append(line);
  scan.ok = scanImage(path, verbose, scan.records, scan.totals, scan.out);
}

// The parts that most fixtures share. The two digits after the record type are the byte count that
// goes into the totals: 0F is 15 for the header, 13 is 19 for a data record, 03 is 3 for the count
// and end records. The header carries the identifiers 00000003 and 00001002, which kTarget3 and
// kSub1002 show in their displayed form.
const std::string kHeader = "S00F0000000000030000100244454D4FB6";
const std::string kData0 = "S1131000000102030405060708090A0B0C0D0E0F64";
const std::string kData1 = "S1131010101112131415161718191A1B1C1D1E1F54";
const std::string kData2 = "S1131020202122232425262728292A2B2C2D2E2F44";
const std::string kCount3 = "S5030003F9";
const std::string kEnd = "S9031000EC";
const std::string kTarget3 = "0x00000003 (Digital TX)";
const std::string kSub1002 = "0x00001002 (PIC)";

// One fixture, one mode and everything expected from it. The fields are compared as a whole map,
// so a field that is set without being listed here fails the case, and a blanked field has to be
// listed with an empty text.
struct FixtureCase {
  std::string file;
  bool verbose;
  bool ok;
  std::string logAfterOpening;  // the log after the "Opening: " line
  Fields fields;
  std::vector<std::string> records;
  ScanTotals totals;  // on success; a failure leaves the previous totals
};

// Totals count every stored line, not just data: two_headers gives 15 + 19 + 15 + 3 = 52 over 4
// records, with the identifiers of the first header. In short_header the 28-character header is
// stored and counted (12 + 19 + 3 = 34) but sets no identifier fields. ignored_lines shows that
// records before the header and after the end block are kept, and so are a changed checksum and a
// count that is not hex. Normal mode drops the progress lines but not the ERROR line. A failed
// scan leaves the file's own records in the list while the totals stay at the earlier values.
const FixtureCase kFixtureCases[] = {
    {"s1_s5_s9.s19", true, true,
     "Header found on line 1\nRecord count found on line 5\nEnd Block found on line 6\n"
     "Data records found: 3\n",
     // 15 + 3 * 19 + 3 + 3 bytes
     {{InfoField::TargetHwId, kTarget3}, {InfoField::SubDeviceId, kSub1002},
      {InfoField::RecordCount, "6"}, {InfoField::TotalBytes, "78"}},
     {kHeader, kData0, kData1, kData2, kCount3, kEnd}, {6, 78}},
    {"s1_s5_s9.s19", false, true, "",
     {{InfoField::TargetHwId, kTarget3}, {InfoField::SubDeviceId, kSub1002},
      {InfoField::RecordCount, "6"}, {InfoField::TotalBytes, "78"}},
     {kHeader, kData0, kData1, kData2, kCount3, kEnd}, {6, 78}},
    {"s2_s8.s19", true, true,
     "Header found on line 1\nEnd Block found on line 4\nData records found: 2\n",
     // 15 + 20 + 20 + 4
     {{InfoField::TargetHwId, "0x00000001 (Analog TX)"},
      {InfoField::SubDeviceId, "0x00002001 (FPGA)"},
      {InfoField::RecordCount, "4"}, {InfoField::TotalBytes, "59"}},
     {"S00F0000000000010000200144454D4FA9", "S214012000202122232425262728292A2B2C2D2E2F52",
      "S214012010303132333435363738393A3B3C3D3E3F42", "S804012000DA"},
     {4, 59}},
    {"s3_s7.s19", true, true,
     "Header found on line 1\nEnd Block found on line 4\nData records found: 2\n",
     // 15 + 21 + 13 + 5
     {{InfoField::TargetHwId, "0x00000004 (Digital RX)"},
      {InfoField::SubDeviceId, "0x00001001 (PIC)"},
      {InfoField::RecordCount, "4"}, {InfoField::TotalBytes, "54"}},
     {"S00F0000000000040000100144454D4FB6", "S31500080000404142434445464748494A4B4C4D4E4F6A",
      "S30D0008001050515253545556573E", "S70500080000F2"},
     {4, 54}},
    {"comments.s19", true, true,
     "Header found on line 3\nEnd Block found on line 14\nData records found: 3\n",
     {{InfoField::TargetHwId, kTarget3}, {InfoField::SubDeviceId, kSub1002},
      {InfoField::RecordCount, "5"}, {InfoField::TotalBytes, "75"}},
     {kHeader, kData0, kData1, kData2 + " /* trailing note */", kEnd}, {5, 75}},
    {"crlf_blanks.s19", true, true,
     "Header found on line 3\nEnd Block found on line 6\nData records found: 1\n",
     {{InfoField::TargetHwId, kTarget3}, {InfoField::SubDeviceId, kSub1002},
      {InfoField::RecordCount, "3"}, {InfoField::TotalBytes, "37"}},
     {kHeader, kData0, kEnd}, {3, 37}},
    {"no_final_lf.s19", true, true,
     "Header found on line 1\nEnd Block found on line 3\nData records found: 1\n",
     {{InfoField::TargetHwId, kTarget3}, {InfoField::SubDeviceId, kSub1002},
      {InfoField::RecordCount, "3"}, {InfoField::TotalBytes, "37"}},
     {kHeader, kData0, kEnd}, {3, 37}},
    {"lower_case.s19", true, true,
     "Header found on line 1\nEnd Block found on line 3\nData records found: 1\n",
     {{InfoField::TargetHwId, "0x0000ab02 (Analog RX)"},
      {InfoField::SubDeviceId, "0x00002001 (FPGA)"},
      {InfoField::RecordCount, "3"}, {InfoField::TotalBytes, "37"}},
     {"s00f00000000ab020000200144454d4ffd", "s1131000000102030405060708090a0b0c0d0e0f64",
      "s9031000ec"},
     {3, 37}},
    {"two_headers.s19", true, true,
     "Header found on line 1\nEnd Block found on line 4\nData records found: 1\n",
     {{InfoField::TargetHwId, kTarget3}, {InfoField::SubDeviceId, kSub1002},
      {InfoField::RecordCount, "4"}, {InfoField::TotalBytes, "52"}},
     {kHeader, kData0, "S00F0000000000010000200144454D4FA9", kEnd}, {4, 52}},
    {"short_header.s19", true, true,
     "Header found on line 1\nEnd Block found on line 3\nData records found: 1\n",
     {{InfoField::RecordCount, "3"}, {InfoField::TotalBytes, "34"}},
     {"S00C0000000000030000100201DD", kData0, kEnd}, {3, 34}},
    {"ignored_lines.s19", true, true,
     "Header found on line 2\nEnd Block found on line 10\nData records found: 4\n",
     // 19 + 15 + 19 + 0 + 3 + 19
     {{InfoField::TargetHwId, kTarget3}, {InfoField::SubDeviceId, kSub1002},
      {InfoField::RecordCount, "6"}, {InfoField::TotalBytes, "75"}},
     {kData0, kHeader, "S1131010101112131415161718191A1B1C1D1E1FFF", "S1ZZ10GG", kEnd, kData2},
     {6, 75}},
    {"no_header.s19", true, false,
     "End Block found on line 2\nData records found: 1\nERROR: No header found in file.\n",
     {{InfoField::RecordCount, ""}, {InfoField::TotalBytes, ""}},
     {kData0, kEnd}, kPreviousTotals},
    {"no_header.s19", false, false, "ERROR: No header found in file.\n",
     {{InfoField::RecordCount, ""}, {InfoField::TotalBytes, ""}},
     {kData0, kEnd}, kPreviousTotals},
    {"no_footer.s19", true, false,
     "Header found on line 1\nRecord count found on line 3\nData records found: 1\n"
     "ERROR: No footer found in file.\n",
     {{InfoField::TargetHwId, kTarget3}, {InfoField::SubDeviceId, kSub1002},
      {InfoField::RecordCount, ""}, {InfoField::TotalBytes, ""}},
     {kHeader, kData0, kCount3}, kPreviousTotals},
    {"no_footer.s19", false, false, "ERROR: No footer found in file.\n",
     {{InfoField::TargetHwId, kTarget3}, {InfoField::SubDeviceId, kSub1002},
      {InfoField::RecordCount, ""}, {InfoField::TotalBytes, ""}},
     {kHeader, kData0, kCount3}, kPreviousTotals},
    {"header_in_comment.s19", true, false,
     "End Block found on line 5\nData records found: 1\nERROR: No header found in file.\n",
     {{InfoField::RecordCount, ""}, {InfoField::TotalBytes, ""}},
     {kData0, kEnd}, kPreviousTotals},
    {"unclosed_comment.s19", true, false,
     "Header found on line 1\nData records found: 1\nERROR: No footer found in file.\n",
     {{InfoField::TargetHwId, kTarget3}, {InfoField::SubDeviceId, kSub1002},
      {InfoField::RecordCount, ""}, {InfoField::TotalBytes, ""}},
     {kHeader, kData0}, kPreviousTotals},
    {"empty.s19", true, false, "Data records found: 0\nERROR: No header found in file.\n",
     {{InfoField::RecordCount, ""}, {InfoField::TotalBytes, ""}}, {}, kPreviousTotals},
    {"empty.s19", false, false, "ERROR: No header found in file.\n",
     {{InfoField::RecordCount, ""}, {InfoField::TotalBytes, ""}}, {}, kPreviousTotals},
};

// Every row gets its own Scan, so nothing carries over from one fixture to the next. EXPECT rather
// than ASSERT lets the remaining checks and rows run after a mismatch, and the trace names the
// file and mode.
TEST(ScanImage, FixtureFilesGiveTheirLogFieldsAndRecords) {
  for (const FixtureCase& c : kFixtureCases) {
    SCOPED_TRACE(c.file + (c.verbose ? " (verbose)" : " (normal)"));
    const std::string path = fixture(c.file);
    Scan scan;
    runScan(path, c.verbose, scan);
    EXPECT_EQ(scan.ok, c.ok);
    EXPECT_TRUE(scan.out.logReplacedOnceFirst());
    // The "Opening: " line repeats the path exactly as given and comes in both modes, so the table
    // can hold only what follows it and stay free of folder names.
    EXPECT_EQ(scan.out.log, "Opening: " + path + "\n" + c.logAfterOpening);
    EXPECT_EQ(scan.out.fields, c.fields);
    EXPECT_EQ(contents(scan.records), c.records);
    EXPECT_EQ(scan.totals.recordCount, c.totals.recordCount);
    EXPECT_EQ(scan.totals.totalBytes, c.totals.totalBytes);
  }
}

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  // mkdtemp replaces the six X characters in place, hence the writable pattern.data(). An empty
  // TMPDIR counts as unset. On failure path_ stays empty, which the tests check with ASSERT_FALSE,
  // since a fatal assertion cannot be used in a constructor.
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/pyrelle-image-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  // The overload with an error code is used so that a failed removal does not throw out of the
  // destructor. Nothing is removed when no folder was made.
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the folder a second time, or while the other object still needs it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes `text` as the whole file; false when that fails.
bool writeFile(const std::string& path, std::string_view text) {
  // Binary mode keeps CR, LF and NUL bytes as given, and writing by size does not stop at a NUL.
  // The flush before the result brings out errors that would otherwise wait in the buffer until
  // the file closes.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(file.flush());
}

// The process's address space in bytes, from /proc; 0 when unknown.
std::size_t addressSpaceBytes() {
  std::ifstream status("/proc/self/status");
  std::string name;
  // Takes the first word of each line and skips the rest of the line when it is another entry. The
  // figure is in kilobytes: 5120 gives 5120 * 1024 = 5242880 bytes. If no number follows
  // "VmSize:", the stream fails, the loop ends and the result is 0.
  while (status >> name) {
    std::size_t kilobytes = 0;
    if (name == "VmSize:" && status >> kilobytes) return kilobytes * 1024;
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

// Both setups change the whole process for good or lower its limits, which is why they are applied
// in a child and not in the process that runs the other tests.
enum class ChildSetup { AsPlainUser, WithLittleMemory };

// Runs `body` in a child process and returns its exit code: 0 when the body held, 1 when it
// did not, 2 when the setup failed, 4 when the body threw; -1 when the child ended otherwise
// or ran for more than 60 seconds (it is then killed).
// AsPlainUser: the superuser reads any file, so a child of the superuser gives that up first.
// WithLittleMemory: the child's address space may grow by 128 MB at most.
template <typename Body>
int exitCodeInChild(ChildSetup setup, Body body) {
  // The child works on a copy of the test's memory, so an EXPECT that failed there would not reach
  // the parent. Bodies therefore return a bool, which travels back as the exit code.
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (setup == ChildSetup::AsPlainUser) {
      // The group has to change first: once the user id is given up, the process no longer has the
      // right to change its group. A process that is not the superuser keeps its identity and goes
      // straight on to the body.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    } else {
      const std::size_t used = addressSpaceBytes();
      // The limit covers the whole address space, so the room already in use is added to the 128
      // MB (134217728 bytes). With an unknown usage of 0 the limit could lie below what the child
      // already holds, so that counts as a failed setup.
      const std::size_t most = used + (std::size_t{128} << 20);
      const rlimit limit{most, most};
      if (used == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    }
    // An exception must not leave this block, or the child would unwind into its copy of the test
    // runner and go on with the tests. _exit also skips exit handlers and the destructors of the
    // test's locals, so the child does not remove the TempDir that the parent still uses.
    try {
      ::_exit(body() ? 0 : 1);
    } catch (...) {
      ::_exit(4);
    }
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // WNOHANG makes waitpid return 0 at once while the child is running, which gives the loop a
  // chance to look at the deadline. A blocking wait would hang the tests together with a child
  // that never ends. The steady clock does not jump when the system time is set.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    // SIGKILL cannot be caught or ignored, so the blocking wait that follows returns soon; it
    // collects the child, which would otherwise stay behind as a zombie.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal, such as a crash, has no exit code and gives -1, which no _exit
  // value can be mistaken for.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The fields must be absent here, not merely empty: RecordCount and TotalBytes are blanked only
// once the file is open.
void expectUntouchedAfterOpenFailure(const Scan& scan, const std::string& path) {
  EXPECT_FALSE(scan.ok);
  EXPECT_EQ(scan.out.log, "Opening: " + path + "\n");
  EXPECT_TRUE(scan.out.fields.empty());
  EXPECT_EQ(contents(scan.records), kPreviousRecords);
  EXPECT_EQ(scan.totals.recordCount, kPreviousTotals.recordCount);
  EXPECT_EQ(scan.totals.totalBytes, kPreviousTotals.totalBytes);
}

TEST(ScanImage, AFileThatDoesNotOpenLeavesOnlyTheOpeningLine) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(::mkdir(dir.file("images.s19").c_str(), 0755), 0);
  // The directory is named like an image, so only its type can turn it away. The last path joins a
  // one-character string for the NUL, because a NUL inside a plain literal would end the text
  // there and leave the name of a real fixture.
  const std::string paths[] = {
      dir.file("missing.s19"),
      dir.file("images.s19"),                  // a directory
      dir.file("missing/in/a/folder.s19"),
      "",
      // The name up to the NUL is a real file, but that is not the file asked for.
      fixture("s1_s5_s9.s19") + std::string(1, '\0') + "x",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // Both modes must give the same result, as the "Opening: " line does not depend on verbose and
    // no other line follows it.
    for (const bool verbose : {false, true}) {
      Scan scan;
      runScan(path, verbose, scan);
      expectUntouchedAfterOpenFailure(scan, path);
    }
  }
}

TEST(ScanImage, AFileWithoutReadPermissionLeavesOnlyTheOpeningLine) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("locked.s19");
  ASSERT_TRUE(writeFile(path, kHeader + "\n" + kEnd + "\n"));
  // Mode 0 denies reading to the owner too, so the case also holds when the tests run as a plain
  // user and the child does not change its identity.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  // mkdtemp makes the folder with mode 0700. Without search permission for others, a child that
  // gave up the superuser's rights could not reach the file at all, and the open would fail
  // because of the folder instead of the file.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);

  const int code = exitCodeInChild(ChildSetup::AsPlainUser, [&path] {
    Scan scan;
    runScan(path, true, scan);
    // The same conditions as expectUntouchedAfterOpenFailure, written as one bool because
    // assertion failures in the child would be lost.
    return !scan.ok && scan.out.log == "Opening: " + path + "\n" && scan.out.fields.empty() &&
           contents(scan.records) == kPreviousRecords &&
           scan.totals.recordCount == kPreviousTotals.recordCount &&
           scan.totals.totalBytes == kPreviousTotals.totalBytes;
  });
  EXPECT_EQ(code, 0) << "1: the scan read or changed something";
}

TEST(ScanImage, AReadErrorPartWayFailsWithoutALineOfItsOwn) {
  // This file opens, but reading its first bytes fails.
  const std::string path = "/proc/self/mem";
  // The failure comes after the opening, so the result differs from a missing file: the earlier
  // records are gone and two fields are blank. The totals still hold the earlier values, and the
  // log gains neither a count of data records nor an ERROR line.
  Scan scan;
  runScan(path, true, scan);
  EXPECT_FALSE(scan.ok);
  EXPECT_EQ(scan.out.log, "Opening: " + path + "\n");
  EXPECT_EQ(scan.out.fields,
            (Fields{{InfoField::RecordCount, ""}, {InfoField::TotalBytes, ""}}));
  EXPECT_TRUE(scan.records.empty());
  EXPECT_EQ(scan.totals.recordCount, kPreviousTotals.recordCount);
  EXPECT_EQ(scan.totals.totalBytes, kPreviousTotals.totalBytes);
}

TEST(ScanImage, BinaryBytesAndNulBytesAreTextLikeAnyOther) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());

  // Junk with no line that could start a record or a comment.
  std::mt19937 random(20240301);
  std::string junk(200000, '\0');
  // Without 'S', 's' and '/' no junk line can be a record, open a comment or close one, whatever
  // the other bytes are. The fixed seed gives the same bytes on each run.
  for (char& c : junk) {
    c = static_cast<char>(random() & 0xFF);
    if (c == 'S' || c == 's' || c == '/') c = '\x80';
  }
  std::int64_t junkLines = 0;
  for (const char c : junk) junkLines += c == '\n' ? 1 : 0;
  junk += '\n';
  ++junkLines;

  // The length is given because the literal holds NULs: 8 characters and 4 NULs make 12. The scan
  // has to drop the CR and keep the NULs, which is why the expected record is the first 12
  // characters.
  const std::string withNuls = std::string("S1130000\0\0\0\0", 12) + "\r";
  struct Case {
    std::string name;
    std::string text;
    bool ok;
    std::string logAfterOpening;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"junk.s19", junk, false, "Data records found: 0\nERROR: No header found in file.\n", {}},
      {"junk_inside.s19", kHeader + "\n" + junk + withNuls + "\n" + kEnd + "\n", true,
       "Header found on line 1\nEnd Block found on line " + std::to_string(junkLines + 3) +
           "\nData records found: 1\n",
       {kHeader, withNuls.substr(0, 12), kEnd}},
      {"nul_only.s19", std::string(5000, '\0'), false,
       "Data records found: 0\nERROR: No header found in file.\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    ASSERT_TRUE(writeFile(path, c.text));
    Scan scan;
    runScan(path, true, scan);
    EXPECT_EQ(scan.ok, c.ok);
    EXPECT_EQ(scan.out.log, "Opening: " + path + "\n" + c.logAfterOpening);
    EXPECT_EQ(contents(scan.records), c.records);
  }
}

TEST(ScanImage, LinesOfOneCharacterAreIgnoredButCounted) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("short_lines.s19");
  ASSERT_TRUE(writeFile(path, "S\n/\n*\n\n \n\r\nS\n" + kHeader + "\n1\n" + kEnd + "\ns"));
  Scan scan;
  runScan(path, true, scan);
  EXPECT_TRUE(scan.ok);
  EXPECT_EQ(scan.out.log, "Opening: " + path +
                              "\nHeader found on line 8\nEnd Block found on line 10\n"
                              "Data records found: 0\n");
  EXPECT_EQ(contents(scan.records), (std::vector<std::string>{kHeader, kEnd}));
  EXPECT_EQ(scan.totals.recordCount, 2);
  EXPECT_EQ(scan.totals.totalBytes, 18);
}

// Blanks, comments and records far longer than any read buffer: lines of tens of megabytes,
// blank runs that alone fill several buffers, and a comment close deep inside a long line.
TEST(ScanImage, LinesOfTensOfMegabytesAreWholeLines) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::size_t megabytes = 20;
  // The trailing note belongs to the record and is kept, as a comment only counts when the line
  // starts with it. In longComment the data record after the close is dropped with the rest of the
  // line, so only one data record is found.
  std::string longRecord = "S1FF0000";
  longRecord.append(megabytes << 20, 'A');
  longRecord += "/* note */";
  const std::string blanks(1 << 20, ' ');
  const std::string longComment = "/*" + std::string(megabytes << 20, '*') + "*/ " + kData0;
  const std::string longCommentBody(2 << 20, 'c');

  std::string text;
  text += blanks + "\t" + kHeader + blanks + "\r\n";  // line 1
  text += blanks + longRecord + "\t" + blanks + "\r\n";  // line 2
  text += longComment + "\n";                            // line 3
  text += "/*\n" + longCommentBody + "\n" + blanks + "*/\n";  // lines 4 to 6
  text += blanks + "\n";                                      // line 7
  text += kEnd + blanks;                                      // line 8, no LF
  const std::string path = dir.file("long_lines.s19");
  ASSERT_TRUE(writeFile(path, text));
  text = std::string();

  Scan scan;
  runScan(path, true, scan);
  EXPECT_TRUE(scan.ok);
  EXPECT_EQ(scan.out.log, "Opening: " + path +
                              "\nHeader found on line 1\nEnd Block found on line 8\n"
                              "Data records found: 1\n");
  ASSERT_EQ(scan.records.size(), 3u);
  EXPECT_EQ(scan.records.at(0), kHeader);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 20 MB.
  EXPECT_TRUE(scan.records.at(1) == longRecord) << "the long record was not kept as written";
  EXPECT_EQ(scan.records.at(2), kEnd);
  EXPECT_EQ(scan.totals.recordCount, 3);
  // The long record adds the 255 of its count field FF, not its real length: 15 + 255 + 3 = 273.
  EXPECT_EQ(scan.totals.totalBytes, 15 + 255 + 3);
  EXPECT_EQ(scan.out.fields.at(InfoField::TotalBytes), "273");
}

TEST(ScanImage, AFileWithoutLineEndsIsOneLine) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.file("one_line.s19");
  // The whole file is a header line with 5 MB of extra text. The two leading blanks and the CR are
  // trimmed, the rest is stored unchanged, and the scan then fails for want of an end block while
  // the record stays in the list.
  ASSERT_TRUE(writeFile(path, "  " + kHeader + std::string(5 << 20, 'F') + "\r"));
  Scan scan;
  runScan(path, true, scan);
  EXPECT_FALSE(scan.ok);
  EXPECT_EQ(scan.out.log, "Opening: " + path +
                              "\nHeader found on line 1\nData records found: 0\n"
                              "ERROR: No footer found in file.\n");
  ASSERT_EQ(scan.records.size(), 1u);
  EXPECT_TRUE(scan.records.at(0) == kHeader + std::string(5 << 20, 'F'));
}

// Many lines of every length and kind, so that the ends of the read buffers fall on every sort
// of place: inside blanks, between CR and LF, inside "/*" and "*/", inside records.
TEST(ScanImage, LinesAcrossReadBufferEndsAreKeptExactly) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::mt19937 random(7);
  std::string text = kHeader + "\n";
  std::vector<std::string> expected = {kHeader};
  std::int64_t dataLines = 0;
  std::int64_t lineNumber = 2;
  while (text.size() < (6u << 20)) {
    const std::size_t length = random() % 700;
    const std::string lead(random() % 3, " \t"[random() % 2]);
    const std::string trail = random() % 2 ? "\r" : " \t";
    // A length of 0 leaves just "S1", which still counts as a data record. The expected list takes
    // the same body that goes into the text, so it fits whatever the generator drew.
    std::string body = "S1" + std::string(length, "0123456789ABCDEF"[random() % 16]);
    switch (random() % 4) {
      case 0:  // a data record
        expected.push_back(body);
        ++dataLines;
        text += lead + body + trail + "\n";
        break;
      case 1:  // a one-line comment with a record after its close
        text += lead + "/*" + std::string(length, '*') + "*/" + body + trail + "\n";
        break;
      case 2:  // a two-line comment
        // The body stands before the close on the second line, still inside the comment, so it
        // must not be stored although it looks like a record.
        text += lead + "/*" + std::string(length, 'x') + "\n" + body + "*/" + trail + "\n";
        ++lineNumber;
        break;
      default:  // a blank line
        text += lead + trail + "\n";
        break;
    }
    ++lineNumber;
  }
  text += kEnd + "\n";
  expected.push_back(kEnd);
  const std::string path = dir.file("many_lines.s19");
  ASSERT_TRUE(writeFile(path, text));

  Scan scan;
  runScan(path, true, scan);
  EXPECT_TRUE(scan.ok);
  EXPECT_EQ(scan.out.log, "Opening: " + path + "\nHeader found on line 1\nEnd Block found on line " +
                              std::to_string(lineNumber) + "\nData records found: " +
                              std::to_string(dataLines) + "\n");
  // A plain bool keeps a mismatch from printing megabytes of records.
  EXPECT_TRUE(contents(scan.records) == expected) << "the stored records differ";
  EXPECT_EQ(scan.totals.recordCount, static_cast<std::int32_t>(expected.size()));
}

// Every stored line adds up to 255 bytes, so some 42 MB of short records pass what 32 bits hold.
TEST(ScanImage, AByteTotalBeyondThirtyTwoBitsDoesNotWrap) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::int64_t dataLines = 8421505;
  std::string text = kHeader + "\n";
  std::string block;
  // The text is put together from blocks of 4096 lines and a remainder: 8421505 lines are 2056
  // blocks and 129 single lines.
  for (int i = 0; i < 4096; ++i) block += "S1FF\n";
  for (std::int64_t i = 0; i < dataLines / 4096; ++i) text += block;
  for (std::int64_t i = 0; i < dataLines % 4096; ++i) text += "S1FF\n";
  text += "S9FF\n";
  const std::string path = dir.file("huge_total.s19");
  ASSERT_TRUE(writeFile(path, text));
  text = std::string();

  // The end block also has count FF, hence dataLines + 1: 15 + 255 * 8421506 = 2147484045, which
  // is 398 above INT32_MAX.
  const std::int64_t total = 15 + 255 * (dataLines + 1);
  ASSERT_GT(total, std::int64_t{INT32_MAX});
  Scan scan;
  runScan(path, false, scan);
  EXPECT_TRUE(scan.ok);
  EXPECT_EQ(scan.out.fields,
            (Fields{{InfoField::TargetHwId, kTarget3},
                    {InfoField::SubDeviceId, kSub1002},
                    {InfoField::RecordCount, std::to_string(dataLines + 2)},
                    {InfoField::TotalBytes, std::to_string(total)}}));
  EXPECT_EQ(scan.records.size(), static_cast<std::size_t>(dataLines + 2));
  EXPECT_EQ(scan.totals.recordCount, dataLines + 2);
  // The field shows the full sum, while the total handed to the caller stops at INT32_MAX instead
  // of turning negative.
  EXPECT_EQ(scan.totals.totalBytes, INT32_MAX);
}

TEST(ScanImage, TextBeyondTheMemoryAtHandFailsTheScanWithoutEndingTheProgram) {
#ifdef PYRELLE_TEST_ASAN
  GTEST_SKIP() << "the address sanitizer ends the process on a failed allocation by design";
#else
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // 64 GB that take no disk: the list cannot even reserve room for them.
  const std::string sparse = dir.file("sparse.s19");
  ASSERT_TRUE(writeFile(sparse, ""));
  ASSERT_EQ(::truncate(sparse.c_str(), std::int64_t{64} << 30), 0);
  // No size to reserve by and one line without end: memory runs out while it is gathered.
  const std::string endless = "/dev/zero";

  // Running out of memory must look like a read error: the scan returns false, the list is empty,
  // two fields are blank and the log has only its first line. The child's limit makes allocations
  // fail early without straining the machine.
  for (const std::string& path : {sparse, endless}) {
    SCOPED_TRACE(path);
    const int code = exitCodeInChild(ChildSetup::WithLittleMemory, [&path] {
      Scan scan;
      runScan(path, true, scan);
      return !scan.ok && scan.out.log == "Opening: " + path + "\n" &&
             scan.out.fields ==
                 Fields{{InfoField::RecordCount, ""}, {InfoField::TotalBytes, ""}} &&
             scan.records.empty() && scan.totals.recordCount == kPreviousTotals.recordCount &&
             scan.totals.totalBytes == kPreviousTotals.totalBytes;
    });
    EXPECT_EQ(code, 0) << "1: the scan gave another result; 4: it threw";
  }
#endif
}

}  // namespace
}  // namespace pyrelle
