// Prints the Real48 checksum as the host computes it, for the DOS check.
#include <cstdio>

#include "Real48Checksum.h"

int main() { std::printf("%08X\n", static_cast<unsigned>(real48_checksum::Real48Checksum())); }
