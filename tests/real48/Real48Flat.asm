; A flat image of the main module's Real48 routines, the very source that
; TAKT.EXE is to link, for the host test to call in Unicorn. It starts with
; the offsets of the routines, in the order Real48NasmTest.cpp names them.
; A run-time error stops the test at the INT of RunErrorAtStackedAddress,
; with the error number in CX and the location on the stack.

bits 16
cpu 186
org 0

RunErrorTrap    equ 0F1h

        dw      Real48ToExtended
        dw      Real48FromExtended
        dw      Real48FromScaled
        dw      Real48FromInt32
        dw      Real48Mul
        dw      Real48Div

%include "real48/Real48Extended.inc"
%include "real48/Real48FromInt32.inc"
%include "real48/Real48Multiply.inc"
%include "real48/Real48Divide.inc"

RunErrorAtStackedAddress:
        int     RunErrorTrap
