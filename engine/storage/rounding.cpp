#include "engine/storage/rounding.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>


namespace zad {
namespace {

std::string FixedText(double x, int decimals) {
    const int length = std::snprintf(nullptr, 0, "%.*f", decimals, x);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", decimals, x);
    text.resize(static_cast<size_t>(length));
    return text;
}

// MERGE: stand-in until the string helpers land.
std::string FloatToShortText(double x) {
    if (x == std::trunc(x)) return FixedText(x, 0);
    std::string probe = FixedText(std::fabs(x), 11);
    const int before = static_cast<int>(probe.find('.'));
    std::string text = FixedText(x, before < 15 ? 15 - before : 0);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
    }
    return text;
}

}  // namespace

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

    const double cut = std::strtod(text.c_str(), nullptr);
    x = std::strtod(FixedText(cut, decimals).c_str(), nullptr);
}

}  // namespace zad
