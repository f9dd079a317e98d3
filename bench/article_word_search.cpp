// Switching the article word search on: the statement the settings dialog
// runs (CREATE FULLTEXTINDEX Volltext ON Artikel (Nummer, Bezeichnung,
// Langtext) DICTIONARY ArtInd UPDATE) over a client's Artikel table of
// 100,000 articles with long texts, beside SQLite building an FTS5 index
// over the same three columns of the same rows (an external-content table
// filled by 'rebuild').
//
// Both sides: files in a temporary folder, 40 MB cache, no sync (SQLite:
// synchronous=OFF, rollback journal, the build in one transaction; the
// engine's session defaults). FTS5 uses the unicode61 tokenizer without
// removing diacritics. The texts are lower-case words, so letter case plays
// no part in the check: afterwards both sides look for one common word and
// must find it in the same number of articles. Filling the tables is not
// timed. Prints both times and their ratio.
//
//   build/release/bench/bench_article_word_search [articles]

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/client_structure.h"
#include "app/shell/settings_dialog.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/cp1252.h"

namespace {

using namespace rtl::literals;
using bench_support::Stopwatch;
using bench_support::Times;

constexpr char kSuchwort[] = "schraube";

// One article: its number, a short name and a long text of 40 to 120
// words (a Zipf law over 20,000 words with umlauts, dimensions and
// punctuation). The searched word is among the most common ones.
struct Artikel {
    std::string nummer;
    std::string bezeichnung;
    std::string langtext;  // Windows-1252
};

std::vector<Artikel> Erzeugen(int anzahl) {
    std::mt19937 rng(48);
    const std::vector<std::string_view> silben = {
        "holz",   "brett", "lei", "ste", "dü"_ansi,   "bel",  "mut",      "ter",
        "scheib", "kan",   "te",  "fa",  "sen",       "spa",  "chen",     "rah",
        "men",    "pro",   "fil", "kle", "ber",       "lack", "öl"_ansi,  "grund",
        "wand",   "put",   "zer", "fu",  "ge",        "bo",   "den",      "dach",
        "zie",    "gel",   "rin", "ne",  "stüt"_ansi, "ze",   "trä"_ansi, "ger"};
    std::set<std::string> bekannt = {kSuchwort};
    std::vector<std::string> woerter = {kSuchwort};
    std::uniform_int_distribution<size_t> silbe(0, silben.size() - 1);
    std::uniform_int_distribution<int> teile(2, 4);
    while (woerter.size() < 20000) {
        std::string wort;
        for (int n = teile(rng); n > 0; --n) wort.append(silben[silbe(rng)]);
        if (bekannt.insert(wort).second) woerter.push_back(wort);
    }
    std::shuffle(woerter.begin() + 1, woerter.end(), rng);
    std::swap(woerter[0], woerter[25]);  // the searched word at rank 25
    std::vector<double> gewicht(woerter.size());
    for (size_t r = 0; r < gewicht.size(); ++r) gewicht[r] = 1.0 / static_cast<double>(r + 1);
    std::discrete_distribution<size_t> zipf(gewicht.begin(), gewicht.end());
    std::uniform_int_distribution<int> laenge(40, 120);
    std::uniform_int_distribution<int> art(0, 24);
    std::uniform_int_distribution<int> mass(1, 2500);

    std::vector<Artikel> artikel(static_cast<size_t>(anzahl));
    for (int i = 0; i < anzahl; ++i) {
        Artikel& a = artikel[static_cast<size_t>(i)];
        a.nummer = "A" + std::to_string(100000 + i);
        a.bezeichnung =
            woerter[zipf(rng)] + " " + woerter[zipf(rng)] + " " + std::to_string(mass(rng)) + " mm";
        for (int n = laenge(rng); n > 0; --n) {
            const int k = art(rng);
            std::string wort = k == 0 ? std::to_string(mass(rng)) + "x" + std::to_string(mass(rng))
                                      : woerter[zipf(rng)];
            if (!a.langtext.empty()) a.langtext += k == 1 ? ", " : k == 2 ? ".\r\n" : " ";
            a.langtext += wort;
        }
    }
    return artikel;
}

// ---- The engine: a client's tables, the dialog's statement ----------------------

void Ausfuehren(dac::TZadQuery& q, const std::string& sql) {
    q.Close();
    q.SQL().Clear();
    q.SQL().Add(sql);
    q.ExecSQL();
}

Times Engine(const std::string& ordner, const std::vector<Artikel>& artikel, int& treffer) {
    dac::TZadDatabase db(nullptr);
    db.SetDatabaseName("Bench");
    db.SetLocation(rtl::Utf8ToCp1252(ordner));
    db.SetPrivateDir(rtl::Utf8ToCp1252(ordner));
    db.Open();
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName("Bench");
    shell::CreateClientTables(q);
    {
        dac::TZadTable t(nullptr);
        t.SetDatabaseName("Bench");
        t.SetTableName("Artikel");
        t.Open();
        db.StartTransaction();
        for (size_t i = 0; i < artikel.size(); ++i) {
            t.Append();
            t.FieldByName("Nummer")->SetAsString(artikel[i].nummer);
            t.FieldByName("Bezeichnung")->SetAsString(artikel[i].bezeichnung);
            t.FieldByName("Langtext")->SetAsString(artikel[i].langtext);
            t.Post();
            if (i % 5000 == 4999) {
                db.Commit();
                db.StartTransaction();
            }
        }
        db.Commit();
        t.Close();
    }
    const Stopwatch watch;
    Ausfuehren(q, shell::kArtikelVolltextAnlegen);
    const Times zeit = watch.Elapsed();

    q.Close();
    q.SQL().Clear();
    q.SQL().Add(std::string("SELECT Nummer FROM Artikel WHERE CONTAINS('") + kSuchwort +
                "' IN Artikel.*)");
    q.Open();
    treffer = 0;
    for (; !q.Eof(); q.Next()) ++treffer;
    q.Close();
    db.Close();
    return zeit;
}

// ---- SQLite FTS5 over the same rows -----------------------------------------------

Times Sqlite(const std::string& ordner, const std::vector<Artikel>& artikel, int& treffer) {
    using bench_support::Exec;
    sqlite3* db = nullptr;
    if (sqlite3_open((ordner + "/artikel.db").c_str(), &db) != SQLITE_OK) {
        throw std::runtime_error("SQLite opens no database");
    }
    Exec(db, "PRAGMA synchronous=OFF");
    Exec(db, "PRAGMA cache_size=-40960");
    Exec(db, "CREATE TABLE artikel (nummer TEXT, bezeichnung TEXT, langtext TEXT)");
    sqlite3_stmt* insert = bench_support::Prepare(db, "INSERT INTO artikel VALUES (?, ?, ?)");
    Exec(db, "BEGIN");
    std::string texte[3];
    for (const Artikel& a : artikel) {
        texte[0] = a.nummer;
        texte[1] = rtl::Cp1252ToUtf8(a.bezeichnung);
        texte[2] = rtl::Cp1252ToUtf8(a.langtext);
        for (int c = 0; c < 3; ++c) {
            sqlite3_bind_text(insert, c + 1, texte[c].data(), static_cast<int>(texte[c].size()),
                              SQLITE_STATIC);
        }
        if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("SQLite insert failed");
        sqlite3_reset(insert);
    }
    Exec(db, "COMMIT");
    sqlite3_finalize(insert);

    const Stopwatch watch;
    Exec(db, "BEGIN");
    Exec(db,
         "CREATE VIRTUAL TABLE volltext USING fts5(nummer, bezeichnung, langtext, "
         "content='artikel', tokenize='unicode61 remove_diacritics 0')");
    Exec(db, "INSERT INTO volltext(volltext) VALUES ('rebuild')");
    Exec(db, "COMMIT");
    const Times zeit = watch.Elapsed();

    sqlite3_stmt* count =
        bench_support::Prepare(db, "SELECT count(*) FROM volltext WHERE volltext MATCH ?");
    sqlite3_bind_text(count, 1, kSuchwort, -1, SQLITE_STATIC);
    treffer = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : -1;
    sqlite3_finalize(count);
    sqlite3_close(db);
    return zeit;
}

}  // namespace

int main(int argc, char** argv) {
    const int anzahl = argc > 1 ? std::atoi(argv[1]) : 100000;
    try {
        const std::vector<Artikel> artikel = Erzeugen(anzahl);
        size_t bytes = 0;
        for (const Artikel& a : artikel) bytes += a.langtext.size();
        std::printf("%d articles, long texts %.1f MB\n", anzahl, static_cast<double>(bytes) / 1e6);
        int engineTreffer = 0;
        int sqliteTreffer = 0;
        Times engine;
        Times sqlite;
        {
            const bench_support::TempFolder ordner;
            engine = Engine(ordner.Path(), artikel, engineTreffer);
        }
        {
            const bench_support::TempFolder ordner;
            sqlite = Sqlite(ordner.Path(), artikel, sqliteTreffer);
        }
        bench_support::PrintComparison("article word search switched on", engine, sqlite);
        std::printf("engine/SQLite %.2f wall %.2f cpu (aim: under 5)\n", engine.wall / sqlite.wall,
                    engine.cpu / sqlite.cpu);
        std::printf("articles with \"%s\": %d / %d\n", kSuchwort, engineTreffer, sqliteTreffer);
        if (engineTreffer != sqliteTreffer || engineTreffer <= 0) {
            std::fprintf(stderr, "the two indexes found different articles\n");
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
