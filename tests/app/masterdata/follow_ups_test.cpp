// Follow-ups (the editor, the list of due ones with its removal and moving,
// the editor's calendar buttons), the drafts and the birthday list.

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include <string>

#include "app/masterdata/birthday_list.h"
#include "app/masterdata/calendar_dialogs.h"
#include "app/masterdata/drafts_picker.h"
#include "app/masterdata/due_follow_ups.h"
#include "app/masterdata/follow_up_editor.h"
#include "app/shell/document_hold.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/qt_text.h"
#include "tests/app/masterdata/organizer_client.h"
#include "ui_TFEntwurf.h"
#include "ui_TFGeburtst.h"
#include "ui_TFKalender.h"
#include "ui_TFKalender2.h"
#include "ui_TFWiedervorl.h"
#include "ui_TFWiedervorlage.h"

namespace {

using testsupport::ScriptedDialogs;
using namespace rtl::literals;

// Fixture for follow-ups, drafts and birthdays. It stores five follow-ups, four for "Meier" and
// one for "O'Brien", dated relative to today. The tests open the dialogs through main-form
// commands and compare the table afterwards.
class WiedervorlageTest : public testsupport::OrganizerClientTest {
protected:
    void SetUp() override {
        OrganizerClientTest::SetUp();
        Zeilen();
    }
    // Kept apart from SetUp, because one test empties the table and fills it again for each of its
    // cases.
    void Zeilen() {
        // Each text stops before the date, and the loop adds the day and the closing bracket. R
        // 1001 appears for yesterday and for tomorrow, and R 999 has no document behind it. The
        // doubled apostrophe stands for a single one in SQL.
        const std::pair<const char*, std::string> zeilen[] = {
            {"('Meier', 'R', 1001, 'Meyer Bau', ", Tag(-1)}, {"('Meier', 'A', 501, 'Meyer Bau', ", Tag(0)},
            {"('Meier', 'R', 1001, 'Meyer Bau', ", Tag(1)},  {"('Meier', 'R', 999, 'Weg', ", Tag(-7)},
            {"('O''Brien', 'A', 501, 'Meyer Bau', ", Tag(-2)}};
        for (const auto& [werte, tag] : zeilen) {
            Sql(std::string("INSERT INTO Wiedervorlage (User, DokArt, Nr, KurzBez, Datum) VALUES ") + werte + tag +
                ")");
        }
    }

    // The cells of a grid's column, "|"-joined.
    static std::string Spalte(ui::TDBGrid& grid, int spalte) {
        std::string out;
        for (int r = 0; r < grid.rowCount(); ++r) {
            out += (r == 0 ? "" : "|") + grid.model()->index(r, spalte).data().toString().toStdString();
        }
        return out;
    }
    // Clicks in column 0 of the row, counted from 0. The position comes from visualRect and so
    // belongs to the viewport.
    static void Doppelklick(ui::TDBGrid& grid, int zeile) {
        const QRect r = grid.visualRect(grid.model()->index(zeile, 0));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, r.center());
    }
    // The document has to exist: for an empty result std::stoi throws.
    int DokumentId(const char* art, int nummer) {
        return std::stoi(Werte(std::string("SELECT ID FROM Dokumente WHERE DokArt='") + art +
                               "' AND Nummer=" + std::to_string(nummer)));
    }
    // The due list as "Meier" through the main form's command; pick works
    // on it while it is open.
    void Faellige(std::function<void(masterdata::TFWiedervorl&)> pick) {
        // For tests in which no other dialog follows the list. It owns the script and checks that
        // it was used up.
        ScriptedDialogs dialogs;
        Faellige(dialogs, pick);
        dialogs.Verify();
    }
    // The same with the dialogs that follow the list expected after it.
    void Faellige(ScriptedDialogs& dialogs, std::function<void(masterdata::TFWiedervorl&)> pick,
                  std::function<void(ScriptedDialogs&)> danach = {}) {
        // Queued before the command runs, since the command opens the list and the script then
        // works on it. Both functions are captured by reference, which holds because the dialogs
        // finish within this call.
        dialogs.Expect("TFWiedervorl", [&](QDialog& form) {
            auto& liste = static_cast<masterdata::TFWiedervorl&>(form);
            pick(liste);
            // The double click in pick has to close the list by itself. The result given to Expect
            // does not do it.
            EXPECT_FALSE(form.isVisible());
        }, ui::mrCancel);
        // Dialogs added here come after the list in the queue. An empty function adds none.
        if (danach) danach(dialogs);
        // A value no test expects later, so an ID or a 0 found afterwards was set by the command.
        h_.AktDokumentID = -5;
        EXPECT_TRUE(h_.Kommando("WiedervorlagenAnzeigen"));
    }
};

// Edits one row and inserts another in the same dialog, then checks the stored rows, those of the
// other user, and that the table is closed.
TEST_F(WiedervorlageTest, TheEditorShowsTheUsersRowsAndPostsNewOnes) {
    // The apostrophe in the name has to pass through the selection by user. Of the five rows just
    // the one for 501 is his.
    h_.AktBenutzer = "O'Brien";
    ScriptedDialogs dialogs;
    dialogs.Expect("TFWiedervorlage", [&](QDialog& form) {
        auto& editor = static_cast<masterdata::TFWiedervorlage&>(form);
        ui::TDBGrid& grid = *editor.Controls().DBGrid1;
        EXPECT_EQ(form.windowTitle(), "Wiedervorlage");
        EXPECT_EQ(Spalte(grid, 2), "501");
        testsupport::SaveScreenshot(form, "TFWiedervorlage.png");
        // Typing into a cell changes the row.
        grid.setCurrentCell(0, 3);
        grid.edit(grid.model()->index(0, 3));
        // The cell's line edit is a child of the viewport and exists only while the cell is being
        // edited, so it is looked up after edit().
        QLineEdit* zelle = nullptr;
        for (QLineEdit* e : grid.viewport()->findChildren<QLineEdit*>()) zelle = e;
        ASSERT_NE(zelle, nullptr);
        zelle->setText(QStringLiteral("Meyer Bau Nord"));
        QTest::keyClick(zelle, Qt::Key_Return);
        // Qt commits a cell after Return through a queued call, so the field holds the new text
        // only once events have been processed.
        QCoreApplication::processEvents();
        EXPECT_EQ(editor.Tabelle1.FieldByName("KurzBez")->AsString(), "Meyer Bau Nord");
        // Inserting moves away from the edited row. The query after the dialog shows that its
        // change was stored.
        editor.Controls().DBNavigator1->BtnClick(ui::nbInsert);
        dac::TZadTable& t = editor.Tabelle1;
        ASSERT_EQ(t.State(), db::dsInsert);
        // User is not filled in and nothing is posted here. The row is still found under
        // 'O''Brien' afterwards, so the editor supplies the user and stores the open row on
        // closing.
        t.FieldByName("Datum")->SetAsString(Datum(5));
        t.FieldByName("DokArt")->SetAsString("R");
        t.FieldByName("Nr")->SetAsInteger(1001);
        t.FieldByName("KurzBez")->SetAsString("Meyer Bau");
    });
    EXPECT_TRUE(h_.Kommando("Wiedervorlage1"));
    EXPECT_EQ(Werte("SELECT DokArt, Nr, KurzBez, Datum FROM Wiedervorlage WHERE User='O''Brien' ORDER BY Datum"),
              "A;501;Meyer Bau Nord;" + Datum(-2) + "|R;1001;Meyer Bau;" + Datum(5));
    // Meier's four rows stay as they were.
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Wiedervorlage WHERE User='Meier'"), "4");
    EXPECT_FALSE(h_.Formular<masterdata::TFWiedervorlage>().Tabelle1.Active());
}

// Shows what counts as due, and that a missing document leaves both the follow-up and the editing
// state alone.
TEST_F(WiedervorlageTest, DueListWithoutItsDocumentKeepsTheRow) {
    Faellige([&](masterdata::TFWiedervorl& liste) {
        ui::TDBGrid& grid = *liste.Controls().DBGrid1;
        // Due means up to and including today, oldest first. Tomorrow's row for R 1001 is left
        // out, and so is O'Brien's row, although it is older than today.
        EXPECT_EQ(Spalte(grid, 0), Datum(-7) + "|" + Datum(-1) + "|" + Datum(0));
        EXPECT_EQ(Spalte(grid, 2), "999|1001|501");
        EXPECT_EQ(liste.Controls().Panel1->text(), "Heute zu bearbeiten");
        EXPECT_EQ(grid.toolTip(), QString::fromUtf8("Öffnen mit Doppelklick"));
        testsupport::SaveScreenshot(liste, "TFWiedervorl.png");
        messages_.Expect("Fehler ...", "Dokument nicht gefunden!");
        // Row 0 is R 999, the one without a document, so the message comes up instead of a
        // question about removing.
        Doppelklick(grid, 0);
    });
    // 0 and not the -5 set before the command: the failed open clears the ID.
    EXPECT_EQ(h_.AktDokumentID, 0);
    EXPECT_FALSE(h_.Bearbeitung);
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Wiedervorlage"), "5");
}

TEST_F(WiedervorlageTest, DueDocumentRemovedMovedOrKept) {
    // \xF6 is the single byte for "ö". The escape ends there because the following "n" is not a
    // hex digit; a letter from a to f would be read as part of it.
    const std::string frage =
        "Sie k\xF6nnen den Eintrag in der Wiedervorlage\r\njetzt entfernen oder neu verplanen.\r\n\r\n"
        "Eintrag jetzt entfernen?";
    // One answer to the question and what follows from it: danach holds the days of Meier's rows
    // afterwards, faellig the numbers the due list then shows.
    struct Fall {
        const char* name;
        int antwort;
        int kalender;  // how TFKalender2 ends; mrNone: not shown
        std::string danach;
        std::string faellig;
    };
    // The row in play is yesterday's R 1001. Yes deletes it, No with a new day moves it to today +
    // 7 and so out of the due list, and No with a cancelled calendar keeps it for yesterday.
    const Fall faelle[] = {
        {"entfernt", ui::mrYes, ui::mrNone, Datum(-7) + "|" + Datum(0) + "|" + Datum(1), "999|501"},
        {"verschoben", ui::mrNo, ui::mrOk, Datum(-7) + "|" + Datum(0) + "|" + Datum(1) + "|" + Datum(7), "999|501"},
        {"Abbruch", ui::mrNo, ui::mrCancel, Datum(-7) + "|" + Datum(-1) + "|" + Datum(0) + "|" + Datum(1),
         "999|1001|501"}};
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // Each case changes the rows, so the table is filled anew.
        Sql("DELETE FROM Wiedervorlage");
        Zeilen();
        ScriptedDialogs dialogs;
        // Handed on as the step after the list, so the calendar is expected second. For mrNone
        // nothing is queued.
        auto kalender = [&](ScriptedDialogs& d) {
            if (f.kalender == ui::mrNone) return;
            d.Expect("TFKalender2", [&](QDialog& form) {
                auto& k = static_cast<masterdata::TFKalender2&>(form);
                EXPECT_EQ(form.windowTitle(), "Kalender");
                // The calendar starts on the day the follow-up was planned for, not on today.
                EXPECT_EQ(k.Controls().MonthCalendar1->selectedDate(), shell::AlsQDate(shell::Today() - 1));
                // A new day is chosen in the cancelled case too, which shows that it is then
                // dropped.
                k.Controls().MonthCalendar1->setSelectedDate(shell::AlsQDate(shell::Today() + 7));
                testsupport::SaveScreenshot(form, "TFKalender2.png");
                testsupport::Click(form, f.kalender == ui::mrOk ? "BitBtn1" : "BitBtn2");
            });
        };
        Faellige(
            dialogs,
            [&](masterdata::TFWiedervorl& liste) {
                messages_.Expect("Achtung...", frage, f.antwort);
                // Sorted by day, row 0 is R 999 and row 1 is yesterday's R 1001.
                Doppelklick(*liste.Controls().DBGrid1, 1);
            },
            kalender);
        dialogs.Verify();
        // The document opens for editing whichever answer was given; the answer decides just about
        // the follow-up.
        EXPECT_EQ(h_.AktDokumentID, DokumentId("R", 1001));
        EXPECT_TRUE(h_.Bearbeitung);
        EXPECT_EQ(h_.DokKopf.Nummer, 1001);
        EXPECT_EQ(h_.DokKopf.DokArt, 'R');
        EXPECT_EQ(Werte("SELECT Datum FROM Wiedervorlage WHERE User='Meier' ORDER BY Datum"), f.danach);
        // Opens the list once more to see that it is read afresh from the changed table.
        ScriptedDialogs nochmal;
        nochmal.Expect("TFWiedervorl", [&](QDialog& form) {
            EXPECT_EQ(Spalte(*static_cast<masterdata::TFWiedervorl&>(form).Controls().DBGrid1, 2), f.faellig);
        }, ui::mrCancel);
        EXPECT_TRUE(shell::ShowRegisteredForm("TFWiedervorl"));
    }
}

// The document open for editing at another workstation (another session
// here): the open is refused and the follow-up the user asked to remove
// stays; removed once the document opens.
TEST_F(WiedervorlageTest, ARemovedFollowUpStaysWhenItsDocumentIsRefused) {
    const std::string frage =
        "Sie k\xF6nnen den Eintrag in der Wiedervorlage\r\njetzt entfernen oder neu "
        "verplanen.\r\n\r\n"
        "Eintrag jetzt entfernen?";
    // Meier's days as the fixture stores them. They are expected both after the refusal and after
    // the removal at the end.
    const std::string alle = Datum(-7) + "|" + Datum(-1) + "|" + Datum(0) + "|" + Datum(1);
    // A second holder on the same database stands in for the other workstation and keeps R 1001
    // until it is released below.
    shell::TDokumentHalter anderer(h_.Datenbank);
    ASSERT_EQ(anderer.Halten(DokumentId("R", 1001)), shell::THalten::Gehalten);
    Faellige([&](masterdata::TFWiedervorl& liste) {
        // The question is answered before the open is tried. The Yes must therefore not take
        // effect until the document is really open.
        messages_.Expect("Achtung...", frage, ui::mrYes);
        messages_.Expect("Fehler...", shell::AnderswoBearbeitetMeldung());
        Doppelklick(*liste.Controls().DBGrid1, 1);
    });
    // Checked before the second part, so that a message left over here is not mixed up with the
    // next ones.
    messages_.Verify();
    EXPECT_FALSE(h_.Bearbeitung);
    EXPECT_EQ(Werte("SELECT Datum FROM Wiedervorlage WHERE User='Meier' ORDER BY Datum"), alle);

    // Two rows alike: one of them goes.
    Sql("INSERT INTO Wiedervorlage (User, DokArt, Nr, KurzBez, Datum) VALUES ('Meier', 'R', 1001, "
        "'Meyer Bau', " +
        Tag(-1) + ")");
    // With the document released, the same click and the same answer now lead to an open document.
    anderer.Loslassen();
    Faellige([&](masterdata::TFWiedervorl& liste) {
        messages_.Expect("Achtung...", frage, ui::mrYes);
        Doppelklick(*liste.Controls().DBGrid1, 1);
    });
    EXPECT_TRUE(h_.Bearbeitung);
    EXPECT_EQ(h_.DokKopf.Nummer, 1001);
    // Before the click yesterday is in the table twice. Removing one of the two gives back the
    // original four days, and the total is 5 + 1 - 1 = 5.
    EXPECT_EQ(Werte("SELECT Datum FROM Wiedervorlage WHERE User='Meier' ORDER BY Datum"), alle);
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Wiedervorlage"), "5");
}

// The editor's follow-up button: the calendar starts at the earliest row of
// the document; "Speichern" adds a row each time, "Löschen" removes the
// rows of the chosen day.
TEST_F(WiedervorlageTest, TheEditorsButtonSchedulesAndRemoves) {
    // Kind, number and short name of the current document come from the header and the ReNr field.
    // Together they give the "R1001" in the messages.
    h_.DokKopf.DokArt = 'R';
    h_.DokKopf.Kurzbez = "Meyer Bau";
    // The field is created if the main form has none yet. With h_ as its parent it is deleted
    // along with the form.
    QLineEdit* reNr = h_.findChild<QLineEdit*>(QStringLiteral("ReNr"));
    if (reNr == nullptr) {
        reNr = new QLineEdit(&h_);
        reNr->setObjectName(QStringLiteral("ReNr"));
    }
    reNr->setText(QStringLiteral("1001"));
    // A fixed day, because the messages and the queries spell it out.
    const QDate tag(2026, 12, 20);
    // Queues one run of the calendar. The script runs after this helper has returned, so it
    // captures button and date by value.
    auto kalender = [&](ScriptedDialogs& d, const char* knopf, const QDate& erwartet) {
        d.Expect("TFKalender", [=](QDialog& form) {
            auto& k = static_cast<masterdata::TFKalender&>(form);
            EXPECT_EQ(k.Controls().MonthCalendar1->selectedDate(), erwartet);
            k.Controls().MonthCalendar1->setSelectedDate(tag);
            testsupport::SaveScreenshot(form, "TFKalender.png");
            testsupport::Click(form, knopf);
        });
    };
    // Of the two rows for R 1001 yesterday's is the earliest. The row added in the first round is
    // later, so the second round starts on the same day.
    const QDate frueheste = shell::AlsQDate(shell::Today() - 1);
    // Twice on purpose: the same document on the same day gives a second row instead of being
    // merged.
    for (int i = 0; i < 2; ++i) {
        ScriptedDialogs dialogs;
        kalender(dialogs, "BitBtn1", frueheste);
        messages_.Expect("Meldung ...", "Dokument R1001 wird zum 20.12.2026 wieder vorgelegt.");
        EXPECT_TRUE(h_.Kommando("SBWiedervorlage"));
    }
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Wiedervorlage WHERE Datum='20.12.2026' AND Nr=1001 AND User='Meier'"),
              "2");
    {
        ScriptedDialogs dialogs;
        // One removal takes both rows of that day, while the rows for yesterday and tomorrow stay
        // and bring the total back to 5.
        kalender(dialogs, "BitBtn2", frueheste);
        messages_.Expect("Achtung ...", "Dokument R1001 wird nicht zum 20.12.2026 vorgelegt.");
        // A different command from the one above that opens the same calendar.
        EXPECT_TRUE(h_.Kommando("SpeedButton24"));
    }
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Wiedervorlage WHERE Datum='20.12.2026'"), "0");
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Wiedervorlage"), "5");
}

// The drafts dialog works beside the main form's Rechnungen table, whose index and filter have to
// be the same after a draft was opened.
TEST_F(WiedervorlageTest, DraftsNewestFirstAndTheListKeepsItsFilter) {
    h_.Rechnungen.Open();
    h_.Rechnungen.SetIndexName("NumDesc");
    // Lets through kind R alone, while the draft picked below is of kind A. It has to open
    // although the filtered table does not show it.
    h_.Rechnungen.SetFilter("DokArt='R'");
    h_.Rechnungen.SetFiltered(true);
    ScriptedDialogs dialogs;
    dialogs.Expect("TFEntwurf", [&](QDialog& form) {
        auto& entwuerfe = static_cast<masterdata::TFEntwurf&>(form);
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Entwürfe"));
        EXPECT_EQ(entwuerfe.Controls().Panel1->text(), "Nicht gedruckte Dokumente");
        ui::TDBGrid& grid = *entwuerfe.Controls().DBGrid1;
        // Drafts have negative numbers here, and the later one, -2, stands first.
        EXPECT_EQ(Spalte(grid, 2), "-2|-1");
        testsupport::SaveScreenshot(form, "TFEntwurf.png");
        // Row 0 is draft -2. As in the due list, the double click closes the dialog by itself.
        Doppelklick(grid, 0);
        EXPECT_FALSE(form.isVisible());
    }, ui::mrCancel);
    EXPECT_TRUE(h_.Kommando("EntwuerfeAnzeigen"));
    EXPECT_EQ(h_.AktDokumentID, DokumentId("A", -2));
    EXPECT_EQ(h_.DokKopf.Nummer, -2);
    EXPECT_EQ(h_.Rechnungen.Filter(), "DokArt='R'");
    EXPECT_EQ(h_.Rechnungen.IndexName(), "NumDesc");
    // The form outlives its dialog, so its table has to be closed explicitly.
    EXPECT_FALSE(h_.Formular<masterdata::TFEntwurf>().Tabelle1.Active());
}

// Adds one person whose birthday is today and one whose birthday is well away from it, and expects
// to see only the first.
TEST_F(WiedervorlageTest, BirthdaysAreListedAndTheQueryClosedAfter) {
    rtl::TDateTime geboren = 0;
    int jahr = 0, monat = 0, tag = 0;
    rtl::DecodeDate(shell::Today(), jahr, monat, tag);
    // On 29 February the birthday moves to the 28th, a day that exists in any birth year.
    if (monat == 2 && tag == 29) tag = 28;
    // The same day and month 40 years back, so it is the birthday that has to match and not the
    // full date.
    geboren = rtl::EncodeDate(jahr - 40, monat, tag);
    Sql("INSERT INTO Ansprechpartner (Art, Nummer, Name, GebDatum) VALUES ('D', 10001, 'Anna Meyer', '" +
        rtl::FormatDateTime("dd.mm.yyyy", geboren) + "')");
    // Dates count in days, so this birthday lies 100 days after the first and has to stay off the
    // list.
    Sql("INSERT INTO Ansprechpartner (Art, Nummer, Name, GebDatum) VALUES ('D', 10001, 'Bernd Meyer', '" +
        rtl::FormatDateTime("dd.mm.yyyy", geboren + 100) + "')");
    ScriptedDialogs dialogs;
    dialogs.Expect("TFGeburtst", [&](QDialog& form) {
        auto& liste = static_cast<masterdata::TFGeburtst&>(form);
        EXPECT_EQ(form.windowTitle(), "Geburtstage");
        EXPECT_TRUE(liste.q1.Active());
        EXPECT_EQ(liste.q1.RecordCount(), 1);
        EXPECT_EQ(liste.q1.FieldByName("Name")->AsString(), "Anna Meyer");
        // The inserts give no more than the number 10001. The short name in this column is looked
        // up from the customer.
        EXPECT_EQ(liste.Controls().DBGrid1->model()->index(0, 2).data().toString(), "Meyer Bau");
        testsupport::SaveScreenshot(form, "TFGeburtst.png");
    });
    EXPECT_TRUE(shell::ShowRegisteredForm("TFGeburtst"));
    // The query is open while the dialog is shown and closed after it, although the form itself
    // still exists.
    EXPECT_FALSE(h_.Formular<masterdata::TFGeburtst>().q1.Active());
}

}  // namespace
