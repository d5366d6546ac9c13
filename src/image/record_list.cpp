#include "image/record_list.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace pyrelle {

namespace {

// A large list is written once from start to end. Fresh memory costs one fault per page on
// first touch; asking for huge pages makes that some 500 times fewer faults. Advice only: a
// system without it simply keeps small pages.
void adviseHugePages(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  if (end > begin) {
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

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
