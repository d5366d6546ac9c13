/* The device side of the upload protocol, fed one received byte at a time.
 *
 * A board calls loader_init once after reset, loader_receive for every byte the UART brings,
 * in order, and loader_tick every LOADER_TICK_MS, never two of them at once (on our boards
 * from interrupts of one priority).
 *
 * What it answers:
 *   "~pgm!" at any moment      "~pgm!V", or "~pgm!X" when board_may_program() says no
 *   the header (S0)            its IDs checked, then a version comment, ACK_WAIT when the
 *                              erase may be slow, the erase, and READY_TX "n"
 *   data, count, end records   "n" each; the end record "s" + the image's CRC-32
 *   a record with a bad        "w001000" and "r" (resend) twice, then "e001000"
 *   checksum
 *   a record cut short or      "r" after LOADER_GAP_MS of silence, twice, then an error
 *   broken by a stray byte
 *   any other fault            "e" + class and code; the upload ends, the loader waits for
 *                              the next "~pgm!"
 *   "b" after a success, or    starts the image when the valid mark says it is whole
 *   outside an upload
 * See docs/loader.md for every check and its code. */
#ifndef LOADER_LOADER_H
#define LOADER_LOADER_H

#include <stdint.h>

#include "board.h"
#include "image.h"
#include "record_scan.h"

/* How often the board calls loader_tick. */
#define LOADER_TICK_MS 100u
/* Silence inside a record (or after a broken one) before the loader asks for it again. */
#define LOADER_GAP_MS 2000u
/* Resend requests for one record before the loader gives up with an error. */
#define LOADER_MAX_RESENDS 2u
/* Work before a reply that may take longer than this is announced with ACK_WAIT. */
#define LOADER_ACK_WAIT_ABOVE_MS 2000u

/* Small fields first: a Cortex-M0 reaches only the first 32 bytes of a struct with one byte
 * load, so the record buffer goes last. */
struct loader {
  struct record_scan scan;
  uint8_t mode;
  uint8_t request_matched; /* bytes of "~pgm!" seen in a row */
  uint8_t tries;           /* failed attempts at the record now expected */
  uint8_t pending;         /* a record started (or broke) since the last answer */
  uint8_t resend_state;    /* asked for a resend; a record accepted since may come again */
  uint8_t image_valid;     /* the valid mark stands: "b" may start the image */
  uint16_t boot_ticks;     /* ticks left before a valid image starts by itself */
  uint16_t quiet_ticks;    /* ticks since the last byte */
  uint32_t last_signature; /* CRC-32 of the last record accepted */
  struct image_writer image;
  uint8_t record[SCAN_RECORD_BYTES];
};

/* ld must start zeroed, as static storage is (no memset here to do it). */
void loader_init(struct loader* ld);
void loader_receive(struct loader* ld, uint8_t c);
void loader_tick(struct loader* ld);

#endif
