// "Änderung starten" of the article price change: VK of 20,000 articles of
// a client's Artikel table (both its indexes) raised by 3 % with step-up
// rounding, written with today's date in one transaction; beside SQLite
// reading the articles in number order and writing the same prices by key
// in one transaction on the same columns and indexes.
//
// Both sides: files in a temporary folder, no sync (SQLite
// synchronous=OFF, rollback journal, 40 MB cache; the engine's session
// defaults). The rows are made before the clock starts. Afterwards every
// side must hold the new price on every article.
//
//   build/release/bench/bench_price_change [articles]

#include <sqlite3.h>

#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/masterdata/price_calculation.h"
#include "app/masterdata/price_change.h"
#include "app/shell/main_form.h"
#include "bench/article_fill.h"
#include "bench/sqlite_client.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_query.h"
#include "platform/db/field.h"
#include "platform/rtl/currency_rounding.h"
#include "platform/ui/application.h"
#include "platform/ui/message_service.h"
#include "tests/app/shell/main_form_client.h"
#include "ui_TFKalkulation.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;

// 0,50 .. 250,49: every step of the rounding is met.
double Preis(int i) {
    // The price depends on the row number alone, so the checks can work it out again instead of
    // storing it. i = 0 gives 0.50 and i = 24999 gives 250.49; i = 25000 starts over at 0.50.
    return 0.5 + (i % 25000) * 0.01;
}

// The price both sides must write.
double Neu(double alt) {
    // Goes through the application's own PreisAendern, so the SQLite side and both checks follow
    // the rule of the form. Percent and rounding flag must stay the same as those Engine enters in
    // the form.
    masterdata::TPreisAenderung a;
    a.Prozent = rtl::Currency::FromInt(3);
    a.Runden = true;
    return rtl::RoundCurrency(masterdata::PreisAendern(rtl::Currency::FromDouble(alt), a), 2)
        .ToDouble();
}

// Answers every message with OK at once, so the click is not held up by a dialog, and keeps the
// last text for Engine to check.
class Ok : public ui::IMessageService {
public:
    int Show(const ui::TMessage& m) override {
        last = m.Text;
        return ui::mrOk;
    }
    rtl::AnsiString last;
};

// Returns the time of the click alone; filling, opening the form and checking lie outside the
// stopwatch. richtig receives the number of articles with the right price.
Times Engine(const std::string& ordner, int anzahl, long long& richtig) {
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, ordner);
    {
        dac::TZadTable artikel(nullptr);
        artikel.SetDatabaseName(h.Datenbank.DatabaseName());
        artikel.SetTableName("Artikel");
        artikel.Open();
        // The check pairs the articles in number order with Preis(0), Preis(1) and so on, so the
        // numbers must rise with i.
        bench::FillArticles(h.Datenbank, artikel, anzahl,
                            [](dac::TZadTable& t, int i) { t.FieldByName("VK")->SetAsFloat(Preis(i)); });
        artikel.Close();
    }
    Ok meldungen;
    ui::SetMessageService(&meldungen);
    masterdata::TFKalkulation& k = h.Formular<masterdata::TFKalkulation>();
    k.show();
    // The same 3 % and rounding as in Neu; a change here without one there makes the check fail.
    k.Controls().EdProzent->setText(QStringLiteral("3"));
    k.Controls().CBRunden->setChecked(true);

    const Stopwatch watch;
    // click() runs directly connected slots before it returns, so the stopwatch sees their work.
    k.Controls().SBStart->click();
    const Times zeit = watch.Elapsed();
    // meldungen lives on this stack frame, so the service must be taken out before the function
    // returns.
    ui::SetMessageService(nullptr);
    k.done(0);
    // The last message has to contain the article count as plain digits, such as 20000; otherwise
    // its text becomes the error.
    if (meldungen.last.find(std::to_string(anzahl)) == rtl::AnsiString::npos) {
        throw std::runtime_error("engine: " + meldungen.last);
    }
    dac::TZadTable artikel(nullptr);
    artikel.SetDatabaseName(h.Datenbank.DatabaseName());
    artikel.SetTableName("Artikel");
    // Number order makes the i-th record the article that was filled with Preis(i).
    artikel.SetIndexName("ANummer");
    artikel.Open();
    richtig = 0;
    for (int i = 0; !artikel.Eof(); artikel.Next(), ++i) {
        // Exact comparison works because the expected price comes from the same calculation. The
        // date must be set too for the article to count.
        if (artikel.FieldByName("VK")->AsFloat() == Neu(Preis(i)) &&
            !artikel.FieldByName("PreisVom")->IsNull()) {
            ++richtig;
        }
    }
    return zeit;
}

Times Sqlite(const std::string& ordner, int anzahl, long long& richtig) {
    using bench_support::Exec;
    using bench_support::Prepare;
    sqlite3* db = bench_support::OpenSqliteClient(ordner + "/preise.db", {"Artikel"});
    // The callback adds the third parameter, VK; the first two belong to the filling helper.
    bench::SqliteFillArticles(db, anzahl, "INSERT INTO Artikel (Nummer, Bezeichnung, VK) VALUES (?, ?, ?)",
                              [](sqlite3_stmt* s, int i) { sqlite3_bind_double(s, 3, Preis(i)); });

    const Stopwatch watch;
    // Preparing and finalizing count in the time. The update leaves Nummer alone, so the order
    // this open reading follows does not shift under it.
    sqlite3_stmt* lesen = Prepare(db, "SELECT Nummer, VK FROM Artikel ORDER BY Nummer");
    sqlite3_stmt* setzen =
        Prepare(db, "UPDATE Artikel SET VK = ?, PreisVom = '2026-12-14' WHERE Nummer = ?");
    Exec(db, "BEGIN");
    while (sqlite3_step(lesen) == SQLITE_ROW) {
        sqlite3_bind_double(setzen, 1, Neu(sqlite3_column_double(lesen, 1)));
        // The text belongs to lesen and is valid only until its next step, so SQLite is told to
        // copy it.
        sqlite3_bind_text(setzen, 2, reinterpret_cast<const char*>(sqlite3_column_text(lesen, 0)),
                          -1, SQLITE_TRANSIENT);
        if (sqlite3_step(setzen) != SQLITE_DONE) throw std::runtime_error("SQLite update");
        // A statement must be reset before it can take the next pair of values.
        sqlite3_reset(setzen);
    }
    Exec(db, "COMMIT");
    for (sqlite3_stmt* s : {lesen, setzen}) sqlite3_finalize(s);
    const Times zeit = watch.Elapsed();

    sqlite3_stmt* pruefen = Prepare(db, "SELECT VK FROM Artikel ORDER BY Nummer");
    richtig = 0;
    for (int i = 0; sqlite3_step(pruefen) == SQLITE_ROW; ++i) {
        if (sqlite3_column_double(pruefen, 0) == Neu(Preis(i))) ++richtig;
    }
    sqlite3_finalize(pruefen);
    sqlite3_close(db);
    return zeit;
}

}  // namespace

int main(int argc, char** argv) {
    const int anzahl = argc > 1 ? std::atoi(argv[1]) : 20000;
    // Qt chooses its platform when the application object is made, so this has to come first. A
    // value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::TApplication app(argc, argv);
    int result = 0;
    try {
        long long er = 0, sr = 0;
        Times engine, sqlite;
        {
            // Each side gets a folder of its own, which goes out of scope before the next side
            // starts.
            const bench_support::TempFolder ordner;
            engine = Engine(ordner.Path(), anzahl, er);
        }
        {
            const bench_support::TempFolder ordner;
            sqlite = Sqlite(ordner.Path(), anzahl, sr);
        }
        std::printf("%d articles, + 3 %%, step-up rounding\n", anzahl);
        std::printf("engine: %.3f s wall, %.3f s cpu\n", engine.wall, engine.cpu);
        std::printf("SQLite: %.3f s wall, %.3f s cpu\n", sqlite.wall, sqlite.cpu);
        bench_support::PrintComparison("price change", engine, sqlite);
        std::printf("engine/SQLite %.2f wall %.2f cpu (aim: at most 2)\n",
                    engine.wall / sqlite.wall, engine.cpu / sqlite.cpu);
        std::printf("new prices: engine %lld, SQLite %lld\n", er, sr);
        // One article without the right price on either side makes the exit code 1; the speed
        // ratio has no influence on it.
        if (er != anzahl || sr != anzahl) result = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        result = 1;
    }
    return result;
}
