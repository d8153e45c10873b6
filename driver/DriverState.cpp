#include "driver/DriverState.h"

extern "C" {

Real48 CpuHz;
bool CalibrationPending;
constinit Real48 MinDuration = Real48FromInt32(1);

// 0.01 rounded to 40 significant bits: 1.28 x 2^-7.
constinit const Real48 TimingError = {{0x717A, 0x0A3D, 0x23D7}};

Real48 EmptyLoopRate;
Real48 EmptyLoopRateError;

}  // extern "C"
