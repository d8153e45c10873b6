; PROCHECK.COM: the start-up's processor check by itself. Below the 80186
; the refusal and its status, as start-up gives them; otherwise the status
; 16 + 2 * the processor found + 1 with an x87 (runtime/ProcessorCheck.inc),
; for the test to read.

bits 16
cpu 8086
org 100h

%include "ComDefs.inc"

FoundStatusBase equ 16

        call    IdentifyProcessor
        cmp     al, Processor8086
        jne     .found
        mov     dx, NeedCpu186Message
        mov     ah, DosPrintString
        int     DosInt
        EXIT    ExitNeedCpu186
.found:
        add     al, al
        add     al, ah
        add     al, FoundStatusBase
        mov     ah, DosExit
        int     DosInt

%include "runtime/ProcessorCheck.inc"
