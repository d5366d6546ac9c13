/* The errors and warnings the loader reports with "e" or "w", as one byte each (a byte is a
 * one-instruction constant on a Cortex-M0; reply_report spells out class and code):
 * 0x40 | n is class 00, code 0x1000 + n; 0x80 | n is class FE, code n. */
#ifndef LOADER_STATUS_CODES_H
#define LOADER_STATUS_CODES_H

#define STATUS_OK 0x00u
#define STATUS_BAD_CHECKSUM 0x40u /* 00 1000: a record's checksum is wrong */
#define STATUS_RECORD_COUNT 0x44u /* 00 1004: S5/S6 does not match the data records */
#define STATUS_WRONG_TARGET 0x45u /* 00 1005: the header's target ID is another board's */
#define STATUS_NOT_RECOGNISED                                                               \
  0x48u                                /* 00 1008: S4, a count too short for its address, a \
                                          record broken by a byte that is no hex digit */
#define STATUS_DOES_NOT_FIT 0x49u      /* 00 1009: data reaches past the image area's end */
#define STATUS_OUT_OF_RANGE 0x51u      /* 00 1011: data starts outside the image area */
#define STATUS_MEMORY_TIMEOUT 0x8Bu    /* FE 000B: the flash controller failed an erase or write */
#define STATUS_DATA_TIMEOUT 0x8Cu      /* FE 000C: a record stayed incomplete */
#define STATUS_WRONG_SUBDEVICE 0x8Fu   /* FE 000F: the header's sub-device ID is another one's */
#define STATUS_NOT_HEADER_FIRST 0x91u  /* FE 0011: the first record is not S0 */
#define STATUS_UNEXPECTED_RECORD 0x92u /* FE 0012: a second S0 */
#define STATUS_BAD_HEADER 0x93u        /* FE 0013: S0 too short for the two IDs */
#define STATUS_IMAGE_UNUSABLE 0x99u    /* FE 0019: memory reads back wrong, or nothing to start */

#endif
