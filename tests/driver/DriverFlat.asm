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

        dw      ParseDecimal

%include "driver/ParseDecimal.inc"

RunErrorAtStackedAddress:
        int     RunErrorTrap
