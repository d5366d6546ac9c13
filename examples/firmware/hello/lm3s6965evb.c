/* The example on the LM3S6965 board: UART0 as the loader left it (same line speed), and
 * SysTick. */
#include <stdint.h>

#include "hello.h"

#define REG32(addr) (*(volatile uint32_t*)(addr))
#define UART0_DR REG32(0x4000C000u)
#define UART0_FR REG32(0x4000C018u)
#define FR_TXFF (1u << 5)
#define SYST_CSR REG32(0xE000E010u)
#define SYST_RVR REG32(0xE000E014u)
#define SYST_CVR REG32(0xE000E018u)
#define SYSCLK_HZ 50000000u /* the loader's PLL setting */

void Reset_Handler(void);
void Default_Handler(void);
extern uint32_t _estack[];

static void systick_interrupt(void) { hello_ticked(); }

// clang-format off
__attribute__((section(".vectors"), used))
static void (*const vectors[16])(void) = {
    (void (*)(void))_estack, Reset_Handler,
    Default_Handler, Default_Handler, Default_Handler, Default_Handler, Default_Handler,
    0, 0, 0, 0, Default_Handler, Default_Handler, 0, Default_Handler, systick_interrupt,
};
// clang-format on

void hello_board_setup(void) {
  SYST_RVR = SYSCLK_HZ / 100u - 1u; /* 10 ms */
  SYST_CVR = 0;
  SYST_CSR = 7u;
}

void hello_write(const char* text) {
  while (*text) {
    while (UART0_FR & FR_TXFF) {
    }
    UART0_DR = (uint8_t)*text++;
  }
}
