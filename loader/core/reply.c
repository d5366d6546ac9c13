#include "reply.h"

#include "board.h"

static void reply_hex(char letter, uint32_t value, unsigned digits) {
  char text[9];
  text[0] = letter;
  for (unsigned i = digits; i > 0; i--) {
    unsigned nibble = value & 15u;
    text[i] = (char)(nibble < 10u ? '0' + nibble : 'A' - 10 + nibble);
    value >>= 4;
  }
  board_send(text, digits + 1);
}

void reply_report(char letter, uint32_t status) {
  uint32_t code = status & 0x80u ? 0xFE0000u | (status & 0x7Fu) : 0x1000u | (status & 0x3Fu);
  reply_hex(letter, code, 6);
}

void reply_success(uint32_t crc) { reply_hex('s', crc, 8); }

void reply_ack_wait(uint32_t work_ms) {
  /* The work's worst case in whole seconds plus the host's usual 5 s for the reply after it.
   * Constant on a board, so the divisions fold away (a Cortex-M0 has no divide). */
  uint32_t seconds = (work_ms + 999u) / 1000u + 5u;
  if (seconds > 999u) seconds = 999u;
  char text[4] = {'t', (char)('0' + seconds / 100u), (char)('0' + seconds / 10u % 10u),
                  (char)('0' + seconds % 10u)};
  board_send(text, 4);
}
