// The formula evaluator, the dimension chain's sum and the row work of the
// position commands on the grid alone.

#include "app/shell/position_commands.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "app/shell/document_totals.h"
#include "app/shell/formula_evaluator.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/support/fuzz_run.h"

namespace {

using namespace rtl::literals;
using rtl::Currency;
using shell::FormelBerechnen;
using shell::TPositionGrid;

// Expected texts use "." as the decimal point and carry exactly the requested number of decimals,
// rounded: 2/3 with 2 decimals gives "0.67". Each case must also report ok, so the odd inputs in
// the table count as valid formulas, not as errors.
TEST(FormelBerechnen, ReadsTheGrammarWithItsQuirks) {
    struct Fall {
        std::string formel;
        int stellen;
        std::string text;
    };
    // Blanks are dropped, so "1 2" reads as 12, but a tab ends the formula: "1\t+5" stays 1. An
    // unexpected character ends the evaluation without an error: "2,5" stops at the comma and
    // "1.2.3" at the second point. A missing closing parenthesis is accepted, and another
    // character in its place is consumed: "(1+2]*2" goes on with 3*2 = 6. "-0" must come out
    // without a sign.
    const Fall faelle[] = {
        {"2+3*4", 0, "14"},       {"(2+3)*4", 0, "20"},   {"-2*-3", 0, "6"},     {"10/4", 4, "2.5000"},
        {"8-2-1", 0, "5"},        {"8/2/2", 0, "2"},      {"2 + 3", 0, "5"},     {"1 2", 0, "12"},
        {"2,5", 4, "2.0000"},     {"1.2.3", 4, "1.2000"}, {"3 x 4", 0, "3"},     {"(1+2", 0, "3"},
        {"5*(6*3.5+7.2)", 4, "141.0000"}, {"-2*3", 2, "-6.00"}, {"(1+2]*2", 0, "6"}, {"+7.5", 4, "7.5000"},
        {"1\t+5", 0, "1"},        {"2/3", 2, "0.67"},     {"-0", 2, "0.00"},
    };
    for (const Fall& f : faelle) {
        const shell::TFormelErgebnis e = FormelBerechnen(f.formel, f.stellen);
        EXPECT_TRUE(e.ok) << f.formel << ": " << e.fehler;
        EXPECT_EQ(e.text, f.text) << f.formel;
    }
}

TEST(FormelBerechnen, FaultsAreGermanErrorsWithAZeroText) {
    // The ß needs the _ansi literal, because the message is compared byte for byte with the text
    // the evaluator returns.
    const std::string zuGross("Ergebnis zu groß"_ansi);
    struct Fall {
        std::string formel;
        std::string fehler;
    };
    // The cases fall into three groups: a zero divisor, also a computed one such as 2-2, a place
    // where a number is missing, and limits. Among the limits, 1 with 400 zeros is too large for a
    // double by itself, two factors of 1e300 become too large only when multiplied, and
    // 999999999999999*999 is an ordinary finite number that is still rejected as a result.
    const Fall faelle[] = {
        {"1/0", "Division durch Null"},
        {"1/(2-2)", "Division durch Null"},
        {"", "Zahl erwartet"},
        {"2*", "Zahl erwartet"},
        {"*3", "Zahl erwartet"},
        {"inf", "Zahl erwartet"},
        {std::string(500, '(') + "1", "Formel zu tief geschachtelt"},
        {std::string(500, '-') + "1", "Formel zu tief geschachtelt"},
        {"1" + std::string(400, '0'), zuGross},
        {"1" + std::string(300, '0') + "*1" + std::string(300, '0'), zuGross},
        {"999999999999999*999", zuGross},
    };
    for (const Fall& f : faelle) {
        const shell::TFormelErgebnis e = FormelBerechnen(f.formel, 4);
        // The formulas reach 500 characters and more, so the failure output shows just the first
        // 20.
        EXPECT_FALSE(e.ok) << f.formel.substr(0, 20);
        EXPECT_EQ(e.fehler, f.fehler) << f.formel.substr(0, 20);
        EXPECT_EQ(e.text, "0.0000") << f.formel.substr(0, 20);
    }
    // 200 levels still compute.
    EXPECT_EQ(FormelBerechnen(std::string(200, '(') + "1", 0).text, "1");
}

// Random input checks a contract instead of values: whatever the formula, the call returns, ok
// agrees with the error text, and the result text can be read as a Currency. Count and seed come
// from the fuzz run, so the same seed repeats the same formulas.
TEST(FormelBerechnen, RandomFormulasAlwaysGiveANumberText) {
    const testsupport::FuzzRun run = testsupport::FuzzRunFromEnvironment(3000, 4711);
    std::mt19937 zufall(run.Seed);
    const std::string zeichen = "0123456789+-*/(). ,x\t9";
    for (int i = 0; i < run.Count; ++i) {
        std::string formel(std::uniform_int_distribution<int>(0, 60)(zufall), ' ');
        // Both ends of uniform_int_distribution are inclusive, hence size() - 1 as the upper end.
        for (char& c : formel) c = zeichen[std::uniform_int_distribution<size_t>(0, zeichen.size() - 1)(zufall)];
        // Every 50th formula gets 150 to 3000 opening parentheses in front, which covers both
        // sides of the nesting limit: 200 levels compute, 500 are refused.
        if (i % 50 == 0) formel = std::string(std::uniform_int_distribution<int>(150, 3000)(zufall), '(') + formel;
        const shell::TFormelErgebnis e = FormelBerechnen(formel, 4);
        ASSERT_EQ(e.ok, e.fehler.empty()) << formel;
        Currency wert;
        std::string text = e.text;
        // The evaluator writes a decimal point while Currency is given a decimal comma here, so
        // the text is converted before parsing.
        for (char& c : text) c = c == '.' ? ',' : c;
        ASSERT_TRUE(Currency::TryParse(text, wert)) << formel << " -> " << e.text;
    }
}

TEST(Masskette, SumsTheFormulaLinesAndNamesTheFaultyLine) {
    struct Fall {
        std::string kette;
        bool leer, ok;
        std::string menge, meldung;
    };
    // Lines that begin with "=" are added up, other lines are plain text: "=2,5*2" gives 5, "Teil
    // 2" nothing and "=1" one more, together 6. The decimal comma works here although the
    // evaluator alone stops at it. A blank before the "=" turns the line into text, so " =1" and
    // "=3" give 3. A chain of text alone sums to 0 but does not count as empty; the reported line
    // number starts at 1.
    const Fall faelle[] = {
        {"=2,5*2\r\nTeil 2\r\n=1", false, true, "6", ""},
        {" =1\r\n=3", false, true, "3", ""},
        {"", true, true, "0", ""},
        {std::string("Aufmaß"_ansi), false, true, "0", ""},
        {"=1\r\n=2\r\n=1/0", false, false, "", std::string("Fehler in der Maßkette, Zeile 3: Division durch Null"_ansi)},
        {"=", false, false, "", std::string("Fehler in der Maßkette, Zeile 1: Zahl erwartet"_ansi)},
    };
    for (const Fall& f : faelle) {
        const shell::TMassketteErgebnis e = shell::MassketteBerechnen(f.kette);
        EXPECT_EQ(e.leer, f.leer) << f.kette;
        EXPECT_EQ(e.ok, f.ok) << f.kette;
        // A failed chain has no expected quantity in the table, so the sum is compared on success
        // alone.
        if (f.ok) {
            EXPECT_EQ(e.Menge.ToString(), f.menge) << f.kette;
        }
        EXPECT_EQ(e.Meldung, f.meldung) << f.kette;
    }
}

TEST(ArtikelEinsetzen, FollowsThePriceRules) {
    shell::TArtikeldaten a;
    a.Nummer = "4711";
    a.Bezeichnung = "Schraube";
    a.ME = "Stk";
    a.Ust = 1;
    // Index 0 holds price level 1, so level 2 picks 11.
    a.VK = {Currency::Parse("100"), Currency::Parse("11"), Currency::Parse("10")};
    a.EK = Currency::Parse("6");
    a.Langtext = "{\\rtf1 lang}";
    a.BestNr = "B-1";
    struct Fall {
        const char* name;
        int stufe;
        char art;
        bool brutto, code0, keinRabatt, alternativ;
        std::optional<shell::TKundenpreis> kundenpreis;
        std::string preis, rabatt, code, posArt;
    };
    const shell::TKundenpreis letzter{Currency::Parse("95,5"), Currency::Parse("3")};
    // The level chooses the sales price, but document kind 'C' takes the purchase price 6 whatever
    // the level. A customer price replaces the level price and brings its own discount, so level 3
    // shows 95,50 with 3,00 instead of 10,00. Gross adds the rate of the article's tax code: 100 x
    // 1.19 = 119. An article without discount gets 999,00 in the discount cell.
    const Fall faelle[] = {
        {"level 1", 1, 'R', false, false, false, false, {}, "100,00", "0,00", "1", "MA"},
        {"level 2", 2, 'R', false, false, false, false, {}, "11,00", "0,00", "1", "MA"},
        {"gross", 1, 'R', true, false, false, false, {}, "119,00", "0,00", "1", "MA"},
        {"no discount", 1, 'R', false, false, true, false, {}, "100,00", "999,00", "1", "MA"},
        {"last price", 3, 'R', false, false, false, false, letzter, "95,50", "3,00", "1", "MA"},
        {"purchase", 2, 'C', false, false, false, false, {}, "6,00", "0,00", "1", "MA"},
        {"small business", 1, 'R', false, true, false, true, {}, "100,00", "0,00", "0", "AL"},
    };
    for (const Fall& f : faelle) {
        TPositionGrid grid;
        // Leftover content from an earlier use of the row; the check at the end of the loop proves
        // that inserting an article clears it.
        grid.Cell(shell::kSpZusatz, 0) = "alt";
        a.KeinRabatt = f.keinRabatt;
        shell::TEinfuegeVorgaben v;
        v.Preisstufe = f.stufe;
        v.DokArt = f.art;
        v.Brutto = f.brutto;
        v.Steuercode0 = f.code0;
        v.Alternativ = f.alternativ;
        v.Satz[1] = Currency::FromInt(19);
        shell::ArtikelEinsetzen(grid, 0, a, v, f.kundenpreis);
        EXPECT_EQ(grid.Cell(shell::kSpEPreis, 0), f.preis) << f.name;
        EXPECT_EQ(grid.Cell(shell::kSpRabatt, 0), f.rabatt) << f.name;
        EXPECT_EQ(grid.Cell(shell::kSpSC, 0), f.code) << f.name;
        EXPECT_EQ(grid.Cell(shell::kSpPosArt, 0), f.posArt) << f.name;
        EXPECT_EQ(grid.Cell(shell::kSpBezeichnung, 0), "Schraube");
        EXPECT_EQ(grid.Cell(shell::kSpLangtext, 0), a.Langtext);
        EXPECT_EQ(grid.Cell(shell::kSpBestNr, 0), "B-1");
        EXPECT_EQ(grid.Cell(shell::kSpZusatz, 0), "");
    }
    // The other two levels and the purchase price are still nonzero, so an empty cell shows both
    // that the default settings use level 1 and that a zero price is not written as "0,00".
    a.VK[0] = Currency();
    TPositionGrid grid;
    shell::ArtikelEinsetzen(grid, 0, a, {}, std::nullopt);
    EXPECT_EQ(grid.Cell(shell::kSpEPreis, 0), "") << "no price shows an empty cell";
}

TEST(MengeFormatieren, FollowsTheQuantityDecimals) {
    // Rounding goes up at the half: "2,5" without decimals gives 3. Seven decimals are not
    // accepted and fall back to two. Text that is no number and empty text become zero. "1.000" is
    // read as one thousand, yet "1.5" as one and a half.
    const std::tuple<const char*, int, const char*> faelle[] = {
        {"2", 2, "2,00"}, {"2,5", 0, "3"}, {"1,23456", 4, "1,2346"}, {"x", 2, "0,00"},
        {"2", 7, "2,00"}, {"", 1, "0,0"},  {"1.000", 2, "1000,00"},  {"1.5", 2, "1,50"}};
    for (const auto& [eingabe, nks, text] : faelle) EXPECT_EQ(shell::MengeFormatieren(eingabe, nks), text) << eingabe;
}

// Rows named by column 1 ("" for a default row).
std::string Namen(const TPositionGrid& grid) {
    std::string s;
    // The separator stands before every row but the first, so an unnamed row in the middle shows
    // up as two commas in a row, as in "a,b,,c".
    for (int r = 0; r < grid.RowCount(); ++r) s += (r ? "," : "") + grid.Cell(shell::kSpBezeichnung, r);
    return s;
}

TPositionGrid Zeilen(std::initializer_list<const char*> namen) {
    TPositionGrid grid;
    grid.SetRowCount(static_cast<int>(namen.size()));
    int r = 0;
    for (const char* n : namen) {
        grid.Cell(shell::kSpBezeichnung, r) = n;
        // The increment sits in the last cell written; a further cell has to be set before this
        // line.
        grid.Cell(shell::kSpPosArt, r++) = "MA";
    }
    return grid;
}

TEST(Zeilenbefehle, InsertDeleteSwapAndTheClipboard) {
    shell::TStandardzeile v;
    v.ME = "Stk";
    TPositionGrid grid = Zeilen({"a", "b", "c", "d", "e"});
    shell::StandardzeileEinfuegen(grid, 2, v);
    EXPECT_EQ(Namen(grid), "a,b,,c,d,e");
    EXPECT_EQ(grid.Cell(shell::kSpME, 2), "Stk");
    EXPECT_EQ(grid.Cell(shell::kSpPosArt, 2), "MA");

    // The return value is the row that becomes current: the same index while a row follows,
    // otherwise the one above.
    EXPECT_EQ(shell::ZeileLoeschen(grid, 2, v), 2);
    EXPECT_EQ(Namen(grid), "a,b,c,d,e");
    EXPECT_EQ(shell::ZeileLoeschen(grid, 4, v), 3) << "the last row: the row above is current";
    EXPECT_EQ(Namen(grid), "a,b,c,d");
    shell::ZeilenTauschen(grid, 0, 1);
    EXPECT_EQ(Namen(grid), "b,a,c,d");

    TPositionGrid einzig = Zeilen({"x"});
    // The grid keeps at least one row, so deleting the only one replaces it with a default row
    // numbered 1.
    EXPECT_EQ(shell::ZeileLoeschen(einzig, 0, v), 0);
    EXPECT_EQ(einzig.RowCount(), 1);
    EXPECT_EQ(einzig.Cell(shell::kSpPosNr, 0), "1");
    EXPECT_EQ(einzig.Cell(shell::kSpBezeichnung, 0), "");
    EXPECT_EQ(einzig.Cell(shell::kSpME, 0), "Stk");

    TPositionGrid ablage;
    TPositionGrid quelle = Zeilen({"A", "B"});
    quelle.Cell(shell::kSpPosNr, 0) = "1";
    quelle.Cell(shell::kSpPosNr, 1) = "2";
    // A new grid already has a row 0. The first copy has to fill it and the second to append,
    // otherwise the names would start with an empty entry.
    shell::ZwischenablageKopieren(ablage, quelle.Zeile(0));
    shell::ZwischenablageKopieren(ablage, quelle.Zeile(1));
    EXPECT_EQ(Namen(ablage), "A,B");
    TPositionGrid einfuegen = Zeilen({"a", "b", "c"});
    // Inserting puts the clipboard rows in one after the other at the same index, which reverses
    // them: A goes to row 1, then B pushes it down. Appending keeps their order and ignores the
    // row index.
    shell::ZwischenablageEinfuegen(einfuegen, ablage, false, 1);
    EXPECT_EQ(Namen(einfuegen), "a,B,A,b,c");
    TPositionGrid anfuegen = Zeilen({"a", "b", "c"});
    shell::ZwischenablageEinfuegen(anfuegen, ablage, true, 1);
    EXPECT_EQ(Namen(anfuegen), "a,b,c,A,B");

    shell::SteuercodeSetzen(anfuegen, "2");
    for (int r = 0; r < anfuegen.RowCount(); ++r) EXPECT_EQ(anfuegen.Cell(shell::kSpSC, r), "2");
}

TEST(ArtikelsucheSql, TypedTextGoesInAsParameters) {
    struct Fall {
        const char* text;
        const char* feld;
        const char* gruppe;
        std::string sql;
        std::vector<std::pair<std::string, std::string>> parameter;
    };
    // A name is searched anywhere in the text, a number from its start: "%SCHRAUBE%M8%" against
    // "12%3%". Blanks become wildcards, and a "%" typed at the end is not doubled. The group
    // parameter is the part before " - ", and "alle" adds no condition. The word search passes the
    // text unchanged and sorts by Bezeichnung. The statement is compared exactly, including its
    // double blanks.
    const Fall faelle[] = {
        {"schraube m8", "Bezeichnung", "alle",
         "SELECT * FROM Artikel WHERE (UPPER(Bezeichnung) LIKE :Muster)  ORDER BY Bezeichnung",
         {{"Muster", "%SCHRAUBE%M8%"}}},
        {"12 3", "Nummer", "alle", "SELECT * FROM Artikel WHERE (UPPER(Nummer) LIKE :Muster)  ORDER BY Nummer",
         {{"Muster", "12%3%"}}},
        {"", "Bezeichnung", "007 - Schrauben", "SELECT * FROM Artikel WHERE (AGR=:AGR) ORDER BY Bezeichnung",
         {{"AGR", "007"}}},
        {"o'ring%", "Bezeichnung", "007 - Schrauben",
         "SELECT * FROM Artikel WHERE (UPPER(Bezeichnung) LIKE :Muster)  AND(AGR=:AGR) ORDER BY Bezeichnung",
         {{"Muster", "%O'RING%"}, {"AGR", "007"}}},
        {"dichtung", "Wortsuche", "alle", "SELECT * FROM Artikel WHERE (CONTAINS(:Text in Artikel.*))  ORDER BY Bezeichnung",
         {{"Text", "dichtung"}}},
        {"", "Nummer", "alle", "SELECT * FROM Artikel ORDER BY Nummer", {}},
    };
    for (const Fall& f : faelle) {
        const shell::TArtikelsuche s = shell::ArtikelsucheSql(f.text, f.feld, f.gruppe);
        EXPECT_EQ(s.Sql, f.sql) << f.text;
        EXPECT_EQ(s.Parameter.size(), f.parameter.size()) << f.text;
        // A wrong parameter count is reported without ending the test, so the loop is bounded by
        // both sizes.
        for (size_t i = 0; i < s.Parameter.size() && i < f.parameter.size(); ++i) {
            EXPECT_EQ(s.Parameter[i].first, f.parameter[i].first);
            EXPECT_EQ(s.Parameter[i].second, f.parameter[i].second) << f.text;
        }
    }
}

}  // namespace
