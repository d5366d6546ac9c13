#pragma once
// The image's record lines, in file order, kept in one contiguous buffer so that a large
// image costs no heap allocation per line. Filled by the scanner, read by the upload worker.
// Not thread-safe: the owner keeps it unchanged while another thread reads it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pyrelle {

class RecordList {
 public:
  // Empties the list and gives its memory back, so a small image after a large one stays small.
  void clear();
  // Reserves room for about `textBytes` bytes of record text (e.g. the file size) and for the
  // records such a text is likely to hold. Asking for more than a list can hold reserves what
  // it can; only std::bad_alloc may leave it.
  void reserve(std::size_t textBytes);
  // Drops any pending text first.
  void append(std::string_view line);

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // Bounds-checked: throws std::out_of_range past the end.
  std::string_view at(std::size_t index) const;

  // A line that arrives in pieces (read in several chunks) is gathered after the last record,
  // in the same buffer, so it needs no second copy; it then becomes a record or is dropped.
  // The pending text is not part of the list: size() and at() do not see it.
  void appendPending(std::string_view piece);
  std::string_view pending() const;
  // Makes the first `length` characters of the pending text the next record.
  void commitPending(std::size_t length);
  void dropPending();

 private:
  std::size_t committedEnd() const { return ends_.empty() ? 0 : ends_.back(); }

  std::string text_;               // every record's text, back to back, then any pending text
  std::vector<std::size_t> ends_;  // end offset of each record in text_
};

}  // namespace pyrelle
