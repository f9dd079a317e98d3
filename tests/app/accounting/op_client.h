/*
 * Seeds a database with known open items and gives the accounting tests a fixture that posts
 * against it and reads the result back. SetUp() connects the form and inserts the rows, a test
 * then drives a dialog, form or report, and Item() and Journal() return what the database holds as
 * text, with ";" between fields and "|" between rows. Posten() supplies the query that the posting
 * dialogs work on. One query object serves all its calls, so the latest call decides which row a
 * dialog sees.
 */
#pragma once
// A main form connected to a fresh client with customer 10001, supplier
// 70001 and their open items: R 1041 (119,00), R 1042 (0,30), R 1043
// (16,50), recurring R 1050 (59,50), credit note G 2001 (50,00), supplier
// invoice S 7 ("RE-4711-A", 238,00) and supplier credit note T 8 ("998",
// 23,80). Today is 10.12.2026; an administrator is logged in; messages are
// scripted.

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <string>
#include <string_view>

#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/qt_text.h"
#include "tests/app/accounting/muster_client.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace testsupport {

using namespace rtl::literals;

// The fixture's items on a client that exists.
inline void OffenePostenAnlegen(shell::TFormHaupt& h) {
    Ausfuehren(h, "INSERT INTO Kunden (Nummer, Kurzbez, Name1) VALUES (10001, 'Müller & Söhne', 'Müller')"_ansi);
    Ausfuehren(h, "INSERT INTO Lieferanten (Nummer, Kurzbez, Name1) VALUES (70001, 'Holz Meyer', 'Meyer')");
    const char* dokumente[] = {
        "(1041, 'R', '10001', 'Müller & Söhne', '20.11.2026', 14, 119, 119, 100, false, '', 501)",
        "(1042, 'R', '10001', 'Müller & Söhne', '21.11.2026', 14, 0.3, 0.3, 0.25, false, '', 0)",
        "(1043, 'R', '10001', 'Müller & Söhne', '22.11.2026', 14, 16.5, 16.5, 13.87, false, '', 0)",
        "(1050, 'R', '10001', 'Müller & Söhne', '01.11.2026', 14, 59.5, 59.5, 50, true, '', 0)",
        "(2001, 'G', '10001', 'Müller & Söhne', '02.12.2026', 0, 50, 50, 42.02, false, '', 0)",
        "(7, 'S', '70001', 'Holz Meyer', '15.11.2026', 30, 238, 238, 200, false, 'RE-4711-A', 0)",
        "(8, 'T', '70001', 'Holz Meyer', '16.11.2026', 30, 23.8, 23.8, 20, false, '998', 0)"};
    for (const char* d : dokumente) {
        // Each tuple already ends in ")", so ", 0, 0" goes in before its last character: "'998',
        // 0)" becomes "'998', 0, 0, 0)", which starts both paid columns at 0 instead of null. The
        // literals are converted from UTF-8 to Windows-1252 because of the umlauts.
        Ausfuehren(h, rtl::Utf8ToCp1252(std::string(
                          "INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Kurzbez, Datum, NettoTage, GesBrutto, "
                          "Offen, GesNetto, IstDauerrechnung, KopfFeld1, Auftragsnummer, BezahltBrutto, BezahltSkonto) VALUES ") +
                      std::string(d).insert(std::string(d).size() - 1, ", 0, 0")));
    }
}

class OPClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        AdminVerbinden(h_, dir_.path(), rtl::EncodeDate(2026, 12, 10));
        OffenePostenAnlegen(h_);
        // Needs the connected form, because the separate query finds the database by the name
        // taken from it.
        posten_.SetDatabaseName(h_.Datenbank.DatabaseName());
    }

    void TearDown() override {
        posten_.Close();
        messages_.Verify();
        // The fixed day is not a member of the fixture, so it has to be undone here or it would
        // carry into the next test.
        shell::SetToday(-1);
    }

    void Sql(std::string_view sql) { Ausfuehren(h_, sql); }
    rtl::AnsiString Werte(std::string_view sql) { return Zeilen(h_, sql); }
    // Offen, BezahltBrutto, BezahltSkonto, BezahltAm of the item.
    rtl::AnsiString Item(int nummer, char art) {
        // Number and kind together pick the document, since an R and a G may share a number. An
        // unpaid item reads "119;0;0;": its null date leaves nothing after the last semicolon.
        return Werte("SELECT Offen, BezahltBrutto, BezahltSkonto, BezahltAm FROM Dokumente WHERE Nummer = " +
                     std::to_string(nummer) + " AND DokArt = '" + art + "'");
    }
    rtl::AnsiString Journal() {
        return Werte("SELECT Buchungsart, Buchungstext, Rechnungsnummer, DokArt, Datum, BetragBrutto, BetragSkonto "
                     "FROM Journal");
    }

    // The query a card hands a posting dialog, on the item.
    dac::TZadQuery& Posten(int nummer, char art) {
        // Closed before its text changes. Without a matching row the query ends up open but empty,
        // which is how a test shows a dialog without an item.
        posten_.Close();
        shell::SqlSetzen(posten_, "SELECT * FROM Dokumente WHERE Nummer = " + std::to_string(nummer) +
                                      " AND DokArt = '" + art + "'");
        posten_.Open();
        return posten_;
    }

    static QString Text(const QWidget& form, const char* name) {
        if (auto* l = form.findChild<QLabel*>(QString::fromLatin1(name))) return l->text();
        return Child<QLineEdit>(form, name).text();
    }

    // Clicks the day of the calendar's month shown.
    static void TagKlicken(QCalendarWidget& kalender, int tag) {
        auto* view = kalender.findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
        ASSERT_NE(view, nullptr);
        bool monat = false;
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            for (int c = 0; c < view->model()->columnCount(); ++c) {
                const int t = view->model()->index(r, c).data().toInt();
                // The grid starts with days of the month before, so cells count only from the
                // first 1 on. For December 2026 a 30 of November comes first and is passed over
                // when day 30 is wanted. The flag is set before it is tested, so day 1 itself can
                // be clicked.
                if (t == 1) monat = true;
                if (monat && t == tag) {
                    const QRect rect = view->visualRect(view->model()->index(r, c));
                    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
                    return;
                }
            }
        }
        FAIL() << "day " << tag << " not shown";
    }

    // Members are destroyed in reverse order: the query goes before the form, and the folder
    // holding the database goes last.
    TempDir dir_;
    ScriptedMessages messages_;
    shell::TFormHaupt h_;
    dac::TZadQuery posten_{nullptr};
};

}  // namespace testsupport
