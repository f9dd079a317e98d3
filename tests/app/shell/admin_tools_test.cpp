// The administrator tools: who may use them, the chooser's items and its
// start button, the standard dunning texts and payment terms, the removal
// of the word-search indexes, a failing tool; the list is back afterwards.

#include "app/shell/admin_tools.h"

#include <QDate>
#include <QDateEdit>

#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <QCalendarWidget>
#include <QCheckBox>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <string>
#include <utility>

#include "app/shell/lock_form.h"
#include "app/shell/old_documents_form.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/message_service.h"
#include "platform/ui/rich_text.h"
#include "tests/app/shell/admin_client.h"
#include "ui_TAlteVorgaengeLoeschen.h"
#include "ui_TFSperr.h"
#include "ui_TFormHaupt.h"

namespace {

namespace fs = std::filesystem;
using namespace rtl::literals;
using shell::TFAdmintools;

// A click on a radio button's circle or a check box's square (a short
// caption leaves the middle of a wide row empty).
void Ankreuzen(QAbstractButton& knopf) { testsupport::Click(knopf); }
// Looks the button up by object name as a QAbstractButton, so the one helper serves radio buttons
// and check boxes. It clicks rather than sets a state: on a box that is already checked it takes
// the check away again.
void Ankreuzen(const QWidget& form, const char* name) {
    Ankreuzen(testsupport::Child<QAbstractButton>(form, name));
}
void Waehlen(TFAdmintools& form, int item) { Ankreuzen(form.Item(item)); }

// Each test starts one tool through the real menu command with scripted dialogs, then checks the
// result with SQL on the client and the messages shown. Expectations have to be queued before the
// command runs, because the dialogs and messages appear while it is still running.
class AdminToolsTest : public testsupport::AdminClientTest {
protected:
    // Runs the menu item, chooses item in the chooser and starts it; the
    // tool's own form, when given, is filled by fill.
    void Starten(int item, const char* form = nullptr, testsupport::ScriptedDialogs::Fill fill = {}) {
        // The chooser is expected first and the tool's own form second, the order in which they
        // open. Without a form name only the chooser is scripted, so such a tool must get by with
        // messages.
        testsupport::ScriptedDialogs dialogs;
        // Inside this lambda form is the dialog and hides the outer parameter of the same name,
        // which holds the class name of the tool's form.
        dialogs.Expect("TFAdmintools", [item](QDialog& form) {
            Waehlen(static_cast<TFAdmintools&>(form), item);
            testsupport::Click(form, "BitBtn1");
        });
        if (form != nullptr) dialogs.Expect(form, std::move(fill), ui::mrCancel);
        haupt_->Kommando("Werkzeuge1");
        dialogs.Verify();
    }
    // Checks that the main window is usable again after a tool: the invoice dataset is open and
    // the start panel is showing.
    void ListeOffen() {
        EXPECT_TRUE(haupt_->Rechnungen.Active());
        EXPECT_TRUE(haupt_->Controls().PStartbild->isVisible());
    }
    // Meant for COUNT(*) queries, which return a row even on an empty table. A query without rows
    // makes Wert return an empty text, and std::stoi throws on that.
    int Anzahl(const std::string& sql) { return std::stoi(Wert(sql)); }
};

// The user name is compared with its case, so "admin" is turned away. The second half restores
// "Admin" and sets Bearbeitung, which alone must lead to the same refusal. Starten is not used
// because the chooser must not open here.
TEST_F(AdminToolsTest, OnlyTheUserAdminAndNotWhileEditing) {
    const std::string text("Änderungen nur durch den Benutzer Admin möglich!"_ansi);
    haupt_->AktBenutzer = "admin";
    messages_.Expect("Fehler ...", text);
    haupt_->Kommando("Werkzeuge1");
    haupt_->AktBenutzer = "Admin";
    haupt_->Bearbeitung = true;
    messages_.Expect("Fehler ...", text);
    haupt_->Kommando("Werkzeuge1");
    messages_.Verify();
}

TEST_F(AdminToolsTest, TheChooserPreselectsTheLayoutEditorAndStartsOnlyAvailableItems) {
    // Opened directly and shown without the menu command, so no dialog script is needed and the
    // test can inspect the form step by step.
    TFAdmintools& form = haupt_->Formular<TFAdmintools>();
    form.show();
    auto& starten = testsupport::Child<QPushButton>(form, "BitBtn1");
    EXPECT_EQ(form.ItemIndex(), TFAdmintools::kFormulareditor);
    EXPECT_TRUE(starten.isEnabled());
    // Items 2 and 6 are the two that cannot be chosen; with the ten in the next loop all indexes
    // from 0 to 11 are covered. The streamed i names the item in a failure.
    for (int i : {2, 6}) EXPECT_FALSE(form.Item(i).isEnabled()) << i;
    for (int i : {0, 1, 3, 4, 5, 7, 8, 9, 10, 11}) EXPECT_TRUE(form.Item(i).isEnabled()) << i;
    Waehlen(form, 3);
    EXPECT_TRUE(starten.isEnabled());
    testsupport::SaveScreenshot(form, "TFAdmintools.png");
    form.close();

    // Cancelled: nothing runs.
    Run("DELETE FROM Textbausteine");
    // Item 3 fills Textbausteine, which was just emptied, so a count of 0 after BitBtn2 shows that
    // this tool did not run.
    testsupport::ScriptedDialogs dialogs;
    dialogs.Expect("TFAdmintools", [](QDialog& f) { testsupport::Click(f, "BitBtn2"); });
    haupt_->Kommando("Werkzeuge1");
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Textbausteine"), 0);
}

TEST_F(AdminToolsTest, StandardTextsAreAddedOnceAndTermsAppendedEachTime) {
    // A client of an older program without the texts: its own first-level
    // text stays; the tool adds the others once, however often it runs.
    Run("DELETE FROM Textbausteine");
    // This row already has one of the standard short names but a text of its own, so the tool must
    // recognise it by KurzBez and leave it alone.
    Run("INSERT INTO Textbausteine (KurzBez, Text) VALUES ('Vortext Mahnung1', 'eigen')");
    Starten(3);
    Starten(3);
    ListeOffen();
    // The client's own row plus 5 added by the first run make 6; the second run finds all the
    // names present and adds nothing.
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Textbausteine"), 6);
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Textbausteine WHERE KurzBez='Endtext Mahnung3'"), 1);
    EXPECT_EQ(Wert("SELECT Text FROM Textbausteine WHERE KurzBez='Vortext Mahnung1'"), "eigen");
    // The stored text is RTF and is turned into plain text before comparing. rfind with position 0
    // can only match at the very start, so this is a prefix test and the rest of the text is left
    // open.
    EXPECT_EQ(ui::RtfToPlainText(Wert("SELECT Text FROM Textbausteine WHERE KurzBez='Vortext Mahnung2'"))
                  .rfind("1. Mahnung\r\n\r\n@Briefanrede@", 0),
              0u);

    Starten(4);
    ListeOffen();
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Zahlungsbedingungen"), 3);
    EXPECT_EQ(Wert("SELECT Text FROM Zahlungsbedingungen WHERE KurzBez='sofort' AND NettoTage=0"),
              "Zahlbar sofort rein netto.");
    // The sample term is 2 percent discount within 14 days, otherwise net within 30 days; all
    // three numbers must stand in the same row.
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Zahlungsbedingungen WHERE KurzBez='Muster mit Skonto' AND Skonto=2 "
                     "AND SkontoTage=14 AND NettoTage=30"),
              1);
    messages_.Verify();
}

TEST_F(AdminToolsTest, RemovingTheWordSearchIndexesTwiceClearsTheFlags) {
    Run("UPDATE Globals SET WordSuchHist=TRUE, WordSuchNeupos=TRUE");
    // The flags exist twice, in the Globals row and in the main window's settings. Run changes
    // only the table, so the copy in memory is set separately; otherwise the checks on GlobEinst
    // below would prove nothing.
    haupt_->GlobEinst.WordsuchHist = haupt_->GlobEinst.WordsuchNeupos = true;
    // The second pass starts with the flags already cleared and must end with the same message,
    // not with an error about missing indexes.
    for (int mal = 0; mal < 2; ++mal) {
        messages_.Expect("Meldung ...", std::string("Index für Wortsuche wurde entfernt!"_ansi));
        Starten(9);
        messages_.Verify();
        ListeOffen();
    }
    EXPECT_FALSE(haupt_->GlobEinst.WordsuchHist);
    EXPECT_FALSE(haupt_->GlobEinst.WordsuchNeupos);
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Globals WHERE WordSuchHist=TRUE OR WordSuchNeupos=TRUE"), 0);
}

TEST_F(AdminToolsTest, PlainLongTextsBecomeRtfInTheClientsFont) {
    // Three plain texts (A0 to A2) and two that are already RTF (A3 and A4). Among them are a line
    // break and an umlaut, the latter once in plain text and once unescaped inside RTF.
    const std::string texte[] = {"Schraube", "Mutter\r\nM8", std::string("Dübel"_ansi),
                                 "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Scheibe\\par}",
                                 std::string("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Dübel\\par}"_ansi)};
    for (int i = 0; i < 5; ++i) {
        // The text goes into the SQL literal as it is, so the samples must not contain an
        // apostrophe.
        Run("INSERT INTO Artikel (Nummer, Langtext) VALUES ('A" + std::to_string(i) + "', '" + texte[i] + "')");
    }
    // The font is set only in the settings in memory, and the tools take it from there. It differs
    // from the Arial in the samples, so a converted text can be told from an untouched one.
    haupt_->GlobEinst.RichtextSchrift = "Courier New";
    haupt_->GlobEinst.RichtextGroesse = 12;
    // A0, A1 and A2 lack RTF, hence 3 of 5. Messages are expected in this order, and the answer
    // Yes is what lets the conversion go on.
    messages_.Expect("Analyse Langtext ...", std::string("3 Sätze von 5 ohne RTF. Jetzt formatieren?"_ansi), ui::mrYes)
        .Expect("Meldung ...", "Fertig.");
    Starten(7);
    messages_.Verify();
    // The engine receives the pattern {\rtf1\% and must take the backslashes as ordinary
    // characters, with % as the wildcard. All 5 are RTF now, but only the 3 converted ones carry
    // Courier New; A3 and A4 keep Arial.
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Artikel WHERE Langtext LIKE '{\\rtf1\\%'"), 5);
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Artikel WHERE Langtext LIKE '%Courier New%'"), 3);
    // The line break of A1 has to survive as an RTF paragraph mark.
    EXPECT_NE(Wert("SELECT Langtext FROM Artikel WHERE Nummer='A1'").find("Mutter\\par"), std::string::npos);
    // With nothing left to convert the tool asks no question and shows just this one message.
    messages_.Expect("Meldung ...", "Alle Langtexte sind bereits formatiert.");
    Starten(7);
    messages_.Verify();

    // Unlike item 7, item 8 also reformats texts that are already RTF, so all 5 end up in the new
    // font.
    messages_.Expect("Frage ...", "Jetzt die Artikellangtexte mit Courier New 12 formatieren?", ui::mrYes)
        .Expect("Meldung ...", "Fertig.");
    Starten(8);
    messages_.Verify();
    // RTF gives font sizes in half points, so size 12 appears as \fs24.
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Artikel WHERE Langtext LIKE '%Courier New%' AND Langtext LIKE "
                     "'%\\fs24%'"),
              5);
    // In RTF \'fc is the hex escape for ü in the Windows Western code page. A4 was stored with the
    // bare character and A2 as plain text; both must come out escaped.
    EXPECT_NE(Wert("SELECT Langtext FROM Artikel WHERE Nummer='A4'").find("D\\'fcbel"), std::string::npos);
    EXPECT_NE(Wert("SELECT Langtext FROM Artikel WHERE Nummer='A2'").find("D\\'fcbel"), std::string::npos);
    ListeOffen();
}

TEST_F(AdminToolsTest, AllLongTextsAreEmptiedAfterTheQuestion) {
    for (int i = 1; i <= 3; ++i) {
        Run("INSERT INTO Artikel (Nummer, Langtext) VALUES ('A" + std::to_string(i) + "', 'Text " +
            std::to_string(i) + "')");
    }
    const std::string frage("Jetzt alle Artikellangtexte löschen?"_ansi);
    // Answering No must end in the abort message and leave all 3 texts, which the count below
    // confirms before the same tool is run with Yes.
    messages_.Expect("Frage ...", frage, ui::mrNo).Expect("Meldung ...", "Aktion abgebrochen!");
    Starten(11);
    messages_.Verify();
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Artikel WHERE Langtext <> ''"), 3);

    messages_.Expect("Frage ...", frage, ui::mrYes)
        .Expect("Meldung ...", std::string("Es wurden 3 Langtexte gelöscht.\r\nDabei traten 0 Fehler auf!"_ansi));
    Starten(11);
    messages_.Verify();
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Artikel WHERE Langtext <> ''"), 0);
    ListeOffen();
}

TEST_F(AdminToolsTest, AFailingToolShowsItsErrorAndTheListComesBack) {
    // The tables are closed before the file is deleted, so the tool has to open
    // Zahlungsbedingungen itself and fails there.
    haupt_->TabellenSchliessen();
    const fs::path tabelle = client_ / "Zahlungsbedingungen.dat";
    ASSERT_TRUE(fs::exists(tabelle));
    fs::remove(tabelle);
    // Only the start of the message is given, so the wording that follows the table name does not
    // matter.
    messages_.ExpectStart(ui::ApplicationTitle(), "Opening table \"Zahlungsbedingungen\"");
    Starten(4);
    messages_.Verify();
    EXPECT_EQ(messages_.Shown()[0].Type, ui::mtError);
    ListeOffen();
}

TEST_F(AdminToolsTest, LockingTouchesOnlyNumberedInvoicesAndCreditNotesInTheRange) {
    // Only the first two may be locked. R 1 lies inside 2024 and G 2 on its last day, so the end
    // date counts. A 3 is the wrong kind, R -1 has a negative number, R 4 is one day too late and
    // G 5 one day too early.
    const char* dokumente[] = {"'R', 1, '10.03.2024'", "'G', 2, '31.12.2024'", "'A', 3, '10.03.2024'",
                               "'R', -1, '10.03.2024'", "'R', 4, '01.01.2025'", "'G', 5, '31.12.2023'"};
    for (const char* d : dokumente) {
        Run(std::string("INSERT INTO Dokumente (DokArt, Nummer, Datum, PosAnker) VALUES (") + d + ", 0)");
    }
    // Runs the lock form for the whole of 2024. The radio button named by aktion is clicked before
    // knopf, since knopf either carries the action out or cancels it.
    auto sperren = [this](const char* knopf, const char* aktion) {
        Starten(10, "TFSperr", [knopf, aktion](QDialog& form) {
            auto& c = static_cast<shell::TFSperr&>(form).Controls();
            EXPECT_EQ(c.DateVon->date(), QDate(2026, 12, 13));
            c.DateVon->setDate(QDate(2024, 1, 1));
            c.DateBis->setDate(QDate(2024, 12, 31));
            testsupport::SaveScreenshot(form, "TFSperr.png");
            testsupport::Click(form, aktion);
            testsupport::Click(form, knopf);
        });
    };
    messages_.Expect("Meldung ...", "Fertig!");
    sperren("BitBtn1", "RBSperren");
    messages_.Verify();
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Dokumente WHERE PosAnker=1"), 2);
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Dokumente WHERE PosAnker=1 AND Nummer IN (1, 2)"), 2);
    ListeOffen();

    // Cancelling with unlock selected must change nothing: no message is expected and both
    // documents stay locked.
    sperren("BitBtn2", "RBEntsperren");
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Dokumente WHERE PosAnker=1"), 2);
    messages_.Expect("Meldung ...", "Fertig!");
    sperren("BitBtn1", "RBEntsperren");
    messages_.Verify();
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Dokumente WHERE PosAnker=1"), 0);
}

// Documents of 2023 and 2024 of every kind, each with one position; two
// projects (2023 and 2024) owning documents.
class OldDocumentsTest : public AdminToolsTest {
protected:
    // The base set-up must come first, because Run needs the open client and its connection.
    void SetUp() override {
        AdminToolsTest::SetUp();
        int nummer = 0;
        // Nine kinds with two dates each give the numbers 1 to 18: odd numbers are from 2023, even
        // ones from 2024, for instance A1 and A2, then B3 and B4. Project 0 means they belong to
        // neither project created below.
        for (const char* art : {"A", "B", "L", "R", "G", "C", "S", "T", "D"}) {
            for (const char* datum : {"'10.06.2023'", "'10.06.2024'"}) {
                Dokument(art, ++nummer, datum, 0);
            }
        }
        // The two projects lie on either side of the cut-off used in Loeschen: the first on the
        // last day that is still deleted, the second one day later.
        Run("INSERT INTO Projekte (Nummer, Datum) VALUES (1, '31.12.2023')");
        Run("INSERT INTO Projekte (Nummer, Datum) VALUES (2, '01.01.2024')");
        // These are dated 2025, so their own date never makes them due; 101 and 102 can only go
        // along with project 1.
        Dokument("R", 101, "'10.06.2025'", 1);
        Dokument("A", 102, "'10.06.2025'", 1);
        Dokument("R", 103, "'10.06.2025'", 2);
    }
    // Kind and number together link a position to its document, so both inserts share werte. The
    // date must be passed with its SQL quotes, the kind without them.
    void Dokument(const char* art, int nummer, const char* datum, int projekt) {
        const std::string werte = std::string("'") + art + "', " + std::to_string(nummer);
        Run("INSERT INTO Dokumente (DokArt, Nummer, Datum, Projekt) VALUES (" + werte + ", " + datum + ", " +
            std::to_string(projekt) + ")");
        Run("INSERT INTO Positionen (DokArt, Dokument, Bezeichnung) VALUES (" + werte + ", 'P')");
    }
    // Runs the deletion up to 31.12.2023 with the boxes checked.
    void Loeschen(std::vector<const char*> boxen) {
        messages_.Expect("Fertig", std::string("Löschen durchgeführt."_ansi));
        Starten(1, "TAlteVorgaengeLoeschen", [boxen](QDialog& form) {
            auto& c = static_cast<shell::TAlteVorgaengeLoeschen&>(form).Controls();
            c.Kalender->setSelectedDate(QDate(2023, 12, 31));
            for (const char* b : boxen) Ankreuzen(form, b);
            testsupport::Click(form, "BitBtn1");
        });
        messages_.Verify();
        ListeOffen();
    }
    // Read in binary so that the line ends stay visible as \r\n. A missing file gives an empty
    // text.
    std::string Log() {
        std::ifstream in(client_ / "prot.log", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Documents and positions left, as "kind number" lists.
    std::string Rest(const char* tabelle, const char* nummer) {
        // Sorted by number alone, which is enough because the test documents have unique numbers.
        // Each entry ends with a blank, so a result looks like "A2 B3 " and comparisons must
        // include the last blank.
        std::string r;
        query_.Close();
        query_.SQL().Clear();
        query_.SQL().Add(std::string("SELECT DokArt, ") + nummer + " FROM " + tabelle + " ORDER BY " + nummer);
        query_.Open();
        for (; !query_.Eof(); query_.Next()) {
            r += query_.Fields().Fields(0)->AsString() + query_.Fields().Fields(1)->AsString() + " ";
        }
        query_.Close();
        return r;
    }
};

TEST_F(OldDocumentsTest, OffersUpToTheDayGoWithTheirPositionsAndAreLogged) {
    Loeschen({"CBAngebote"});
    // Only A1 is gone. A2 and A102 are offers too but dated after the cut-off, and the other 2023
    // documents are of kinds that were not checked.
    EXPECT_EQ(Rest("Dokumente", "Nummer"), "A2 B3 B4 L5 L6 R7 R8 G9 G10 C11 C12 S13 S14 T15 T16 D17 D18 R101 A102 R103 ");
    // Every document was given exactly one position, so equal lists mean that the position of A1
    // went with it and no other was lost.
    EXPECT_EQ(Rest("Positionen", "Dokument"), Rest("Dokumente", "Nummer"));
    const std::string log = Log();
    // Only the start is compared, since the entry goes on after "am"; the check below adds that it
    // ends with a line break.
    const std::string anfang("Vorgänge löschen: Angebote, bis zum:31.12.2023 durch Admin am "_ansi);
    EXPECT_EQ(log.rfind(anfang, 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

TEST_F(OldDocumentsTest, SupplierDocumentsAndProjectsWithTheirDocuments) {
    Loeschen({"CBLieferantendokumente"});
    EXPECT_EQ(Rest("Dokumente", "Nummer").find("S13"), std::string::npos);
    EXPECT_EQ(Rest("Dokumente", "Nummer").find("T15"), std::string::npos);
    EXPECT_NE(Rest("Dokumente", "Nummer").find("D17"), std::string::npos);

    // Second run on the same data: project 1 goes with documents 101 and 102 despite their 2025
    // date. Document 103 stays with project 2, and document 1 stays although it is from 2023,
    // because it belongs to no project.
    Loeschen({"CBProjekte"});
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Projekte"), 1);
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Dokumente WHERE Nummer IN (101, 102)"), 0);
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Positionen WHERE Dokument IN (101, 102)"), 0);
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Dokumente WHERE Nummer=103"), 1);
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Dokumente WHERE Nummer=1"), 1);
}

TEST_F(OldDocumentsTest, ProjectsExcludeTheKindsAndNothingCheckedCannotStart) {
    auto& form = haupt_->Formular<shell::TAlteVorgaengeLoeschen>();
    form.show();
    auto& c = form.Controls();
    EXPECT_EQ(c.Kalender->selectedDate(), QDate(2026, 12, 13));
    EXPECT_FALSE(c.BitBtn1->isEnabled());
    Ankreuzen(form, "CBAngebote");
    Ankreuzen(form, "CBRechnungen");
    EXPECT_TRUE(c.BitBtn1->isEnabled());
    // The exclusion works both ways: checking projects clears the document kinds, and checking a
    // kind clears projects again.
    Ankreuzen(form, "CBProjekte");
    EXPECT_FALSE(c.CBAngebote->isChecked());
    EXPECT_FALSE(c.CBRechnungen->isChecked());
    Ankreuzen(form, "CBGutschriften");
    EXPECT_FALSE(c.CBProjekte->isChecked());
    // The second click unchecks the last box, and with nothing selected the start button must be
    // disabled again.
    Ankreuzen(form, "CBGutschriften");
    EXPECT_FALSE(c.BitBtn1->isEnabled());
    testsupport::SaveScreenshot(form, "TAlteVorgaengeLoeschen.png");
    form.close();
}

}  // namespace

namespace {

TEST_F(AdminToolsTest, TheLayoutEditorOpensInTheClientFolderAndTheListsFollow) {
    int eingelesen = 0;
    // Replaces the main window's hook for reading the layouts with a counter; it must be called
    // exactly once for one visit to the editor.
    haupt_->FormulareEinlesen = [&eingelesen] { ++eingelesen; };
    Starten(TFAdmintools::kFormulareditor, "TFFormulareditor", [](QDialog& editor) {
        EXPECT_EQ(editor.windowTitle(), "Formulareditor V 5.400 [unbekannt]");
        EXPECT_TRUE(editor.windowState() & Qt::WindowMaximized);
    });
    EXPECT_EQ(eingelesen, 1);
    ListeOffen();
}

}  // namespace
