; A flat image of the driver's NASM routines and the Real48 routines they
; use, the very source that TAKT.EXE is to link, for the host test to call
; in Unicorn. It starts with the offsets of the routines, in the order
; DriverNasmTest.cpp names them. A run-time error stops the test at the INT
; of RunErrorAtStackedAddress, with the error number in CX and the location
; on the stack.

bits 16
cpu 186
org 0

RunErrorTrap    equ 0F1h
CaptureLength   equ 0BFFEh              ; what ConsoleWrite was given, in CS
CaptureText     equ 0C000h

        dw      ParseDecimal
        dw      WriteScaled

%include "driver/ParseDecimal.inc"
%include "driver/WriteScaled.inc"

; ConsoleWrite -- the console's write, here appended to the capture
;   Entry:   DS:SI = text, CX = its length
;   Affects: CX, SI, DI, flags
ConsoleWrite:
        push    es
        push    cs
        pop     es
        mov     di, CaptureText
        add     di, [cs:CaptureLength]
        add     [cs:CaptureLength], cx
        cld
        rep movsb
        pop     es
        ret

RunErrorAtStackedAddress:
        int     RunErrorTrap
