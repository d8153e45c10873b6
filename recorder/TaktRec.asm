; TAKTREC.COM: runs TAKT.EXE under DOS and keeps what it writes on the
; screen in a file, so that its figures can be taken to another computer.
;
;     TAKTREC FILE
;
; TAKT.EXE writes through the BIOS, so that TAKT > FILE keeps nothing. This
; program takes INT 10h while TAKT.EXE runs and adds every character that
; passes through it (AH=09h, which TAKT.EXE writes its text with, and
; AH=0Eh, its line ends and Backspace) to a buffer, in the order written: a
; stream, so that the lines that scroll off an 80x25 screen are kept too.
; What TAKT.EXE writes through DOS (a run-time error's line) is kept where
; DOS passes it on through INT 10h; DOSBox's DOS writes it past INT 10h.
; Then it gives INT 10h back, writes the stream to FILE and says where the
; file went. TAKT.EXE is looked for beside TAKTREC.COM (in the current
; directory under DOS 2, whose environment does not name it).
;
; Exit status: TAKT.EXE's own, or
;   3  no file named, more than one word, or TAKT.EXE or TAKTREC.COM
;      itself named (it would be overwritten)
;   4  the file cannot be created
;   5  TAKT.EXE cannot be started (the file is removed again)
;   6  the file cannot be written in full
;
; 8086 code, so that on an older machine TAKT.EXE's own processor check
; gives its message. The source is UTF-8; the build turns it into code
; page 866, as the program's own texts are.
bits 16
cpu 8086
org 100h

DosInt          equ     21h
DosSetVector    equ     25h             ; AL = vector, DS:DX = handler
DosGetVector    equ     35h             ; AL = vector -> ES:BX
DosCreate       equ     3Ch             ; CX = attributes, DS:DX = name -> AX = handle
DosClose        equ     3Eh             ; BX = handle
DosWrite        equ     40h             ; BX = handle, CX = bytes at DS:DX -> AX = written
DosDelete       equ     41h             ; DS:DX = name
DosResize       equ     4Ah             ; ES = block, BX = paragraphs
DosExec         equ     4Bh             ; AL = 0: DS:DX = program, ES:BX = parameters
DosExit         equ     4Ch             ; AL = status
DosChildStatus  equ     4Dh             ; -> AL = the child's exit status
DosTrueName     equ     60h             ; DS:SI = name -> ES:DI = full name (128 bytes)
StdOut          equ     1

PspEnvironment  equ     2Ch
PspTailLength   equ     80h
PspTail         equ     81h

BufferBytes     equ     32768
StackBytes      equ     512
NameBytes       equ     128

Cr              equ     0Dh
Lf              equ     0Ah

; Start: the steps in order; every way out gives back what it took.
Start:
        mov     sp, StackTop
        mov     word [StreamLength], 0
        mov     byte [StreamFull], 0
        call    ReadFileName
        mov     al, 3
        mov     si, UsageText
        mov     di, 0
        jc      Fail
        call    KeepMemory
        call    FindTakt
        call    CheckNotProgram
        mov     al, 3
        mov     si, ProgramNamedText
        mov     di, FileName
        je      Fail
        call    TakeDosVectors
        call    CreateFile
        mov     al, 4
        mov     si, CreateFailedText
        mov     di, FileName
        jc      Fail
        call    RunTakt                 ; AL = its exit status, CF: not started
        jnc     .ran
        call    RemoveFile
        mov     al, 5
        mov     si, ExecFailedText
        mov     di, TaktName
        jmp     Fail
.ran:   mov     [TaktStatus], al
        call    SaveStream
        mov     al, 6
        mov     si, WriteFailedText
        mov     di, FileName
        jc      Fail
        call    SayWhere
        mov     al, [TaktStatus]
        mov     ah, DosExit
        int     DosInt

; Fail: a message and the name it is about, then the end with a status.
; Entry:   SI = the message, DI = the name or 0, AL = the exit status
; Output:  does not return
Fail:   push    ax
        push    di
        call    WriteText
        pop     si
        or      si, si
        jz      .end
        call    WriteText
        mov     si, LineEnd
        call    WriteText
.end:   pop     ax
        mov     ah, DosExit
        int     DosInt

; ReadFileName: the one word of the command tail, as FileName.
; Entry:   the PSP's command tail
; Output:  CF set if the tail holds no word, or more than one
; Affects: AX, CX, SI, DI, flags
ReadFileName:
        mov     si, PspTail
        mov     cl, [PspTailLength]
        xor     ch, ch
        call    SkipBlanks
        jcxz    .none
        mov     di, FileName
.copy:  lodsb
        cmp     al, ' '
        je      .end
        cmp     al, 9
        je      .end
        stosb
        loop    .copy
        jmp     .named
.end:   dec     si
        call    SkipBlanks
        jcxz    .named
.none:  stc
        ret
.named: xor     al, al
        stosb
        clc
        ret

; SkipBlanks: blanks and tabs of the tail skipped.
; Entry:   DS:SI = the tail, CX = what is left of it
; Output:  SI, CX past the blanks
; Affects: AL, flags
SkipBlanks:
.next:  jcxz    .done
        mov     al, [si]
        cmp     al, ' '
        je      .skip
        cmp     al, 9
        jne     .done
.skip:  inc     si
        dec     cx
        jmp     .next
.done:  ret

; KeepMemory: the memory DOS gave this program cut to what it uses, so
; that TAKT.EXE can be loaded into the rest.
; Entry:   ES = the PSP
; Output:  none
; Affects: AX, BX, flags
KeepMemory:
        mov     bx, (ProgramEnd - $$ + 100h + 15) / 16
        mov     ah, DosResize
        int     DosInt
        ret

; FindTakt: TaktName = TAKT.EXE in the directory this program was started
; from, as the environment names it (DOS 3 and later), else TAKT.EXE;
; OwnName = this program's own name from there, else empty.
; Entry:   the PSP's environment segment
; Output:  TaktName, OwnName set
; Affects: AX, BX, CX, SI, DI, flags
FindTakt:
        mov     byte [OwnName], 0
        mov     di, TaktName
        mov     bx, di                  ; where the name goes
        mov     ax, [PspEnvironment]
        or      ax, ax
        jz      .bare
        push    ds
        mov     ds, ax
        xor     si, si
.vars:  lodsb                           ; the variables, up to an empty one
        or      al, al
        jnz     .vars
        lodsb
        or      al, al
        jnz     .vars
        lodsw                           ; the count of strings after them
        cmp     ax, 1
        jb      .name
        mov     cx, NameBytes - 16
.path:  lodsb
        mov     [cs:di + OwnName - TaktName], al
        or      al, al
        jz      .name
        mov     [cs:di], al
        inc     di
        cmp     al, '\'
        je      .dir
        cmp     al, ':'
        jne     .more
.dir:   mov     bx, di
.more:  loop    .path
.name:  pop     ds
.bare:  mov     di, bx
        mov     si, TaktFile
        mov     cx, TaktFileLength
        rep movsb
        ret

; CheckNotProgram: whether FileName names TAKT.EXE or this program, which
; creating it would empty.
; Entry:   FileName, TaktName, OwnName set
; Output:  ZF set if it does
; Affects: AX, CX, SI, DI, flags; FullName, OtherName
CheckNotProgram:
        mov     si, FileName
        mov     di, TaktName
        call    SameFile
        je      .done
        cmp     byte [OwnName], 0
        je      .other                  ; ZF clear: not known
        mov     si, FileName
        mov     di, OwnName
        call    SameFile
        jmp     .done
.other: or      sp, sp                  ; ZF clear
.done:  ret

; SameFile: whether two names are of one file, by their full names where
; DOS gives them (DOS 3 and later), else as written, without regard to case.
; Entry:   SI, DI = the names
; Output:  ZF set if they are; FullName = the first's full name
; Affects: AX, CX, SI, DI, flags; OtherName
SameFile:
        push    di
        mov     di, FullName
        call    FullNameOf
        pop     si
        mov     di, OtherName
        call    FullNameOf
        mov     si, FullName
        mov     di, OtherName
.next:  lodsb
        scasb
        jne     .done
        or      al, al
        jnz     .next
.done:  ret

; FullNameOf: a name as DOS completes it (drive, directory, capitals), or
; where DOS cannot, as written in capitals.
; Entry:   SI = the name, DI = a buffer of NameBytes
; Output:  the buffer filled
; Affects: AX, SI, DI, flags
FullNameOf:
        push    si
        push    di
        mov     ah, DosTrueName
        int     DosInt
        pop     di
        pop     si
        jnc     .done
.copy:  lodsb
        cmp     al, 'a'
        jb      .store
        cmp     al, 'z'
        ja      .store
        sub     al, 'a' - 'A'
.store: stosb
        or      al, al
        jnz     .copy
.done:  ret

; TakeDosVectors: INT 23h (Ctrl-C) ignored and INT 24h (a disk error) made
; to fail the call, so that nothing ends this program while INT 10h is
; taken and every disk error comes back as an error code. DOS gives both
; back from the PSP when the program ends.
; Entry:   none
; Output:  none
; Affects: AX, DX, flags
TakeDosVectors:
        mov     ax, (DosSetVector << 8) | 23h
        mov     dx, IgnoreBreak
        int     DosInt
        mov     ax, (DosSetVector << 8) | 24h
        mov     dx, FailDiskError
        int     DosInt
        ret

; IgnoreBreak: Ctrl-C at a DOS call goes on with the call.
; FailDiskError: a disk error fails the DOS call.
; Entry:   as DOS calls INT 23h and INT 24h
; Output:  FailDiskError: AL = 3
; Affects: FailDiskError: AL
IgnoreBreak:
        iret
FailDiskError:
        mov     al, 3
        iret

; CreateFile: FileName created (or emptied), before TAKT.EXE runs, so that a
; name that cannot be written costs no run.
; Entry:   FileName set
; Output:  CF set on failure; else Handle set
; Affects: AX, CX, DX, flags
CreateFile:
        mov     ah, DosCreate
        xor     cx, cx
        mov     dx, FileName
        int     DosInt
        jc      .done
        mov     [Handle], ax
.done:  ret

; RemoveFile: the file closed and removed again.
; Entry:   Handle set
; Affects: AX, BX, DX, flags
RemoveFile:
        mov     ah, DosClose
        mov     bx, [Handle]
        int     DosInt
        mov     ah, DosDelete
        mov     dx, FileName
        int     DosInt
        ret

; RunTakt: TAKT.EXE run with INT 10h taken, and given back after.
; Entry:   TaktName set
; Output:  CF set if DOS could not start it; else AL = its exit status
; Affects: AX, BX, CX, DX, SI, DI, BP, ES, flags; StreamLength
RunTakt:
        mov     ax, (DosGetVector << 8) | 10h
        int     DosInt
        mov     [BiosInt10], bx
        mov     [BiosInt10 + 2], es
        mov     ax, (DosSetVector << 8) | 10h
        mov     dx, Int10
        int     DosInt
        mov     [ExecBlock.Tail + 2], cs
        mov     [ExecBlock.Fcb1 + 2], cs
        mov     [ExecBlock.Fcb2 + 2], cs
        mov     [SavedSp], sp
        mov     [SavedSs], ss
        push    cs
        pop     es
        mov     bx, ExecBlock
        mov     dx, TaktName
        mov     ax, DosExec << 8
        int     DosInt
        ; DOS 2 keeps no register but CS:IP.
        cli
        mov     ss, [cs:SavedSs]
        mov     sp, [cs:SavedSp]
        sti
        push    cs
        pop     ds
        push    cs
        pop     es
        cld
        pushf
        push    ds
        mov     ax, (DosSetVector << 8) | 10h
        lds     dx, [BiosInt10]
        int     DosInt
        pop     ds
        popf
        jc      .done
        mov     ah, DosChildStatus
        int     DosInt
        clc
.done:  ret

; Int10: the BIOS's video service, with the characters written kept on the
; way; a stream that fills the buffer is cut there, and StreamFull says so.
; Entry, Output, Affects: as the BIOS's INT 10h
Int10:
        cmp     ah, 09h                 ; AL, CX times, at the cursor
        je      .keep
        cmp     ah, 0Eh                 ; teletype: AL once
        jne     .bios
.keep:  push    cx
        push    di
        cmp     ah, 0Eh
        jne     .count
        mov     cx, 1
.count: mov     di, [cs:StreamLength]
.char:  jcxz    .kept
        cmp     di, BufferBytes
        jae     .full
        mov     [cs:Buffer + di], al
        inc     di
        dec     cx
        jmp     .char
.full:  mov     byte [cs:StreamFull], 1
.kept:  mov     [cs:StreamLength], di
        pop     di
        pop     cx
.bios:  jmp     far [cs:BiosInt10]

; SaveStream: the stream written to the file, which is closed.
; Entry:   Handle, StreamLength set
; Output:  CF set if it could not be written in full
; Affects: AX, BX, CX, DX, flags
SaveStream:
        mov     ah, DosWrite
        mov     bx, [Handle]
        mov     cx, [StreamLength]
        mov     dx, Buffer
        int     DosInt
        jc      .close
        cmp     ax, cx
        je      .close                  ; CF clear
        stc
.close: pushf
        mov     ah, DosClose
        mov     bx, [Handle]
        int     DosInt
        popf
        ret

; SayWhere: where the file went, by its full name where DOS gives it, and
; how many characters it holds.
; Entry:   FileName, StreamLength, StreamFull set
; Output:  none
; Affects: AX, BX, CX, DX, SI, DI, flags
SayWhere:
        mov     si, FileName
        mov     di, FullName
        mov     ah, DosTrueName
        int     DosInt
        mov     si, FullName
        jnc     .named
        mov     si, FileName
.named: push    si
        mov     si, WrittenText
        call    WriteText
        pop     si
        call    WriteText
        mov     si, CountOpen
        call    WriteText
        mov     ax, [StreamLength]
        call    WriteNumber
        mov     si, CountClose
        cmp     byte [StreamFull], 0
        je      .say
        mov     si, CutClose
.say:   jmp     WriteText

; WriteText: a zero-terminated text to standard output.
; Entry:   SI = the text
; Output:  none
; Affects: AX, BX, CX, DX, SI, flags
WriteText:
        mov     dx, si
.end:   lodsb
        or      al, al
        jnz     .end
        mov     cx, si
        sub     cx, dx
        dec     cx
        mov     bx, StdOut
        mov     ah, DosWrite
        int     DosInt
        ret

; WriteNumber: an unsigned word in decimal to standard output.
; Entry:   AX = the number
; Output:  none
; Affects: AX, BX, CX, DX, SI, DI, flags
WriteNumber:
        mov     di, Digits + 5
        mov     byte [di], 0
        mov     bx, 10
.digit: xor     dx, dx
        div     bx
        add     dl, '0'
        dec     di
        mov     [di], dl
        or      ax, ax
        jnz     .digit
        mov     si, di
        jmp     WriteText

TaktFile        db      'TAKT.EXE', 0
TaktFileLength  equ     $ - TaktFile
UsageText       db      'TAKTREC запускает TAKT.EXE и записывает в файл всё, что она пишет на экран:', Cr, Lf
                db      '    TAKTREC ФАЙЛ', Cr, Lf, 0
CreateFailedText db     'TAKTREC: не создаётся файл ', 0
ExecFailedText  db      'TAKTREC: не запускается ', 0
ProgramNamedText db     'TAKTREC: экран не записывается поверх программы ', 0
WriteFailedText db      'TAKTREC: записан не весь файл (диск полон?) ', 0
WrittenText     db      'Экран TAKT.EXE записан в файл ', 0
CountOpen       db      ' (символов: ', 0
CountClose      db      ').', Cr, Lf, 0
CutClose        db      ', не весь: буфер полон).', Cr, Lf, 0
LineEnd         db      Cr, Lf, 0

; What DOS's EXEC takes: the environment (0: this program's), the command
; tail and two FCBs (empty ones); their segments are set before the call.
ExecBlock:
.Env    dw      0
.Tail   dw      EmptyTail, 0
.Fcb1   dw      EmptyFcb, 0
.Fcb2   dw      EmptyFcb, 0
EmptyTail       db      0, Cr
EmptyFcb        db      0, '           ', 0, 0, 0, 0

; The variables and the buffer, not in the file.
absolute $
Handle          resw    1
TaktStatus      resb    1
StreamFull      resb    1
StreamLength    resw    1
BiosInt10       resd    1
SavedSp         resw    1
SavedSs         resw    1
Digits          resb    6
FileName        resb    NameBytes
TaktName        resb    NameBytes
OwnName         resb    NameBytes
FullName        resb    NameBytes
OtherName       resb    NameBytes
Buffer          resb    BufferBytes
                resb    StackBytes
StackTop:
ProgramEnd:
