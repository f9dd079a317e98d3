// The editor's hold on the document it edits: held by one session, refused
// to every other (another session of this process stands for another
// workstation here, a process of its own in the tests between processes),
// gone when its holder lets go or dies; and the save of a held document,
// which goes through the hold.
#include "app/shell/document_hold.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/shell/document_save.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/app/shell/document_client.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

using namespace rtl::literals;
using shell::TDokument;
using shell::TDokumentHalter;
using shell::TEditorZustand;
using shell::THalten;
using testsupport::Mandant;

const rtl::TDateTime kHeute = rtl::EncodeDate(2026, 12, 13);

// A draft invoice with one position, saved; its header ID.
int Entwurf(Mandant& m, const char* bezeichnung = "Rohr", char art = 'R',
            const char* nummer = "neu") {
    TDokument d;
    d.Kopf.DokArt = art;
    d.Kopf.Neu = true;
    d.Kopf.Kundennummer = "10005";
    d.Kopf.Kurzbez = "Müller"_ansi;
    auto& z = d.Positionen.Zeile(0);
    z[shell::kSpPosArt] = "MA";
    z[shell::kSpBezeichnung] = bezeichnung;
    z[shell::kSpMenge] = "3";
    z[shell::kSpEPreis] = "10";
    shell::TSpeicherUmgebung u;
    u.Datenbank = &m.db;
    u.IstAdmin = true;
    u.Heute = kHeute;
    TEditorZustand zustand;
    zustand.ReNr = nummer;
    zustand.ReDat = "01.12.2026";
    EXPECT_TRUE(shell::DokumentSpeichern(u, d, zustand));
    return zustand.AktDokID;
}

// Two workstations on one client folder: m (this one) and anderer.
struct HaltTest : ::testing::Test {
    HaltTest() : m(dir.path().string()), anderer(dir.path().string(), "Anderer") {
        m.Anlegen();
        u.Datenbank = &m.db;
        u.Ordner = dir.path().string();
        u.Benutzer = "Admin";
        u.IstAdmin = true;
        u.Heute = kHeute;
        u.Halter = &halter;
    }

    // The document id as the editor loads it: held, then read.
    TDokument Laden(int id, TEditorZustand& z) {
        EXPECT_EQ(halter.Halten(id), THalten::Gehalten);
        TDokument d;
        EXPECT_TRUE(shell::DokumentLesen(m.db, id, d, {}, true));
        z.ReNr = d.Kopf.Nummer < 0 ? "neu" : std::to_string(d.Kopf.Nummer);
        z.ReDat = "01.12.2026";
        z.AktDokID = id;
        return d;
    }

    testsupport::TempDir dir;
    Mandant m;
    Mandant anderer;
    TDokumentHalter halter{m.db};
    TDokumentHalter fremd{anderer.db};
    shell::TSpeicherUmgebung u;
};

TEST_F(HaltTest, AHeldDocumentIsRefusedToEveryOtherSessionUntilLetGo) {
    const int id = Entwurf(m);
    ASSERT_EQ(halter.Halten(id), THalten::Gehalten);
    EXPECT_EQ(halter.Gehalten(), id);
    EXPECT_EQ(fremd.Halten(id), THalten::Belegt);
    EXPECT_EQ(fremd.Gehalten(), 0);
    // Held again by its holder: nothing changes.
    EXPECT_EQ(halter.Halten(id), THalten::Gehalten);
    EXPECT_EQ(fremd.Halten(id), THalten::Belegt);
    // Nor is it deleted from elsewhere (the list's deletion).
    anderer.db.SetSessionLockWait(0);
    EXPECT_THROW(anderer.Run("DELETE FROM Dokumente WHERE ID = " + std::to_string(id)),
                 std::exception);
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente"), 1);
    // Another document is not held by it.
    const int zweites = Entwurf(m, "Winkel");
    EXPECT_EQ(fremd.Halten(zweites), THalten::Gehalten);
    EXPECT_EQ(fremd.Halten(999), THalten::Fehlt);

    halter.Loslassen();
    EXPECT_EQ(halter.Gehalten(), 0);
    EXPECT_FALSE(halter.Datenbank().Connected());
    EXPECT_EQ(fremd.Halten(id), THalten::Gehalten);
    EXPECT_EQ(halter.Halten(id), THalten::Belegt);
}

// The save writes the header through the hold; a save finding the document
// held elsewhere writes nothing and says so; a converted document's source
// and another document overwritten under a typed number are written from
// the holding session as well.
TEST_F(HaltTest, TheSaveOfAHeldDocumentGoesThroughItsHold) {
    const int id = Entwurf(m);
    TEditorZustand z;
    TDokument d = Laden(id, z);
    d.Positionen.Cell(shell::kSpMenge, 0) = "7";
    ASSERT_TRUE(shell::DokumentSpeichern(u, d, z));
    EXPECT_EQ(halter.Gehalten(), 0);  // the write ended the hold
    EXPECT_EQ(d.Stand, shell::DokumentStand(m.db, id));
    EXPECT_EQ(m.Texte("SELECT Menge FROM Positionen"), (std::vector<std::string>{"7"}));
    // Taken up again by the next save.
    d.Positionen.Cell(shell::kSpMenge, 0) = "8";
    ASSERT_TRUE(shell::DokumentSpeichern(u, d, z));
    EXPECT_EQ(m.Texte("SELECT Menge FROM Positionen"), (std::vector<std::string>{"8"}));

    // Held elsewhere meanwhile: refused, nothing written.
    ASSERT_EQ(fremd.Halten(id), THalten::Gehalten);
    d.Positionen.Cell(shell::kSpMenge, 0) = "9";
    {
        testsupport::ScriptedMessages meldungen;
        meldungen.Expect("Fehler...", shell::AnderswoBearbeitetSpeichernMeldung());
        EXPECT_FALSE(shell::DokumentSpeichern(u, d, z));
        meldungen.Verify();
    }
    EXPECT_EQ(m.Texte("SELECT Menge FROM Positionen"), (std::vector<std::string>{"8"}));
    fremd.Loslassen();

    // A quote 17 converted into an invoice: its source held until the save
    // deletes it.
    const int angebot = Entwurf(m, "Dach", 'A', "17");
    TEditorZustand za;
    TDokument a = Laden(angebot, za);
    EXPECT_EQ(fremd.Halten(angebot), THalten::Belegt);
    za.QuelleID = angebot;
    za.QuelleMeldung = "Angebot Nr.:17 wurde gelöscht."_ansi;
    za.ReNr = "neu";
    a.Kopf.DokArt = 'R';
    a.Kopf.Neu = true;
    {
        testsupport::ScriptedMessages meldungen;
        meldungen.Expect("Achtung ...", std::string("Angebot Nr.:17 wurde gelöscht."_ansi));
        ASSERT_TRUE(shell::DokumentSpeichern(u, a, za));
        meldungen.Verify();
    }
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente WHERE DokArt = 'A'"), 0);
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Positionen WHERE DokArt = 'A'"), 0);
    EXPECT_EQ(m.Texte("SELECT Bezeichnung FROM Positionen WHERE Dokument = -2"),
              (std::vector<std::string>{"Dach"}));

    // The draft held, saved under the number of invoice 1042 ("Überschreiben").
    const int rechnung = Entwurf(m, "Alt", 'R', "1042");
    TEditorZustand zr;
    TDokument r = Laden(id, zr);
    zr.ReNr = "1042";
    testsupport::ScriptedDialogs dialoge;
    dialoge.Expect("TFDoppelt", [](QDialog& f) { testsupport::Click(f, "SBUeberschreiben"); });
    ASSERT_TRUE(shell::DokumentSpeichern(u, r, zr));
    dialoge.Verify();
    EXPECT_EQ(zr.AktDokID, rechnung);
    EXPECT_EQ(m.Texte("SELECT Menge FROM Positionen WHERE Dokument = 1042"),
              (std::vector<std::string>{"8"}));
    EXPECT_EQ(halter.Gehalten(), 0);
    EXPECT_EQ(fremd.Halten(id), THalten::Gehalten);
}

// A workstation in a process of its own: holds the document HALT_ID of the
// client folder HALT_ORDNER and says so, holds it until told or killed.
// HALT_ART "versuchen" only tries and tells what it got.
TEST(HaltProzess, DISABLED_Arbeitsplatz) {
    Mandant m(std::getenv("HALT_ORDNER"), "Arbeitsplatz");
    TDokumentHalter halter(m.db);
    const THalten halt = halter.Halten(std::atoi(std::getenv("HALT_ID")));
    std::printf("%s\n", halt == THalten::Gehalten ? "gehalten"
                        : halt == THalten::Belegt ? "belegt"
                                                  : "fehlt");
    std::fflush(stdout);
    if (std::string(std::getenv("HALT_ART")) == "versuchen") return;
    char zeile[16];
    if (std::fgets(zeile, sizeof zeile, stdin) == nullptr) return;
    halter.Loslassen();
    std::printf("frei\n");
    std::fflush(stdout);
}

std::unique_ptr<testsupport::ChildProcess> Arbeitsplatz(const testsupport::TempDir& dir, int id,
                                                        const char* art) {
    setenv("HALT_ORDNER", dir.path().c_str(), 1);
    setenv("HALT_ID", std::to_string(id).c_str(), 1);
    setenv("HALT_ART", art, 1);
    return testsupport::StartHelper(QCoreApplication::applicationFilePath().toStdString(),
                                    "HaltProzess.DISABLED_Arbeitsplatz");
}

// The helper's next word (gtest's own lines skipped).
std::string Antwort(testsupport::ChildProcess& p) {
    for (;;) {
        const std::string zeile = p.ReadLine(60000);
        if (zeile.empty() || zeile == "gehalten" || zeile == "belegt" || zeile == "fehlt" ||
            zeile == "frei") {
            return zeile;
        }
    }
}

// Between processes, in both orders: the second is refused while the first
// holds; the hold goes when its holder lets go, and when it is killed.
TEST_F(HaltTest, BetweenProcessesTheHoldGoesWithItsHolderLettingGoOrDying) {
    const int id = Entwurf(m);

    auto erster = Arbeitsplatz(dir, id, "halten");
    ASSERT_EQ(Antwort(*erster), "gehalten");
    EXPECT_EQ(halter.Halten(id), THalten::Belegt);
    erster->WriteLine("los");
    ASSERT_EQ(Antwort(*erster), "frei");
    EXPECT_EQ(erster->Wait(), 0);
    EXPECT_EQ(halter.Halten(id), THalten::Gehalten);

    auto zweiter = Arbeitsplatz(dir, id, "versuchen");
    EXPECT_EQ(Antwort(*zweiter), "belegt");
    EXPECT_EQ(zweiter->Wait(), 0);
    halter.Loslassen();

    auto getoetet = Arbeitsplatz(dir, id, "halten");
    ASSERT_EQ(Antwort(*getoetet), "gehalten");
    EXPECT_EQ(halter.Halten(id), THalten::Belegt);
    getoetet->Kill(SIGKILL);
    getoetet->Wait();
    EXPECT_EQ(halter.Halten(id), THalten::Gehalten);
}

}  // namespace
