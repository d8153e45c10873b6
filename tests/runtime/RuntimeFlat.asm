; A flat image of the runtime's NASM routines, the very source that
; TAKT.EXE is to link, for the host test to call in Unicorn. It starts with
; the offsets of the routines, in the order RuntimeNasmTest.cpp names them.

bits 16
cpu 186
org 0

        dw      LineEditStart
        dw      LineEditKey

%include "runtime/LineEditor.inc"
