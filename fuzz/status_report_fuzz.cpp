// Any reply text, phase and record number: the report text is either a known sentence or the
// reply itself, and a reply that is not a seven-character report is always returned as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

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
  const bool report = reply.size() == 7 && std::strchr("eEwW", reply[0]) != nullptr &&
                      reply[0] != '\0';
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
