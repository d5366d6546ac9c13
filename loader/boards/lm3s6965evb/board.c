/* Stellaris LM3S6965 evaluation board (Cortex-M3, 50 MHz from the PLL), UART0 on PA0/PA1.
 *
 * The image lives in SRAM: QEMU does not model this part's flash controller, so "erase" and
 * "program" are plain stores and a power cycle loses the image (the loader then waits for
 * an upload, as after any upload that did not finish). Memory map in memory.ld. */
#include "board.h"

#include "board_main.h"
#include "cortex_m.h"

#ifndef LOADER_BAUD
#define LOADER_BAUD 9600u
#endif

#define SYSCLK_HZ 50000000u

#define SYSCTL_RIS REG32(0x400FE050u)
#define SYSCTL_RCC REG32(0x400FE060u)
#define SYSCTL_RCGC1 REG32(0x400FE104u)
#define SYSCTL_RCGC2 REG32(0x400FE108u)
#define RCC_MOSCDIS (1u << 0)
#define RCC_OSCSRC_MASK (3u << 4)
#define RCC_XTAL_MASK (0xFu << 6)
#define RCC_XTAL_8MHZ (0xEu << 6)
#define RCC_BYPASS (1u << 11)
#define RCC_PWRDN (1u << 13)
#define RCC_USESYSDIV (1u << 22)
#define RCC_SYSDIV_MASK (0xFu << 23)
#define RCC_SYSDIV_4 (3u << 23) /* 200 MHz / 4 */
#define RIS_PLLLRIS (1u << 6)

#define GPIOA_AFSEL REG32(0x40004420u)
#define GPIOA_DEN REG32(0x4000451Cu)

#define UART0_DR REG32(0x4000C000u)
#define UART0_FR REG32(0x4000C018u)
#define UART0_IBRD REG32(0x4000C024u)
#define UART0_FBRD REG32(0x4000C028u)
#define UART0_LCRH REG32(0x4000C02Cu)
#define UART0_CTL REG32(0x4000C030u)
#define UART0_IM REG32(0x4000C038u)
#define UART0_ICR REG32(0x4000C044u)
#define FR_BUSY (1u << 3)
#define FR_RXFE (1u << 4)
#define FR_TXFF (1u << 5)
#define LCRH_FEN (1u << 4)
#define LCRH_WLEN8 (3u << 5)
#define CTL_ENABLE ((1u << 0) | (1u << 8) | (1u << 9)) /* UARTEN, TXE, RXE */
#define IM_RX ((1u << 4) | (1u << 6))                  /* receive and receive time-out */
#define UART0_IRQ 5u

#define SCB_VTOR REG32(0xE000ED08u)

/* Memory map: keep in step with memory.ld and app.ld. */
#define IMAGE_START 0x20000000u
#define IMAGE_SIZE 0xC000u /* 48 KB */
#define RAM_END 0x20010000u

const struct board_info board_description = {
    .version = LOADER_VERSION_COMMENT("lm3s6965evb"),
    .version_length = sizeof LOADER_VERSION_COMMENT("lm3s6965evb") - 1u,
    .target_id = BOARD_TARGET_ID,
    .subdevice_id = BOARD_SUBDEVICE_ID,
    .image_start = IMAGE_START,
    .image_size = IMAGE_SIZE,
    .page_size = 1024u,
    .page_erase_ms = 0u,
    .boot_wait_ms = 1000u,
};

static void uart0_interrupt(void) {
  while (!(UART0_FR & FR_RXFE)) board_received((uint8_t)UART0_DR);
  UART0_ICR = IM_RX;
}

static void systick_interrupt(void) { board_ticked(); }

void Reset_Handler(void);
void Default_Handler(void);
extern uint32_t _estack[];

// clang-format off
__attribute__((section(".vectors"), used))
static void (*const vectors[16 + UART0_IRQ + 1])(void) = {
    [0] = (void (*)(void))_estack,
    [1] = Reset_Handler,
    [2] = Default_Handler,  /* NMI */
    [3] = Default_Handler,  /* HardFault */
    [4] = Default_Handler,  /* MemManage */
    [5] = Default_Handler,  /* BusFault */
    [6] = Default_Handler,  /* UsageFault */
    [15] = systick_interrupt,
    [16 + UART0_IRQ] = uart0_interrupt,
};
// clang-format on

static void clock_setup(void) {
  /* PLL from the 8 MHz crystal, 400 MHz / 2 / 4 = 50 MHz; on the bypass until it locks. */
  uint32_t rcc = (SYSCTL_RCC & ~RCC_USESYSDIV) | RCC_BYPASS;
  SYSCTL_RCC = rcc;
  rcc &= ~(RCC_MOSCDIS | RCC_OSCSRC_MASK | RCC_XTAL_MASK | RCC_PWRDN | RCC_SYSDIV_MASK);
  rcc |= RCC_XTAL_8MHZ | RCC_SYSDIV_4 | RCC_USESYSDIV;
  SYSCTL_RCC = rcc;
  for (uint32_t n = 100000u; n && !(SYSCTL_RIS & RIS_PLLLRIS); n--) {
  }
  SYSCTL_RCC = rcc & ~RCC_BYPASS;
}

void board_setup(void) {
  clock_setup();
  SYSCTL_RCGC1 |= 1u; /* UART0 */
  SYSCTL_RCGC2 |= 1u; /* GPIO port A */
  GPIOA_AFSEL |= 3u;  /* PA0 U0RX, PA1 U0TX */
  GPIOA_DEN |= 3u;
  /* Divisor in 64ths: clock / (16 x baud). */
  uint32_t divisor = (SYSCLK_HZ * 4u + LOADER_BAUD / 2u) / LOADER_BAUD;
  UART0_IBRD = divisor >> 6;
  UART0_FBRD = divisor & 63u;
  UART0_LCRH = LCRH_WLEN8 | LCRH_FEN;
  UART0_IM = IM_RX;
  UART0_CTL = CTL_ENABLE;
  NVIC_ISER = 1u << UART0_IRQ;
  SYST_RVR = SYSCLK_HZ / 1000u * LOADER_TICK_MS - 1u;
  SYST_CVR = 0;
  SYST_CSR = 7u; /* processor clock, interrupt, enable */
}

void board_send(const char* bytes, unsigned length) {
  while (length--) {
    while (UART0_FR & FR_TXFF) {
    }
    UART0_DR = (uint8_t)*bytes++;
  }
}

bool board_may_program(void) { return true; }

bool board_erase_page(uint32_t addr) {
  volatile uint32_t* word = (volatile uint32_t*)addr;
  for (unsigned i = 0; i < 1024u / 4u; i++) word[i] = 0xFFFFFFFFu;
  return true;
}

bool board_program(uint32_t addr, const uint8_t* data, uint32_t length) {
  volatile uint8_t* byte = (volatile uint8_t*)addr;
  while (length--) *byte++ = *data++;
  return true;
}

const uint8_t* board_read(uint32_t addr, uint32_t length) {
  (void)length;
  return (const uint8_t*)addr;
}

bool board_image_startable(uint32_t end) {
  return cm_image_startable(IMAGE_START, end, IMAGE_START, RAM_END);
}

void board_enter_application(void) {
  while (UART0_FR & FR_BUSY) {
  }
  SYST_CSR = 0;
  UART0_IM = 0;
  NVIC_ICER = 0xFFFFFFFFu;
  NVIC_ICPR = 0xFFFFFFFFu;
  SCB_ICSR = SCB_ICSR_PENDSTCLR;
  SCB_VTOR = IMAGE_START;
  cm_enter_image(IMAGE_START);
}
