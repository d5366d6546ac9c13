/* Sections of a loader, after the board's MEMORY (FLASH, RAM) in its own script. */
ENTRY(Reset_Handler)

SECTIONS
{
    .text :
    {
        KEEP(*(.vectors))
        *(.text*)
        *(.rodata*)
        . = ALIGN(4);
    } > FLASH

    /* Nothing copies initialised data at reset: there must be none. */
    .data :
    {
        *(.data*)
    } > RAM AT > FLASH
    ASSERT(SIZEOF(.data) == 0, "the loader must keep no initialised data")

    .bss (NOLOAD) :
    {
        _sbss = .;
        KEEP(*(.bss.app_vectors))
        *(.bss*)
        *(COMMON)
        . = ALIGN(4);
        _ebss = .;
    } > RAM

    _estack = ORIGIN(RAM) + LENGTH(RAM);

    /DISCARD/ : { *(.ARM.exidx*) }
}
