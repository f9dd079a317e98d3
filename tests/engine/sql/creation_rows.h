#pragma once
// What the creation kill tests make, shared with their helper: the table
// "Kunden" in table_check.h's layout with a blob column (Nr LongInt, the
// primary key; Name String 20; Notiz Memo; Bild Blob), its index "NachName"
// on Name, and its full-text index "Notizen" on Notiz, whose words go into
// the table "Worte".

#include <memory>
#include <string>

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

inline int16_t MakeIndex(zad::TZadTable& table) {
    const int16_t slot = table.CreateIndex(kIndex, u"Name", {});
    return slot < 0 ? slot : 0;
}

inline int16_t MakeFulltextIndex(zad::TZadTable& table) {
    return table.CreateFulltextIndex(kFulltext, u"Notiz", {}, kWords);
}

}  // namespace creation
