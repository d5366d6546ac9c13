#include "image/record_list.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "image/memory_advice.h"

namespace pyrelle {

namespace {

// Real images run at 40 to 80 bytes a line, so room for one record per 32 bytes of text
// seldom has to grow; shorter lines just grow the list. Room never written is address space,
// not resident memory.
constexpr std::size_t kReservedBytesPerRecord = 32;

}  // namespace

void RecordList::clear() {
  std::string().swap(text_);
  std::vector<std::size_t>().swap(ends_);
}

void RecordList::reserve(std::size_t textBytes) {
  // More than a list can ever hold (a huge file on a 32-bit system) is no error of its own:
  // the text then fails to fit when it is read.
  textBytes = std::min(textBytes, text_.max_size());
  text_.reserve(textBytes);
  ends_.reserve(textBytes / kReservedBytesPerRecord);
  adviseHugePages(text_.data(), text_.capacity());
  adviseHugePages(ends_.data(), ends_.capacity() * sizeof(std::size_t));
}

void RecordList::append(std::string_view line) {
  dropPending();
  text_.append(line);
  ends_.push_back(text_.size());
}

std::string_view RecordList::at(std::size_t index) const {
  if (index >= ends_.size()) throw std::out_of_range("RecordList::at");
  const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(text_).substr(begin, ends_[index] - begin);
}

void RecordList::appendPending(std::string_view piece) { text_.append(piece); }

std::string_view RecordList::pending() const {
  return std::string_view(text_).substr(committedEnd());
}

void RecordList::commitPending(std::size_t length) {
  const std::size_t end = committedEnd() + std::min(length, text_.size() - committedEnd());
  text_.resize(end);
  ends_.push_back(end);
}

void RecordList::dropPending() { text_.resize(committedEnd()); }

}  // namespace pyrelle
