/*
 * Supplies the current day, the local date unless SetToday has fixed another, and converts days to
 * and from QDate.
 */
#include "app/shell/clock.h"

#include <cmath>

namespace shell {
namespace {

// Negative means not fixed; day 0 counts as fixed.
rtl::TDateTime fixedDay = -1;

}  // namespace

rtl::TDateTime Today() {
    return fixedDay >= 0 ? fixedDay : rtl::Date();
}

void SetToday(rtl::TDateTime day) {
    fixedDay = day < 0 ? -1 : std::floor(day);
}

QDate AlsQDate(rtl::TDateTime day) {
    int y = 0, m = 0, d = 0;
    rtl::DecodeDate(day, y, m, d);
    return QDate(y, m, d);
}

rtl::TDateTime AlsDatum(const QDate& day) { return rtl::EncodeDate(day.year(), day.month(), day.day()); }

}  // namespace shell
