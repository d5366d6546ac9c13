/* The image area and its valid mark: erase before an upload, each record's data written and
 * read back, and the mark written last, after the whole image checked out.
 *
 * An image starts at the image area's start (on Cortex-M with its vector table) and runs to
 * the highest address written; gaps read as erased (0xFF). The mark is 12 bytes at the start
 * of the page after the image area, three 32-bit words in the board's byte order: the image's
 * length, its CRC-32 as it reads back from memory, and the magic "Pyrl" (0x6C727950). The magic is
 * programmed after the rest, so a mark cut short by a power loss is no mark. */
#ifndef LOADER_IMAGE_H
#define LOADER_IMAGE_H

#include <stdbool.h>
#include <stdint.h>

#include "board.h"

struct image_writer {
  uint32_t end; /* highest address written + 1; 0 while nothing is */
  uint32_t data_records;
};

/* Worst-case time of image_begin, for ACK_WAIT. */
uint32_t image_erase_ms(void);

/* Invalidates the mark, then erases the image area. Returns a status code. */
uint32_t image_begin(struct image_writer* image);

/* Writes one data record's bytes. Returns a status code. */
uint32_t image_write(struct image_writer* image, uint32_t addr, const uint8_t* data,
                     uint32_t length);

/* Checks that the image can be started and writes the mark. Returns a status code; *crc is
 * the image's CRC-32. */
uint32_t image_finish(const struct image_writer* image, uint32_t* crc);

/* True when the mark stands and the image still has the CRC-32 it names. */
bool image_mark_valid(void);

#endif
