#pragma once
// Frames S-records that arrive without line ends, by their byte count, and checks them as a
// loader would: "S", a type digit, two hex digits of count, then 2*count hex digits whose last
// byte is the ones' complement of the sum of the count, address and data bytes.

#include <cstddef>
#include <string>

namespace pyrelle::sim {

enum class FrameState {
  NeedMore,   // the byte was taken; the record is not complete yet
  Complete,   // the byte completed a record: take it with record()
  Malformed,  // the byte cannot belong to a record (it was not taken into it)
};

enum class RecordCheck {
  Good,
  BadChecksum,
  Unrecognised,  // type 4, or a count too small for the type's address and checksum
};

class RecordFramer {
 public:
  // Feeds one byte; the first byte must be 'S' or 's'.
  FrameState feed(char c);
  bool empty() const { return text_.empty(); }
  // The record text so far (complete after FrameState::Complete).
  const std::string& text() const { return text_; }
  // Starts a new record.
  void reset();

 private:
  std::string text_;
  std::size_t expected_ = 0;  // total length once the count is known, else 0
};

// Checks a complete, well-framed record.
RecordCheck checkRecord(const std::string& record);

// True for the end record types S7, S8, S9.
bool isEndRecord(const std::string& record);

}  // namespace pyrelle::sim
