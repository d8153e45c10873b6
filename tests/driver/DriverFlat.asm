; A flat image of the driver's NASM routines and the Real48 routines they
; use, the very source that TAKT.EXE is to link, for the host test to call
; in Unicorn. It starts with the offsets of the routines, in the order
; DriverNasmTest.cpp names them, and ends with stand-ins for what the
; driver calls: the run-time error path stops the test at an INT, with the
; error number in CX and the location on the stack; the console, the
; kernel call and the timer keep a record at fixed places in CS, which the
; test reads (DriverNasmTest.cpp has the same addresses).

bits 16
cpu 186
org 0

RunErrorTrap            equ 0F1h
KernelRuns              equ 9000h       ; bytes recorded so far, then the runs:
KernelRunsAt            equ 9002h       ; far pointer and PassCount, 5 words each
MaxKernelRunBytes       equ 200 * 10
DurationBytes           equ 9800h       ; bytes of durations given by the test
DurationIndex           equ 9802h       ; bytes of them used
DurationsAt             equ 9804h       ; Real48s, one for each run
CpuHz                   equ 0B000h      ; the program-wide variables
CalibrationPending      equ 0B006h
MinDuration             equ 0B008h
TimingError             equ 0B00Eh
EmptyLoopRate           equ 0B014h
EmptyLoopRateError      equ 0B01Ah
CurrentColor            equ 0B020h
ConsoleInitCalls        equ 0B030h      ; calls of each so far
InitTimerCalls          equ 0B032h
ConsoleInitCallsAtInitTimer equ 0B034h  ; as they stood at the last InitTimer
CaptureLengthAtInitTimer equ 0B036h
CurrentKernel           equ 0B040h
ScriptNext              equ 0A000h      ; the next keyboard line, then the lines:
ScriptEnd               equ 0A002h      ; length word, end-of-file byte, text
ScriptAt                equ 0A004h
ScriptExhausted         equ 0F2h        ; the INT when no line is left
CaptureLength           equ 0BFFEh      ; bytes written so far, as pairs
CaptureText             equ 0C000h      ; of the byte and its colour

        dw      ParseDecimal
        dw      WriteScaled
        dw      MeasureAndReport
        dw      ReadFrequency
        dw      TaktMain

%include "driver/ParseDecimal.inc"
%include "driver/ReadFrequency.inc"
%include "driver/MeasureAndReport.inc"
%include "driver/TaktMain.inc"

; The kernels' far pointers, which the catalogue's rows name: test n's
; kernel at n * 100h : 2000h + n (DriverNasmTest.cpp gives the C++ rows the
; same).
%macro KERNEL_POINTERS 1-*
%assign test 1
%rep %0
%1Pointer:
        dw      100h * test, 2000h + test
%assign test test + 1
%rotate 1
%endrep
%endmacro
        KERNEL_POINTERS CatalogueKernels

RunErrorAtStackedAddress:
        int     RunErrorTrap

; ConsoleInit -- counted
ConsoleInit:
        inc     word [cs:ConsoleInitCalls]
        ret

; InitTimer -- counted, with the console's calls and the bytes written so far
InitTimer:
        inc     word [cs:InitTimerCalls]
        push    word [cs:ConsoleInitCalls]
        pop     word [cs:ConsoleInitCallsAtInitTimer]
        push    word [cs:CaptureLength]
        pop     word [cs:CaptureLengthAtInitTimer]
        ret

; ConsoleSetColor -- AL = the colour of what follows
ConsoleSetColor:
        mov     [cs:CurrentColor], al
        ret

; ConsoleWriteChar -- AL, in the current colour. Affects AH.
ConsoleWriteChar:
        push    di
        mov     di, [cs:CaptureLength]
        mov     ah, [cs:CurrentColor]
        mov     [cs:CaptureText+di], ax
        add     word [cs:CaptureLength], 2
        pop     di
        ret

; ConsoleWrite -- DS:SI = text, CX = its length. Affects AX, CX, SI.
ConsoleWrite:
        jcxz    .done
.char:
        lodsb
        call    near ConsoleWriteChar
        loop    .char
.done:
        ret

; ConsoleWriteLine -- CR LF. Affects AX.
ConsoleWriteLine:
        mov     al, 13
        call    near ConsoleWriteChar
        mov     al, 10
        jmp     near ConsoleWriteChar

; ConsoleReadLine -- the next scripted line into the ConsoleLine at DS:DI
;   Affects: AX, CX, SI, DI
ConsoleReadLine:
        mov     si, [cs:ScriptNext]
        cmp     si, [cs:ScriptEnd]
        jb      .line
        int     ScriptExhausted
.line:
        mov     cx, [cs:ScriptAt+si]
        mov     [di+LineLength], cx
        mov     al, [cs:ScriptAt+si+2]
        mov     [di+LineEndOfFile], al
        add     si, 3
        jcxz    .copied
.copy:
        mov     al, [cs:ScriptAt+si]
        mov     [di], al
        inc     si
        inc     di
        loop    .copy
.copied:
        mov     [cs:ScriptNext], si
        ret

; CallKernel -- SI = offset of the far pointer, DX:BX:AX = PassCount
CallKernel:
        push    di
        mov     di, [cs:KernelRuns]
        cmp     di, MaxKernelRunBytes
        jae     .full
        push    word [si]
        pop     word [cs:KernelRunsAt+di]
        push    word [si+2]
        pop     word [cs:KernelRunsAt+di+2]
        mov     [cs:KernelRunsAt+di+4], ax
        mov     [cs:KernelRunsAt+di+6], bx
        mov     [cs:KernelRunsAt+di+8], dx
        add     word [cs:KernelRuns], 10
.full:
        pop     di
        ret

; ElapsedSeconds -- DX:BX:AX = the next duration the test gave; past the
; last, 2^126 s, so that the doubling stops. Affects SI.
ElapsedSeconds:
        mov     si, [cs:DurationIndex]
        cmp     si, [cs:DurationBytes]
        jae     .beyond
        mov     ax, [cs:DurationsAt+si]
        mov     bx, [cs:DurationsAt+si+2]
        mov     dx, [cs:DurationsAt+si+4]
        add     word [cs:DurationIndex], 6
        ret
.beyond:
        mov     ax, 00FFh
        xor     bx, bx
        xor     dx, dx
        ret
