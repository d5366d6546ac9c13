/* Applications for the micro:bit loader.
 *   0x00001000  IMAGE (flash): vector table first, code, constants, initial values of .data
 *   0x20000010  RAM: .data, .bss and the stack; the first 16 bytes stay the loader's (they
 *               hold the address of the application's vector table, for interrupts) */
MEMORY
{
    IMAGE (rx) : ORIGIN = 0x00001000, LENGTH = 251K
    RAM (rwx)  : ORIGIN = 0x20000010, LENGTH = 16K - 16
}
INCLUDE app_sections.ld
