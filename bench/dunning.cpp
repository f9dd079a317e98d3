// Dunning over 20,000 overdue invoices of 2,000 customers (customer 10000
// with 100 of them): (a) the form opened (the overdue-invoice query run on
// the main form's TmpQuery, the customer grid filled), (b) "Weiter" with
// every customer chosen (the invoice grid filled), (c) "Start" for customer
// 10000 alone up to the preview (a stand-in that does nothing). Beside them
// SQLite on the same rows (file on disk, WAL, synchronous FULL): (a) the
// same query walked and summed per customer, (b) the same query walked and
// each row's 13 texts made, (c) the customer and the two text modules read
// and the customer's 100 rows walked.
//
//   bench_dunning [invoices]   (default 20000)

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>

#include <cstdio>
#include <string>
#include <unordered_map>

#include "app/accounting/accounting_forms.h"
#include "app/accounting/mahnwesen.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/message_service.h"
#include "tests/app/shell/main_form_client.h"
#include "ui_TFMahnwesenStart.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;

// Customers are numbered 10000 to 11999, and both fills create exactly these. KundeVon spreads the
// remaining invoices over kKunden - 1 = 1999 numbers, so a change here moves both sides together.
constexpr int kKunden = 2000;
// The first 100 invoices belong to customer 10000. A run started with fewer invoices than this
// gives all of them to that customer.
constexpr int kEigene = 100;
// Pass 0 is run but not recorded, so five passes count for the best times.
constexpr int kPasses = 6;
// The same text runs on TmpQuery and in SqliteWalk, which reads its columns by position (0
// Kundennummer, 2 Datum, 5 offen, 9 Nettotage and so on). Moving a column here means changing
// those indexes too. Sorting by Kurzbez also puts "Kunde 10000" on top, which main needs when it
// picks the first customer row.
constexpr const char* kAbfrage =
    "select Kundennummer,Kurzbez,Datum,Nummer,GesBrutto,offen,BezahltBrutto,BezahltSkonto,LetzteMahnung,Nettotage,"
    "Mahnstufe,Auftragsnummer from Dokumente where (Nummer>0)and(Offen > 0.001)and(DokArt='R') order by "
    "Kurzbez,Mahnstufe DESC,Nummer,Datum";

// Answers every message with mrOk at once, so that no dialog waits for a user in the middle of a
// timed step.
class Ok : public ui::IMessageService {
public:
    int Show(const ui::TMessage&) override { return ui::mrOk; }
};

// Invoice i: customer 10000 for the first 100, the others spread over the
// rest; level 0..2, dated in 2025 (all overdue on 20.04.2026).
int KundeVon(int i) { return i < kEigene ? 10000 : 10001 + i % (kKunden - 1); }
// Amounts run from 10.5 to 5009.5, so every invoice passes the query's Offen > 0.001. Invoice 200
// gives 7400 % 5000 = 2400 and thus 2410.5. The half is exact in binary, so both stores hold the
// same value.
double Betrag(int i) { return 10 + (i * 37) % 5000 + 0.5; }
// Adds 0 to 299 whole days to 1.1.2025, so the last date is 27.10.2025. With 14 net days that
// invoice falls due on 10.11.2025, well before the fixed today.
rtl::TDateTime DatumVon(int i) { return rtl::EncodeDate(2025, 1, 1) + i % 300; }

// Writes the rows through the application's own table component, one object serving three tables
// in turn. It is closed before each change of table name. The values must match those in
// SqliteFuellen, or the two sides no longer do the same work.
void Fuellen(shell::TFormHaupt& h, int rechnungen) {
    // One transaction covers all three tables, so their rows are committed together at the end.
    h.Datenbank.StartTransaction();
    dac::TZadTable t(nullptr);
    t.SetDatabaseName(h.Datenbank.DatabaseName());
    t.SetTableName("Kunden");
    t.Open();
    for (int k = 0; k < kKunden; ++k) {
        t.Append();
        t.FieldByName("Nummer")->SetAsInteger(10000 + k);
        t.FieldByName("Kurzbez")->SetAsString("Kunde " + std::to_string(10000 + k));
        t.FieldByName("Name1")->SetAsString("Firma " + std::to_string(10000 + k));
        t.Post();
    }
    t.Close();
    t.SetTableName("Dokumente");
    t.Open();
    for (int i = 0; i < rechnungen; ++i) {
        t.Append();
        t.FieldByName("Nummer")->SetAsInteger(100000 + i);
        t.FieldByName("DokArt")->SetAsString("R");
        // The customer number is text in Dokumente but an integer in Kunden. The SQLite tables
        // keep the same difference, which is why SqliteStart compares with 10000 once as a number
        // and once as a string.
        t.FieldByName("Kundennummer")->SetAsString(std::to_string(KundeVon(i)));
        t.FieldByName("Kurzbez")->SetAsString("Kunde " + std::to_string(KundeVon(i)));
        t.FieldByName("Datum")->SetAsDateTime(DatumVon(i));
        t.FieldByName("NettoTage")->SetAsInteger(14);
        // Levels repeat 0, 1, 2, so customer 10000 has 34 invoices of level 0 and 33 each of
        // levels 1 and 2.
        t.FieldByName("Mahnstufe")->SetAsInteger(i % 3);
        t.FieldByName("GesBrutto")->SetAsFloat(Betrag(i));
        t.FieldByName("Offen")->SetAsFloat(Betrag(i));
        t.FieldByName("BezahltBrutto")->SetAsFloat(0);
        t.FieldByName("BezahltSkonto")->SetAsFloat(0);
        t.FieldByName("Auftragsnummer")->SetAsInteger(i);
        t.FieldByName("Lieferort")->SetAsInteger(0);
        t.Post();
    }
    t.Close();
    t.SetTableName("Textbausteine");
    t.Open();
    // Makes six modules, a Vortext and an Endtext for each of the levels 1 to 3. The level is
    // appended without a space, as in "Vortext Mahnung3".
    for (int s = 1; s <= 3; ++s) {
        for (const char* art : {"Vortext Mahnung", "Endtext Mahnung"}) {
            t.Append();
            t.FieldByName("KurzBez")->SetAsString(art + std::to_string(s));
            t.FieldByName("Text")->SetAsString("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 " +
                                                std::string(art) + "\\par}");
            t.Post();
        }
    }
    t.Close();
    h.Datenbank.Commit();
    // Runs after the commit and so outside the fill's transaction. An UPDATE changes only rows
    // that exist, so Globals must already have its row.
    testsupport::Ausfuehren(h, "UPDATE Globals SET mz1 = 5, mz2 = 6, mz3 = 8, mg1 = 2.5, mg2 = 5, mg3 = 10");
}

// Builds the comparison database with the same customers and invoices and returns the open handle.
// The caller owns it and has to close it.
sqlite3* SqliteFuellen(const std::string& pfad, int rechnungen) {
    sqlite3* lite = nullptr;
    bench_support::Check(sqlite3_open(pfad.c_str(), &lite) == SQLITE_OK, "sqlite open");
    // Both settings must come before BEGIN, since SQLite cannot switch to WAL inside a
    // transaction.
    bench_support::Exec(lite, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    // Kunden and Textbausteine have an index on the column they are looked up by. Dokumente has
    // none, so each query on it reads the whole table.
    bench_support::Exec(lite,
                        "CREATE TABLE Kunden (Nummer INTEGER, Kurzbez TEXT, Name1 TEXT, Name2 TEXT, ASP TEXT, "
                        "Strasse TEXT, PLZ TEXT, Ort TEXT);"
                        "CREATE INDEX KNummer ON Kunden(Nummer);"
                        "CREATE TABLE Textbausteine (KurzBez TEXT, Text TEXT);"
                        "CREATE INDEX TKBez ON Textbausteine(KurzBez);"
                        "CREATE TABLE Dokumente (Nummer INTEGER, DokArt TEXT, Kundennummer TEXT, Kurzbez TEXT, Datum "
                        "REAL, NettoTage INTEGER, Mahnstufe INTEGER, GesBrutto REAL, Offen REAL, BezahltBrutto REAL, "
                        "BezahltSkonto REAL, LetzteMahnung REAL, Auftragsnummer INTEGER);");
    // Without this each INSERT would be a transaction of its own, and synchronous FULL would make
    // it wait for the disk.
    bench_support::Exec(lite, "BEGIN");
    sqlite3_stmt* k = bench_support::Prepare(lite, "INSERT INTO Kunden VALUES (?, ?, ?, '', '', '', '', '')");
    for (int i = 0; i < kKunden; ++i) {
        const std::string kurz = "Kunde " + std::to_string(10000 + i);
        const std::string name = "Firma " + std::to_string(10000 + i);
        sqlite3_bind_int(k, 1, 10000 + i);
        // SQLITE_TRANSIENT makes SQLite copy the text. The strings die at the end of each turn,
        // while the binding survives sqlite3_reset.
        sqlite3_bind_text(k, 2, kurz.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(k, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(k);
        sqlite3_reset(k);
    }
    sqlite3_finalize(k);
    // Eight values are bound; the rest is the same for each invoice. LetzteMahnung stays NULL, so
    // SqliteWalk puts in a fixed date text instead of reading it.
    sqlite3_stmt* d = bench_support::Prepare(
        lite, "INSERT INTO Dokumente VALUES (?, 'R', ?, ?, ?, 14, ?, ?, ?, 0, 0, NULL, ?)");
    for (int i = 0; i < rechnungen; ++i) {
        const std::string kunde = std::to_string(KundeVon(i));
        const std::string kurz = "Kunde " + kunde;
        sqlite3_bind_int(d, 1, 100000 + i);
        sqlite3_bind_text(d, 2, kunde.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(d, 3, kurz.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(d, 4, DatumVon(i));
        sqlite3_bind_int(d, 5, i % 3);
        sqlite3_bind_double(d, 6, Betrag(i));
        sqlite3_bind_double(d, 7, Betrag(i));
        sqlite3_bind_int(d, 8, i);
        sqlite3_step(d);
        sqlite3_reset(d);
    }
    sqlite3_finalize(d);
    // A dummy text is enough here, because SqliteStart only checks that the row is found and does
    // not read its text.
    bench_support::Exec(lite,
                        "INSERT INTO Textbausteine VALUES ('Vortext Mahnung1', 'x'), ('Endtext Mahnung1', 'x'), "
                        "('Vortext Mahnung2', 'x'), ('Endtext Mahnung2', 'x'), ('Vortext Mahnung3', 'x'), "
                        "('Endtext Mahnung3', 'x')");
    bench_support::Exec(lite, "COMMIT");
    return lite;
}

// Turns an amount into text by way of Currency, rounded to two decimals and shown with two.
std::string Fest(double x) { return rtl::RoundCurrency(rtl::Currency::FromDouble(x), 2).Format(2); }

// (a) and (b) on SQLite: the query walked, summed per customer (a) or
// every row's texts made (b).
void SqliteWalk(sqlite3* lite, bool texte, rtl::TDateTime heute) {
    // Prepared anew on each call, so the measured time includes parsing the query as well as
    // sorting its rows.
    sqlite3_stmt* q = bench_support::Prepare(lite, kAbfrage);
    std::unordered_map<std::string, rtl::Currency> summen;
    size_t laenge = 0;
    while (sqlite3_step(q) == SQLITE_ROW) {
        const double datum = sqlite3_column_double(q, 2);
        // The query does not test the due date, so it is done here. The comparison is strict: an
        // invoice due today is not yet overdue. With the filled data no row is dropped.
        if (!(heute > datum + sqlite3_column_int(q, 9))) continue;
        // Copied at once, because SQLite's pointer is only valid until the next step. Both fills
        // set Kundennummer and Kurzbez on each row, so neither is NULL, which std::string could
        // not take.
        const std::string kunde = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
        if (!texte) {
            summen[kunde] += rtl::Currency::FromDouble(sqlite3_column_double(q, 5));
            continue;
        }
        const std::string zeile[] = {" x", kunde, reinterpret_cast<const char*>(sqlite3_column_text(q, 1)),
                                     rtl::FormatDateTime("dd.mm.yyyy", datum), std::to_string(sqlite3_column_int(q, 3)),
                                     Fest(sqlite3_column_double(q, 4)), Fest(sqlite3_column_double(q, 5)),
                                     std::to_string(sqlite3_column_int(q, 10)), Fest(sqlite3_column_double(q, 6)),
                                     Fest(sqlite3_column_double(q, 7)), "01.01.1900",
                                     std::to_string(sqlite3_column_int(q, 9)), std::to_string(sqlite3_column_int(q, 11))};
        // Adding up the lengths gives the texts a use and the check below something to test.
        for (const std::string& s : zeile) laenge += s.size();
    }
    sqlite3_finalize(q);
    // Shows that the walk really met rows. With no invoices either form of the check fails.
    bench_support::Check(texte ? laenge > 0 : !summen.empty(), "sqlite walk");
}

// (c) on SQLite: the customer, both text modules, the customer's rows.
void SqliteStart(sqlite3* lite) {
    sqlite3_stmt* k = bench_support::Prepare(lite, "SELECT * FROM Kunden WHERE Nummer = 10000");
    bench_support::Check(sqlite3_step(k) == SQLITE_ROW, "customer");
    sqlite3_finalize(k);
    // Level 3 is one above the highest level stored on the invoices.
    for (const char* name : {"Vortext Mahnung3", "Endtext Mahnung3"}) {
        sqlite3_stmt* t = bench_support::Prepare(lite, "SELECT Text FROM Textbausteine WHERE KurzBez = ?");
        sqlite3_bind_text(t, 1, name, -1, SQLITE_STATIC);
        bench_support::Check(sqlite3_step(t) == SQLITE_ROW, "text module");
        sqlite3_finalize(t);
    }
    // Filters by customer only. The conditions of kAbfrage can be left out because each filled row
    // meets them.
    sqlite3_stmt* q = bench_support::Prepare(
        lite, "SELECT Datum, Nummer, GesBrutto, Offen, Mahnstufe FROM Dokumente WHERE Kundennummer = '10000' ORDER BY "
              "Mahnstufe DESC, Nummer");
    rtl::Currency summe;
    while (sqlite3_step(q) == SQLITE_ROW) summe += rtl::Currency::FromDouble(sqlite3_column_double(q, 3));
    sqlite3_finalize(q);
    bench_support::Check(summe > rtl::Currency(), "rows");
}

}  // namespace

// Fills both stores in one temporary folder, then in each pass times the three steps on the form
// and the three SQLite counterparts, and finally prints the best times side by side.
int main(int argc, char** argv) {
    // Lets the program run without a display, unless the caller has chosen a platform. It must be
    // set before QApplication is made, which reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rechnungen = argc > 1 ? std::stoi(argv[1]) : 20000;
    Ok ok;
    // The service is registered by address, so ok must live until the service is reset to null at
    // the end.
    ui::SetMessageService(&ok);
    const rtl::TDateTime heute = rtl::EncodeDate(2026, 4, 20);
    // A fixed day keeps the set of overdue invoices the same whenever the program is run.
    // SqliteWalk gets the same day as its argument.
    shell::SetToday(heute);
    // Declared outside the block below, so the folder outlives the main form and the SQLite handle
    // that have files in it.
    bench_support::TempFolder dir;
    Times oeffnen, weiter, start, liteOeffnen, liteWeiter, liteStart;
    int kundenzeilen = 0, mahnzeilen = 0, briefzeilen = 0;
    {
        shell::TFormHaupt h;
        testsupport::ClientVerbinden(h, dir.Path());
        Fuellen(h, rechnungen);
        sqlite3* lite = SqliteFuellen(dir.Path() + "/lite.db", rechnungen);
        int vorschauen = 0;
        // Takes the place of the preview: it counts the calls and notes how many rows the letter
        // has. It captures locals by reference and is therefore unregistered before the block
        // ends.
        shell::RegisterForm("TFPreview", [&] {
            ++vorschauen;
            briefzeilen = h.Dokument.Positionen.RowCount();
        });
        accounting::TFMahnwesenStart& f = h.Formular<accounting::TFMahnwesenStart>();
        f.resize(900, 680);
        Ui::TFMahnwesenStart& c = f.Controls();
        c.CBMahnzinsen->setChecked(true);
        c.CBMahngebuehr->setChecked(true);
        for (int pass = 0; pass < kPasses; ++pass) {
            // Step (a) covers setting and opening the query as well as showing the form. The query
            // must be open before show, as the form fills its customer grid from it.
            Stopwatch s;
            shell::SqlSetzen(h.TmpQuery, kAbfrage);
            h.TmpQuery.Open();
            f.show();
            // Handles the events that show has queued, so that painting falls inside the measured
            // time.
            QApplication::processEvents();
            const Times a = s.Elapsed();
            kundenzeilen = c.SGKunden->rowCount();

            Stopwatch w;
            c.SBWeiter->click();
            QApplication::processEvents();
            const Times b = w.Elapsed();
            mahnzeilen = c.SGMahn->rowCount();

            // Customer 10000 alone, chosen in step 1 (its row is the first).
            c.SBkeine1->click();
            // This choice and the second click on SBWeiter are preparation for step (c) and lie
            // outside its stopwatch.
            f.SGKundenSelectCell(0, 1);
            c.SBWeiter->click();
            Stopwatch st;
            c.BitBtn1->click();
            QApplication::processEvents();
            const Times d = st.Elapsed();

            // Closing the form and the query puts both back to the start, so the next pass opens
            // them afresh.
            f.done(0);
            h.TmpQuery.Close();
            Stopwatch la;
            SqliteWalk(lite, false, heute);
            const Times la_t = la.Elapsed();
            Stopwatch lb;
            SqliteWalk(lite, true, heute);
            const Times lb_t = lb.Elapsed();
            Stopwatch lc;
            SqliteStart(lite);
            const Times lc_t = lc.Elapsed();
            // Skips only the recording. Pass 0 has by now run all six steps and warmed both sides,
            // and it has counted one preview, which is why the check below expects kPasses and not
            // one less.
            if (pass == 0) continue;
            bench_support::KeepBest(oeffnen, a);
            bench_support::KeepBest(weiter, b);
            bench_support::KeepBest(start, d);
            bench_support::KeepBest(liteOeffnen, la_t);
            bench_support::KeepBest(liteWeiter, lb_t);
            bench_support::KeepBest(liteStart, lc_t);
        }
        bench_support::Check(vorschauen == kPasses, "one letter per pass");
        shell::RegisterForm("TFPreview", nullptr);
        sqlite3_close(lite);
        h.Datenbank.Close();
    }
    std::printf("%d overdue invoices of %d customers; customer rows %d, invoice rows %d, letter rows %d\n", rechnungen,
                kKunden, kundenzeilen, mahnzeilen, briefzeilen);
    bench_support::PrintComparison("(a) open: query and customer grid", oeffnen, liteOeffnen);
    bench_support::PrintComparison("(b) Weiter with every customer", weiter, liteWeiter);
    bench_support::PrintComparison("(c) Start for 100 invoices up to the preview", start, liteStart);
    ui::SetMessageService(nullptr);
    return 0;
}
