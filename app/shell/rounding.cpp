// Built with -frounding-math (CMakeLists.txt): the compiler must not fold
// the arithmetic below under the default rounding mode.
#include "app/shell/rounding.h"

#include <cfenv>
#include <cmath>

namespace shell {
namespace {

// Rounds upward while it lives; the mode before comes back at its end, also
// when the computation raises.
class UpwardRounding {
public:
    UpwardRounding() : previous_(std::fegetround()) { std::fesetround(FE_UPWARD); }
    ~UpwardRounding() { std::fesetround(previous_); }
    UpwardRounding(const UpwardRounding&) = delete;
    UpwardRounding& operator=(const UpwardRounding&) = delete;

private:
    int previous_;
};

}  // namespace

long double Runden(long double value, int8_t power) {
    if (value == 0) return 0;
    const long double sign = value < 0 ? -1.0L : 1.0L;
    const UpwardRounding upward;
    const long double factor = std::pow(10.0L, static_cast<long double>(power));
    return sign * std::trunc((std::fabs(value) + 1e-16L) / factor + 0.5L) * factor;
}

}  // namespace shell
