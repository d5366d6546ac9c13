# The board's CPU and the IDs its loader accepts in an image's header (board.c reads them
# from here, as do the images built for it).
set(BOARD_CPU cortex-m3)
set(BOARD_TARGET_ID 0x4C4D0003)
set(BOARD_SUBDEVICE_ID 0x00001001)
