/* BBC micro:bit: nRF51822 (Cortex-M0, 16 MHz), 256 KB flash in 1 KB pages written through the
 * NVMC, UART on P0.24 (TX) and P0.25 (RX), TIMER0 for the tick. Memory map in memory.ld.
 *
 * The Cortex-M0 has no vector table offset register, so the loader's table stays in force
 * after the application starts: every entry but reset goes through a stub that passes the
 * interrupt to the application's own table once app_vectors names it. */
#include "board.h"

#include "board_main.h"
#include "cortex_m.h"

#ifndef LOADER_BAUD
#define LOADER_BAUD 9600u
#endif

#define CLOCK_TASKS_HFCLKSTART REG32(0x40000000u)
#define CLOCK_EVENTS_HFCLKSTARTED REG32(0x40000100u)

#define GPIO 0x50000500u /* word offsets from here: */
#define GPIO_OUTSET 2
#define GPIO_DIRSET 6
#define PIN_TXD 24u
#define PIN_RXD 25u

#define UART_TASKS 0x40002000u /* word offsets from here: */
#define UART_STARTRX 0
#define UART_STARTTX 2
#define UART_RXDRDY REG32(0x40002108u)
#define UART_TXDRDY REG32(0x4000211Cu)
#define UART_INTENSET REG32(0x40002304u)
#define UART_INTENCLR REG32(0x40002308u)
#define UART_RXD REG32(0x40002518u)
#define UART_TXD REG32(0x4000251Cu)
#define UART_CONFIG 0x40002500u /* word offsets from here: */
#define UART_ENABLE 0
#define UART_PSELTXD 3
#define UART_PSELRXD 5
#define UART_BAUDRATE 9
#define UART_INT_RXDRDY (1u << 2)
#define UART0_IRQ 2u

#define TIMER0_START REG32(0x40008000u)
#define TIMER0_STOP REG32(0x40008004u)
#define TIMER0_COMPARE0 REG32(0x40008140u)
#define TIMER0_SHORTS REG32(0x40008200u)
#define TIMER0_INTENSET REG32(0x40008304u)
#define TIMER0_INTENCLR REG32(0x40008308u)
#define TIMER0_CONFIG 0x40008500u /* word offsets from here: */
#define TIMER0_BITMODE 2
#define TIMER0_PRESCALER 4
#define TIMER0_CC0 16
#define TIMER0_IRQ 8u

#define NVMC_READY REG32(0x4001E400u)
#define NVMC_CONFIG REG32(0x4001E504u)
#define NVMC_ERASEPAGE REG32(0x4001E508u)
#define NVMC_READ_ONLY 0u
#define NVMC_WRITE 1u
#define NVMC_ERASE 2u

#if LOADER_BAUD == 9600
#define BAUDRATE_VALUE 0x00275000u
#elif LOADER_BAUD == 19200
#define BAUDRATE_VALUE 0x004EA000u
#elif LOADER_BAUD == 38400
#define BAUDRATE_VALUE 0x009D5000u
#elif LOADER_BAUD == 57600
#define BAUDRATE_VALUE 0x00EBF000u
#elif LOADER_BAUD == 115200
#define BAUDRATE_VALUE 0x01D7E000u
#else
#error "the nRF51 UART has no setting for this LOADER_BAUD"
#endif

/* Memory map: keep in step with memory.ld and app.ld. */
#define IMAGE_START 0x00001000u
#define IMAGE_SIZE 0x0003EC00u /* 251 pages */
#define PAGE_SIZE 1024u
#define RAM_START 0x20000000u
#define RAM_END 0x20004000u

/* The first word of RAM (memory.ld puts it there; app.ld keeps it out of the application's
 * RAM): zero while the loader runs (it is in .bss), the application's vector table once it is
 * started. */
__attribute__((used, externally_visible,
               section(".bss.app_vectors"))) volatile uint32_t app_vectors;

/* Flash timing from the data sheet: the loader announces ACK_WAIT for the whole-area erase
 * (252 pages x 22.3 ms, about 5.6 s). A word takes at most 46.3 us to write. */
const struct board_info board_description = {
    .version = LOADER_VERSION_COMMENT("microbit"),
    .version_length = sizeof LOADER_VERSION_COMMENT("microbit") - 1u,
    .target_id = BOARD_TARGET_ID,
    .subdevice_id = BOARD_SUBDEVICE_ID,
    .image_start = IMAGE_START,
    .image_size = IMAGE_SIZE,
    .page_size = PAGE_SIZE,
    .page_erase_ms = 23u,
    .boot_wait_ms = 1000u,
};

void Reset_Handler(void);
extern uint32_t _estack[];

/* The loader's own handlers, reached through the stubs below while no application runs. */
__attribute__((used)) void loader_uart_interrupt(void) {
  while (UART_RXDRDY) {
    UART_RXDRDY = 0; /* before reading: a further byte raises it again */
    board_received((uint8_t)UART_RXD);
  }
}

__attribute__((used)) void loader_timer_interrupt(void) {
  TIMER0_COMPARE0 = 0;
  board_ticked();
}

/* Vector stubs: once app_vectors names the application's table, each passes its exception
 * to the application's handler by a tail jump, so that handler sees the exception exactly as
 * raised. Before that, the UART and timer go to the loader's handlers and anything else
 * (a fault) stops the core. */
void uart_vector(void);
void timer_vector(void);
void forward_interrupt(void);
__asm__(
    ".syntax unified\n"
    ".thumb\n"
    ".section .text.vector_stubs,\"ax\",%progbits\n"
    ".global uart_vector, timer_vector, forward_interrupt\n"
    ".thumb_func\n"
    "uart_vector:\n"
    "    ldr r2, =loader_uart_interrupt\n"
    "    b 1f\n"
    ".thumb_func\n"
    "timer_vector:\n"
    "    ldr r2, =loader_timer_interrupt\n"
    "    b 1f\n"
    ".thumb_func\n"
    "forward_interrupt:\n"
    "    movs r2, #0\n"
    "1:  ldr r0, =app_vectors\n"
    "    ldr r0, [r0]\n"
    "    cmp r0, #0\n"
    "    beq 2f\n"
    "    mrs r1, ipsr\n"
    "    lsls r1, r1, #2\n"
    "    ldr r2, [r0, r1]\n"
    "2:  bx r2\n"
    ".ltorg\n");

#define F forward_interrupt
/* Up to SWI5, the nRF51's last interrupt (25). */
// clang-format off
__attribute__((section(".vectors"), used)) static void (*const vectors[16 + 26])(void) = {
    (void (*)(void))_estack, Reset_Handler,
    F, F, 0, 0, 0, 0, 0, 0, 0, F, 0, 0, F, F,                 /* NMI ... SysTick */
    F, F, uart_vector, F, F, F, F, F, timer_vector, F, F, F,  /* IRQ 0 to 11 */
    F, F, F, F, F, F, F, F, F, F, F, F, F, F,                 /* IRQ 12 to 25 */
};
// clang-format on
#undef F

static void wait_nvmc(void) {
  while (!NVMC_READY) {
  }
}

void board_setup(void) {
  /* The crystal, for a baud rate the host can trust; QEMU has no clock block, so the
   * wait is bounded. */
  CLOCK_EVENTS_HFCLKSTARTED = 0;
  CLOCK_TASKS_HFCLKSTART = 1;
  for (uint32_t n = 1u << 17; n && !CLOCK_EVENTS_HFCLKSTARTED; n--) {
  }
  volatile uint32_t* gpio = cm_registers(GPIO);
  gpio[GPIO_OUTSET] = 1u << PIN_TXD;
  gpio[GPIO_DIRSET] = 1u << PIN_TXD;
  volatile uint32_t* uart = cm_registers(UART_CONFIG);
  uart[UART_PSELTXD] = PIN_TXD;
  uart[UART_PSELRXD] = PIN_RXD;
  uart[UART_BAUDRATE] = BAUDRATE_VALUE;
  uart[UART_ENABLE] = 4;
  UART_INTENSET = UART_INT_RXDRDY;
  volatile uint32_t* uart_tasks = cm_registers(UART_TASKS);
  uart_tasks[UART_STARTRX] = 1;
  uart_tasks[UART_STARTTX] = 1;
  /* 1 MHz, 32 bits, cleared at each compare. */
  volatile uint32_t* timer = cm_registers(TIMER0_CONFIG);
  timer[TIMER0_PRESCALER] = 4;
  timer[TIMER0_BITMODE] = 3;
  timer[TIMER0_CC0] = LOADER_TICK_MS * 1000u;
  TIMER0_SHORTS = 1;
  TIMER0_INTENSET = 1u << 16;
  TIMER0_START = 1;
  NVIC_ISER = (1u << UART0_IRQ) | (1u << TIMER0_IRQ);
}

void board_send(const char* bytes, unsigned length) {
  while (length--) {
    UART_TXDRDY = 0;
    UART_TXD = (uint8_t)*bytes++;
    while (!UART_TXDRDY) {
    }
  }
}

bool board_may_program(void) { return true; }

bool board_erase_page(uint32_t addr) {
  NVMC_CONFIG = NVMC_ERASE;
  wait_nvmc();
  NVMC_ERASEPAGE = addr;
  wait_nvmc();
  NVMC_CONFIG = NVMC_READ_ONLY;
  wait_nvmc();
  return true;
}

/* Flash takes whole words; bytes of a word outside [addr, addr + length) are written as
 * 0xFF, which leaves them as they are. */
bool board_program(uint32_t addr, const uint8_t* data, uint32_t length) {
  NVMC_CONFIG = NVMC_WRITE;
  wait_nvmc();
  for (uint32_t word = addr & ~3u; word < addr + length; word += 4u) {
    uint32_t value = 0xFFFFFFFFu;
    for (unsigned i = 0; i < 4; i++) {
      uint32_t at = word + i - addr; /* wraps for bytes before addr */
      if (at < length) ((uint8_t*)&value)[i] = data[at];
    }
    REG32(word) = value;
    wait_nvmc();
  }
  NVMC_CONFIG = NVMC_READ_ONLY;
  wait_nvmc();
  return true;
}

const uint8_t* board_read(uint32_t addr, uint32_t length) {
  (void)length;
  return (const uint8_t*)addr;
}

bool board_image_startable(uint32_t end) {
  return cm_image_startable(IMAGE_START, end, RAM_START, RAM_END);
}

void board_enter_application(void) {
  TIMER0_STOP = 1;
  TIMER0_INTENCLR = 0xFFFFFFFFu;
  UART_INTENCLR = 0xFFFFFFFFu;
  NVIC_ICER = 0xFFFFFFFFu;
  NVIC_ICPR = 0xFFFFFFFFu;
  app_vectors = IMAGE_START;
  cm_enter_image(IMAGE_START);
}
