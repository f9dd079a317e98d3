// The run of a financial evaluation without windows: the share of a
// document a payment books, the bookings into the accounts, the account terms and formulas of the lines,
// and what a faulty line or an unknown account does.

#include <algorithm>

#include "app/accounting/auswertung_lauf.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/app/accounting/auswertung_client.h"

namespace {

using accounting::TAuswertungLauf;
using accounting::TWertArt;
using rtl::Currency;
using namespace rtl::literals;

// Expects the decimal comma, unlike the SQL texts below, which use a point.
Currency Geld(const char* text) { return Currency::Parse(text); }

// An account with its sums already booked, so terms and formulas can be tested without a database.
accounting::TKonto Konto(int nummer, Currency netto, Currency ust1 = {}, Currency ust2 = {}) {
    accounting::TKonto k;
    k.Nummer = nummer;
    k.Netto = netto;
    k.Ust1 = ust1;
    k.Ust2 = ust2;
    return k;
}

// Compares whole protocol lines, so the expected text must match to the last character, tabs
// included.
bool Enthaelt(const TAuswertungLauf& lauf, const std::string& zeile) {
    return std::find(lauf.Kontrolle.begin(), lauf.Kontrolle.end(), zeile) != lauf.Kontrolle.end();
}

// Calls the two replacing methods directly. Each swaps the term at pos for its value as text,
// which the formula then goes on to use.
TEST(AuswertungTerme, AccountTermsAndLineReferencesAsMoneyText) {
    TAuswertungLauf lauf;
    lauf.Konten = {Konto(4600, Geld("-50"), Geld("-9,5")), Konto(4730, Geld("1,25")), Konto(8100, Geld("7"))};
    struct Fall {
        const char* text;
        TWertArt art;
        bool ok;
        const char* ergebnis;
    };
    // Each # stands for one digit and a term needs four places. K4### adds 4600 and 4730, -50 +
    // 1,25 = -48,75; K#### takes in 8100 as well and gives -41,75, with the "+1" left standing. A
    // well-formed term that matches no account is no failure but "0", while a malformed one leaves
    // the text as it was.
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
    // Element 0 comes before the three lines that were set, so an index here equals the line
    // number in a Z term.
    lauf.Zeilen[1].Netto = Geld("100");
    lauf.Zeilen[2].Netto = Geld("-20");
    lauf.Zeilen[2].Ust2 = Geld("0,7");
    rtl::AnsiString text = "Z1 - Z2";
    size_t pos = 0;
    ASSERT_TRUE(lauf.ZeilenTermErsetzen(text, pos, TWertArt::Netto));
    // After the call pos stands behind the inserted "100", not behind the two characters of "Z1".
    EXPECT_EQ(pos, 3u);
    // The text now reads "100 - Z2", which puts the second term at index 6.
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
    // The last number is too large for 64 bits and must be refused, not wrapped round to a line
    // that exists.
    for (const char* falsch : {"Z4", "Z", "Z+1", "Z99999999999999999999"}) {
        text = falsch;
        pos = 0;
        EXPECT_FALSE(lauf.ZeilenTermErsetzen(text, pos, TWertArt::Netto)) << falsch;
    }
}

TEST(AuswertungZeilen, PrefixesFormulasAndFailures) {
    TAuswertungLauf lauf;
    // Three different amounts on one account show which of them a prefix picks: Ust1 gives 19,
    // Ust2 gives 7, plain Ust their sum 26, and no prefix the net 100.
    lauf.Konten = {Konto(1776, Geld("100"), Geld("19"), Geld("7")), Konto(4600, Geld("-20"))};
    struct Fall {
        std::vector<std::string> formeln;
        std::vector<std::string> gedruckt;
        bool fehler;
    };
    // The second case calculates with lines above it: 100 - -20 = 120 and (100 - 20) * 0,19 =
    // 15,20. In the cases marked true the fault lies in the second line, because the check at the
    // end of the loop looks for that line number.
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
    // One run object serves all cases. The accounts stay as set above, while the lines are
    // replaced each time.
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.formeln[1]);
        std::vector<accounting::TZeile> zeilen;
        for (const std::string& formel : f.formeln) {
            accounting::TZeile z;
            z.KontenFormel = formel;
            zeilen.push_back(z);
        }
        // Without this an error line left by an earlier case could be found in a later one.
        lauf.Kontrolle.clear();
        lauf.ZeilenSetzen(zeilen);
        lauf.Berechnen();
        std::vector<std::string> gedruckt;
        // Starts at 1 to pass over element 0, so the result has as many entries as the case has
        // formulas.
        for (size_t i = 1; i < lauf.Zeilen.size(); ++i) {
            gedruckt.push_back(rtl::RoundCurrency(lauf.Zeilen[i].Gedruckt(), 2).Format(2));
        }
        EXPECT_EQ(gedruckt, f.gedruckt);
        // Checks both ways: a case marked false must not have the message, even where its second
        // line is a faulty account term such as "K1776 x".
        EXPECT_EQ(Enthaelt(lauf, "Formelfehler in Zeile 2: " + f.formeln[1]), f.fehler);
    }
}

using AuswertungLaufTest = testsupport::AuswertungClientTest;

// Follows one month from the journal to the print grid. The expected figures come from the
// client's documents: 98 from R 1041 after discount and 100 from half of R 1042 make the 198 on
// account 8400.
TEST_F(AuswertungLaufTest, NovemberWorkedByHand) {
    const TAuswertungLauf lauf = November();
    // The accounts lie in ascending order of number: 4600, 4730, 8300, 8400. The fixed indices
    // here and in the tests below depend on it.
    ASSERT_EQ(lauf.Konten.size(), 4u);
    const accounting::TKonto& k8400 = lauf.Konten[3];
    EXPECT_EQ(k8400.Nummer, 8400);
    EXPECT_EQ(k8400.Netto, Geld("198"));
    EXPECT_EQ(k8400.Ust1, Geld("37,62"));
    // Expenses and credit notes lower their account, so 4600 and 8300 end up negative. The booking
    // lines expected below still show these amounts without a sign; only the account lines carry
    // it.
    EXPECT_EQ(lauf.Konten[0].Netto, Geld("-50"));
    EXPECT_EQ(lauf.Konten[0].Ust1, Geld("-9,5"));
    EXPECT_EQ(lauf.Konten[2].Netto, Geld("-20"));
    EXPECT_EQ(lauf.Konten[2].Ust2, Geld("-1,4"));
    EXPECT_EQ(Gedruckt(lauf), testsupport::kGedruckt);

    // The protocol up to the first evaluation line: bookings by date, then the accounts, 4730
    // included although nothing was booked to it.
    const std::vector<rtl::AnsiString> kopf = {"B U C H U N G E N", "=================", "",
                                               "Konto: 8400; Netto=98;\tUst1:18,62;\tUst2:0",
                                               "Konto: 8400; Netto=100;\tUst1:19;\tUst2:0",
                                               "Konto: 4600; Netto=50;\tUst1:9,5;\tUst2:0",
                                               "Konto: 8300; Netto=20;\tUst1:0;\tUst2:1,4",
                                               "",
                                               "K O N T E N",
                                               "=================",
                                               "",
                                               "Konto: 4600; Netto=-50;\tUst1:-9,5;\tUst2:0",
                                               "Konto: 4730; Netto=0;\tUst1:0;\tUst2:0",
                                               "Konto: 8300; Netto=-20;\tUst1:0;\tUst2:-1,4",
                                               "Konto: 8400; Netto=198;\tUst1:37,62;\tUst2:0",
                                               "",
                                               "Z E I L E N",
                                               "=================",
                                               ""};
    // One more entry for each of the twelve lines; a formula error would add another and fail
    // here.
    ASSERT_EQ(lauf.Kontrolle.size(), kopf.size() + 12);
    EXPECT_EQ(std::vector<rtl::AnsiString>(lauf.Kontrolle.begin(), lauf.Kontrolle.begin() + kopf.size()), kopf);
    EXPECT_EQ(lauf.Kontrolle[kopf.size()], "Zeile: 1: Zeile 1; Netto=198;\tUst1:37,62;\tUst2:0");
    EXPECT_EQ(lauf.Kontrolle[kopf.size() + 4], "Zeile: 5: Zeile 5; Netto=12,8;\tUst1:2,81;\tUst2:-0,14");

    // The grid the print reads: position, text, printed value, "MA".
    shell::TPositionGrid grid;
    lauf.PositionenSchreiben(grid);
    ASSERT_EQ(grid.RowCount(), 12);
    // Grid rows count from 0 while the position shown counts from 1.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(grid.Cell(shell::kSpPosNr, i), std::to_string(i + 1));
        EXPECT_EQ(grid.Cell(shell::kSpBezeichnung, i), "Zeile " + std::to_string(i + 1));
        EXPECT_EQ(grid.Cell(shell::kSpGPreis, i), testsupport::kGedruckt[static_cast<size_t>(i)]);
        EXPECT_EQ(grid.Cell(shell::kSpPosArt, i), "MA");
        EXPECT_EQ(grid.Cell(shell::kSpMenge, i), "");
    }

    // Twice the same; the journal is not changed.
    const rtl::AnsiString journal = Werte("SELECT * FROM Journal");
    // November() builds a new run object, so sums carried over by way of the database would show
    // up as doubled values.
    EXPECT_EQ(Gedruckt(November()), testsupport::kGedruckt);
    EXPECT_EQ(Werte("SELECT * FROM Journal"), journal);
}

// A payment books its share of the document's net and tax amounts, paid
// over gross, to the cent; the payments of a document paid in full add up
// to its amounts exactly. Net 1 and tax 1 go to account 8400, net 2 and
// tax 2 to 8300. Each case lies in a year of its own.
TEST_F(AuswertungLaufTest, PaymentsBookTheirShareOfNetAndTaxToTheCent) {
    // These texts go into the SQL as they are, hence the decimal points. The date is day and month
    // only; the case's year is added on insert.
    struct Zahlung {
        const char *tag, *brutto, *skonto;
    };
    // The booking lines and the last four amounts are compared with the run's own output and use
    // the comma.
    struct Fall {
        const char* name;
        const char *netto1, *ust1, *netto2, *ust2, *brutto;
        std::vector<Zahlung> zahlungen;
        int abMonat;  // the run's first month
        std::vector<std::string> buchungen;
        // Sums of 8400 (net, tax 1) and 8300 (net, tax 2) after the run.
        const char *n8400, *u8400, *n8300, *u8300;
    };
    const std::string k8400 = "Konto: 8400; Netto=", k8300 = "Konto: 8300; Netto=";
    // Shares come from the running total, not from each payment alone. With two rates in three
    // payments, tax 19 on gross 172,5: after 40 it is 4,41, after 80 it is 8,81, so the second
    // payment books 4,40 although it equals the first. The last one books the rest, 10,19, and the
    // sum is exactly 19. Rounding each payment separately would miss the total by a cent in such
    // cases.
    const Fall faelle[] = {
        {"one rate, in one", "110", "20.9", "0", "0", "130.9", {{"10.01", "130.9", "0"}}, 1,
         {k8400 + "110;\tUst1:20,9;\tUst2:0"}, "110", "20,9", "0", "0"},
        {"one rate, in two", "110", "20.9", "0", "0", "130.9", {{"10.01", "50", "0"}, {"10.02", "80.9", "0"}}, 1,
         {k8400 + "42,02;\tUst1:7,98;\tUst2:0", k8400 + "67,98;\tUst1:12,92;\tUst2:0"}, "110", "20,9", "0", "0"},
        {"one rate, in three", "110", "20.9", "0", "0", "130.9",
         {{"10.01", "30", "0"}, {"10.02", "30", "0"}, {"10.03", "70.9", "0"}}, 1,
         {k8400 + "25,21;\tUst1:4,79;\tUst2:0", k8400 + "25,21;\tUst1:4,79;\tUst2:0",
          k8400 + "59,58;\tUst1:11,32;\tUst2:0"},
         "110", "20,9", "0", "0"},
        {"one rate, in three, the run from the third", "110", "20.9", "0", "0", "130.9",
         {{"10.01", "30", "0"}, {"10.02", "30", "0"}, {"10.03", "70.9", "0"}}, 3,
         {k8400 + "59,58;\tUst1:11,32;\tUst2:0"}, "59,58", "11,32", "0", "0"},
        {"two rates, in one", "100", "19", "50", "3.5", "172.5", {{"10.01", "172.5", "0"}}, 1,
         {k8400 + "100;\tUst1:19;\tUst2:0", k8300 + "50;\tUst1:0;\tUst2:3,5"}, "100", "19", "50", "3,5"},
        {"two rates, in two", "100", "19", "50", "3.5", "172.5", {{"10.01", "100", "0"}, {"10.02", "72.5", "0"}}, 1,
         {k8400 + "57,97;\tUst1:11,01;\tUst2:0", k8300 + "28,99;\tUst1:0;\tUst2:2,03",
          k8400 + "42,03;\tUst1:7,99;\tUst2:0", k8300 + "21,01;\tUst1:0;\tUst2:1,47"},
         "100", "19", "50", "3,5"},
        {"two rates, in three", "100", "19", "50", "3.5", "172.5",
         {{"10.01", "40", "0"}, {"10.02", "40", "0"}, {"10.03", "92.5", "0"}}, 1,
         {k8400 + "23,19;\tUst1:4,41;\tUst2:0", k8300 + "11,59;\tUst1:0;\tUst2:0,81",
          k8400 + "23,19;\tUst1:4,4;\tUst2:0", k8300 + "11,6;\tUst1:0;\tUst2:0,81",
          k8400 + "53,62;\tUst1:10,19;\tUst2:0", k8300 + "26,81;\tUst1:0;\tUst2:1,88"},
         "100", "19", "50", "3,5"},
        // A cash discount is not received: it lowers net and tax.
        {"one rate, with discount", "100", "19", "0", "0", "119", {{"10.01", "116.62", "2.38"}}, 1,
         {k8400 + "98;\tUst1:18,62;\tUst2:0"}, "98", "18,62", "0", "0"},
        {"one rate, a part, then the rest with discount", "100", "19", "0", "0", "119",
         {{"10.01", "50", "0"}, {"10.02", "66.62", "2.38"}}, 1,
         {k8400 + "42,02;\tUst1:7,98;\tUst2:0", k8400 + "55,98;\tUst1:10,64;\tUst2:0"}, "98", "18,62", "0", "0"},
        {"two rates, with discount", "100", "19", "50", "3.5", "172.5", {{"10.01", "169.05", "3.45"}}, 1,
         {k8400 + "98;\tUst1:18,62;\tUst2:0", k8300 + "49;\tUst1:0;\tUst2:3,43"}, "98", "18,62", "49", "3,43"},
        // A recurring invoice paid twice in full books its amounts twice.
        {"recurring, twice in full", "100", "19", "0", "0", "119", {{"10.01", "119", "0"}, {"10.02", "119", "0"}}, 1,
         {k8400 + "100;\tUst1:19;\tUst2:0", k8400 + "100;\tUst1:19;\tUst2:0"}, "200", "38", "0", "0"},
    };
    // Raised before use, so the first case gets 2031. The year is also the document number and
    // must stay clear of the numbers the client already has.
    int jahr = 2030;
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        ++jahr;
        const std::string j = std::to_string(jahr);
        Sql("INSERT INTO Dokumente (Nummer, DokArt, Datum, Netto0, Netto1, Netto2, Ust0, Ust1, Ust2, GesBrutto) "
            "VALUES (" + j + ", 'R', '01.01." + j + "', 0, " + f.netto1 + ", " + f.netto2 + ", 0, " + f.ust1 + ", " +
            f.ust2 + ", " + f.brutto + ")");
        for (const Zahlung& z : f.zahlungen) {
            // Both accounts are given even for documents with one rate. The expected lists then
            // show that a rate without amounts leaves no booking line.
            Sql("INSERT INTO Journal (Buchungsart, Buchungstext, Rechnungsnummer, DokArt, Datum, BetragBrutto, "
                "BetragSkonto, Konto0, Konto1, Konto2, KopfFeld1) VALUES ('ZE', 'Zahlung', " + j + ", 'R', '" + z.tag +
                "." + j + "', " + z.brutto + ", " + z.skonto + ", '', '8400', '8300', '')");
        }
        // Starting later than January leaves earlier payments out of the sums, yet they still
        // count as paid. The run from the third payment therefore books 59,58 and not the whole
        // 110.
        const TAuswertungLauf lauf = Lauf(rtl::EncodeDate(jahr, f.abMonat, 1), rtl::EncodeDate(jahr, 12, 31));
        // Skips the title, the rule and the blank line; the next blank line ends the bookings. A
        // change to the protocol's heading has to be followed here.
        const auto anfang = lauf.Kontrolle.begin() + 3;
        const auto ende = std::find(anfang, lauf.Kontrolle.end(), "");
        EXPECT_EQ(std::vector<std::string>(anfang, ende), f.buchungen);
        EXPECT_EQ(lauf.Konten[3].Netto, Geld(f.n8400));
        EXPECT_EQ(lauf.Konten[3].Ust1, Geld(f.u8400));
        EXPECT_EQ(lauf.Konten[2].Netto, Geld(f.n8300));
        EXPECT_EQ(lauf.Konten[2].Ust2, Geld(f.u8300));
    }
    // 110 * 50 / 130,9 is 42,0168, so 42,02. The negative amount has to round to the same figure
    // with the sign turned.
    EXPECT_EQ(accounting::Zahlungsanteil(Geld("110"), Geld("130,9"), Geld("0"), Geld("50")), Geld("42,02"));
    EXPECT_EQ(accounting::Zahlungsanteil(Geld("-110"), Geld("130,9"), Geld("0"), Geld("50")), Geld("-42,02"));
}

TEST_F(AuswertungLaufTest, FaultyLinesAndUnknownAccounts) {
    Sql("UPDATE AWPos SET KontenFormel = 'K46#' WHERE Zeile = 3");
    std::vector<std::string> erwartet = testsupport::kGedruckt;
    erwartet[2] = "0,00";
    erwartet[3] = "178,00";
    erwartet[4] = "17,80";
    erwartet[9] = "218,00";
    EXPECT_EQ(Gedruckt(November()), erwartet);

    Sql("UPDATE AWPos SET KontenFormel = '= Z1+' WHERE Zeile = 3");
    const TAuswertungLauf gestoppt = November();
    erwartet = std::vector<std::string>(12, "0,00");
    erwartet[0] = "198,00";
    erwartet[1] = "-20,00";
    EXPECT_EQ(Gedruckt(gestoppt), erwartet);
    EXPECT_TRUE(Enthaelt(gestoppt, "Formelfehler in Zeile 3: = Z1+"));

    // One message per booking into an unknown account; its amounts are
    // left out of every sum.
    Sql("UPDATE Journal SET Konto1 = '9999' WHERE Rechnungsnummer = 1042");
    // The expected message has to be registered before the run that shows it.
    messages_.Expect("Achtung", "Konto: 9999 nicht gefunden!");
    const TAuswertungLauf ohne = November();
    // Only the 98 from R 1041 remain; the 100 from R 1042 have no account to go to.
    EXPECT_EQ(ohne.Konten[3].Netto, Geld("98"));
    // The booking still appears in the protocol under the number it carries, so the missing amount
    // can be traced.
    EXPECT_TRUE(Enthaelt(ohne, "Konto: 9999; Netto=100;\tUst1:19;\tUst2:0"));

    // Bookings without an account (no payment writes one): one message
    // after all bookings names each and where the account is kept; their
    // amounts are left out too.
    Sql("UPDATE Journal SET Konto1 = '' WHERE Rechnungsnummer = 1042");
    messages_.Expect("Achtung", std::string("Buchungen ohne Konto (sie fehlen in den Kontensummen der Auswertung):\r\n"
                                            "Zahlung zu Rechnung 1042 vom 26.11.2026, Netto zu Steuercode 1\r\n\r\n"
                                            "Das Konto einer Buchung steht im Buchungsjournal (Konto0 bis Konto2 je "
                                            "Steuercode); das Buchen einer Zahlung trägt keines ein."_ansi));
    const TAuswertungLauf leer = November();
    // Checked here and not just in TearDown, so a message that failed to appear is reported before
    // the next part adds its own.
    messages_.Verify();
    EXPECT_EQ(leer.Konten[3].Netto, Geld("98"));
    EXPECT_TRUE(Enthaelt(leer, "Konto: ; Netto=100;\tUst1:19;\tUst2:0"));
    // Puts the unknown account back, so the next run expects the short message again and not the
    // one about bookings without an account.
    Sql("UPDATE Journal SET Konto1 = '9999' WHERE Rechnungsnummer = 1042");

    // A payment on a document without a gross total books nothing.
    Sql("UPDATE Dokumente SET GesBrutto = 0 WHERE Nummer = 1041");
    messages_.Expect("Achtung", "Konto: 9999 nicht gefunden!");
    const TAuswertungLauf nichts = November();
    // R 1041 now has no gross to divide by and R 1042 points to 9999, so nothing reaches 8400.
    EXPECT_EQ(nichts.Konten[3].Netto, Currency());
    // The payment leaves no booking line either, unlike one to an unknown account.
    EXPECT_FALSE(Enthaelt(nichts, "Konto: 8400; Netto=98;\tUst1:18,62;\tUst2:0"));
}

}  // namespace
