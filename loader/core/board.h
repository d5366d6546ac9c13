/* What the loader core needs of a board. Each board provides its board_description and the
 * functions below; the core calls them only from inside loader_init, loader_receive and
 * loader_tick.
 *
 * Memory: the image area is where records may write, a whole number of erase pages. The valid
 * mark lives in the page right after it, outside the image. Both are read through board_read. */
#ifndef LOADER_BOARD_H
#define LOADER_BOARD_H

#include <stdbool.h>
#include <stdint.h>

/* The comment the loader sends after the header: "/" "* Pyrelle loader 1.0 on NAME *" "/". */
#define LOADER_VERSION "1.0"
#define LOADER_VERSION_COMMENT(name) "/* Pyrelle loader " LOADER_VERSION " on " name " */"

struct board_info {
  const char* version;     /* LOADER_VERSION_COMMENT("board name") */
  uint32_t version_length; /* sizeof LOADER_VERSION_COMMENT("board name") - 1 */
  uint32_t target_id;      /* compared with the header's first 4 data bytes */
  uint32_t subdevice_id;   /* compared with the header's next 4 data bytes */
  uint32_t image_start;    /* the image area: first address */
  uint32_t image_size;     /* its size in bytes, a multiple of page_size; the valid mark
                              takes the page at image_start + image_size */
  uint32_t page_size;      /* erase unit in bytes */
  uint32_t page_erase_ms;  /* worst-case time to erase one page */
  uint32_t boot_wait_ms;   /* after reset, how long a valid image waits for "~pgm!" */
};

/* The board's description, named so that the compiler sees its values: on a board it is a
 * constant and checks against it fold into the code. The host build of the core (its tests)
 * defines BOARD_INFO_CONST empty to vary it per test. */
#ifndef BOARD_INFO_CONST
#define BOARD_INFO_CONST const
#endif
extern BOARD_INFO_CONST struct board_info board_description;

/* Sends bytes on the UART; returns when they are queued or sent. */
void board_send(const char* bytes, unsigned length);

/* False when the image area may not be written now (write protection): "~pgm!" is refused. */
bool board_may_program(void);

/* Erases the page that starts at addr (every byte reads 0xFF afterwards). False on failure. */
bool board_erase_page(uint32_t addr);

/* Programs length bytes at addr, which lie in erased memory, in ascending address order (the
 * valid mark's last word must go last). The core reads them back to verify. False on
 * failure. */
bool board_program(uint32_t addr, const uint8_t* data, uint32_t length);

/* The length bytes at addr, in the image area or the mark page, for reading; aligned as addr
 * is (the core reads the mark's words through it). */
const uint8_t* board_read(uint32_t addr, uint32_t length);

/* True when the image from the image area's start up to end (exclusive) can be started: its
 * entry data (on Cortex-M the vector table at its start) makes sense. */
bool board_image_startable(uint32_t end);

/* Asks for the application in the image area to be started, as soon as the core returns to
 * the board (the boards start it in thread mode, out of the interrupt that called the core). */
void board_start_application(void);

#endif
