// Open items: 10,000 open invoices of one customer and 100,000 journal rows.
// (a) "Buchen" on the administration's debtor page (a full payment on the
// first row: the item's row and the journal row in one transaction) until
// the list is read again and its first row set up; (b) the customers'
// open-item list from the command until page 1 can be shown (all pages
// recorded, page 1 drawn). Beside them SQLite on the same rows (file on
// disk, WAL, synchronous FULL): (a) the same transaction plus the join
// read again up to the rows a grid shows, (b) the same list made from its
// rows through the report's need-data rows.
//
//   bench_open_items [items]   (default 10000)

#include <QApplication>
#include <QImage>

#include <cstdio>
#include <string>

#include "app/accounting/op_buchung.h"
#include "app/accounting/op_listen.h"
#include "app/accounting/op_verwaltung.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "tests/app/shell/main_form_client.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;

constexpr int kJournal = 100000;
// Pass 0 is a warm-up, which leaves five measured ones.
constexpr int kPasses = 6;

// Answers every question with Yes.
class Ja : public ui::IMessageService {
public:
    int Show(const ui::TMessage&) override { return ui::mrYes; }
};

// A template for the posting measured alone; main fills in the document number before each call.
// The amount of 1 lies below the smallest value Betrag can give (10.50), so it is less than any
// untouched item has open.
accounting::TOPBuchung Zahlung() {
    accounting::TOPBuchung b;
    b.Buchungsart = "ZE";
    b.JournalDokArt = "R";
    b.Datum = rtl::EncodeDate(2026, 12, 10);
    b.Zahlbetrag = rtl::Currency::FromInt(1);
    return b;
}

double Betrag(int i) {
    // Amounts run from 10.50 to 5009.50: i = 200 gives 7400 % 5000 = 2400, so 2410.50. Halves are
    // exact in binary, so both databases hold the same value without rounding.
    return 10 + (i * 37) % 5000 + 0.5;
}

// Fills the engine's side: one customer, his open invoices and the journal. SqliteFuellen has to
// use the same formulas, or the comparison loses its ground.
void Fuellen(shell::TFormHaupt& h, int posten) {
    testsupport::Ausfuehren(h, "INSERT INTO Kunden (Nummer, Kurzbez, Name1) VALUES (10001, 'Meier', 'Meier')");
    h.Datenbank.StartTransaction();
    {
        dac::TZadTable t(nullptr);
        t.SetDatabaseName(h.Datenbank.DatabaseName());
        t.SetTableName("Dokumente");
        t.Open();
        for (int i = 0; i < posten; ++i) {
            t.Append();
            t.FieldByName("Nummer")->SetAsInteger(1000 + i);
            t.FieldByName("DokArt")->SetAsString("R");
            t.FieldByName("Kundennummer")->SetAsString("10001");
            t.FieldByName("Kurzbez")->SetAsString("Meier");
            // The dates run from 1 January to 6 December 2026 (offset 339), all before the program
            // date of 10 December that main sets.
            t.FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(2026, 1, 1) + i % 340);
            t.FieldByName("NettoTage")->SetAsInteger(14);
            t.FieldByName("GesBrutto")->SetAsFloat(Betrag(i));
            // The open amount equals the gross amount and nothing is paid, so every invoice starts
            // as an open item.
            t.FieldByName("Offen")->SetAsFloat(Betrag(i));
            t.FieldByName("BezahltBrutto")->SetAsFloat(0);
            t.FieldByName("BezahltSkonto")->SetAsFloat(0);
            t.FieldByName("IstDauerrechnung")->SetAsBoolean(false);
            t.Post();
        }
        t.Close();
        t.SetTableName("Journal");
        t.Open();
        for (int i = 0; i < kJournal; ++i) {
            t.Append();
            t.FieldByName("Buchungsart")->SetAsString("ZE");
            t.FieldByName("Buchungstext")->SetAsString("Zahlung " + std::to_string(i));
            t.FieldByName("Rechnungsnummer")->SetAsInteger(i);
            t.FieldByName("DokArt")->SetAsString("R");
            t.FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(2025, 1, 1) + i % 365);
            t.FieldByName("BetragBrutto")->SetAsFloat(1);
            t.FieldByName("BetragSkonto")->SetAsFloat(0);
            t.FieldByName("KopfFeld1")->SetAsString("");
            t.Post();
        }
        t.Close();
    }
    h.Datenbank.Commit();
}

// Hands back an open connection that the caller has to close. Only the columns used by the
// statements of this benchmark are created.
sqlite3* SqliteFuellen(const std::string& pfad, int posten) {
    sqlite3* lite = nullptr;
    bench_support::Check(sqlite3_open(pfad.c_str(), &lite) == SQLITE_OK, "sqlite open");
    // Both settings have to come before BEGIN, as SQLite does not change them inside a
    // transaction.
    bench_support::Exec(lite, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    bench_support::Exec(lite,
                        "CREATE TABLE Kunden (Nummer INTEGER, Kurzbez TEXT);"
                        "CREATE TABLE Dokumente (Nummer INTEGER, DokArt TEXT, Kundennummer TEXT, Kurzbez TEXT, Datum "
                        "REAL, NettoTage INTEGER, GesBrutto REAL, Offen REAL, BezahltBrutto REAL, BezahltSkonto REAL, "
                        "BezahltAm REAL, GesNetto REAL, Auftragsnummer INTEGER);"
                        "CREATE INDEX NumArt ON Dokumente(DokArt, Nummer);"
                        "CREATE TABLE Journal (Buchungsart TEXT, Buchungstext TEXT, Rechnungsnummer INTEGER, DokArt "
                        "TEXT, Datum REAL, BetragBrutto REAL, BetragSkonto REAL, KopfFeld1 TEXT);"
                        "INSERT INTO Kunden VALUES (10001, 'Meier');");
    // One transaction for all rows; otherwise each insert would be a commit of its own, with a
    // sync to disk.
    bench_support::Exec(lite, "BEGIN");
    sqlite3_stmt* d = bench_support::Prepare(
        lite, "INSERT INTO Dokumente VALUES (?, 'R', '10001', 'Meier', ?, 14, ?, ?, 0, 0, NULL, 0, 0)");
    for (int i = 0; i < posten; ++i) {
        sqlite3_bind_int(d, 1, 1000 + i);
        sqlite3_bind_double(d, 2, rtl::EncodeDate(2026, 1, 1) + i % 340);
        sqlite3_bind_double(d, 3, Betrag(i));
        sqlite3_bind_double(d, 4, Betrag(i));
        sqlite3_step(d);
        sqlite3_reset(d);
    }
    sqlite3_finalize(d);
    sqlite3_stmt* j = bench_support::Prepare(lite, "INSERT INTO Journal VALUES ('ZE', ?, ?, 'R', ?, 1, 0, '')");
    for (int i = 0; i < kJournal; ++i) {
        const std::string text = "Zahlung " + std::to_string(i);
        // The string ends with the loop turn, so SQLite has to take its own copy.
        sqlite3_bind_text(j, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(j, 2, i);
        sqlite3_bind_double(j, 3, rtl::EncodeDate(2025, 1, 1) + i % 365);
        sqlite3_step(j);
        sqlite3_reset(j);
    }
    sqlite3_finalize(j);
    bench_support::Exec(lite, "COMMIT");
    return lite;
}

// One full payment on the first open item, then the list read again up to
// the rows a grid shows.
void SqliteBuchen(sqlite3* lite) {
    // IMMEDIATE takes the write lock at the start, so the read below and the update work on the
    // same state with no other writer in between.
    bench_support::Exec(lite, "BEGIN IMMEDIATE");
    // Each call settles the item it finds, so the next call finds the one after it: 1000 in the
    // first pass, 1001 in the second. The small limit of 0.001 keeps rounding remainders from
    // counting as open.
    sqlite3_stmt* erste = bench_support::Prepare(
        lite, "SELECT Nummer, Offen, BezahltBrutto, BezahltSkonto FROM Dokumente WHERE Nummer > 0 AND Offen > 0.001 "
              "AND DokArt IN ('R','G') ORDER BY Nummer LIMIT 1");
    bench_support::Check(sqlite3_step(erste) == SQLITE_ROW, "first item");
    // The values are read before the statement is finalized, because its row is gone afterwards.
    const int nummer = sqlite3_column_int(erste, 0);
    const double offen = sqlite3_column_double(erste, 1);
    const double bezahlt = sqlite3_column_double(erste, 2);
    sqlite3_finalize(erste);
    sqlite3_stmt* u = bench_support::Prepare(
        lite, "UPDATE Dokumente SET Offen = 0, BezahltBrutto = ?, BezahltAm = ? WHERE Nummer = ? AND DokArt = 'R'");
    // What was paid before is kept and the whole open amount added: item 1000 goes from 0 paid and
    // 10.50 open to 10.50 paid and 0 open.
    sqlite3_bind_double(u, 1, bezahlt + offen);
    sqlite3_bind_double(u, 2, rtl::EncodeDate(2026, 12, 10));
    sqlite3_bind_int(u, 3, nummer);
    sqlite3_step(u);
    sqlite3_finalize(u);
    // The journal row belongs to the same transaction, so the item is never settled without its
    // entry.
    sqlite3_stmt* j =
        bench_support::Prepare(lite, "INSERT INTO Journal VALUES ('ZE', 'ZE zu Rechnung', ?, 'R', ?, ?, 0, '')");
    sqlite3_bind_int(j, 1, nummer);
    sqlite3_bind_double(j, 2, rtl::EncodeDate(2026, 12, 10));
    sqlite3_bind_double(j, 3, offen);
    sqlite3_step(j);
    sqlite3_finalize(j);
    // With WAL and synchronous FULL the commit syncs the log to disk, which is part of the
    // measured time.
    bench_support::Exec(lite, "COMMIT");
    sqlite3_stmt* liste = bench_support::Prepare(
        lite, "SELECT * FROM Dokumente AS d, Kunden AS k WHERE d.Kundennummer = CAST(k.Nummer AS TEXT) AND "
              "d.Nummer > 0 AND d.Offen > 0.001 AND d.DokArt IN ('R','G') ORDER BY d.Nummer");
    // The loop body is empty as the stepping is done in the condition. It stops after 40 rows, or
    // earlier if fewer are open.
    for (int i = 0; i < 40 && sqlite3_step(liste) == SQLITE_ROW; ++i) {
    }
    // Ends the read after a partial run; an unfinished statement would keep its read transaction
    // open and stop the connection from closing.
    sqlite3_finalize(liste);
}

// The customers' list made from SQLite's rows: the same bands, filled from
// the row.
Times SqliteListe(sqlite3* lite, shell::TFormHaupt& h) {
    // Uses the same report class as the engine's side but replaces its source of rows, so the
    // layout work is the same and only the data access differs.
    accounting::TFOPListe liste(h.Datenbank, "Datum", shell::Today());
    // The callbacks address these columns by position: 1 is the date, 4 the days to pay, 6 the
    // gross and 7 the open amount. A changed order has to be followed in all of them.
    sqlite3_stmt* q = bench_support::Prepare(
        lite, "SELECT Nummer, Datum, Kundennummer, Kurzbez, NettoTage, DokArt, GesBrutto, Offen, Auftragsnummer FROM "
              "Dokumente WHERE Nummer > 0 AND Offen > 0.001 AND DokArt IN ('R','G') ORDER BY Datum, Nummer");
    // The report's own data set and run hooks are taken away, so the rows come from NeedData
    // alone.
    liste.DataSet = nullptr;
    liste.BeforeRun = nullptr;
    liste.AfterRun = nullptr;
    // Each call moves the statement on by one row and returns false at the end. FieldValue and the
    // detail band then read that current row, so nothing else may step q while the report runs.
    liste.NeedData = [q] { return sqlite3_step(q) == SQLITE_ROW; };
    liste.FieldValue = [q](const std::string& feld) {
        const char* namen[] = {"Nummer", "Datum", "Kundennummer", "Kurzbez"};
        for (int f = 0; f < 4; ++f) {
            if (feld == namen[f]) {
                // The date has to be handed over as a date; read as text it would be the bare day
                // number.
                if (f == 1) return db::TVariant(rtl::TDateTime(sqlite3_column_double(q, 1)));
                // Works because the position in namen equals the column number in the query.
                return db::TVariant(rtl::AnsiString(reinterpret_cast<const char*>(sqlite3_column_text(q, f))));
            }
        }
        if (feld == "Auftragsnummer") return db::TVariant(sqlite3_column_int(q, 8));
        // Any other field name gets an empty value.
        return db::TVariant();
    };
    // The band callbacks keep their state in these locals by reference, so they must stay alive
    // while Prepare runs.
    bool grau = false;
    rtl::Currency brutto, offen;
    liste.FindBand(report::BandKind::Detail)->BeforePrint = [&](report::Band& b) {
        // Switched before use, so the first row is grey, the second white, and so on.
        grau = !grau;
        b.color = grau ? QColor(0xE0, 0xE0, 0xE0) : QColor(Qt::white);
        // The due date is the invoice date plus the days to pay: 1 January 2026 and 14 days give
        // 15 January.
        const rtl::TDateTime faellig = sqlite3_column_double(q, 1) + sqlite3_column_int(q, 4);
        b.elements[4].text = ui::ToQt(rtl::FormatDateTime("dd.mm.yyyy", faellig));
        const rtl::Currency g = rtl::Currency::FromDouble(sqlite3_column_double(q, 6));
        const rtl::Currency o = rtl::Currency::FromDouble(sqlite3_column_double(q, 7));
        // The totals grow with each detail row as Currency values, and the summary band prints
        // them after the last one.
        brutto += g;
        offen += o;
        b.elements[5].text = QString::fromLatin1(reinterpret_cast<const char*>(sqlite3_column_text(q, 5)));
        b.elements[6].text = ui::ToQt(g.Format(2));
        b.elements[7].text = ui::ToQt(o.Format(2));
        return true;
    };
    liste.FindBand(report::BandKind::Summary)->BeforePrint = [&](report::Band& b) {
        b.elements[1].text = ui::ToQt(brutto.Format(2));
        b.elements[2].text = ui::ToQt(offen.Format(2));
        return true;
    };
    // Setting up the report and preparing the statement lie before the watch; reading the rows
    // falls into Prepare.
    Stopwatch s;
    liste.Prepare();
    const QImage seite1 = liste.PageImage(0, 96);
    const Times t = s.Elapsed();
    // The callbacks still hold q, so the statement may go only once the page is drawn and the
    // report does no more reading.
    sqlite3_finalize(q);
    bench_support::Check(!seite1.isNull(), "sqlite page 1");
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int posten = argc > 1 ? std::stoi(argv[1]) : 10000;
    Ja ja;
    ui::SetMessageService(&ja);
    // The same day as in Zahlung and SqliteBuchen, so all postings carry one date.
    shell::SetToday(rtl::EncodeDate(2026, 12, 10));
    bench_support::TempFolder dir;
    Times buchen, liste, liteBuchen, liteListe, nurBuchen, nurLesen, nurAbfrage;
    int seiten = 0;
    {
        shell::TFormHaupt h;
        testsupport::ClientVerbinden(h, dir.Path());
        Fuellen(h, posten);
        sqlite3* lite = SqliteFuellen(dir.Path() + "/lite.db", posten);

        accounting::TFOPVerw& v = h.Formular<accounting::TFOPVerw>();
        v.resize(1180, 720);
        v.show();
        // The first showing is finished here, outside the measurement.
        QApplication::processEvents();
        for (int pass = 0; pass < kPasses; ++pass) {
            Stopwatch s;
            v.SBBuchenClick();
            // Handles the events that the posting left waiting, so repainting the list counts as
            // part of it.
            QApplication::processEvents();
            const Times t = s.Elapsed();
            if (pass > 0) bench_support::KeepBest(buchen, t);
            Stopwatch l;
            // Runs in the warm-up pass too, so both databases have settled the same number of
            // items after each pass.
            SqliteBuchen(lite);
            const Times lt = l.Elapsed();
            if (pass > 0) bench_support::KeepBest(liteBuchen, lt);
        }
        v.done(0);
        // Where (a) goes: the posting alone, and the list read again alone.
        accounting::TOPBuchung b = Zahlung();
        for (int pass = 0; pass < kPasses; ++pass) {
            // Takes the items from the end, with 10000 items the numbers 10999 down to 10994. The
            // button posted on the first rows, so from twelve items up the two groups do not meet.
            b.Nummer = 1000 + posten - 1 - pass;
            Stopwatch s;
            accounting::OPBuchen(h.Datenbank, b);
            if (pass > 0) bench_support::KeepBest(nurBuchen, s.Elapsed());
            Stopwatch l;
            // Called directly to read the list again without a posting.
            v.FormShow();
            QApplication::processEvents();
            if (pass > 0) bench_support::KeepBest(nurLesen, l.Elapsed());
        }
        v.done(0);
        // The administration's query alone, without a grid.
        for (int pass = 0; pass < kPasses; ++pass) {
            Stopwatch s;
            // Closed first, so that Open has to run the query again.
            v.q1.Close();
            v.q1.Open();
            v.q1.First();
            if (pass > 0) bench_support::KeepBest(nurAbfrage, s.Elapsed());
        }
        v.q1.Close();
        // All three passes count here, with no warm-up, and the engine and SQLite take turns.
        for (int pass = 0; pass < 3; ++pass) {
            // A new report for each pass; as in SqliteListe, making it is not timed.
            accounting::TFOPListe r(h.Datenbank, "Datum", shell::Today());
            Stopwatch s;
            r.Prepare();
            const QImage seite1 = r.PageImage(0, 96);
            bench_support::KeepBest(liste, s.Elapsed());
            bench_support::Check(!seite1.isNull(), "page 1");
            seiten = r.PageCount();
            bench_support::KeepBest(liteListe, SqliteListe(lite, h));
        }
        // Possible only because SqliteBuchen and SqliteListe have finalized every statement they
        // prepared.
        sqlite3_close(lite);
        h.Datenbank.Close();
    }
    std::printf("%d open items, %d journal rows; list %d pages\n", posten, kJournal, seiten);
    bench_support::PrintComparison("(a) Buchen until the list is read again", buchen, liteBuchen);
    std::printf("(a) of it: the posting alone %.4f s (cpu %.4f s), the list read again alone %.4f s (cpu %.4f s)\n",
                nurBuchen.wall, nurBuchen.cpu, nurLesen.wall, nurLesen.cpu);
    std::printf("    the debtor query opened alone (no grid) %.4f s (cpu %.4f s)\n", nurAbfrage.wall, nurAbfrage.cpu);
    bench_support::PrintComparison("(b) open-item list until page 1 is shown", liste, liteListe);
    // Withdrawn before ja goes out of scope, as the service was set by its address.
    ui::SetMessageService(nullptr);
    return 0;
}
