// Program-wide values of the measurement run, shared by the run order and
// MeasureAndReport. All of them live for the whole run; those without an
// initial value start at zero.
#pragma once
#include "real48/Real48.h"

extern "C" {

// The processor clock in Hz: the entered figure in GHz times 10^9.
extern Real48 CpuHz;

// True selects the calibration run of the empty pass loop; set once before
// the first test, cleared by that test.
extern bool CalibrationPending;

// The shortest kernel run, in seconds, accepted as a measurement: 1.0, twice
// that during the calibration run, three times from the jump group on.
extern Real48 MinDuration;

// The assumed absolute error of one measured duration: 0.01 s.
extern const Real48 TimingError;

// Passes per second of the empty pass loop, and how much that rate rises
// when the calibration duration is taken as TimingError shorter. Written once,
// by the calibration run.
extern Real48 EmptyLoopRate;
extern Real48 EmptyLoopRateError;

}  // extern "C"
