/*
 * Checks the arithmetic behind a document's rows and footer: rounding, recomputing one row,
 * judging typed numbers, numbering the rows and summing them per tax code. Raster() turns rows of
 * text into a grid and Saetze() supplies the tax rates. The functions under test read the cells as
 * text in German notation and write formatted text back into the same grid, so the tests compare
 * cells as well as returned sums. Where a message is expected, it is scripted beforehand and
 * verified after the calls.
 */
#include "app/shell/document_totals.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <string>
#include <vector>

#include "app/shell/rounding.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

using namespace rtl::literals;
using rtl::Currency;
using shell::TPositionGrid;

// Amounts are written as they stand in the grid, with a decimal comma.
Currency C(std::string_view text) { return Currency::Parse(text); }

struct Zeile {
    std::string art, menge = "", preis = "", rabatt = "", sc = "";
};

// Only these five columns are filled. Number, description and line total stay empty until the code
// under test writes them, so an empty line total shows that a row was left out.
TPositionGrid Raster(const std::vector<Zeile>& zeilen) {
    TPositionGrid grid;
    grid.SetRowCount(static_cast<int>(zeilen.size()));
    for (int r = 0; r < grid.RowCount(); ++r) {
        const Zeile& z = zeilen[static_cast<size_t>(r)];
        grid.Cell(shell::kSpPosArt, r) = z.art;
        grid.Cell(shell::kSpMenge, r) = z.menge;
        grid.Cell(shell::kSpEPreis, r) = z.preis;
        grid.Cell(shell::kSpRabatt, r) = z.rabatt;
        grid.Cell(shell::kSpSC, r) = z.sc;
    }
    return grid;
}

shell::TSummenVorgaben Saetze() {
    // The index is the tax code that a row names in its code column, so a row with code 2 is taxed
    // at 7 %.
    shell::TSummenVorgaben v;
    v.Steuer[0] = C("16");  // code 0 carries no tax whatever its rate
    v.Steuer[1] = C("19");
    v.Steuer[2] = C("7");
    return v;
}

TEST(Runden, RoundsHalvesAwayFromZeroAndRestoresTheRoundingMode) {
    // The second argument is the power of ten to round to: -2 gives cents and 1 gives tens, so
    // 1234.5 becomes 1230. 2.345 has no exact binary form, so it is tried as long double and as
    // double, and both must reach 2.35. Rounding to the even neighbour would turn 2.5 into 2, not
    // 3.
    EXPECT_DOUBLE_EQ(static_cast<double>(shell::Runden(2.345L, -2)), 2.35);
    EXPECT_DOUBLE_EQ(static_cast<double>(shell::Runden(2.345, -2)), 2.35);
    EXPECT_DOUBLE_EQ(static_cast<double>(shell::Runden(-2.345, -2)), -2.35);
    EXPECT_DOUBLE_EQ(static_cast<double>(shell::Runden(1234.5, 1)), 1230.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(shell::Runden(2.5, 0)), 3.0);
    EXPECT_EQ(shell::Runden(0, -2), 0);
    // The rounding mode belongs to the whole thread; one left changed would alter later
    // calculations elsewhere.
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

// One row recomputed: cut to the decimals, the line total, 999, kinds.
TEST(PositionBerechnen, CutsToTheDecimalsAndComputesTheLineTotal) {
    struct Case {
        Zeile in;
        // Decimals kept for quantity and price. Further digits are cut, not rounded, before the
        // multiplication: 2,5 with 0 decimals becomes 2, 10,129 with 2 becomes 10,12, and the
        // total is 20,24.
        int nksMenge, nksPreis;
        std::string menge, preis, rabatt, gesamt;
    };
    // A discount of 10 turns 29,97 into 26,973 and so 26,97, while 999 stays in its cell and takes
    // nothing off. AL and EV rows get a total of 0,00, and text that is not a number counts as 0.
    // The last case gives -4,9995 and must show -5,00: the total is rounded although its inputs
    // are cut.
    const Case cases[] = {
        {{"MA", "2,5", "10,129", "0", "1"}, 0, 2, "2", "10,12", "0,00", "20,24"},
        {{"MA", "3", "9,99", "10", "1"}, 2, 2, "3,00", "9,99", "10,00", "26,97"},
        {{"MA", "3", "9,99", "999", "1"}, 2, 2, "3,00", "9,99", "999,00", "29,97"},
        {{"AL", "2", "5", "0", "1"}, 2, 2, "2,00", "5,00", "0,00", "0,00"},
        {{"EV", "2", "5", "0", "1"}, 2, 2, "2,00", "5,00", "0,00", "0,00"},
        {{"MA", "x", "", "-", "1"}, 2, 2, "0,00", "0,00", "0,00", "0,00"},
        {{"MA", "-1,5", "3,333", "0", "1"}, 3, 3, "-1,500", "3,333", "0,00", "-5,00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.menge + " x " + c.in.preis);
        TPositionGrid grid = Raster({c.in});
        shell::TPositionsRechnung r;
        r.NKSMenge = c.nksMenge;
        r.NKSEPreis = c.nksPreis;
        shell::PositionBerechnen(grid, 0, r);
        EXPECT_EQ(grid.Cell(shell::kSpMenge, 0), c.menge);
        EXPECT_EQ(grid.Cell(shell::kSpEPreis, 0), c.preis);
        EXPECT_EQ(grid.Cell(shell::kSpRabatt, 0), c.rabatt);
        EXPECT_EQ(grid.Cell(shell::kSpGPreis, 0), c.gesamt);
        EXPECT_EQ(grid.Cell(shell::kSpPosNr, 0), "1");
    }
}

TEST(PositionBerechnen, WrongTaxCodeAndOverflowAreToldAndNeverWrap) {
    testsupport::ScriptedMessages messages;
    messages.Expect("Achtung ...",
                    std::string("Unzulässige Eingabe im Steuercode:12 -- > Standardsteuercode (1)eingesetzt!"_ansi));
    messages.Expect("Achtung ...", std::string("Betrag zu groß!"_ansi));
    // Row 0 causes both messages. Its code 12 is replaced by 1, and 900000000 x 900000000 = 8.1e17
    // is more than an amount can hold, so the total becomes 0,00. The other rows carry values
    // their kinds do not use, to see them cleared.
    TPositionGrid grid = Raster({{"MA", "900000000", "900000000", "0", "12"},
                                 {"ZS", "1", "2", "5", "1"},
                                 {"FT", "1", "2", "5", "1"}});
    grid.Cell(shell::kSpBezeichnung, 0) = "Zeile\r\nzwei\r\ndrei";
    for (int r = 0; r < 3; ++r) shell::PositionBerechnen(grid, r, {});
    messages.Verify();
    EXPECT_EQ(grid.Cell(shell::kSpSC, 0), "1");
    EXPECT_EQ(grid.Cell(shell::kSpGPreis, 0), "0,00");
    // Only the first line break is taken out of the description; the second stays.
    EXPECT_EQ(grid.Cell(shell::kSpBezeichnung, 0), "Zeilezwei\r\ndrei");
    // A subtotal row keeps its discount, which applies to the sum above it, but loses quantity,
    // unit, price and code. A text row loses the discount too. Joining the cells checks that all
    // four are empty at once.
    const TPositionGrid::Row zs = grid.Zeile(1);
    EXPECT_EQ(zs[shell::kSpMenge] + zs[shell::kSpME] + zs[shell::kSpEPreis] + zs[shell::kSpSC], "");
    EXPECT_EQ(zs[shell::kSpRabatt], "5");
    EXPECT_EQ(grid.Cell(shell::kSpRabatt, 2), "");
    EXPECT_EQ(grid.Cell(shell::kSpPosNr, 1) + grid.Cell(shell::kSpBezeichnung, 1), "ZSZwischensumme");
    EXPECT_EQ(grid.Cell(shell::kSpPosNr, 2) + grid.Cell(shell::kSpBezeichnung, 2), "FTText");
}

// A typed number is taken as typed or refused with a message; never cut or
// read as 0 without a word.
TEST(Zahleingabefehler, RefusesWhatTheCutOrTheReadingWouldChange) {
    shell::TPositionsRechnung r;
    r.NKSMenge = 2;
    r.NKSEPreis = 3;
    r.NKSRabatt = 0;
    struct Case {
        // The column selects the number of decimals allowed and the name used in the message; an
        // empty fehler means the text is accepted.
        int col;
        std::string text, fehler;
    } cases[] = {
        {shell::kSpMenge, "4", ""},
        {shell::kSpMenge, "", ""},
        {shell::kSpMenge, "  ", ""},
        {shell::kSpMenge, " 1,5 ", ""},
        {shell::kSpMenge, "1,500", ""},
        {shell::kSpMenge, "1,0000000", ""},
        {shell::kSpMenge, "-2,25", ""},
        {shell::kSpMenge, "1.234,50", ""},
        {shell::kSpMenge, "1,004", "Menge: '1,004' hat mehr als 2 Nachkommastellen."},
        {shell::kSpMenge, "1,00004", "Menge: '1,00004' hat mehr als 2 Nachkommastellen."},
        {shell::kSpMenge, "1,0x", "Menge: '1,0x' ist keine Zahl."},
        {shell::kSpMenge, "-", "Menge: '-' ist keine Zahl."},
        {shell::kSpMenge, ",", "Menge: ',' ist keine Zahl."},
        // "." groups thousands where it groups, else it is the keypad's
        // decimal comma.
        {shell::kSpMenge, "1.000", ""},
        {shell::kSpMenge, "1.5", ""},
        {shell::kSpMenge, "1.2345", "Menge: '1.2345' hat mehr als 2 Nachkommastellen."},
        {shell::kSpMenge, "1.2.3", "Menge: '1.2.3' ist keine Zahl."},
        {shell::kSpMenge, "1,234.50", "Menge: '1,234.50' ist keine Zahl."},
        {shell::kSpMenge, "99999999999999999", "Menge: '99999999999999999' ist keine Zahl."},
        {shell::kSpEPreis, "12,345", ""},
        {shell::kSpEPreis, "1.062,50", ""},
        {shell::kSpEPreis, "12.50", ""},
        {shell::kSpEPreis, "12,3456", "Einzelpreis: '12,3456' hat mehr als 3 Nachkommastellen."},
        {shell::kSpRabatt, "10", ""},
        {shell::kSpRabatt, "999", ""},
        {shell::kSpRabatt, "10,0", ""},
        {shell::kSpRabatt, "10,5", "Rabatt: '10,5' muss eine ganze Zahl sein."},
        // Text cells take anything.
        {shell::kSpBezeichnung, "1,004", ""},
        {shell::kSpME, "x", ""},
    };
    // Trailing zeros lose nothing when cut, so 1,500 passes with 2 decimals and 1,004 does not.
    // 1,00004 must be refused although it would be 1 after rounding to four places. The row of
    // seventeen nines is refused for its size, with the same message as text that is no number.
    for (const Case& c : cases) {
        EXPECT_EQ(shell::Zahleingabefehler(c.col, c.text, r), c.fehler) << c.col << " " << c.text;
    }
    // With a limit of 1 the message uses the singular.
    r.NKSMenge = 1;
    EXPECT_EQ(shell::Zahleingabefehler(shell::kSpMenge, "1,25", r), "Menge: '1,25' hat mehr als 1 Nachkommastelle.");
    // More places than money keeps: the reading's four count.
    r.NKSMenge = 6;
    EXPECT_EQ(shell::Zahleingabefehler(shell::kSpMenge, "1,1234", r), "");
    EXPECT_EQ(shell::Zahleingabefehler(shell::kSpMenge, "1,12345", r),
              "Menge: '1,12345' hat mehr als 4 Nachkommastellen.");
}

TEST(PositionenNummerieren, AutomaticCountsQuantityRowsManualKeepsTypedNumbers) {
    TPositionGrid grid;
    // MA, EV and AL rows are counted, which gives 1 to 4 in rows 0, 2, 4 and 7. ZS, FT and NP show
    // their kind in place of a number, and a row without a kind is neither counted nor changed.
    const char* const arten[] = {"MA", "ZS", "EV", "FT", "AL", "NP", "", "MA"};
    grid.SetRowCount(8);
    for (int r = 0; r < 8; ++r) grid.Cell(shell::kSpPosArt, r) = arten[r];
    grid.Cell(shell::kSpPosNr, 0) = "1.1";
    grid.Cell(shell::kSpPosNr, 6) = "frei";
    // The manual pass has to run first, because the automatic one replaces the typed 1.1 with 1.
    shell::PositionenNummerieren(grid, true);
    EXPECT_EQ(grid.Cell(shell::kSpPosNr, 0), "1.1");
    EXPECT_EQ(grid.Cell(shell::kSpPosNr, 7), "");
    shell::PositionenNummerieren(grid, false);
    std::string spalte;
    for (int r = 0; r < grid.RowCount(); ++r) spalte += grid.Cell(shell::kSpPosNr, r) + "|";
    EXPECT_EQ(spalte, "1|ZS|2|FT|3|NP|frei|4|");
    EXPECT_EQ(grid.Cell(shell::kSpBezeichnung, 5), "neue Seite");
}

struct SummenFall {
    const char* name;
    std::vector<Zeile> zeilen;
    bool brutto = false, steuerfrei = false;
    // A percentage, or an amount of money when absolut is set; left empty, the default of
    // TSummenVorgaben stays.
    std::string zuschlag;
    bool absolut = false;
    std::string netto1, netto2, ust1, ust2, gesNetto, gesBrutto;
};

TEST(PositionenAnzeigen, SumsPerTaxCodeWithSubtotalsSurchargeGrossAndTaxFree) {
    const std::vector<Zeile> gemischt = {
        {"MA", "3", "9,99", "10", "1"}, {"MA", "2,5", "4,10", "0", "2"}, {"ZS", "", "", "5", ""},
        {"MA", "1", "100", "999", "1"}, {"AL", "2", "5", "0", "1"},
    };
    // In "gemischt" the rows give 26,97 at code 1 and 10,25 at code 2. The subtotal's 5 % leaves
    // 25,62 and 9,74, the next row adds 100, and 2,5 % of 125,62 adds 3,14, so code 1 ends at
    // 128,76. Gross prices are divided back, 11,90 / 1,19 = 10,00. In the last case the 10 at code
    // 0 enters only the overall sums, and the 7 without a code enters none.
    const SummenFall faelle[] = {
        {"netto", {{"MA", "1", "10", "0", "1"}, {"MA", "1", "5", "0", "2"}}, false, false, "", false,
         "10,00", "5,00", "1,90", "0,35", "15,00", "17,25"},
        {"gemischt", gemischt, false, false, "2,5", false,
         "128,76", "9,74", "24,46", "0,68", "138,50", "163,64"},
        {"brutto", {{"MA", "1", "11,90", "0", "1"}, {"MA", "1", "10,70", "0", "2"}}, true, false, "", false,
         "10,00", "10,00", "1,90", "0,70", "20,00", "22,60"},
        // gross documents ignore subtotal discounts and the surcharge
        {"brutto ZS", {{"MA", "1", "11,90", "0", "1"}, {"ZS", "", "", "10", ""}}, true, false, "5", false,
         "10,00", "0,00", "1,90", "0,00", "10,00", "11,90"},
        {"absolut", {{"MA", "2", "100", "0", "1"}}, false, false, "-20", true,
         "180,00", "0,00", "34,20", "0,00", "180,00", "214,20"},
        {"steuerfrei", {{"MA", "1", "10", "0", "1"}, {"MA", "1", "5", "0", "2"}}, false, true, "", false,
         "10,00", "5,00", "0,00", "0,00", "15,00", "15,00"},
        {"code 0, leerer Code", {{"MA", "1", "10", "0", "0"}, {"MA", "1", "7", "0", ""}}, false, false, "",
         false, "0,00", "0,00", "0,00", "0,00", "10,00", "10,00"},
    };
    for (const SummenFall& f : faelle) {
        SCOPED_TRACE(f.name);
        TPositionGrid grid = Raster(f.zeilen);
        shell::TSummenVorgaben v = Saetze();
        v.Bruttorechnung = f.brutto;
        v.Steuerfrei = f.steuerfrei;
        if (!f.zuschlag.empty()) v.ZuschlagProzent = C(f.zuschlag);
        v.ZuschlagAbsolut = f.absolut;
        // The surcharge is booked under tax code 1, so it raises Netto[1] and is taxed with it.
        v.ZuschlagSteuer = 1;
        shell::TSummenFuss fuss;
        const shell::TDokumentsummen s = shell::PositionenAnzeigen(grid, v, {}, true, "", &fuss);
        EXPECT_EQ(s.Netto[1], C(f.netto1));
        EXPECT_EQ(s.Netto[2], C(f.netto2));
        EXPECT_EQ(s.Ust[0], Currency());
        EXPECT_EQ(s.Ust[1], C(f.ust1));
        EXPECT_EQ(s.Ust[2], C(f.ust2));
        EXPECT_EQ(s.GesNetto, C(f.gesNetto));
        EXPECT_EQ(s.GesBrutto, C(f.gesBrutto));
        // The footer holds finished text, so the expected strings are compared as they stand,
        // without parsing.
        EXPECT_EQ(fuss.FussS1, f.netto1);
        EXPECT_EQ(fuss.FussGesamt, f.gesBrutto);
    }
}

TEST(PositionenAnzeigen, SubtotalRowAndSurchargeSummary) {
    TPositionGrid grid = Raster({{"MA", "3", "9,99", "10", "1"}, {"MA", "2,5", "4,10", "0", "2"},
                                 {"ZS", "", "", "5", ""}, {"MA", "1", "100", "999", "1"},
                                 {"AL", "2", "5", "0", "1"}});
    shell::TSummenVorgaben v = Saetze();
    v.ZuschlagProzent = C("2,5");
    v.ZuschlagSteuer = 1;
    shell::TDokumentsummen s = shell::PositionenAnzeigen(grid, v, {}, true, "");
    // 26,97 + 10,25: the subtotal shows the sum before its own 5 % is taken off.
    EXPECT_EQ(grid.Cell(shell::kSpGPreis, 2), "37,22");
    EXPECT_EQ(grid.Cell(shell::kSpBezeichnung, 2), "Zwischensumme");
    EXPECT_EQ(grid.Cell(shell::kSpPosNr, 3), "3");
    // The basis is the net at code 1, 25,62 + 100, without the 9,74 at code 2. 2,5 % of it is
    // 3,1405, which rounds to 3,14. GesNettoOR is the net before the surcharge: 125,62 + 9,74 =
    // 135,36.
    EXPECT_EQ(s.Zuschlagbasis, C("125,62"));
    EXPECT_EQ(s.ZuschlagWert, C("3,14"));
    EXPECT_EQ(s.ZuschlagSumme, C("3,14"));
    EXPECT_EQ(s.ZuschlagProzentAnzeige, C("2,5"));
    EXPECT_EQ(s.ZuschlagSatz, C("19"));
    EXPECT_EQ(s.GesNettoOR, C("135,36"));

    v.ZuschlagAbsolut = true;
    // With ZuschlagAbsolut set, ZuschlagProzent holds an amount of money, and the percentage to
    // display is worked out from the basis.
    v.ZuschlagProzent = C("-20");
    s = shell::PositionenAnzeigen(grid, v, {}, false, "");
    EXPECT_EQ(s.ZuschlagWert, C("-20"));
    EXPECT_EQ(s.ZuschlagProzentAnzeige, C("-15,92"));  // -20 of 125,62
    v.ZuschlagProzent = C("0,0005");  // below the threshold: no surcharge at all
    s = shell::PositionenAnzeigen(grid, v, {}, false, "");
    EXPECT_EQ(s.ZuschlagWert, Currency());
    EXPECT_EQ(s.ZuschlagSatz, Currency());
    // The basis is reported as zero too, although the rows themselves have not changed.
    EXPECT_EQ(s.Zuschlagbasis, Currency());
}

TEST(PositionenAnzeigen, SupplierFilterCountsOnlyThatSuppliersArticleRows) {
    // Both rows use tax code 1, so a filter without effect would show as 30 instead of 20.
    TPositionGrid grid = Raster({{"MA", "1", "10", "0", "1"}, {"MA", "1", "20", "0", "1"}});
    grid.Cell(shell::kSpLieferant, 0) = "70001";
    grid.Cell(shell::kSpLieferant, 1) = "70002";
    const shell::TDokumentsummen s = shell::PositionenAnzeigen(grid, Saetze(), {}, true, "70002");
    EXPECT_EQ(s.Netto[1], C("20"));
    EXPECT_EQ(grid.Cell(shell::kSpGPreis, 0), "");  // not recomputed
}

TEST(PositionenAnzeigen, ClipboardLabel) {
    TPositionGrid ablage;
    EXPECT_EQ(shell::ZwischenablageText(ablage), "Zwischenablage leer");
    // A long text in the first row is enough for the clipboard to count as filled.
    ablage.Cell(shell::kSpLangtext, 0) = "{\\rtf1 x}";
    EXPECT_EQ(shell::ZwischenablageText(ablage), "Zwischenablage belegt");
    ablage.Clear();
    // Two rows count as filled even though nothing has been written into them since Clear().
    ablage.SetRowCount(2);
    EXPECT_EQ(shell::ZwischenablageText(ablage), "Zwischenablage belegt");
}

}  // namespace
