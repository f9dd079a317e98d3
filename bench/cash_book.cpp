// Cash book: 36,000 rows (10 years x 12 months x 300) and the opening row.
// (a) opening a month in the cash book form (the month's rows into the
// grid, the opening balance over every earlier row, the closing balance);
// (b) saving a month of 300 lines (read again under the write lock,
// compared, deleted, 300 rows inserted, committed). Beside them SQLite on
// the same rows (file on disk, WAL, synchronous FULL, index on Jahr,
// Monat, Tag, BelegNr): (a) the month's rows and the balance summed the
// same way, (b) the same transaction.
//
//   bench_cash_book

#include <QApplication>
#include <QComboBox>

#include <cstdio>
#include <string>
#include <vector>

#include "app/accounting/kasse_buch.h"
#include "app/accounting/kasse_form.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/message_service.h"
#include "tests/app/shell/main_form_client.h"
#include "ui_TFKasse.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;

constexpr int kJahre = 10;
constexpr int kProMonat = 300;
// The first pass of each loop warms the caches and is not counted, which leaves five measured
// ones.
constexpr int kPasses = 6;

// Answers every question with Yes.
class Ja : public ui::IMessageService {
public:
    int Show(const ui::TMessage&) override { return ui::mrYes; }
};

// Every third amount is income, the others are expenses, between 1.25 and 500.25 in size: i = 0
// gives 1.25, i = 1 gives -38.25, i = 3 gives 112.25. The quarter is exact in binary, so both
// databases hold identical values.
double Betrag(int i) {
    return (i % 3 == 0 ? 1 : -1) * (1 + (i * 37) % 500 + 0.25);
}

// Fills the Kasse table in one transaction. SqliteFuellen repeats the same rows and loops, so a
// change to the data belongs in both.
void Fuellen(shell::TFormHaupt& h) {
    h.Datenbank.StartTransaction();
    dac::TZadTable t(nullptr);
    t.SetDatabaseName(h.Datenbank.DatabaseName());
    t.SetTableName("Kasse");
    t.Open();
    auto zeile = [&t](int jahr, int monat, int tag, int beleg, const char* text, double betrag) {
        t.Append();
        t.FieldByName("Jahr")->SetAsInteger(jahr);
        t.FieldByName("Monat")->SetAsInteger(monat);
        t.FieldByName("Tag")->SetAsInteger(tag);
        t.FieldByName("BelegNr")->SetAsInteger(beleg);
        t.FieldByName("BelegNrZusatz")->SetAsString("");
        t.FieldByName("Buchungstext")->SetAsString(text);
        t.FieldByName("Betrag")->SetAsFloat(betrag);
        t.FieldByName("MwSt")->SetAsFloat(19);
        t.Post();
    };
    // Year 0 and month 0 mark the opening row, which belongs to no real month and enters each
    // opening balance.
    zeile(0, 0, 0, 0, "Anfangsbestand", 1000);
    int i = 0;
    for (int jahr = 2016; jahr < 2016 + kJahre; ++jahr) {
        for (int monat = 1; monat <= 12; ++monat) {
            // i runs on across months and years, so receipt numbers go from 0 to 35,999 without
            // repeats. Days cycle from 1 to 28, valid in February too: n = 27 gives day 28, n = 28
            // gives day 1 again.
            for (int n = 0; n < kProMonat; ++n, ++i) zeile(jahr, monat, 1 + n % 28, i, "Tageseinnahmen", Betrag(i));
        }
    }
    t.Close();
    h.Datenbank.Commit();
}

// Creates and fills the SQLite counterpart and hands back the open connection, which the caller
// has to close.
sqlite3* SqliteFuellen(const std::string& pfad) {
    sqlite3* lite = nullptr;
    bench_support::Check(sqlite3_open(pfad.c_str(), &lite) == SQLITE_OK, "sqlite open");
    // Both settings come before BEGIN, as SQLite does not change them within a transaction.
    bench_support::Exec(lite, "PRAGMA journal_mode=WAL");
    bench_support::Exec(lite, "PRAGMA synchronous=FULL");
    bench_support::Exec(lite,
                        "CREATE TABLE Kasse (Jahr INTEGER, Monat INTEGER, Tag INTEGER, BelegNr INTEGER, BelegNrZusatz "
                        "TEXT, Buchungstext TEXT, Betrag REAL, MwSt REAL)");
    // Serves the search for one month and most of its ordering. It exists before the rows go in
    // and so grows with each insert, which costs nothing in the figures, as filling is not timed.
    bench_support::Exec(lite, "CREATE INDEX Kasse_i ON Kasse (Jahr, Monat, Tag, BelegNr)");
    bench_support::Exec(lite, "BEGIN");
    sqlite3_stmt* s = bench_support::Prepare(lite, "INSERT INTO Kasse VALUES (?, ?, ?, ?, '', ?, ?, 19)");
    auto zeile = [s](int jahr, int monat, int tag, int beleg, const char* text, double betrag) {
        sqlite3_bind_int(s, 1, jahr);
        sqlite3_bind_int(s, 2, monat);
        sqlite3_bind_int(s, 3, tag);
        sqlite3_bind_int(s, 4, beleg);
        sqlite3_bind_text(s, 5, text, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(s, 6, betrag);
        // The reset after each step allows the next bind; without it SQLite rejects the new
        // values.
        sqlite3_step(s);
        sqlite3_reset(s);
    };
    zeile(0, 0, 0, 0, "Anfangsbestand", 1000);
    int i = 0;
    for (int jahr = 2016; jahr < 2016 + kJahre; ++jahr) {
        for (int monat = 1; monat <= 12; ++monat) {
            for (int n = 0; n < kProMonat; ++n, ++i) zeile(jahr, monat, 1 + n % 28, i, "Tageseinnahmen", Betrag(i));
        }
    }
    sqlite3_finalize(s);
    bench_support::Exec(lite, "COMMIT");
    return lite;
}

// The members follow the column order of the SELECT in SqliteMonat, which fills them by position.
// Year and month are left out because the caller already has them.
struct LiteZeile {
    int tag, beleg;
    std::string zusatz, text;
    double betrag, mwst;
};

// Reads one month into memory, for opening as well as for the comparison inside a save.
// BelegNrZusatz is not in the index, so SQLite itself must order rows that tie on day and receipt
// number.
std::vector<LiteZeile> SqliteMonat(sqlite3* lite, int jahr, int monat) {
    sqlite3_stmt* q = bench_support::Prepare(
        lite, "SELECT Tag, BelegNr, BelegNrZusatz, Buchungstext, Betrag, MwSt FROM Kasse WHERE Jahr = ? AND Monat = ? "
              "ORDER BY Tag, BelegNr, BelegNrZusatz");
    sqlite3_bind_int(q, 1, jahr);
    sqlite3_bind_int(q, 2, monat);
    std::vector<LiteZeile> out;
    while (sqlite3_step(q) == SQLITE_ROW) {
        // The text pointers hold only until the next step, so the strings copy them here. NULL
        // would give a null pointer, which std::string cannot take; the inserts in this program
        // always supply both texts.
        out.push_back({sqlite3_column_int(q, 0), sqlite3_column_int(q, 1),
                       reinterpret_cast<const char*>(sqlite3_column_text(q, 2)),
                       reinterpret_cast<const char*>(sqlite3_column_text(q, 3)), sqlite3_column_double(q, 4),
                       sqlite3_column_double(q, 5)});
    }
    sqlite3_finalize(q);
    return out;
}

// Sums everything before the month plus the opening row. For May 2025 that is 32,400 rows of 2016
// to 2024, 1,200 of January to April and the opening row, 33,601 in all. A row that meets two of
// the OR terms is still returned once. The adding is done in Currency here and not by SQL SUM.
rtl::Currency SqliteAnfang(sqlite3* lite, int jahr, int monat) {
    sqlite3_stmt* q = bench_support::Prepare(
        lite, "SELECT Betrag FROM Kasse WHERE Jahr < ? OR (Jahr = ? AND Monat < ?) OR (Jahr = 0 AND Monat = 0)");
    sqlite3_bind_int(q, 1, jahr);
    sqlite3_bind_int(q, 2, jahr);
    sqlite3_bind_int(q, 3, monat);
    rtl::Currency summe;
    while (sqlite3_step(q) == SQLITE_ROW) summe += rtl::Currency::FromDouble(sqlite3_column_double(q, 0));
    sqlite3_finalize(q);
    return summe;
}

// Replaces a whole month: neu must hold all its lines, not just the changed ones, since the old
// rows are deleted together.
void SqliteSpeichern(sqlite3* lite, int jahr, int monat, const std::vector<LiteZeile>& neu) {
    // IMMEDIATE takes the write lock at once, so no other connection can change the month between
    // the reading and the delete.
    bench_support::Exec(lite, "BEGIN IMMEDIATE");
    const std::vector<LiteZeile> jetzt = SqliteMonat(lite, jahr, monat);
    // Tested before the delete: the table must still hold as many rows for the month as neu
    // brings.
    bench_support::Check(jetzt.size() == neu.size(), "sqlite month unchanged");
    sqlite3_stmt* d = bench_support::Prepare(lite, "DELETE FROM Kasse WHERE Jahr = ? AND Monat = ?");
    sqlite3_bind_int(d, 1, jahr);
    sqlite3_bind_int(d, 2, monat);
    sqlite3_step(d);
    sqlite3_finalize(d);
    sqlite3_stmt* s = bench_support::Prepare(lite, "INSERT INTO Kasse VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (const LiteZeile& z : neu) {
        sqlite3_bind_int(s, 1, jahr);
        sqlite3_bind_int(s, 2, monat);
        sqlite3_bind_int(s, 3, z.tag);
        sqlite3_bind_int(s, 4, z.beleg);
        sqlite3_bind_text(s, 5, z.zusatz.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 6, z.text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(s, 7, z.betrag);
        sqlite3_bind_double(s, 8, z.mwst);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    // The commit belongs to the measured work; with synchronous FULL it waits for the log to reach
    // the disk.
    bench_support::Exec(lite, "COMMIT");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Ja ja;
    // Registered before the form exists, so that no question waits for a user.
    ui::SetMessageService(&ja);
    // A fixed day in the last filled year keeps the run independent of the calendar.
    shell::SetToday(rtl::EncodeDate(2025, 12, 13));
    // Declared outside the inner block, so the folder object outlives the form and both databases.
    bench_support::TempFolder dir;
    Times oeffnen, liteOeffnen, speichern, liteSpeichern, nurLesen, nurAnfang;
    {
        shell::TFormHaupt h;
        testsupport::ClientVerbinden(h, dir.Path());
        h.IstAdmin = true;
        h.Rechte = rtl::AnsiString(80, 'J');
        Fuellen(h);
        sqlite3* lite = SqliteFuellen(dir.Path() + "/lite.db");

        accounting::TFKasse& f = h.Formular<accounting::TFKasse>();
        f.resize(1140, 600);
        f.show();
        // Lets the work queued by the first showing finish before any clock starts.
        QApplication::processEvents();
        // (a) months 5 and 6 of 2020 in turn.
        for (int pass = 0; pass < kPasses; ++pass) {
            // Alternates 5 and 6, because a combo box sends no change signal when its current
            // index is set again; the same month twice would measure nothing.
            const int monat = 5 + pass % 2;
            Stopwatch s;
            // The index counts from 0, so May is entry 4.
            f.Controls().CBMonat->setCurrentIndex(monat - 1);
            // Inside the clock, so that events queued by the change, such as repainting, count as
            // part of opening the month.
            QApplication::processEvents();
            const Times t = s.Elapsed();
            if (pass > 0) bench_support::KeepBest(oeffnen, t);
            Stopwatch l;
            const std::vector<LiteZeile> m = SqliteMonat(lite, 2025, monat);
            const rtl::Currency a = SqliteAnfang(lite, 2025, monat);
            // The closing balance is the opening balance plus the month's amounts, so SQLite's
            // share covers both balances.
            rtl::Currency e = a;
            for (const LiteZeile& z : m) e += rtl::Currency::FromDouble(z.betrag);
            const Times lt = l.Elapsed();
            // Runs after the clock has stopped, and makes sure that the reading delivered 300 rows
            // and a closing balance other than zero.
            bench_support::Check(m.size() == kProMonat && e != rtl::Currency(), "sqlite month");
            if (pass > 0) bench_support::KeepBest(liteOeffnen, lt);
        }
        // Confirms that the changes of month really brought rows into the grid and did not just
        // move the combo box.
        bench_support::Check(f.Controls().Positionen->rowCount() == kProMonat, "month in the grid");
        f.done(0);
        // Where (a) goes.
        for (int pass = 0; pass < kPasses; ++pass) {
            Stopwatch s;
            // Called without the form, so the two parts can be set against the full opening time
            // in the printout.
            accounting::MonatLesen(h.Datenbank, 2020, 6);
            if (pass > 0) bench_support::KeepBest(nurLesen, s.Elapsed());
            Stopwatch a;
            accounting::Anfangsbestand(h.Datenbank, 2020, 6);
            if (pass > 0) bench_support::KeepBest(nurAnfang, a.Elapsed());
        }
        // (b) June 2020 saved with every amount changed, in turn.
        for (int pass = 0; pass < kPasses; ++pass) {
            // Read afresh in each pass and outside the clock, because the pass before changed the
            // amounts and alt has to match what the table holds now.
            std::vector<accounting::TKassenZeile> alt = accounting::MonatLesen(h.Datenbank, 2020, 6);
            std::vector<accounting::TKassenZeile> neu = alt;
            // Even passes add 1 and odd ones take it off again, so each save changes all 300
            // amounts and the six passes end where they began: 1.25 becomes 2.25, then 1.25.
            for (accounting::TKassenZeile& z : neu) z.Betrag += rtl::Currency::FromInt(pass % 2 ? -1 : 1);
            Stopwatch s;
            const bool ok = accounting::MonatSchreiben(h.Datenbank, 2020, 6, alt, neu) ==
                            accounting::TSpeichern::Gespeichert;
            const Times t = s.Elapsed();
            bench_support::Check(ok && neu.size() == kProMonat, "month saved");
            if (pass > 0) bench_support::KeepBest(speichern, t);
            // The same preparation for SQLite, again untimed; the clock below covers just the
            // transaction.
            std::vector<LiteZeile> lneu = SqliteMonat(lite, 2020, 6);
            for (LiteZeile& z : lneu) z.betrag += pass % 2 ? -1 : 1;
            Stopwatch l;
            SqliteSpeichern(lite, 2020, 6, lneu);
            if (pass > 0) bench_support::KeepBest(liteSpeichern, l.Elapsed());
        }
        sqlite3_close(lite);
        h.Datenbank.Close();
    }
    std::printf("Kasse: %d rows and the opening row\n", kJahre * 12 * kProMonat);
    bench_support::PrintComparison("(a) open a month of 300 lines (load and both balances)", oeffnen, liteOeffnen);
    std::printf("(a) of it: the month's rows alone %.4f s (cpu %.4f s), the opening balance alone %.4f s (cpu %.4f s)\n",
                nurLesen.wall, nurLesen.cpu, nurAnfang.wall, nurAnfang.cpu);
    bench_support::PrintComparison("(b) save a month of 300 lines", speichern, liteSpeichern);
    // ja is local to main, so the service must not keep pointing at it after the return.
    ui::SetMessageService(nullptr);
    return 0;
}
