#include "image/record_list.h"

#include <stdexcept>

namespace pyrelle {

void RecordList::clear() {
  text_.clear();
  ends_.clear();
}

void RecordList::reserve(std::size_t textBytes) { text_.reserve(textBytes); }

void RecordList::append(std::string_view line) {
  text_.append(line);
  ends_.push_back(text_.size());
}

std::string_view RecordList::at(std::size_t index) const {
  if (index >= ends_.size()) throw std::out_of_range("RecordList::at");
  const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(text_).substr(begin, ends_[index] - begin);
}

}  // namespace pyrelle
