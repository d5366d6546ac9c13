#include "loader.h"

#include "crc32.h"
#include "reply.h"
#include "status_codes.h"

enum {
  MODE_IDLE,    /* outside an upload: only "~pgm!" and "b" count */
  MODE_HEADER,  /* program mode granted: the header comes next */
  MODE_RECORDS, /* header taken: data, count and end records */
  MODE_DONE,    /* success reported: "b" may start the image */
};

/* resend_state */
enum { RESEND_NONE, RESEND_ASKED, RESEND_MAY_REPEAT };

static const char program_request[] = "~pgm!";

static uint32_t get_be(const uint8_t* p, unsigned n) {
  uint32_t value = 0;
  while (n--) value = value << 8 | *p++;
  return value;
}

/* An error ends the upload; the loader then waits for the next "~pgm!". */
static void report(struct loader* ld, uint32_t status) {
  reply_report('e', status);
  ld->mode = MODE_IDLE;
  ld->pending = 0;
}

/* A record that failed in a way a second sending may mend: ask for it again (after a
 * warning, when one is given) while tries remain, else report the error. */
__attribute__((noinline)) static void retry(struct loader* ld, uint32_t status, char warning) {
  scan_reset(&ld->scan);
  ld->pending = 0;
  if (++ld->tries > LOADER_MAX_RESENDS) {
    report(ld, status);
    return;
  }
  if (warning) reply_report(warning, status);
  reply_literal("r");
  ld->resend_state = RESEND_ASKED;
}

static uint32_t take_header(struct loader* ld, const uint8_t* data, unsigned length) {
  BOARD_INFO_CONST struct board_info* board = &board_description;
  if (length < 8) return STATUS_BAD_HEADER;
  if (get_be(data, 4) != board->target_id) return STATUS_WRONG_TARGET;
  if (get_be(data + 4, 4) != board->subdevice_id) return STATUS_WRONG_SUBDEVICE;
  board_send(board->version, board->version_length);
  uint32_t erase_ms = image_erase_ms();
  if (erase_ms > LOADER_ACK_WAIT_ABOVE_MS) reply_ack_wait(erase_ms);
  ld->image_valid = 0;
  ld->mode = MODE_RECORDS;
  return image_begin(&ld->image);
}

/* A data, count or end record; an end record that checks out is answered with success. */
static uint32_t take_record(struct loader* ld, unsigned type, uint32_t addr, const uint8_t* data,
                            unsigned length) {
  if (type == 0) return STATUS_UNEXPECTED_RECORD;
  if (type <= 3) return image_write(&ld->image, addr, data, length);
  if (type <= 6) return addr == ld->image.data_records ? STATUS_OK : STATUS_RECORD_COUNT;
  uint32_t crc;
  uint32_t status = image_finish(&ld->image, &crc);
  if (status == STATUS_OK) {
    ld->image_valid = 1;
    ld->mode = MODE_DONE;
    reply_success(crc);
  }
  return status;
}

static void on_record(struct loader* ld) {
  /* Address bytes by type digit; S4 has no meaning (0). */
  static const uint8_t address_bytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
  unsigned type = ld->scan.type, count = ld->record[0];
  unsigned address_length = address_bytes[type];
  uint32_t signature = crc32_update(type, ld->record, count + 1u);
  /* The host's answer to a resend request that the original record made needless. */
  if (ld->resend_state == RESEND_MAY_REPEAT && signature == ld->last_signature) {
    ld->resend_state = RESEND_NONE;
    return;
  }
  bool header = ld->mode == MODE_HEADER;
  uint32_t status = STATUS_OK;
  if (header && type != 0) {
    status = STATUS_NOT_HEADER_FIRST;
  } else if (count <= address_length || !address_length) {
    status = header ? STATUS_BAD_HEADER : STATUS_NOT_RECOGNISED;
  } else if (ld->scan.sum != 0xFFu) {
    retry(ld, STATUS_BAD_CHECKSUM, 'w');
    return;
  } else {
    const uint8_t* data = ld->record + 1 + address_length;
    unsigned length = count - address_length - 1u;
    status = header ? take_header(ld, data, length)
                    : take_record(ld, type, get_be(ld->record + 1, address_length), data, length);
  }
  if (status != STATUS_OK) {
    report(ld, status);
    return;
  }
  ld->last_signature = signature;
  ld->tries = 0;
  ld->pending = 0;
  ld->resend_state = ld->resend_state == RESEND_ASKED ? RESEND_MAY_REPEAT : RESEND_NONE;
  if (ld->mode != MODE_DONE) reply_literal("n");
}

static void enter_program_mode(struct loader* ld) {
  scan_reset(&ld->scan);
  ld->boot_ticks = 0;
  ld->tries = 0;
  ld->pending = 0;
  ld->resend_state = RESEND_NONE;
  ld->mode = MODE_IDLE;
  if (!board_may_program()) {
    reply_literal("~pgm!X");
    return;
  }
  ld->mode = MODE_HEADER;
  reply_literal("~pgm!V");
}

/* True when c completes "~pgm!". */
static bool program_requested(struct loader* ld, uint8_t c) {
  unsigned matched = ld->request_matched;
  matched = c == (uint8_t)program_request[matched] ? matched + 1 : c == '~';
  bool complete = matched == sizeof program_request - 1;
  ld->request_matched = (uint8_t)(complete ? 0 : matched);
  return complete;
}

void loader_init(struct loader* ld) {
  ld->image_valid = image_mark_valid();
  /* One tick more: the first may come at once. */
  uint32_t ticks = board_description.boot_wait_ms / LOADER_TICK_MS + 1u;
  ld->boot_ticks = (uint16_t)(ld->image_valid ? ticks : 0);
}

void loader_receive(struct loader* ld, uint8_t c) {
  ld->quiet_ticks = 0;
  if (program_requested(ld, c)) {
    enter_program_mode(ld);
  } else if (ld->mode == MODE_IDLE || ld->mode == MODE_DONE) {
    if (c == 'b' && ld->image_valid) board_start_application();
  } else {
    enum scan_result result = scan_byte(&ld->scan, ld->record, c);
    if (result == SCAN_BROKEN || scan_awaits_more(&ld->scan)) ld->pending = 1;
    if (result == SCAN_RECORD) on_record(ld);
  }
}

void loader_tick(struct loader* ld) {
  if (ld->boot_ticks && !--ld->boot_ticks) board_start_application();
  /* A record cut short, or broken by a stray byte, and nothing more for a while. */
  if (ld->pending && ++ld->quiet_ticks >= LOADER_GAP_MS / LOADER_TICK_MS) {
    retry(ld, scan_awaits_more(&ld->scan) ? STATUS_DATA_TIMEOUT : STATUS_NOT_RECOGNISED, 0);
  }
}
