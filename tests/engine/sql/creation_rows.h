#pragma once
// What the creation kill tests make, shared with their helper: the table
// "Kunden" in table_check.h's layout with a blob column (Nr LongInt, the
// primary key; Name String 20; Notiz Memo; Bild Blob), its index "NachName"
// on Name, and its full-text index "Notizen" on Notiz, whose words go into
// the table "Worte". The change kill tests rename "Kunden" to "Kartei",
// rebuild it with a column added and one dropped, and delete it; a rename
// to "KUNDEN" changes only its letter case.

#include <memory>
#include <string>

#include "engine/language/field_values.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/local_session.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/named_defs.h"
#include "tests/engine/sql/table_check.h"

namespace creation {

inline constexpr const char* kDatabase = "Firma.zdb";
inline constexpr const char* kTable = "Kunden";
inline constexpr const char* kIndex = "NachName";
inline constexpr const char* kFulltext = "Notizen";
inline constexpr const char* kWords = "Worte";
inline constexpr const char* kRenamed = "Kartei";
inline constexpr const char* kRecased = "KUNDEN";

inline tabletest::Row RowOf(int n) {
    return {n, "Kunde " + std::to_string(100 - n), "Notiz zu Kunde " + std::to_string(n)};
}

// Makes the table name in the layout of "Kunden", empty. 0, or the failure.
inline int16_t MakeTable(zad::TZadLocalSession& session, const std::string& name) {
    zad::TZadNamedDefs keys;
    keys.Add(std::make_unique<zad::TZadCandidateKeyDef>("", 1, "Nr"));
    zad::TZadFieldSpecList specs(4);
    const char* names[] = {"Nr", "Name", "Notiz", "Bild"};
    const int16_t types[] = {zad::kColumnLongInt, zad::kColumnString, zad::kColumnMemo,
                             zad::kColumnBlob};
    for (size_t c = 0; c < specs.size(); ++c) {
        specs[c].Name = names[c];
        specs[c].Type = types[c];
    }
    specs[1].Parameter = 20;
    return session.CreateTable(name, "", nullptr, 1, &keys, nullptr, nullptr, specs, 1000, 5, {},
                               1);
}

// Makes "Kunden", empty. 0, or the failure.
inline int16_t MakeTable(zad::TZadLocalSession& session) {
    return MakeTable(session, kTable);
}

// Makes "Worte" with its index on Wort: the dictionary of a full-text index.
inline int16_t MakeWords(zad::TZadLocalSession& session) {
    zad::TZadFieldSpecList specs(2);
    specs[0].Name = "Wort";
    specs[0].Type = zad::kColumnString;
    specs[0].Parameter = 30;
    specs[1].Name = "Id";
    specs[1].Type = zad::kColumnRecordId;
    specs[1].Parameter = 1;
    if (const int16_t made = session.CreateTable(kWords, "", nullptr, 1, nullptr, nullptr, nullptr,
                                                 specs, 1000, 5, {}, 1);
        made < 0) {
        return made;
    }
    const int16_t slot =
        session.OpenTable(kWords, zad::WideString(), 0, zad::TZadLocalSession::kSystemFlags);
    if (slot <= 0) return slot;
    auto* words = dynamic_cast<zad::TZadTable*>(session.GetRelation(static_cast<uint16_t>(slot)));
    const int16_t indexed = words->CreateIndex("Wort", u"Wort", {});
    return indexed < 0 ? indexed : 0;
}

inline int16_t OpenWords(zad::TZadLocalSession& session) {
    return session.OpenTable(kWords, zad::WideString(), 0, zad::TZadLocalSession::kSystemFlags);
}

// Row n with its memo and, in the table's fourth column when it is a blob,
// a picture of its own.
inline int32_t AppendFullRow(zad::TZadTable& table, int n) {
    const tabletest::Row row = RowOf(n);
    std::vector<uint8_t> record = tabletest::RecordOf(table, row);
    zad::TZadBlobDataList data = tabletest::NoteOf(table, row.Note);
    if (table.GetColumnCount() >= 4 && table.GetColumnType(4) == zad::kColumnBlob) {
        data[3].Column = 4;
        data[3].Data = "Bild " + std::to_string(n) + std::string(static_cast<size_t>(n) * 50, 'x');
    }
    return table.AppendRecord(record.data(), &data);
}

// The rows 1..count appended, each with its memo and picture. 0, or the
// first failure.
inline int16_t FillTable(zad::TZadTable& table, int count) {
    for (int n = 1; n <= count; ++n) {
        if (const int32_t appended = AppendFullRow(table, n); appended != n) {
            return static_cast<int16_t>(appended < 0 ? appended : -1);
        }
    }
    return 0;
}

// Rebuilds the table in slot as ALTER TABLE does: the column add (String
// 20) added at the end, the column drop (if any) dropped, every other
// column filled from itself, the primary key on Nr kept. 0, or the failure.
inline int16_t AlterColumns(zad::TZadLocalSession& session, uint16_t slot, const std::string& add,
                            const std::string& drop) {
    auto* table = dynamic_cast<zad::TZadTable*>(session.GetRelation(slot));
    if (table == nullptr) return -1;
    zad::TZadFieldSpecList specs;
    for (int32_t column = 1; column <= table->GetColumnCount(); ++column) {
        if (table->GetColumnName(column) == drop) continue;
        zad::TZadColumnDescription description;
        table->GetColumnDescription(column, description);
        zad::TZadFieldSpec spec;
        spec.SourceColumn = static_cast<int16_t>(column);
        spec.Name = table->GetColumnName(column);
        spec.Type = table->GetColumnType(column);
        spec.Flags = description.Flags;
        spec.Parameter = description.Detail;
        specs.push_back(spec);
    }
    zad::TZadFieldSpec added;
    added.Name = add;
    added.Type = zad::kColumnString;
    added.Parameter = 20;
    specs.push_back(added);
    zad::TZadNamedDefs keys;
    keys.Add(std::make_unique<zad::TZadCandidateKeyDef>("", 1, "Nr"));
    return session.AlterTable(slot, "", {}, &keys, nullptr, nullptr, specs, 1000, 5, {}, 1);
}

inline int16_t MakeIndex(zad::TZadTable& table) {
    const int16_t slot = table.CreateIndex(kIndex, u"Name", {});
    return slot < 0 ? slot : 0;
}

inline int16_t MakeFulltextIndex(zad::TZadTable& table) {
    return table.CreateFulltextIndex(kFulltext, u"Notiz", {}, kWords);
}

}  // namespace creation
