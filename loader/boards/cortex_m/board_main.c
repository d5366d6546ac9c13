#include "board_main.h"

#include "cortex_m.h"
#include "loader.h"

static struct loader ld;
static volatile uint8_t start_due;

void board_received(uint8_t c) { loader_receive(&ld, c); }

void board_ticked(void) { loader_tick(&ld); }

/* The core asks from an interrupt; the application must start in thread mode, not inside the
 * loader's exception (its own interrupts of that priority could never come). */
void board_start_application(void) { start_due = 1; }

int main(void) {
  /* The core is not called before it is set up. */
  cm_disable_irq();
  board_setup();
  loader_init(&ld);
  for (;;) {
    /* Masked, so that an interrupt between the test and WFI still wakes it. */
    cm_disable_irq();
    if (start_due) board_enter_application();
    cm_wait_for_interrupt();
    cm_enable_irq();
  }
}
