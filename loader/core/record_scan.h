/* Cuts S-records out of the byte stream, one byte at a time. A record is 'S' (or 's'), its
 * type digit, then hexadecimal pairs: the count, and that many bytes (address, data,
 * checksum); the count alone says where it ends, since the host sends records without line
 * ends. Anything between records is skipped, a "/" "*" comment up to its close, so that an
 * 'S' in a note never starts a record. An unclosed comment still gives way to a whole record
 * with a correct checksum (the host sends the next record after a note left open). */
#ifndef LOADER_RECORD_SCAN_H
#define LOADER_RECORD_SCAN_H

#include <stdbool.h>
#include <stdint.h>

enum scan_result {
  SCAN_MORE,   /* nothing to act on yet */
  SCAN_RECORD, /* a whole record is in bytes[] */
  SCAN_BROKEN, /* a record start was followed by a byte that cannot be in a record */
};

/* The record's bytes live apart from the small fields (a Cortex-M0 reaches only the first
 * 32 bytes of a struct with one byte load). */
struct record_scan {
  uint8_t state;
  uint8_t type;       /* the record digit, 0 to 9 */
  uint8_t in_comment; /* inside a comment; a record found there must prove itself */
  uint8_t before;     /* the byte before, between records */
  uint8_t sum;        /* of the bytes so far: 0xFF over a whole record is a good checksum */
  uint16_t nibbles;   /* hexadecimal digits taken so far; a record has 2 x (count + 1) */
};

#define SCAN_RECORD_BYTES 256u

void scan_reset(struct record_scan* scan);

/* Takes one byte, decoding into record (SCAN_RECORD_BYTES long). After SCAN_RECORD,
 * record[0] is the count and record[1..count] follow: address, data, checksum. */
enum scan_result scan_byte(struct record_scan* scan, uint8_t* record, uint8_t c);

/* True while a record has started outside a comment and is not complete. */
bool scan_awaits_more(const struct record_scan* scan);

#endif
