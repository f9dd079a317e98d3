// "&Anfügen" in an invoice of 2,000 positions: a default row appended, the
// new-position dialog shown with the article list of a search over 5,000
// articles, one article chosen, OK; the row filled by the price rules and
// the sums of the whole invoice recomputed (every row). Beside it SQLite
// answers the same article search (UPPER(Bezeichnung) LIKE ? ORDER BY
// Bezeichnung, first screen read) and the customer's last price on the
// same data; the engine side includes the dialog and the sums.
//
//   build/release/bench/bench_position_insert [positions]

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/shell/client_structure.h"
#include "app/shell/main_form.h"
#include "bench/login_answers.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_query.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;

// Article numbers run from 100000 to 104999 on both sides.
constexpr int kArtikel = 5000;

// Chooses the first article of the search "schraube 12" and OK.
class Artikelwahl : public bench::LoginAnswers {
public:
    // Takes the place of the modal loop: it sets the controls directly, clicks BOK, whose
    // connected slots run inside click(), and returns the result they left. Controls are found by
    // object name and skipped when a dialog lacks them, so renaming one in the form silently
    // changes what is measured.
    int ShowModal(QDialog& form) override {
        form.show();
        if (auto* rb = form.findChild<QRadioButton*>(QStringLiteral("RBMaterial"))) rb->setChecked(true);
        if (auto* e = form.findChild<QLineEdit*>(QStringLiteral("EdSuche"))) e->setText(QStringLiteral("schraube 12"));
        if (auto* ok = form.findChild<QPushButton*>(QStringLiteral("BOK"))) ok->click();
        form.hide();
        return form.result();
    }
};

// Article 12 becomes "Schraube 12 verzinkt". Engine and Sqlite both build their names here, so the
// search meets the same texts.
std::string Bezeichnung(int i) { return "Schraube " + std::to_string(i) + " verzinkt"; }

// Fills the database once, then rebuilds the invoice and appends one article in each run. Only the
// append is timed.
Times Engine(const std::string& folder, int positionen, int runs) {
    shell::TFormHaupt h;
    h.Datenbank.SetLocation(folder);
    h.Datenbank.SetPrivateDir(folder);
    h.Datenbank.Open();
    shell::CreateClientTables(h.TmpQuery);
    // Runs one statement on the shared TmpQuery, closing it and clearing the previous text first,
    // because Add would otherwise append to the old statement.
    const auto sql = [&](const std::string& text) {
        h.TmpQuery.Close();
        h.TmpQuery.SQL().Clear();
        h.TmpQuery.SQL().Add(text);
        h.TmpQuery.ExecSQL();
    };
    for (int i = 0; i < kArtikel; ++i) {
        sql("INSERT INTO Artikel (Nummer, Bezeichnung, ME, UST, VK, VK2, VK3, EK) VALUES ('" +
            std::to_string(100000 + i) + "', '" + Bezeichnung(i) + "', 'Stk', 1, 12.5, 11, 10, 6)");
    }
    // A special price for customer 10005, the Kundennummer set in DokKopf below, and article 12.
    // Sqlite inserts the same row and looks it up.
    sql("INSERT INTO ArtikelKundenPreise (Kunde, Artikel, EP, Rabatt) VALUES (10005, '100012', 9.5, 5)");
    // Has to precede the assignment to DokKopf.Steuer, which takes over the rates from
    // GlobEinst.Satz.
    h.GlobEinst.Satz[1] = rtl::Currency::FromInt(19);
    h.DokKopf.DokArt = 'R';
    h.DokKopf.Kundennummer = "10005";
    h.DokKopf.Steuer = h.GlobEinst.Satz;
    h.Bearbeitung = true;
    Artikelwahl wahl;
    // Both services now point to the local wahl, so they must be set back to null before this
    // function returns.
    ui::SetDialogRunner(&wahl);
    ui::SetMessageService(&wahl);
    Times best;
    for (int run = 1; run <= runs; ++run) {
        shell::TPositionGrid& g = h.Dokument.Positionen;
        // The previous run left one row more, so each run starts again from the same count and
        // overwrites every row.
        g.SetRowCount(positionen);
        for (int r = 0; r < positionen; ++r) {
            auto& z = g.Zeile(r);
            z = {};
            z[shell::kSpPosArt] = "MA";
            z[shell::kSpBezeichnung] = "Position " + std::to_string(r);
            z[shell::kSpMenge] = "2,00";
            // Prices cycle through 3,99 to 42,99 every 40 rows, written as text with a decimal
            // comma like the quantities.
            z[shell::kSpEPreis] = std::to_string(3 + r % 40) + ",99";
            z[shell::kSpRabatt] = "0";
            z[shell::kSpSC] = "1";
        }
        // Displays the rebuilt invoice before the stopwatch starts, leaving this cost out of the
        // result.
        h.PositionenAnzeigen(true);
        Stopwatch w;
        // The dialog is answered by wahl within this call, so the elapsed time includes showing
        // it, searching and choosing.
        h.ToolButton6Click();
        const Times t = w.Elapsed();
        // With 2,000 positions there must now be 2,001 rows, and row index 2000 must carry an
        // article number. Otherwise the program stops, so that a failed append is never reported
        // as a fast one.
        if (g.RowCount() != positionen + 1 || g.Cell(shell::kSpArtNr, positionen).empty()) {
            std::printf("the row was not filled\n");
            std::exit(1);
        }
        std::printf("engine run %d: %.1f ms wall, %.1f ms cpu\n", run, t.wall * 1000, t.cpu * 1000);
        bench_support::KeepBest(best, t);
    }
    h.Bearbeitung = false;
    ui::SetDialogRunner(nullptr);
    ui::SetMessageService(nullptr);
    return best;
}

// Builds its own database file in the same folder, then times the search and the price lookup
// together.
Times Sqlite(const std::string& folder, int runs) {
    sqlite3* db = nullptr;
    bench_support::Check(sqlite3_open((folder + "/artikel.db").c_str(), &db) == SQLITE_OK, "open");
    bench_support::Exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
    bench_support::Exec(db, "CREATE TABLE Artikel (Nummer TEXT, Bezeichnung TEXT, ME TEXT, UST INTEGER, VK REAL, "
                            "VK2 REAL, VK3 REAL, EK REAL, Langtext TEXT)");
    bench_support::Exec(db, "CREATE INDEX ANummer ON Artikel (Nummer)");
    // The search pattern starts with a wildcard and tests UPPER(Bezeichnung), so this index cannot
    // narrow it. It can deliver the rows in ORDER BY order, which spares a sort.
    bench_support::Exec(db, "CREATE INDEX ABezeichnung ON Artikel (Bezeichnung)");
    bench_support::Exec(db, "CREATE TABLE ArtikelKundenPreise (Kunde INTEGER, Artikel TEXT, EP REAL, Rabatt REAL)");
    bench_support::Exec(db, "INSERT INTO ArtikelKundenPreise VALUES (10005, '100012', 9.5, 5)");
    // Groups all 5,000 inserts into one commit; the fill is not timed.
    bench_support::Exec(db, "BEGIN");
    sqlite3_stmt* ins = bench_support::Prepare(db, "INSERT INTO Artikel VALUES (?, ?, 'Stk', 1, 12.5, 11, 10, 6, '')");
    for (int i = 0; i < kArtikel; ++i) {
        const std::string nr = std::to_string(100000 + i);
        const std::string bez = Bezeichnung(i);
        sqlite3_bind_text(ins, 1, nr.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 2, bez.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    bench_support::Exec(db, "COMMIT");
    Times best;
    for (int run = 1; run <= runs; ++run) {
        Stopwatch w;
        // Prepared inside the timed part, so each run also pays for compiling both statements.
        sqlite3_stmt* q = bench_support::Prepare(
            db, "SELECT * FROM Artikel WHERE (UPPER(Bezeichnung) LIKE ?) ORDER BY Bezeichnung");
        // The pattern finds every name with 12 anywhere in its number, such as 12, 312 or 1205;
        // that is 199 of the 5,000 articles.
        sqlite3_bind_text(q, 1, "%SCHRAUBE%12%", -1, SQLITE_TRANSIENT);
        // Stops after 100 rows, the first screen, although more match. The rows are stepped
        // through without reading their columns.
        for (int i = 0; i < 100 && sqlite3_step(q) == SQLITE_ROW; ++i) {
        }
        // Finalizing drops the unread rest of the search and frees q for the price statement.
        sqlite3_finalize(q);
        q = bench_support::Prepare(db, "SELECT EP, Rabatt FROM ArtikelKundenPreise WHERE Kunde = ? AND Artikel = ?");
        sqlite3_bind_int(q, 1, 10005);
        sqlite3_bind_text(q, 2, "100012", -1, SQLITE_TRANSIENT);
        while (sqlite3_step(q) == SQLITE_ROW) {
        }
        sqlite3_finalize(q);
        const Times t = w.Elapsed();
        std::printf("SQLite run %d: %.1f ms wall, %.1f ms cpu\n", run, t.wall * 1000, t.cpu * 1000);
        bench_support::KeepBest(best, t);
    }
    sqlite3_close(db);
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number gives 0 positions, so the article is then appended to an empty
    // invoice.
    const int positionen = argc > 1 ? std::atoi(argv[1]) : 2000;
    // Must happen before the application object exists, because Qt chooses the platform there; a
    // value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::TApplication app(argc, argv);
    bench_support::TempFolder folder;
    // The two sides run one after the other, never at the same time, with five runs each.
    const Times engine = Engine(folder.Path(), positionen, 5);
    const Times sqlite = Sqlite(folder.Path(), 5);
    bench_support::PrintComparison("append an article to an invoice", engine, sqlite);
    return 0;
}
