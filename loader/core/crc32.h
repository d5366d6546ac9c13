/* CRC-32 as in Ethernet and zlib (reflected, polynomial 0x04C11DB7, initial and final value
 * 0xFFFFFFFF): crc32_update(0, data, n) gives the checksum of data. */
#ifndef LOADER_CRC32_H
#define LOADER_CRC32_H

#include <stdint.h>

uint32_t crc32_update(uint32_t crc, const uint8_t* data, uint32_t length);

#endif
