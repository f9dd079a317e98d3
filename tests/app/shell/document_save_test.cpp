/*
 * Saves invoices and quotes into a temporary client folder and reads the tables back to see what a
 * save did or left undone. Each save takes an environment (database, user, right, date), the
 * document and an editor state; the state carries the wished number in and the number, header ID
 * and answer out, so the tests reuse or renew it on purpose. Dialogs and messages are scripted
 * before the save that raises them and verified afterwards. The last tests stop a save in
 * mid-write, by killing a helper process or by throwing, and check that no invoice number is lost.
 */
#include "app/shell/document_save.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/shell/document_numbers.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_format.h"
#include "tests/app/shell/document_client.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

using namespace rtl::literals;
using rtl::Currency;
using shell::TDokument;
using shell::TEditorZustand;
using testsupport::Mandant;

// A fixed day in place of the clock, so that a copied document's new date can be compared as text.
const rtl::TDateTime kHeute = rtl::EncodeDate(2026, 12, 13);

// A new invoice for customer 10005 with one position typed into row 0.
TDokument NeueRechnung() {
    // 2 times 12,5 gives 25, and 19 per cent of that is 4,75: together the 29,75 gross the first
    // test expects.
    TDokument d;
    d.Kopf.DokArt = 'R';
    d.Kopf.Neu = true;
    d.Kopf.Kundennummer = "10005";
    d.Kopf.Kurzbez = "Müller"_ansi;
    d.Kopf.Steuer[1] = Currency::FromInt(19);
    auto& z = d.Positionen.Zeile(0);
    z[shell::kSpPosArt] = "MA";
    z[shell::kSpBezeichnung] = "Rohr";
    z[shell::kSpMenge] = "2";
    z[shell::kSpEPreis] = "12,5";
    z[shell::kSpRabatt] = "0";
    z[shell::kSpSC] = "1";
    z[shell::kSpArtNr] = "4711";
    return d;
}

// Keeps a pointer to m.db, so m must outlive the result. The user starts as administrator; tests
// about rights have to clear IstAdmin before Recht counts.
shell::TSpeicherUmgebung Umgebung(Mandant& m, const std::string& ordner) {
    shell::TSpeicherUmgebung u;
    u.Datenbank = &m.db;
    u.Ordner = ordner;
    u.Benutzer = "Admin";
    u.IstAdmin = true;
    u.Heute = kHeute;
    return u;
}

struct SpeichernTest : ::testing::Test {
    SpeichernTest() : m(dir.path().string()) {
        m.Anlegen();
        m.Run("UPDATE Globals SET LetztRechNr = 1041");
        u = Umgebung(m, dir.path().string());
    }

    TDokument Neu() { return NeueRechnung(); }
    // "neu" stands for a document without a number of its own, while digits stand for a number
    // typed by the user.
    TEditorZustand Zustand(const std::string& reNr = "neu") {
        TEditorZustand z;
        z.ReNr = reNr;
        z.ReDat = "01.12.2026";
        return z;
    }
    // Reads the stored document and then calculates it, because the tests compare the totals as
    // well as the stored fields.
    TDokument Laden(int id) {
        TDokument d;
        EXPECT_TRUE(shell::DokumentLesen(m.db, id, d));
        shell::DokumentBerechnen(d, {});
        return d;
    }

    // The order counts: m is built from dir's path and u points into m. Destruction runs
    // backwards, so the database goes before its folder is removed.
    testsupport::TempDir dir;
    Mandant m;
    shell::TSpeicherUmgebung u;
};

TEST_F(SpeichernTest, ADraftThenTheFinalNumberForPrintingTheSameDocumentEachTime) {
    TDokument d = Neu();
    TEditorZustand z = Zustand();
    ASSERT_TRUE(shell::DokumentSpeichern(u, d, z));
    // A draft gets a negative number and leaves the counter alone; the first final number is
    // therefore still 1042 further down.
    EXPECT_EQ(z.SpeicherNummer, -1);
    TDokument entwurf = Laden(z.AktDokID);
    EXPECT_EQ(entwurf.Kopf.Nummer, -1);
    EXPECT_EQ(entwurf.Positionen.Cell(shell::kSpBezeichnung, 0), "Rohr");
    EXPECT_EQ(entwurf.Summen.GesBrutto, Currency::Parse("29,75"));

    // Reopened (a loaded draft shows "neu") and saved for printing.
    TEditorZustand druck = Zustand();
    // The header ID ties this save to the draft. With it the stored header is renumbered, which
    // the count of one document below confirms.
    druck.AktDokID = z.AktDokID;
    druck.EndgueltigeNummer = true;
    ASSERT_TRUE(shell::DokumentSpeichern(u, entwurf, druck));
    EXPECT_EQ(druck.SpeicherNummer, 1042);
    EXPECT_EQ(druck.ReNr, "1042");
    EXPECT_EQ(m.Wert("SELECT LetztRechNr FROM Globals"), 1042);
    EXPECT_EQ(druck.AktDokID, z.AktDokID);
    const TDokument endgueltig = Laden(druck.AktDokID);
    EXPECT_EQ(endgueltig.Kopf.Nummer, 1042);
    EXPECT_EQ(endgueltig.Positionen.Zeile(0), entwurf.Positionen.Zeile(0));
    EXPECT_EQ(endgueltig.Summen.GesBrutto, entwurf.Summen.GesBrutto);
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente"), 1);
    // Positions refer to their document by number, not by header ID, so they have to move from -1
    // to 1042 together with the header.
    EXPECT_EQ(m.Nummern("SELECT Dokument FROM Positionen"), (std::vector<int>{1042}));
    // The save also records the price typed for article 4711 as this customer's price.
    EXPECT_EQ(m.Texte("SELECT EP FROM ArtikelKundenPreise WHERE Kunde = 10005 AND Artikel = '4711'"),
              (std::vector<std::string>{"12,5"}));
}

TEST_F(SpeichernTest, ATypedNumberThatExistsAsksAndEachAnswerDoesWhatItSays) {
    m.Run("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Kurzbez) VALUES (1042, 'R', '10001', 'Alt')");
    const int alt = m.Wert("SELECT ID FROM Dokumente");
    testsupport::ScriptedDialogs dialoge;
    // Queues one answer for the next save. The lambda captures both pointers by value because it
    // runs only when the dialog opens, after antwort has returned.
    auto antwort = [&](const char* knopf, const char* kunde = "10001 / Alt") {
        dialoge.Expect("TFDoppelt", [knopf, kunde](QDialog& f) {
            EXPECT_EQ(testsupport::Child<QLabel>(f, "LKunde").text(), QString::fromUtf8(kunde));
            EXPECT_EQ(testsupport::Child<QLabel>(f, "LNummer").text(), "1042");
            testsupport::SaveScreenshot(f, "TFDoppelt.png");
            testsupport::Click(f, knopf);
        });
    };

    // Discarded, also by closing the question: nothing written.
    antwort("SBAbbruch");
    TDokument d = Neu();
    TEditorZustand z = Zustand("1042");
    EXPECT_FALSE(shell::DokumentSpeichern(u, d, z));
    // No button is clicked here: the dialog is closed as rejected, which must count as "Verwerfen"
    // too.
    dialoge.Expect("TFDoppelt", {}, QDialog::Rejected);
    EXPECT_FALSE(shell::DokumentSpeichern(u, d, z));
    EXPECT_EQ(z.DoppeltAntwort, "Verwerfen");
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Positionen"), 0);

    // Copied: the next free number (1042 is taken) and today.
    antwort("SBNeu");
    // The state is renewed because the last one still holds the answer "Verwerfen".
    z = Zustand("1042");
    ASSERT_TRUE(shell::DokumentSpeichern(u, d, z));
    // The counter stands at 1041 and 1042 belongs to the old invoice, so the copy becomes 1043.
    // Its date changes from the typed 01.12.2026 to kHeute.
    EXPECT_EQ(z.SpeicherNummer, 1043);
    EXPECT_EQ(z.ReDat, "13.12.2026");
    EXPECT_EQ(m.Wert("SELECT LetztRechNr FROM Globals"), 1043);

    // Overwritten: still one header of 1042, with the new positions.
    antwort("SBUeberschreiben");
    d = Neu();
    z = Zustand("1042");
    ASSERT_TRUE(shell::DokumentSpeichern(u, d, z));
    // The state now points to the overwritten header, which kept its ID while its customer changed
    // from 10001 to 10005. That is why the next question shows "10005 / Müller".
    EXPECT_EQ(z.AktDokID, alt);
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente WHERE Nummer = 1042"), 1);
    EXPECT_EQ(Laden(alt).Kopf.Kundennummer.str(), "10005");

    // A locked one stays as it is.
    m.Run("UPDATE Dokumente SET PosAnker = 1 WHERE Nummer = 1042");
    antwort("SBUeberschreiben", "10005 / Müller");
    testsupport::ScriptedMessages meldungen;
    meldungen.Expect("Fehler...", "Dokument gesperrt oder kein Recht zum Speichern!");
    d = Neu();
    // A changed text makes an unwanted write visible: the stored position must still read "Rohr"
    // afterwards.
    d.Positionen.Cell(shell::kSpBezeichnung, 0) = "anders";
    z = Zustand("1042");
    EXPECT_FALSE(shell::DokumentSpeichern(u, d, z));
    EXPECT_EQ(Laden(alt).Positionen.Cell(shell::kSpBezeichnung, 0), "Rohr");
    dialoge.Verify();
    meldungen.Verify();
}

TEST_F(SpeichernTest, ViewOnlyRightAndAFailedWriteChangeNothingAndAreTold) {
    testsupport::ScriptedMessages meldungen;
    meldungen.Expect("Fehler...", "Dokument gesperrt oder kein Recht zum Speichern!");
    // An administrator would pass whatever Recht says, so the flag is cleared first. The right 'R'
    // then refuses even a new document.
    u.IstAdmin = false;
    u.Recht = 'R';
    TDokument d = Neu();
    TEditorZustand z = Zustand();
    EXPECT_FALSE(shell::DokumentSpeichern(u, d, z));
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente"), 0);

    u.Recht = 'J';
    // With the right 'J' the save gets as far as writing and fails on the missing table. The count
    // of 0 headers shows that no half-written document stays behind.
    m.Run("DROP TABLE Positionen");
    meldungen.Expect("Achtung ...", "Fehler bein Speichern!");
    EXPECT_FALSE(shell::DokumentSpeichern(u, d, z));
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente"), 0);
    std::ifstream log(dir.File("error.log"));
    std::stringstream text;
    text << log.rdbuf();
    // rfind with start 0 tests for a prefix, as the text after "am " is left open. \xFC is the
    // single ANSI byte of the ü; the escape ends there because l is no hex digit.
    EXPECT_EQ(text.str().rfind("Schreibfehler:R0 - M\xFCller User:Admin am ", 0), 0u) << text.str();
    meldungen.Verify();
}

TEST_F(SpeichernTest, AConversionDeletesItsSourceOnlyWithTheSaveAndTellsSo) {
    TDokument angebot = Neu();
    angebot.Kopf.DokArt = 'A';
    TEditorZustand za = Zustand("17");
    ASSERT_TRUE(shell::DokumentSpeichern(u, angebot, za));

    TDokument rechnung = Laden(za.AktDokID);
    rechnung.Kopf.DokArt = 'R';
    // Together with a state that has no AktDokID, this makes the save create a new header instead
    // of turning the quote's own into an invoice. QuelleID names the quote to be deleted with it.
    rechnung.Kopf.Neu = true;
    TEditorZustand z = Zustand();
    z.QuelleID = za.AktDokID;
    z.QuelleMeldung = "Angebot Nr.:17 wurde gelöscht."_ansi;
    testsupport::ScriptedMessages meldungen;
    meldungen.Expect("Achtung ...", std::string("Angebot Nr.:17 wurde gelöscht."_ansi));
    ASSERT_TRUE(shell::DokumentSpeichern(u, rechnung, z));
    meldungen.Verify();
    // Cleared by the save, so saving the same state again has no source left to delete.
    EXPECT_EQ(z.QuelleID, 0);
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente WHERE DokArt = 'A'"), 0);
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Positionen WHERE DokArt = 'A'"), 0);
    const TDokument g = Laden(z.AktDokID);
    EXPECT_EQ(g.Kopf.Nummer, -1);
    EXPECT_EQ(g.Positionen.Zeile(0), angebot.Positionen.Zeile(0));
}

// A save for printing in a process of its own, in the client folder
// SPEICHER_ORDNER. SPEICHER_ART "verweigert": a user with the view-only
// right saves a new invoice; "halt": the administrator saves one and stops
// after its first position, inside the save's transaction, until killed.
TEST(NummerProzess, DISABLED_Speicherer) {
    const std::string ordner = std::getenv("SPEICHER_ORDNER");
    const std::string art = std::getenv("SPEICHER_ART");
    Mandant m(ordner, "Speicherer");
    shell::TSpeicherUmgebung u = Umgebung(m, ordner);
    TDokument d = NeueRechnung();
    TEditorZustand z;
    z.ReDat = "01.12.2026";
    z.EndgueltigeNummer = true;
    testsupport::ScriptedMessages meldungen;
    if (art == "verweigert") {
        u.IstAdmin = false;
        u.Recht = 'R';
        meldungen.Expect("Fehler...", "Dokument gesperrt oder kein Recht zum Speichern!");
    } else {
        // Runs inside the save after a position is written. The flush is needed because output to
        // a pipe is buffered, and the parent must see "halt" while this process sleeps; the 60
        // seconds leave time for the kill.
        u.NachPosition = [](int) {
            std::printf("halt\n");
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::seconds(60));
        };
    }
    EXPECT_FALSE(shell::DokumentSpeichern(u, d, z));
    meldungen.Verify();
    std::printf("%s\n", art.c_str());
    std::fflush(stdout);
}

// The invoice numbers have no gaps: a save refused for the right and a save
// killed inside its write (two workstations at once) leave the counter
// where it was, and so does a write that fails; the next save takes 1042.
TEST(NummerProzess, RefusedKilledAndFailedSavesUseUpNoNumber) {
    testsupport::TempDir dir;
    {
        Mandant m(dir.path().string());
        m.Anlegen();
        m.Run("UPDATE Globals SET LetztRechNr = 1041");
    }
    setenv("SPEICHER_ORDNER", dir.path().c_str(), 1);
    const std::string programm = QCoreApplication::applicationFilePath().toStdString();
    setenv("SPEICHER_ART", "halt", 1);
    auto angehalten = testsupport::StartHelperTest(programm, "NummerProzess.DISABLED_Speicherer", "halt");
    // Refused while the other one holds the numbering lock: the refusal
    // comes before any number is asked for.
    setenv("SPEICHER_ART", "verweigert", 1);
    // If the refusal came only after asking for a number, this helper would have to wait for the
    // lock the first one holds.
    auto verweigert = testsupport::StartHelper(programm, "NummerProzess.DISABLED_Speicherer");
    EXPECT_EQ(verweigert->ReadLineUntil("verweigert", 60000), "verweigert");
    EXPECT_EQ(verweigert->Wait(), 0);
    // SIGKILL cannot be caught, so the helper runs no rollback of its own. Waiting for its end
    // makes sure its locks are gone before the tables are read.
    angehalten->Kill(SIGKILL);
    angehalten->Wait();

    Mandant m(dir.path().string());
    EXPECT_EQ(m.Wert("SELECT LetztRechNr FROM Globals"), 1041);
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente"), 0);
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Positionen"), 0);

    shell::TSpeicherUmgebung u = Umgebung(m, dir.path().string());
    TDokument d = NeueRechnung();
    TEditorZustand z;
    z.ReDat = "01.12.2026";
    z.EndgueltigeNummer = true;
    // Fails at the same place where the helper was halted, but within a living process. The
    // exception must not reach the test: the save turns it into false and a message.
    u.NachPosition = [](int) { throw std::runtime_error("Datenträger voll"); };
    {
        testsupport::ScriptedMessages meldungen;
        meldungen.Expect("Achtung ...", "Fehler bein Speichern!");
        EXPECT_FALSE(shell::DokumentSpeichern(u, d, z));
        meldungen.Verify();
    }
    EXPECT_EQ(m.Wert("SELECT LetztRechNr FROM Globals"), 1041);
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente"), 0);
    // The same document and state are saved again without the hook, so the failed attempt must
    // have left both usable. They get 1042, the first number after 1041.
    u.NachPosition = nullptr;
    ASSERT_TRUE(shell::DokumentSpeichern(u, d, z));
    EXPECT_EQ(z.ReNr, "1042");
    EXPECT_EQ(m.Wert("SELECT LetztRechNr FROM Globals"), 1042);
    EXPECT_EQ(m.Nummern("SELECT Nummer FROM Dokumente"), (std::vector<int>{1042}));
}

}  // namespace
