/* The example on the micro:bit: the UART as the loader left it (same pins, same line speed),
 * and TIMER0, whose interrupt reaches this image's vector table through the loader's
 * forwarding. */
#include <stdint.h>

#include "hello.h"

#define REG32(addr) (*(volatile uint32_t*)(addr))
#define UART_TXDRDY REG32(0x4000211Cu)
#define UART_TXD REG32(0x4000251Cu)
#define TIMER0_START REG32(0x40008000u)
#define TIMER0_COMPARE0 REG32(0x40008140u)
#define TIMER0_SHORTS REG32(0x40008200u)
#define TIMER0_INTENSET REG32(0x40008304u)
#define TIMER0_BITMODE REG32(0x40008508u)
#define TIMER0_PRESCALER REG32(0x40008510u)
#define TIMER0_CC0 REG32(0x40008540u)
#define NVIC_ISER REG32(0xE000E100u)
#define TIMER0_IRQ 8u

void Reset_Handler(void);
void Default_Handler(void);
extern uint32_t _estack[];

static void timer0_interrupt(void) {
  TIMER0_COMPARE0 = 0;
  hello_ticked();
}

#define D Default_Handler
// clang-format off
__attribute__((section(".vectors"), used))
static void (*const vectors[16 + 26])(void) = {
    (void (*)(void))_estack, Reset_Handler,
    D, D, 0, 0, 0, 0, 0, 0, 0, D, 0, 0, D, D,
    D, D, D, D, D, D, D, D, timer0_interrupt, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D,
    D, D,
};
// clang-format on
#undef D

void hello_board_setup(void) {
  TIMER0_PRESCALER = 4; /* 1 MHz */
  TIMER0_BITMODE = 3;
  TIMER0_CC0 = 10000; /* 10 ms */
  TIMER0_SHORTS = 1;
  TIMER0_INTENSET = 1u << 16;
  NVIC_ISER = 1u << TIMER0_IRQ;
  TIMER0_START = 1;
}

void hello_write(const char* text) {
  while (*text) {
    UART_TXDRDY = 0;
    UART_TXD = (uint8_t)*text++;
    while (!UART_TXDRDY) {
    }
  }
}
