// The appointment window: loading a user's day and month, the entry dialog
// (save, delete, copy and paste), the reload timer, the drawing of notes and
// of the month overview, and the free notes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>

#include "app/masterdata/appointment_entry.h"
#include "app/masterdata/appointments.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "tests/app/masterdata/organizer_client.h"
#include "tests/support/child_process.h"
#include "ui_TFNotizen.h"
#include "ui_TFTermineingabe.h"

namespace {

using masterdata::TFNotizen;
using testsupport::ScriptedDialogs;
using namespace rtl::literals;

// Another workstation: TERMINE_ORDNER names the client folder; it stores an
// appointment of "Alle" at 11 o'clock today.
TEST(TerminProzess, DISABLED_Schreiber) {
    shell::TFormHaupt h;
    // The third argument is false wherever the folder already holds a client, as here, where the
    // parent process has set it up.
    testsupport::ClientVerbinden(h, std::getenv("TERMINE_ORDNER"), false);
    testsupport::Ausfuehren(h, "INSERT INTO Termine (Benutzer, Datum, Text, [Stunde], [Memo]) VALUES ('Alle', '" +
                                   rtl::FormatDateTime("dd.mm.yyyy", shell::Today()) +
                                   "', 'Fremdtermin', 11, '')");
    std::printf("fertig\n");
    // Standard output into a pipe is buffered in blocks; without the flush the parent would see
    // the line only when the process ends.
    std::fflush(stdout);
}

// A workstation saving the first hour of "Alle" again and again, each text
// reported once it is saved, until it is killed; TERMINE_ORDNER names the
// client folder.
TEST(TerminProzess, DISABLED_Speicherer) {
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, std::getenv("TERMINE_ORDNER"), false);
    h.AktBenutzer = "Meier";
    TFNotizen& n = h.Formular<TFNotizen>();
    n.show();
    // With the reload timer stopped, only the loop below changes the cell.
    n.Timer1().stop();
    // TerminSpeichern is called without a click on an hour, so the loop relies on hour 0 being
    // chosen at opening. The tab is then "Alle", which is why the rows belong to "Alle" and not to
    // "Meier".
    ASSERT_EQ(n.GewaehlteStunde(), 0);
    for (int i = 0; i < 100000; ++i) {
        n.Controls().SG->item(0, 0)->setText(QString::fromStdString("Text " + std::to_string(i)));
        n.TerminSpeichern();
        // Reported only after the save has returned: a number the parent has read is surely
        // stored, while the next one may be stored without a report.
        std::printf("gespeichert %d\n", i);
        std::fflush(stdout);
    }
}

// "Meier" at a workstation: writes note after note into the notes window
// and closes it, each round reported once the window is closed, until it
// is killed; with TERMINE_EINMAL it writes one and waits. TERMINE_ORDNER
// names the client folder.
TEST(TerminProzess, DISABLED_Notierer) {
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, std::getenv("TERMINE_ORDNER"), false);
    h.AktBenutzer = "Meier";
    TFNotizen& n = h.Formular<TFNotizen>();
    const bool einmal = std::getenv("TERMINE_EINMAL") != nullptr;
    for (int i = 0; i < 100000; ++i) {
        n.show();
        n.Timer1().stop();
        // Two lines, so that notes cut off in the middle can be told from whole ones.
        n.Controls().MToDo1->setPlainText(QString::fromStdString("Notiz " + std::to_string(i) + "\nzweite Zeile"));
        // Closing the window is what stores the notes; no other save is called.
        n.close();
        std::printf("geschlossen %d\n", i);
        std::fflush(stdout);
        // Keeps the process alive after its report, so that the parent kills a running workstation
        // and not one that has already ended in the normal way.
        if (einmal) std::this_thread::sleep_for(std::chrono::seconds(60));
    }
}

// Helpers around the appointment window, where the row of the grid is the hour, 0 to 23. A test
// first scripts the entry dialog with Eingabe and then opens it with Klicken, because the dialog
// runs inside the click and the click returns only once it is closed. Speichern does both in one
// step. Reiter changes the user whose day is shown. The rows themselves are checked with SQL.
class TermineTest : public testsupport::OrganizerClientTest {
protected:
    // The window, shown (its show handler ran).
    TFNotizen& Notizen() {
        TFNotizen& n = h_.Formular<TFNotizen>();
        n.resize(980, 640);
        n.show();
        return n;
    }
    static QString Zeile(TFNotizen& n, int stunde) { return n.Controls().SG->item(stunde, 0)->text(); }
    // Looks for the tab by its label, since its place depends on the users of the client. An
    // ASSERT in a helper leaves only the helper: with a name that is missing the test is marked
    // failed but goes on.
    static void Reiter(TFNotizen& n, const QString& name) {
        QTabBar& tabs = n.TabControl1();
        for (int i = 0; i < tabs.count(); ++i) {
            if (tabs.tabText(i) == name) tabs.setCurrentIndex(i);
        }
        ASSERT_EQ(tabs.tabText(tabs.currentIndex()), name);
    }
    static void Klicken(TFNotizen& n, int stunde) {
        QTableWidget& sg = *n.Controls().SG;
        // Item views take their mouse events at the viewport, and visualRect is in its
        // coordinates.
        QTest::mouseClick(sg.viewport(), Qt::LeftButton, {}, sg.visualRect(sg.model()->index(stunde, 0)).center());
    }
    // Expects the entry dialog; while it runs the timer is stopped; fill
    // then works on its controls.
    static void Eingabe(ScriptedDialogs& dialogs, TFNotizen& n,
                        std::function<void(Ui::TFTermineingabe&, QDialog&)> fill, int ergebnis = ui::mrNone) {
        // The step runs only when the dialog opens, after Eingabe has returned, so fill is copied
        // into it. With the default mrNone, fill has to close the dialog itself, by a button, a
        // key or close().
        dialogs.Expect(
            "TFTermineingabe",
            [&n, fill](QDialog& form) {
                EXPECT_FALSE(n.Timer1().isActive());
                fill(n.Termineingabe().Controls(), form);
            },
            ergebnis);
    }
    // Saves text and note in the hour through the dialog.
    void Speichern(TFNotizen& n, int stunde, const std::string& text, const std::string& notiz) {
        ScriptedDialogs dialogs;
        Eingabe(dialogs, n, [&](Ui::TFTermineingabe& e, QDialog& form) {
            testsupport::SetText(form, "Edit1", text);
            e.Memo1->setPlainText(QString::fromStdString(notiz));
            testsupport::Click(form, "BitBtn1");
        });
        Klicken(n, stunde);
        dialogs.Verify();
    }
};

TEST_F(TermineTest, NothingLoadsBeforeTheFirstShowing) {
    Sql("INSERT INTO Termine (Benutzer, Datum, Text, [Stunde]) VALUES ('Alle', " + Tag(0) + ", 'Frueh', 9)");
    TFNotizen& n = h_.Formular<TFNotizen>();
    // Each of these handlers could load data. The row stored for today at 9 would then stand in
    // the grid, and the timer would run.
    n.TabControl1Change();
    n.Timer1Timer();
    n.PageControl1Change();
    EXPECT_EQ(Zeile(n, 9), "");
    EXPECT_FALSE(n.Timer1().isActive());
}

TEST_F(TermineTest, ShowingClearsOldRowsAndBuildsTheUserTabs) {
    // Two users with a row of 366 and one of 365 days ago each: the check below finds only the
    // younger ones, so showing the window clears what is older than 365 days, and for other users
    // than "Meier" as well.
    for (const char* benutzer : {"Meier", "Admin"}) {
        for (int tage : {-366, -365}) {
            Sql(std::string("INSERT INTO Termine (Benutzer, Datum, Text, [Stunde]) VALUES ('") + benutzer + "', " +
                Tag(tage) + ", 'alt', 8)");
        }
    }
    TFNotizen& n = Notizen();
    EXPECT_EQ(n.Controls().Kalender->selectedDate(), shell::AlsQDate(shell::Today()));
    QTabBar& tabs = n.TabControl1();
    ASSERT_EQ(tabs.count(), 4);
    // "Alle" comes first, then the users by name. "Alle" is also the tab chosen at opening,
    // although "Meier" is logged in.
    EXPECT_EQ(tabs.tabText(0), "Alle");
    EXPECT_EQ(tabs.tabText(1), "Admin");
    EXPECT_EQ(tabs.tabText(2), "Meier");
    EXPECT_EQ(tabs.tabText(3), "O'Brien");
    EXPECT_EQ(tabs.currentIndex(), 0);
    // The notes belong to the user logged in, whatever tab is chosen.
    EXPECT_EQ(n.Controls().Panel1->text(), QString::fromUtf8("Notizen für Benutzer: Meier"));
    EXPECT_EQ(Werte("SELECT Benutzer, Datum FROM Termine ORDER BY Benutzer"),
              "Admin;" + Datum(-365) + "|Meier;" + Datum(-365));
    // Hours of one digit are padded with a blank to the width of two.
    EXPECT_EQ(n.Controls().Stunden->item(0, 0)->text(), " 0:00");
    EXPECT_EQ(n.Controls().Stunden->item(9, 0)->text(), " 9:00");
    EXPECT_EQ(n.Controls().Stunden->item(23, 0)->text(), "23:00");
    EXPECT_TRUE(n.Timer1().isActive());
    // In milliseconds: a reload each ten seconds.
    EXPECT_EQ(n.Timer1().interval(), 10000);
    n.done(0);
    // The timer goes on after closing.
    EXPECT_TRUE(n.Timer1().isActive());
}

TEST_F(TermineTest, SavingReplacesTheHourOfTheTabsUser) {
    TFNotizen& n = Notizen();
    {
        ScriptedDialogs dialogs;
        Eingabe(dialogs, n, [&](Ui::TFTermineingabe& e, QDialog& form) {
            EXPECT_EQ(e.Panel1->text(), "Termineingabe:  9:00 Uhr");
            EXPECT_EQ(e.Edit1->text(), "");
            EXPECT_EQ(e.Edit1->maxLength(), 255);
            testsupport::SetText(form, "Edit1", "Zahnarzt");
            e.Memo1->setPlainText("bis 10:30");
            testsupport::SaveScreenshot(form, "TFTermineingabe.png");
            testsupport::Click(form, "BitBtn1");
        });
        Klicken(n, 9);
    }
    // The row goes to "Alle", the user of the tab, not to "Meier", who is logged in.
    EXPECT_EQ(Werte("SELECT Benutzer, [Stunde], Text, [Memo] FROM Termine"), "Alle;9;Zahnarzt;bis 10:30");
    EXPECT_EQ(Zeile(n, 9), "Zahnarzt");
    EXPECT_EQ(n.Stundennotiz(9), "bis 10:30");
    EXPECT_TRUE(n.Timer1().isActive());
    // Changing the tab and coming back fills the grid anew, so the text seen afterwards is the
    // stored one and not what was left in the cell.
    Reiter(n, "Meier");
    EXPECT_EQ(Zeile(n, 9), "");
    Reiter(n, "Alle");
    EXPECT_EQ(Zeile(n, 9), "Zahnarzt");
    {
        ScriptedDialogs dialogs;
        Eingabe(dialogs, n, [&](Ui::TFTermineingabe& e, QDialog& form) {
            EXPECT_EQ(e.Edit1->text(), "Zahnarzt");
            EXPECT_EQ(e.Memo1->toPlainText(), "bis 10:30");
            testsupport::SetText(form, "Edit1", "Zahnarzt verschoben");
            testsupport::Click(form, "BitBtn1");
        });
        Klicken(n, 9);
    }
    // Still one row: the second save took the place of the first instead of adding to it.
    EXPECT_EQ(Werte("SELECT Benutzer, [Stunde], Text FROM Termine"), "Alle;9;Zahnarzt verschoben");

    // A name with a quote is a value like any other.
    Reiter(n, "O'Brien");
    // The quotes would end an SQL string early if user, text or note were put into the statement
    // unescaped.
    Speichern(n, 10, "O'Briens Termin", "it's 'quoted'");
    EXPECT_EQ(Werte("SELECT Benutzer, Text, [Memo] FROM Termine WHERE [Stunde] = 10"),
              "O'Brien;O'Briens Termin;it's 'quoted'");
    Reiter(n, "Alle");
    Reiter(n, "O'Brien");
    EXPECT_EQ(Zeile(n, 10), "O'Briens Termin");
    // A note without a text is an appointment too.
    Speichern(n, 15, "", "nur Notiz");
    EXPECT_EQ(Werte("SELECT Benutzer, Text, [Memo] FROM Termine WHERE [Stunde] = 15"), "O'Brien;;nur Notiz");
}

TEST_F(TermineTest, EscDeletesAndTheTitleBarChangesNothing) {
    TFNotizen& n = Notizen();
    Speichern(n, 9, "Zahnarzt", "bis 10:30");
    {
        ScriptedDialogs dialogs;
        Eingabe(dialogs, n, [](Ui::TFTermineingabe& e, QDialog& form) {
            EXPECT_EQ(e.Edit1->text(), "Zahnarzt");
            // Closing by the title bar is no answer: the row, the grid and the note stay, and the
            // timer that was stopped for the dialog runs again.
            form.close();
        });
        Klicken(n, 9);
    }
    EXPECT_EQ(Werte("SELECT Text FROM Termine"), "Zahnarzt");
    EXPECT_EQ(Zeile(n, 9), "Zahnarzt");
    EXPECT_TRUE(n.Timer1().isActive());
    {
        ScriptedDialogs dialogs;
        // Esc is not a plain cancel here: it deletes the appointment of the hour from the table,
        // the grid and the note.
        Eingabe(dialogs, n, [](Ui::TFTermineingabe& e, QDialog&) { QTest::keyClick(e.Edit1, Qt::Key_Escape); });
        Klicken(n, 9);
    }
    EXPECT_EQ(Werte("SELECT Text FROM Termine"), "");
    EXPECT_EQ(Zeile(n, 9), "");
    EXPECT_EQ(n.Stundennotiz(9), "");
    Speichern(n, 9, "Zahnarzt", "");
    {
        ScriptedDialogs dialogs;
        // BitBtn2 does the same as Esc.
        Eingabe(dialogs, n, [](Ui::TFTermineingabe&, QDialog& form) { testsupport::Click(form, "BitBtn2"); });
        Klicken(n, 9);
    }
    EXPECT_EQ(Werte("SELECT Text FROM Termine"), "");
}

TEST_F(TermineTest, AFailingSaveKeepsTheOldRowAndStopsTheTimer) {
    TFNotizen& n = Notizen();
    Speichern(n, 9, "Zahnarzt", "");
    // A text may now stand only once, and "Friseur" is taken on another day:
    // the insert fails after the delete ran.
    Sql("INSERT INTO Termine (Benutzer, Datum, Text, [Stunde]) VALUES ('Alle', " + Tag(3) + ", 'Friseur', 8)");
    // The index can be created only while the texts stored differ, so it comes after both rows and
    // before the save that clashes.
    Sql("CREATE UNIQUE INDEX EinText ON Termine (Text)");
    // The empty start fits any text, because the wording of the message comes from the database.
    messages_.ExpectStart(ui::ApplicationTitle(), "");
    Speichern(n, 9, "Friseur", "");
    messages_.Verify();
    ASSERT_EQ(messages_.Shown().size(), 1u);
    // "Zahnarzt" is back although its row was deleted before the insert failed: delete and insert
    // count as one step, and the failure undoes both.
    EXPECT_EQ(Werte("SELECT [Stunde], Text FROM Termine ORDER BY [Stunde]"), "8;Friseur|9;Zahnarzt");
    // The timer was stopped for the dialog, and a failed save does not start it again.
    EXPECT_FALSE(n.Timer1().isActive());
    // A reload the user starts brings the timer back.
    Reiter(n, "Meier");
    EXPECT_TRUE(n.Timer1().isActive());
}

TEST_F(TermineTest, CopyAndPasteUseTheWindowsOwnClipboard) {
    TFNotizen& n = Notizen();
    Speichern(n, 9, "Zahnarzt", "bis 10:30");
    // A marker: it must still be there at the end, which shows that neither copying nor pasting
    // touched the system's clipboard.
    QApplication::clipboard()->setText(QStringLiteral("System"));
    {
        ScriptedDialogs dialogs;
        Eingabe(dialogs, n, [](Ui::TFTermineingabe&, QDialog& form) {
            testsupport::Click(form, "SBKopieren");
            // Closed without saving; copying does not depend on a save, and the row at 9 o'clock
            // stays as it was.
            form.close();
        });
        Klicken(n, 9);
    }
    {
        ScriptedDialogs dialogs;
        Eingabe(dialogs, n, [](Ui::TFTermineingabe& e, QDialog& form) {
            EXPECT_EQ(e.Edit1->text(), "");
            testsupport::Click(form, "SBEinfuegen");
            EXPECT_EQ(e.Edit1->text(), "Zahnarzt");
            testsupport::Click(form, "BitBtn1");
        });
        Klicken(n, 14);
    }
    // The note was copied along with the text, though only the text was looked at in the dialog.
    EXPECT_EQ(Werte("SELECT [Stunde], Text, [Memo] FROM Termine ORDER BY [Stunde]"),
              "9;Zahnarzt;bis 10:30|14;Zahnarzt;bis 10:30");
    EXPECT_EQ(QApplication::clipboard()->text(), "System");
}

TEST_F(TermineTest, TheTimerShowsWhatAnotherWorkstationStored) {
    TFNotizen& n = Notizen();
    // 50 ms instead of the ten seconds, so that the reload comes well within the wait below.
    n.Timer1().setInterval(50);
    n.Timer1().start();
    // Set before the child starts, since a process gets its environment at the start.
    setenv("TERMINE_ORDNER", dir_.path().c_str(), 1);
    // The helper is a test in this same program. Its DISABLED_ prefix keeps it out of normal runs,
    // hence the flag, and the filter keeps the child from running anything else.
    testsupport::ChildProcess schreiber(
        QCoreApplication::applicationFilePath().toStdString(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=TerminProzess.DISABLED_Schreiber"});
    std::string line;
    do {
        // The lines gtest prints are read over; an empty line ends the loop and then fails the
        // check below.
        line = schreiber.ReadLine(60000);
    } while (!line.empty() && line != "fertig");
    ASSERT_EQ(line, "fertig");
    EXPECT_EQ(schreiber.Wait(), 0);
    // qWaitFor handles events while it waits; a plain sleep would keep the timer from firing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Zeile(n, 11) == "Fremdtermin"; }, 5000));
}

// Killed at any moment, a save leaves the hour with its old text or its new
// one, never empty and never twice.
TEST_F(TermineTest, AKilledSaveLeavesOneRow) {
    setenv("TERMINE_ORDNER", dir_.path().c_str(), 1);
    // More rounds by hand with BELVORA_TERMIN_RUNDEN.
    const char* anzahl = std::getenv("BELVORA_TERMIN_RUNDEN");
    const int runden = anzahl != nullptr ? std::atoi(anzahl) : 3;
    // The check connects only while no writer runs.
    h_.Datenbank.Close();
    for (int runde = 0; runde < runden; ++runde) {
        SCOPED_TRACE(runde);
        testsupport::ChildProcess speicherer(
            QCoreApplication::applicationFilePath().toStdString(),
            {"--gtest_also_run_disabled_tests", "--gtest_filter=TerminProzess.DISABLED_Speicherer"});
        // Killed after a few saves, a little later in each round.
        const int bis = 3 + 4 * runde;
        auto gespeichert = [](const std::string& l) { return l.rfind("gespeichert ", 0) == 0; };
        std::string line;
        do {
            // 12 is the length of "gespeichert " with its blank; the number of the save follows
            // it.
            line = speicherer.ReadLine(60000);
        } while (!line.empty() && (!gespeichert(line) || std::stoi(line.substr(12)) < bis));
        ASSERT_FALSE(line.empty());
        // SIGKILL cannot be caught: the process ends without closing its database or running any
        // destructor.
        speicherer.Kill(SIGKILL);
        // What it reported after that line was saved too.
        for (std::string rest = speicherer.ReadLine(500); !rest.empty(); rest = speicherer.ReadLine(500)) {
            if (gespeichert(rest)) line = rest;
        }
        // Reaps the process, so that it has surely ended before the check connects to the same
        // folder.
        speicherer.Wait();
        const int letzter = std::stoi(line.substr(12));
        testsupport::ClientVerbinden(h_, dir_.path(), false);
        const rtl::AnsiString zeilen = Werte("SELECT Text FROM Termine WHERE Benutzer='Alle' AND [Stunde]=0");
        // If 7 was the last report, "Text 7" and "Text 8" are both right, as the eighth save may
        // have been stored without being reported. An hour without a row gives an empty string,
        // and two rows give both texts in one string, so either fails here.
        EXPECT_TRUE(zeilen == "Text " + std::to_string(letzter) || zeilen == "Text " + std::to_string(letzter + 1))
            << zeilen << " after " << letzter;
        h_.Datenbank.Close();
    }
}

TEST_F(TermineTest, ANotedHourShowsTheIcon) {
    TFNotizen& n = Notizen();
    Speichern(n, 13, "ohne Notiz", "");
    Speichern(n, 14, "Besprechung", "Unterlagen mitbringen");
    QTableWidget& sg = *n.Controls().SG;
    // The colour of a selected row would change the pixels compared below.
    sg.clearSelection();
    const QImage bild = sg.viewport()->grab().toImage();
    const QImage icon = n.Notizbild().toImage();
    // The icon's pixel at (7, 7) of the sheet, in each row's icon place.
    auto pixel = [&](int stunde) {
        const QRect r = sg.visualRect(sg.model()->index(stunde, 0));
        // The icon is 16 pixels wide and stands at the right edge of the row, at its top.
        return bild.pixelColor(r.x() + r.width() - 16 + 7, r.y() + 7);
    };
    const QColor papier = icon.pixelColor(7, 7);
    EXPECT_EQ(pixel(14), papier);
    EXPECT_NE(pixel(13), papier);
    // 13 has an appointment without a note, 15 has none at all: the icon stands for the note, not
    // for the appointment.
    EXPECT_NE(pixel(15), papier);
    testsupport::SaveScreenshot(n, "TFNotizen-Termine.png");
}

TEST_F(TermineTest, MonthOverviewCountsDaysAndMarksThoseWithRows) {
    TFNotizen& n = Notizen();
    QCalendarWidget& kalender = *n.Controls().Kalender;
    struct Fall {
        QDate tag;
        const char* ueberschrift;
        int tage;
    };
    // February in a leap year, in a common year and in 2100, which divides by 4 but is no leap
    // year, since it divides by 100 and not by 400.
    const Fall faelle[] = {{QDate(2024, 2, 1), "Übersicht - Februar 2024", 29},
                           {QDate(2023, 2, 1), "Übersicht - Februar 2023", 28},
                           {QDate(2100, 2, 1), "Übersicht - Februar 2100", 28},
                           {QDate(2026, 3, 15), "Übersicht - März 2026", 31}};
    for (const Fall& f : faelle) {
        kalender.setSelectedDate(f.tag);
        EXPECT_EQ(n.Controls().Panel4->text(), QString::fromUtf8(f.ueberschrift));
        int gefuellt = 0;
        // Six weeks of seven days: i / 7 is the week's row, i % 7 the weekday's column. A cell
        // without a day holds 0, so the cells above 0 are the days of the month.
        for (int i = 0; i < 42; ++i) gefuellt += n.Uebersicht(i / 7, i % 7) > 0 ? 1 : 0;
        EXPECT_EQ(gefuellt, f.tage) << f.ueberschrift;
    }
    Reiter(n, "Meier");
    Sql("INSERT INTO Termine (Benutzer, Datum, Text, [Stunde]) VALUES ('Meier', '10.02.2026', 'Termin', 8)");
    Sql("INSERT INTO Termine (Benutzer, Datum, Text, [Stunde]) VALUES ('Admin', '11.02.2026', 'fremd', 8)");
    // The rows were stored past the window; changing the month makes it count them.
    kalender.setSelectedDate(QDate(2026, 2, 1));
    // 1 February 2026 is a Sunday.
    EXPECT_EQ(n.Uebersicht(0, 5), 0);
    EXPECT_EQ(n.Uebersicht(0, 6), 1);
    // The 1st stands in cell 6, counted from 0, so the 10th is in cell 15, row 2 and column 1. Its
    // value is the day plus 100, because "Meier" has an appointment then. The 11th stays 11: its
    // row belongs to "Admin", and the tab shows "Meier".
    EXPECT_EQ(n.Uebersicht(2, 1), 110);
    EXPECT_EQ(n.Uebersicht(2, 2), 11);
    EXPECT_EQ(n.Controls().SGUeber->horizontalHeaderItem(0)->text(), "Mo");
    EXPECT_EQ(n.Controls().SGUeber->horizontalHeaderItem(6)->text(), "So");

    QTableWidget& ueber = *n.Controls().SGUeber;
    const QImage bild = ueber.viewport()->grab().toImage();
    // Counts the pixels of a cell that pass the test. The bounds are inclusive because bottom()
    // and right() of a QRect are its last row and column.
    auto farben = [&](int row, int column, auto pruefe) {
        const QRect r = ueber.visualRect(ueber.model()->index(row, column));
        int treffer = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) treffer += pruefe(bild.pixelColor(x, y)) ? 1 : 0;
        }
        return treffer;
    };
    // A range rather than one colour, because smoothed edges of drawn text mix with the
    // background.
    auto rot = [](const QColor& c) { return c.red() > 180 && c.green() < 100 && c.blue() < 100; };
    auto grau = [](const QColor& c) { return c == QColor(Qt::gray); };
    EXPECT_GT(farben(2, 1, rot), 0);
    EXPECT_GT(farben(2, 1, grau), 10);
    EXPECT_EQ(farben(2, 2, rot), 0);
    EXPECT_EQ(farben(2, 2, grau), 0);
    kalender.setSelectedDate(QDate(2026, 2, 10));
    Speichern(n, 14, "Besprechung", "Unterlagen mitbringen");
    testsupport::SaveScreenshot(n, "TFNotizen-Monat.png");
}

TEST_F(TermineTest, NotesAreKeptWhenTheWindowCloses) {
    // The window shows the notes stored when it opens, not those of the
    // login.
    h_.NotizenUebernehmen("beim Anmelden");
    Sql("UPDATE User SET Notizen = 'alt' WHERE Name = 'Meier'");
    TFNotizen& n = Notizen();
    n.Controls().PageControl1->setCurrentIndex(1);
    EXPECT_EQ(n.Controls().MToDo1->toPlainText(), "alt");
    n.Controls().MToDo1->setPlainText(QStringLiteral("Angebot Müller nachfassen"));
    testsupport::SaveScreenshot(n, "TFNotizen-Notizen.png");
    n.close();
    // The text is 25 bytes long, as ü is the single byte FC here; the cut drops the line break
    // that follows the last line.
    EXPECT_EQ(h_.BenutzerNotizen.Text().substr(0, 25), "Angebot M\xFCller nachfassen");
    // In the user's row at once, no other user's touched.
    EXPECT_EQ(Werte("SELECT Name, Notizen FROM User WHERE Notizen <> ''"), "Meier;Angebot M\xFCller nachfassen\r\n");
}

// The notes reach the user's row when the window closes: a workstation
// killed after that keeps them. Killed at any moment while it writes, the
// row holds the last notes closed or the ones being written, whole.
TEST_F(TermineTest, NotesSurviveAKillAfterTheWindowCloses) {
    setenv("TERMINE_ORDNER", dir_.path().c_str(), 1);
    // The form in which the row holds the notes: each line ends with CR and LF, the last one too,
    // although the window was given a bare line feed between the two.
    const auto notiz = [](int i) { return "Notiz " + std::to_string(i) + "\r\nzweite Zeile\r\n"; };
    const auto geschlossen = [](const std::string& l) { return l.rfind("geschlossen ", 0) == 0; };
    h_.Datenbank.Close();
    {
        // Only the first writer is to stop after one note. The child has its copy once it is
        // started, so the variable is removed right away and the writers of the rounds below loop.
        setenv("TERMINE_EINMAL", "1", 1);
        testsupport::ChildProcess notierer(
            QCoreApplication::applicationFilePath().toStdString(),
            {"--gtest_also_run_disabled_tests", "--gtest_filter=TerminProzess.DISABLED_Notierer"});
        unsetenv("TERMINE_EINMAL");
        std::string line;
        do {
            line = notierer.ReadLine(60000);
        } while (!line.empty() && !geschlossen(line));
        // The first report is awaited, so the window is closed for certain when the kill comes,
        // and the note has to be there.
        ASSERT_EQ(line, "geschlossen 0");
        notierer.Kill(SIGKILL);
        notierer.Wait();
        testsupport::ClientVerbinden(h_, dir_.path(), false);
        EXPECT_EQ(Werte("SELECT Notizen FROM User WHERE Name='Meier'"), notiz(0));
        EXPECT_EQ(Werte("SELECT Notizen FROM User WHERE Name='Admin'"), "");
        h_.Datenbank.Close();
    }
    // More rounds by hand with BELVORA_TERMIN_RUNDEN.
    const char* anzahl = std::getenv("BELVORA_TERMIN_RUNDEN");
    const int runden = anzahl != nullptr ? std::atoi(anzahl) : 3;
    for (int runde = 0; runde < runden; ++runde) {
        SCOPED_TRACE(runde);
        testsupport::ChildProcess notierer(
            QCoreApplication::applicationFilePath().toStdString(),
            {"--gtest_also_run_disabled_tests", "--gtest_filter=TerminProzess.DISABLED_Notierer"});
        // The rounds wait for the reports 2, 5 and 8.
        const int bis = 2 + 3 * runde;
        std::string line;
        do {
            line = notierer.ReadLine(60000);
        } while (!line.empty() && (!geschlossen(line) || std::stoi(line.substr(12)) < bis));
        ASSERT_FALSE(line.empty());
        notierer.Kill(SIGKILL);
        for (std::string rest = notierer.ReadLine(500); !rest.empty(); rest = notierer.ReadLine(500)) {
            // Reports written before the kill may still lie in the pipe; the last of them counts,
            // otherwise the row could be further on than the check allows.
            if (geschlossen(rest)) line = rest;
        }
        notierer.Wait();
        const int letzter = std::stoi(line.substr(12));
        testsupport::ClientVerbinden(h_, dir_.path(), false);
        const rtl::AnsiString notizen = Werte("SELECT Notizen FROM User WHERE Name='Meier'");
        // The whole text is compared, so a row with only the first line of the notes fails as
        // well.
        EXPECT_TRUE(notizen == notiz(letzter) || notizen == notiz(letzter + 1)) << notizen << " after " << letzter;
        h_.Datenbank.Close();
    }
}

TEST_F(TermineTest, TheNotesCommandsOpenTheWindow) {
    h_.UserEinst.NotizenZeigen = true;
    ScriptedDialogs dialogs;
    // The dialogs are expected in the order of the two commands, and both open the same window.
    // The steps close nothing themselves; mrCancel ends each dialog, so that Kommando can return.
    dialogs.Expect("TFNotizen", [](QDialog& form) { EXPECT_TRUE(form.isVisible()); }, ui::mrCancel);
    dialogs.Expect("TFNotizen", {}, ui::mrCancel);
    EXPECT_TRUE(h_.Kommando("Notizen1"));
    EXPECT_TRUE(h_.Kommando("TermineNotizen"));
}

}  // namespace
