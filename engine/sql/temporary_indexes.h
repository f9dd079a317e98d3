#pragma once
// The temporary indexes one statement makes on the tables it reads: a join
// that reads a table by a key no index of it has, an ORDER BY over a table,
// a set operation over tables. They are index files beside the table and
// handles in the session, so they go when the statement is unprepared:
// a session that runs statement after statement keeps no index files or
// handles behind, and its tables' writes keep no extra keys up to date.
//
// A statement uses its own temporary indexes and the tables' lasting ones,
// never a temporary index another statement made: the other statement
// drops its own when it goes, whatever still reads it.
//
// An index the table cannot give up now stays, and the table drops it when
// it closes (or needs its slot): an accessor still reads it, the table
// cannot be locked, or the index was made before the running transaction
// wrote the table. A rollback would bring back the index list of the
// transaction's start, naming the index, and a listed index whose file is
// gone refuses every write to the table. An index made after the
// transaction's first write of the table goes at once: the list a rollback
// brings back does not name it.

#include <cstdint>
#include <vector>

#include "engine/storage/key_field_list.h"
#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::AnsiString;

class TZadLocalSession;
class TZadRelation;

class TZadTemporaryIndexes {
public:
    explicit TZadTemporaryIndexes(TZadLocalSession* session) : session_(session) {}
    TZadTemporaryIndexes(const TZadTemporaryIndexes&) = delete;
    TZadTemporaryIndexes& operator=(const TZadTemporaryIndexes&) = delete;

    // A temporary index of the relation with the list's fields (unique as
    // asked), made and kept for DropAll. The slot, or a negative error.
    int16_t Make(TZadRelation& relation, const TZadKeyFieldList& list, bool unique);
    // An index of the relation whose fields begin with the list (with
    // exact: are the list), or else one made; a result set or a read-only
    // relation gets none made (-1).
    int16_t FindOrMake(TZadRelation& relation, const TZadKeyFieldList& list, bool exact);
    // Slot n of the relation holds a temporary index this statement did not
    // make.
    bool IsForeign(TZadRelation& relation, int16_t n) const;
    // Drops every index made here that its table can give up; forgets all.
    void DropAll();
    bool Empty() const { return made_.empty(); }

private:
    // A made index by its table's slot and name (the slot may hold another
    // table by the time it goes) and its own name.
    struct TMade {
        uint16_t Relation = 0;
        AnsiString Table;
        AnsiString Index;
        // Made while the table's transaction had written it: in which
        // transaction of the session.
        bool Written = false;
        uint32_t Transaction = 0;
    };
    // The table a relation stands for, and whether its indexes outlast the
    // statement (a temporary table goes with its indexes).
    TZadRelation* Lasting(TZadRelation& relation) const;
    bool Made(TZadRelation& table, const AnsiString& index) const;

    TZadLocalSession* session_;
    std::vector<TMade> made_;
};

}  // namespace zad
