// Two workstations on one data folder, each the whole program in a process
// of its own (the second is this test program started again, fork then
// exec, running a disabled helper test that takes its commands line by
// line): a document one of them has open for editing, by the document list
// ("Öffnen") or the drafts list ("Entwürfe"), in the page view or the
// table, is refused to the other with a message until the first saves,
// cancels or is killed; a save never replaces unseen what the other saved;
// a payment on it, its due follow-up and the archive print are refused at
// once and change nothing until it is saved there.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QSettings>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/accounting/op_buchung.h"
#include "app/accounting/op_verwaltung.h"
#include "app/accounting/rabuch_start.h"
#include "app/masterdata/drafts_picker.h"
#include "app/masterdata/due_follow_ups.h"
#include "app/program/form_registration.h"
#include "app/shell/backup.h"
#include "app/shell/clock.h"
#include "app/shell/document_hold.h"
#include "app/shell/main_form.h"
#include "app/shell/program_paths.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_format.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "tests/app/shell/list_state.h"
#include "tests/app/shell/login_steps.h"
#include "tests/app/shell/workstation_setup.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFEntwurf.h"
#include "ui_TFOPVerw.h"
#include "ui_TFRABuchStart.h"
#include "ui_TFWiedervorl.h"
#include "ui_TFormHaupt.h"

namespace {

namespace fs = std::filesystem;
using namespace rtl::literals;
using shell::TFormHaupt;
using testsupport::ScriptedDialogs;
using testsupport::ScriptedMessages;

constexpr const char* kOrdner = "BELVORA_AP_ORDNER";

using testsupport::Arbeitsplatz;

// The program started and logged in as "Admin" (its first start makes the
// client); the day's notes that follow the login closed.
std::unique_ptr<TFormHaupt> Starten() {
    ScriptedDialogs dialoge;
    dialoge.Expect("TFLogin", testsupport::Anmelden("Admin"));
    dialoge.Expect("TFNotizen");
    auto h = program::Hauptformular({});
    h->show();
    h->setWindowState(Qt::WindowNoState);
    h->setGeometry(0, 0, 1024, 768);
    QApplication::processEvents();
    dialoge.Verify();
    return h;
}

// A message's text on one line.
std::string Zeile(const std::string& text) {
    std::string zeile;
    for (char c : text) {
        if (c == '\n') continue;
        zeile += c == '\r' ? '|' : c;
    }
    return zeile;
}

// The ways a document is opened: the list's "Öffnen" or the drafts list,
// into the page view or the table.
struct Weg {
    const char* Liste;    // "liste" or "entwuerfe"
    const char* Ansicht;  // "seite" or "tabelle"
};

// Opens the document id as the user does on the road w; the messages it
// brings are the caller's.
void Oeffnen(TFormHaupt& h, int id, const Weg& w, ScriptedDialogs& dialoge) {
    h.ErfassungNeuAktiv = std::string(w.Ansicht) == "seite";
    if (std::string(w.Liste) == "entwuerfe") {
        dialoge.Expect("TFEntwurf", [id](QDialog& form) {
            auto& entwuerfe = dynamic_cast<masterdata::TFEntwurf&>(form);
            ASSERT_TRUE(entwuerfe.Tabelle1.Locate("ID", db::TVariant(id), {}));
            ui::TDBGrid& grid = *entwuerfe.Controls().DBGrid1;
            const QModelIndex zeile = grid.model()->index(grid.currentIndex().row(), 1);
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(zeile).center());
            QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {},
                               grid.visualRect(zeile).center());
        });
        h.TWMouseDown(rtl::AnsiString("Entwürfe"_ansi), rtl::AnsiString("Vorgänge"_ansi));
        dialoge.Verify();
        return;
    }
    dac::TZadTable& liste = h.Rechnungen;
    ASSERT_TRUE(liste.Locate("ID", db::TVariant(id), {}));
    h.Kommando("OefnenRechnung");
}

// The quantity of the document's first position, typed into the editor.
void Menge(TFormHaupt& h, const std::string& menge) {
    h.Dokument.Positionen.Cell(shell::kSpMenge, 0) = menge;
    h.PositionenAnzeigen(true);
}

// Every message shown is written out; questions are answered Yes, the
// backup question at the end No.
class Mitschrift : public ui::IMessageService {
public:
    Mitschrift() { ui::SetMessageService(this); }
    ~Mitschrift() override { ui::SetMessageService(nullptr); }
    int Show(const ui::TMessage& m) override {
        Melden("meldung " + Zeile(m.Text));
        if (m.Text == shell::Sicherungsfrage()) return ui::mrNo;
        return (m.Buttons & ui::mbYes) != 0 ? ui::mrYes : ui::mrOk;
    }
    static void Melden(const std::string& zeile) {
        std::printf("%s\n", zeile.c_str());
        std::fflush(stdout);
    }
};

// The second workstation "pc2": started and logged in, then it reads
// commands: "oeffnen <id> <liste|entwuerfe> <seite|tabelle>", "menge <n>",
// "speichern", "abbrechen", "ende"; each answered with its messages and a
// last line ("offen", "zu", "gespeichert", "abgebrochen", "beendet").
TEST(ZweiterArbeitsplatz, DISABLED_Befehle) {
    Arbeitsplatz(std::getenv(kOrdner), "pc2");
    Mitschrift mitschrift;
    auto h = Starten();
    ASSERT_FALSE(h->Abbruch);
    // A form nobody expects fails the helper instead of waiting unseen.
    ScriptedDialogs dialoge;
    Mitschrift::Melden("angemeldet");
    for (std::string befehl; std::cin >> befehl;) {
        if (befehl == "oeffnen") {
            int id = 0;
            std::string liste;
            std::string ansicht;
            std::cin >> id >> liste >> ansicht;
            Oeffnen(*h, id, Weg{liste.c_str(), ansicht.c_str()}, dialoge);
            Mitschrift::Melden(h->Bearbeitung ? "offen" : "zu");
        } else if (befehl == "menge") {
            std::string menge;
            std::cin >> menge;
            Menge(*h, menge);
            Mitschrift::Melden("geaendert");
        } else if (befehl == "speichern") {
            h->Kommando("SpeichernRechnung");
            Mitschrift::Melden("gespeichert");
        } else if (befehl == "abbrechen") {
            h->ReAbbruchClick();
            Mitschrift::Melden("abgebrochen");
        } else {
            break;
        }
    }
    h->close();
    h.reset();
    Mitschrift::Melden("beendet");
}

class ZweiArbeitsplaetze : public ::testing::Test {
protected:
    void SetUp() override {
        Arbeitsplatz(dir_.path(), "pc1");
        h_ = Starten();
        ASSERT_FALSE(h_->Abbruch);
        // Customer 10001 and a draft invoice of hers: one position, 3 at
        // 25,80 (92,11 with the tax).
        testsupport::Ausfuehren(
            *h_, "INSERT INTO Kunden (Nummer, Kurzbez, Name1) VALUES (10001, 'Berg', 'Anna Berg')");
        shell::TDokument d;
        d.Kopf.DokArt = 'R';
        d.Kopf.Neu = true;
        d.Kopf.Kundennummer = "10001";
        d.Kopf.Kurzbez = "Berg";
        d.Kopf.Steuer = h_->GlobEinst.Satz;
        auto& z = d.Positionen.Zeile(0);
        z[shell::kSpPosArt] = "MA";
        z[shell::kSpBezeichnung] = "Fliesen verlegen";
        z[shell::kSpMenge] = "3";
        z[shell::kSpEPreis] = "25,80";
        z[shell::kSpSC] = "1";
        shell::TSpeicherUmgebung u;
        u.Datenbank = &h_->Datenbank;
        u.IstAdmin = true;
        u.Heute = shell::Today();
        shell::TEditorZustand zustand;
        zustand.ReDat = "01.12.2026";
        ASSERT_TRUE(shell::DokumentSpeichern(u, d, zustand));
        id_ = zustand.AktDokID;
        ASSERT_EQ(Wert("SELECT GesBrutto FROM Dokumente"), "92,11");
        // The list as the user finds it after the save.
        h_->Rechnungen.Close();
        h_->Rechnungen.Open();
        dialoge_ = std::make_unique<ScriptedDialogs>();

        setenv(kOrdner, dir_.path().c_str(), 1);
        zweiter_ =
            testsupport::StartHelperTest(QCoreApplication::applicationFilePath().toStdString(),
                                         "ZweiterArbeitsplatz.DISABLED_Befehle", "angemeldet");
        // Back to this workstation's own settings.
        Arbeitsplatz(dir_.path(), "pc1");
    }

    void TearDown() override {
        if (zweiter_ != nullptr) {
            zweiter_->WriteLine("ende");
            zweiter_->ReadLineUntil("beendet", 60000);
            zweiter_->Wait();
        }
        dialoge_.reset();
        if (h_ != nullptr) {
            if (h_->Bearbeitung) {
                h_->EditorLeeren();
                h_->ZurListe();
            }
            meldungen_.Expect("Achtung...", shell::Sicherungsfrage(), ui::mrNo);
            h_->close();
            h_.reset();
        }
        shell::SetProgrammOrdner("");
        shell::SetRechnername(nullptr);
        shell::SetToday(-1);
    }

    // The second workstation's answer to a command: its messages, then the
    // last line.
    std::vector<std::string> Zweiter(const std::string& befehl) {
        zweiter_->WriteLine(befehl);
        std::vector<std::string> antwort;
        for (;;) {
            const std::string zeile = zweiter_->ReadLine(60000);
            if (zeile.empty()) {
                ADD_FAILURE() << "no answer to " << befehl;
                return antwort;
            }
            if (zeile.rfind("meldung ", 0) == 0) {
                antwort.push_back(zeile.substr(8));
                continue;
            }
            if (zeile == "offen" || zeile == "zu" || zeile == "geaendert" ||
                zeile == "gespeichert" || zeile == "abgebrochen") {
                antwort.push_back(zeile);
                return antwort;
            }
        }
    }
    std::vector<std::string> ZweiterOeffnet(const Weg& w) {
        return Zweiter("oeffnen " + std::to_string(id_) + " " + w.Liste + " " + w.Ansicht);
    }

    // This workstation opens the document: refused with the message, or
    // open.
    void Oeffnet(const Weg& w, bool verweigert) {
        SCOPED_TRACE(std::string(w.Liste) + " " + w.Ansicht);
        if (verweigert) meldungen_.Expect("Fehler...", shell::AnderswoBearbeitetMeldung());
        Oeffnen(*h_, id_, w, *dialoge_);
        meldungen_.Verify();
        EXPECT_EQ(h_->Bearbeitung, !verweigert);
        if (verweigert) {
            EXPECT_TRUE(h_->Controls().PStartbild->isVisible());
            return;
        }
        const bool seite = std::string(w.Ansicht) == "seite";
        EXPECT_EQ(h_->Controls().PErfassungNeu->isVisible(), seite);
        EXPECT_EQ(h_->Controls().PErfassungAlt->isVisible(), !seite);
    }

    void Abbrechen() {
        meldungen_.Expect("Achtung...",
                          std::string("Die Bearbeitung ohne speichern beenden?\r\n\r\n"
                                      "Änderungen gehen verloren!"_ansi),
                          ui::mrYes);
        h_->ReAbbruchClick();
        meldungen_.Verify();
        EXPECT_FALSE(h_->Bearbeitung);
    }

    std::string Wert(std::string_view sql) { return testsupport::Zeilen(*h_, sql); }

    testsupport::TempDir dir_;
    ScriptedMessages meldungen_;
    std::unique_ptr<TFormHaupt> h_;
    std::unique_ptr<ScriptedDialogs> dialoge_;
    std::unique_ptr<testsupport::ChildProcess> zweiter_;
    int id_ = 0;
};

const Weg kWege[] = {
    {"liste", "tabelle"}, {"entwuerfe", "seite"}, {"liste", "seite"}, {"entwuerfe", "tabelle"}};

// Each road on each side, in both orders: the second opener is refused
// with the message while the first has the document, and opens it once
// the first saved (seeing what it saved) or cancelled.
TEST_F(ZweiArbeitsplaetze, ADocumentOpenForEditingIsRefusedToTheOtherUntilSavedOrCancelled) {
    const std::string meldung = Zeile(shell::AnderswoBearbeitetMeldung());
    int menge = 3;
    for (size_t i = 0; i < std::size(kWege); ++i) {
        const Weg& dort = kWege[i];
        const Weg& hier = kWege[(i + 1) % std::size(kWege)];
        SCOPED_TRACE(std::string("dort ") + dort.Liste + " " + dort.Ansicht);

        // There first: refused here; saved there, opened here with its change.
        EXPECT_EQ(ZweiterOeffnet(dort), (std::vector<std::string>{"offen"}));
        Oeffnet(hier, true);
        ++menge;
        EXPECT_EQ(Zweiter("menge " + std::to_string(menge)),
                  (std::vector<std::string>{"geaendert"}));
        EXPECT_EQ(Zweiter("speichern"), (std::vector<std::string>{"gespeichert"}));
        Oeffnet(hier, false);
        EXPECT_EQ(h_->Dokument.Positionen.Cell(shell::kSpMenge, 0), std::to_string(menge) + ",00");

        // Here first: refused there, also after a save that keeps the
        // document in the editor (as a save for printing does); there again
        // once cancelled here.
        EXPECT_EQ(ZweiterOeffnet(dort), (std::vector<std::string>{meldung, "zu"}));
        Menge(*h_, "2");
        ASSERT_TRUE(h_->DokumentSpeichern());
        EXPECT_TRUE(h_->Bearbeitung);
        EXPECT_EQ(ZweiterOeffnet(dort), (std::vector<std::string>{meldung, "zu"}));
        Abbrechen();
        EXPECT_EQ(ZweiterOeffnet(dort), (std::vector<std::string>{"offen"}));
        EXPECT_EQ(Zweiter("abbrechen"),
                  (std::vector<std::string>{
                      Zeile(std::string("Die Bearbeitung ohne speichern beenden?\r\n\r\n"
                                        "Änderungen gehen verloren!"_ansi)),
                      "abgebrochen"}));
        EXPECT_EQ(Wert("SELECT Menge FROM Positionen"), "2");
    }
}

// The day: there a position added and saved while the document is
// open here is no loss, because here it never opened; and a hold killed
// with its workstation goes with it.
TEST_F(ZweiArbeitsplaetze, TheHoldOfAKilledWorkstationGoesWithIt) {
    EXPECT_EQ(ZweiterOeffnet(kWege[1]), (std::vector<std::string>{"offen"}));
    Oeffnet(kWege[0], true);
    zweiter_->Kill(SIGKILL);
    zweiter_->Wait();
    zweiter_.reset();
    Oeffnet(kWege[0], false);
    Abbrechen();
    Oeffnet(kWege[2], false);
}

// A save here after the other workstation saved the document (the hold
// here lost, as when it was taken there in the moment after a save here)
// is refused with the message; what was saved there stays.
TEST_F(ZweiArbeitsplaetze, ASaveNeverReplacesWhatTheOtherSavedMeanwhile) {
    Oeffnet(kWege[0], false);
    h_->Dokumenthalter.Loslassen();
    EXPECT_EQ(ZweiterOeffnet(kWege[3]), (std::vector<std::string>{"offen"}));
    EXPECT_EQ(Zweiter("menge 7"), (std::vector<std::string>{"geaendert"}));
    EXPECT_EQ(Zweiter("speichern"), (std::vector<std::string>{"gespeichert"}));
    EXPECT_EQ(Wert("SELECT GesBrutto FROM Dokumente"), "214,91");

    Menge(*h_, "4");
    meldungen_.Expect("Fehler...", shell::AnderswoGeaendertMeldung());
    h_->Kommando("SpeichernRechnung");
    meldungen_.Verify();
    EXPECT_FALSE(h_->Bearbeitung);
    EXPECT_EQ(Wert("SELECT Menge FROM Positionen"), "7");
    EXPECT_EQ(Wert("SELECT GesBrutto FROM Dokumente"), "214,91");
}

// The invoice open there: here a payment of 50,00 on it (OP-Verwaltung),
// its due follow-up removed with the open ("Wiedervorlage") and the
// archive print of its period are refused with the workstation's message
// and change nothing, the main window back in the list's state; once it is
// saved there, the payment is booked and the follow-up goes with the open.
TEST_F(ZweiArbeitsplaetze, PaymentFollowUpAndArchivePrintWaitForTheSaveThere) {
    const std::string heute = rtl::FormatDateTime("dd.mm.yyyy", shell::Today());
    // The draft made invoice 1044 of today, unpaid.
    testsupport::Ausfuehren(
        *h_,
        "UPDATE Dokumente SET Nummer = 1044, Offen = GesBrutto, BezahltBrutto = 0, "
        "BezahltSkonto = 0, Datum = '" +
            heute + "' WHERE ID = " + std::to_string(id_));
    testsupport::Ausfuehren(*h_, "UPDATE Positionen SET Dokument = 1044");
    testsupport::Ausfuehren(*h_,
                            "INSERT INTO Wiedervorlage (User, DokArt, Nr, KurzBez, Datum) VALUES "
                            "('Admin', 'R', 1044, 'Berg', '" +
                                heute + "')");
    EXPECT_EQ(ZweiterOeffnet(kWege[0]), (std::vector<std::string>{"offen"}));

    const auto zahlen = [&](bool verweigert) {
        dialoge_->Expect("TFOPVerw", [&](QDialog& form) {
            auto& v = dynamic_cast<accounting::TFOPVerw&>(form);
            ASSERT_EQ(v.q1.FieldByName("Nummer")->AsInteger(), 1044);
            testsupport::SetText(form, "Zahlbetrag", "50");
            meldungen_.Expect("Achtung...", accounting::RestFrage(rtl::Currency::Parse("42,11")),
                              ui::mrYes);
            if (verweigert)
                meldungen_.Expect("Fehler...", shell::AnderswoBearbeitetBuchenMeldung());
            testsupport::Click(*v.Controls().SBBuchen);
            meldungen_.Verify();
        });
        h_->Kommando("OPVerwaltung");
        dialoge_->Verify();
    };
    const auto wiedervorlage = [&](bool verweigert) {
        dialoge_->Expect(
            "TFWiedervorl",
            [&](QDialog& form) {
                ui::TDBGrid& grid =
                    *dynamic_cast<masterdata::TFWiedervorl&>(form).Controls().DBGrid1;
                const QRect zeile = grid.visualRect(grid.model()->index(0, 0));
                meldungen_.Expect(
                    "Achtung...",
                    "Sie k\xF6nnen den Eintrag in der Wiedervorlage\r\njetzt entfernen oder neu "
                    "verplanen.\r\n\r\nEintrag jetzt entfernen?",
                    ui::mrYes);
                if (verweigert) meldungen_.Expect("Fehler...", shell::AnderswoBearbeitetMeldung());
                QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, zeile.center());
                QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, zeile.center());
            },
            ui::mrCancel);
        h_->Kommando("WiedervorlagenAnzeigen");
        dialoge_->Verify();
        meldungen_.Verify();
    };

    zahlen(true);
    EXPECT_EQ(Wert("SELECT Offen, BezahltBrutto FROM Dokumente"), "92,11;0");
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Journal"), "0");
    wiedervorlage(true);
    EXPECT_FALSE(h_->Bearbeitung);
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Wiedervorlage"), "1");
    dialoge_->Expect("TFRABuchStart", [&](QDialog& form) {
        auto& r = dynamic_cast<accounting::TFRABuchStart&>(form);
        meldungen_.Expect("Fehler...", shell::AnderswoBearbeitetMeldung());
        meldungen_.Expect("Meldung ...", "Es wurden 0 Dateien gedruckt.");
        testsupport::Click(*r.Controls().SBPDFDruck);
        meldungen_.Verify();
    });
    h_->Kommando("Rechnungsausgangsbuch1");
    dialoge_->Verify();
    testsupport::ImListenzustand(*h_);

    EXPECT_EQ(Zweiter("speichern"), (std::vector<std::string>{"gespeichert"}));
    zahlen(false);
    EXPECT_EQ(Wert("SELECT Offen, BezahltBrutto FROM Dokumente"), "42,11;50");
    EXPECT_EQ(Wert("SELECT Buchungstext, BetragBrutto FROM Journal"), "ZE zu Rechnung: 1044;50");
    wiedervorlage(false);
    EXPECT_TRUE(h_->Bearbeitung);
    EXPECT_EQ(h_->DokKopf.Nummer, 1044);
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Wiedervorlage"), "0");
    Abbrechen();
}

}  // namespace
