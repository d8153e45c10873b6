; TAKT.EXE's main module in NASM: the rooms' code placed in MAIN, their
; variables in MAIN's data, the far entries the kernels call, and the
; program's entry. The kernels, the tick handler and, for a 386 without an
; x87, the emulator (x87emu/, C++ behind X87Entry.asm) are linked beside it.

bits 16
cpu 8086

%include "runtime/Segments.inc"
%include "driver/CatalogueTable.inc"

%macro EXTERN_KERNEL_POINTERS 1-*
%rep %0
extern %1Pointer
%rotate 1
%endrep
%endmacro
        EXTERN_KERNEL_POINTERS CatalogueKernels

extern BssStart, BssEnd
extern TickHandler                      ; timer/TickHandler.asm
extern X87Entry                         ; x87emu/X87Entry.asm
%define X87EmulatorEntry X87Entry

global Start, TickCount, StartTimerFar, StopTimerFar, RunErrorAtStackedAddress, RunErrorAtFar

section .text.start progbits alloc exec
Start:
        jmp     near ProgramStart

section .text
%include "runtime/ProgramStart.inc"
cpu 186
%include "driver/TaktMain.inc"
%include "driver/KernelCall.inc"
%include "timer/Timer.inc"
%include "timer/TimerPlatform.inc"
%include "runtime/ConsoleBios.inc"
%include "runtime/Runtime.inc"
%include "runtime/InterruptHandlers.inc"

; FAR_ENTRY name, target: a far-callable routine in MAIN for the kernels,
; which run on MAIN's stack with DS elsewhere; every register kept.
%macro FAR_ENTRY 2
%1:
        push    ds
        push    es
        pusha
        mov     ax, cs
        mov     ds, ax
        mov     es, ax
        cld
        call    near %2
        popa
        pop     es
        pop     ds
        retf
%endmacro
        FAR_ENTRY StartTimerFar, StartTimer
        FAR_ENTRY StopTimerFar, StopTimer

; RunErrorAtFar -- the emulator's run-time error (C++, called with CALL
; DWORD): the code, the segment and the offset as 32-bit arguments above
; the 32-bit return address.
cpu 386
RunErrorAtFar:
        mov     bp, sp
        mov     cx, [bp+4]
        push    word [bp+8]
        push    word [bp+12]
        jmp     near RunErrorAtStackedAddress
cpu 186

section .data
MinDuration             dw Real48OneLow, 0, 0
TimingError             dw 0717Ah, 0A3Dh, 23D7h ; 0.01 rounded to 40 bits
ConsoleAttribute        db DefaultAttribute
ConsoleColumns          db DefaultColumns

section .bss
CpuHz                   resw 3
EmptyLoopRate           resw 3
EmptyLoopRateError      resw 3
CurrentKernel           resw 2
CalibrationPending      resb 1
ConsolePage             resb 1
BreakPending            resb 1
RunErrorReporting       resb 1
ConsoleInOutResult      resw 1
ExitHook                resw 1
ProgramPsp              resw 1
RuntimeSaved            resw 6
RuntimeTaken            resb 3
TimerRunning            resb 1
TickCount               resd 1
StartTicks              resd 1
StopTicks               resd 1
TickDivisor             resw 1
SavedTickVector         resw 2
SavedExitHook           resw 1
X87SavedVector          resw 2
X87SavedExitHook        resw 1
X87StartBits            resb 1
X87OnCr0                resb 1
