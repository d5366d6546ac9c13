#include "record_scan.h"

enum {
  SEEK,    /* between records */
  AFTER_S, /* 'S' seen: a digit makes it a record */
  BODY,    /* hexadecimal pairs up to the count */
};

void scan_reset(struct record_scan* scan) {
  scan->state = SEEK;
  scan->in_comment = 0;
}

bool scan_awaits_more(const struct record_scan* scan) {
  return scan->state == BODY && !scan->in_comment;
}

static unsigned hex_value(unsigned c) {
  if (c - '0' < 10u) return c - '0';
  c = (c | 0x20u) - 'a';
  return c < 6u ? c + 10u : 16u;
}

/* Between records: a record start, a comment's edges, or text to skip. The '*' that opens
 * a comment does not also close it. */
static void seek(struct record_scan* scan, unsigned c) {
  unsigned before = scan->before;
  scan->before = (uint8_t)c;
  scan->state = (c | 0x20u) == 's' ? AFTER_S : SEEK;
  if (before == '/' && c == '*' && !scan->in_comment) {
    scan->in_comment = 1;
    scan->before = 0;
  } else if (before == '*' && c == '/') {
    scan->in_comment = 0;
  }
}

static enum scan_result body(struct record_scan* scan, uint8_t* record, unsigned c) {
  unsigned value = hex_value(c);
  if (value > 15u) {
    enum scan_result result = scan->in_comment ? SCAN_MORE : SCAN_BROKEN;
    seek(scan, c);
    return result;
  }
  /* nibbles counts hexadecimal digits: an even one starts a byte, an odd one ends it. */
  unsigned nibble = scan->nibbles++;
  uint8_t* byte = &record[nibble >> 1];
  if (!(nibble & 1u)) {
    *byte = (uint8_t)value;
    return SCAN_MORE;
  }
  *byte = (uint8_t)((unsigned)*byte << 4 | value);
  scan->sum = (uint8_t)(scan->sum + *byte);
  if (nibble >> 1 < record[0]) return SCAN_MORE;
  scan->state = SEEK;
  if (scan->in_comment && scan->sum != 0xFFu) return SCAN_MORE;
  scan->in_comment = 0;
  return SCAN_RECORD;
}

enum scan_result scan_byte(struct record_scan* scan, uint8_t* record, uint8_t c) {
  if (scan->state == BODY) return body(scan, record, c);
  if (scan->state == AFTER_S && (unsigned)c - '0' < 10u) {
    scan->state = BODY;
    scan->type = (uint8_t)(c - '0');
    scan->nibbles = 0;
    scan->sum = 0;
    return SCAN_MORE;
  }
  seek(scan, c);
  return SCAN_MORE;
}
