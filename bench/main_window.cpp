// The main window's document list over a client of 100,000 documents (six
// kinds over 20 years) and 400,000 positions, files on disk, warm cache,
// offscreen:
//   (a) show() of the main window until the list has painted its rows,
//   (b) a tree press on another kind,
//   (c) a change of the year filter,
//   (d) Ctrl+End in the list,
//   (e) the scroll bar dragged to the middle of the list (the rows there
//       are reached by walking from the nearest known place).
// Beside (b) and (c) SQLite answers the first screen of the same list
// ("... WHERE DokArt='A' [AND Datum BETWEEN ...] ORDER BY Nummer DESC
// LIMIT 40") over the same rows, with an index on Nummer as the engine has.
// Each measurement is the best of five passes after one warm-up.
//
//   build/release/bench/bench_main_window [documents]

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/shell/main_form.h"
#include "bench/client_fill.h"
#include "bench/login_answers.h"
#include "bench/sqlite_support.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "ui_TFormHaupt.h"

namespace {

namespace fs = std::filesystem;
using bench_support::Stopwatch;
using bench_support::Times;


// Paints the list as the screen would.
void Paint(shell::TFormHaupt& h) { (void)h.Controls().GAusw->viewport()->grab(); }

void FillSqlite(sqlite3* db, int documents) {
    bench_support::Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    bench_support::Exec(db, "CREATE TABLE Dokumente (DokArt TEXT, Nummer INTEGER, Datum REAL, Kundennummer TEXT)");
    bench_support::Exec(db, "BEGIN");
    sqlite3_stmt* insert = bench_support::Prepare(db, "INSERT INTO Dokumente VALUES (?, ?, ?, ?)");
    const char kinds[] = {'A', 'B', 'L', 'R', 'G', 'C'};
    const double first = rtl::EncodeDate(2007, 1, 1);
    for (int i = 0; i < documents; ++i) {
        const char kind[2] = {kinds[i % 6], 0};
        sqlite3_bind_text(insert, 1, kind, 1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, i / 6 + 1);
        sqlite3_bind_double(insert, 3, first + (i * 7305.0) / documents);
        const std::string customer = std::to_string(i % 500 + 1);
        sqlite3_bind_text(insert, 4, customer.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    bench_support::Exec(db, "COMMIT");
    bench_support::Exec(db, "CREATE INDEX NumDesc ON Dokumente (Nummer DESC)");
}

Times SqliteFirstScreen(sqlite3* db, const char* sql) {
    Times best;
    for (int pass = 0; pass < 6; ++pass) {
        Stopwatch watch;
        sqlite3_stmt* q = bench_support::Prepare(db, sql);
        int rows = 0;
        while (sqlite3_step(q) == SQLITE_ROW) ++rows;
        sqlite3_finalize(q);
        if (rows == 0) std::abort();
        if (pass > 0) bench_support::KeepBest(best, watch.Elapsed());
    }
    return best;
}

void Print(const char* what, Times t) {
    std::printf("%-44s wall %8.1f ms  cpu %8.1f ms\n", what, t.wall * 1000, t.cpu * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    const int documents = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::TApplication app(argc, argv);
    const fs::path root = fs::temp_directory_path() / ("belvora-bench-window-" + std::to_string(getpid()));
    fs::create_directories(root / "Daten" / "Mandant1");
    int result = 0;
    try {
        bench::FillClient(root / "Daten" / "Mandant1", documents);
        bench::SetUpProgramFolder(root);
        bench::LoginAnswers answers;
        ui::SetDialogRunner(&answers);
        ui::SetMessageService(&answers);

        Times show, tree, year, end, middle;
        int rows = 0;
        for (int pass = 0; pass < 6; ++pass) {
            shell::TFormHaupt haupt;
            haupt.setWindowState(Qt::WindowNoState);
            haupt.resize(1024, 768);
            Stopwatch a;
            haupt.show();
            Paint(haupt);
            const Times ta = a.Elapsed();

            Stopwatch b;
            haupt.TWMouseDown("Angebote", rtl::Utf8ToCp1252("Vorgänge"));
            Paint(haupt);
            const Times tb = b.Elapsed();

            QComboBox& box = *haupt.Controls().CBJahresfilter;
            Stopwatch c;
            box.setCurrentText(QStringLiteral("2020"));
            haupt.CBJahresfilterChange();
            Paint(haupt);
            const Times tc = c.Elapsed();

            box.setCurrentText(QStringLiteral("alle"));
            haupt.CBJahresfilterChange();
            rows = haupt.Controls().GAusw->rowCount();
            Stopwatch d;
            QKeyEvent key(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
            QApplication::sendEvent(haupt.Controls().GAusw, &key);
            Paint(haupt);
            const Times td = d.Elapsed();

            QScrollBar& bar = *haupt.Controls().GAusw->verticalScrollBar();
            Stopwatch e;
            bar.setValue(bar.maximum() / 2);
            Paint(haupt);
            const Times te = e.Elapsed();
            haupt.close();
            if (pass == 0) continue;
            bench_support::KeepBest(show, ta);
            bench_support::KeepBest(tree, tb);
            bench_support::KeepBest(year, tc);
            bench_support::KeepBest(end, td);
            bench_support::KeepBest(middle, te);
        }
        ui::SetDialogRunner(nullptr);
        ui::SetMessageService(nullptr);

        std::printf("client: %d documents, list of all quotes: %d rows\n", documents, rows);
        Print("(a) show() until the list has painted", show);
        Print("(b) tree press \"Angebote\"", tree);
        Print("(c) year filter 2020", year);
        Print("(d) Ctrl+End in the list", end);
        Print("(e) scroll bar to the middle of the list", middle);

        sqlite3* lite = nullptr;
        sqlite3_open((root / "lite.db").c_str(), &lite);
        FillSqlite(lite, documents);
        const Times liteTree =
            SqliteFirstScreen(lite, "SELECT * FROM Dokumente WHERE DokArt='A' ORDER BY Nummer DESC LIMIT 40");
        const double from = rtl::EncodeDate(2020, 1, 1);
        const double to = rtl::EncodeDate(2021, 1, 1);
        const std::string yearSql = "SELECT * FROM Dokumente WHERE DokArt='A' AND Datum >= " + std::to_string(from) +
                                    " AND Datum < " + std::to_string(to) + " ORDER BY Nummer DESC LIMIT 40";
        const Times liteYear = SqliteFirstScreen(lite, yearSql.c_str());
        sqlite3_close(lite);
        bench_support::PrintComparison("tree press, first screen", tree, liteTree);
        bench_support::PrintComparison("year change, first screen", year, liteYear);
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        result = 1;
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return result;
}
