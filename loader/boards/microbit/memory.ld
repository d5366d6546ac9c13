/* nRF51822 on the micro:bit: 256 KB flash in 1 KB pages at 0, 16 KB RAM at 0x20000000.
 *   0x00000000  the loader, 4 pages
 *   0x00001000  image area, 251 pages
 *   0x0003FC00  valid mark, the last page
 *   0x20000000  app_vectors, the interrupt forwarding word (board.c), first in .bss; the
 *               application keeps its hands off the first 16 bytes (app.ld)
 *   0x20000000  the loader's RAM; the application's RAM once it runs */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 4K
    RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 16K
}
INCLUDE sections.ld
ASSERT(app_vectors == 0x20000000, "app_vectors must be the first word of RAM")
