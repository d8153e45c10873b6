// The interrupted program's registers as the INT 07h entry (X87Entry.asm)
// leaves them on the stack; the layout is x87emu/X87Frame.layout's.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "x87emu/X87Frame.layout.h"

// The interrupted program's SP: PUSHAD stored SP as it pointed at ss; the
// program's SP lies just past the rest of the frame.
constexpr uint16_t X87ProgramSp(const X87Frame& frame) {
  return static_cast<uint16_t>(frame.espAtPushad + (sizeof(X87Frame) - offsetof(X87Frame, ss)));
}
