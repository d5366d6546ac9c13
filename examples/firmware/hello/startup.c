/* Reset: .data copied from the image, .bss zeroed, then main. */
#include <stdint.h>

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[];
int main(void);

void Reset_Handler(void) {
  const uint32_t* from = _sidata;
  for (uint32_t* to = _sdata; to < _edata;) *to++ = *from++;
  for (uint32_t* to = _sbss; to < _ebss;) *to++ = 0;
  main();
  for (;;) {
  }
}

void Default_Handler(void) {
  for (;;) {
  }
}
