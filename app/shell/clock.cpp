#include "app/shell/clock.h"

#include <cmath>

namespace shell {
namespace {

rtl::TDateTime fixedDay = -1;

}  // namespace

rtl::TDateTime Today() {
    return fixedDay >= 0 ? fixedDay : rtl::Date();
}

void SetToday(rtl::TDateTime day) {
    fixedDay = day < 0 ? -1 : std::floor(day);
}

}  // namespace shell
