// The posting rules on their own: set-up by kind, the computation, the
// texts the forms show.

#include <gtest/gtest.h>

#include "app/accounting/op_buchung.h"
#include "platform/rtl/ansi_literal.h"

namespace {

using namespace rtl::literals;
using accounting::TOPPosten;
using accounting::TOPSeite;
using rtl::Currency;

// Builds an item with nothing paid yet: GesBrutto starts as a copy of Offen, so a test that needs
// the two to differ must change one afterwards. Amounts are written with a decimal comma, as in
// "59,5".
TOPPosten Posten(int nummer, char art, const char* offen, const char* kopfFeld1 = "") {
    TOPPosten p;
    p.Nummer = nummer;
    p.DokArt = art;
    p.Offen = Currency::Parse(offen);
    p.GesBrutto = p.Offen;
    p.KopfFeld1 = kopfFeld1;
    return p;
}

TEST(OPBuchung, SetUpByKindAndSide) {
    struct Fall {
        TOPPosten p;
        TOPSeite seite;
        const char *art, *journal, *kopf, *text;
        bool skonto;
    };
    // Same kind 'R' as item 1041, so the flag alone must turn the posting text into "ZE zu
    // Dauerrechnung: 1050", while the heading still says "Rechnung".
    TOPPosten dauer = Posten(1050, 'R', "59,5");
    dauer.IstDauerrechnung = true;
    // Items 7 and 8 appear twice with the same data: KopfFeld1 follows the number in parentheses
    // for Lieferant and is dropped for Kreditor. A discount is possible for kinds 'R' and 'S', not
    // for 'G' and 'T'.
    const Fall faelle[] = {
        {Posten(1041, 'R', "119"), TOPSeite::Kunde, "ZE", "R", "Ausbuchen der Rechnung Nr.:1041", "ZE zu Rechnung: 1041", true},
        {dauer, TOPSeite::Kunde, "ZE", "R", "Ausbuchen der Rechnung Nr.:1050", "ZE zu Dauerrechnung: 1050", true},
        {Posten(2001, 'G', "50"), TOPSeite::Kunde, "EM", "G", "Ausbuchen der Gutschrift Nr.:2001", "ZA zu Gutschrift: 2001", false},
        {Posten(7, 'S', "238", "RE-4711-A"), TOPSeite::Lieferant, "ZA", "S", "Ausbuchen der Rechnung Nr.:7(RE-4711-A)",
         "ZA zu Rechnung: 7(RE-4711-A)", true},
        {Posten(8, 'T', "23,8", "998"), TOPSeite::Lieferant, "EE", "T", "Ausbuchen der Gutschrift Nr.:8(998)",
         "EE durch Gutschrift: 8(998)", false},
        {Posten(7, 'S', "238", "RE-4711-A"), TOPSeite::Kreditor, "ZA", "S", "Ausbuchen der Rechnung Nr.:7", "ZA zu Rechnung: 7", true},
        {Posten(8, 'T', "23,8", "998"), TOPSeite::Kreditor, "EE", "T", "Ausbuchen der Gutschrift Nr.:8", "EE durch Gutschrift: 8", false},
    };
    for (const Fall& f : faelle) {
        // The posting text differs in every row, so it is enough to identify the failing case.
        SCOPED_TRACE(f.text);
        const accounting::TOPEinrichtung e = accounting::Einrichten(f.p, f.seite);
        EXPECT_EQ(e.Buchungsart, f.art);
        EXPECT_EQ(e.JournalDokArt, f.journal);
        EXPECT_EQ(e.Kopf, f.kopf);
        EXPECT_EQ(e.Buchungstext, f.text);
        EXPECT_EQ(e.SkontoMoeglich, f.skonto);
    }
}

TEST(OPBuchung, AmountsAndTexts) {
    TOPPosten p = Posten(1041, 'R', "119");
    // Offen stays at 119. The results below are therefore worked out from the open amount, not
    // from this gross total: 119 - 116,62 - 2,38 = 0.
    p.GesBrutto = Currency::Parse("1234,56");
    EXPECT_EQ(accounting::WaehrungsText(p.GesBrutto), "1.234,56 \x80");
    EXPECT_EQ(accounting::FestText(p.GesBrutto), "1234,56");
    // Payment, discount -> open, paid, discount.
    const auto a = accounting::BetraegeBerechnen(p, "116,62", "2,38");
    // Stops the test here on an empty result, because the next lines dereference it.
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Offen, Currency());
    EXPECT_EQ(a->Bezahlt, Currency::Parse("116,62"));
    EXPECT_EQ(a->Skonto, Currency::Parse("2,38"));
    // An overpayment is accepted and leaves a negative open amount: 119 - 120 - 0 = -1.
    EXPECT_EQ(accounting::BetraegeBerechnen(p, "120", "0,00")->Offen, Currency::Parse("-1"));
    // Typed amounts read as typed: "." between thousands or the keypad's
    // decimal comma.
    EXPECT_EQ(accounting::BetraegeBerechnen(p, "1.5", "0,00")->Bezahlt, Currency::Parse("1,5"));
    EXPECT_EQ(accounting::BetraegeBerechnen(p, "2.000,00", "0,00")->Bezahlt,
              Currency::FromInt(2000));
    // Each text is tried as payment and as discount, since one unreadable field must void the
    // whole result. An empty field is refused too, not read as 0.
    for (const char* falsch : {"12,3x", "", "1.2.3", "abc"}) {
        SCOPED_TRACE(falsch);
        EXPECT_FALSE(accounting::BetraegeBerechnen(p, falsch, "0,00"));
        EXPECT_FALSE(accounting::BetraegeBerechnen(p, "1", falsch));
    }
    // "Rest ->" as money; an unreadable payment counts as 0.
    EXPECT_EQ(accounting::RestText(p, "100"), "19,00");
    EXPECT_EQ(accounting::RestText(p, "116,62"), "2,38");
    EXPECT_EQ(accounting::RestText(p, "x"), "119,00");
    EXPECT_EQ(accounting::RestText(p, "120"), "-1,00");
    EXPECT_EQ(accounting::RestFrage(Currency::Parse("80,9")),
              "Es verbleibt ein offener Betrag:\r\n80,90 \x80\r\n\r\nTrotzdem weiter?");
    EXPECT_EQ(accounting::RestFrage(Currency::Parse("1234,5")),
              "Es verbleibt ein offener Betrag:\r\n1.234,50 \x80\r\n\r\nTrotzdem weiter?");
}

TEST(OPBuchung, PercentDiscountAddsUpToTheOpenAmount) {
    struct Fall {
        const char *offen, *prozent, *zahl, *skonto;
    };
    // The discount is rounded first and the payment is the remainder: 3 % of 16,50 is 0,495,
    // rounded to 0,50, which leaves 16,00. An unreadable percentage counts as no discount, so the
    // full 0,30 is to be paid.
    const Fall faelle[] = {{"119", "2", "116,62", "2,38"},
                           {"16,5", "3", "16,00", "0,50"},  // 0,495 would leave 16,01 + 0,50
                           {"0,3", "x", "0,30", "0,00"},
                           {"100", "2,5", "97,50", "2,50"}};
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.offen);
        const TOPPosten p = Posten(1, 'R', f.offen);
        const accounting::TOPProzent t = accounting::ProzentSkonto(p, f.prozent);
        EXPECT_EQ(t.Zahlbetrag, f.zahl);
        EXPECT_EQ(t.Skontobetrag, f.skonto);
        // Feeds both texts back in as if typed, so they must be readable as amounts and together
        // use up the open amount exactly.
        EXPECT_EQ(accounting::BetraegeBerechnen(p, t.Zahlbetrag, t.Skontobetrag)->Offen, Currency());
    }
}

}  // namespace
