// The outgoing invoice journal: 50,000 documents of 1,000 customers, 5,000
// of them in November. "Vorschau" with the transfer file (selection, the
// file written, the simple layout recorded) until page 1 can be shown.
// Beside it SQLite on the same rows (file on disk, synchronous OFF,
// rollback journal, 40 MB cache as the engine's session without sync; the
// engine's indexes): the same join, range and order, every column
// read, the same transfer text built and written (SQLite records no
// pages).
//
//   bench_invoice_journal [documents]   (default 50000)

#include <QApplication>
#include <QImage>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/accounting/journal_summen.h"
#include "app/accounting/rabuch_start.h"
#include "app/accounting/uebergabe_datei.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "bench/sqlite_client.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "tests/app/shell/main_form_client.h"
#include "ui_TFRABuchStart.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;

// Customers are numbered 10000 to 10999, and document i belongs to customer i % kKunden. Both
// fills use this rule, so the join finds exactly one customer for each document, and raising the
// count here keeps the two databases alike.
constexpr int kKunden = 1000;
// Pass 0 only warms up; the best of the other three is reported.
constexpr int kPasses = 4;

// Answers the save dialog with a file of the folder.
class Datei : public ui::IDialogRunner {
public:
    // The path is fixed for the life of the object, so repeated saves all name the same file.
    explicit Datei(QString pfad) : pfad_(std::move(pfad)) {}
    int ShowModal(QDialog&) override { return ui::mrOk; }
    bool OpenFileName(QWidget*, const QString&, const QString&, QString&) override { return false; }
    // Returning true stands for a confirmed dialog, and the caller takes the path from name. The
    // other two choosers return false, which stands for a cancelled one.
    bool SaveFileName(QWidget*, const QString&, const QString&, QString& name) override {
        name = pfad_;
        return true;
    }
    bool ChooseColor(QWidget*, QColor&, QList<QColor>&) override { return false; }

private:
    QString pfad_;
};

// Day i of the documents: spread over 2020..2025, every tenth in November
// 2026.
rtl::TDateTime Tag(int i) {
    // With i / 10 counting the November documents, the days run from the 1st to the 30th and start
    // over: i = 290 gives the 30th, i = 300 the 1st again. Whole days are added, so no value
    // carries a time of day.
    if (i % 10 == 0) return rtl::EncodeDate(2026, 11, 1) + (i / 10) % 30;
    // The offset is a multiple of 7 below 2100, at most 2093 days (i = 299), which is 24 September
    // 2025. None of these documents can therefore fall into the November range that the query
    // selects.
    return rtl::EncodeDate(2020, 1, 1) + (i * 7) % 2100;
}

// Writes the rows through the engine's table access, customers first and then documents, in one
// transaction. SqliteFuellen repeats the same formulas, so a changed value here has to be changed
// there too, or the two sides no longer work on the same rows.
void Fuellen(shell::TFormHaupt& h, int dokumente) {
    h.Datenbank.StartTransaction();
    dac::TZadTable t(nullptr);
    t.SetDatabaseName(h.Datenbank.DatabaseName());
    t.SetTableName("Kunden");
    t.Open();
    for (int k = 0; k < kKunden; ++k) {
        t.Append();
        t.FieldByName("Nummer")->SetAsInteger(10000 + k);
        t.FieldByName("Kurzbez")->SetAsString("Kunde " + std::to_string(k));
        t.FieldByName("UStID")->SetAsString("DE" + std::to_string(100000000 + k));
        t.FieldByName("LKZ")->SetAsString("DE");
        t.Post();
    }
    t.Close();
    t.SetTableName("Dokumente");
    t.Open();
    for (int i = 0; i < dokumente; ++i) {
        t.Append();
        t.FieldByName("Nummer")->SetAsInteger(1000 + i);
        // Documents 0, 17, 34 and so on become "G", the rest "R". The SQLite query accepts both
        // kinds, so this does not change the number of rows found.
        t.FieldByName("DokArt")->SetAsString(i % 17 == 0 ? "G" : "R");
        // The customer number is stored as text here but as an integer in Kunden, so the join has
        // to compare across types. Document 1234 gets "10234".
        t.FieldByName("Kundennummer")->SetAsString(std::to_string(10000 + i % kKunden));
        t.FieldByName("Kurzbez")->SetAsString("Kunde " + std::to_string(i % kKunden));
        t.FieldByName("Datum")->SetAsDateTime(Tag(i));
        t.FieldByName("Leistungsdatum")->SetAsDateTime(Tag(i));
        // Net amounts run from 100 to 999. Document 1234 has 1234 % 900 = 334, so 434 net, 82.46
        // tax and 516.46 gross.
        t.FieldByName("GesNetto")->SetAsFloat(100 + i % 900);
        t.FieldByName("Netto1")->SetAsFloat(100 + i % 900);
        t.FieldByName("Ust1")->SetAsFloat((100 + i % 900) * 0.19);
        // Steuer1 holds the rate in percent, while Ust1 holds the tax amount.
        t.FieldByName("Steuer1")->SetAsFloat(19);
        t.FieldByName("GesBrutto")->SetAsFloat((100 + i % 900) * 1.19);
        t.Post();
    }
    t.Close();
    h.Datenbank.Commit();
}

// Builds the counterpart database and returns the open connection; the caller owns it and has to
// close it.
sqlite3* SqliteFuellen(const std::string& pfad, int dokumente) {
    sqlite3* lite = bench_support::OpenSqlite(pfad, bench_support::kSessionSettings);
    const std::string spalten = "ID INTEGER PRIMARY KEY, Nummer INTEGER, DokArt TEXT, Datum REAL, Leistungsdatum REAL, "
                                "Kundennummer TEXT, Kurzbez TEXT, Projekt INTEGER, Auftragsnummer INTEGER, "
                                "BezahltAm REAL, GesNetto REAL, GesBrutto REAL" +
                                bench_support::TaxColumns(" REAL");
    bench_support::Exec(lite, ("CREATE TABLE Dokumente (" + spalten + ");").c_str());
    // The indexes exist before the first insert, so they are kept up row by row during the fill.
    // The fill itself is not timed.
    bench_support::Exec(lite,
                        "CREATE TABLE Kunden (Nummer INTEGER, Kurzbez TEXT, UStID TEXT, LKZ TEXT);"
                        "CREATE INDEX KNummer ON Kunden(Nummer);"
                        "CREATE INDEX NumDesc ON Dokumente(Nummer DESC);"
                        "CREATE INDEX NumDatDesc ON Dokumente(Datum DESC, Nummer DESC);"
                        "CREATE INDEX NumArt ON Dokumente(DokArt, Nummer);");
    // Without an explicit transaction SQLite would commit after every single insert.
    bench_support::Exec(lite, "BEGIN");
    sqlite3_stmt* k = bench_support::Prepare(lite, "INSERT INTO Kunden VALUES (?, ?, ?, 'DE')");
    for (int i = 0; i < kKunden; ++i) {
        const std::string kurz = "Kunde " + std::to_string(i), ust = "DE" + std::to_string(100000000 + i);
        sqlite3_bind_int(k, 1, 10000 + i);
        // SQLITE_TRANSIENT makes SQLite copy the text at once, which is needed because the strings
        // die at the end of each loop turn.
        sqlite3_bind_text(k, 2, kurz.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(k, 3, ust.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(k);
        sqlite3_reset(k);
    }
    sqlite3_finalize(k);
    // There are ten placeholders: six leading columns, then GesNetto (7), GesBrutto (8), Netto1
    // (9) and Ust1 (10). Steuer1 is the constant 19 and the other tax columns are 0. The bind
    // numbers below depend on this order. ID is not listed, so SQLite assigns it.
    sqlite3_stmt* d = bench_support::Prepare(
        lite, "INSERT INTO Dokumente (Nummer, DokArt, Datum, Leistungsdatum, Kundennummer, Kurzbez, Projekt, "
              "Auftragsnummer, BezahltAm, GesNetto, GesBrutto, Netto0, Netto1, Netto2, Netto3, Netto4, Netto5, Netto6, "
              "Netto7, Netto8, Netto9, Steuer0, Steuer1, Steuer2, Steuer3, Steuer4, Steuer5, Steuer6, Steuer7, Steuer8, "
              "Steuer9, Ust0, Ust1, Ust2, Ust3, Ust4, Ust5, Ust6, Ust7, Ust8, Ust9) VALUES (?, ?, ?, ?, ?, ?, 0, 0, 0, "
              "?, ?, 0, ?, 0, 0, 0, 0, 0, 0, 0, 0, 0, 19, 0, 0, 0, 0, 0, 0, 0, 0, 0, ?, 0, 0, 0, 0, 0, 0, 0, 0)");
    for (int i = 0; i < dokumente; ++i) {
        const std::string kd = std::to_string(10000 + i % kKunden), kurz = "Kunde " + std::to_string(i % kKunden);
        const double netto = 100 + i % 900;
        sqlite3_bind_int(d, 1, 1000 + i);
        // A string literal lives as long as the program, so SQLITE_STATIC can spare the copy here.
        sqlite3_bind_text(d, 2, i % 17 == 0 ? "G" : "R", -1, SQLITE_STATIC);
        // Dates are stored as plain day numbers, so the range test in the query is a numeric
        // comparison.
        sqlite3_bind_double(d, 3, Tag(i));
        sqlite3_bind_double(d, 4, Tag(i));
        sqlite3_bind_text(d, 5, kd.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(d, 6, kurz.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(d, 7, netto);
        sqlite3_bind_double(d, 8, netto * 1.19);
        sqlite3_bind_double(d, 9, netto);
        sqlite3_bind_double(d, 10, netto * 0.19);
        sqlite3_step(d);
        // The reset makes the statement ready to run again. The old bindings stay, but each turn
        // sets all ten anew.
        sqlite3_reset(d);
    }
    sqlite3_finalize(d);
    bench_support::Exec(lite, "COMMIT");
    return lite;
}

std::string Text(sqlite3_stmt* q, int spalte) {
    // SQLite returns a null pointer for a NULL column, which becomes an empty string. The text
    // belongs to the statement and is valid only until the next step, so it is copied into the
    // returned string.
    const unsigned char* t = sqlite3_column_text(q, spalte);
    return t ? reinterpret_cast<const char*>(t) : "";
}

// The same join, range and order; the transfer lines built from every row
// and the file written.
Times SqliteVorschau(sqlite3* lite, const std::string& datei) {
    // The watch starts before the SQL is put together, so preparing, reading, formatting and
    // writing the file all count.
    Stopwatch s;
    // The column order matters to the reading loop: 0 to 6 are these fields, 7 to 16 Netto0 to
    // Netto9, 17 to 26 Ust0 to Ust9, and 27 and 28 the customer's UStID and LKZ.
    std::string sql = "SELECT d.ID, d.DokArt, d.Nummer, d.Datum, d.Kundennummer, d.Kurzbez, d.GesBrutto";
    for (const char* n : {"Netto", "Ust"})
        for (int k = 0; k < 10; ++k) sql += std::string(", d.") + n + std::to_string(k);
    // SQLite compares the text column with the integer one by its affinity
    // rule and so uses the index on Kunden.Nummer; with the engine's CAST
    // it could not (a nested scan of Kunden per row, about 16 s here).
    sql += ", k.UStID, k.LKZ FROM Dokumente d, Kunden k WHERE k.Nummer = d.Kundennummer AND "
           "d.Nummer > 0 AND d.Datum >= ? AND d.Datum <= ? AND d.DokArt IN ('R','G') ORDER BY d.Nummer, d.Datum";
    sqlite3_stmt* q = bench_support::Prepare(lite, sql.c_str());
    sqlite3_bind_double(q, 1, rtl::EncodeDate(2026, 11, 1));
    // Both bounds are inclusive. As the stored dates are whole days, the documents of the 30th are
    // still found.
    sqlite3_bind_double(q, 2, rtl::EncodeDate(2026, 11, 30));
    accounting::TUebergabeText text(accounting::UebergabeTrenner(";", "\""));
    text.Zeile(accounting::RABuchSpalten());
    int zeilen = 0;
    while (sqlite3_step(q) == SQLITE_ROW) {
        std::vector<rtl::AnsiString> w = {Text(q, 1), std::to_string(sqlite3_column_int(q, 2)),
                                          rtl::FormatDateTime("dd.mm.yyyy", sqlite3_column_double(q, 3)), Text(q, 4),
                                          Text(q, 5)};
        // Columns 6 to 26 are the 21 amounts: the gross total, ten net and ten tax values.
        for (int c = 6; c < 27; ++c)
            w.push_back(accounting::BetragText(accounting::Geldwert(sqlite3_column_double(q, c))));
        w.push_back(Text(q, 27));
        w.push_back(Text(q, 28));
        text.Zeile(w);
        ++zeilen;
    }
    sqlite3_finalize(q);
    accounting::UebergabedateiSchreiben(datei, text.Text());
    const Times t = s.Elapsed();
    // The 5000 belongs to the default of 50000 documents, of which Tag puts every tenth in
    // November. The check comes after the time is taken.
    bench_support::Check(zeilen == 5000, "sqlite rows");
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int dokumente = argc > 1 ? std::stoi(argv[1]) : 50000;
    // Fixes the program's date, so a run does not depend on the day it is started.
    shell::SetToday(rtl::EncodeDate(2026, 11, 30));
    bench_support::TempFolder dir;
    Datei datei(QString::fromStdString(dir.Path() + "/RABuch-Muster.txt"));
    // The runner is kept as a pointer to a local object, so it is taken back at the end of main
    // while datei still exists.
    ui::SetDialogRunner(&datei);
    Times vorschau, auswahl, lite;
    int seiten = 0;
    {
        // The main form lives in an inner block, so it is destroyed before the dialog runner is
        // withdrawn and before the folder goes.
        shell::TFormHaupt h;
        testsupport::ClientVerbinden(h, dir.Path());
        h.Mandant = "Muster";
        Fuellen(h, dokumente);
        sqlite3* sq = SqliteFuellen(dir.Path() + "/lite.db", dokumente);
        accounting::TFRABuchStart& f = h.Formular<accounting::TFRABuchStart>();
        f.show();
        // Period, separator and text delimiter have to match those in SqliteVorschau; otherwise
        // the two sides select different rows or write different text.
        f.Controls().DateVon1->setDate(QDate(2026, 11, 1));
        f.Controls().DateBis1->setDate(QDate(2026, 11, 30));
        f.Controls().CBFeld->setEditText(QStringLiteral(";"));
        f.Controls().CBText->setEditText(QStringLiteral("\""));
        f.Controls().CBUeb->setChecked(true);
        for (int pass = 0; pass < kPasses; ++pass) {
            // "Vorschau" up to the preview window: selection, transfer file,
            // pages recorded, page 1 drawn.
            Stopwatch s;
            f.Auswahl();
            // An intermediate reading: the watch runs on, so the selection's time is also part of
            // t.
            const Times a = s.Elapsed();
            bench_support::Check(f.UebergabedateiSchreiben(), "transfer file");
            // Puts the selection back on its first row before the report runs through it.
            f.RABuchSQL.First();
            f.RABuch.Prepare();
            const QImage seite1 = f.RABuch.PageImage(0, 96);
            // The time is read before the image is checked and the pages are counted, so neither
            // is measured.
            const Times t = s.Elapsed();
            bench_support::Check(!seite1.isNull(), "page 1");
            seiten = f.RABuch.PageCount();
            if (pass > 0) {
                bench_support::KeepBest(vorschau, t);
                // The best selection and the best total are kept separately and may come from
                // different passes.
                bench_support::KeepBest(auswahl, a);
                bench_support::KeepBest(lite, SqliteVorschau(sq, dir.Path() + "/lite.txt"));
            }
        }
        f.hide();
        f.RABuchSQL.Close();
        // By now SqliteVorschau has finalized its statement; sqlite3_close refuses to close a
        // connection with open statements.
        sqlite3_close(sq);
        h.Datenbank.Close();
    }
    ui::SetDialogRunner(nullptr);
    std::printf("%d documents, 5000 in the period; journal %d pages\n", dokumente, seiten);
    bench_support::PrintComparison("Vorschau with transfer file until page 1 (engine) / join+file (SQLite)", vorschau,
                                   lite);
    std::printf("of it: the selection opened %.4f s (cpu %.4f s)\n", auswahl.wall, auswahl.cpu);
    return 0;
}
