/* The loader's replies, formatted without a C library. */
#ifndef LOADER_REPLY_H
#define LOADER_REPLY_H

#include <stdint.h>

#include "board.h"

/* A string literal, without its terminator. */
#define reply_literal(text) board_send(text, sizeof text - 1u)

/* letter ('e' or 'w') + 6 hexadecimal digits: status class and code of a STATUS_... byte. */
void reply_report(char letter, uint32_t status);
/* "s" + 8 hexadecimal digits. */
void reply_success(uint32_t crc);
/* "t" + 3 decimal digits: seconds the next reply may take, for work of up to work_ms. */
void reply_ack_wait(uint32_t work_ms);

#endif
