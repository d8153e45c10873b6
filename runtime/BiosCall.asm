; The one routine through which the runtime reaches the BIOS and DOS.

bits 16
cpu 386

; Offsets in BiosRegisters (runtime/Privileged.h; change the other too).
RegAx           equ 0
RegBx           equ 2
RegCx           equ 4
RegDx           equ 6
RegSi           equ 8
RegDi           equ 10
RegEs           equ 12
RegFlags        equ 14
RegDs           equ 16
RegLoadDs       equ 18

; The vectors of BiosVector (runtime/Privileged.h; change the other too).
VectorVideo     equ 10h
VectorKeyboard  equ 16h
VectorDos       equ 21h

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
        cmp     al, VectorDos
        je      short .chosen
        mov     dx, .int10
        cmp     al, VectorVideo
        je      short .chosen
        mov     dx, .int16              ; VectorKeyboard
.chosen:
        push    dx                      ; the stub for this vector, entered by RET
        mov     ax, [bx+RegEs]
        mov     es, ax
        mov     ax, [bx+RegAx]
        mov     cx, [bx+RegCx]
        mov     dx, [bx+RegDx]
        mov     si, [bx+RegSi]
        mov     di, [bx+RegDi]
        push    word [bx+RegBx]
        cmp     word [bx+RegLoadDs], 0
        je      short .own_ds
        mov     ds, [bx+RegDs]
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
        pop     word [bx+RegAx]
        pop     word [bx+RegBx]
        pop     word [bx+RegCx]
        pop     word [bx+RegDx]
        pop     word [bx+RegSi]
        pop     word [bx+RegDi]
        pop     word [bx+RegEs]
        pop     word [bx+RegFlags]
        add     sp, 2                   ; r
        pop     es
        pop     ds
        popad
        pop     ebp
        cld
        o32 ret
