#pragma once
// The documents of the transaction tests over several tables: "Dokumente"
// holds one row per document, "Positionen" its positions, and with three
// tables "Zaehler" one row counting the documents. Each table has
// table_check.h's layout (Nr, Name, Notiz memo; the primary key on Nr and an
// index on Name). A transaction saves one whole document; the tables are
// sound when they hold documents 1..n, no more and no less of any of them.

#include <string>
#include <vector>

#include "engine/language/services.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/local_session.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/named_defs.h"
#include "tests/engine/sql/table_check.h"

namespace documents {

using tabletest::Row;

inline const std::vector<std::string> kTables = {"Dokumente", "Positionen", "Zaehler"};
// Documents the tables hold before a test writes.
constexpr int kFirstDocuments = 2;

inline Row DocumentRow(int n) {
    return {n, "Dokument " + std::to_string(n), "Kopf " + std::to_string(n)};
}
inline int PositionCount(int n) {
    return 1 + n % 3;
}
inline Row PositionRow(int n, int p) {
    return {n * 100 + p, "Dok " + std::to_string(n),
            "Position " + std::to_string(p) + " zu " + std::to_string(n)};
}
inline Row CounterRow(int n) {
    return {1, "Stand " + std::to_string(n), "Dokumente " + std::to_string(n)};
}

// The tables of a session: slot per table, in kTables' order.
struct Tables {
    std::vector<zad::TZadTable*> List;
    zad::TZadTable& At(size_t i) const { return *List[i]; }
};

// Opens the first count tables of kTables; empty list when one fails.
inline Tables OpenTables(zad::TZadLocalSession& session, size_t count, uint16_t flags) {
    Tables tables;
    for (size_t i = 0; i < count; ++i) {
        const int16_t slot = session.OpenTable(kTables[i], zad::WideString(), 0, flags);
        if (slot <= 0) return {};
        tables.List.push_back(
            dynamic_cast<zad::TZadTable*>(session.GetRelation(static_cast<uint16_t>(slot))));
    }
    return tables;
}

// Writes document n into the tables, inside the caller's transaction: true
// when every row went in.
inline bool WriteDocument(const Tables& tables, int n) {
    bool ok = tabletest::AppendRow(tables.At(0), DocumentRow(n)) == n;
    for (int p = 1; ok && p <= PositionCount(n); ++p) {
        ok = tabletest::AppendRow(tables.At(1), PositionRow(n, p)) > 0;
    }
    if (ok && tables.List.size() > 2) {
        ok = tabletest::UpdateRow(tables.At(2), 1, CounterRow(n)) == 0;
    }
    return ok;
}

// Saves document n in one transaction of the session: 0, or the first
// failure.
inline int16_t SaveDocument(zad::TZadLocalSession& session, const Tables& tables, int n) {
    if (const int16_t started = session.StartTransaction(); started < 0) return started;
    const bool ok = WriteDocument(tables, n);
    const int16_t ended = session.EndTransaction(ok);
    return ok ? ended : -1;
}

// Adds 1 to the number in the name of the counter row ("Stand <n>"), read
// and written in one transaction of the session (the table's write bracket
// taken first): 0 and the number written, or the first failure. The
// increments of several writers count exactly when their turns exclude
// each other.
inline int16_t IncrementCounter(zad::TZadLocalSession& session, const Tables& tables, int& value) {
    zad::TZadTable& counter = tables.At(2);
    if (const int16_t started = session.StartTransaction(); started < 0) return started;
    int16_t result = counter.BeginWrite();
    if (result == 0) {
        std::vector<uint8_t> old(static_cast<size_t>(counter.GetRecordSize()));
        result = counter.ReadRecord(1, old.data());
        if (result == 0) {
            zad::AnsiString name;
            counter.GetStringField(old.data(), tabletest::kNameColumn, name);
            value = std::stoi(name.substr(name.find(' ') + 1)) + 1;
            std::vector<uint8_t> record = old;
            counter.SetStringField(record.data(), tabletest::kNameColumn,
                                   "Stand " + std::to_string(value), false);
            result = counter.UpdateRecord(record.data(), old.data(), 1, nullptr);
        }
        counter.EndWrite();
    }
    const int16_t ended = session.EndTransaction(result == 0);
    return result < 0 ? result : ended;
}

// "" when the tables hold documents 1..n for some n, each whole, with
// sound indexes; else what is wrong. n is set either way. Reads inside
// read brackets of every table at once.
inline std::string CheckDocuments(const Tables& tables, int& n) {
    n = -1;
    std::string problem;
    size_t opened = 0;
    for (; opened < tables.List.size(); ++opened) {
        if (const int16_t read = tables.At(opened).BeginRead(); read < 0) {
            problem = "read bracket of " + documents::kTables[opened] + ": " + std::to_string(read);
            break;
        }
    }
    if (problem.empty()) {
        n = tables.At(0).GetRecordCount();
        std::vector<Row> expected;
        for (int i = 1; i <= n; ++i) expected.push_back(DocumentRow(i));
        if (tabletest::ReadRows(tables.At(0)) != expected) problem = "Dokumente differ";
        expected.clear();
        for (int i = 1; i <= n; ++i) {
            for (int p = 1; p <= PositionCount(i); ++p) expected.push_back(PositionRow(i, p));
        }
        if (problem.empty() && tabletest::ReadRows(tables.At(1)) != expected) {
            problem = "Positionen differ from " + std::to_string(n) + " documents";
        }
        if (problem.empty() && tables.List.size() > 2 &&
            tabletest::ReadRows(tables.At(2)) != std::vector<Row>{CounterRow(n)}) {
            problem = "Zaehler differs from " + std::to_string(n) + " documents";
        }
        for (size_t i = 0; problem.empty() && i < tables.List.size(); ++i) {
            const std::string sound = tabletest::CheckTable(tables.At(i));
            if (!sound.empty()) problem = kTables[i] + ": " + sound;
        }
    }
    while (opened > 0) tables.At(--opened).EndRead();
    return problem;
}

// Makes the first count tables in the session's database with documents
// 1..kFirstDocuments. 0, or the first failure.
inline int16_t MakeTables(zad::TZadLocalSession& session, size_t count) {
    Tables tables;
    for (size_t i = 0; i < count; ++i) {
        zad::TZadNamedDefs keys;
        keys.Add(std::make_unique<zad::TZadCandidateKeyDef>("", 1, "Nr"));
        zad::TZadFieldSpecList specs(3);
        const char* names[] = {"Nr", "Name", "Notiz"};
        const int16_t types[] = {zad::kColumnLongInt, zad::kColumnString, zad::kColumnMemo};
        for (size_t c = 0; c < 3; ++c) {
            specs[c].Name = names[c];
            specs[c].Type = types[c];
        }
        specs[1].Parameter = 20;
        if (const int16_t made = session.CreateTable(kTables[i], "", nullptr, 1, &keys, nullptr,
                                                     nullptr, specs, 1000, 5, {}, 1);
            made < 0) {
            return made;
        }
        const int16_t slot = session.OpenTable(kTables[i], zad::WideString(), 0,
                                               zad::TZadLocalSession::kSystemFlags);
        if (slot <= 0) return slot;
        auto& table =
            *dynamic_cast<zad::TZadTable*>(session.GetRelation(static_cast<uint16_t>(slot)));
        if (const int16_t indexed = table.CreateIndex("NachName", u"Name", {}); indexed < 0) {
            return indexed;
        }
        tables.List.push_back(&table);
    }
    if (count > 2 && tabletest::AppendRow(tables.At(2), CounterRow(0)) != 1) return -1;
    for (int n = 1; n <= kFirstDocuments; ++n) {
        if (const int16_t saved = SaveDocument(session, tables, n); saved < 0) return saved;
    }
    return 0;
}

}  // namespace documents
