; The resident layer of takt.img: a DOS for one program. It finds TAKT.EXE
; in the volume's root directory, loads it as DOS does (environment, PSP,
; relocations, SS:SP from the header), serves the DOS functions and vectors
; the program uses, keeps every character the program writes on the
; screen, and when the program has ended writes them to RESULTS.TXT, gives
; the exit status in words and offers a new run or a reboot.
;
; 8086 code, so that on an older machine TAKT.EXE's own processor check
; gives its message as under DOS. The sources are UTF-8; the build turns
; each into code page 866 before assembling, so that the Russian texts
; (Messages.inc) reach the screen as the program's own do.
;
; Memory (linear):
;   0000:0500-7BFF  the layer's stack (top at 7C00h)
;   0000:7C00       the boot sector and its parameter block
;   0000:7E00       this layer
;   ScratchSeg      the FAT, the root directory and the font being built
;   EnvSeg          the program's environment, then its PSP and image
;   below the top   the file as read, before its image is moved into place
;   CaptureSeg      the screen as a stream: RESULTS.TXT's 16 KiB, kept from
;                   the program as the top of memory
bits 16
cpu 8086

%include "boot/BootLayout.inc"

org LayerAddress

ScratchSeg      equ     0B00h           ; 0000:B000, below 64 KiB, above the layer
FatOffset       equ     0000h           ; 9 sectors
RootOffset      equ     1200h           ; 14 sectors
FontOffset      equ     3000h           ; 2 KiB
EnvSeg          equ     1000h
PspSeg          equ     1004h           ; the environment takes 64 bytes
ImageSeg        equ     PspSeg + 10h
StatusPort      equ     00E0h           ; reserved on a PC; takt-pc ends the run there
TextAttr        equ     07h

; Entry: the boot sector jumps here (CS = 0), then the run loop: load the
; program, run it, say how it ended, and wait for Enter (run it again) or
; Esc (reboot).
; Entry:   DL = the drive the boot sector read the layer from; the boot
;          sector's parameter block holds the geometry it used
; Output:  none: the run loop ends in a reboot
Entry:
        cli
        xor     ax, ax
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        mov     sp, BootSectorAddress
        sti
        cld
        mov     [Drive], dl
        int     12h                     ; memory size in KiB
        mov     cl, 6
        shl     ax, cl
        mov     [MemoryTop], ax         ; in paragraphs
        call    SetUpCapture
        call    SetUpScreen
        call    TakeVectors
RunAgain:
        call    LoadProgram
        jc      .cannot
%ifdef TYPE_AHEAD
        call    StuffKeys
%endif
        call    StartCapture
        call    RunProgram              ; AL = exit status
        call    StopCapture
        jmp     .ended
.cannot:
        mov     al, 0FFh
        mov     byte [Loaded], 0
.ended:
        mov     [ExitStatus], al
        call    GiveBackVectors
        call    WriteResults
        call    SayStatus
        mov     al, [ExitStatus]
        mov     dx, StatusPort
        out     dx, al
%ifdef TYPE_AHEAD
        call    WriteReport
%endif
.choose:
        xor     ah, ah
        int     16h
        cmp     al, 13
        je      RunAgain
        cmp     al, 27
        jne     .choose
        ; Reboot: the keyboard controller's reset line, then the BIOS entry.
        mov     al, 0FEh
        out     64h, al
        jmp     0FFFFh:0000h

; The layer's jobs, each in its own file, in the order they lie in the
; binary. Every routine is entered with CS = DS = 0 (the layer's addresses
; are linear) and DF clear; a header says what else it takes, gives back
; and changes.
%include "Screen.inc"                   ; 80x50 text with the code page 866 font
%include "Vectors.inc"                  ; the vectors DOS owns
%include "MzLoad.inc"                   ; TAKT.EXE loaded as DOS loads an EXE
%include "Psp.inc"                      ; its environment and PSP
%include "Run.inc"                      ; starting it and taking its end
%include "DosCalls.inc"                 ; INT 20h-2Fh: the DOS it calls
%include "Fat12.inc"                    ; the file read from the FAT12 volume
%include "Text.inc"                     ; the layer's own text on the screen
%include "Capture.inc"                  ; the screen kept as a stream
%include "Results.inc"                  ; ... and written to RESULTS.TXT
%include "EndReport.inc"                ; the exit status in words
%ifdef TYPE_AHEAD
%include "TestBuild.inc"                ; keys typed ahead, the report written back
%endif

%include "Messages.inc"                 ; the texts, in Russian

; The code page 866 font: a bit per character that it has, then 8 bytes a
; glyph for all 256 (made at build time from a console font).
%include "Cp866Font8.inc"

; The layer's variables.
Drive           db      0
Loaded          db      0
ExitStatus      db      0
DiskFunction    db      0
MemoryTop       dw      0
FirstCluster    dw      0
FileSize        dd      0
FileSeg         dw      0
FileClusters    dw      0
ClusterParas    dw      0
Target          dw      0
DataStart       dw      0
ImageParas      dw      0
ProgramIp       dw      0
ProgramCs       dw      0
ProgramSs       dw      0
ProgramSp       dw      0
LayerSp         dw      0
FileEnd         dw      0
FileFunction    db      0
SectorsFunction db      0
DiskStatus      db      0
CaptureSeg      dw      0
CaptureLength   dw      0
CaptureFull     db      0
ResultsState    db      0
BiosInt10       dd      0

; A layer larger than its reserved sectors makes this count negative, which
; NASM refuses.
        times   LayerSectors * 512 - ($ - $$) db 0
