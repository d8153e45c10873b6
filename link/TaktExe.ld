/* TAKT.EXE: the link of the DOS image.
 *
 * Every segment is an output section whose offsets start at 0 (VMA 0) and
 * whose load address (LMA) is its place in the MZ load image, on a paragraph
 * boundary. The main segment comes last, so that its BSS and stack fall into
 * the EXE's extra allocation rather than into the file.
 *
 *   image offset  segment    contents
 *   KernelsPara   KERNELS    main kernel module
 *   Kernels2Para  KERNELS2   second kernel module
 *   FarTargetPara FARTARGET  FarCallTarget
 *   MainPara      MAIN       C++ code, read-only data, 4 KiB gap, data, BSS, stack
 *
 * The gap keeps written data out of the pages that hold code: an emulator
 * that translates code slows down badly when stores land in a code page.
 *
 * The paragraph symbols come from link/Segments.layout, which the NASM side
 * (runtime/Segments.inc) reads too; runtime/Segments.inc emits .mzreloc, and
 * link/MzWriter.cpp reads it and the symbols from the ELF file.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(Start)

StackSize = 16384;

SECTIONS
{
  .kernels 0 : AT(0) { KEEP(*(.kernels)) }
  .kernels2 0 : AT(ALIGN(LOADADDR(.kernels) + SIZEOF(.kernels), 16)) { KEEP(*(.kernels2)) }
  .fartarget 0 : AT(ALIGN(LOADADDR(.kernels2) + SIZEOF(.kernels2), 16)) { KEEP(*(.fartarget)) }

  MainBase = ALIGN(LOADADDR(.fartarget) + SIZEOF(.fartarget), 16);

  .maintext 0 : AT(MainBase)
  {
    KEEP(*(.text.start))
    *(.text .text.*)
    MainCodeEnd = .;   /* code above, read-only data below (for code sweeps) */
    *(.rodata .rodata.*)
  }
  .maindata ALIGN(ADDR(.maintext) + SIZEOF(.maintext), 16) + 4096 : AT(MainBase + ADDR(.maindata))
  {
    *(.data .data.*)
  }
  .mainbss ALIGN(ADDR(.maindata) + SIZEOF(.maindata), 16) (NOLOAD) : AT(MainBase + ADDR(.mainbss))
  {
    BssStart = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    BssEnd = .;
    . += StackSize;
    StackTop = .;
  }

  /* Relocation entries (offset, paragraph) gathered from every object. */
  .mzreloc 0 (INFO) : { KEEP(*(.mzreloc)) }

  /* Constructors would need a run-time list; the program has none. */
  .ctors 0 (INFO) : { *(.init_array*) *(.ctors*) *(.preinit_array*) }

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }
}

INCLUDE link/Segments.layout.ld
ImageSize = ABSOLUTE(MainBase + ADDR(.maindata) + SIZEOF(.maindata));
MemorySize = ABSOLUTE(MainBase + StackTop);

ASSERT(SIZEOF(.ctors) == 0, "static constructors are not supported")
ASSERT(StackTop <= 0x10000, "MAIN (code, data, BSS and stack) exceeds 64 KiB")
ASSERT(SIZEOF(.kernels) <= 0x10000, "KERNELS exceeds 64 KiB")
ASSERT(SIZEOF(.kernels2) <= 0x10000, "KERNELS2 exceeds 64 KiB")
