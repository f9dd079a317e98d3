#pragma once
// The prepared statements of one database session, kept between uses by
// their text.
//
// A query that keeps its statement (TZadQuery::KeepPrepared) takes a kept
// statement of its key (the SQL text, the result mode, the parameters'
// names and types) instead of preparing one, and gives it back when it is
// done with it: after ExecSQL, or when the cursor over its result closes. A
// statement taken is out of the cache until it comes back, so two callers
// never run one statement at once: a second caller of the same text
// prepares a statement of its own, and both are kept when given back.
//
// A kept statement holds what its prepare made: alias and result relations
// in the session's slots, the plan, the temporary indexes over the tables it
// reads. So every kept statement is freed (Release)
//   - before the session's structure changes (a data-definition statement,
//     a table created, altered, renamed or deleted) and when the session
//     runs short of relation slots: the engine asks through the structure
//     callback (ZadSetStructureCallback). A statement taken at that moment
//     is freed when it is given back, not kept: its plan may stand over the
//     old structure;
//   - before a rollback and after a commit that failed: the index list the
//     rollback brings back may lack an index a statement made;
//   - when the database closes its tables or disconnects.
// At most kCapacity statements are kept; beyond that the least recently
// given back goes. A statement whose run failed is freed, never kept.
//
// Used by the thread that owns the components, as the statement list is.

#include <cstddef>
#include <cstdint>
#include <list>

#include "engine/access/zad_types.h"

namespace dac {

class TZadStatementCache {
public:
    // Kept statements at most; the process's statement list holds 255.
    static constexpr size_t kCapacity = 32;

    TZadStatementCache() = default;
    ~TZadStatementCache();
    TZadStatementCache(const TZadStatementCache&) = delete;
    TZadStatementCache& operator=(const TZadStatementCache&) = delete;

    // A kept statement of the key, taken out of the cache; 0 when none is
    // kept.
    int16_t Take(const WideString& key);
    // Every release starts a new generation; a statement belongs to the
    // generation it was prepared or taken in.
    uint64_t Generation() const { return generation_; }
    // Keeps the statement (prepared, of the key) when it belongs to the
    // current generation, else frees it; frees the least recently used
    // beyond kCapacity.
    void Give(const WideString& key, int16_t statement, uint64_t generation);
    // Frees every kept statement and starts a new generation.
    void Release();
    size_t Count() const { return entries_.size(); }

private:
    struct TEntry {
        size_t Hash = 0;
        WideString Key;
        int16_t Statement = 0;
    };
    std::list<TEntry> entries_;  // the last given back first
    uint64_t generation_ = 0;
};

// Unprepares and frees a statement of the handle interface.
void FreeStatementHandle(int16_t statement);

}  // namespace dac
