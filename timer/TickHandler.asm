; TickHandler: the interrupt 1Ch handler while a timer run is in progress.

bits 16
cpu 186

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
; Change the other too: Timer.cpp reads TickCount as one 32-bit value.
;-----------------------------------------------------------------------------
global TickHandler
TickHandler:
        push    ds
        push    cs
        pop     ds
        add     word [TickCount], 1
        adc     word [TickCount+2], 0
        pop     ds
        iret
