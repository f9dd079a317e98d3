// The cash book's table: the opening row, balances, receipt numbers, what a
// line must hold to be saved, and the whole-month save.

#include <stdexcept>

#include "tests/app/accounting/kasse_client.h"

namespace {

using accounting::TKassenZeile;
using rtl::Currency;

// Checks the functions that keep the cash book's table, without a form. The path is that of a
// save: ZeilenLesen turns typed lines into rows or names the first fault, and MonatSchreiben
// compares the rows loaded earlier with those stored and then replaces the month. Balances and the
// next receipt number come from the table, where the opening balance is the row of year, month and
// day 0. MonatZusammenfuehren works on lists alone, so its cases run without the fixture.
class KasseBuchTest : public testsupport::KasseClientTest {};

// The fixture has already stored rows, so the first call writes nothing. The opening row's receipt
// 0 does not count for the next number: with that row alone it stays 0 and does not become 1.
TEST_F(KasseBuchTest, OpeningRowIsWrittenOnceOnAnEmptyTable) {
    EXPECT_FALSE(accounting::KasseAnlegen(h_.Datenbank));
    Sql("DELETE FROM Kasse");
    EXPECT_EQ(accounting::NaechsteBelegNr(h_.Datenbank), 0);
    EXPECT_TRUE(accounting::KasseAnlegen(h_.Datenbank));
    EXPECT_FALSE(accounting::KasseAnlegen(h_.Datenbank));
    EXPECT_EQ(Werte("SELECT $Jahr, $Monat, $Tag, BelegNr, Buchungstext, Betrag FROM Kasse"), "0;0;0;0;Anfangsbestand;0");
    EXPECT_EQ(accounting::NaechsteBelegNr(h_.Datenbank), 0);
}

TEST_F(KasseBuchTest, BalancesAndNextReceiptNumber) {
    EXPECT_EQ(accounting::NaechsteBelegNr(h_.Datenbank), 7);
    FebruarSpeichern();
    EXPECT_EQ(Monat(2026, 2), testsupport::kFebruarGespeichert);
    struct Fall {
        int jahr, monat;
        const char* anfang;
    };
    // A month's opening balance is the opening row plus the bookings of earlier months: 1000 + 500
    // - 120 = 1380 for January 2026, and with February's 591,91 it is 1971,91 from March on.
    // December 2025 does not count its own rows.
    for (const Fall& f : {Fall{2025, 12, "1000"}, Fall{2026, 1, "1380"}, Fall{2026, 2, "1380"},
                          Fall{2026, 3, "1971,91"}, Fall{2027, 1, "1971,91"}}) {
        EXPECT_EQ(accounting::Anfangsbestand(h_.Datenbank, f.jahr, f.monat), Currency::Parse(f.anfang))
            << f.jahr << "/" << f.monat;
    }
    EXPECT_EQ(accounting::NaechsteBelegNr(h_.Datenbank), 12);
    // Raising the opening row by 100 raises the later balance by the same amount, 1971,91 to
    // 2071,91; no month has to be saved again for that.
    accounting::AnfangsbestandSchreiben(h_.Datenbank, Currency::Parse("1100"));
    EXPECT_EQ(accounting::AnfangsbestandLesen(h_.Datenbank), Currency::FromInt(1100));
    EXPECT_EQ(accounting::Anfangsbestand(h_.Datenbank, 2026, 3), Currency::Parse("2071,91"));
}

TEST_F(KasseBuchTest, LinesReadAsTypedOrNameTheLineAndTheField) {
    struct Fall {
        accounting::TKassenTexte zeile;
        const char* fehler;  // nullptr: the line reads
        int spalte;
        const char* betrag;
    };
    // A dot before three digits groups thousands, so 1.234 is 1234, while 12.5 reads as 12,5; a
    // comma before a dot is refused. A line without a day is skipped whatever else it holds. The
    // last allowed day is that of the month, 28 for February 2026. The column at fault counts from
    // 0: 1 is the receipt, 3 the amount, 4 the rate.
    const Fall faelle[] = {
        {{"3", "12", "", "1.234,56", "19", "O'Brien Tankstelle"}, nullptr, 0, "1234,56"},
        {{"3", "12", "", "1.234", "", "x"}, nullptr, 0, "1234"},
        {{"3", "12", "", "-12,5", "7", "x"}, nullptr, 0, "-12,5"},
        {{"28", "12", "", "5", "0", "x"}, nullptr, 0, "5"},
        {{"", "12", "", "abc", "x", "not saved"}, nullptr, 0, nullptr},
        {{"29", "12", "", "5", "0", "x"}, "Tag muss zwischen 1 und 28 liegen", 0, nullptr},
        {{"32", "12", "", "5", "0", "x"}, "Tag muss zwischen 1 und 28 liegen", 0, nullptr},
        {{"0", "12", "", "5", "0", "x"}, "Tag muss zwischen 1 und 28 liegen", 0, nullptr},
        {{"3.", "12", "", "5", "0", "x"}, "Tag muss eine Zahl sein", 0, nullptr},
        {{"3", "x", "", "5", "0", "x"}, "Belegnummer muss eine Zahl sein", 1, nullptr},
        {{"3", "K1", "", "5", "0", "x"}, "Belegnummer muss eine Zahl sein", 1, nullptr},
        {{"3", "2a", "", "5", "0", "x"}, "Belegnummer muss eine Zahl sein", 1, nullptr},
        {{"3", "", "", "5", "0", "x"}, "Belegnummer muss eine Zahl sein", 1, nullptr},
        {{"3", "99999999999", "", "5", "0", "x"}, "Belegnummer muss eine Zahl sein", 1, nullptr},
        {{"3", "12", "", "12,3x", "0", "x"}, "Brutto muss ein Betrag sein (wie 12,50 oder -12,50)", 3, nullptr},
        {{"3", "12", "", "12.5", "0", "x"}, nullptr, 0, "12,5"},
        {{"3", "12", "", "1,234.50", "0", "x"}, "Brutto muss ein Betrag sein (wie 12,50 oder -12,50)", 3, nullptr},
        {{"3", "12", "", "", "0", "x"}, "Brutto muss ein Betrag sein (wie 12,50 oder -12,50)", 3, nullptr},
        {{"3", "12", "", "5", "7%", "x"}, "St (%) muss eine Zahl sein", 4, nullptr},
        // The first field at fault in the line is named.
        {{"3", "K1", "", "x", "x", "x"}, "Belegnummer muss eine Zahl sein", 1, nullptr},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.zeile.Tag + "|" + f.zeile.BelegNr + "|" + f.zeile.Betrag + "|" + f.zeile.MwSt);
        std::vector<TKassenZeile> zeilen;
        const accounting::TKassenFehler fehler = accounting::ZeilenLesen({f.zeile}, 2026, 2, zeilen);
        if (f.fehler == nullptr) {
            // Zeile is -1 when the lines read; otherwise it counts from 0, while the message
            // counts from 1.
            EXPECT_EQ(fehler.Zeile, -1);
            EXPECT_EQ(fehler.Meldung, "");
        } else {
            EXPECT_EQ(fehler.Zeile, 0);
            EXPECT_EQ(fehler.Spalte, f.spalte);
            EXPECT_EQ(fehler.Meldung, std::string("Zeile 1: ") + f.fehler);
        }
        if (f.betrag != nullptr) {
            ASSERT_EQ(zeilen.size(), 1u);
            EXPECT_EQ(zeilen[0].Betrag, Currency::Parse(f.betrag));
            EXPECT_EQ(zeilen[0].Text, f.zeile.Text);
        } else if (f.fehler == nullptr) {
            EXPECT_TRUE(zeilen.empty());
        }
    }
    // The third line fails: it is named by its number in the grid, lines
    // without a day counted too; a 31st is a day of March.
    std::vector<TKassenZeile> zeilen;
    const accounting::TKassenFehler fehler = accounting::ZeilenLesen(
        {{"31", "1", "", "1", "", ""}, {"", "", "", "", "", ""}, {"1", "2a", "", "1", "", ""}}, 2026, 3, zeilen);
    EXPECT_EQ(fehler.Zeile, 2);
    EXPECT_EQ(fehler.Meldung, "Zeile 3: Belegnummer muss eine Zahl sein");
}

TEST_F(KasseBuchTest, SaveStoresTextsAsTypedAndKeepsTheMonthWholeOnFailure) {
    std::vector<TKassenZeile> zeilen;
    // Quotes, the semicolon and the double hyphen must reach the table as plain text, and
    // MonatLesen must give back equal rows. A rate left empty is stored as 0.
    ASSERT_EQ(accounting::ZeilenLesen({{"3", "12", "", "1.234,56", "19", "O'Brien Tankstelle"},
                                       {"4", "13", "x'", "1.234", "", "Kaffee; 'Filter' --"}},
                                      2026, 3, zeilen)
                  .Zeile,
              -1);
    ASSERT_EQ(accounting::MonatSchreiben(h_.Datenbank, 2026, 3, {}, zeilen), accounting::TSpeichern::Gespeichert);
    EXPECT_EQ(Werte("SELECT BelegNrZusatz, Buchungstext, Betrag, MwSt, $Tag FROM Kasse WHERE $Jahr = 2026 AND $Monat = 3 "
                    "ORDER BY $Tag"),
              ";O'Brien Tankstelle;1234,56;19;3|x';Kaffee; 'Filter' --;1234;0;4");
    EXPECT_EQ(accounting::MonatLesen(h_.Datenbank, 2026, 3), zeilen);

    // A failure after the delete: the month stays as it was.
    const rtl::AnsiString dezember = Monat(2025, 12);
    // MonatSchreiben calls the hook with the place it has reached; throwing at "geloescht" stops
    // it when the old rows are already deleted. The new month is empty here, so without a rollback
    // December would read as no rows.
    accounting::KasseHaken = [](const char* stelle) {
        if (std::string(stelle) == "geloescht") throw std::runtime_error("Platte voll");
    };
    const std::vector<TKassenZeile> alt = accounting::MonatLesen(h_.Datenbank, 2025, 12);
    EXPECT_THROW(accounting::MonatSchreiben(h_.Datenbank, 2025, 12, alt, {}), std::runtime_error);
    // The hook is global and would make the later saves of this test fail too.
    accounting::KasseHaken = nullptr;
    EXPECT_EQ(Monat(2025, 12), dezember);

    // Stored rows other than the ones loaded: nothing written.
    std::vector<TKassenZeile> anders = alt;
    // No row stored for December has 501, so the comparison with the table fails and the empty
    // month is not written.
    anders[0].Betrag = Currency::FromInt(501);
    EXPECT_EQ(accounting::MonatSchreiben(h_.Datenbank, 2025, 12, anders, {}), accounting::TSpeichern::Geaendert);
    EXPECT_EQ(Monat(2025, 12), dezember);
    // The same rows in another order are the same month.
    std::vector<TKassenZeile> umgekehrt(alt.rbegin(), alt.rend());
    EXPECT_EQ(accounting::MonatSchreiben(h_.Datenbank, 2025, 12, umgekehrt, {}), accounting::TSpeichern::Gespeichert);
    EXPECT_EQ(Monat(2025, 12), "");
}

}  // namespace

namespace {

// A month saved elsewhere since it was loaded: what the form changed is
// applied to the month as stored now, nothing of either side is lost.
TEST(KasseZusammenfuehren, TheStoredMonthWithTheLinesChangedHere) {
    // b, e, b5 and b7 share day and receipt number 2, so they differ in text or amount alone.
    const auto zeile = [](int tag, const char* text, int betrag = 1) {
        TKassenZeile z;
        z.Tag = tag;
        z.BelegNr = tag;
        z.Text = text;
        z.Betrag = Currency::FromInt(betrag);
        return z;
    };
    const TKassenZeile a = zeile(1, "a"), b = zeile(2, "b"), c = zeile(3, "c"), d = zeile(4, "d");
    const TKassenZeile e = zeile(2, "e"), b5 = zeile(2, "b", 5), b7 = zeile(2, "b", 7);
    struct Fall {
        const char* name;
        std::vector<TKassenZeile> alt, neu, jetzt;
        const char* ergebnis;
    };
    // Expected is jetzt without the lines that went from alt to neu and with the lines that came,
    // in the order of the days. With b changed to b5 here and to b7 there, b is no longer found to
    // remove and both new versions stay. Equal lines are counted, not taken as one: dropping one
    // of two a leaves the other.
    const Fall faelle[] = {
        {"added both", {a, b, c}, {a, b, c, d}, {a, b, c, e}, "a1|b1|e1|c1|d1"},
        {"deleted here", {a, b, c}, {a, c}, {a, b, c, e}, "a1|e1|c1"},
        {"changed here", {a, b, c}, {a, b5, c}, {a, b, c}, "a1|b5|c1"},
        {"changed at both", {a, b, c}, {a, b5, c}, {a, b7, c}, "a1|b7|b5|c1"},
        {"deleted there, changed here", {a, b, c}, {a, b5, c}, {a, c}, "a1|b5|c1"},
        {"deleted at both", {a, b, c}, {a, c}, {a, c}, "a1|c1"},
        {"one of two equal deleted here", {a, a}, {a}, {a, a, e}, "a1|e1"},
        {"nothing here", {a, b}, {a, b}, {a, e}, "a1|e1"},
    };
    for (const Fall& f : faelle) {
        std::string out;
        for (const TKassenZeile& z : accounting::MonatZusammenfuehren(f.alt, f.neu, f.jetzt)) {
            out += (out.empty() ? "" : "|") + z.Text + std::to_string(static_cast<int>(z.Betrag.ToDouble()));
        }
        EXPECT_EQ(out, f.ergebnis) << f.name;
    }
}

}  // namespace
