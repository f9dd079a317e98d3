#pragma once
// The tables of a client of an older structure version: this program's
// description less every table, field and index the upgrade steps above
// that version make; User.Passwort CHAR(10) as old files have it. Used by
// the upgrade's tests and its benchmark.

#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include "app/shell/client_structure.h"
#include "app/shell/database_upgrade.h"

namespace testsupport {

using rtl::AnsiString;

// Tables and fields the steps above version make; a client at version
// lacks them. Fields a step there widens keep their type from before it.
struct StepWork {
    std::set<AnsiString> tables;
    std::set<std::pair<AnsiString, AnsiString>> fields;
    std::set<AnsiString> indexes;
    std::map<std::pair<AnsiString, AnsiString>, AnsiString> types;
};

// The types of the fields a step widens (MODIFY), as they were before it.
struct Widened {
    int step;
    const char* table;
    const char* field;
    const char* type;
};
inline constexpr Widened kWidened[] = {
    {130, "Kunden", "DatevNr", "CHAR(5)"},        {130, "Lieferanten", "DatevNr", "CHAR(5)"},
    {133, "Kunden", "LeitwegID", "CHAR(16)"},     {133, "Kunden", "EMail", "CHAR(50)"},
    {133, "Dokumente", "LeitwegID", "CHAR(16)"},  {133, "Adressen", "EMail", "CHAR(50)"},
    {133, "Adressen", "Konto1", "CHAR(32)"},      {133, "Adressen", "Konto2", "CHAR(32)"},
    {133, "Adressen", "Konto3", "CHAR(32)"},      {133, "Ansprechpartner", "EMail", "CHAR(50)"},
};

inline StepWork WorkOfSteps(int version) {
    StepWork w;
    for (const shell::StrukturSchritt& s : shell::StrukturSchritte()) {
        if (s.Version <= version) continue;
        for (const AnsiString& sql : s.Anweisungen) {
            for (const shell::Spalte& c : shell::ErwarteteSpalten(sql)) {
                if (c.Breite > 0) continue;
                if (c.Feld.empty()) {
                    w.tables.insert(c.Tabelle);
                } else {
                    w.fields.insert({c.Tabelle, c.Feld});
                }
            }
            const size_t at = sql.find("INDEX ");
            if (sql.rfind("CREATE", 0) == 0 && at != AnsiString::npos && at < 14) {
                const size_t end = sql.find(' ', at + 6);
                w.indexes.insert(sql.substr(at + 6, end - at - 6));
            }
        }
    }
    // The earliest widening above version gives the type before it.
    for (auto it = std::rbegin(kWidened); it != std::rend(kWidened); ++it) {
        if (it->step > version) w.types[{it->table, it->field}] = it->type;
    }
    return w;
}

// Runs the CREATE TABLE and CREATE INDEX statements of such a client.
// versionField: Globals has Datenbankversion; lieferadressen: that table
// is made.
inline void OldClientTables(int version, bool versionField, bool lieferadressen,
                            const std::function<void(const AnsiString&)>& run) {
    const StepWork w = WorkOfSteps(version);
    for (const shell::TableDescription& t : shell::ClientTables()) {
        if (w.tables.count(t.Name) != 0) continue;
        if (t.Name == "Lieferadressen" && !lieferadressen) continue;
        shell::TableDescription old{t.Name, {}, {}};
        for (const shell::FieldDescription& f : t.Fields) {
            if (w.fields.count({t.Name, f.Name}) != 0) continue;
            if (t.Name == "Globals" && f.Name == "Datenbankversion" && !versionField) continue;
            old.Fields.push_back(f);
            if (const auto t2 = w.types.find({t.Name, f.Name}); t2 != w.types.end()) old.Fields.back().Type = t2->second;
            if (t.Name == "User" && f.Name == "Passwort") old.Fields.back().Type = "CHAR(10)";
        }
        for (const shell::IndexDescription& i : t.Indexes) {
            if (w.indexes.count(i.Name) == 0) old.Indexes.push_back(i);
        }
        run(shell::CreateTableStatement(old));
        for (const AnsiString& sql : shell::CreateIndexStatements(old)) run(sql);
    }
}

}  // namespace testsupport
