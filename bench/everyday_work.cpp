// The statements the application runs most, through its own routines, on a
// generated client: 100,000 documents (six kinds in turn, over 2010 to
// 2026), 10 positions each (1,000,000), 5,000 customers, 20,000 articles,
// each table filled in bulk in one transaction. Beside it SQLite on the
// same rows with the client's own columns and indexes (the default rollback
// journal, 40 MB cache, synchronous=FULL after the fill: every commit on the
// disk, as the engine's; BELVORA_SQLITE_SYNC=OFF for SQLite's commits
// unsynced), running the same statements, each prepared
// afresh where the application prepares afresh and kept prepared where it
// keeps them (saving, loading, a payment).
//
//   save      DokumentSpeichern: an invoice of 20 positions under a new
//             final number (the counter, the number's and the duplicate
//             check, header, positions, the price memory, the sums)
//   load      DokumentLesen and the sums of that invoice
//   list      the document list: the invoices of 2020 (about 1,000) in the
//             list's number order, through the list's index and filter
//   payment   OPBuchen: one payment against an open invoice
//   price     "Änderung starten" of the price change: 20,000 articles + 3 %
//   journal   the outgoing invoice journal of November 2025: the selection,
//             the transfer file and the first page
//   dunning   the dunning run: the overdue invoices, the customers, every
//             customer's invoices, the letter of one customer
//   distinct  SELECT DISTINCT over 1,000 positions giving 200 article
//             numbers
//
// Each action runs three times on each side (BELVORA_PASSES=n: n times, for
// a profiler); the table shows the medians (wall and CPU) and SQLite's time
// divided by the engine's, beside the target; compare.py reads the
// "compare" lines.
//
//   build/rel/bench/bench_everyday_work [documents] [action ...]

#include <sqlite3.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/accounting/mahnwesen.h"
#include "app/accounting/op_buchung.h"
#include "app/accounting/rabuch_start.h"
#include "app/accounting/uebergabe_datei.h"
#include "app/masterdata/price_calculation.h"
#include "app/masterdata/price_change.h"
#include "app/shell/client_structure.h"
#include "app/shell/clock.h"
#include "app/shell/document_save.h"
#include "app/shell/document_store.h"
#include "app/shell/main_form.h"
#include "app/shell/main_list.h"
#include "app/shell/query_text.h"
#include "bench/article_fill.h"
#include "bench/sqlite_client.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/rtl/currency_rounding.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "tests/app/shell/main_form_client.h"
#include "ui_TFKalkulation.h"
#include "ui_TFMahnwesenStart.h"
#include "ui_TFRABuchStart.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;
using rtl::Currency;

// Customer numbers run from 10000 to 14999 in both fills, and DocumentOf spreads the documents
// over the same range, so a document's customer exists.
constexpr int kCustomers = 5000;
constexpr int kArticles = 20000;
// ArticleOf multiplies by this as well, so the 200 articles that the distinct action counts on
// come from 20 blocks of 10 positions.
constexpr int kPositions = 10;
// Read once at program start. Text that is not a number, zero or a negative value gives 3, because
// atoi then yields nothing above zero.
const int kPasses = [] {
    const char* passes = std::getenv("BELVORA_PASSES");
    return passes != nullptr && std::atoi(passes) > 0 ? std::atoi(passes) : 3;
}();
constexpr int kSavedPositions = 20;
// DocumentOf picks the kind by i % 6, so invoices ('R') are the documents 3, 9, 15 and so on. The
// divisors 6 and 12 used elsewhere in this program depend on there being six kinds.
const char kKinds[] = {'A', 'B', 'L', 'R', 'G', 'C'};

// ---- The generated client ----------------------------------------------------------------

rtl::TDateTime Today() { return rtl::EncodeDate(2026, 12, 10); }

struct Document {
    char Kind;
    int Number;
    rtl::TDateTime Date;
    int Customer;
    double Gross;
    double Open;
    int Level;
};

// Document i of n: the kinds in turn, numbered per kind, dated evenly from
// 1.1.2010 over 6,000 days; invoices of the last two years are open.
Document DocumentOf(int i, int n) {
    // The document is computed from i and n alone and nothing is stored. Both fills and
    // OpenInvoice call this function and therefore agree on the same rows without sharing any
    // state.
    Document d;
    d.Kind = kKinds[i % 6];
    // Counted per kind: documents 0 to 5 are number 1 of their kinds, documents 6 to 11 number 2.
    // A number identifies a document only together with its kind.
    d.Number = i / 6 + 1;
    // The product is formed in 64 bits because i * 6000 would pass the int range from about
    // 358,000 documents on. Of 100,000 documents, number 50,000 falls 3,000 days after the start,
    // on 20.3.2018, and the last one on 5.6.2026.
    d.Date = rtl::EncodeDate(2010, 1, 1) + static_cast<int>(static_cast<int64_t>(i) * 6000 / n);
    d.Customer = 10000 + i % kCustomers;
    // Amounts run from 100.50 to 5,099.50. Document 3 gets 111 + 100 + 0.5 = 211.50. No invoice is
    // smaller than the payment of 10 that is booked against it.
    d.Gross = 100 + (i * 37) % 5000 + 0.5;
    // With 100,000 documents this leaves 1,534 open invoices, the first being document 90801. The
    // dunning run and the payments draw on them.
    d.Open = d.Kind == 'R' && d.Date >= rtl::EncodeDate(2024, 12, 1) ? d.Gross : 0;
    // For an invoice i % 6 is 3 and so i % 3 is 0: the generated invoices are at level 0, while
    // levels 1 and 2 fall on other kinds.
    d.Level = i % 3;
    return d;
}

// Position p of a document: one of 200 articles for a document number's
// block of 20, so that 100 documents of a kind name 200 articles.
std::string ArticleOf(int number, int p) {
    // Number 25 at position 3 gives (25 % 20) * 10 + 3 = article 53, and number 45 gives the same
    // one. Twenty consecutive numbers therefore cover articles 0 to 199 exactly once.
    return bench::ArticleNumber((number % 20) * kPositions + p);
}
// Article 100 costs 1.50 and the last one, 19999, costs 200.49. The modulus does not take effect
// with 20,000 articles.
double PriceOf(int i) { return 0.5 + (i % 25000) * 0.01; }

// Documents carry the customer number as text, whereas the Kunden table is filled with it as an
// integer. This helper makes the text form for both databases.
std::string CustomerNumber(int k) { return std::to_string(k); }
std::string ShortName(int k) { return "Kunde " + std::to_string(k); }

// Writes through one table object that is pointed at one table after another. Any change to a
// value here has to be made in FillSqlite too, or the two sides no longer work on the same rows.
void FillEngine(shell::TFormHaupt& h, int documents) {
    dac::TZadDatabase& db = h.Datenbank;
    dac::TZadTable t(nullptr);
    t.SetDatabaseName(db.DatabaseName());
    // The rows callback appends through the shared t, so it relies on the table having been opened
    // under its name here first. Closing at the end leaves t ready to take the next name.
    const auto table = [&](const char* name, const std::function<void()>& rows) {
        t.SetTableName(name);
        t.Open();
        db.StartTransaction();
        rows();
        db.Commit();
        t.Close();
    };
    table("Kunden", [&] {
        for (int k = 0; k < kCustomers; ++k) {
            t.Append();
            t.FieldByName("Nummer")->SetAsInteger(10000 + k);
            t.FieldByName("Kurzbez")->SetAsString(ShortName(10000 + k));
            t.FieldByName("Name1")->SetAsString("Firma " + std::to_string(10000 + k));
            t.FieldByName("Ort")->SetAsString("Ort " + std::to_string(k % 300));
            t.FieldByName("NettoTage")->SetAsInteger(14);
            t.FieldByName("UStID")->SetAsString("DE" + std::to_string(100000000 + k));
            t.FieldByName("LKZ")->SetAsString("DE");
            t.Post();
        }
    });
    table("Artikel", [&] {
        for (int a = 0; a < kArticles; ++a) {
            t.Append();
            t.FieldByName("Nummer")->SetAsString(bench::ArticleNumber(a));
            t.FieldByName("Bezeichnung")->SetAsString("Artikel " + std::to_string(a));
            t.FieldByName("VK")->SetAsFloat(PriceOf(a));
            t.Post();
        }
    });
    table("Dokumente", [&] {
        for (int i = 0; i < documents; ++i) {
            const Document d = DocumentOf(i, documents);
            t.Append();
            t.FieldByName("Nummer")->SetAsInteger(d.Number);
            t.FieldByName("DokArt")->SetAsString(std::string(1, d.Kind));
            t.FieldByName("Datum")->SetAsDateTime(d.Date);
            t.FieldByName("Leistungsdatum")->SetAsDateTime(d.Date);
            t.FieldByName("Kundennummer")->SetAsString(CustomerNumber(d.Customer));
            t.FieldByName("Kurzbez")->SetAsString(ShortName(d.Customer));
            t.FieldByName("NettoTage")->SetAsInteger(14);
            t.FieldByName("Mahnstufe")->SetAsInteger(d.Level);
            // The amount is split at 19 %: a gross of 119 gives 100 net and 19 tax. Everything
            // goes into slot 1 of the net, tax and rate columns.
            t.FieldByName("GesNetto")->SetAsFloat(d.Gross / 1.19);
            t.FieldByName("Netto1")->SetAsFloat(d.Gross / 1.19);
            t.FieldByName("Ust1")->SetAsFloat(d.Gross - d.Gross / 1.19);
            t.FieldByName("Steuer1")->SetAsFloat(19);
            t.FieldByName("GesBrutto")->SetAsFloat(d.Gross);
            t.FieldByName("Offen")->SetAsFloat(d.Open);
            // Paid and open always add up to the gross, so an open invoice starts with 0 paid and
            // a settled one with its full amount.
            t.FieldByName("BezahltBrutto")->SetAsFloat(d.Gross - d.Open);
            t.FieldByName("BezahltSkonto")->SetAsFloat(0);
            t.FieldByName("IstDauerrechnung")->SetAsBoolean(false);
            t.FieldByName("Auftragsnummer")->SetAsInteger(i);
            t.Post();
        }
    });
    table("Positionen", [&] {
        // The documents are computed again instead of being read back. Position rows refer to
        // their document by number and kind, not by its ID, so both columns are needed to find
        // them.
        for (int i = 0; i < documents; ++i) {
            const Document d = DocumentOf(i, documents);
            for (int p = 0; p < kPositions; ++p) {
                t.Append();
                t.FieldByName("Dokument")->SetAsInteger(d.Number);
                t.FieldByName("DokArt")->SetAsString(std::string(1, d.Kind));
                t.FieldByName("Pos")->SetAsInteger(p);
                t.FieldByName("Bezeichnung")->SetAsString("Position " + std::to_string(p));
                t.FieldByName("Menge")->SetAsFloat(1 + p % 4);
                t.FieldByName("EPreis")->SetAsFloat(10 + p);
                // Quantity times unit price as set in the two lines above: position 5 has quantity
                // 2 at 15 and a total of 30.
                t.FieldByName("GPreis")->SetAsFloat((1 + p % 4) * (10 + p));
                t.FieldByName("SC")->SetAsInteger(1);
                t.FieldByName("ArtNr")->SetAsString(ArticleOf(d.Number, p));
                t.FieldByName("PosArt")->SetAsString("MA");
                t.Post();
            }
        }
    });
    // Gives six text modules, a heading and a closing text for each level from 1 to 3. The level
    // is the last character of the name, as in "Vortext Mahnung3", and SqliteDunning looks them up
    // by that name.
    table("Textbausteine", [&] {
        for (int s = 1; s <= 3; ++s) {
            for (const char* art : {"Vortext Mahnung", "Endtext Mahnung"}) {
                t.Append();
                t.FieldByName("KurzBez")->SetAsString(art + std::to_string(s));
                t.FieldByName("Text")->SetAsString("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 " +
                                                    std::string(art) + "\\par}");
                t.Post();
            }
        }
    });
    // The invoice counter is set no lower than the highest generated invoice number. With 100,000
    // documents both are 16667, so the next free number is 16668 and a save does not have to step
    // over existing invoices.
    testsupport::Ausfuehren(h, "UPDATE Globals SET mz1 = 5, mz2 = 6, mz3 = 8, mg1 = 2.5, mg2 = 5, mg3 = 10, "
                               "LetztRechNr = " + std::to_string(documents / 6 + 1));
}

// The same rows on SQLite, with the client's columns and indexes.
sqlite3* FillSqlite(const std::string& path, int documents) {
    using bench_support::Exec;
    // ArtikelKundenPreise and Journal get no rows in this function. They are created because the
    // save and the payment write to them.
    sqlite3* lite = bench_support::OpenSqliteClient(
        path, {"Globals", "Kunden", "Artikel", "ArtikelKundenPreise", "Dokumente", "Positionen", "Journal",
               "Textbausteine"});
    // One statement serves a whole table inside one transaction. sqlite3_reset keeps the old
    // bindings, so each bind callback must set every parameter again for its row.
    const auto rows = [&](const char* sql, int count, const std::function<void(sqlite3_stmt*, int)>& bind) {
        sqlite3_stmt* s = bench_support::Prepare(lite, sql);
        Exec(lite, "BEGIN");
        for (int i = 0; i < count; ++i) {
            bind(s, i);
            bench_support::Check(sqlite3_step(s) == SQLITE_DONE, sql);
            sqlite3_reset(s);
        }
        Exec(lite, "COMMIT");
        sqlite3_finalize(s);
    };
    // Most values are temporaries that are gone before the statement is stepped, so SQLite has to
    // take its own copy. Parameter numbers start at 1.
    const auto text = [](sqlite3_stmt* s, int n, const std::string& value) {
        sqlite3_bind_text(s, n, value.c_str(), -1, SQLITE_TRANSIENT);
    };
    Exec(lite, ("INSERT INTO Globals (mz1, mz2, mz3, mg1, mg2, mg3, LetztRechNr, LetztKundNr) VALUES "
                "(5, 6, 8, 2.5, 5, 10, " + std::to_string(documents / 6 + 1) + ", 0)").c_str());
    rows("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Ort, NettoTage, UStID, LKZ) VALUES (?, ?, ?, ?, 14, ?, 'DE')",
         kCustomers, [&](sqlite3_stmt* s, int k) {
             sqlite3_bind_int(s, 1, 10000 + k);
             text(s, 2, ShortName(10000 + k));
             text(s, 3, "Firma " + std::to_string(10000 + k));
             text(s, 4, "Ort " + std::to_string(k % 300));
             text(s, 5, "DE" + std::to_string(100000000 + k));
         });
    rows("INSERT INTO Artikel (Nummer, Bezeichnung, VK) VALUES (?, ?, ?)", kArticles, [&](sqlite3_stmt* s, int a) {
        text(s, 1, bench::ArticleNumber(a));
        text(s, 2, "Artikel " + std::to_string(a));
        sqlite3_bind_double(s, 3, PriceOf(a));
    });
    rows("INSERT INTO Dokumente (Nummer, DokArt, Datum, Leistungsdatum, Kundennummer, Kurzbez, NettoTage, Mahnstufe, "
         "GesNetto, Netto1, Ust1, Steuer1, GesBrutto, Offen, BezahltBrutto, BezahltSkonto, IstDauerrechnung, "
         "Auftragsnummer) VALUES (?, ?, ?, ?, ?, ?, 14, ?, ?, ?, ?, 19, ?, ?, ?, 0, 0, ?)",
         documents, [&](sqlite3_stmt* s, int i) {
             const Document d = DocumentOf(i, documents);
             sqlite3_bind_int(s, 1, d.Number);
             text(s, 2, std::string(1, d.Kind));
             // Dates are stored as day numbers in floating point, as the range conditions of the
             // list and the journal bind them. A date written as text would not compare correctly
             // with those bounds.
             sqlite3_bind_double(s, 3, d.Date);
             sqlite3_bind_double(s, 4, d.Date);
             text(s, 5, CustomerNumber(d.Customer));
             text(s, 6, ShortName(d.Customer));
             sqlite3_bind_int(s, 7, d.Level);
             sqlite3_bind_double(s, 8, d.Gross / 1.19);
             sqlite3_bind_double(s, 9, d.Gross / 1.19);
             sqlite3_bind_double(s, 10, d.Gross - d.Gross / 1.19);
             sqlite3_bind_double(s, 11, d.Gross);
             sqlite3_bind_double(s, 12, d.Open);
             sqlite3_bind_double(s, 13, d.Gross - d.Open);
             sqlite3_bind_int(s, 14, i);
         });
    rows("INSERT INTO Positionen (Dokument, DokArt, Pos, Bezeichnung, Menge, EPreis, GPreis, SC, ArtNr, PosArt) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, 'MA')",
         documents * kPositions, [&](sqlite3_stmt* s, int row) {
             // The flat row count is split into document and position: row 123456 is position 6 of
             // document 12345. This keeps the rows in the order in which FillEngine appends them.
             const Document d = DocumentOf(row / kPositions, documents);
             const int p = row % kPositions;
             sqlite3_bind_int(s, 1, d.Number);
             text(s, 2, std::string(1, d.Kind));
             sqlite3_bind_int(s, 3, p);
             text(s, 4, "Position " + std::to_string(p));
             sqlite3_bind_double(s, 5, 1 + p % 4);
             sqlite3_bind_double(s, 6, 10 + p);
             sqlite3_bind_double(s, 7, (1 + p % 4) * (10 + p));
             text(s, 8, ArticleOf(d.Number, p));
         });
    rows("INSERT INTO Textbausteine (KurzBez, Text) VALUES (?, ?)", 6, [&](sqlite3_stmt* s, int i) {
        const std::string art = i % 2 == 0 ? "Vortext Mahnung" : "Endtext Mahnung";
        // Even rows are headings and odd rows closing texts, with the level going up every two
        // rows: row 0 is "Vortext Mahnung1" and row 5 "Endtext Mahnung3".
        text(s, 1, art + std::to_string(i / 2 + 1));
        text(s, 2, "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 " + art + "\\par}");
    });
    return lite;
}

// ---- SQLite's side of the actions -------------------------------------------------------

// One statement prepared, bound by bind, stepped through its rows (each
// handed to row), finalized: as the application's queries are prepared
// and freed around every use.
int Statement(sqlite3* lite, const std::string& sql, const std::function<void(sqlite3_stmt*)>& bind,
              const std::function<void(sqlite3_stmt*)>& row = {}) {
    sqlite3_stmt* s = bench_support::Prepare(lite, sql.c_str());
    // An empty std::function tests false, so a statement without parameters is passed {} here. The
    // same holds for the row callback.
    if (bind) bind(s);
    int rows = 0;
    // Returns how many rows came back, which is 0 for an UPDATE or INSERT. The row callback must
    // read its columns at once, since text pointers from SQLite do not outlive the next step.
    for (int r = sqlite3_step(s); r == SQLITE_ROW; r = sqlite3_step(s)) {
        ++rows;
        if (row) row(s);
    }
    sqlite3_finalize(s);
    return rows;
}

// The statements the application keeps prepared between uses (saving,
// loading, a payment): kept here too, by their text, and reset with their
// bindings cleared after each use.
std::map<std::string, sqlite3_stmt*> g_kept;

int Reused(sqlite3* lite, const std::string& sql, const std::function<void(sqlite3_stmt*)>& bind,
           const std::function<void(sqlite3_stmt*)>& row = {}) {
    // The reference points into the map, so preparing on first use also stores the statement
    // there. Two calls share a statement only when their SQL text is identical to the character.
    sqlite3_stmt*& s = g_kept[sql];
    if (s == nullptr) s = bench_support::Prepare(lite, sql.c_str());
    if (bind) bind(s);
    int rows = 0;
    for (int r = sqlite3_step(s); r == SQLITE_ROW; r = sqlite3_step(s)) {
        ++rows;
        if (row) row(s);
    }
    // The reset has to come before the next binding, because SQLite refuses to bind a statement
    // that is still being stepped. It also ends the statement's read, which would otherwise stay
    // open between uses.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return rows;
}

// Has to run before sqlite3_close, which refuses to close a connection that still has prepared
// statements. Clearing the map keeps a later Reused call from picking up a freed pointer.
void FreeKept() {
    for (auto& [sql, s] : g_kept) sqlite3_finalize(s);
    g_kept.clear();
}

// Every column of the row read as the dataset reads a field: as text.
size_t ReadRow(sqlite3_stmt* s) {
    // Asking for text makes SQLite convert numbers as well, and the copy into a string adds the
    // cost of a field value. NULL comes back as a null pointer and adds nothing. Callers check the
    // total to be sure that something was read.
    size_t bytes = 0;
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
        const unsigned char* t = sqlite3_column_text(s, c);
        if (t != nullptr) bytes += std::string(reinterpret_cast<const char*>(t)).size();
    }
    return bytes;
}

// The INSERT of every column of the client's table but its row id, bound
// from values by name (every other column its type's empty value).
void InsertRow(sqlite3* lite, sqlite3_stmt*& cached, const char* table,
               const std::map<std::string, std::string>& values) {
    // The description is dereferenced without a test, so the table must be one that ClientTable
    // finds.
    const shell::TableDescription& description = *shell::ClientTable(table);
    // The statement is prepared on the first call and handed back through the reference. The
    // caller starts with nullptr, uses one pointer per table and finalizes it. The column list
    // built here and the binding loop below must skip the same fields, or values would land in the
    // wrong columns.
    if (cached == nullptr) {
        std::string names, marks;
        for (const shell::FieldDescription& f : description.Fields) {
            if (f.Type == "AUTOINC") continue;
            names += (names.empty() ? "" : ", ") + f.Name;
            marks += marks.empty() ? "?" : ", ?";
        }
        cached = bench_support::Prepare(
            lite, (std::string("INSERT INTO ") + table + " (" + names + ") VALUES (" + marks + ")").c_str());
    }
    int n = 0;
    for (const shell::FieldDescription& f : description.Fields) {
        if (f.Type == "AUTOINC") continue;
        ++n;
        const auto found = values.find(f.Name);
        if (found != values.end()) {
            // Numbers are passed as text too. A name in values that the table does not have is
            // never looked up, so it is dropped silently.
            sqlite3_bind_text(cached, n, found->second.c_str(), -1, SQLITE_TRANSIENT);
        } else {
            // A column missing from values is written as NULL, bound explicitly because the
            // statement names it.
            sqlite3_bind_null(cached, n);
        }
    }
    bench_support::Check(sqlite3_step(cached) == SQLITE_DONE, table);
    sqlite3_reset(cached);
}

// ---- The invoice the save writes ----------------------------------------------------------

shell::TDokument Invoice() {
    // Both sides save this same invoice in each pass, so the passes differ only in the number they
    // are given. It is built from constants and does not read the database.
    shell::TDokument d;
    d.Kopf.DokArt = 'R';
    d.Kopf.Neu = true;
    // Customer 10005 exists in the generated data. SqliteSave uses the same number as a constant
    // in its price memory, so the two have to be changed together.
    d.Kopf.Kundennummer = "10005";
    d.Kopf.Kurzbez = ShortName(10005);
    d.Kopf.Name1 = "Firma 10005";
    d.Kopf.Ort = "Ort 5";
    // Rates are set for slots 1 and 2, the two values that the SC column alternates between in the
    // positions below.
    d.Kopf.Steuer[1] = Currency::FromInt(19);
    d.Kopf.Steuer[2] = Currency::FromInt(7);
    d.Positionen.SetRowCount(kSavedPositions);
    for (int r = 0; r < kSavedPositions; ++r) {
        auto& z = d.Positionen.Zeile(r);
        // Rows 9 and 19 are "ZS", the other 18 are "MA". SqliteSave updates articles for "MA" rows
        // only.
        z[shell::kSpPosArt] = r % 10 == 9 ? "ZS" : "MA";
        z[shell::kSpBezeichnung] = "Position " + std::to_string(r);
        // Quantities and prices are text with a decimal comma, as in the editor's grid. Row 8
        // reads "2,5" at "11,99" without discount.
        z[shell::kSpMenge] = std::to_string(1 + r % 7) + ",5";
        z[shell::kSpEPreis] = std::to_string(3 + r % 40) + ",99";
        z[shell::kSpRabatt] = r % 3 == 0 ? "10" : "0";
        z[shell::kSpSC] = r % 2 == 0 ? "1" : "2";
        // Rows 0, 4, 8, 12 and 16 carry an article: numbers 0, 200, 400, 600 and 800. None of them
        // is a "ZS" row, so one save touches the price memory five times.
        z[shell::kSpArtNr] = r % 4 == 0 ? bench::ArticleNumber(r * 50) : "";
        z[shell::kSpLangtext] = r % 5 == 0 ? "{\\rtf1\\ansi Langtext der Position " + std::to_string(r) + "\\par}" : "";
    }
    // Has to come last, since it works from the finished positions. SqliteSave takes its header
    // amounts from the sums it leaves in d.
    shell::DokumentBerechnen(d, {});
    return d;
}

// ---- The actions ---------------------------------------------------------------------------

struct Client {
    // The main form and the SQLite connection are borrowed: main creates both, closes them and
    // keeps them alive for as long as this struct is used.
    shell::TFormHaupt& h;
    sqlite3* lite;
    std::string folder;
    int documents;
    // Saved by the save, read by the load.
    int savedId = 0;
    // Each side keeps its own ID and number, because the two databases assign them separately. An
    // ID of 0 means that nothing has been saved yet, which main tests before the load action.
    int savedNumber = 0;
    int liteSavedId = 0;
    int liteSavedNumber = 0;
    // Index of the open invoice to be paid next. Both sides read it, and main raises it only after
    // the SQLite payment, so that one pass pays the same invoice on both sides.
    int payments = 0;
};

// Building the invoice and the settings stays outside the measured time. The ID and number come
// back in z and are kept in the client for EngineLoad.
Times EngineSave(Client& c) {
    shell::TDokument d = Invoice();
    shell::TSpeicherUmgebung u;
    u.Datenbank = &c.h.Datenbank;
    u.Ordner = c.folder;
    u.Benutzer = "Admin";
    u.IstAdmin = true;
    u.Heute = Today();
    shell::TEditorZustand z;
    // The same day as Today(), written out as text. If one changes, the other has to follow.
    z.ReDat = "10.12.2026";
    z.EndgueltigeNummer = true;
    Stopwatch s;
    bench_support::Check(shell::DokumentSpeichern(u, d, z), "save");
    const Times t = s.Elapsed();
    c.savedId = z.AktDokID;
    c.savedNumber = z.SpeicherNummer;
    return t;
}

// Runs the save's steps as plain SQL in one transaction and in a fixed order: number, header,
// positions, price memory. The measured time runs from BEGIN to the end of COMMIT and so includes
// the write to disk.
Times SqliteSave(Client& c) {
    const shell::TDokument d = Invoice();
    sqlite3* lite = c.lite;
    const auto bindText = [](sqlite3_stmt* s, int n, const std::string& v) {
        sqlite3_bind_text(s, n, v.c_str(), -1, SQLITE_TRANSIENT);
    };
    Stopwatch s;
    bench_support::Exec(lite, "BEGIN");
    // The counter, the next free number of the kind.
    Reused(lite, "UPDATE Globals SET LetztRechNr = LetztRechNr", {});
    int number = 0;
    Reused(lite, "SELECT LetztRechNr FROM Globals", {}, [&](sqlite3_stmt* q) { number = sqlite3_column_int(q, 0) + 1; });
    // Starts at the counter plus one and goes up until no invoice has the number. After the fill
    // with 100,000 documents the first save finds 16668 free at once.
    while (Reused(lite, "SELECT Nummer FROM Dokumente WHERE Nummer = ? AND DokArt = ?", [&](sqlite3_stmt* q) {
               sqlite3_bind_int(q, 1, number);
               bindText(q, 2, "R");
           }) > 0) {
        ++number;
    }
    Reused(lite, "UPDATE Globals SET LetztRechNr = ?", [&](sqlite3_stmt* q) { sqlite3_bind_int(q, 1, number); });
    // The numbering lock and the duplicate check of the write.
    Reused(lite, "UPDATE Globals SET LetztKundNr = LetztKundNr", {});
    // The result is not used, because the loop above has already found the number free. The query
    // is here for its share of the work.
    Reused(lite, "SELECT ID FROM Dokumente WHERE Nummer = ? AND DokArt = ?", [&](sqlite3_stmt* q) {
        sqlite3_bind_int(q, 1, number);
        bindText(q, 2, "R");
    });
    // The header: every column the save writes.
    std::map<std::string, std::string> head = {
        {"Nummer", std::to_string(number)}, {"DokArt", "R"}, {"Datum", std::to_string(Today())},
        {"Kundennummer", d.Kopf.Kundennummer.str()}, {"Kurzbez", d.Kopf.Kurzbez.str()},
        {"Name1", d.Kopf.Name1.str()}, {"Ort", d.Kopf.Ort.str()}, {"Formular", d.Formular},
        {"GesBrutto", std::to_string(d.Summen.GesBrutto.ToDouble())},
        {"Offen", std::to_string(d.Summen.GesBrutto.ToDouble())},
        {"GesNetto", std::to_string(d.Summen.GesNetto.ToDouble())}, {"PosAnker", "0"},
        {"Druckdatum", std::to_string(Today())}};
    // Fills the ten numbered slots, Netto0 to Netto9 and likewise Ust and Steuer. The names must
    // match the column names exactly, since InsertRow finds values by name.
    for (int k = 0; k < 10; ++k) {
        const std::string i = std::to_string(k);
        head["Netto" + i] = std::to_string(d.Summen.Netto[static_cast<size_t>(k)].ToDouble());
        head["Ust" + i] = std::to_string(d.Summen.Ust[static_cast<size_t>(k)].ToDouble());
        head["Steuer" + i] = std::to_string(d.Kopf.Steuer[static_cast<size_t>(k)].ToDouble());
    }
    // Prepared and finalized within the save, so its preparation is part of the measured time. The
    // statement for the positions further down is prepared once and then used for the 20 rows.
    sqlite3_stmt* insert = nullptr;
    InsertRow(lite, insert, "Dokumente", head);
    sqlite3_finalize(insert);
    // Must be read before the positions are inserted, as each further insert replaces the last row
    // id. SqliteLoad finds the header by this value.
    c.liteSavedId = static_cast<int>(sqlite3_last_insert_rowid(lite));
    c.liteSavedNumber = number;
    // Clears whatever is filed under this number before the new rows go in. For a new number in
    // the generated data it matches nothing.
    Reused(lite, "DELETE FROM Positionen WHERE Dokument = ? AND DokArt = ?", [&](sqlite3_stmt* q) {
        sqlite3_bind_int(q, 1, number);
        bindText(q, 2, "R");
    });
    sqlite3_stmt* position = nullptr;
    for (int r = 0; r < d.Positionen.RowCount(); ++r) {
        const auto& z = d.Positionen.Zeile(r);
        InsertRow(lite, position, "Positionen",
                  {{"Dokument", std::to_string(number)}, {"DokArt", "R"}, {"Pos", std::to_string(r)},
                   {"Bezeichnung", z[shell::kSpBezeichnung]}, {"GPreis", z[shell::kSpGPreis]},
                   {"Menge", z[shell::kSpMenge]}, {"EPreis", z[shell::kSpEPreis]}, {"SC", z[shell::kSpSC]},
                   {"ArtNr", z[shell::kSpArtNr]}, {"Rabatt", z[shell::kSpRabatt]},
                   {"Langtext", z[shell::kSpLangtext]}, {"PosArt", z[shell::kSpPosArt]}, {"Lieferant", "0"}});
        // Only rows of kind "MA" with an article number go on to the price memory, which here are
        // the five rows 0, 4, 8, 12 and 16.
        if (z[shell::kSpPosArt] != "MA" || z[shell::kSpArtNr].empty()) continue;
        const std::string article = z[shell::kSpArtNr];
        Reused(lite, "UPDATE Artikel SET LetztVK = ?, LetztVerkauf = ? WHERE Nummer = ?", [&](sqlite3_stmt* q) {
            bindText(q, 1, z[shell::kSpEPreis]);
            sqlite3_bind_double(q, 2, Today());
            bindText(q, 3, article);
        });
        // Decides between insert and update. The table is empty after the fill, so the first save
        // inserts its five rows and later saves update them.
        const bool known = Reused(lite, "SELECT Kunde FROM ArtikelKundenPreise WHERE Kunde = ? AND Artikel = ?",
                                     [&](sqlite3_stmt* q) {
                                         sqlite3_bind_int(q, 1, 10005);
                                         bindText(q, 2, article);
                                     }) > 0;
        // The numbered parameters let one binding callback serve both statements, although the
        // columns appear in a different order. ?1 is the customer and ?2 the article in either
        // text.
        Reused(lite,
                  known ? "UPDATE ArtikelKundenPreise SET EP = ?3, Rabatt = ?4 WHERE Kunde = ?1 AND Artikel = ?2"
                        : "INSERT INTO ArtikelKundenPreise (Kunde, Artikel, EP, Rabatt) VALUES (?1, ?2, ?3, ?4)",
                  [&](sqlite3_stmt* q) {
                      sqlite3_bind_int(q, 1, 10005);
                      bindText(q, 2, article);
                      bindText(q, 3, z[shell::kSpEPreis]);
                      bindText(q, 4, z[shell::kSpRabatt]);
                  });
    }
    sqlite3_finalize(position);
    // With synchronous commits this is where the save waits for the disk.
    bench_support::Exec(lite, "COMMIT");
    return s.Elapsed();
}

// Needs an earlier EngineSave, whose ID it reads. The time covers reading and recalculating, and
// the row count is checked after the clock has stopped.
Times EngineLoad(Client& c) {
    Stopwatch s;
    shell::TDokument d;
    bench_support::Check(shell::DokumentLesen(c.h.Datenbank, c.savedId, d), "load");
    shell::DokumentBerechnen(d, {});
    const Times t = s.Elapsed();
    bench_support::Check(d.Positionen.RowCount() == kSavedPositions, "loaded positions");
    return t;
}

Times SqliteLoad(Client& c) {
    Stopwatch s;
    size_t bytes = 0;
    std::string art;
    Reused(
        c.lite, "SELECT * FROM Dokumente WHERE ID = ?", [&](sqlite3_stmt* q) { sqlite3_bind_int(q, 1, c.liteSavedId); },
        [&](sqlite3_stmt* q) { bytes += ReadRow(q); });
    shell::TDokument d;
    std::vector<std::vector<std::string>> rows;
    // The rows are first collected as strings because the grid's size must be set before it is
    // filled, and the number of rows is known only at the end.
    Reused(
        c.lite, "SELECT * FROM Positionen WHERE Dokument = ? AND DokArt = ? ORDER BY Pos",
        [&](sqlite3_stmt* q) {
            sqlite3_bind_int(q, 1, c.liteSavedNumber);
            sqlite3_bind_text(q, 2, "R", 1, SQLITE_STATIC);
        },
        [&](sqlite3_stmt* q) {
            bytes += ReadRow(q);
            std::vector<std::string> row;
            for (int col = 0; col < sqlite3_column_count(q); ++col) {
                const unsigned char* t = sqlite3_column_text(q, col);
                row.push_back(t != nullptr ? reinterpret_cast<const char*>(t) : "");
            }
            rows.push_back(std::move(row));
        });
    d.Positionen.SetRowCount(static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        auto& z = d.Positionen.Zeile(static_cast<int>(r));
        // The indexes follow the column order of SELECT * on Positionen. If a column is added or
        // moved before them in the client's table, these four have to be adjusted.
        z[shell::kSpBezeichnung] = rows[r][5];
        z[shell::kSpMenge] = rows[r][6];
        z[shell::kSpEPreis] = rows[r][8];
        z[shell::kSpPosArt] = rows[r][14];
    }
    shell::DokumentBerechnen(d, {});
    const Times t = s.Elapsed();
    bench_support::Check(rows.size() == kSavedPositions && bytes > 0, "sqlite load");
    return t;
}

// Lies well away from the day on which SqliteSave dates its invoices, 10.12.2026, so saving
// beforehand does not change the number of rows in the list.
constexpr int kListYear = 2020;

Times EngineList(Client& c, int& rows) {
    Stopwatch s;
    dac::TZadTable liste(nullptr);
    liste.SetDatabaseName(c.h.Datenbank.DatabaseName());
    liste.SetTableName("Dokumente");
    // Index and filter come from the application's own routine and are set before Open. A change
    // to the list's filter is therefore measured here too, while the SQL in SqliteList has to be
    // adapted by hand.
    const shell::TListenfilter f = shell::Dokumentfilter("R", QString::number(kListYear), "Nummer");
    liste.SetIndexName(f.Index);
    liste.SetFilter(f.Filter);
    liste.SetFiltered(true);
    liste.Open();
    rows = 0;
    size_t bytes = 0;
    for (liste.First(); !liste.Eof(); liste.Next()) {
        ++rows;
        // These six fields are the columns that SqliteList selects, so both sides turn the same
        // values into text. A field added here belongs there as well.
        for (const char* name : {"Nummer", "Datum", "Kundennummer", "Kurzbez", "GesBrutto", "Offen"}) {
            bytes += liste.FieldByName(name)->AsString().size();
        }
    }
    liste.Close();
    const Times t = s.Elapsed();
    bench_support::Check(bytes > 0, "list");
    return t;
}

Times SqliteList(Client& c, int& rows) {
    Stopwatch s;
    size_t bytes = 0;
    // The upper bound is the first day of the next year and is excluded, so a time of day on 31
    // December would still count as 2020.
    rows = Statement(
        c.lite,
        "SELECT Nummer, Datum, Kundennummer, Kurzbez, GesBrutto, Offen FROM Dokumente WHERE DokArt = 'R' AND "
        "Datum >= ? AND Datum < ? ORDER BY Nummer DESC",
        [&](sqlite3_stmt* q) {
            sqlite3_bind_double(q, 1, rtl::EncodeDate(kListYear, 1, 1));
            sqlite3_bind_double(q, 2, rtl::EncodeDate(kListYear + 1, 1, 1));
        },
        [&](sqlite3_stmt* q) { bytes += ReadRow(q); });
    const Times t = s.Elapsed();
    bench_support::Check(bytes > 0, "sqlite list");
    return t;
}

// The open invoice a payment goes to: the newest first, one per payment.
int OpenInvoice(const Client& c, int payment) {
    // Goes back from the last document. With 100,000 documents payment 0 gets invoice 16667 and
    // payment 1 gets 16666. seen is raised only for open invoices, because && skips its right side
    // otherwise. The generated data decides what is open, so earlier payments do not shift the
    // count.
    for (int i = c.documents - 1, seen = 0; i >= 0; --i) {
        const Document d = DocumentOf(i, c.documents);
        if (d.Open > 0 && seen++ == payment) return d.Number;
    }
    throw std::runtime_error("no open invoice");
}

// The search for the invoice is done before the clock starts, as it walks through generated
// documents and is not part of a payment. The payment index is only read here, not advanced.
Times EnginePayment(Client& c) {
    accounting::TOPBuchung b;
    b.Nummer = OpenInvoice(c, c.payments);
    b.DokArt = 'R';
    b.Buchungsart = "ZE";
    b.JournalDokArt = "R";
    b.Buchungstext = "ZE zu Rechnung: " + std::to_string(b.Nummer);
    b.Datum = Today();
    b.Zahlbetrag = Currency::FromInt(10);
    Stopwatch s;
    accounting::OPBuchen(c.h.Datenbank, b);
    return s.Elapsed();
}

Times SqlitePayment(Client& c) {
    const int number = OpenInvoice(c, c.payments);
    sqlite3* lite = c.lite;
    // Binds number and kind to two neighbouring parameters: first = 1 fills places 1 and 2, and
    // first = 5 fills places 5 and 6 behind the four new values.
    const auto item = [&](sqlite3_stmt* q, int first) {
        sqlite3_bind_int(q, first, number);
        sqlite3_bind_text(q, first + 1, "R", 1, SQLITE_STATIC);
    };
    Stopwatch s;
    bench_support::Exec(lite, "BEGIN");
    // Writes the amount back unchanged to take the write lock before the amounts are read. Without
    // it another connection could book between the read and the update, and its payment would be
    // overwritten.
    Reused(lite, "UPDATE Dokumente SET Offen = Offen WHERE (Nummer = ?) AND (DokArt = ?)",
              [&](sqlite3_stmt* q) { item(q, 1); });
    double offen = 0, bezahlt = 0, skonto = 0;
    Reused(
        lite, "SELECT Offen, BezahltBrutto, BezahltSkonto FROM Dokumente WHERE (Nummer = ?) AND (DokArt = ?)",
        [&](sqlite3_stmt* q) { item(q, 1); },
        [&](sqlite3_stmt* q) {
            offen = sqlite3_column_double(q, 0);
            bezahlt = sqlite3_column_double(q, 1);
            skonto = sqlite3_column_double(q, 2);
        });
    // The new amounts are worked out in the program from the values just read. Invoice 16667 goes
    // from 5,063.50 open to 5,053.50, with 10 paid.
    Reused(lite,
              "UPDATE Dokumente SET Offen = ?, BezahltBrutto = ?, BezahltSkonto = ?, BezahltAm = ? WHERE "
              "(Nummer = ?) AND (DokArt = ?)",
              [&](sqlite3_stmt* q) {
                  sqlite3_bind_double(q, 1, offen - 10);
                  sqlite3_bind_double(q, 2, bezahlt + 10);
                  sqlite3_bind_double(q, 3, skonto);
                  sqlite3_bind_double(q, 4, Today());
                  item(q, 5);
              });
    // Belongs to the same transaction as the changed amounts, so the journal entry and the balance
    // are committed together or not at all.
    Reused(lite,
              "INSERT INTO Journal (Buchungsart, Buchungstext, Rechnungsnummer, DokArt, Datum, BetragBrutto, "
              "BetragSkonto, KopfFeld1) VALUES ('ZE', ?, ?, 'R', ?, 10, 0, '')",
              [&](sqlite3_stmt* q) {
                  const std::string text = "ZE zu Rechnung: " + std::to_string(number);
                  sqlite3_bind_text(q, 1, text.c_str(), -1, SQLITE_TRANSIENT);
                  sqlite3_bind_int(q, 2, number);
                  sqlite3_bind_double(q, 3, Today());
              });
    bench_support::Exec(lite, "COMMIT");
    return s.Elapsed();
}

// The price change's new price.
double NewPrice(double old) {
    // Uses the application's own price arithmetic, so that both databases get equal prices. The 3
    // per cent and the rounding repeat what EnginePrice enters in the form and must stay in step
    // with it.
    masterdata::TPreisAenderung a;
    a.Prozent = Currency::FromInt(3);
    a.Runden = true;
    return rtl::RoundCurrency(masterdata::PreisAendern(Currency::FromDouble(old), a), 2).ToDouble();
}

// Stands in for the user so that the application's forms run through without waiting. Messages are
// answered with yes and dialogs with OK, the save dialog gets a prepared file name, and the open
// and colour dialogs are cancelled.
class Answers : public ui::IMessageService, public ui::IDialogRunner {
public:
    int Show(const ui::TMessage& m) override {
        // Only the latest message is kept. EnginePrice looks in it for the number of changed
        // articles.
        last = m.Text;
        return ui::mrYes;
    }
    int ShowModal(QDialog&) override { return ui::mrOk; }
    bool OpenFileName(QWidget*, const QString&, const QString&, QString&) override { return false; }
    bool SaveFileName(QWidget*, const QString&, const QString&, QString& name) override {
        // The name is set by main and lies in the temporary folder. Returning true tells the
        // caller that a file was chosen.
        name = file;
        return true;
    }
    bool ChooseColor(QWidget*, QColor&, QList<QColor>&) override { return false; }
    rtl::AnsiString last;
    QString file;
};

// Drives the real form: the fields are filled before the clock starts, and the click returns only
// when its handler is done. Each pass raises the prices that the pass before it left behind, and
// so does SqlitePrice on its side.
Times EnginePrice(Client& c, Answers& answers) {
    masterdata::TFKalkulation& k = c.h.Formular<masterdata::TFKalkulation>();
    k.show();
    k.Controls().EdProzent->setText(QStringLiteral("3"));
    k.Controls().CBRunden->setChecked(true);
    Stopwatch s;
    k.Controls().SBStart->click();
    const Times t = s.Elapsed();
    k.done(0);
    // The closing message must contain the full number of articles, 20000. A run that changed
    // fewer of them would not count as a result.
    bench_support::Check(answers.last.find(std::to_string(kArticles)) != rtl::AnsiString::npos, "price change");
    return t;
}

Times SqlitePrice(Client& c) {
    sqlite3* lite = c.lite;
    Stopwatch s;
    sqlite3_stmt* read = bench_support::Prepare(lite, "SELECT Nummer, VK FROM Artikel ORDER BY Nummer");
    sqlite3_stmt* write = bench_support::Prepare(lite, "UPDATE Artikel SET VK = ?, PreisVom = ? WHERE Nummer = ?");
    bench_support::Exec(lite, "BEGIN");
    int changed = 0;
    // Reads and writes the same table on one connection. The update leaves Nummer alone, by which
    // the rows are ordered, so the walk is not disturbed and meets each article once. The count
    // after the loop confirms it.
    while (sqlite3_step(read) == SQLITE_ROW) {
        sqlite3_bind_double(write, 1, NewPrice(sqlite3_column_double(read, 1)));
        sqlite3_bind_double(write, 2, Today());
        // The pointer belongs to the reading statement and is valid only until that one moves on,
        // so the value is copied into the writing statement.
        sqlite3_bind_text(write, 3, reinterpret_cast<const char*>(sqlite3_column_text(read, 0)), -1,
                          SQLITE_TRANSIENT);
        bench_support::Check(sqlite3_step(write) == SQLITE_DONE, "sqlite price");
        sqlite3_reset(write);
        ++changed;
    }
    bench_support::Exec(lite, "COMMIT");
    sqlite3_finalize(read);
    sqlite3_finalize(write);
    const Times t = s.Elapsed();
    bench_support::Check(changed == kArticles, "sqlite prices");
    return t;
}

constexpr int kJournalYear = 2025;

Times EngineJournal(Client& c, int& rows) {
    accounting::TFRABuchStart& f = c.h.Formular<accounting::TFRABuchStart>();
    f.show();
    // The period, the separator and the text delimiter match what SqliteJournal uses in its query
    // and its transfer file. They are set before the clock starts.
    f.Controls().DateVon1->setDate(QDate(kJournalYear, 11, 1));
    f.Controls().DateBis1->setDate(QDate(kJournalYear, 11, 30));
    f.Controls().CBFeld->setEditText(QStringLiteral(";"));
    f.Controls().CBText->setEditText(QStringLiteral("\""));
    f.Controls().CBUeb->setChecked(true);
    Stopwatch s;
    f.Auswahl();
    bench_support::Check(f.UebergabedateiSchreiben(), "transfer file");
    f.RABuchSQL.First();
    f.RABuch.Prepare();
    const QImage page = f.RABuch.PageImage(0, 96);
    const Times t = s.Elapsed();
    bench_support::Check(!page.isNull(), "journal page");
    // Has to be read before the query is closed below. main compares this count with the SQLite
    // side.
    rows = f.RABuchSQL.RecordCount();
    f.hide();
    f.RABuchSQL.Close();
    return t;
}

// Turns NULL into an empty string, since building a std::string from a null pointer is undefined.
std::string Column(sqlite3_stmt* q, int n) {
    const unsigned char* t = sqlite3_column_text(q, n);
    return t != nullptr ? reinterpret_cast<const char*>(t) : "";
}

// Covers the query and the transfer file. No page is drawn on this side, so the engine's time in
// this action includes work that has no counterpart here.
Times SqliteJournal(Client& c, int& rows) {
    Stopwatch s;
    // The order fixes the indexes used below: 0 to 5 are the leading fields, 6 is the gross, 7 to
    // 16 are the net slots, 17 to 26 the tax slots, and 27 and 28 the customer's two fields.
    std::string sql = "SELECT d.ID, d.DokArt, d.Nummer, d.Datum, d.Kundennummer, d.Kurzbez, d.GesBrutto";
    for (const char* n : {"Netto", "Ust"})
        for (int k = 0; k < 10; ++k) sql += std::string(", d.") + n + std::to_string(k);
    sql += ", k.UStID, k.LKZ FROM Dokumente d, Kunden k WHERE k.Nummer = d.Kundennummer AND d.Nummer > 0 AND "
           "d.Datum >= ? AND d.Datum <= ? AND d.DokArt IN ('R','G') ORDER BY d.Nummer, d.Datum";
    accounting::TUebergabeText text(accounting::UebergabeTrenner(";", "\""));
    text.Zeile(accounting::RABuchSpalten());
    rows = Statement(
        c.lite, sql,
        [&](sqlite3_stmt* q) {
            sqlite3_bind_double(q, 1, rtl::EncodeDate(kJournalYear, 11, 1));
            // The last day is included by <=, which is enough because the generated dates are
            // whole days.
            sqlite3_bind_double(q, 2, rtl::EncodeDate(kJournalYear, 11, 30));
        },
        [&](sqlite3_stmt* q) {
            std::vector<rtl::AnsiString> w = {Column(q, 1), std::to_string(sqlite3_column_int(q, 2)),
                                              rtl::FormatDateTime("dd.mm.yyyy", sqlite3_column_double(q, 3)),
                                              Column(q, 4), Column(q, 5)};
            // Twenty-one amounts: the gross, ten net and ten tax values. They go through the
            // application's own formatting so that the text costs the same kind of work as in the
            // form.
            for (int col = 6; col < 27; ++col)
                w.push_back(accounting::BetragText(accounting::Geldwert(sqlite3_column_double(q, col))));
            w.push_back(Column(q, 27));
            w.push_back(Column(q, 28));
            text.Zeile(w);
        });
    // Written under its own name beside the engine's file, so neither overwrites the other.
    accounting::UebergabedateiSchreiben(c.folder + "/lite-journal.txt", text.Text());
    return s.Elapsed();
}

// Both sides run this same text. SqliteDunning reads the columns by position, 2 for the date, 5
// for the open amount and 9 for the days allowed, so their order must not change. Amounts up to a
// tenth of a cent count as settled.
constexpr const char* kDunningQuery =
    "select Kundennummer,Kurzbez,Datum,Nummer,GesBrutto,offen,BezahltBrutto,BezahltSkonto,LetzteMahnung,Nettotage,"
    "Mahnstufe,Auftragsnummer from Dokumente where (Nummer>0)and(Offen > 0.001)and(DokArt='R') order by "
    "Kurzbez,Mahnstufe DESC,Nummer,Datum";

Times EngineDunning(Client& c, int& rows) {
    shell::TFormHaupt& h = c.h;
    accounting::TFMahnwesenStart& f = h.Formular<accounting::TFMahnwesenStart>();
    f.resize(900, 680);
    Ui::TFMahnwesenStart& ui = f.Controls();
    ui.CBMahnzinsen->setChecked(true);
    ui.CBMahngebuehr->setChecked(true);
    Stopwatch s;
    // The selection is opened in the main form's shared query before the dunning form is shown. It
    // stays open through all the steps and is closed only after the form.
    shell::SqlSetzen(h.TmpQuery, kDunningQuery);
    h.TmpQuery.Open();
    f.show();
    // Lets the pending show and paint events run now, so that drawing the form is part of the
    // measured time.
    QApplication::processEvents();
    ui.SBWeiter->click();
    QApplication::processEvents();
    // Taken after the first step has been clicked, from the grid rather than from the query, so
    // the figure is what the form lists as overdue.
    rows = ui.SGMahn->rowCount();
    ui.SBkeine1->click();
    f.SGKundenSelectCell(0, 1);
    ui.SBWeiter->click();
    ui.BitBtn1->click();
    QApplication::processEvents();
    const Times t = s.Elapsed();
    f.done(0);
    h.TmpQuery.Close();
    return t;
}

// Runs the selection twice, first to add up the open amounts per customer and then to make the
// texts of the overdue rows. The letter of one customer follows from three further queries.
Times SqliteDunning(Client& c, int& rows) {
    const rtl::TDateTime today = Today();
    Stopwatch s;
    // The customers and their sums, then every overdue invoice's texts.
    std::map<std::string, Currency> sums;
    size_t length = 0;
    rows = 0;
    for (bool texts : {false, true}) {
        Statement(c.lite, kDunningQuery, {}, [&](sqlite3_stmt* q) {
            const double date = sqlite3_column_double(q, 2);
            // An invoice is overdue from the day after its term. With 14 days, one of 25.11.2026
            // is overdue on 10.12.2026, and one of 26.11.2026 is not yet.
            if (!(today > date + sqlite3_column_int(q, 9))) return;
            const std::string customer = Column(q, 0);
            if (!texts) {
                sums[customer] += Currency::FromDouble(sqlite3_column_double(q, 5));
                return;
            }
            ++rows;
            for (int col = 0; col < 12; ++col) length += Column(q, col).size();
            length += rtl::FormatDateTime("dd.mm.yyyy", date).size();
        });
    }
    // The first customer's letter: the customer, the text modules, the rows.
    const std::string first = sums.empty() ? "" : sums.begin()->first;
    Statement(c.lite, "SELECT * FROM Kunden WHERE Nummer = ?",
              [&](sqlite3_stmt* q) { sqlite3_bind_int(q, 1, std::atoi(first.c_str())); },
              [&](sqlite3_stmt* q) { length += ReadRow(q); });
    for (const char* name : {"Vortext Mahnung3", "Endtext Mahnung3"}) {
        Statement(c.lite, "SELECT Text FROM Textbausteine WHERE KurzBez = ?",
                  [&](sqlite3_stmt* q) { sqlite3_bind_text(q, 1, name, -1, SQLITE_STATIC); },
                  [&](sqlite3_stmt* q) { length += ReadRow(q); });
    }
    Statement(c.lite,
              "SELECT Datum, Nummer, GesBrutto, Offen, Mahnstufe FROM Dokumente WHERE Kundennummer = ? AND "
              "Offen > 0.001 AND DokArt = 'R' ORDER BY Mahnstufe DESC, Nummer",
              [&](sqlite3_stmt* q) { sqlite3_bind_text(q, 1, first.c_str(), -1, SQLITE_TRANSIENT); },
              [&](sqlite3_stmt* q) { length += ReadRow(q); });
    const Times t = s.Elapsed();
    bench_support::Check(length > 0, "sqlite dunning");
    return t;
}

// 100 invoices of 10 positions in the middle of the numbers, naming 200
// articles.
std::string DistinctQuery(int documents) {
    // With 100,000 documents this is invoice 8334 to 8433, giving 1,000 positions. A hundred
    // consecutive numbers run through the 20 article blocks five times and so name 200 articles.
    // Below about 1,200 documents the range reaches past the last generated invoice and finds
    // fewer rows.
    const int first = documents / 12 + 1;
    return "SELECT DISTINCT ArtNr FROM Positionen WHERE Dokument BETWEEN " + std::to_string(first) + " AND " +
           std::to_string(first + 99) + " AND DokArt = 'R'";
}

Times EngineDistinct(Client& c, int& rows) {
    dac::TZadQuery& q = c.h.qreadonly;
    Stopwatch s;
    // The query object belongs to the main form and may still be open from another use, so it is
    // closed before it gets a new text.
    q.Close();
    shell::SqlSetzen(q, DistinctQuery(c.documents));
    q.Open();
    rows = 0;
    size_t bytes = 0;
    for (; !q.Eof(); q.Next()) {
        bytes += q.Fields()[0]->AsString().size();
        ++rows;
    }
    q.Close();
    const Times t = s.Elapsed();
    bench_support::Check(bytes > 0, "distinct");
    return t;
}

Times SqliteDistinct(Client& c, int& rows) {
    Stopwatch s;
    size_t bytes = 0;
    rows = Statement(c.lite, DistinctQuery(c.documents), {}, [&](sqlite3_stmt* q) { bytes += Column(q, 0).size(); });
    const Times t = s.Elapsed();
    bench_support::Check(bytes > 0, "sqlite distinct");
    return t;
}

// ---- The table -----------------------------------------------------------------------------

struct Result {
    // name selects and labels the action, while what is the label on the comparison line. target
    // is only printed beside the figures, and nothing here tests whether it was met.
    const char* name;
    const char* what;
    const char* target;
    Times engine;
    Times sqlite;
    std::string note;
};

void PrintTable(const std::vector<Result>& results, int documents) {
    std::printf("\n%d documents, %d positions, %d customers, %d articles; medians of %d\n", documents,
                documents * kPositions, kCustomers, kArticles, kPasses);
    std::printf("%-9s %10s %10s %10s %10s %7s %7s  %-18s %s\n", "action", "engine ms", "cpu ms", "SQLite ms",
                "cpu ms", "wall", "cpu", "target", "");
    for (const Result& r : results) {
        // Times are kept in seconds and shown in milliseconds. The ratio is SQLite's time over the
        // engine's, so 3 ms against 6 ms gives 0.50 and values above 1 mean that the engine is
        // faster. An engine time of 0 prints 0 instead of dividing by it.
        std::printf("%-9s %10.2f %10.2f %10.2f %10.2f %7.2f %7.2f  %-18s %s\n", r.name, r.engine.wall * 1000,
                    r.engine.cpu * 1000, r.sqlite.wall * 1000, r.sqlite.cpu * 1000,
                    r.engine.wall > 0 ? r.sqlite.wall / r.engine.wall : 0,
                    r.engine.cpu > 0 ? r.sqlite.cpu / r.engine.cpu : 0, r.target, r.note.c_str());
    }
    for (const Result& r : results) bench_support::PrintComparison(r.what, r.engine, r.sqlite);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when the QApplication is constructed, so this has to come first. A
    // value that is already set is respected, which allows the forms to be shown on a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench_support::SteadyHeap();
    const int documents = argc > 1 ? std::atoi(argv[1]) : 100000;
    // The actions follow the number of documents, so naming one requires giving the number as
    // well. With fewer than two arguments std::min keeps the range empty, and an empty set selects
    // all actions.
    std::set<std::string> chosen(argv + std::min(argc, 2), argv + argc);
    const auto wanted = [&](const char* name) { return chosen.empty() || chosen.count(name) > 0; };
    // Fixes the application's clock to the day the data is made for. Otherwise the number of
    // overdue invoices would depend on the day of the run.
    shell::SetToday(Today());
    Answers answers;
    // Has to be in place before a form opens a message or dialog, since nobody is there to answer
    // it.
    ui::SetMessageService(&answers);
    ui::SetDialogRunner(&answers);
    // Declared before the try block, so the folder outlives the main form and the databases that
    // keep their files in it.
    bench_support::TempFolder dir;
    answers.file = QString::fromStdString(dir.Path() + "/RABuch.txt");
    std::vector<Result> results;
    int result = 0;
    try {
        shell::TFormHaupt h;
        h.Mandant = "Bench";
        testsupport::ClientVerbinden(h, dir.Path());
        Stopwatch fill;
        FillEngine(h, documents);
        const Times engineFill = fill.Elapsed();
        Stopwatch liteFill;
        sqlite3* lite = FillSqlite(dir.Path() + "/lite.db", documents);
        const Times sqliteFill = liteFill.Elapsed();
        std::printf("filled: engine %.1f s (cpu %.1f s), SQLite %.1f s (cpu %.1f s)\n", engineFill.wall,
                    engineFill.cpu, sqliteFill.wall, sqliteFill.cpu);
        int letters = 0;
        // What is registered here only raises a counter, so a request for this form opens no
        // window. It refers to a local variable and is taken out again before the databases are
        // closed.
        shell::RegisterForm("TFPreview", [&] { ++letters; });
        Client c{h, lite, dir.Path(), documents};
        // Called after the fill, so the bulk insert is not slowed by it while the measured actions
        // commit under the engine's conditions.
        bench_support::SyncCommitsLikeTheEngine(lite);
        // BELVORA_SAVE_CALLS=engine:N or sqlite:N: only N saves on that side
        // after the fill, for save_syscalls.sh, which counts the system calls
        // of two such runs under strace and divides the difference.
        if (const char* calls = std::getenv("BELVORA_SAVE_CALLS"); calls != nullptr && *calls != 0) {
            // "sqlite:10" gives ten saves on SQLite, and "engine" without a colon gives one save
            // on the engine. Any side other than "sqlite" runs the engine.
            const std::string spec(calls);
            const size_t colon = spec.find(':');
            const std::string side = spec.substr(0, colon);
            const int saves = colon == std::string::npos ? 1 : std::atoi(spec.c_str() + colon + 1);
            Times total{};
            for (int i = 0; i < saves; ++i) {
                const Times t = side == "sqlite" ? SqliteSave(c) : EngineSave(c);
                total.wall += t.wall;
                total.cpu += t.cpu;
            }
            std::printf("%s: %d saves, %.3f ms wall, %.3f ms cpu each\n", side.c_str(), saves,
                        saves > 0 ? total.wall * 1000 / saves : 0.0, saves > 0 ? total.cpu * 1000 / saves : 0.0);
            // This branch leaves main early, so it repeats the closing steps of the normal run.
            shell::RegisterForm("TFPreview", nullptr);
            sqlite3_close(lite);
            h.Datenbank.Close();
            ui::SetMessageService(nullptr);
            ui::SetDialogRunner(nullptr);
            return 0;
        }
        const auto run = [&](const char* name, const char* what, const char* target,
                             const std::function<Times()>& engine, const std::function<Times()>& sqlite,
                             const std::function<std::string()>& note = {}) {
            if (!wanted(name)) return;
            std::vector<Times> e, s;
            // The two sides take turns within a pass, so the state they share, such as the payment
            // index, advances for both together.
            for (int pass = 0; pass < kPasses; ++pass) {
                e.push_back(engine());
                s.push_back(sqlite());
            }
            // The note is made only after the passes, because it reads the row counts that the
            // last one left behind.
            results.push_back({name, what, target, bench_support::Median(e), bench_support::Median(s),
                               note ? note() : ""});
            std::fprintf(stderr, "%s done\n", name);
        };
        run("save", "save an invoice of 20 positions", ">= 0.3, < 15 ms", [&] { return EngineSave(c); },
            [&] { return SqliteSave(c); });
        // Without the save action there is no invoice to load, so one is written on each side
        // first. These two saves do not appear in the table.
        if (wanted("load") && c.savedId == 0) {
            EngineSave(c);
            SqliteSave(c);
        }
        run("load", "load a document of 20 positions", ">= 0.3", [&] { return EngineLoad(c); },
            [&] { return SqliteLoad(c); });
        // Shared by the four actions that report rows. Each of them sets both counts anew in every
        // pass before its note is made.
        int engineRows = 0, sqliteRows = 0;
        const auto rowsNote = [&] {
            // Different row counts mean that the two sides did not do the same work. The run goes
            // on and still prints its table, but the program ends with exit code 1.
            if (engineRows != sqliteRows) result = 1;
            return std::to_string(engineRows) + " / " + std::to_string(sqliteRows) + " rows";
        };
        run("list", "document list of one year", ">= 0.3", [&] { return EngineList(c, engineRows); },
            [&] { return SqliteList(c, sqliteRows); }, rowsNote);
        run("payment", "one payment against an open item", ">= 0.3",
            [&] { return EnginePayment(c); },
            [&] {
                const Times t = SqlitePayment(c);
                // Moves on only now that both sides have paid, so the next pass takes the next
                // older open invoice on both. Raising it earlier would make the two sides pay
                // different invoices.
                ++c.payments;
                return t;
            });
        run("price", "price change of 20,000 articles", ">= 0.3", [&] { return EnginePrice(c, answers); },
            [&] { return SqlitePrice(c); });
        run("journal", "a month of the outgoing journal", "-", [&] { return EngineJournal(c, engineRows); },
            [&] { return SqliteJournal(c, sqliteRows); }, rowsNote);
        run("dunning", "a dunning run", "-", [&] { return EngineDunning(c, engineRows); },
            [&] { return SqliteDunning(c, sqliteRows); }, rowsNote);
        run("distinct", "DISTINCT over 1,000 rows giving 200", ">= 0.5",
            [&] { return EngineDistinct(c, engineRows); }, [&] { return SqliteDistinct(c, sqliteRows); },
            rowsNote);
        shell::RegisterForm("TFPreview", nullptr);
        // The kept statements have to be freed while the connection is still open, and
        // sqlite3_close needs them gone.
        FreeKept();
        sqlite3_close(lite);
        h.Datenbank.Close();
        // Printed after both databases are closed. If an action throws, control goes to the
        // handler below and no table appears.
        PrintTable(results, documents);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        result = 1;
    }
    // answers is local to main, so both hooks are cleared before it is destroyed. The failure path
    // comes through here as well.
    ui::SetMessageService(nullptr);
    ui::SetDialogRunner(nullptr);
    return result;
}
