#pragma once
// Rounding helpers of the engine.

#include <cstdint>

namespace zad {

// total div 100, at least 1: long loops report progress every that many steps.
int32_t ProgressStep(int32_t total);

// x rounded to the nearest integer, halves to the even neighbour; clamped to
// -2147483647..2147483647 (the lowest int32 is never returned). NaN gives 0.
int32_t RoundToInteger(double x);

// Rounds x in place to the given number of decimals, halves away from zero, on
// its shortest decimal text: 1.005 gives 1.01 although the binary value lies
// just below 1.005.
void RoundToDecimals(double& x, uint16_t decimals);

}  // namespace zad
