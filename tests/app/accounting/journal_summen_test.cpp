// Journal sums and texts: tax lines per row, totals with the last row's
// rates, credit notes negated, amounts to the cent with all their digits.

#include <gtest/gtest.h>

#include "app/accounting/journal_summen.h"

namespace {

using accounting::BetragText;
using accounting::Currency;
using accounting::SatzText;
using accounting::TJournalSummen;
using accounting::TJournalZeile;

Currency C(const char* text) { return Currency::Parse(text); }

TJournalZeile Zeile(const char* art, std::initializer_list<std::pair<int, const char*>> netto, double satz1 = 19) {
    TJournalZeile z;
    z.DokArt = art;
    z.Steuer = {0, satz1, 7, 0, 0, 16, 0, 0, 0, 0};
    for (const auto& [k, betrag] : netto) {
        z.Netto[k] = C(betrag);
        z.GesNetto += C(betrag);
    }
    z.GesBrutto = z.GesNetto;
    return z;
}

TEST(JournalSummen, AmountsAndRatesAsTheJournalsWriteThem) {
    struct Fall {
        Currency betrag;
        const char* text;
    };
    const Fall faelle[] = {{C("123456789,12"), "123456789,12"}, {C("-0,004"), "0,00"},     {C("0,005"), "0,01"},
                           {C("-47,6"), "-47,60"},              {-Currency(), "0,00"},    {C("1234567890123,45"), "1234567890123,45"}};
    for (const Fall& f : faelle) EXPECT_EQ(BetragText(f.betrag), f.text);
    EXPECT_EQ(SatzText(19), "19");
    EXPECT_EQ(SatzText(7), "7");
    EXPECT_EQ(SatzText(16.5), "16,5");
    EXPECT_EQ(SatzText(0), "0");
    // A stored double is read to four places: ten times 0,1 is exactly 1.
    Currency summe;
    for (int i = 0; i < 10; ++i) summe += accounting::Geldwert(0.1);
    EXPECT_EQ(BetragText(summe), "1,00");
}

TEST(JournalSummen, TaxLinesAndTotalsNameTheLastRowsRates) {
    TJournalSummen s;
    s.Leeren();
    EXPECT_EQ(s.Hinzufuegen(accounting::Vorzeichen(Zeile("G", {{1, "40"}}, 16))), "Netto SC1[16%]=-40,00; ");
    EXPECT_EQ(s.Hinzufuegen(Zeile("R", {{1, "100"}, {2, "50"}})), "Netto SC1[19%]=100,00; Netto SC2[7%]=50,00; ");
    EXPECT_EQ(s.Hinzufuegen(Zeile("R", {{0, "20"}, {5, "80"}})), "Netto SC0[0%]=20,00; Netto SC5[16%]=80,00; ");
    EXPECT_EQ(s.NettoText(),
              "Netto ges. =210,00; Netto SC0[0%]=20,00; Netto SC1[19%]=60,00; Netto SC2[7%]=50,00; "
              "Netto SC5[16%]=80,00; ");
    EXPECT_EQ(s.BruttoText(), "Brutto ges. =210,00");
    // A credit note and an invoice of the same net give 0 and leave the code
    // out of the totals line.
    s.Leeren();
    s.Hinzufuegen(Zeile("R", {{1, "100"}}));
    s.Hinzufuegen(accounting::Vorzeichen(Zeile("G", {{1, "100"}})));
    EXPECT_EQ(s.NettoText(), "Netto ges. =0,00; ");
    s.Leeren();
    EXPECT_EQ(s.NettoText(), "Netto ges. =0,00; ");
    EXPECT_EQ(s.BruttoText(), "Brutto ges. =0,00");
}

}  // namespace
