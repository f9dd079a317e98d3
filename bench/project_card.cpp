// The project card over 20,000 projects, one of them with 2,000 documents
// (22,000 documents in all): (a) the list reloaded on each keystroke of
// "dachab" (the card's statement, opened and its first rows shown by the
// grid), (b) the document tree of the large project with its sums. Beside
// each, the same statements on SQLite over the same rows (file on disk,
// WAL, synchronous FULL, the same indexes), every row stepped and every
// column read.
//
//   bench_project_card [projects]   (default 20000)

#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstdio>
#include <string>

#include "app/masterdata/customer_search.h"
#include "app/masterdata/project_card.h"
#include "app/shell/client_structure.h"
#include "app/shell/main_form.h"
#include "bench/sqlite_support.h"
#include "platform/db/field.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/qt_text.h"
#include "tests/app/shell/main_form_client.h"
#include "ui_TFProjektstamm.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;

// Must not exceed the number of projects, or Locate in main does not find it.
constexpr int kGrossesProjekt = 777;
constexpr int kDokumenteGross = 2000;

// Projects 7, 107, 207 and so on: 200 of 20,000.
std::string Bezeichnung(int i) {
    // One project in a hundred is a roof job.
    return (i % 100 == 7 ? "Dachabdichtung " : "Projekt ") + std::to_string(i);
}
// Days stay within 1..28 and so exist in every month. i = 1 gives 2.2.2025, i = 28 gives 1.5.2025.
std::string Datum(int i) { return std::to_string(1 + i % 28) + "." + std::to_string(1 + i % 12) + ".2025"; }

// Writes the same rows first through the engine, then into SQLite. Both halves use the same
// helpers and formulas; a change to one must be made in the other, or the two sides no longer
// measure the same data.
void Fuellen(shell::TFormHaupt& h, sqlite3* lite, int projekte) {
    dac::TZadTable t(nullptr);
    t.SetDatabaseName("Datenbank");
    t.SetTableName("Projekte");
    t.Open();
    h.Datenbank.StartTransaction();
    for (int i = 1; i <= projekte; ++i) {
        t.Append();
        t.FieldByName("Nummer")->SetAsInteger(i);
        t.FieldByName("Bezeichnung")->SetAsString(Bezeichnung(i));
        t.FieldByName("Datum")->SetAsString(Datum(i));
        // 500 customers, 10001 to 10500. Number and name come from the same remainder, so they
        // stay paired: project 777 gets 10278 and "Kunde 277".
        t.FieldByName("KNr")->SetAsInteger(10001 + i % 500);
        t.FieldByName("KKBez")->SetAsString("Kunde " + std::to_string(i % 500));
        t.FieldByName("Status")->SetAsString("Offen");
        t.Post();
    }
    h.Datenbank.Commit();
    t.Close();
    // The same table object moves on to the documents, after being closed under its first name.
    t.SetTableName("Dokumente");
    t.Open();
    h.Datenbank.StartTransaction();
    const char arten[] = {'A', 'B', 'L', 'R', 'G', 'C', 'D'};
    // One document for each project on top of those of the large one.
    const int dokumente = projekte + kDokumenteGross;
    for (int i = 1; i <= dokumente; ++i) {
        t.Append();
        // Documents 1 to 2000 go to the large project, the rest one by one to projects 1, 2, 3 and
        // so on. Document 2001 belongs to project 1, and document 2777 to project 777 once more.
        const int projekt = i <= kDokumenteGross ? kGrossesProjekt : i - kDokumenteGross;
        t.FieldByName("Nummer")->SetAsInteger(i);
        // The kinds take turns: document 1 is 'B', document 6 is 'D', document 7 is 'A'.
        t.FieldByName("DokArt")->SetAsString(std::string(1, arten[i % 7]));
        t.FieldByName("Projekt")->SetAsInteger(projekt);
        t.FieldByName("Datum")->SetAsString(Datum(i));
        t.FieldByName("GesNetto")->SetAsFloat(100.25 + i);
        t.FieldByName("GesBrutto")->SetAsFloat(119.3 + i);
        // Every third document has nothing open; the others are open with their full gross amount.
        t.FieldByName("Offen")->SetAsFloat(i % 3 == 0 ? 0.0 : 119.3 + i);
        t.FieldByName("Kurzbez")->SetAsString("Dokument " + std::to_string(i));
        t.Post();
    }
    h.Datenbank.Commit();
    t.Close();

    // Set before BEGIN, because SQLite does not change the journal mode inside a transaction.
    bench_support::Exec(lite, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    // ID is SQLite's own row number and is filled by itself, as the inserts leave it out.
    // KostenPrj gets no rows here, so its sum later is a single row holding NULL.
    bench_support::Exec(lite,
                        "CREATE TABLE Projekte (ID INTEGER PRIMARY KEY, Nummer INTEGER, Bezeichnung TEXT, Datum TEXT, "
                        "KNr INTEGER, KKBez TEXT, Name1 TEXT, Name2 TEXT, ASP TEXT, Strasse TEXT, PLZ TEXT, Ort TEXT, "
                        "Status TEXT, Zusatz1 TEXT, Zusatz2 TEXT, Zusatz3 TEXT, Zusatz4 TEXT, Zusatz5 TEXT, "
                        "Zusatz6 TEXT, Bemerkung TEXT);"
                        "CREATE UNIQUE INDEX PrjNum ON Projekte(Nummer); CREATE INDEX PrjBez ON Projekte(Bezeichnung);"
                        "CREATE INDEX PrjDate ON Projekte(Bezeichnung DESC);"
                        "CREATE TABLE Dokumente (ID INTEGER PRIMARY KEY, Nummer INTEGER, DokArt TEXT, Projekt INTEGER, "
                        "Datum TEXT, GesNetto REAL, GesBrutto REAL, Offen REAL, Kurzbez TEXT);"
                        "CREATE INDEX NumDesc ON Dokumente(Nummer DESC); CREATE INDEX NumArt ON Dokumente(DokArt, Nummer);"
                        "CREATE TABLE KostenPrj (ID INTEGER PRIMARY KEY, Projekt INTEGER, Kostenart INTEGER, "
                        "Betrag REAL); CREATE INDEX PrjKA ON KostenPrj(Projekt, Kostenart);");
    // One transaction covers both tables; otherwise each insert would commit, and sync, on its
    // own.
    bench_support::Exec(lite, "BEGIN");
    sqlite3_stmt* p = bench_support::Prepare(
        lite, "INSERT INTO Projekte (Nummer, Bezeichnung, Datum, KNr, KKBez, Status) VALUES (?,?,?,?,?, 'Offen')");
    for (int i = 1; i <= projekte; ++i) {
        sqlite3_bind_int(p, 1, i);
        // The string is a temporary that is gone after this statement, before the step reads it,
        // so SQLite must take a copy. The same holds for the other texts bound here.
        sqlite3_bind_text(p, 2, Bezeichnung(i).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(p, 3, Datum(i).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(p, 4, 10001 + i % 500);
        sqlite3_bind_text(p, 5, ("Kunde " + std::to_string(i % 500)).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(p);
        sqlite3_reset(p);
    }
    sqlite3_finalize(p);
    sqlite3_stmt* d = bench_support::Prepare(lite, "INSERT INTO Dokumente (Nummer, DokArt, Projekt, Datum, GesNetto, "
                                                   "GesBrutto, Offen, Kurzbez) VALUES (?,?,?,?,?,?,?,?)");
    for (int i = 1; i <= dokumente; ++i) {
        sqlite3_bind_int(d, 1, i);
        sqlite3_bind_text(d, 2, std::string(1, arten[i % 7]).c_str(), -1, SQLITE_TRANSIENT);
        // The same split as in the engine's loop above.
        sqlite3_bind_int(d, 3, i <= kDokumenteGross ? kGrossesProjekt : i - kDokumenteGross);
        sqlite3_bind_text(d, 4, Datum(i).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(d, 5, 100.25 + i);
        sqlite3_bind_double(d, 6, 119.3 + i);
        sqlite3_bind_double(d, 7, i % 3 == 0 ? 0.0 : 119.3 + i);
        sqlite3_bind_text(d, 8, ("Dokument " + std::to_string(i)).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(d);
        sqlite3_reset(d);
    }
    sqlite3_finalize(d);
    bench_support::Exec(lite, "COMMIT");
}

// Every row stepped, every column read.
int Alle(sqlite3_stmt* s) {
    int zeilen = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        // Stepping alone need not decode the columns; asking for each as text makes SQLite do so,
        // numbers included.
        for (int c = 0; c < sqlite3_column_count(s); ++c) sqlite3_column_text(s, c);
        ++zeilen;
    }
    sqlite3_reset(s);
    return zeilen;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is made, which picks the platform from it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int projekte = argc > 1 ? std::stoi(argv[1]) : 20000;
    bench_support::TempFolder dir;
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, dir.Path());
    h.IstAdmin = true;
    h.DBPfad = dir.Path();
    sqlite3* lite = nullptr;
    // In the client's folder, so both sides work on the same disk.
    bench_support::Check(sqlite3_open((dir.Path() + "/lite.db").c_str(), &lite) == SQLITE_OK, "sqlite open");
    Fuellen(h, lite, projekte);

    masterdata::TFProjektstamm& karte = h.Formular<masterdata::TFProjektstamm>();
    karte.show();
    // Lets the first showing of the card finish before anything is timed.
    QApplication::processEvents();
    std::printf("%d projects, %d documents (%d of project %d)\n", projekte, projekte + kDokumenteGross,
                kDokumenteGross, kGrossesProjekt);

    // (a) one reload per keystroke.
    sqlite3_stmt* liste = bench_support::Prepare(
        lite, "SELECT * FROM Projekte WHERE UPPER(Bezeichnung) like ? ORDER BY Datum DESC");
    sqlite3_stmt* alle = bench_support::Prepare(lite, "SELECT * FROM Projekte ORDER BY Datum DESC");
    const std::string wort = "dachab";
    // Six rounds: "d", "da", "dac" up to "dachab".
    for (size_t n = 1; n <= wort.size(); ++n) {
        const std::string text = wort.substr(0, n);
        Times engine, sqlite;
        int zeilen = 0, zeilenLite = 0;
        for (int pass = 0; pass < 3; ++pass) {
            // QLineEdit reports a change only when the text differs, so the field is emptied
            // before each pass. The events this causes are handled before the stopwatch starts.
            karte.Controls().Suchbegriff->clear();
            QApplication::processEvents();
            Stopwatch a;
            karte.Controls().Suchbegriff->setText(QString::fromStdString(text));
            // Belongs to the timed part: queued work such as painting the grid happens here.
            QApplication::processEvents();
            bench_support::KeepBest(engine, a.Elapsed());
            // Read after the time is taken, so counting does not burden the engine.
            zeilen = karte.Projekte1.RecordCount();
            Stopwatch b;
            // A single letter is set against the whole list without a filter, from two letters on
            // against the LIKE statement.
            sqlite3_stmt* s = n > 1 ? liste : alle;
            if (n > 1) {
                const std::string muster = masterdata::Suchmuster(text);
                // muster ends with this block, before Alle steps the statement, hence the copy.
                sqlite3_bind_text(liste, 1, muster.c_str(), -1, SQLITE_TRANSIENT);
            }
            zeilenLite = Alle(s);
            bench_support::KeepBest(sqlite, b.Elapsed());
        }
        // The two row counts are only printed side by side; a difference does not change the exit
        // code.
        std::printf("  \"%s\": %d rows (engine), %d rows (SQLite)\n", text.c_str(), zeilen, zeilenLite);
        const std::string was = "(a) list on \"" + text + "\"";
        bench_support::PrintComparison(was.c_str(), engine, sqlite);
    }
    sqlite3_finalize(liste);
    sqlite3_finalize(alle);

    // (b) the document tree of the large project.
    karte.Controls().Suchbegriff->clear();
    QApplication::processEvents();
    bench_support::Check(karte.Projekte1.Locate("Nummer", db::TVariant(static_cast<int32_t>(kGrossesProjekt)), {}),
                         "project");
    // Switched before the stopwatch, so whatever the page change sets off is not part of the
    // measured loading.
    karte.Controls().PageControl1->setCurrentIndex(masterdata::psDokumente);
    // No index on Dokumente covers Projekt, so SQLite has to look at all documents to find those
    // of one project.
    sqlite3_stmt* dok = bench_support::Prepare(lite, "SELECT * FROM Dokumente WHERE Projekt = ? ORDER BY Nummer");
    sqlite3_stmt* summe = bench_support::Prepare(lite, "SELECT SUM(Betrag) As Betrag FROM KostenPrj WHERE Projekt=?");
    Times engine, sqlite;
    int eintraege = 0, zeilenLite = 0;
    for (int pass = 0; pass < 3; ++pass) {
        Stopwatch a;
        karte.DokumentbaumLaden();
        bench_support::KeepBest(engine, a.Elapsed());
        // Started again in each pass, since every loading builds the tree anew. Only the children
        // count as entries; the top-level items are left out.
        eintraege = 0;
        for (int i = 0; i < karte.Controls().TWProjekt->topLevelItemCount(); ++i) {
            eintraege += karte.Controls().TWProjekt->topLevelItem(i)->childCount();
        }
        Stopwatch b;
        sqlite3_bind_int(dok, 1, kGrossesProjekt);
        zeilenLite = Alle(dok);
        // The sum of the costs belongs to the timed work as well, although its row count is not
        // used.
        sqlite3_bind_int(summe, 1, kGrossesProjekt);
        Alle(summe);
        bench_support::KeepBest(sqlite, b.Elapsed());
    }
    std::printf("  tree: %d entries (engine), %d rows (SQLite); Rechnungen %s\n", eintraege, zeilenLite,
                karte.SummeRechnungen.Format(2).c_str());
    bench_support::PrintComparison("(b) document tree", engine, sqlite);
    // Statements have to be finalized before sqlite3_close, which refuses to close while one is
    // left.
    sqlite3_finalize(dok);
    sqlite3_finalize(summe);
    karte.done(0);
    sqlite3_close(lite);
    return 0;
}
