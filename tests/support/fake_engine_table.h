#pragma once
// An in-memory relation that answers as an engine table: what the language
// asks only of stored tables (access texts, relation-table indexes, deleting
// and rebuilding indexes, the relation-table mark, the data file's folder).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/language/engine_table.h"
#include "tests/support/mem_relation.h"

namespace testsupport {

class FakeEngineTable : public MemRelation, public zad::IZadEngineTable {
public:
    using MemRelation::MemRelation;

    // "Markierung" -2, "Nummer" -1 (by the collation), else the slot of the
    // loaded index of that file name, -6 when none.
    int16_t ParseAccessText(std::string_view text) override;
    // User index 1 or 2: the first key field stays, the other link column
    // follows as key type 25 (length 4), with option not 0 the mask field;
    // the index is filled from all records. -13 for another index.
    int16_t PrepareRelIndex(int16_t index, int32_t option) override;
    // Removes the index and its file; on failure records the error with the
    // index's name.
    int16_t DeleteIndex(int16_t index) override;
    // Refills every index when the flags grant the index right; else 0.
    int16_t RegenerateIndexes() override;
    bool IsRelationTable() const override { return RelationTable; }
    zad::IZadEngineTable* EngineTable() override { return this; }
    AnsiString DataFolder() const override { return Folder; }

    bool RelationTable = false;
    AnsiString Folder = "C:\\Daten\\";
    // What the next DeleteIndex answers instead of deleting (0 deletes).
    int16_t DeleteResult = 0;
    // Indexes rebuilt by RegenerateIndexes, in order.
    std::vector<int16_t> Regenerated;
};

}  // namespace testsupport
