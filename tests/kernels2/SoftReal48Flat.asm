; A flat image of the second kernel module's software Real48 routines, the
; very source that TAKT.EXE links, for the host test to run in Unicorn:
;   offset 0: CALL Real48Compare, HLT     offset 4: CALL Real48Sub, HLT
; The test starts at one of the calls and stops at the HLT after it. Each
; stop address is reached from its own call only: Unicorn checks for the
; stop address when it translates code, and keeps translations between runs.

bits 16
cpu 186
org 0

        call    near Real48Compare
        hlt
        call    near Real48Sub
        hlt

%include "kernels2/Real48Compare.inc"
%include "kernels2/Real48Subtract.inc"
