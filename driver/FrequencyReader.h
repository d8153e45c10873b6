// Reads the processor frequency typed at the prompt: one number token from
// the keyboard line, the rest of the line discarded.
#pragma once
#include "real48/Real48.h"

// Skips blanks, control characters and empty lines (reading goes on with the
// next line); an end-of-file mark before any token gives 0. The token (the
// run of characters above the blank, at most 64) must be a decimal number in
// full, or the program ends with run-time error 106; a magnitude beyond the
// largest Real48 ends it with 205 when stored.
Real48 ReadFrequency();
