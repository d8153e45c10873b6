// The one writer of real numbers: a Real48 in a short form for people, with
// one or no decimal below a thousand, otherwise divided by a thousand, a
// million or a billion to three significant digits and followed by the
// Russian word for that power. Writes at the current colour, no line end and
// no blank before the number.
#pragma once
#include "real48/Real48.h"

void WriteScaled(Real48 x);
