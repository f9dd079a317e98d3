#pragma once
// Values the automation server hands over, made into the target's types.
//
// Every value goes through its text under the German settings first (an
// array, which the server should never send for a field, is refused).
// Integers are strict 32-bit decimals: leading blanks, an optional minus,
// then digits only; no hex, nothing after. Floats and money use the
// decimal comma and no thousands separator; money is read digit by digit
// into rtl::Currency (half away from zero beyond four places), so no
// double lies between the text and the amount. Dates are
// "d.M.yyyy[ h:mm[:ss]]" of real calendar days.
//
// A failure raises ValueError, whose text is a German reason naming the
// field and the value.

#include <stdexcept>
#include <string>

#include "platform/db/variant.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace hwp {

class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text longer than this drops its record.
inline constexpr size_t kMaxText = 1000000;

rtl::AnsiString Text(const std::string& field, const db::TVariant& v);
int32_t Ganzzahl(const std::string& field, const db::TVariant& v);
double Gleitzahl(const std::string& field, const db::TVariant& v);
rtl::Currency Geld(const std::string& field, const db::TVariant& v);
rtl::TDateTime DatumZeit(const std::string& field, const db::TVariant& v);

// The same for a text already in hand (the "Temp" prices).
rtl::Currency GeldAusText(const std::string& field, const rtl::AnsiString& text);

}  // namespace hwp
