; A flat image of the timer's NASM (timer/Timer.inc), the very source that
; TAKT.EXE is to link, for the host test to call in Unicorn. It starts with
; the offsets of the routines, in the order TimerNasmTest.cpp names them,
; and ends with a stand-in for the machine: port writes and vector changes
; go into one log in CS, and after each logged event the ticks the test
; asks for reach TickCount if the vector points at TickHandler, as
; tests/timer/FakeTimerPlatform.cpp has it. The addresses are
; TimerNasmTest.cpp's too.

bits 16
cpu 186
org 0

RunErrorTrap            equ 0F1h
EventBytes              equ 9000h       ; bytes logged so far, then the events:
EventsAt                equ 9002h       ; kind (1 port, 2 vector), two words
MaxEventBytes           equ 256 * 6
TicksAfterEvent         equ 9800h       ; one byte an event: the ticks then
TickCount               equ 0B000h      ; the timer's variables
StartTicks              equ 0B004h
StopTicks               equ 0B008h
TimerRunning            equ 0B00Ch
TickDivisor             equ 0B00Eh
SavedTickVector         equ 0B010h
ExitHook                equ 0B014h
SavedExitHook           equ 0B016h
TickVector              equ 0B018h      ; vector 1Ch of the stand-in machine
TickHandlerOffset       equ 0123h       ; where the stand-in has TickHandler
TickHandlerSegment      equ 1000h

        dw      InitTimer
        dw      StartTimer
        dw      StopTimer
        dw      SetTickDivisor
        dw      ElapsedTicks
        dw      ElapsedSeconds
        dw      TimerExitHook

%include "timer/Timer.inc"

RunErrorAtStackedAddress:
        int     RunErrorTrap

TimerPortOut:
        push    ax
        push    dx
        mov     ah, 0
        xchg    ax, dx                  ; AX = port, DX = value
        push    ax
        mov     ax, 1
        call    near Log
        pop     dx
        pop     ax
        ret

TimerGetTickVector:
        mov     ax, [cs:TickVector]
        mov     dx, [cs:TickVector+2]
        ret

TimerSetTickVector:
        mov     [cs:TickVector], ax
        mov     [cs:TickVector+2], dx
        push    ax
        push    dx
        push    ax
        mov     ax, 2
        call    near Log
        pop     dx
        pop     ax
        ret

TimerTickHandlerAddress:
        mov     ax, TickHandlerOffset
        mov     dx, TickHandlerSegment
        ret

TimerReadTickCount:
        mov     ax, [cs:TickCount]
        mov     dx, [cs:TickCount+2]
        ret

; Log -- AX = kind, [sp+2] = first word, DX = second word; then the ticks
; the test asks for after this event. Takes the first word off the stack.
Log:
        push    bp
        mov     bp, sp
        push    di
        push    cx
        mov     di, [cs:EventBytes]
        cmp     di, MaxEventBytes
        jae     .full
        mov     [cs:EventsAt+di], ax
        mov     ax, [bp+4]
        mov     [cs:EventsAt+di+2], ax
        mov     [cs:EventsAt+di+4], dx
        add     word [cs:EventBytes], 6
        mov     ax, di
        mov     cl, 6
        div     cl                      ; the event's index
        mov     di, ax
        and     di, 0FFh
        mov     cl, [cs:TicksAfterEvent+di]
        mov     ch, 0
        jcxz    .full
        cmp     word [cs:TickVector], TickHandlerOffset
        jne     .full
        cmp     word [cs:TickVector+2], TickHandlerSegment
        jne     .full
        add     [cs:TickCount], cx
        adc     word [cs:TickCount+2], 0
.full:
        pop     cx
        pop     di
        pop     bp
        ret     2
