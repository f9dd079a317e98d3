/*
 * Writes documents with DokumentSchreiben into a database in a temporary directory and checks what
 * DokumentLesen and direct SQL find there afterwards. Rechnung() builds the document and Auftrag()
 * the order for the write; DokumentSchreiben reports back through that same order, filling in the
 * ID, the number and the version. The DokumentTest cases run in one process and cover numbering,
 * overwriting, converting and version conflicts. The DokumentProzess cases start this test program
 * again as a writer, steer it through environment variables and its standard output, and then kill
 * it or run two at once.
 */
#include "app/shell/document_store.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "tests/app/shell/document_client.h"
#include "tests/support/child_process.h"
#include "tests/support/kill_rounds.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace rtl::literals;
using rtl::Currency;
using shell::TDokument;
using shell::TSchreibAuftrag;
using shell::TSchreibErgebnis;
using testsupport::Mandant;

// A fixed day for Datum and Heute keeps the results independent of the day the tests run.
const rtl::TDateTime kHeute = rtl::EncodeDate(2026, 12, 13);

// A row of the grid: kind, description, quantity, price, discount, code,
// article.
void Zeile(TDokument& d, int r, const std::string& art, const std::string& bez, const std::string& menge = "",
           const std::string& preis = "", const std::string& rabatt = "", const std::string& sc = "",
           const std::string& artikel = "") {
    // Grows the grid only when row r is missing. A call for an existing row overwrites these seven
    // cells, empty defaults included, and leaves other columns such as the long text as they are.
    if (d.Positionen.RowCount() <= r) d.Positionen.SetRowCount(r + 1);
    auto& z = d.Positionen.Zeile(r);
    z[shell::kSpPosArt] = art;
    z[shell::kSpBezeichnung] = bez;
    z[shell::kSpMenge] = menge;
    z[shell::kSpEPreis] = preis;
    z[shell::kSpRabatt] = rabatt;
    z[shell::kSpSC] = sc;
    z[shell::kSpArtNr] = artikel;
}

// Without an argument the four rows each stand for a case the write must handle: a priced article,
// free text with a long text, a row without a kind, and a discounted article with a quote in its
// number. With zeilen above 0 there are that many plain rows of 1 x 1,00 at tax code 1 instead, so
// an overwrite shows in the row count and in the total.
TDokument Rechnung(int zeilen = 0) {
    TDokument d;
    d.Kopf.DokArt = 'R';
    d.Kopf.Kundennummer = "10005";
    d.Kopf.Kurzbez = "Müller";
    d.Kopf.Name1 = "Müller & Söhne GmbH, Sanitär- und Heizungsbau"_ansi;  // cut to 40
    d.Kopf.Steuer[1] = Currency::FromInt(19);
    d.Kopf.Steuer[2] = Currency::FromInt(7);
    d.Kopf.LeitwegID = "991-123456789012345678901234567890123456789-23";  // 46, the longest
    d.Vortext = "{\\rtf1\\ansi Sehr geehrte Damen und Herren,\\par}";
    d.Formular = "Rechnung";
    if (zeilen == 0) {
        Zeile(d, 0, "MA", "Rohr", "2", "12,50", "0", "1", "4711");
        Zeile(d, 1, "FT", "Text");
        d.Positionen.Cell(shell::kSpLangtext, 1) = "{\\rtf1 frei}";
        Zeile(d, 2, "", "ohne Art");
        Zeile(d, 3, "MA", "Winkel", "1", "3,99", "10", "2", "4'11");
    } else {
        for (int r = 0; r < zeilen; ++r) Zeile(d, r, "MA", "Zeile " + std::to_string(r), "1", "1", "0", "1");
    }
    // The totals come last, from the finished rows and the header's own tax rates: 2 x 12,50 gives
    // 25,00 at 19 %, and 1 x 3,99 less 10 % gives 3,59 at 7 %. The call also fills computed cells
    // of the grid, such as the line total.
    shell::TSummenVorgaben v;
    v.Steuer = d.Kopf.Steuer;
    d.Summen = shell::PositionenAnzeigen(d.Positionen, v, {}, true, "");
    return d;
}

// Number 0 asks for a new draft, and the write puts the number it chose into Nummer. Any other
// value, a negative draft number too, leaves NeuerEntwurf false. The stored kind comes from art
// and not from the document's header: the tests save Rechnung(), whose header says 'R', as a quote
// by passing 'A'.
TSchreibAuftrag Auftrag(int nummer, char art = 'R') {
    TSchreibAuftrag a;
    a.Nummer = nummer;
    a.NeuerEntwurf = nummer == 0;
    a.DokArt = art;
    a.Datum = kHeute;
    a.Heute = kHeute;
    return a;
}

struct DokumentTest : ::testing::Test {
    DokumentTest() : m(dir.path().string()) { m.Anlegen(); }
    // dir must stay declared before m. Members are constructed in this order and m takes its path
    // from dir; at the end m is destroyed first, before its directory.
    testsupport::TempDir dir;
    Mandant m;
};

TEST_F(DokumentTest, AWrittenInvoiceReadsBackWithItsPositionsSumsAndPriceMemory) {
    // 4'11 starts with a customer price and 4711 without one, so a single write has to both update
    // a price and insert one.
    m.Run("INSERT INTO Artikel (Nummer, Bezeichnung) VALUES ('4711', 'Rohr')");
    m.Run("INSERT INTO Artikel (Nummer, Bezeichnung) VALUES ('4''11', 'Winkel')");
    m.Run("INSERT INTO ArtikelKundenPreise (Kunde, Artikel, EP, Rabatt) VALUES (10005, '4''11', 1, 0)");
    const TDokument d = Rechnung();
    TSchreibAuftrag a = Auftrag(1042);
    ASSERT_EQ(shell::DokumentSchreiben(m.db, d, a), TSchreibErgebnis::Geschrieben);
    EXPECT_GT(a.ID, 0);

    TDokument g;
    ASSERT_TRUE(shell::DokumentLesen(m.db, a.ID, g));
    EXPECT_EQ(g.Kopf.Nummer, 1042);
    EXPECT_EQ(g.Kopf.DokArt, 'R');
    EXPECT_EQ(g.Datum, kHeute);
    EXPECT_EQ(g.Kopf.Kundennummer.str(), "10005");
    // 40 characters are left of the longer name, each umlaut counting as one in ANSI text.
    EXPECT_EQ(g.Kopf.Name1.str(), "Müller & Söhne GmbH, Sanitär- und Heizun"_ansi);
    EXPECT_EQ(g.Kopf.Steuer[1], Currency::FromInt(19));
    EXPECT_EQ(g.Kopf.LeitwegID, d.Kopf.LeitwegID);
    EXPECT_EQ(g.Vortext, d.Vortext);
    EXPECT_EQ(g.Formular, "Rechnung");
    EXPECT_EQ(g.Summen.Netto[1], Currency::Parse("25"));
    EXPECT_EQ(g.Summen.Netto[2], Currency::Parse("3,59"));
    EXPECT_EQ(g.Summen.GesBrutto, d.Summen.GesBrutto);
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente"), 1);
    // The row without a kind is not written; the others keep their rows.
    std::vector<int> pos;
    m.q.Close();
    m.q.SQL().Clear();
    // Without an ORDER BY the rows may come in any order, hence the sort before the comparison.
    m.q.SQL().Add("SELECT * FROM Positionen");
    for (m.q.Open(); !m.q.Eof(); m.q.Next()) pos.push_back(m.q.FieldByName("Pos")->AsInteger());
    m.q.Close();
    std::sort(pos.begin(), pos.end());
    EXPECT_EQ(pos, (std::vector<int>{0, 1, 3}));
    // Reading closes the gap: the stored Pos values 0, 1 and 3 come back as grid rows 0, 1 and 2,
    // so the article from row 3 is now found in row 2.
    ASSERT_EQ(g.Positionen.RowCount(), 3);
    EXPECT_EQ(g.Positionen.Cell(shell::kSpBezeichnung, 0), "Rohr");
    // The price went in as 12,50 and comes back without the trailing zero, while the line total
    // has its two decimals. The text row's quantity comes back empty, not as 0.
    EXPECT_EQ(g.Positionen.Cell(shell::kSpEPreis, 0), "12,5");
    EXPECT_EQ(g.Positionen.Cell(shell::kSpGPreis, 0), "25,00");
    EXPECT_EQ(g.Positionen.Cell(shell::kSpLangtext, 1), "{\\rtf1 frei}");
    EXPECT_EQ(g.Positionen.Cell(shell::kSpMenge, 1), "");
    EXPECT_EQ(g.Positionen.Cell(shell::kSpArtNr, 2), "4'11");
    EXPECT_EQ(g.Positionen.Cell(shell::kSpSC, 2), "2");

    // The price memory: a new customer price, an updated one, the articles'
    // last prices; the quote in the article number breaks nothing.
    EXPECT_EQ(m.Texte("SELECT Artikel FROM ArtikelKundenPreise WHERE Kunde = 10005 ORDER BY Artikel"),
              (std::vector<std::string>{"4'11", "4711"}));
    EXPECT_EQ(m.Texte("SELECT EP FROM ArtikelKundenPreise WHERE Artikel = '4711'"),
              (std::vector<std::string>{"12,5"}));
    EXPECT_EQ(m.Texte("SELECT Rabatt FROM ArtikelKundenPreise WHERE Artikel = '4''11'"),
              (std::vector<std::string>{"10"}));
    // The quote character sorts below 7, so 4'11 comes first with 3,99. That is its unit price
    // before the 10 % discount.
    EXPECT_EQ(m.Texte("SELECT LetztVK, Nummer FROM Artikel ORDER BY Nummer"),
              (std::vector<std::string>{"3,99", "12,5"}));
}

// A new draft gets the lowest number of its kind less one, beginning with -1. Moving -2 to -4
// leaves -1 and -4, and the next draft becomes -5: the gap at -2 and -3 is not filled. Quotes
// count on their own, so the first one is -1 again.
TEST_F(DokumentTest, DraftsCountDownwardsPerKind) {
    for (int erwartet : {-1, -2}) {
        TSchreibAuftrag a = Auftrag(0);
        ASSERT_EQ(shell::DokumentSchreiben(m.db, Rechnung(), a), TSchreibErgebnis::Geschrieben);
        EXPECT_EQ(a.Nummer, erwartet);
    }
    m.Run("UPDATE Dokumente SET Nummer = -4 WHERE Nummer = -2");
    TSchreibAuftrag a = Auftrag(0);
    shell::DokumentSchreiben(m.db, Rechnung(), a);
    EXPECT_EQ(a.Nummer, -5);
    TSchreibAuftrag angebot = Auftrag(0, 'A');
    shell::DokumentSchreiben(m.db, Rechnung(), angebot);
    EXPECT_EQ(angebot.Nummer, -1);
}

TEST_F(DokumentTest, OverwritingUpdatesTheOneHeaderAndALockedOneIsLeftAlone) {
    TSchreibAuftrag a = Auftrag(1042);
    shell::DokumentSchreiben(m.db, Rechnung(), a);
    // A new document under the same number and kind ("Überschreiben").
    TSchreibAuftrag b = Auftrag(1042);
    // b is given no ID; the write finds the header by number and kind and hands its ID back. The
    // two new positions replace the three old ones instead of joining them.
    ASSERT_EQ(shell::DokumentSchreiben(m.db, Rechnung(2), b), TSchreibErgebnis::Geschrieben);
    EXPECT_EQ(b.ID, a.ID);
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente"), 1);
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Positionen"), 2);

    // PosAnker 1 marks the header as locked. The refused write must leave the positions alone as
    // well, which shows because Rechnung() would have turned the two rows into three, and the mark
    // itself has to survive.
    m.Run("UPDATE Dokumente SET PosAnker = 1");
    TSchreibAuftrag c = Auftrag(1042);
    EXPECT_EQ(shell::DokumentSchreiben(m.db, Rechnung(), c), TSchreibErgebnis::Gesperrt);
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Positionen"), 2);
    EXPECT_EQ(m.Wert("SELECT PosAnker FROM Dokumente"), 1);
    TDokument g;
    shell::DokumentLesen(m.db, a.ID, g);
    EXPECT_TRUE(g.Kopf.Gesperrt);
}

TEST_F(DokumentTest, ADraftSavedFinalTakesItsPositionsAlongAndAConversionDeletesItsSource) {
    TSchreibAuftrag entwurf = Auftrag(0);
    shell::DokumentSchreiben(m.db, Rechnung(), entwurf);
    // Positions refer to their document by number and kind, so going from -1 to 1042 means moving
    // them too. ID names the header to update, and Entwurfsnummer the draft number its positions
    // are stored under.
    TSchreibAuftrag endgueltig = Auftrag(1042);
    endgueltig.ID = entwurf.ID;
    endgueltig.Entwurfsnummer = entwurf.Nummer;
    shell::DokumentSchreiben(m.db, Rechnung(), endgueltig);
    EXPECT_EQ(endgueltig.ID, entwurf.ID);
    EXPECT_EQ(m.Nummern("SELECT DISTINCT Dokument FROM Positionen"), (std::vector<int>{1042}));

    TSchreibAuftrag angebot = Auftrag(17, 'A');
    shell::DokumentSchreiben(m.db, Rechnung(), angebot);
    // QuelleID makes the write delete the quote, header and positions alike. The draft from the
    // first half has become 1042, so no draft invoice is left and the new one is -1 again.
    TSchreibAuftrag gewandelt = Auftrag(0);
    gewandelt.QuelleID = angebot.ID;
    shell::DokumentSchreiben(m.db, Rechnung(), gewandelt);
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente WHERE DokArt = 'A'"), 0);
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Positionen WHERE DokArt = 'A'"), 0);
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Positionen WHERE Dokument = -1 AND DokArt = 'R'"), 3);
}

// A write that replaces or deletes the document it loaded finds the version
// it read there, or writes nothing: a save from another workstation in
// between, or a deletion, is never overwritten unseen. What the rest of the
// program writes while a document is open (payments, dunning, the print
// date) is no other version.
TEST_F(DokumentTest, AWriteFindingAnotherVersionThanItReadWritesNothing) {
    struct Fall {
        const char* Name;
        const char* Sql;  // what the other workstation did since the read
        bool Anders;      // another version
    };
    const Fall faelle[] = {
        {"Menge einer Position", "UPDATE Positionen SET Menge = 7 WHERE \"Pos\" = 0", true},
        {"Langtext", "UPDATE Positionen SET Langtext = '{\\rtf1 neu}' WHERE \"Pos\" = 1", true},
        {"Position dazu", "INSERT INTO Positionen (Dokument, DokArt, \"Pos\", PosArt) VALUES (-1, 'R', 4, 'MA')", true},
        {"Position weg", "DELETE FROM Positionen WHERE \"Pos\" = 3", true},
        {"Kurzbez", "UPDATE Dokumente SET Kurzbez = 'Maier'", true},
        {"Summe", "UPDATE Dokumente SET GesBrutto = 100.67", true},
        {"Vortext", "UPDATE Dokumente SET RichVortext = '{\\rtf1 x}'", true},
        {"Projekt", "UPDATE Dokumente SET Projekt = 3", true},
        {"Zahlung",
         "UPDATE Dokumente SET Offen = 1, BezahltBrutto = 28.41, BezahltSkonto = 0.5, BezahltAm = '12.12.2026'",
         false},
        {"Mahnung", "UPDATE Dokumente SET Mahnstufe = 2, LetzteMahnung = '12.12.2026', Status = 'x'", false},
        {"Druckdatum", "UPDATE Dokumente SET Druckdatum = '01.01.2027'", false},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.Name);
        // Emptying both tables makes the new draft -1 in each round. The statements above and
        // Auftrag(-1) below rely on that number and on the stored positions 0, 1 and 3.
        m.Run("DELETE FROM Dokumente");
        m.Run("DELETE FROM Positionen");
        TSchreibAuftrag e = Auftrag(0);
        ASSERT_EQ(shell::DokumentSchreiben(m.db, Rechnung(), e), TSchreibErgebnis::Geschrieben);
        TDokument geladen;
        ASSERT_TRUE(shell::DokumentLesen(m.db, e.ID, geladen, {}, true));
        // The version that came with the document must equal the one asked for separately, or the
        // comparison after the change would prove nothing.
        EXPECT_EQ(geladen.Stand, shell::DokumentStand(m.db, e.ID));
        m.Run(f.Sql);
        EXPECT_EQ(shell::DokumentStand(m.db, e.ID) != geladen.Stand, f.Anders);

        // Saved again as a draft, and for printing under the next number.
        for (const bool endnummer : {false, true}) {
            // The draft's own number is passed, which keeps NeuerEntwurf false so that the
            // existing draft is saved again. When Endnummer asks for a final number,
            // Entwurfsnummer names the draft that is being left.
            TSchreibAuftrag a = Auftrag(-1);
            a.ID = e.ID;
            a.Endnummer = endnummer;
            a.Entwurfsnummer = endnummer ? -1 : 0;
            a.GeladenID = e.ID;
            a.GeladenStand = geladen.Stand;
            a.StandLesen = true;
            const std::string vorher = shell::DokumentStand(m.db, e.ID);
            // A refused save must not use up an invoice number, so the counter is noted before the
            // write and compared afterwards.
            const int zaehler = m.Wert("SELECT LetztRechNr FROM Globals");
            const TSchreibErgebnis r = shell::DokumentSchreiben(m.db, Rechnung(2), a);
            if (f.Anders) {
                EXPECT_EQ(r, TSchreibErgebnis::Veraendert);
                EXPECT_EQ(shell::DokumentStand(m.db, e.ID), vorher);
                EXPECT_EQ(m.Wert("SELECT LetztRechNr FROM Globals"), zaehler);
                // geladen.Stand stays out of date here, so the second pass has to be refused as
                // well.
                continue;
            }
            ASSERT_EQ(r, TSchreibErgebnis::Geschrieben);
            // The version written is the one read back, and the next save
            // from it goes through.
            EXPECT_EQ(a.Stand, shell::DokumentStand(m.db, e.ID));
            // The save just made is itself a new version. Without taking over its Stand the second
            // pass would be refused as changed.
            geladen.Stand = a.Stand;
        }
    }
}

TEST_F(DokumentTest, AConversionLeavesASourceSavedOrDeletedSinceItWasReadAlone) {
    for (const char* sql : {"UPDATE Positionen SET Menge = 7 WHERE DokArt = 'A' AND \"Pos\" = 0",
                            "DELETE FROM Dokumente WHERE DokArt = 'A'"}) {
        SCOPED_TRACE(sql);
        m.Run("DELETE FROM Dokumente");
        m.Run("DELETE FROM Positionen");
        TSchreibAuftrag angebot = Auftrag(17, 'A');
        shell::DokumentSchreiben(m.db, Rechnung(), angebot);
        TDokument geladen;
        ASSERT_TRUE(shell::DokumentLesen(m.db, angebot.ID, geladen, {}, true));
        m.Run(sql);
        // Counted after the other change, since that is the state to preserve. The second
        // statement deletes only the header, so the quote's three positions are still there and a
        // refused conversion must not clear them away.
        const int zeilen = m.Wert("SELECT COUNT(*) FROM Positionen");
        TSchreibAuftrag gewandelt = Auftrag(0);
        gewandelt.QuelleID = angebot.ID;
        gewandelt.GeladenID = angebot.ID;
        gewandelt.GeladenStand = geladen.Stand;
        EXPECT_EQ(shell::DokumentSchreiben(m.db, Rechnung(), gewandelt), TSchreibErgebnis::Veraendert);
        EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente WHERE DokArt = 'R'"), 0);
        EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Positionen"), zeilen);
    }
}

// The default applies only when the variable is not set; atoi turns text that is not a number into
// 0.
int Umgebung(const char* name, int vorgabe) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::atoi(text) : vorgabe;
}

// A writer in a process of its own. DOK_ART "halt": overwrites invoice
// 1042 with 500 new positions and stops after the 250th until it is killed;
// "wandeln": converts quote 17 into a draft invoice and stops after its last
// position; "entwurf": saves DOK_ANZAHL drafts.
TEST(DokumentProzess, DISABLED_Schreiber) {
    // DOK_ORDNER and DOK_ART have to be set before the process starts, which Schreiber() does. The
    // DISABLED_ prefix keeps this writer out of an ordinary test run.
    Mandant m(std::getenv("DOK_ORDNER"), "Schreiber");
    const std::string art = std::getenv("DOK_ART");
    TSchreibAuftrag a = Auftrag(art == "halt" ? 1042 : 0);
    auto halt = [](int) {
        // This line tells the parent that the write is under way. It must be flushed, because
        // output to a pipe is buffered and would stay in this process during the sleep. If no kill
        // comes, the write goes on after 60 seconds.
        std::printf("halt\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(60));
    };
    if (art == "halt") {
        // The callback runs inside DokumentSchreiben, so sleeping in it holds the write open with
        // only part of the positions done.
        a.NachPosition = [&](int n) {
            if (n == 250) halt(n);
        };
        shell::DokumentSchreiben(m.db, Rechnung(500), a);
    } else if (art == "zyklus") {
        // Overwrites invoice 1042 with 500 and with 3 positions in turn
        // until it is killed.
        std::printf("los\n");
        std::fflush(stdout);
        // The start is announced before the first write, so a kill can land anywhere in a write or
        // between two of them.
        for (int i = 0;; ++i) {
            TSchreibAuftrag z = Auftrag(1042);
            shell::DokumentSchreiben(m.db, i % 2 == 0 ? Rechnung(500) : Rechnung(), z);
        }
    } else if (art == "wandeln") {
        // The parent passes no ID, so the quote is looked up by number and kind.
        a.QuelleID = shell::DokumentID(m.db, 17, 'A');
        a.NachPosition = [&](int n) {
            // 3 is reached at the last position of Rechnung(): the draft's rows are done, but the
            // write has not returned.
            if (n == 3) halt(n);
        };
        shell::DokumentSchreiben(m.db, Rechnung(), a);
    } else {
        for (int i = 0; i < Umgebung("DOK_ANZAHL", 40); ++i) {
            TSchreibAuftrag e = Auftrag(0);
            // ASSERT_EQ leaves the test on a failed save, so "fertig" is printed only once every
            // draft is written.
            ASSERT_EQ(shell::DokumentSchreiben(m.db, Rechnung(1), e), TSchreibErgebnis::Geschrieben);
        }
        std::printf("fertig\n");
        std::fflush(stdout);
    }
}

std::unique_ptr<testsupport::ChildProcess> Schreiber(const std::string& ordner, const std::string& art) {
    // The child inherits the environment as it is when it starts, so both variables must be set
    // first. They stay set in this process until the next call replaces them. The program started
    // is this same test binary, and applicationFilePath() needs an existing QCoreApplication.
    setenv("DOK_ORDNER", ordner.c_str(), 1);
    setenv("DOK_ART", art.c_str(), 1);
    return testsupport::StartHelper(QCoreApplication::applicationFilePath().toStdString(),
                                    "DokumentProzess.DISABLED_Schreiber");
}

TEST(DokumentProzess, AWriterKilledHalfwayLeavesTheOldDocumentWhole) {
    testsupport::TempDir dir;
    int alteID = 0;
    {
        // The inner block ends this process's own use of the database before a writer starts.
        Mandant m(dir.path().string());
        m.Anlegen();
        TSchreibAuftrag a = Auftrag(1042);
        shell::DokumentSchreiben(m.db, Rechnung(), a);
        alteID = a.ID;
        TSchreibAuftrag q = Auftrag(17, 'A');
        shell::DokumentSchreiben(m.db, Rechnung(), q);
    }
    for (const std::string art : {"halt", "wandeln"}) {
        SCOPED_TRACE(art);
        auto p = Schreiber(dir.path().string(), art);
        // Waiting for the line makes sure the kill lands inside the write and not before it.
        ASSERT_EQ(p->ReadLineUntil("halt", 120000), "halt");
        p->Kill(SIGKILL);
        p->Wait();
        Mandant m(dir.path().string());
        TDokument g;
        ASSERT_TRUE(shell::DokumentLesen(m.db, alteID, g));
        EXPECT_EQ(g.Positionen.RowCount(), 3);
        EXPECT_EQ(g.Positionen.Cell(shell::kSpBezeichnung, 2), "Winkel");
        // Neither the 250 new positions nor the draft may show. Invoice 1042 and quote 17 remain
        // with three positions each, which makes 2 headers and 6 rows, and the same figures must
        // hold after both rounds.
        EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente"), 2);
        EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Positionen"), 6);
        EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente WHERE Nummer = 17 AND DokArt = 'A'"), 1);
    }
}

// Killed at any moment (inside the commit as well), a save leaves the old
// or the new document whole. BELVORA_CRASH_ROUNDS sets the number of kills.
TEST(DokumentProzess, AWriterKilledAtAnyMomentLeavesOneWholeDocument) {
    testsupport::TempDir dir;
    int id = 0;
    {
        Mandant m(dir.path().string());
        m.Anlegen();
        TSchreibAuftrag a = Auftrag(1042);
        shell::DokumentSchreiben(m.db, Rechnung(), a);
        id = a.ID;
    }
    // The totals tell which version survived: 33,59 for the three positions (28,59 net plus 4,75
    // and 0,25 tax) and 595,00 for 500 rows of 1,00 at 19 %.
    const Currency klein = Rechnung().Summen.GesBrutto;
    const Currency gross = Rechnung(500).Summen.GesBrutto;
    testsupport::SeededKillRounds(
        200, 1500, [&] { return Schreiber(dir.path().string(), "zyklus"); }, "los",
        [&](int) {
            Mandant m(dir.path().string());
            TDokument g;
            // Overwriting keeps the header's ID, so the one from the first save still finds the
            // document. The total is read from the header and the row count from the positions
            // table, so a write that got only halfway shows as a pair that does not match.
            ASSERT_TRUE(shell::DokumentLesen(m.db, id, g));
            EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente"), 1);
            const int zeilen = m.Wert("SELECT COUNT(*) FROM Positionen");
            if (g.Summen.GesBrutto == klein) {
                EXPECT_EQ(zeilen, 3);
            } else {
                EXPECT_EQ(g.Summen.GesBrutto, gross);
                EXPECT_EQ(zeilen, 500);
            }
        });
}

TEST(DokumentProzess, TwoProcessesSavingDraftsAtOnceGetDistinctNumbers) {
    testsupport::TempDir dir;
    {
        Mandant m(dir.path().string());
        m.Anlegen();
    }
    std::vector<std::unique_ptr<testsupport::ChildProcess>> p;
    // Both are started before either is waited for, so that their saves can overlap.
    for (int i = 0; i < 2; ++i) p.push_back(Schreiber(dir.path().string(), "entwurf"));
    for (auto& s : p) {
        EXPECT_EQ(s->ReadLineUntil("fertig", 120000), "fertig");
        EXPECT_EQ(s->Wait(), 0);
    }
    Mandant m(dir.path().string());
    // The children inherit DOK_ANZAHL, so both sides reckon with the same number; by default 2 x
    // 40 = 80 drafts.
    const int n = 2 * Umgebung("DOK_ANZAHL", 40);
    const std::vector<int> nummern = m.Nummern("SELECT Nummer FROM Dokumente ORDER BY Nummer DESC");
    ASSERT_EQ(nummern.size(), static_cast<size_t>(n));
    // Sorted downwards, the numbers must run -1, -2 and so on to -80 by default. A number given
    // twice or skipped would shift the rest.
    for (int i = 0; i < n; ++i) EXPECT_EQ(nummern[static_cast<size_t>(i)], -1 - i);
}

}  // namespace
