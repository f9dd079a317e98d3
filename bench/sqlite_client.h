#pragma once
// The client's tables on the SQLite side of the application's benchmarks:
// a table made with the columns and indexes the program gives it, a fresh
// file holding the tables named, and the tax columns of Dokumente.

#include <sqlite3.h>

#include <initializer_list>
#include <string>

#include "app/shell/client_structure.h"
#include "bench/sqlite_support.h"

namespace bench_support {

// The client's table name with its columns (an AUTOINC one as the row id)
// and its indexes.
inline void CreateClientTable(sqlite3* db, const char* name) {
    const shell::TableDescription& table = *shell::ClientTable(name);
    std::string create = std::string("CREATE TABLE ") + name + " (";
    for (const shell::FieldDescription& f : table.Fields) {
        if (create.back() != '(') create += ", ";
        create += f.Name + " " + (f.Type == "AUTOINC" ? std::string("INTEGER PRIMARY KEY") : f.Type);
    }
    Exec(db, (create + ")").c_str());
    for (const rtl::AnsiString& index : shell::CreateIndexStatements(table)) Exec(db, index.c_str());
}

// A fresh file at path with the client's tables named, under the engine
// session's settings.
inline sqlite3* OpenSqliteClient(const std::string& path, std::initializer_list<const char*> tables) {
    sqlite3* db = OpenSqlite(path, kSessionSettings);
    for (const char* name : tables) CreateClientTable(db, name);
    return db;
}

// ", Netto0<type>, ..., Netto9<type>, Steuer0<type>, ..., Ust9<type>": the
// thirty tax columns of Dokumente for a column list.
inline std::string TaxColumns(const char* type) {
    std::string columns;
    for (const char* name : {"Netto", "Steuer", "Ust"})
        for (int k = 0; k < 10; ++k) columns += std::string(", ") + name + std::to_string(k) + type;
    return columns;
}

}  // namespace bench_support
