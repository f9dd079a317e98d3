// The article import: "Artikel.csv" of 100,000 articles (Windows-1252,
// long texts with middle dots, prices with a decimal point or comma) read
// by the import into a client's Artikel table, beside SQLite importing the
// same file as its shell's CSV import does: every line split on ";" into
// one prepared INSERT, all in one transaction.
//
// Both sides: files in a temporary folder, an index on Nummer, 40 MB cache,
// no sync (SQLite: synchronous=OFF, rollback journal; the engine's session
// defaults). The engine's import also filters the texts, reads the prices
// and stores the fixed unit, tax code, price kind and group into the
// client's wide Artikel row with its two indexes. So a second comparison
// gives SQLite the same work: each line read by the import's own line
// reader, the same nine values into a table of the client's Artikel
// columns with both its indexes, one transaction. Afterwards every side
// must hold every article. Prints the times and their ratios.
//
//   build/release/bench/bench_article_import [articles]

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/article_import.h"
#include "app/shell/client_structure.h"
#include "app/shell/main_form.h"
#include "bench/query_count.h"
#include "bench/sqlite_client.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_query.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "tests/app/shell/main_form_client.h"

namespace {

using namespace rtl::literals;
using bench_support::Stopwatch;
using bench_support::Times;

// The file: numbers A100000.., a description of two words and a size, a
// long text of 3 to 12 words with a middle dot before every third word,
// an extra text on every fourth line, a price.
std::string Datei(int anzahl) {
    std::mt19937 rng(135);
    const std::vector<std::string_view> woerter = {
        "Schraube", "Dübel"_ansi, "Mutter", "Scheibe", "Winkel", "Leiste", "Brett", "Profil", "Kante",
        "Rahmen",   "Stütze"_ansi, "Träger"_ansi, "Gewinde", "verzinkt", "Edelstahl", "Nylon", "Holz",
        "weiß"_ansi, "schwarz", "groß"_ansi};
    std::uniform_int_distribution<size_t> wort(0, woerter.size() - 1);
    std::uniform_int_distribution<int> laenge(3, 12);
    std::uniform_int_distribution<int> mass(1, 250);
    std::uniform_int_distribution<int> cent(1, 999999);
    std::string text;
    text.reserve(static_cast<size_t>(anzahl) * 120);
    for (int i = 0; i < anzahl; ++i) {
        text.append("A").append(std::to_string(100000 + i)).append(";");
        text.append(woerter[wort(rng)]).append(" ").append(woerter[wort(rng)]);
        text.append(" ").append(std::to_string(mass(rng))).append(" mm;");
        for (int n = laenge(rng), k = 0; k < n; ++k) {
            if (k > 0) text.append(k % 3 == 0 ? "·"_ansi : " ");
            text.append(woerter[wort(rng)]);
        }
        text.append(";");
        if (i % 4 == 0) text.append("Lager ").append(std::to_string(i % 17));
        const int c = cent(rng);
        char preis[32];
        std::snprintf(preis, sizeof preis, ";%d%c%02d\r\n", c / 100, i % 2 ? '.' : ',', c % 100);
        text.append(preis);
    }
    return text;
}

class OkAntworten : public ui::IMessageService {
public:
    int Show(const ui::TMessage& m) override {
        letzte = m.Text;
        return ui::mrOk;
    }
    std::string letzte;
};

// The import's file dialog answered with "Artikel.csv" of the working folder.
class DateiAntwort : public ui::IDialogRunner {
public:
    int ShowModal(QDialog&) override { return ui::mrCancel; }
    bool OpenFileName(QWidget*, const QString&, const QString&, QString& fileName) override {
        fileName = QString::fromStdString((std::filesystem::current_path() / "Artikel.csv").string());
        return true;
    }
    bool SaveFileName(QWidget*, const QString&, const QString&, QString&) override { return false; }
    bool ChooseColor(QWidget*, QColor&, QList<QColor>&) override { return false; }
};

Times Engine(const std::string& ordner, long long& gespeichert) {
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, ordner);
    OkAntworten ok;
    DateiAntwort datei;
    ui::SetMessageService(&ok);
    ui::SetDialogRunner(&datei);
    const Stopwatch watch;
    shell::Vennikartikel(h);
    const Times zeit = watch.Elapsed();
    ui::SetDialogRunner(nullptr);
    ui::SetMessageService(nullptr);
    std::printf("engine: %s\n", ok.letzte.substr(0, ok.letzte.find('\r')).c_str());
    gespeichert = bench::CountOf(h.TmpQuery, "SELECT COUNT(*) FROM Artikel");
    return zeit;
}

// SQLite in a fresh database of folder: anlegen makes the table, then the
// file's lines go through one prepared insert in one transaction (binden
// binds a line; false: the line is skipped). Timed from reading the file to
// the commit.
Times SqliteImport(const std::string& ordner, const std::function<void(sqlite3*)>& anlegen, const char* insertSql,
                   const std::function<bool(sqlite3_stmt*, std::string&)>& binden, long long& gespeichert) {
    using bench_support::Exec;
    sqlite3* db = bench_support::OpenSqlite(ordner + "/artikel.db", bench_support::kSessionSettings);
    anlegen(db);

    const Stopwatch watch;
    std::ifstream datei("Artikel.csv", std::ios::binary);
    sqlite3_stmt* insert = bench_support::Prepare(db, insertSql);
    Exec(db, "BEGIN");
    for (std::string zeile; std::getline(datei, zeile);) {
        if (!binden(insert, zeile)) continue;
        if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("SQLite insert failed");
        sqlite3_reset(insert);
    }
    Exec(db, "COMMIT");
    sqlite3_finalize(insert);
    const Times zeit = watch.Elapsed();

    gespeichert = bench_support::CountOf(db, "SELECT count(*) FROM Artikel");
    sqlite3_close(db);
    return zeit;
}

// What the sqlite3 shell's CSV import does: five text columns, the line
// split on ";".
Times Sqlite(const std::string& ordner, long long& gespeichert) {
    const auto anlegen = [](sqlite3* db) {
        bench_support::Exec(db, "CREATE TABLE Artikel (Nummer TEXT, Bezeichnung TEXT, Langtext TEXT, Zusatz1 TEXT, "
                                "VK TEXT)");
        bench_support::Exec(db, "CREATE INDEX ANummer ON Artikel (Nummer)");
    };
    const auto binden = [](sqlite3_stmt* insert, std::string& zeile) {
        if (!zeile.empty() && zeile.back() == '\r') zeile.pop_back();
        size_t von = 0;
        for (int c = 1; c <= 5; ++c) {
            const size_t bis = c < 5 ? zeile.find(';', von) : std::string::npos;
            const size_t ende = bis == std::string::npos ? zeile.size() : bis;
            sqlite3_bind_text(insert, c, zeile.data() + von, static_cast<int>(ende - von), SQLITE_STATIC);
            von = bis == std::string::npos ? zeile.size() : bis + 1;
        }
        return true;
    };
    return SqliteImport(ordner, anlegen, "INSERT INTO Artikel VALUES (?, ?, ?, ?, ?)", binden, gespeichert);
}

// The same rows as the engine's import: the client's Artikel columns and
// indexes, each line through the import's line reader.
Times SqliteGleicheArbeit(const std::string& ordner, long long& gespeichert) {
    const auto anlegen = [](sqlite3* db) { bench_support::CreateClientTable(db, "Artikel"); };
    const std::string stueck = std::string("Stück"_ansi);
    shell::TArtikelzeile a;
    const auto binden = [&](sqlite3_stmt* insert, std::string& zeile) {
        a = shell::ArtikelzeileLesen(zeile);
        if (!a.Gueltig) return false;
        int c = 0;
        for (const std::string* text : {&a.Nummer, &a.Bezeichnung, &a.Langtext, &a.Zusatz1}) {
            sqlite3_bind_text(insert, ++c, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
        }
        sqlite3_bind_double(insert, 5, a.VK);
        sqlite3_bind_text(insert, 6, stueck.data(), static_cast<int>(stueck.size()), SQLITE_STATIC);
        return true;
    };
    return SqliteImport(ordner, anlegen,
                        "INSERT INTO Artikel (Nummer, Bezeichnung, Langtext, Zusatz1, VK, ME, UST, VKist, AGR) "
                        "VALUES (?, ?, ?, ?, ?, ?, 1, 'netto', '300')",
                        binden, gespeichert);
}

}  // namespace

int main(int argc, char** argv) {
    const int anzahl = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::TApplication app(argc, argv);
    const std::filesystem::path vorher = std::filesystem::current_path();
    int result = 0;
    try {
        const bench_support::TempFolder arbeit;
        std::filesystem::current_path(arbeit.Path());
        const std::string text = Datei(anzahl);
        std::ofstream("Artikel.csv", std::ios::binary) << text;
        std::printf("%d articles, file %.1f MB\n", anzahl, static_cast<double>(text.size()) / 1e6);
        long long engineZeilen = 0;
        long long sqliteZeilen = 0;
        long long gleicheZeilen = 0;
        Times engine;
        Times sqlite;
        Times gleiche;
        {
            const bench_support::TempFolder ordner;
            engine = Engine(ordner.Path(), engineZeilen);
        }
        {
            const bench_support::TempFolder ordner;
            sqlite = Sqlite(ordner.Path(), sqliteZeilen);
        }
        {
            const bench_support::TempFolder ordner;
            gleiche = SqliteGleicheArbeit(ordner.Path(), gleicheZeilen);
        }
        std::filesystem::current_path(vorher);
        bench_support::PrintComparison("article import of Artikel.csv", engine, sqlite);
        bench_support::PrintComparison("the same rows into the same table", engine, gleiche);
        std::printf("engine/SQLite %.2f wall %.2f cpu (aim: under 3); same rows: %.2f wall %.2f cpu\n",
                    engine.wall / sqlite.wall, engine.cpu / sqlite.cpu, engine.wall / gleiche.wall,
                    engine.cpu / gleiche.cpu);
        std::printf("articles stored: %lld / %lld / %lld\n", engineZeilen, sqliteZeilen, gleicheZeilen);
        if (engineZeilen != anzahl || sqliteZeilen != anzahl || gleicheZeilen != anzahl) result = 1;
    } catch (const std::exception& e) {
        std::filesystem::current_path(vorher);
        std::fprintf(stderr, "failed: %s\n", e.what());
        result = 1;
    }
    return result;
}
