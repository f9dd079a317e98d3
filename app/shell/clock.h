#pragma once
// The one clock of the application: "today" for reminders and due dates.
// Tests set it; otherwise it is the local date.

#include <QDate>

#include "platform/rtl/date_time.h"

namespace shell {

rtl::TDateTime Today();
// Sets today (whole days); a negative value gives the local date back.
void SetToday(rtl::TDateTime day);

// A day as the date pickers hold it, and back.
QDate AlsQDate(rtl::TDateTime day);
rtl::TDateTime AlsDatum(const QDate& day);

}  // namespace shell
