// Any reply text, phase and record number: the report text is either a known sentence or the
// reply itself, and a reply that is no error or warning report is always returned as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "comm/reply_grammar.h"
#include "upload/status_report.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  const auto phase = (data[0] & 1) != 0 ? pyrelle::ReportPhase::Final
                                        : pyrelle::ReportPhase::Transfer;
  std::uint64_t recordNumber = 0;
  std::memcpy(&recordNumber, data + 1, sizeof recordNumber);
  const std::string_view reply(reinterpret_cast<const char*>(data) + 9, size - 9);

  const std::string text = pyrelle::statusReportText(reply, phase, recordNumber);
  const auto kind = pyrelle::replyKind(reply);
  const bool report = kind == pyrelle::ReplyKind::Error || kind == pyrelle::ReplyKind::Warning;
  if (!report) {
    check(text == reply);
  } else if (text != reply) {
    // A sentence: plain text ending in its period, or the one sentence written without it.
    check(text == "Bad checksum on record " + std::to_string(recordNumber) + "." ||
          text.back() == '.' || text == "Incorrect number of records recieved");
    check(text.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos);
  }
  return 0;
}
