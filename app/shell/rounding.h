#pragma once
// Floating-point rounding to a power of ten, halves away from zero, for the
// values that are not money (incoming invoices, the article calculation).
// Money rounds through rtl::RoundCurrency.

#include <cstdint>

namespace shell {

// value rounded to a multiple of 10^power (power -2: cents). Halves go away
// from zero; 1e-16 added to the magnitude lifts values such as 2.345 that
// the binary number holds slightly below the half. 0 gives 0.
long double Runden(long double value, int8_t power);

}  // namespace shell
