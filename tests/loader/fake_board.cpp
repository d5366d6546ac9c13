#include "fake_board.h"

#include <cstring>
#include <stdexcept>

// The core reads the board's description by name; the host build makes it writable
// (BOARD_INFO_CONST empty) so that tests can slow the erase down.
extern "C" struct board_info board_description;
struct board_info board_description;

namespace pyrelle::loader_test {
namespace {

FakeBoard* current = nullptr;
constexpr std::uint32_t kMemoryEnd = kMarkAddr + kPageSize;

std::uint8_t* memory() { return reinterpret_cast<std::uint8_t*>(current->words.data()); }

bool inMemory(std::uint32_t addr, std::uint32_t length) {
  return addr >= kImageStart && addr <= kMemoryEnd && length <= kMemoryEnd - addr;
}

}  // namespace

FakeBoard::FakeBoard() : words((kMemoryEnd - kImageStart) / 4, 0xA5A5A5A5u) {
  if (current) throw std::logic_error("one FakeBoard at a time");
  current = this;
  board_description =
      board_info{"/* test loader */", 17,        kTargetId, kSubdeviceId, kImageStart,
                 kImageSize,          kPageSize, 0,         1000};
}

FakeBoard::~FakeBoard() { current = nullptr; }

std::string FakeBoard::bytesAt(std::uint32_t addr, std::uint32_t length) const {
  if (!inMemory(addr, length)) throw std::out_of_range("outside the fake board's memory");
  const auto* bytes = reinterpret_cast<const char*>(words.data());
  return std::string(bytes + (addr - kImageStart), length);
}

std::string FakeBoard::takeSent() {
  std::string taken;
  taken.swap(sent);
  return taken;
}

FakeBoard& currentBoard() {
  if (!current) throw std::logic_error("no FakeBoard");
  return *current;
}

}  // namespace pyrelle::loader_test

using pyrelle::loader_test::currentBoard;
using pyrelle::loader_test::kPageSize;

extern "C" {

void board_send(const char* bytes, unsigned length) { currentBoard().sent.append(bytes, length); }

bool board_may_program(void) { return currentBoard().mayProgram; }

bool board_erase_page(std::uint32_t addr) {
  auto& board = currentBoard();
  if (addr % kPageSize != 0 || !pyrelle::loader_test::inMemory(addr, kPageSize)) {
    board.violations.push_back("erase at " + std::to_string(addr));
    return false;
  }
  board.erases++;
  if (board.failErase) return false;
  std::memset(pyrelle::loader_test::memory() + (addr - pyrelle::loader_test::kImageStart), 0xFF,
              kPageSize);
  return true;
}

bool board_program(std::uint32_t addr, const std::uint8_t* data, std::uint32_t length) {
  auto& board = currentBoard();
  if (!pyrelle::loader_test::inMemory(addr, length)) {
    board.violations.push_back("program at " + std::to_string(addr));
    return false;
  }
  if (board.failProgram) return false;
  std::uint8_t* at = pyrelle::loader_test::memory() + (addr - pyrelle::loader_test::kImageStart);
  for (std::uint32_t i = 0; i < length; i++) {
    if (board.programBudget == 0) return true;  // the power went; nothing more lands
    if (board.programBudget > 0) board.programBudget--;
    if (at[i] != 0xFF) board.overwrites++;
    at[i] &= data[i];  // flash only clears bits
  }
  if (board.flipBitOnProgram && length > 0) at[0] ^= 0x01;
  return true;
}

const std::uint8_t* board_read(std::uint32_t addr, std::uint32_t length) {
  auto& board = currentBoard();
  if (!pyrelle::loader_test::inMemory(addr, length)) {
    // No exception through the C core: note it, and hand out erased bytes.
    board.violations.push_back("read at " + std::to_string(addr));
    static std::vector<std::uint8_t> erased;
    erased.assign(length, 0xFF);
    return erased.data();
  }
  return pyrelle::loader_test::memory() + (addr - pyrelle::loader_test::kImageStart);
}

bool board_image_startable(std::uint32_t end) {
  auto& board = currentBoard();
  if (!board.requireEntry) return true;
  return end - pyrelle::loader_test::kImageStart >= 4 &&
         board.bytesAt(pyrelle::loader_test::kImageStart, 4) != std::string(4, '\xFF');
}

void board_start_application(void) { currentBoard().starts++; }

}  // extern "C"
