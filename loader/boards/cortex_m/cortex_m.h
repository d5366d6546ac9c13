/* Core registers and instructions every Cortex-M has (M0 and M3 alike). */
#ifndef LOADER_CORTEX_M_H
#define LOADER_CORTEX_M_H

#include <stdbool.h>
#include <stdint.h>

#define REG32(addr) (*(volatile uint32_t*)(addr))

#define NVIC_ISER REG32(0xE000E100u) /* set-enable, IRQs 0 to 31 */
#define NVIC_ICER REG32(0xE000E180u) /* clear-enable */
#define NVIC_ICPR REG32(0xE000E280u) /* clear-pending */
#define SCB_ICSR REG32(0xE000ED04u)
#define SCB_ICSR_PENDSTCLR (1u << 25)
#define SYST_CSR REG32(0xE000E010u)
#define SYST_RVR REG32(0xE000E014u)
#define SYST_CVR REG32(0xE000E018u)

/* A block of registers reached through one base register. On a Cortex-M0 every constant
 * address costs a literal of its own; the empty asm keeps the compiler from folding the base
 * back into each access. */
static inline volatile uint32_t* cm_registers(uint32_t base) {
  __asm volatile("" : "+r"(base));
  return (volatile uint32_t*)base;
}

static inline void cm_disable_irq(void) { __asm volatile("cpsid i" ::: "memory"); }
static inline void cm_enable_irq(void) { __asm volatile("cpsie i" ::: "memory"); }
static inline void cm_wait_for_interrupt(void) { __asm volatile("wfi" ::: "memory"); }

/* An application image starts with its vector table: the initial stack pointer, inside
 * (ram_lo, ram_hi], and a Thumb reset address inside the image [start, end). */
static inline bool cm_image_startable(uint32_t start, uint32_t end, uint32_t ram_lo,
                                      uint32_t ram_hi) {
  if (end - start < 8u) return false;
  const volatile uint32_t* vectors = (const volatile uint32_t*)start;
  uint32_t sp = vectors[0], entry = vectors[1] - 1u;
  return sp - ram_lo - 1u < ram_hi - ram_lo && !(entry & 1u) && entry - start < end - start;
}

/* Takes the image's stack pointer and enters its reset handler, interrupts on as after a
 * reset. Every interrupt source must be off and nothing pending. */
static inline void __attribute__((noreturn)) cm_enter_image(uint32_t start) {
  __asm volatile(
      "ldr r1, [%0]\n"
      "msr msp, r1\n"
      "ldr r1, [%0, #4]\n"
      "cpsie i\n"
      "bx r1\n" ::"r"(start)
      : "r1", "memory");
  __builtin_unreachable();
}

#endif
