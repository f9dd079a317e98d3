#pragma once
// Fills the Artikel table for the article benchmarks on both sides: the
// articles "A100000", "A100001", ... named "Artikel 0", "Artikel 1", ...,
// in one transaction; the benchmark sets or binds the other columns of
// each row.

#include <sqlite3.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "bench/sqlite_support.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"

namespace bench {

inline std::string ArticleNumber(int i) { return "A" + std::to_string(100000 + i); }

// count articles appended to the open table; more(table, i) sets the rest of
// article i before it is posted.
inline void FillArticles(dac::TZadDatabase& db, dac::TZadTable& table, int count,
                         const std::function<void(dac::TZadTable&, int)>& more) {
    db.StartTransaction();
    for (int i = 0; i < count; ++i) {
        table.Append();
        table.FieldByName("Nummer")->SetAsString(ArticleNumber(i));
        table.FieldByName("Bezeichnung")->SetAsString("Artikel " + std::to_string(i));
        more(table, i);
        table.Post();
    }
    db.Commit();
}

// count articles inserted through insertSql, whose first two parameters are
// the number and the name; more(statement, i) binds the rest of article i.
inline void SqliteFillArticles(sqlite3* db, int count, const char* insertSql,
                               const std::function<void(sqlite3_stmt*, int)>& more) {
    sqlite3_stmt* insert = bench_support::Prepare(db, insertSql);
    bench_support::Exec(db, "BEGIN");
    for (int i = 0; i < count; ++i) {
        const std::string number = ArticleNumber(i);
        const std::string name = "Artikel " + std::to_string(i);
        sqlite3_bind_text(insert, 1, number.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        more(insert, i);
        if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("SQLite insert");
        sqlite3_reset(insert);
    }
    bench_support::Exec(db, "COMMIT");
    sqlite3_finalize(insert);
}

}  // namespace bench
