// The emulator's access to the program's memory on DOS: a byte at a time at
// segment:offset, through the far-access inlines of the runtime.
#include "runtime/Privileged.h"
#include "x87emu/X87Memory.h"

uint8_t X87ReadByte(uint16_t seg, uint32_t off) { return FarPeek8(seg, off); }

void X87WriteByte(uint16_t seg, uint32_t off, uint8_t value) { FarPoke8(seg, off, value); }
