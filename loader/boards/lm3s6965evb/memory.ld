/* LM3S6965: 256 KB flash at 0, 64 KB SRAM at 0x20000000.
 *   0x00000000  the loader (flash)
 *   0x20000000  image area, 48 KB (the application, code and initialised data)
 *   0x2000C000  valid mark, 1 KB
 *   0x2000C400  the loader's RAM, 15 KB; the application's RAM once it runs (app.ld) */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 256K
    RAM (rwx)  : ORIGIN = 0x2000C400, LENGTH = 15K
}
INCLUDE sections.ld
