#pragma once
// The birthday list at start: the customers' contacts whose birthday falls
// within n days before or after today (today only for n below 1).
//
// Each birthday is taken at its nearest occurrence, so the window runs over
// the turn of the year; a birthday on 29 February counts as 28 February in
// a year without that day.

#include "platform/rtl/cp1252.h"
#include "platform/rtl/date_time.h"

namespace shell {

// The SELECT over Ansprechpartner and Kunden for that window, ordered by
// the birth date.
rtl::AnsiString GeburtstagsSql(rtl::TDateTime heute, int vorlauf);

}  // namespace shell
