#include "board_main.h"

#include "cortex_m.h"
#include "loader.h"

static struct loader ld;

void board_received(uint8_t c) { loader_receive(&ld, c); }

void board_ticked(void) { loader_tick(&ld); }

int main(void) {
  board_setup();
  loader_init(&ld);
  cm_enable_irq();
  for (;;) cm_wait_for_interrupt();
}
