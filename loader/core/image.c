#include "image.h"

#include "crc32.h"
#include "status_codes.h"

#define MARK_MAGIC 0x6C727950u /* "Pyrl" in little-endian memory */

/* The mark: length, CRC-32, magic, as 32-bit words in the board's own byte order. */
struct mark {
  uint32_t length, crc, magic;
};

static uint32_t program_checked(uint32_t addr, const uint8_t* data, uint32_t length) {
  if (!board_program(addr, data, length)) return STATUS_MEMORY_TIMEOUT;
  const uint8_t* back = board_read(addr, length);
  while (length--) {
    if (back[length] != data[length]) return STATUS_IMAGE_UNUSABLE;
  }
  return STATUS_OK;
}

/* The CRC-32 of the image of that length, or false when it cannot be started. */
static bool image_crc(uint32_t length, uint32_t* crc) {
  uint32_t start = board_description.image_start;
  if (length - 1u >= board_description.image_size || !board_image_startable(start + length)) {
    return false;
  }
  *crc = crc32_update(0, board_read(start, length), length);
  return true;
}

static uint32_t mark_addr(void) {
  return board_description.image_start + board_description.image_size;
}

uint32_t image_erase_ms(void) {
  /* Constant on a board: the division folds away (a Cortex-M0 has no divide). */
  return (board_description.image_size / board_description.page_size + 1u) *
         board_description.page_erase_ms;
}

uint32_t image_begin(struct image_writer* image) {
  image->end = 0;
  image->data_records = 0;
  /* From the top down: the mark's page first, so that no moment has a mark over a
   * half-erased image. */
  for (uint32_t addr = mark_addr(); addr >= board_description.image_start;
       addr -= board_description.page_size) {
    if (!board_erase_page(addr)) return STATUS_MEMORY_TIMEOUT;
    if (addr == board_description.image_start) break;
  }
  return STATUS_OK;
}

uint32_t image_write(struct image_writer* image, uint32_t addr, const uint8_t* data,
                     uint32_t length) {
  /* Data that starts in the area but runs past its end is an image too big for the board;
   * data that starts elsewhere was linked for other memory. */
  uint32_t offset = addr - board_description.image_start;
  if (addr < board_description.image_start || offset > board_description.image_size)
    return STATUS_OUT_OF_RANGE;
  if (length > board_description.image_size - offset) return STATUS_DOES_NOT_FIT;
  uint32_t status = program_checked(addr, data, length);
  if (status != STATUS_OK) return status;
  image->data_records++;
  if (length && addr + length > image->end) image->end = addr + length;
  return STATUS_OK;
}

uint32_t image_finish(const struct image_writer* image, uint32_t* crc) {
  uint32_t length = image->end - board_description.image_start;
  if (!image->end || !image_crc(length, crc)) return STATUS_IMAGE_UNUSABLE;
  /* One write: boards program in ascending order, so the magic goes last. */
  struct mark mark = {length, *crc, MARK_MAGIC};
  return program_checked(mark_addr(), (const uint8_t*)&mark, sizeof mark);
}

bool image_mark_valid(void) {
  /* The mark starts a page, so it is aligned for word reads. */
  const struct mark* mark = (const struct mark*)board_read(mark_addr(), sizeof *mark);
  uint32_t crc;
  return mark->magic == MARK_MAGIC && image_crc(mark->length, &crc) && crc == mark->crc;
}
