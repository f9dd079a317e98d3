// The customer turnover of two periods over 100,000 documents of 2,000
// customers in 5 years. W1: the run as built (every document walked in the
// table's order, "Kundenumsatz" emptied and rewritten under its exclusive
// hold). W2: the same sums as one grouped statement and the 2,000 rows
// inserted in one transaction, on the engine and on SQLite (file on disk,
// WAL, synchronous FULL) over the same rows; the sums must agree. W3: the
// grouped statement alone (prepared, run, its rows read), median of 3 runs
// on each side; the rows must agree.
//
//   bench_turnover_statistics [documents]   (default 100000)

#include <QApplication>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/accounting/umsatz_statistik.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/date_time.h"
#include "tests/app/shell/main_form_client.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;

// Divisor of the customer cycle in Kunde. At the default 100,000 documents each of the 2,000
// customers gets 50.
constexpr int kKunden = 2000;
constexpr int kPasses = 4;
constexpr int kMedianPasses = 3;

// A cycle of six letters, of which the grouped statement counts only R (added) and G (subtracted).
// The cycle and the customer cycle both depend on i, so they interact: odd customer numbers come
// from even i and see only R, R and A, even customer numbers come from odd i and see R, G and L.
// Subtractions therefore fall on the even customer numbers alone.
const char* Art(int i) {
    static const char* const arten[] = {"R", "R", "R", "G", "A", "L"};
    return arten[i % 6];
}
// 7919 shares no factor with 2000, so any 2,000 consecutive i hit each customer exactly once, in
// scattered order: i = 0, 1, 2 give 10001, 11920, 11839. The int product holds up to i = 271181.
int Kunde(int i) { return 10001 + (i * 7919) % kKunden; }
// Whole days without a time part. 1826 is the number of days from 1 January 2022 to 31 December
// 2026, leap day 2024 included, so the last possible date is the end of the first period. Steps of
// 13 days spread neighbouring documents over the years.
rtl::TDateTime Datum(int i) { return rtl::EncodeDate(2022, 1, 1) + (i * 13) % 1826; }
// Amounts from 10.25 to 5009.25, for example 47.25 for i = 1. Quarters are exact in binary
// floating point, so adding them in a different order does not change a sum.
double Netto(int i) { return 10 + (i * 37) % 5000 + 0.25; }

// Writes the engine's documents in one transaction instead of one per Post. SqliteFuellen must
// derive its rows from the same four functions and the same i, or the later comparisons fail.
void Fuellen(shell::TFormHaupt& h, int dokumente) {
    h.Datenbank.StartTransaction();
    dac::TZadTable t(nullptr);
    t.SetDatabaseName(h.Datenbank.DatabaseName());
    t.SetTableName("Dokumente");
    t.Open();
    for (int i = 0; i < dokumente; ++i) {
        t.Append();
        t.FieldByName("Nummer")->SetAsInteger(i + 1);
        t.FieldByName("DokArt")->SetAsString(Art(i));
        // The customer number is stored as text on both sides, which is why the row readers
        // convert it back with stoi.
        t.FieldByName("Kundennummer")->SetAsString(std::to_string(Kunde(i)));
        t.FieldByName("Kurzbez")->SetAsString("Kunde " + std::to_string(Kunde(i)));
        t.FieldByName("Datum")->SetAsDateTime(Datum(i));
        t.FieldByName("GesNetto")->SetAsFloat(Netto(i));
        t.FieldByName("Auftragsnummer")->SetAsInteger(0);
        t.Post();
    }
    t.Close();
    h.Datenbank.Commit();
}

// Returns the open connection, which the caller has to close. The journal settings come before the
// load because the journal mode cannot be switched to WAL inside a transaction.
sqlite3* SqliteFuellen(const std::string& pfad, int dokumente) {
    sqlite3* lite = nullptr;
    bench_support::Check(sqlite3_open(pfad.c_str(), &lite) == SQLITE_OK, "sqlite open");
    bench_support::Exec(lite, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    bench_support::Exec(lite,
                        "CREATE TABLE Dokumente (Nummer INTEGER, DokArt TEXT, Kundennummer TEXT, Kurzbez TEXT, Datum "
                        "REAL, GesNetto REAL, Auftragsnummer INTEGER);"
                        "CREATE TABLE Kundenumsatz (Kundennummer INTEGER, KurzBez TEXT, LetztVerkauf REAL, Umsatz "
                        "REAL, UmsatzVj REAL);");
    bench_support::Exec(lite, "BEGIN");
    sqlite3_stmt* d = bench_support::Prepare(lite, "INSERT INTO Dokumente VALUES (?, ?, ?, ?, ?, ?, 0)");
    for (int i = 0; i < dokumente; ++i) {
        const std::string kunde = std::to_string(Kunde(i)), kurz = "Kunde " + kunde;
        sqlite3_bind_int(d, 1, i + 1);
        // Art returns pointers to string literals that live as long as the program, so SQLite may
        // keep the pointer.
        sqlite3_bind_text(d, 2, Art(i), -1, SQLITE_STATIC);
        // kunde and kurz end with this pass of the loop while the binding remains, so SQLite has
        // to take its own copy.
        sqlite3_bind_text(d, 3, kunde.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(d, 4, kurz.c_str(), -1, SQLITE_TRANSIENT);
        // Dates go in as plain day numbers. SqliteZeilen binds the period limits the same way, so
        // BETWEEN compares number with number.
        sqlite3_bind_double(d, 5, Datum(i));
        sqlite3_bind_double(d, 6, Netto(i));
        sqlite3_step(d);
        sqlite3_reset(d);
    }
    sqlite3_finalize(d);
    bench_support::Exec(lite, "COMMIT");
    return lite;
}

// Two full calendar years, both ends included. As the documents carry no time of day, one dated 31
// December still falls inside its period.
const accounting::TZeitraeume kZeitraeume{rtl::EncodeDate(2026, 1, 1), rtl::EncodeDate(2026, 12, 31),
                                          rtl::EncodeDate(2025, 1, 1), rtl::EncodeDate(2025, 12, 31)};

// One pass yields both periods: a row outside a period adds 0 to that period's sum. ELSE -GesNetto
// can only meet G, since WHERE lets no other letter but R through. A customer with R 100 and G 30
// in 2026 and R 50 in 2025 gives U1 = 70 and U2 = 50; one without such rows in either year is
// absent. Each limit appears under two names (v1 and w1, b1 and c1), and both must be bound to the
// same date.
const char* const kSumme =
    "SELECT Kundennummer, SUM(CASE WHEN Datum BETWEEN :v1 AND :b1 THEN CASE WHEN DokArt='R' THEN GesNetto ELSE "
    "-GesNetto END ELSE 0 END) AS U1, SUM(CASE WHEN Datum BETWEEN :v2 AND :b2 THEN CASE WHEN DokArt='R' THEN GesNetto "
    "ELSE -GesNetto END ELSE 0 END) AS U2 FROM Dokumente WHERE DokArt IN ('R','G') AND (Datum BETWEEN :w1 AND :c1 OR "
    "Datum BETWEEN :w2 AND :c2) GROUP BY Kundennummer";

// Totals over all customers and their number, the common form in which the three ways of computing
// are compared.
struct Summen {
    double u1 = 0, u2 = 0;
    int kunden = 0;
};

// W1: the walk and the rewrite as the form runs them.
Summen Lauf(shell::TFormHaupt& h, dac::TZadTable& dokumente) {
    dac::TZadTable ziel(nullptr);
    ziel.SetDatabaseName(h.Datenbank.DatabaseName());
    ziel.SetTableName("Kundenumsatz");
    ziel.SetExclusive(true);
    ziel.Open();
    accounting::TUmsatzStatistik s(kZeitraeume, "");
    accounting::UmsatzBerechnen(dokumente, s);
    s.Schreiben(ziel);
    // Closed before returning because Anweisung deletes from and inserts into the same table next.
    ziel.Close();
    return {s.Summe1().ToDouble(), s.Summe2().ToDouble(), static_cast<int>(s.Kunden().size())};
}

using Zeilen = std::map<int, std::pair<double, double>>;

// The map is ordered by customer number, so both sides add up in the same order whatever order
// their rows arrived in.
Summen Summieren(const Zeilen& zeilen) {
    Summen s;
    for (const auto& [kunde, u] : zeilen) {
        s.u1 += u.first;
        s.u2 += u.second;
    }
    s.kunden = static_cast<int>(zeilen.size());
    return s;
}

// The grouped statement on the engine, its rows read.
Zeilen EngineZeilen(shell::TFormHaupt& h) {
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName(h.Datenbank.DatabaseName());
    q.SQL().Add(kSumme);
    q.Params().ParamByName("v1")->SetAsDate(kZeitraeume.Von1);
    q.Params().ParamByName("b1")->SetAsDate(kZeitraeume.Bis1);
    q.Params().ParamByName("v2")->SetAsDate(kZeitraeume.Von2);
    q.Params().ParamByName("b2")->SetAsDate(kZeitraeume.Bis2);
    q.Params().ParamByName("w1")->SetAsDate(kZeitraeume.Von1);
    q.Params().ParamByName("c1")->SetAsDate(kZeitraeume.Bis1);
    q.Params().ParamByName("w2")->SetAsDate(kZeitraeume.Von2);
    q.Params().ParamByName("c2")->SetAsDate(kZeitraeume.Bis2);
    q.Open();
    Zeilen zeilen;
    for (; !q.Eof(); q.Next()) {
        zeilen[std::stoi(q.FieldByName("Kundennummer")->AsString())] = {q.FieldByName("U1")->AsFloat(),
                                                                         q.FieldByName("U2")->AsFloat()};
    }
    q.Close();
    return zeilen;
}

// W2 on the engine: the statement, then its rows inserted in one
// transaction.
Summen Anweisung(shell::TFormHaupt& h) {
    // All rows are in memory and the query is closed before the target table is touched. The
    // returned totals come from these rows, not from reading the table back.
    const Zeilen zeilen = EngineZeilen(h);
    // Runs ahead of the transaction, just as Sqlite deletes before its BEGIN, so both sides do the
    // same work in the same steps.
    testsupport::Ausfuehren(h, "DELETE FROM Kundenumsatz");
    h.Datenbank.StartTransaction();
    dac::TZadQuery ins(nullptr);
    ins.SetDatabaseName(h.Datenbank.DatabaseName());
    ins.SQL().Add("INSERT INTO Kundenumsatz (Kundennummer, KurzBez, Umsatz, UmsatzVj) VALUES (:k, '', :u1, :u2)");
    for (const auto& [kunde, u] : zeilen) {
        ins.Params().ParamByName("k")->SetAsInteger(kunde);
        ins.Params().ParamByName("u1")->SetAsFloat(u.first);
        ins.Params().ParamByName("u2")->SetAsFloat(u.second);
        ins.ExecSQL();
    }
    ins.Close();
    h.Datenbank.Commit();
    return Summieren(zeilen);
}

// The grouped statement on SQLite, its rows read.
Zeilen SqliteZeilen(sqlite3* lite) {
    std::string sql = kSumme;
    sqlite3_stmt* q = bench_support::Prepare(lite, sql.c_str());
    // SQLite's parameter names include the colon, unlike those given to ParamByName.
    sqlite3_bind_double(q, sqlite3_bind_parameter_index(q, ":v1"), kZeitraeume.Von1);
    sqlite3_bind_double(q, sqlite3_bind_parameter_index(q, ":b1"), kZeitraeume.Bis1);
    sqlite3_bind_double(q, sqlite3_bind_parameter_index(q, ":v2"), kZeitraeume.Von2);
    sqlite3_bind_double(q, sqlite3_bind_parameter_index(q, ":b2"), kZeitraeume.Bis2);
    sqlite3_bind_double(q, sqlite3_bind_parameter_index(q, ":w1"), kZeitraeume.Von1);
    sqlite3_bind_double(q, sqlite3_bind_parameter_index(q, ":c1"), kZeitraeume.Bis1);
    sqlite3_bind_double(q, sqlite3_bind_parameter_index(q, ":w2"), kZeitraeume.Von2);
    sqlite3_bind_double(q, sqlite3_bind_parameter_index(q, ":c2"), kZeitraeume.Bis2);
    Zeilen zeilen;
    while (sqlite3_step(q) == SQLITE_ROW) {
        // The text pointer is valid only until the next step, so it is converted at once.
        zeilen[std::stoi(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)))] = {
            sqlite3_column_double(q, 1), sqlite3_column_double(q, 2)};
    }
    sqlite3_finalize(q);
    return zeilen;
}

Summen Sqlite(sqlite3* lite) {
    const Zeilen zeilen = SqliteZeilen(lite);
    bench_support::Exec(lite, "DELETE FROM Kundenumsatz");
    bench_support::Exec(lite, "BEGIN");
    // Without a column list all five columns need a value; the three parameters fill the first,
    // fourth and fifth.
    sqlite3_stmt* ins = bench_support::Prepare(lite, "INSERT INTO Kundenumsatz VALUES (?, '', NULL, ?, ?)");
    for (const auto& [kunde, u] : zeilen) {
        sqlite3_bind_int(ins, 1, kunde);
        sqlite3_bind_double(ins, 2, u.first);
        sqlite3_bind_double(ins, 3, u.second);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    bench_support::Exec(lite, "COMMIT");
    return Summieren(zeilen);
}

// Both sides' rows: the same customers, sums to the cent.
bool Gleich(const Zeilen& a, const Zeilen& b) {
    // With equal sizes, finding each customer of a in b proves that b has no extra ones.
    if (a.size() != b.size()) return false;
    for (const auto& [kunde, u] : a) {
        const auto other = b.find(kunde);
        if (other == b.end() || std::fabs(u.first - other->second.first) >= 0.01 ||
            std::fabs(u.second - other->second.second) >= 0.01) {
            return false;
        }
    }
    return true;
}

// Here the cent applies to the grand totals, not to each customer.
bool Gleich(const Summen& a, const Summen& b) {
    return a.kunden == b.kunden && std::fabs(a.u1 - b.u1) < 0.01 && std::fabs(a.u2 - b.u2) < 0.01;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt chooses its platform plugin when QApplication is constructed, so this must come first. A
    // value set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int dokumente = argc > 1 ? std::stoi(argv[1]) : 100000;
    shell::SetToday(rtl::EncodeDate(2026, 12, 13));
    // Declared outside the inner block so that the folder outlives the form and both databases in
    // it.
    bench_support::TempFolder dir;
    Times w1, w2, lite2, w3, lite3;
    Summen lauf, engine, sqlite;
    {
        shell::TFormHaupt h;
        testsupport::ClientVerbinden(h, dir.Path());
        Fuellen(h, dokumente);
        sqlite3* lite = SqliteFuellen(dir.Path() + "/lite.db", dokumente);
        dac::TZadTable dok(nullptr);
        dok.SetDatabaseName(h.Datenbank.DatabaseName());
        dok.SetTableName("Dokumente");
        dok.Open();
        // The three ways alternate within a pass, so a change in machine load does not hit just
        // one of them. From the second pass on, Lauf finds the rows Anweisung left and has to
        // clear them.
        for (int pass = 0; pass < kPasses; ++pass) {
            Stopwatch s;
            lauf = Lauf(h, dok);
            bench_support::KeepBest(w1, s.Elapsed());
            Stopwatch e;
            engine = Anweisung(h);
            bench_support::KeepBest(w2, e.Elapsed());
            Stopwatch l;
            sqlite = Sqlite(lite);
            bench_support::KeepBest(lite2, l.Elapsed());
        }
        std::vector<Times> engineZeiten, sqliteZeiten;
        Zeilen engineZeilen, sqliteZeilen;
        for (int pass = 0; pass < kMedianPasses; ++pass) {
            Stopwatch e;
            engineZeilen = EngineZeilen(h);
            engineZeiten.push_back(e.Elapsed());
            Stopwatch l;
            sqliteZeilen = SqliteZeilen(lite);
            sqliteZeiten.push_back(l.Elapsed());
        }
        // Compares the rows of the last pass, outside the timed sections.
        bench_support::Check(Gleich(engineZeilen, sqliteZeilen), "the statement's rows agree");
        w3 = bench_support::Median(engineZeiten);
        lite3 = bench_support::Median(sqliteZeiten);
        dok.Close();
        // sqlite3_close refuses while statements are unfinalized; the functions above finalize
        // theirs before returning.
        sqlite3_close(lite);
        h.Datenbank.Close();
    }
    // SQLite's totals are the reference for both engine results, each taken from the last pass.
    bench_support::Check(Gleich(lauf, sqlite) && Gleich(engine, sqlite), "the sums agree");
    std::printf("%d documents, %d customers counted; totals %.2f / %.2f\n", dokumente, lauf.kunden, lauf.u1, lauf.u2);
    std::printf("W1 the run as built (walk and rewrite)  %.4f s (cpu %.4f s)\n", w1.wall, w1.cpu);
    bench_support::PrintComparison("W2 grouped sums + 2,000 inserts", w2, lite2);
    std::printf("W2 on SQLite alone %.4f s (cpu %.4f s)\n", lite2.wall, lite2.cpu);
    bench_support::PrintComparison("W3 grouped statement, median of 3", w3, lite3);
    return 0;
}
