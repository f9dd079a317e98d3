/*
 * Works out a changed price in whole units of the money type's four decimals, where a raw value of
 * 100 is one cent, so no floating point is involved.
 */
#include "app/masterdata/price_change.h"

#include "platform/rtl/currency_rounding.h"
#include "platform/rtl/number_input.h"

namespace masterdata {

using rtl::Currency;

Currency ProzentLesen(const rtl::AnsiString& text) {
    Currency prozent;
    return rtl::ReadTypedAmount(text, prozent) ? prozent : Currency();
}

Currency PreisRunden(Currency wert) {
    if (wert <= Currency::FromInt(1)) return wert;
    // 12,34 gives 1234 cents and a step of 50; the remainder 34 lacks 16 to the step, so the
    // result is 12,50.
    const int64_t schritt =
        wert < Currency::FromInt(10) ? 5 : (wert < Currency::FromInt(100) ? 50 : 100);
    const int64_t cent = rtl::RoundCurrency(wert, 2, rtl::TRoundMode::HalvesToEven).Raw() / 100;
    const int64_t rest = cent % schritt;
    const Currency gerundet = Currency::FromRaw(cent * 100);
    return rest == 0 ? gerundet : gerundet + Currency::FromRaw((schritt - rest) * 100);
}

Currency PreisAendern(Currency alt, const TPreisAenderung& aenderung) {
    const Currency hundert = Currency::FromInt(100);
    const Currency faktor =
        aenderung.Plus ? hundert + aenderung.Prozent : hundert - aenderung.Prozent;
    Currency neu = Currency::MulDiv(alt, faktor, hundert);
    // Runden comes before Minus 1ct, so 12,50 can end as 12,49; the other way round it would be
    // raised again.
    if (aenderung.Runden) neu = PreisRunden(neu);
    if (aenderung.Minus1ct) neu -= Currency::FromRaw(100);
    return neu;
}

}  // namespace masterdata
