; A flat image of the timer's machine operations (timer/TimerPlatform.inc)
; for the host test to call in Unicorn; the test serves INT 21h and sees
; the port writes. It starts with the offsets of the routines, in the order
; TimerNasmTest.cpp names them.

bits 16
cpu 186
org 0

TickCount               equ 0B000h

        dw      TimerPortOut
        dw      TimerGetTickVector
        dw      TimerSetTickVector
        dw      TimerTickHandlerAddress
        dw      TimerReadTickCount
        dw      TickHandler

%include "timer/TimerPlatform.inc"

TickHandler:
        iret
