// The long customer list ("Kundenliste - lang", three lines a customer) over
// 10,000 and 20,000 customers: (a) from the command until page 1 can be
// shown (all pages recorded, page 1 drawn as an image), (b) all pages
// written as PDF. Beside it the same list made from the same rows read out
// of SQLite (file on disk, index on Kurzbez, the rows in its order) through
// the report's need-data rows, so the difference is the table walk.
//
//   bench_customer_lists [customers]   (default 10000; twice that runs too)

#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <string>

#include "app/masterdata/customer_lists.h"
#include "app/shell/client_structure.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/rtl/date_time.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;

// The position in this array is the column number throughout: Wert switches on it, the INSERT
// binds by it and FieldValue reads by it, so the CREATE TABLE for SQLite must keep the same order.
const char* const kFelder[] = {"Nummer", "Kurzbez", "Name1", "Name2", "ASP", "Strasse", "PLZ", "Ort", "Telefon", "Fax", "Funk"};

// Computes each value from the row number alone, so both databases get equal rows without keeping
// them in memory. For i = 13, Kurzbez is 13 * 7919 = 102947, modulo 100000, giving "Kunde 2947".
// The factor shares no divisor with 100000, so names stay distinct below 100,000 rows and arrive
// out of index order. The product fits an int up to i = 271181.
std::string Wert(int i, int feld) {
    switch (feld) {
        case 0: return std::to_string(10001 + i);
        case 1: return "Kunde " + std::to_string((i * 7919) % 100000);
        // Stays within 10000 to 99998, hence always five digits: i = 2433 gives 90021 % 89999 =
        // 22, so 10022.
        case 6: return std::to_string(10000 + (i * 37) % 89999);
        default: return std::string(kFelder[feld]) + " " + std::to_string(i);
    }
}

struct Lauf {
    Times vorschau, pdf;
    int seiten = 0;
};

// Prepare records the pages inside the first time, so the second covers only writing the PDF. The
// checks on the image and the page count fall between the two watches and count in neither.
Lauf Messen(report::ListReport& liste, const std::string& pdf) {
    Lauf l;
    Stopwatch a;
    liste.Prepare();
    const QImage seite1 = liste.PageImage(0, 96);
    l.vorschau = a.Elapsed();
    bench_support::Check(!seite1.isNull(), "page 1");
    l.seiten = liste.PageCount();
    Stopwatch b;
    bench_support::Check(liste.Pages().WritePdf(QString::fromStdString(pdf), 300), "pdf");
    l.pdf = b.Elapsed();
    return l;
}

void Vergleich(int kunden) {
    bench_support::TempFolder dir;
    dac::TZadDatabase db(nullptr);
    db.SetDatabaseName("Bench");
    db.SetLocation(dir.Path());
    db.SetPrivateDir(dir.Path());
    db.Open();
    {
        // The block destroys the query before the table component opens the table it has just
        // created.
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName("Bench");
        // Clears the old text first because Add appends a line to whatever the query already
        // holds.
        auto run = [&](const rtl::AnsiString& sql) {
            q.Close();
            q.SQL().Clear();
            q.SQL().Add(sql);
            q.ExecSQL();
        };
        run(shell::CreateTableStatement(*shell::ClientTable("Kunden")));
        for (const auto& i : shell::CreateIndexStatements(*shell::ClientTable("Kunden"))) run(i);
    }
    dac::TZadTable tabelle(nullptr);
    tabelle.SetDatabaseName("Bench");
    tabelle.SetTableName("Kunden");
    tabelle.Open();
    // One transaction spans the whole fill, so the posts are not committed one by one.
    db.StartTransaction();
    for (int i = 0; i < kunden; ++i) {
        tabelle.Append();
        for (int f = 0; f < 11; ++f) tabelle.FieldByName(kFelder[f])->SetAsString(Wert(i, f));
        tabelle.Post();
    }
    db.Commit();
    // The index is chosen while the table is closed; after reopening, the lists walk it in the
    // order that SQLite gets from ORDER BY Kurzbez.
    tabelle.Close();
    tabelle.SetIndexName("KKurzBez");
    tabelle.Open();

    sqlite3* lite = nullptr;
    bench_support::Check(sqlite3_open((dir.Path() + "/lite.db").c_str(), &lite) == SQLITE_OK, "sqlite open");
    bench_support::Exec(lite, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    bench_support::Exec(lite,
                        "CREATE TABLE Kunden (Nummer INTEGER, Kurzbez TEXT, Name1 TEXT, Name2 TEXT, ASP TEXT, Strasse "
                        "TEXT, PLZ TEXT, Ort TEXT, Telefon TEXT, Fax TEXT, Funk TEXT); CREATE INDEX KKurzBez ON "
                        "Kunden(Kurzbez);");
    bench_support::Exec(lite, "BEGIN");
    sqlite3_stmt* ein = bench_support::Prepare(lite, "INSERT INTO Kunden VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    for (int i = 0; i < kunden; ++i) {
        // SQLite must copy the text (SQLITE_TRANSIENT), since the string from Wert dies at the end
        // of this statement. Parameters count from 1, fields from 0.
        for (int f = 0; f < 11; ++f) sqlite3_bind_text(ein, f + 1, Wert(i, f).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(ein);
        sqlite3_reset(ein);
    }
    sqlite3_finalize(ein);
    bench_support::Exec(lite, "COMMIT");

    const rtl::TDateTime heute = rtl::Date();
    Lauf engine, sqlite;
    // The engine and SQLite take turns within each pass, and KeepBest holds the best of the three
    // for each side.
    for (int pass = 0; pass < 3; ++pass) {
        masterdata::TFKundenliste2 liste(tabelle, heute);
        const Lauf l = Messen(liste, dir.Path() + "/engine.pdf");
        bench_support::KeepBest(engine.vorschau, l.vorschau);
        bench_support::KeepBest(engine.pdf, l.pdf);
        engine.seiten = l.seiten;

        masterdata::TFKundenliste2 andere(tabelle, heute);
        // Without a data set the list draws its rows from the two callbacks below instead of from
        // tabelle.
        andere.DataSet = nullptr;
        sqlite3_stmt* lesen =
            bench_support::Prepare(lite, "SELECT * FROM Kunden ORDER BY Kurzbez");
        // Each call moves the statement one row on and returns false at the end. FieldValue reads
        // the row reached here, so the statement must live until Messen returns.
        andere.NeedData = [lesen] { return sqlite3_step(lesen) == SQLITE_ROW; };
        andere.FieldValue = [lesen](const std::string& feld) {
            for (int f = 0; f < 11; ++f) {
                if (feld == kFelder[f]) {
                    return db::TVariant(rtl::AnsiString(reinterpret_cast<const char*>(sqlite3_column_text(lesen, f))));
                }
            }
            // A name outside kFelder yields an empty variant.
            return db::TVariant();
        };
        const Lauf s = Messen(andere, dir.Path() + "/sqlite.pdf");
        // Each pass prepares its own statement and so starts at the first row; an unfinalized one
        // would also keep sqlite3_close from closing the database.
        sqlite3_finalize(lesen);
        bench_support::KeepBest(sqlite.vorschau, s.vorschau);
        bench_support::KeepBest(sqlite.pdf, s.pdf);
        sqlite.seiten = s.seiten;
    }
    sqlite3_close(lite);
    tabelle.Close();
    db.Close();
    std::printf("%d customers: %d pages (engine), %d pages (SQLite rows)\n", kunden, engine.seiten, sqlite.seiten);
    const std::string a = "(a) page 1 shown, " + std::to_string(kunden);
    const std::string b = "(b) all pages PDF, " + std::to_string(kunden);
    bench_support::PrintComparison(a.c_str(), engine.vorschau, sqlite.vorschau);
    bench_support::PrintComparison(b.c_str(), engine.pdf, sqlite.pdf);
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede QGuiApplication, which picks its platform plugin on construction. Offscreen
    // lets the bench run without a display; a value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int kunden = argc > 1 ? std::stoi(argv[1]) : 10000;
    Vergleich(kunden);
    Vergleich(2 * kunden);
    return 0;
}
