#pragma once
// What the benchmarks over the handle interface share: the open mode that
// takes every right, SQL run through a statement handle, and the rows of
// t (k INTEGER, name VARCHAR(20), v FLOAT) written alike into the engine and
// into SQLite.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/sqlite_support.h"
#include "engine/access/handle_interface.h"
#include "engine/language/relation.h"
#include "engine/sql/accessor.h"
#include "engine/sql/cursor.h"

namespace bench_support {

constexpr int16_t kOpenAll = static_cast<int16_t>(0xF8F0 | 0x000F);

// Sets, prepares and executes the text on a new statement of the session;
// the first failure's code, else the statement's result.
inline int32_t HandleSql(int16_t session, const char16_t* text) {
    const int16_t statement = zad::ZadCreateStatement(session);
    int32_t result = zad::ZadSetSql(statement, text);
    if (result == 0) result = zad::ZadPrepare(statement, 0);
    if (result == 0) result = zad::ZadExecute(statement);
    zad::ZadFreeStatement(statement);
    return result;
}

// Row i's name: spread, so that an index on it is not filled in order.
inline std::string NameOf(int i) {
    // (Appended rather than "n" + ...: g++ 12 warns falsely on that form when optimising.)
    std::string name = "n";
    name += std::to_string(static_cast<int64_t>(i) * 7919 % 1000003);
    return name;
}

// Rows 0 .. count-1 (k = i, name NameOf(i), v = i % 1000 + 0.5) through the
// cursor handle of t in one transaction of its session, and through a
// prepared INSERT into SQLite's t in one transaction.
inline void FillRows(int16_t session, int16_t writer, sqlite3* db, int count) {
    using namespace zad;
    TZadRelation& table = *TZadCursorTable::Get(writer)->Accessor().GetRelation();
    const auto size = static_cast<int32_t>(ZadGetRecordSize(writer));
    std::vector<uint8_t> record(static_cast<size_t>(size));
    Check(ZadStartTransaction(session) == 0, "transaction");
    sqlite3_stmt* insert = Prepare(db, "INSERT INTO t VALUES (?, ?, ?)");
    Exec(db, "BEGIN");
    for (int i = 0; i < count; ++i) {
        const std::string name = NameOf(i);
        Check(ZadInsert(writer) == 0, "insert");
        ZadGetRecord(writer, record.data(), size);
        TZadVariant value;
        value.SetInteger(i);
        table.SetValue(record.data(), 1, value);
        table.SetAsString(record.data(), 2, false, name);
        value.SetFloat(i % 1000 + 0.5);
        table.SetValue(record.data(), 3, value);
        ZadPutRecord(writer, record.data(), size);
        Check(ZadPostInsert(writer) == 0, "post");
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, i % 1000 + 0.5);
        Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    Check(ZadEndTransaction(session, 1) == 0, "commit");
}

}  // namespace bench_support
