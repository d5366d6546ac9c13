#pragma once
// The image's record lines, in file order, kept in one contiguous buffer so that a large
// image costs no heap allocation per line. Filled by the scanner, read by the upload worker.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pyrelle {

class RecordList {
 public:
  void clear();
  // Reserves room for about `textBytes` bytes of record text (e.g. the file size).
  void reserve(std::size_t textBytes);
  void append(std::string_view line);

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // Bounds-checked: throws std::out_of_range past the end.
  std::string_view at(std::size_t index) const;

 private:
  std::string text_;               // every record's text, back to back
  std::vector<std::size_t> ends_;  // end offset of each record in text_
};

}  // namespace pyrelle
