/* Reset: .bss zeroed, then main. The loader keeps no initialised data (sections.ld checks
 * that), so there is no .data to copy. The vector table is the board's. */
#include <stdint.h>

extern uint32_t _sbss[], _ebss[];
int main(void);

void Reset_Handler(void) {
  for (uint32_t* to = _sbss; to < _ebss;) *to++ = 0;
  main();
  for (;;) {
  }
}

/* Faults and unexpected interrupts stop here, where a debugger finds them. */
void Default_Handler(void) {
  for (;;) {
  }
}
