#pragma once
// RoundCurrency with a choice of how a half rounds: the price changes round
// their cents halves to the even neighbour, as the floating-point unit
// rounds when it stores money.

#include "platform/rtl/currency.h"

namespace rtl {

enum class TRoundMode { HalvesAway, HalvesToEven };

// RoundCurrency(x, decimals) for HalvesAway; with HalvesToEven a half goes
// to the even neighbour (120,5 cents give 120, 121,5 give 122). Same
// arguments and failures.
Currency RoundCurrency(Currency x, int decimals, TRoundMode mode);

}  // namespace rtl
