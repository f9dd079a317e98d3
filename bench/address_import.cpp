// The address import: 10,000 lines of 14 fields (number, names, contact,
// street, postcode, town, phones, e-mail, web, salutation) split and
// appended to the customers in one transaction, as "Importieren" does.
// Beside it SQLite inserting the same rows, one INSERT statement per row,
// in one transaction with synchronous FULL (the engine commits durably).
// Best of three, each into a fresh table.
//
//   bench_address_import [lines]   (default 10000)

#include <QGuiApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "app/masterdata/address_import.h"
#include "app/shell/client_structure.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;

// Entry i names the target of field i, so this order has to match the order in which Zeilen writes
// the fields. Sqlite ignores the list and binds by position, so a reordered field also needs its
// INSERT columns changed.
const std::vector<rtl::AnsiString> kZuordnung = {"Nummer", "Kurzbezeichnung", "Name1",   "Name2", "Ansprechpartner",
                                                 "Strasse", "PLZ",            "Ort",     "Telefon", "Funk",
                                                 "Fax",     "E-Mail",         "Internet", "Briefanrede"};

// Builds the same lines on every call, since each value derives from i alone. For i = 1 the line
// starts 20001;"Firma 1";"Firma 1 GmbH" and its postcode is 10037. The modulo keeps postcodes at
// five digits, from 10000 to 99998: i = 2432 gives 99984, and i = 2433 wraps to 10022.
std::vector<rtl::AnsiString> Zeilen(int anzahl) {
    std::vector<rtl::AnsiString> out;
    out.reserve(static_cast<size_t>(anzahl));
    for (int i = 0; i < anzahl; ++i) {
        const std::string n = std::to_string(i);
        out.push_back(std::to_string(20000 + i) + ";\"Firma " + n + "\";\"Firma " + n + " GmbH\";Abteilung " + n +
                      ";Herr " + n + ";\"Hauptstr. " + n + "\";" + std::to_string(10000 + (i * 37) % 89999) +
                      ";Ort " + n + ";0451 " + n + ";0171 " + n + ";0451 9" + n + ";info" + n + "@firma.de;www.firma" +
                      n + ".de;Sehr geehrte Damen und Herren");
    }
    return out;
}

Times Engine(const std::vector<rtl::AnsiString>& zeilen, int pass) {
    // Declared before the database so that it is destroyed after it, locals being destroyed in
    // reverse order.
    bench_support::TempFolder dir;
    dac::TZadDatabase db(nullptr);
    db.SetDatabaseName("Bench" + std::to_string(pass));
    db.SetLocation(dir.Path());
    db.SetPrivateDir(dir.Path());
    db.Open();
    {
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName(db.DatabaseName());
        auto run = [&](const rtl::AnsiString& sql) {
            // The query object is reused for the table and each index, so the previous text has to
            // be cleared or Add would append to it.
            q.Close();
            q.SQL().Clear();
            q.SQL().Add(sql);
            q.ExecSQL();
        };
        run(shell::CreateTableStatement(*shell::ClientTable("Kunden")));
        for (const auto& i : shell::CreateIndexStatements(*shell::ClientTable("Kunden"))) run(i);
    }
    dac::TZadTable tabelle(nullptr);
    tabelle.SetDatabaseName(db.DatabaseName());
    tabelle.SetTableName("Kunden");
    masterdata::TAdressImportErgebnis ergebnis;
    // Started only once the table and its indexes exist, so creating them is not part of the
    // measured time.
    Stopwatch uhr;
    const bool ok = masterdata::AdressenImportieren(db, tabelle, zeilen, kZuordnung, 0, false, {}, ergebnis);
    const Times t = uhr.Elapsed();
    bench_support::Check(ok && ergebnis.Abgelehnt.empty(), "engine import");
    tabelle.Open();
    // The table was created empty in this pass, so its row count must equal the number of lines.
    // Both checks run after the time has been taken.
    bench_support::Check(tabelle.RecordCount() == static_cast<int>(zeilen.size()), "engine rows");
    tabelle.Close();
    db.Close();
    return t;
}

Times Sqlite(const std::vector<rtl::AnsiString>& zeilen) {
    bench_support::TempFolder dir;
    sqlite3* lite = nullptr;
    bench_support::Check(sqlite3_open((dir.Path() + "/lite.db").c_str(), &lite) == SQLITE_OK, "sqlite open");
    // Set before BEGIN because SQLite changes neither setting inside a transaction. In WAL mode,
    // FULL syncs the log at each commit.
    bench_support::Exec(lite, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    bench_support::Exec(lite,
                        "CREATE TABLE Kunden (ID INTEGER PRIMARY KEY, Nummer INTEGER, Kurzbez TEXT, Name1 TEXT, Name2 "
                        "TEXT, ASP TEXT, Strasse TEXT, PLZ TEXT, Ort TEXT, Telefon TEXT, Funk TEXT, Fax TEXT, EMail "
                        "TEXT, Internet TEXT, Briefanrede TEXT); CREATE INDEX KNummer ON Kunden(Nummer); CREATE INDEX "
                        "KKurzBez ON Kunden(Kurzbez); CREATE INDEX KStrasse ON Kunden(Strasse); CREATE INDEX KOrt ON "
                        "Kunden(Ort); CREATE INDEX KPLZ ON Kunden(PLZ);");
    // The measured span covers preparing, splitting, inserting and the synced COMMIT, but not
    // creating the table.
    Stopwatch uhr;
    bench_support::Exec(lite, "BEGIN");
    sqlite3_stmt* ein = bench_support::Prepare(
        lite,
        "INSERT INTO Kunden (Nummer, Kurzbez, Name1, Name2, ASP, Strasse, PLZ, Ort, Telefon, Funk, Fax, EMail, "
        "Internet, Briefanrede) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    for (const rtl::AnsiString& zeile : zeilen) {
        // Split by the application's own function inside the timed loop, so the parsing cost
        // counts here too.
        const std::vector<rtl::AnsiString> felder = masterdata::ZeileZerlegen(zeile);
        // Parameters count from 1, so field 0 goes to parameter 1. Resetting a statement keeps its
        // old bindings, so a line with fewer than 14 fields would repeat values of the line
        // before; Zeilen writes all 14.
        for (size_t f = 0; f < felder.size() && f < 14; ++f) {
            // Everything is bound as text; the INTEGER affinity of Nummer turns "20001" into a
            // number, while PLZ stays text.
            sqlite3_bind_text(ein, static_cast<int>(f) + 1, felder[f].c_str(), -1, SQLITE_TRANSIENT);
        }
        bench_support::Check(sqlite3_step(ein) == SQLITE_DONE, "sqlite insert");
        // A stepped statement must be reset before it accepts new bindings.
        sqlite3_reset(ein);
    }
    // An unfinalized statement would make sqlite3_close fail with SQLITE_BUSY.
    sqlite3_finalize(ein);
    bench_support::Exec(lite, "COMMIT");
    const Times t = uhr.Elapsed();
    sqlite3_close(lite);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to precede the QGuiApplication, which picks its platform plugin on construction; a value
    // already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int anzahl = argc > 1 ? std::stoi(argv[1]) : 10000;
    const std::vector<rtl::AnsiString> zeilen = Zeilen(anzahl);
    Times engine, sqlite;
    // Both sides take turns within each pass and share the same prepared lines, so generating them
    // is never timed.
    for (int pass = 0; pass < 3; ++pass) {
        bench_support::KeepBest(engine, Engine(zeilen, pass));
        bench_support::KeepBest(sqlite, Sqlite(zeilen));
    }
    std::printf("%d lines of 14 fields into Kunden\n", anzahl);
    bench_support::PrintComparison("import", engine, sqlite);
    return 0;
}
