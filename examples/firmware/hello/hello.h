/* What the example application needs of its board: the UART the loader set up, to write to,
 * and a periodic interrupt. */
#ifndef HELLO_H
#define HELLO_H

/* The tick interrupt on. */
void hello_board_setup(void);
void hello_write(const char* text);

/* Called by the board's tick interrupt. */
void hello_ticked(void);

#endif
