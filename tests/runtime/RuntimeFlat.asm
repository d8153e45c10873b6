; A flat image of the runtime's NASM routines, the very source that
; TAKT.EXE is to link, for the host test to call in Unicorn. It starts with
; the offsets of the routines, in the order RuntimeNasmTest.cpp names them,
; and ends with stand-ins: exit hooks that log themselves, TaktMain and
; the interrupt handlers, and the variables at addresses the test shares.

bits 16
cpu 186
org 0

ExitHook                equ 0B200h
ProgramPsp              equ 0B202h
RunErrorReporting       equ 0B204h
HookLog                 equ 0B210h      ; bytes logged, then the hooks' digits
HookLogAt               equ 0B212h
ConsoleAttribute        equ 0B300h      ; the console's variables
ConsolePage             equ 0B301h
ConsoleColumns          equ 0B302h
BreakPending            equ 0B303h
ConsoleInOutResult      equ 0B304h
RuntimeSaved            equ 0B310h      ; three far pointers
RuntimeTaken            equ 0B31Ch      ; three bytes
X87SavedVector          equ 0B320h      ; the emulator's hold: a far pointer,
X87SavedExitHook        equ 0B324h      ; a word and two bytes
X87StartBits            equ 0B326h
X87OnCr0                equ 0B327h
X87Seen                 equ 0B330h      ; CR0 and ExitHook after the start, CR0 after the chain

        dw      LineEditStart
        dw      LineEditKey
        dw      RunExitChain
        dw      RaiseRunError
        dw      HookOne
        dw      HookTwo
        dw      HookRaising
        dw      ConsoleInit
        dw      ConsoleSetColor
        dw      ConsoleWrite
        dw      ConsoleWriteChar
        dw      ConsoleWriteLine
        dw      ConsoleReadLine
        dw      RuntimeMain
        dw      DivideErrorHandler
        dw      CtrlBreakHandler
        dw      DosBreakHandler
        dw      InvokeCtrlBreak
        dw      InvokeDivideError
        dw      X87EmulatorRound
        dw      X87EmulatorEntry

%include "runtime/LineEditor.inc"
%include "runtime/RunError.inc"
%include "runtime/ConsoleBios.inc"
%include "runtime/Runtime.inc"
%include "runtime/InterruptHandlers.inc"
%include "runtime/X87EmulatorSetup.inc"

; The emulator's entry, where vector 07h is to point.
X87EmulatorEntry:
        iret

; X87EmulatorRound -- AL as X87EmulatorStart takes it: the emulator
; started, CR0's low word and ExitHook kept at X87Seen, the exit chain
; run, CR0's low word kept again; then MP and EM cleared, so that the
; test's x87 state can be saved.
X87EmulatorRound:
        call    near X87EmulatorStart
cpu 386
        mov     eax, cr0
        mov     [X87Seen], ax
        mov     ax, [ExitHook]
        mov     [X87Seen+2], ax
        call    near RunExitChain
        mov     eax, cr0
        mov     [X87Seen+4], ax
        and     al, ~MswEmulatorBits
        mov     cr0, eax
cpu 186
        ret

; The Ctrl-Break handler as INT 1Bh reaches it, with DS elsewhere.
InvokeCtrlBreak:
        push    ds
        mov     ax, 5000h
        mov     ds, ax
        pushf
        push    cs
        call    near CtrlBreakHandler
        mov     ax, ds                  ; the test sees DS given back
        pop     ds
        ret

; The divide error as the processor enters it, at 1234h in CS, with DS
; elsewhere.
InvokeDivideError:
        mov     ax, 5000h
        mov     ds, ax
        pushf
        push    cs
        push    word 1234h
        jmp     near DivideErrorHandler

; RaiseRunError -- CX = error number, DX:AX = the location to report
RaiseRunError:
        push    dx
        push    ax
        jmp     near RunErrorAtStackedAddress

; Logs AL.
LogHook:
        mov     bx, [HookLog]
        mov     [HookLogAt+bx], al
        inc     word [HookLog]
        ret

; The first hook puts the second into the chain.
HookOne:
        mov     al, '1'
        call    near LogHook
        mov     word [ExitHook], HookTwo
        ret

HookTwo:
        mov     al, '2'
        jmp     near LogHook

; A hook that fails while the chain runs for a run-time error.
HookRaising:
        mov     al, '3'
        call    near LogHook
        mov     cx, 200
        push    cs
        push    word HookRaising
        jmp     near RunErrorAtStackedAddress

; TaktMain logs a 4.
TaktMain:
        mov     al, '4'
        jmp     near LogHook

