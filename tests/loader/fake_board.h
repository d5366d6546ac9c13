#pragma once
// A board for the loader core built on the host: memory in an array, every byte the core sends
// kept, and the board's answers (write protection, failing or lying flash, slow erase) set per
// test. One board at a time: the core calls plain functions.

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include "board.h"
}

namespace pyrelle::loader_test {

inline constexpr std::uint32_t kImageStart = 0x00008000;
inline constexpr std::uint32_t kPageSize = 256;
inline constexpr std::uint32_t kImageSize = 16 * kPageSize;
inline constexpr std::uint32_t kMarkAddr = kImageStart + kImageSize;
inline constexpr std::uint32_t kTargetId = 0x00000003;
inline constexpr std::uint32_t kSubdeviceId = 0x00001002;

struct FakeBoard {
  FakeBoard();
  ~FakeBoard();
  FakeBoard(const FakeBoard&) = delete;
  FakeBoard& operator=(const FakeBoard&) = delete;

  // Bytes of [addr, addr + length), which must lie in the image area or the mark page.
  std::string bytesAt(std::uint32_t addr, std::uint32_t length) const;
  // Takes and clears what the core sent.
  std::string takeSent();

  std::string sent;
  bool mayProgram = true;
  bool failErase = false;
  bool failProgram = false;
  bool flipBitOnProgram = false;  // flash that takes a wrong bit
  // Programming stops (as at a power loss) after this many bytes in all; -1: never.
  long long programBudget = -1;
  // A board's startable rule stand-in: something was written at the image area's start.
  bool requireEntry = true;
  int erases = 0;
  int starts = 0;
  int overwrites = 0;  // bytes programmed that were not erased
  // A write, erase or read outside the image area and the mark page: the core broke its
  // contract.
  std::vector<std::string> violations;

  // Memory of the image area and the mark page, as words so that the core may read the mark's
  // words through board_read.
  std::vector<std::uint32_t> words;
};

// The board the core's calls reach; set by FakeBoard's constructor.
FakeBoard& currentBoard();

}  // namespace pyrelle::loader_test
