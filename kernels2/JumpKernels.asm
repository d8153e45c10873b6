; The jump group: unconditional jumps forward and backward, conditional
; jumps taken and not taken, forward and backward, on the software pass loop.
;
; Every jump is written with its size ("short" or "near"), which NASM never
; changes: a short jump that does not reach is an error, not a silent near
; jump, and with "cpu 186" no near conditional jump (0F 8x) can be formed.
; A conditional jump whose target lies beyond short range stands as an
; inverted pair: a short jump of the opposite condition over a near JMP.
;
; Building blocks:
;   unit        a 2-byte jump, then a filler: consecutive jumps 14 bytes apart
;   filler      twelve one-byte NOPs, never executed
;   test set-up MOV AX,10; CMP AX,10 (3D 0A 00): ZF set for the whole body,
;               so every JE is taken and every JNE falls through
;   chain       elements 0 to 100 in address order; 1 to 100 jump back to
;               the element before, element 0 forward to the STI; an entry
;               jump at the start leads to element 100

bits 16
cpu 186

%include "kernels2/SoftPassLoop.inc"

FillerBytes     equ 12
UnitBytes       equ 2 + FillerBytes
JumpUnits       equ 100
%assign ChainTop 100                    ; last element of a chain (names labels)
TestValue       equ 10
NotTakenBackwardShort equ 61            ; JNEs that reach back to the set-up
NotTakenBackwardPairs equ 39
NotTakenForwardPairs  equ 57
NotTakenForwardShort  equ 63

%macro FILLER 0
        times   FillerBytes nop
%endmacro

%macro TEST_SETUP 0
        mov     ax, TestValue                                   ; B8 0A 00
        cmp     ax, strict word TestValue                       ; 3D 0A 00
%endmacro

; JE_FAR target: stands for JE target out of short range (75 03, E9 rel16).
%macro JE_FAR 1
        jne     short %%over
        jmp     near %1
%%over:
%endmacro

; JNE_FAR target: stands for JNE target out of short range (74 03, E9 rel16).
%macro JNE_FAR 1
        je      short %%over
        jmp     near %1
%%over:
%endmacro

section .kernels2 progbits alloc exec align=1

; 100 short JMPs forward, each to the next unit's JMP; the last to the STI.
SOFT_KERNEL_BEGIN KernelJmpForward, NEAR_EXIT
%rep JumpUnits
        jmp     short $ + UnitBytes                             ; EB 0C
        FILLER
%endrep
SOFT_KERNEL_END 1400

; Per pass: the entry (near), 100 short JMPs back down the chain, element 0
; (near) to the STI.
SOFT_KERNEL_BEGIN KernelJmpBackward, NEAR_EXIT
        jmp     near .element %+ ChainTop                       ; E9 79 05
.element0:
        jmp     near KernelJmpBackwardBodyEnd                   ; E9 78 05
        FILLER
.element1:
        jmp     short .element0                                 ; EB EF
%assign element 2
%rep ChainTop - 1
        FILLER
.element %+ element:
%assign previous element - 1
        jmp     short .element %+ previous                      ; EB F0
%assign element element + 1
%endrep
SOFT_KERNEL_END 1406

; Per pass: the set-up, the entry (near), element 100's short JMP back,
; 99 taken JEs back, element 0's JNE falling through and its near JMP to the
; STI: 103 jumps, 100 of them conditional.
SOFT_KERNEL_BEGIN KernelTakenBackward, NEAR_EXIT
        TEST_SETUP
        jmp     near .element %+ ChainTop                       ; E9 7B 05
.element0:
        JE_FAR  KernelTakenBackwardBodyEnd                      ; 75 03 E9 78 05
        FILLER
.element1:
        je      short .element0                                 ; 74 ED, onto the JNE
%assign element 2
%rep ChainTop - 2
        FILLER
.element %+ element:
%assign previous element - 1
        je      short .element %+ previous                      ; 74 F0
%assign element element + 1
%endrep
        FILLER
%assign previous ChainTop - 1
.element %+ ChainTop:
        jmp     short .element %+ previous                      ; EB F0: a JMP, not a JE
SOFT_KERNEL_END 1414

; Every jump targets the set-up's MOV. Per pass: 61 JNEs fall through, then
; 39 JEs are taken, each over its near JMP; no near JMP runs.
SOFT_KERNEL_BEGIN KernelNotTakenBackward, NEAR_EXIT
.setup:
        TEST_SETUP
%rep NotTakenBackwardShort
        jne     short .setup                                    ; 75 F8 down to 75 80
%endrep
%rep NotTakenBackwardPairs
        JNE_FAR .setup                                          ; 74 03 E9 7B FF ... E9 BD FE
%endrep
SOFT_KERNEL_END 323

; 100 taken JEs forward, each to the next unit's JE; the last to the STI.
SOFT_KERNEL_BEGIN KernelTakenForward, NEAR_EXIT
        TEST_SETUP
%rep JumpUnits
        je      short $ + UnitBytes                             ; 74 0C
        FILLER
%endrep
SOFT_KERNEL_END 1406

; Every jump targets the STI. Per pass: 57 JEs are taken, each over its
; near JMP, then 63 JNEs fall through; no near JMP runs. The split is 57
; pairs and 63 short JNEs, one pair more than the shortest encoding needs.
SOFT_KERNEL_BEGIN KernelNotTakenForward, NEAR_EXIT
        TEST_SETUP
%rep NotTakenForwardPairs
        JNE_FAR KernelNotTakenForwardBodyEnd                    ; 74 03 E9 96 01 ... E9 7E 00
%endrep
%rep NotTakenForwardShort
        jne     short KernelNotTakenForwardBodyEnd              ; 75 7C down to 75 00
%endrep
SOFT_KERNEL_END 417
