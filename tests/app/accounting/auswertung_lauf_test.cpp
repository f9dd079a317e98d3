// The run of a financial evaluation without windows: payment factors, the
// bookings into the accounts, the account terms and formulas of the lines,
// and what a faulty line or an unknown account does.

#include <algorithm>

#include "app/accounting/auswertung_lauf.h"
#include "tests/app/accounting/auswertung_client.h"

namespace {

using accounting::TAuswertungLauf;
using accounting::TWertArt;
using rtl::Currency;

Currency Geld(const char* text) { return Currency::Parse(text); }

accounting::TKonto Konto(int nummer, Currency netto, Currency ust1 = {}, Currency ust2 = {}) {
    accounting::TKonto k;
    k.Nummer = nummer;
    k.Netto = netto;
    k.Ust1 = ust1;
    k.Ust2 = ust2;
    return k;
}

bool Enthaelt(const TAuswertungLauf& lauf, const std::string& zeile) {
    return std::find(lauf.Kontrolle.begin(), lauf.Kontrolle.end(), zeile) != lauf.Kontrolle.end();
}

TEST(Zahlungsfaktor, FullPaymentDiscountPartPaymentAndNoGross) {
    struct Fall {
        const char *g, *b, *s;
        bool bucht;
        const char* faktor;
    };
    const Fall faelle[] = {
        {"119", "116,62", "2,38", true, "1,02"},  // discount: 1 + S / G
        {"238", "119", "0", true, "1,5"},         // part payment: 1 + B / G
        {"59,5", "59,5", "0", true, "0"},         // in full: undivided
        {"0", "0", "0", true, "0"},               // nothing paid of nothing
        {"0", "10", "0", false, "0"},             // no gross: books nothing
        {"0", "10", "1", false, "0"},
        {"3", "1", "0", true, "1,3333"},          // four places
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.g) + " " + f.b + " " + f.s);
        Currency faktor = Geld("99");
        EXPECT_EQ(accounting::Zahlungsfaktor(Geld(f.g), Geld(f.b), Geld(f.s), faktor), f.bucht);
        EXPECT_EQ(faktor, Geld(f.faktor));
    }
}

TEST(AuswertungTerme, AccountTermsAndLineReferencesAsMoneyText) {
    TAuswertungLauf lauf;
    lauf.Konten = {Konto(4600, Geld("-50"), Geld("-9,5")), Konto(4730, Geld("1,25")), Konto(8100, Geld("7"))};
    struct Fall {
        const char* text;
        TWertArt art;
        bool ok;
        const char* ergebnis;
    };
    const Fall faelle[] = {
        {"K4600", TWertArt::Netto, true, "-50"},
        {"K460#", TWertArt::Netto, true, "-50"},
        {"K46##", TWertArt::Netto, true, "-50"},
        {"K4###", TWertArt::Netto, true, "-48,75"},
        {"K4###", TWertArt::Ust1, true, "-9,5"},
        {"K####+1", TWertArt::Netto, true, "-41,75+1"},
        {"K9999", TWertArt::Netto, true, "0"},
        {"K46#", TWertArt::Netto, false, "K46#"},
        {"K46x0", TWertArt::Netto, false, "K46x0"},
        {"K", TWertArt::Netto, false, "K"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.text);
        rtl::AnsiString text = f.text;
        size_t pos = 0;
        EXPECT_EQ(lauf.KontenTermErsetzen(text, pos, f.art), f.ok);
        EXPECT_EQ(text, f.ergebnis);
    }

    // "= Z1 - Z2" with 100 and -20 reads "100 - -20"; Z0, the line itself
    // and a later line give their current value; beyond the last line and
    // a "Z" without digits fail.
    lauf.ZeilenSetzen(std::vector<accounting::TZeile>(3));
    lauf.Zeilen[1].Netto = Geld("100");
    lauf.Zeilen[2].Netto = Geld("-20");
    lauf.Zeilen[2].Ust2 = Geld("0,7");
    rtl::AnsiString text = "Z1 - Z2";
    size_t pos = 0;
    ASSERT_TRUE(lauf.ZeilenTermErsetzen(text, pos, TWertArt::Netto));
    EXPECT_EQ(pos, 3u);
    pos = 6;
    ASSERT_TRUE(lauf.ZeilenTermErsetzen(text, pos, TWertArt::Netto));
    EXPECT_EQ(text, "100 - -20");
    for (const auto& [ein, aus] : std::vector<std::pair<const char*, const char*>>{
             {"Z0", "0"}, {"Z3", "0"}, {"Z02", "0,7"}}) {
        text = ein;
        pos = 0;
        EXPECT_TRUE(lauf.ZeilenTermErsetzen(text, pos, TWertArt::Ust2)) << ein;
        EXPECT_EQ(text, aus);
    }
    for (const char* falsch : {"Z4", "Z", "Z+1", "Z99999999999999999999"}) {
        text = falsch;
        pos = 0;
        EXPECT_FALSE(lauf.ZeilenTermErsetzen(text, pos, TWertArt::Netto)) << falsch;
    }
}

TEST(AuswertungZeilen, PrefixesFormulasAndFailures) {
    TAuswertungLauf lauf;
    lauf.Konten = {Konto(1776, Geld("100"), Geld("19"), Geld("7")), Konto(4600, Geld("-20"))};
    struct Fall {
        std::vector<std::string> formeln;
        std::vector<std::string> gedruckt;
        bool fehler;
    };
    const Fall faelle[] = {
        {{"Ust1K1776", "UstK1776", "Ust2K17##", "K1776"}, {"19,00", "26,00", "7,00", "100,00"}, false},
        {{"K1776", "K4600", "= Z1 - Z2", "= (Z1+Z2)*0,19"}, {"100,00", "-20,00", "120,00", "15,20"}, false},
        // A later line reads 0; the line itself too.
        {{"= Z2+1", "K1776", "= Z3+5"}, {"1,00", "100,00", "5,00"}, false},
        // Anything else, lower case included, gives 0.
        {{"Umsatz", "k1776", "", " K1776", "Ust"}, {"0,00", "0,00", "0,00", "0,00", "0,00"}, false},
        // A faulty account-only line gives 0 and the lines go on.
        {{"K17#", "K1776 x", "K1776", "UstK17x6"}, {"0,00", "0,00", "100,00", "0,00"}, false},
        // A faulty formula stops: the lines before keep their values.
        {{"K1776", "= Z1/0", "K1776"}, {"100,00", "0,00", "0,00"}, true},
        {{"K1776", "= Z9", "K1776"}, {"100,00", "0,00", "0,00"}, true},
        {{"K1776", "= K17#", "K1776"}, {"100,00", "0,00", "0,00"}, true},
        {{"K1776", "Ust2= Z+1", "K1776"}, {"100,00", "0,00", "0,00"}, true},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.formeln[1]);
        std::vector<accounting::TZeile> zeilen;
        for (const std::string& formel : f.formeln) {
            accounting::TZeile z;
            z.KontenFormel = formel;
            zeilen.push_back(z);
        }
        lauf.Kontrolle.clear();
        lauf.ZeilenSetzen(zeilen);
        lauf.Berechnen();
        std::vector<std::string> gedruckt;
        for (size_t i = 1; i < lauf.Zeilen.size(); ++i) {
            gedruckt.push_back(rtl::RoundCurrency(lauf.Zeilen[i].Gedruckt(), 2).Format(2));
        }
        EXPECT_EQ(gedruckt, f.gedruckt);
        EXPECT_EQ(Enthaelt(lauf, "Formelfehler in Zeile 2: " + f.formeln[1]), f.fehler);
    }
}

using AuswertungLaufTest = testsupport::AuswertungClientTest;

TEST_F(AuswertungLaufTest, NovemberWorkedByHand) {
    const TAuswertungLauf lauf = November();
    ASSERT_EQ(lauf.Konten.size(), 4u);
    const accounting::TKonto& k8400 = lauf.Konten[3];
    EXPECT_EQ(k8400.Nummer, 8400);
    EXPECT_EQ(k8400.Netto, Geld("231,3725"));
    EXPECT_EQ(k8400.Ust1, Geld("43,9608"));
    EXPECT_EQ(lauf.Konten[0].Netto, Geld("-50"));
    EXPECT_EQ(lauf.Konten[0].Ust1, Geld("-9,5"));
    EXPECT_EQ(lauf.Konten[2].Netto, Geld("-20"));
    EXPECT_EQ(lauf.Konten[2].Ust2, Geld("-1,4"));
    EXPECT_EQ(Gedruckt(lauf), testsupport::kGedruckt);

    const std::vector<rtl::AnsiString> kopf = {"B U C H U N G E N", "=================", "",
                                               "Konto: 8400; Netto=98,0392;\tUst1:18,6275;\tUst2:0",
                                               "Konto: 8400; Netto=133,3333;\tUst1:25,3333;\tUst2:0",
                                               "Konto: 4600; Netto=50;\tUst1:9,5;\tUst2:0",
                                               "Konto: 8300; Netto=20;\tUst1:0;\tUst2:1,4",
                                               "",
                                               "K O N T E N",
                                               "=================",
                                               "",
                                               "Konto: 4600; Netto=-50;\tUst1:-9,5;\tUst2:0",
                                               "Konto: 4730; Netto=0;\tUst1:0;\tUst2:0",
                                               "Konto: 8300; Netto=-20;\tUst1:0;\tUst2:-1,4",
                                               "Konto: 8400; Netto=231,3725;\tUst1:43,9608;\tUst2:0",
                                               "",
                                               "Z E I L E N",
                                               "=================",
                                               ""};
    ASSERT_EQ(lauf.Kontrolle.size(), kopf.size() + 12);
    EXPECT_EQ(std::vector<rtl::AnsiString>(lauf.Kontrolle.begin(), lauf.Kontrolle.begin() + kopf.size()), kopf);
    EXPECT_EQ(lauf.Kontrolle[kopf.size()], "Zeile: 1: Zeile 1; Netto=231,3725;\tUst1:43,9608;\tUst2:0");
    EXPECT_EQ(lauf.Kontrolle[kopf.size() + 4], "Zeile: 5: Zeile 5; Netto=16,14;\tUst1:3,45;\tUst2:-0,14");

    // The grid the print reads: position, text, printed value, "MA".
    shell::TPositionGrid grid;
    lauf.PositionenSchreiben(grid);
    ASSERT_EQ(grid.RowCount(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(grid.Cell(shell::kSpPosNr, i), std::to_string(i + 1));
        EXPECT_EQ(grid.Cell(shell::kSpBezeichnung, i), "Zeile " + std::to_string(i + 1));
        EXPECT_EQ(grid.Cell(shell::kSpGPreis, i), testsupport::kGedruckt[static_cast<size_t>(i)]);
        EXPECT_EQ(grid.Cell(shell::kSpPosArt, i), "MA");
        EXPECT_EQ(grid.Cell(shell::kSpMenge, i), "");
    }

    // Twice the same; the journal is not changed.
    const rtl::AnsiString journal = Werte("SELECT * FROM Journal");
    EXPECT_EQ(Gedruckt(November()), testsupport::kGedruckt);
    EXPECT_EQ(Werte("SELECT * FROM Journal"), journal);
}

TEST_F(AuswertungLaufTest, FaultyLinesAndUnknownAccounts) {
    Sql("UPDATE AWPos SET KontenFormel = 'K46#' WHERE Zeile = 3");
    std::vector<std::string> erwartet = testsupport::kGedruckt;
    erwartet[2] = "0,00";
    erwartet[3] = "211,37";
    erwartet[4] = "21,14";
    erwartet[9] = "251,37";
    EXPECT_EQ(Gedruckt(November()), erwartet);

    Sql("UPDATE AWPos SET KontenFormel = '= Z1+' WHERE Zeile = 3");
    const TAuswertungLauf gestoppt = November();
    erwartet = std::vector<std::string>(12, "0,00");
    erwartet[0] = "231,37";
    erwartet[1] = "-20,00";
    EXPECT_EQ(Gedruckt(gestoppt), erwartet);
    EXPECT_TRUE(Enthaelt(gestoppt, "Formelfehler in Zeile 3: = Z1+"));

    // One message per booking into an unknown account; its amounts are
    // left out of every sum.
    Sql("UPDATE Journal SET Konto1 = '9999' WHERE Rechnungsnummer = 1042");
    messages_.Expect("Achtung", "Konto: 9999 nicht gefunden!");
    const TAuswertungLauf ohne = November();
    EXPECT_EQ(ohne.Konten[3].Netto, Geld("98,0392"));
    EXPECT_TRUE(Enthaelt(ohne, "Konto: 9999; Netto=133,3333;\tUst1:25,3333;\tUst2:0"));

    // A payment on a document without a gross total books nothing.
    Sql("UPDATE Dokumente SET GesBrutto = 0 WHERE Nummer = 1041");
    messages_.Expect("Achtung", "Konto: 9999 nicht gefunden!");
    const TAuswertungLauf nichts = November();
    EXPECT_EQ(nichts.Konten[3].Netto, Currency());
    EXPECT_FALSE(Enthaelt(nichts, "Konto: 8400; Netto=98,0392;\tUst1:18,6275;\tUst2:0"));
}

}  // namespace
