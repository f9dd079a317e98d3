// One reload of the appointment window (the day's and the month's
// statements, filling the day grid and the month overview) on a Termine
// table of about 200,000 rows: 40 users, 365 days, 14 hours a day. The
// reload runs on the GUI thread every 10 seconds. Beside it the same two
// statements on SQLite over the same rows with the same index (Benutzer,
// Datum), rows read out.
//
//   bench_organizer [users]   (default 40)

#include <QApplication>
#include <QTabBar>

#include <cstdio>
#include <string>

#include "app/masterdata/appointments.h"
#include "app/shell/client_structure.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_text.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;

// Each user's rows span day offsets -200 to +164 from today (kErsterTag + 0 to kErsterTag + 364),
// so today and the 31 days of the month query below always lie inside the filled range.
constexpr int kTage = 365;
constexpr int kStunden = 14;
constexpr int kErsterTag = -200;

std::string Benutzer(int u) { return "Benutzer " + std::to_string(u); }

// Fills the engine's tables, times TermineLaden on the real form, then builds the same rows in
// SQLite and times its two statements. Both sides use the same user and the same day numbers,
// otherwise the two times would not compare the same work.
void Vergleich(int benutzer) {
    bench_support::TempFolder dir;
    // Declared after dir, so it is destroyed first, while the folder its database lives in still
    // has its owner.
    shell::TFormHaupt h;
    h.Datenbank.SetLocation(dir.Path());
    h.Datenbank.SetPrivateDir(dir.Path());
    h.Datenbank.Open();
    shell::CreateClientTables(h.TmpQuery);
    // A user from the middle of the table: with 40 users this is "Benutzer 20", with other users'
    // rows on both sides. The tab search and the SQLite statements below use the same name.
    h.AktBenutzer = Benutzer(benutzer / 2);
    const rtl::TDateTime heute = shell::Today();
    {
        Stopwatch fuellen;
        dac::TZadTable user(nullptr);
        user.SetDatabaseName("Datenbank");
        user.SetTableName("User.dat");
        user.Open();
        for (int u = 0; u < benutzer; ++u) {
            user.Append();
            user.FieldByName("Name")->SetAsString(Benutzer(u));
            user.Post();
        }
        user.Close();
        dac::TZadTable termine(nullptr);
        termine.SetDatabaseName("Datenbank");
        termine.SetTableName("Termine.dat");
        termine.Open();
        for (int u = 0; u < benutzer; ++u) {
            // One transaction per user, which is 365 * 14 = 5,110 rows per commit.
            h.Datenbank.StartTransaction();
            for (int t = 0; t < kTage; ++t) {
                for (int s = 0; s < kStunden; ++s) {
                    termine.Append();
                    termine.FieldByName("Benutzer")->SetAsString(Benutzer(u));
                    termine.FieldByName("Datum")->SetAsDateTime(heute + kErsterTag + t);
                    termine.FieldByName("Stunde")->SetAsInteger(7 + s);
                    termine.FieldByName("Text")->SetAsString("Termin " + std::to_string(s));
                    // Five of the 14 hours get a note: s = 0, 3, 6, 9 and 12.
                    termine.FieldByName("Memo")->SetAsString(s % 3 == 0 ? "Notiz" : "");
                    termine.Post();
                }
            }
            h.Datenbank.Commit();
        }
        termine.Close();
        std::printf("engine fill: %d rows in %.1f s\n", benutzer * kTage * kStunden, fuellen.Elapsed().wall);
    }

    masterdata::TFNotizen& n = h.Formular<masterdata::TFNotizen>();
    n.show();
    // Keeps the periodic reload from running in between the reloads measured below.
    n.Timer1().stop();
    QTabBar& tabs = n.TabControl1();
    for (int i = 0; i < tabs.count(); ++i) {
        // The form must stand on the tab of the user whose rows SQLite reads later; the check
        // after the loop ends the comparison on a wrong tab. Without any tabs the current text is
        // empty and the check fails as well.
        if (ui::FromQt(tabs.tabText(i)) == h.AktBenutzer) tabs.setCurrentIndex(i);
    }
    bench_support::Check(ui::FromQt(tabs.tabText(tabs.currentIndex())) == h.AktBenutzer, "tab");
    // Starts far above any real time, so the first measured pass replaces it.
    Times engine{1e9, 1e9};
    // Eleven reloads, of which pass 0 only warms up and is not recorded; the best of the other ten
    // counts.
    for (int pass = 0; pass < 11; ++pass) {
        Stopwatch s;
        n.TermineLaden();
        if (pass > 0) bench_support::KeepBest(engine, s.Elapsed());
    }
    // Guards against timing a reload that left the month overview empty.
    bench_support::Check(n.Uebersicht(0, 0) + n.Uebersicht(0, 6) > 0, "month");
    n.Timer1().stop();
    n.done(0);

    sqlite3* lite = nullptr;
    bench_support::Check(sqlite3_open((dir.Path() + "/lite.db").c_str(), &lite) == SQLITE_OK, "sqlite open");
    bench_support::Exec(lite, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    // The insert below names no ID, so SQLite assigns it. BenDate leads with the user and then the
    // day, which lets both statements seek straight to one user's range of days.
    bench_support::Exec(lite,
                        "CREATE TABLE Termine (ID INTEGER PRIMARY KEY, Datum INTEGER, Stunde INTEGER NOT NULL, "
                        "Text TEXT NOT NULL, Benutzer TEXT NOT NULL, Memo TEXT); "
                        "CREATE INDEX Datum ON Termine(Datum); CREATE INDEX BenDate ON Termine(Benutzer, Datum);");
    // A single transaction for the whole fill; without it each insert would commit and sync by
    // itself.
    bench_support::Exec(lite, "BEGIN");
    sqlite3_stmt* ein =
        bench_support::Prepare(lite, "INSERT INTO Termine (Benutzer, Datum, Stunde, Text, Memo) VALUES (?,?,?,?,?)");
    // The whole day number of today. Datum is stored as an integer here, so the equality and
    // BETWEEN tests compare plain day numbers.
    const int heuteTag = static_cast<int>(heute);
    for (int u = 0; u < benutzer; ++u) {
        const std::string name = Benutzer(u);
        for (int t = 0; t < kTage; ++t) {
            for (int s = 0; s < kStunden; ++s) {
                const std::string text = "Termin " + std::to_string(s);
                // SQLITE_TRANSIENT makes SQLite copy the text. The literals bound for Memo outlive
                // the statement and can be SQLITE_STATIC.
                sqlite3_bind_text(ein, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(ein, 2, heuteTag + kErsterTag + t);
                sqlite3_bind_int(ein, 3, 7 + s);
                sqlite3_bind_text(ein, 4, text.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(ein, 5, s % 3 == 0 ? "Notiz" : "", -1, SQLITE_STATIC);
                sqlite3_step(ein);
                sqlite3_reset(ein);
            }
        }
    }
    sqlite3_finalize(ein);
    bench_support::Exec(lite, "COMMIT");
    sqlite3_stmt* tag = bench_support::Prepare(lite, "SELECT * FROM Termine WHERE Benutzer=? AND Datum=?");
    // Asks for Datum alone, which BenDate already holds, so the index can answer it without
    // visiting the table rows.
    sqlite3_stmt* monat =
        bench_support::Prepare(lite, "SELECT Datum FROM Termine WHERE Benutzer=? AND Datum BETWEEN ? AND ?");
    Times sqlite{1e9, 1e9};
    const std::string name = Benutzer(benutzer / 2);
    int zeilen = 0;
    for (int pass = 0; pass < 11; ++pass) {
        Stopwatch s;
        // Reset in every pass, so the printed number is one reload: 14 rows for the day plus 31 *
        // 14 = 434 for the month, 448 in all.
        zeilen = 0;
        sqlite3_bind_text(tag, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(tag, 2, heuteTag);
        while (sqlite3_step(tag) == SQLITE_ROW) {
            // Columns follow the CREATE TABLE order: 2 is Stunde, 3 Text, 5 Memo. Fetching them
            // makes SQLite decode the values, as a filled grid would need.
            zeilen += sqlite3_column_int(tag, 2) >= 0 ? 1 : 0;
            (void)sqlite3_column_text(tag, 3);
            (void)sqlite3_column_text(tag, 5);
        }
        sqlite3_reset(tag);
        sqlite3_bind_text(monat, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        // BETWEEN includes both ends, so -13 to +17 covers 31 days.
        sqlite3_bind_int(monat, 2, heuteTag - 13);
        sqlite3_bind_int(monat, 3, heuteTag + 17);
        while (sqlite3_step(monat) == SQLITE_ROW) zeilen += sqlite3_column_int(monat, 0) > 0 ? 1 : 0;
        sqlite3_reset(monat);
        if (pass > 0) bench_support::KeepBest(sqlite, s.Elapsed());
    }
    // Statements must be finalized before the connection, since sqlite3_close refuses to close
    // while any is left.
    sqlite3_finalize(tag);
    sqlite3_finalize(monat);
    sqlite3_close(lite);
    std::printf("%d users, %d rows; SQLite read %d rows a reload\n", benutzer, benutzer * kTage * kStunden, zeilen);
    bench_support::PrintComparison("TermineLaden (day + month)", engine, sqlite);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is constructed, so this has to come
    // first. A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::TApplication app(argc, argv);
    Vergleich(argc > 1 ? std::stoi(argv[1]) : 40);
    return 0;
}
