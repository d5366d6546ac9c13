/* What every Cortex-M board shares: the core runs in the UART receive and tick interrupts
 * (of one priority, so never both at once) and the CPU sleeps (WFI) in between; when the core
 * asks for the application, the main loop enters it. A board provides board_setup, the two
 * interrupt handlers, which call board_received and board_ticked, and
 * board_enter_application. */
#ifndef LOADER_BOARD_MAIN_H
#define LOADER_BOARD_MAIN_H

#include <stdint.h>

#include "board.h"
#include "loader.h"

/* Clocks, UART (receive interrupt on), tick timer; interrupts stay masked until it returns. */
void board_setup(void);

/* From the UART interrupt: one received byte. */
void board_received(uint8_t c);

/* From the tick interrupt, every LOADER_TICK_MS. */
void board_ticked(void);

/* In thread mode, interrupts masked: every interrupt source off, then into the application
 * (the image's stack pointer and reset handler). Does not return. */
void board_enter_application(void) __attribute__((noreturn));

#endif
