// The journal's batch print of 100 invoices of 1 to 5 pages (10 + 43 k
// article rows) through the main form as its loop does: the document loaded
// into the editor, shown in the page view (layout read, pages rendered),
// every page printed in one job into "PDF-Datei" (one file per job), the
// preview left, the editor emptied. Offscreen, files on disk. Beside the
// load SQLite reads the same header and position rows (file on disk, WAL,
// synchronous FULL, an index on the positions' document), every column
// read. Best of three passes.
//
//   build/release/bench/bench_batch_print

#include <QApplication>
#include <QComboBox>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/print/layout_writer.h"
#include "app/print/main_form_layouts.h"
#include "app/print/print_service.h"
#include "app/shell/main_form.h"
#include "bench/client_fill.h"
#include "bench/login_answers.h"
#include "bench/sqlite_support.h"
#include "platform/ui/application.h"
#include "tests/app/print/render_fixtures.h"

namespace {

namespace fs = std::filesystem;
using bench_support::Stopwatch;
using bench_support::Times;

// Nummer, and on the SQLite side ID too, run from 1 to this count; the label of the last printed
// line spells the 100 out, so both change together.
constexpr int kDokumente = 100;

// The remainder cycles with the invoice number: 1 gives 53 rows, 2 gives 96, 3 gives 139, 4 gives
// 182 and 5 gives 10. Over 100 invoices each size occurs 20 times, 9,600 rows in total.
int Zeilen(int i) { return 10 + (i % 5) * 43; }

// Writes the same invoices to both databases row by row, so that the load times compare equal
// work. A field added on one side needs its counterpart on the other. lite must be open and still
// without these tables.
void Fuellen(shell::TFormHaupt& h, sqlite3* lite) {
    dac::TZadTable dok(nullptr);
    dok.SetDatabaseName(h.Datenbank.DatabaseName());
    dok.SetTableName("Dokumente");
    dok.Open();
    dac::TZadTable pos(nullptr);
    pos.SetDatabaseName(h.Datenbank.DatabaseName());
    pos.SetTableName("Positionen");
    pos.Open();
    // Set before BEGIN, because SQLite does not change the journal mode or the synchronous level
    // inside a transaction.
    bench_support::Exec(lite, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    bench_support::Exec(lite,
                        "CREATE TABLE Dokumente (ID INTEGER PRIMARY KEY, DokArt TEXT, Nummer INTEGER, Datum REAL, "
                        "Kundennummer TEXT, Formular TEXT);"
                        "CREATE TABLE Positionen (Dokument INTEGER, DokArt TEXT, Pos INTEGER, Bezeichnung TEXT, "
                        "Menge REAL, ME TEXT, EPreis REAL, GPreis REAL, SC INTEGER, PosArt TEXT);"
                        "CREATE INDEX Nr_Pos ON Positionen (Dokument, DokArt, Pos);");
    // Values that are the same in all rows stand as literals, so the loop binds just what varies.
    sqlite3_stmt* d = bench_support::Prepare(lite, "INSERT INTO Dokumente VALUES (?, 'R', ?, 46000, '10005', 'Standard')");
    sqlite3_stmt* p = bench_support::Prepare(lite, "INSERT INTO Positionen VALUES (?, 'R', ?, ?, 1, 'Stk', ?, ?, 1, 'MA')");
    // One transaction per side spans all 9,700 rows; otherwise SQLite would commit, and with
    // synchronous FULL sync, after each insert.
    h.Datenbank.StartTransaction();
    bench_support::Exec(lite, "BEGIN");
    for (int i = 1; i <= kDokumente; ++i) {
        dok.Append();
        dok.FieldByName("DokArt")->SetAsString("R");
        dok.FieldByName("Nummer")->SetAsInteger(i);
        dok.FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(2026, 12, 1));
        dok.FieldByName("Kundennummer")->SetAsString("10005");
        dok.FieldByName("Formular")->SetAsString("Standard");
        dok.Post();
        // ID and Nummer both get i, which lets the timed SQLite loop address the documents as 1 to
        // kDokumente without looking up ids.
        sqlite3_bind_int(d, 1, i);
        sqlite3_bind_int(d, 2, i);
        sqlite3_step(d);
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(d);
        for (int r = 1; r <= Zeilen(i); ++r) {
            const std::string text = "Artikel " + std::to_string(r);
            pos.Append();
            // The position points to its document by the loop index, the same value as the
            // header's Nummer.
            pos.FieldByName("Dokument")->SetAsInteger(i);
            pos.FieldByName("DokArt")->SetAsString("R");
            pos.FieldByName("Pos")->SetAsInteger(r);
            pos.FieldByName("Bezeichnung")->SetAsString(text);
            pos.FieldByName("Menge")->SetAsFloat(1);
            pos.FieldByName("ME")->SetAsString("Stk");
            pos.FieldByName("EPreis")->SetAsFloat(r);
            pos.FieldByName("GPreis")->SetAsFloat(r);
            pos.FieldByName("SC")->SetAsInteger(1);
            pos.FieldByName("PosArt")->SetAsString("MA");
            pos.Post();
            sqlite3_bind_int(p, 1, i);
            sqlite3_bind_int(p, 2, r);
            // SQLITE_TRANSIENT makes SQLite take its own copy, since text ends with this round of
            // the loop.
            sqlite3_bind_text(p, 3, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(p, 4, r);
            sqlite3_bind_double(p, 5, r);
            sqlite3_step(p);
            sqlite3_reset(p);
        }
    }
    h.Datenbank.Commit();
    bench_support::Exec(lite, "COMMIT");
    // Open statements would make the later sqlite3_close refuse with SQLITE_BUSY.
    sqlite3_finalize(d);
    sqlite3_finalize(p);
}

// Steps a bound statement to its end and returns the row count. Fetching each column as text makes
// SQLite really deliver the values, numbers converted included. The closing reset leaves the
// statement ready for the caller's next bind.
int Alle(sqlite3_stmt* s) {
    int zeilen = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(s); ++c) sqlite3_column_text(s, c);
        ++zeilen;
    }
    sqlite3_reset(s);
    return zeilen;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while the application object is built, so this comes first; a
    // value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::TApplication app(argc, argv);
    // The process id keeps runs at the same time apart.
    const fs::path root = fs::temp_directory_path() / ("belvora-bench-batch-" + std::to_string(getpid()));
    const fs::path mandant = root / "Daten" / "Mandant1";
    fs::create_directories(mandant);
    int result = 0;
    try {
        bench::FillClient(mandant, 0);
        bench::SetUpProgramFolder(root);
        // Answers dialogs and messages in place of a user, who would otherwise have to click in an
        // offscreen run. Declared before the form, it is destroyed after it.
        bench::LoginAnswers answers;
        ui::SetDialogRunner(&answers);
        ui::SetMessageService(&answers);
        shell::TFormHaupt h;
        h.resize(1024, 768);
        h.show();
        sqlite3* lite = nullptr;
        bench_support::Check(sqlite3_open((root / "lite.db").c_str(), &lite) == SQLITE_OK, "sqlite open");
        Fuellen(h, lite);

        print::TFormularModell modell = printtest::Test500().Modell;
        print::TLayoutMeldung meldung;
        // The file's stem must match the Formular value written by Fuellen and the text chosen in
        // CBFormular before each preview. It is saved before FormulareEinlesen is given the
        // folder.
        bench_support::Check(print::LayoutSpeichern(modell, h.DBPfad + "/Standard.frmx", meldung), "layout");
        auto* cb = h.findChild<QComboBox*>(QStringLiteral("CBFormular"));
        print::FormulareEinlesen(h.DBPfad, *cb, *h.findChild<QComboBox*>(QStringLiteral("CBFormular1")));
        print::Drucker().SetTarget(
            std::make_unique<report::PdfFolderTarget>(QString::fromStdString((root / "pdf").string())));
        fs::create_directories(root / "pdf");

        std::vector<int> ids;
        // The query object belongs to the form and may hold an earlier statement; Add appends,
        // hence the Clear.
        h.qreadonly.Close();
        h.qreadonly.SQL().Clear();
        h.qreadonly.SQL().Add("SELECT ID, Nummer FROM Dokumente ORDER BY Nummer");
        h.qreadonly.Open();
        for (; !h.qreadonly.Eof(); h.qreadonly.Next()) ids.push_back(h.qreadonly.Fields()[0]->AsInteger());
        h.qreadonly.Close();
        bench_support::Check(ids.size() == kDokumente, "documents");
        // Done once ahead of the clocks; later rounds come back from the preview through
        // VorschauBeenden.
        bench_support::Check(h.AnsichtUmschalten(false), "editor");

        // Prepared outside the clock, so the SQLite figure holds binding and reading but no SQL
        // compilation.
        sqlite3_stmt* kopf = bench_support::Prepare(lite, "SELECT * FROM Dokumente WHERE ID = ?");
        // The index on Dokument, DokArt and Pos serves both equalities and yields the rows already
        // in Pos order, without a sort.
        sqlite3_stmt* zeilen = bench_support::Prepare(
            lite, "SELECT * FROM Positionen WHERE Dokument = ? AND DokArt = 'R' ORDER BY Pos");
        Times gesamt, laden, drucken, sqlite;
        int seiten = 0;
        for (int pass = 0; pass < 3; ++pass) {
            // Sums over the documents of one pass, so they must start at zero.
            Times ladenPass{}, druckenPass{};
            // Restarted with each pass, so the printed count is that of one pass and not of three.
            seiten = 0;
            Stopwatch alles;
            for (int id : ids) {
                // DokumentLaden takes no argument; the document is chosen through this member
                // beforehand.
                h.AktDokumentID = id;
                Stopwatch l;
                bench_support::Check(h.DokumentLaden(), "load");
                const Times t = l.Elapsed();
                ladenPass.wall += t.wall;
                ladenPass.cpu += t.cpu;
                // Lies between the two part clocks, as EditorLeeren lies after them: both count in
                // the total but in neither part.
                cb->setCurrentText(QStringLiteral("Standard"));
                Stopwatch d;
                h.VorschauAnzeigen();
                // Read while the preview is still up, before VorschauBeenden leaves it.
                seiten += h.Druckseiten.PageCount();
                h.VorschauDrucken();
                h.VorschauBeenden();
                const Times td = d.Elapsed();
                druckenPass.wall += td.wall;
                druckenPass.cpu += td.cpu;
                h.EditorLeeren();
            }
            // The three bests are kept independently and may come from different passes, so load
            // and print need not add up to the total.
            bench_support::KeepBest(gesamt, alles.Elapsed());
            bench_support::KeepBest(laden, ladenPass);
            bench_support::KeepBest(drucken, druckenPass);
            Stopwatch s;
            int gelesen = 0;
            for (int i = 1; i <= kDokumente; ++i) {
                sqlite3_bind_int(kopf, 1, i);
                gelesen += Alle(kopf);
                sqlite3_bind_int(zeilen, 1, i);
                gelesen += Alle(zeilen);
            }
            bench_support::KeepBest(sqlite, s.Elapsed());
            // A full pass reads 100 headers and 9,600 positions, 9,700 rows; a count of 100 or
            // less would mean that the positions were not found.
            bench_support::Check(gelesen > kDokumente, "sqlite rows");
        }
        sqlite3_finalize(kopf);
        sqlite3_finalize(zeilen);
        sqlite3_close(lite);
        std::printf("%d invoices, %d pages per pass\n", kDokumente, seiten);
        // Stopwatch figures are seconds, hence the factor 1000. A best pass of 2 s would print as
        // 2000 ms and 20 ms per document.
        std::printf("batch print  wall %8.1f ms  cpu %8.1f ms  %6.1f pages/s  %6.2f ms per document\n",
                    gesamt.wall * 1000, gesamt.cpu * 1000, seiten / gesamt.wall, gesamt.wall * 1000 / kDokumente);
        std::printf("of which show + print + leave (layout, rendering, PDF)  wall %8.1f ms  cpu %8.1f ms  %6.1f pages/s\n",
                    drucken.wall * 1000, drucken.cpu * 1000, seiten / drucken.wall);
        bench_support::PrintComparison("loading the 100 invoices (header + positions)", laden, sqlite);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        // The failure is kept as exit code so that the folder below is still removed.
        result = 1;
    }
    // The form is already destroyed here, as it lived in the try block. The error_code overload
    // keeps a failed removal from throwing outside any handler.
    std::error_code ec;
    fs::remove_all(root, ec);
    return result;
}
