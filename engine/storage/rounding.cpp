#include "engine/storage/rounding.h"

#include <cmath>
#include <string>

#include "engine/storage/foundation_helpers.h"
#include "engine/storage/number_text.h"

namespace zad {

int32_t ProgressStep(int32_t total) {
    const int32_t step = total / 100;
    return step < 1 ? 1 : step;
}

int32_t RoundToInteger(double x) {
    constexpr double kMax = 2147483647.0;
    if (std::isnan(x)) return 0;
    if (x > kMax) return 2147483647;
    if (x < -kMax) return -2147483647;
    return static_cast<int32_t>(std::nearbyint(x));
}

void RoundToDecimals(double& x, uint16_t decimals) {
    if (!std::isfinite(x)) return;
    std::string text = FloatToShortText(x);
    const size_t point = text.find('.');
    if (point == std::string::npos || text.size() - point - 1 <= decimals) return;

    // The first dropped digit decides; a "5" becomes "6" so that the fixed
    // formatting below rounds away from zero whatever the binary tail holds.
    const size_t dropped = point + decimals + 1;
    if (text[dropped] >= '5') text[dropped] = '6';
    text.resize(dropped + 1);

    const double cut = ValToFloat(text);
    x = ValToFloat(FloatToTextDecimals(decimals, cut));
}

}  // namespace zad
