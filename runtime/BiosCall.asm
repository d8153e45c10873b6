; The one routine through which the runtime reaches the BIOS and DOS.

bits 16
cpu 386

%include "runtime/BiosCall.layout.inc"

section .text

;-----------------------------------------------------------------------------
; BiosCall(uint8_t vector, BiosRegisters* r)   -- called from C++ (cdecl,
;   32-bit near call: return address and each argument take four bytes)
;   Entry:   [esp+4] vector: 10h, 16h or 21h (the C++ side's BiosVector
;            admits no other); [esp+8] r
;   Output:  r holds AX..DI, ES and FLAGS as the interrupt left them (r.Ds
;            and r.LoadDs are not written back)
;   Affects: nothing else (all 32-bit registers, DS and ES are restored,
;            DF is clear on return)
;
;   Stack frame:  [ebp+12] r   [ebp+8] vector   [ebp+4] return address
;   BP is not trusted after the INT: some BIOSes change it on INT 10h.
;-----------------------------------------------------------------------------
global BiosCall
BiosCall:
        push    ebp
        mov     ebp, esp
        pushad
        push    ds
        push    es
        mov     bx, [ebp+12]
        push    bx                      ; r, for the way back
        mov     al, [ebp+8]
        mov     dx, .int21
        cmp     al, BiosVector.Dos
        je      short .chosen
        mov     dx, .int10
        cmp     al, BiosVector.Video
        je      short .chosen
        mov     dx, .int16              ; BiosVector.Keyboard
.chosen:
        push    dx                      ; the stub for this vector, entered by RET
        mov     ax, [bx+BiosRegisters.Es]
        mov     es, ax
        mov     ax, [bx+BiosRegisters.Ax]
        mov     cx, [bx+BiosRegisters.Cx]
        mov     dx, [bx+BiosRegisters.Dx]
        mov     si, [bx+BiosRegisters.Si]
        mov     di, [bx+BiosRegisters.Di]
        push    word [bx+BiosRegisters.Bx]
        cmp     word [bx+BiosRegisters.LoadDs], 0
        je      short .own_ds
        mov     ds, [bx+BiosRegisters.Ds]
.own_ds:
        pop     bx
        ret
.int10: int     10h
        jmp     short .back
.int16: int     16h
        jmp     short .back
.int21: int     21h
.back:
        pushf
        push    es
        push    di
        push    si
        push    dx
        push    cx
        push    bx
        push    ax
        mov     ax, cs
        mov     ds, ax
        mov     bp, sp
        mov     bx, [bp+16]             ; r, below the eight words just pushed
        pop     word [bx+BiosRegisters.Ax]
        pop     word [bx+BiosRegisters.Bx]
        pop     word [bx+BiosRegisters.Cx]
        pop     word [bx+BiosRegisters.Dx]
        pop     word [bx+BiosRegisters.Si]
        pop     word [bx+BiosRegisters.Di]
        pop     word [bx+BiosRegisters.Es]
        pop     word [bx+BiosRegisters.Flags]
        add     sp, 2                   ; r
        pop     es
        pop     ds
        popad
        pop     ebp
        cld
        o32 ret
