#include "crc32.h"

/* Bit by bit: no table in flash. About 0.1 s per 100 KB on a 16 MHz Cortex-M0, paid at the
 * end of an upload and at reset. */
uint32_t crc32_update(uint32_t crc, const uint8_t* data, uint32_t length) {
  crc = ~crc;
  while (length--) {
    crc ^= *data++;
    for (unsigned bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1u));
  }
  return ~crc;
}
