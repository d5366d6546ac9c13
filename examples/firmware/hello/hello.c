/* The example application: once started by the loader it prints one line, and again every
 * second, from its main loop woken by its tick interrupt (so the line also shows that
 * interrupts reach it). The repeats let a reader that comes late still see a whole line. */
#include "hello.h"

#ifndef HELLO_BOARD
#define HELLO_BOARD "a board"
#endif

#define TICKS_PER_SECOND 100u /* the boards tick every 10 ms */

static volatile unsigned ticks;

void hello_ticked(void) { ticks++; }

int main(void) {
  hello_board_setup();
  unsigned next = 10u; /* the first line after 100 ms */
  for (;;) {
    __asm volatile("wfi");
    if (ticks < next) continue;
    next += TICKS_PER_SECOND;
    hello_write("Hello from the new firmware on " HELLO_BOARD "\r\n");
  }
}
