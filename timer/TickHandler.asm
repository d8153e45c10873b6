; TickHandler: the interrupt 1Ch handler while a timer run is in progress.

bits 16
cpu 186

%include "timer/TickCount.layout.inc"

extern TickCount                        ; int32_t in MAIN's data (Timer.cpp)

section .text

;-----------------------------------------------------------------------------
; TickHandler -- INT 1Ch, invoked by the BIOS's INT 08h handler once a tick
;   Entry:   interrupts disabled; any DS (the interrupted code's)
;   Output:  TickCount incremented by one, modulo 2^32
;   Affects: nothing: DS is saved and restored, IRET restores the flags.
;            No EOI (the INT 08h handler sends it), no chaining, no STI.
;
; MAIN's code and data share one segment, so CS gives the data segment.
;-----------------------------------------------------------------------------
global TickHandler
TickHandler:
        push    ds
        push    cs
        pop     ds
        add     word [TickCount+TickCountHalves.Low], 1
        adc     word [TickCount+TickCountHalves.High], 0
        pop     ds
        iret
