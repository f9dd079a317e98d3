#pragma once
// What only the engine's stored tables offer the language: the engine table
// implements it beside TZadRelation. A relation that is no engine table (a
// result set, a virtual relation) answers none of it.

#include <cstdint>
#include <string_view>

#include "engine/storage/engine_error.h"

namespace zad {

class TZadRelation;

class IZadEngineTable {
public:
    virtual ~IZadEngineTable() = default;

    // -2 for "Markierung" (the bookmark order), -1 for "Nummer" (physical
    // order), else the slot of the loaded index of that file name; -6 when
    // there is none.
    virtual int16_t ParseAccessText(std::string_view text) = 0;
    // For user index 1 or 2 of a relation table: the index keeps its first
    // key field, the second becomes the other link column with length 4 and
    // key type 25, and with option not 0 a third field (column word FFFFh,
    // length 2, key type 2) holds a mask; then the index is rebuilt from all
    // records. Another index number gives -13; 0 or a negative error.
    virtual int16_t PrepareRelIndex(int16_t index, int32_t option) = 0;
    // Deletes the index (a slot); on failure the error is recorded in the
    // session's services with the index's name. 0 or a negative error.
    virtual int16_t DeleteIndex(int16_t index) = 0;
    // Rebuilds every index when the relation's flags grant the index right;
    // 0 or the first error.
    virtual int16_t RegenerateIndexes() = 0;
    // Marked as a relation table (the classic full-text search takes only
    // these).
    virtual bool IsRelationTable() const = 0;
    // The folder of the data file, with a trailing path delimiter.
    virtual AnsiString DataFolder() const = 0;
    // 0 when a change of the table's structure (a user index made,
    // dropped or refilled among them) may run now; -183 (recorded) while a
    // transaction runs or its undo log holds the table's files: such a
    // change reaches the files at once, where a rollback cannot take it back.
    virtual int16_t CheckStructureChange() { return 0; }
    // 0 when whole files may be written now (a lost system index made again
    // from the records, which a rollback does not need to take back); -183
    // (recorded) while a transaction's undo log holds the table's files.
    virtual int16_t CheckUndoLogAbsent() { return 0; }
    // A read or a write's own look-up found the table's files disagreeing
    // (an index and its records, a damaged index node, a memo or blob
    // chain); name is the file or index where it was found. The table then
    // refuses record writes until it is repaired.
    virtual void DamageFound(std::string_view name) { (void)name; }
};

// The relation as an engine table; null for any other relation (and null).
IZadEngineTable* AsEngineTable(TZadRelation* relation);

}  // namespace zad
