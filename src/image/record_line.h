#pragma once
// Rules for one line of an S-record image: trimming, kind, byte count, header identifiers,
// comment close. Pure text functions without state; the scanner applies them line by line and
// the upload worker reads each record's byte count by the same rule.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pyrelle {

enum class RecordKind { Header, Data, RecordCount, EndBlock, CommentOpen, Other };

// The line without leading and trailing space, tab, CR, LF, VT and FF. The result views the
// same characters as `line`.
std::string_view trimRecordLine(std::string_view line);

// Decided by the first two characters of a trimmed line; shorter lines are Other.
RecordKind classifyRecordLine(std::string_view line);

// The byte-count field (characters 2 and 3, fewer if the line is shorter) read as hexadecimal:
// the run of hex digits at its start, 0 when there is none. Always 0 to 255.
std::int32_t recordByteCount(std::string_view line);

// True when the line holds "*/" anywhere; a line such as "/*/" closes the comment it opens.
bool containsCommentClose(std::string_view line);

// The two identifier texts shown for a header: "0x" + the 8 characters as written + a kind label.
struct HeaderIds {
  std::string targetHwId;   // e.g. "0x00000003 (Digital TX)"
  std::string subDeviceId;  // e.g. "0x00001002 (PIC)"
};

// For a trimmed Header line of at least 30 characters; nothing for any other line.
std::optional<HeaderIds> decodeHeaderIds(std::string_view line);

}  // namespace pyrelle
