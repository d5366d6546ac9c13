/* Applications for the LM3S6965 loader: the image in SRAM, run in place.
 *   0x20000000  IMAGE: vector table first, code, constants, initial values of .data
 *   0x2000C400  RAM: .data, .bss and the stack (the loader's RAM, free once it hands over)
 * The valid mark's page (0x2000C000) is left alone. */
MEMORY
{
    IMAGE (rwx) : ORIGIN = 0x20000000, LENGTH = 48K
    RAM (rwx)   : ORIGIN = 0x2000C400, LENGTH = 15K
}
INCLUDE app_sections.ld
