/* What every Cortex-M board shares: the core runs in the UART receive and tick interrupts
 * (of one priority, so never both at once) and the CPU sleeps (WFI) in between. A board
 * provides board_setup and the two interrupt handlers, which call board_received and
 * board_ticked. */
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

#endif
