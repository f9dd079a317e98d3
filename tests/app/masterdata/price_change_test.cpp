// The change of one price: percentage, step-up rounding, minus a cent, and
// the cent rounding the article change adds.

#include "app/masterdata/price_change.h"

#include <gtest/gtest.h>

#include "platform/rtl/currency.h"

namespace {

using masterdata::TPreisAenderung;
using rtl::Currency;

Currency Geld(const char* text) {
    return Currency::Parse(text);
}

struct Fall {
    const char* alt;
    const char* prozent;
    bool plus;
    bool runden;
    bool minus1ct;
    // The article change (rounded to the cent) and the document change.
    const char* kalk;
    const char* preis;
};

TEST(PriceChange, StepsOfTheArticleAndTheDocumentChange) {
    const Fall faelle[] = {
        {"12,34", "0", true, true, true, "12,49", "12,49"},
        {"1,00", "0", true, true, false, "1,00", "1,00"},
        {"1,01", "0", true, true, false, "1,05", "1,05"},
        {"9,96", "0", true, true, false, "10,00", "10,00"},
        {"99,99", "0", true, true, false, "100,00", "100,00"},
        {"100,01", "0", true, true, false, "101,00", "101,00"},
        {"1,23", "0", true, true, false, "1,25", "1,25"},
        {"12,34", "0", true, true, false, "12,50", "12,50"},
        {"123,45", "0", true, true, false, "124,00", "124,00"},
        {"10,00", "0", true, true, false, "10,00", "10,00"},
        // 120,5 cents round to the even 120, a multiple of 5; 121,5 to 122,
        // raised to 125.
        {"1,2050", "0", true, true, false, "1,20", "1,20"},
        {"1,2150", "0", true, true, false, "1,25", "1,25"},
        {"0,80", "10", true, true, false, "0,88", "0,88"},
        {"12,34", "3", true, false, false, "12,71", "12,7102"},
        {"1,00", "12,5", true, false, false, "1,13", "1,125"},
        // Computed exactly and rounded once, halves to even.
        {"1,0003", "50", true, false, false, "1,50", "1,5004"},
        {"20,00", "15", false, false, false, "17,00", "17,00"},
        {"20,00", "abc", false, false, false, "20,00", "20,00"},
        {"9,99", "0", true, true, false, "10,00", "10,00"},
        {"0", "10", true, true, true, "-0,01", "-0,01"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.alt) + " " + f.prozent);
        TPreisAenderung a;
        a.Prozent = masterdata::ProzentLesen(f.prozent);
        a.Plus = f.plus;
        a.Runden = f.runden;
        a.Minus1ct = f.minus1ct;
        const Currency neu = masterdata::PreisAendern(Geld(f.alt), a);
        EXPECT_EQ(neu, Geld(f.preis));
        EXPECT_EQ(rtl::RoundCurrency(neu, 2), Geld(f.kalk));
    }
}

TEST(PriceChange, PercentageTextAndRangeLimits) {
    EXPECT_EQ(masterdata::ProzentLesen("12,5"), Geld("12,5"));
    EXPECT_EQ(masterdata::ProzentLesen(""), Currency());
    // Read as typed: the keypad's point is the decimal comma.
    EXPECT_EQ(masterdata::ProzentLesen("3.5"), Geld("3,5"));
    EXPECT_EQ(masterdata::ProzentLesen("3,5x"), Currency());
    TPreisAenderung a;
    a.Prozent = Geld("900000000");
    EXPECT_THROW(masterdata::PreisAendern(Geld("900000000"), a), rtl::EOverflow);
    a = {};
    a.Runden = true;
    EXPECT_THROW(masterdata::PreisRunden(Currency::FromRaw(INT64_MAX - 10)), rtl::EOverflow);
}

}  // namespace
