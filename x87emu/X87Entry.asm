; The x87 emulator's interrupt 07h entry. With CR0.EM set the CPU refuses
; every x87 instruction with this fault, CS:IP on the stack pointing at the
; instruction itself; X87Emulate executes it and moves the stacked IP past it.

bits 16
cpu 386

%include "x87emu/X87Frame.layout.inc"

extern X87Emulate

; FRAME_FIELD field, bytes: the next field of the frame, lowest address
; first, as the entry and the CPU push it; stops the build where the table
; puts the field elsewhere.
%assign frame_at 0
%macro FRAME_FIELD 2
%if X87Frame.%1 != frame_at
%error X87Frame.%1 is not where X87Entry pushes it (x87emu/X87Frame.layout)
%endif
%assign frame_at frame_at + %2
%endmacro
        FRAME_FIELD edi, 4              ; PUSHAD
        FRAME_FIELD esi, 4
        FRAME_FIELD ebp, 4
        FRAME_FIELD espAtPushad, 4
        FRAME_FIELD ebx, 4
        FRAME_FIELD edx, 4
        FRAME_FIELD ecx, 4
        FRAME_FIELD eax, 4
        FRAME_FIELD ss, 2               ; pushed last
        FRAME_FIELD es, 2
        FRAME_FIELD ds, 2               ; pushed first
        FRAME_FIELD ip, 2               ; the CPU's interrupt frame
        FRAME_FIELD cs, 2
        FRAME_FIELD flags, 2
%if frame_at != X87Frame_size
%error "X87Frame holds more than X87Entry pushes (x87emu/X87Frame.layout)"
%endif

section .text

;-----------------------------------------------------------------------------
; X87Entry -- INT 07h (device not available)
;   Entry:   the CPU's interrupt frame (IP, CS, FLAGS) of the x87 instruction;
;            interrupts off; SS = MAIN (the program's stack)
;   Output:  the instruction executed on the emulator's state; the program's
;            registers as X87Emulate left them in the frame; IRET past it
;   Affects: what the instruction itself affects (FNSTSW AX: AX)
;
; The frame X87Emulate receives is x87emu/X87Frame.layout's X87Frame: these
; pushes build it, in the order the FRAME_FIELD lines above check.
;-----------------------------------------------------------------------------
global X87Entry
X87Entry:
        push    ds
        push    es
        push    ss
        pushad
        mov     ax, cs                  ; MAIN: code, data and stack share it
        mov     ds, ax
        mov     es, ax
        cld
        movzx   esp, sp                 ; C++ addresses the stack through ESP
        mov     eax, esp                ; near pointer to the frame
        push    eax
        call    dword X87Emulate
        add     sp, 4
        popad
        add     sp, X87Frame.es - X87Frame.ss ; the SS word: SS itself never changes
        pop     es
        pop     ds
        iret
