#pragma once
// Queries kept with their fields between the runs of a routine that runs
// the same statements again and again (loading a document), by their text.
//
// A query taken from the pool is out of it until it is given back, so two
// callers of one text never share a query: the second makes its own, and
// both are kept when given back (at most kCapacity; beyond that the least
// recently given back goes). A query given back is closed and unprepared
// (its statement goes to the database's kept statements, statement_cache.h)
// and keeps its default fields (TZadDataSet::KeepFields): its next open
// takes them when the columns are still theirs, so a structure change in
// between costs a new set of fields, never a wrong one.
//
// The database frees the pool at its disconnect. Used by the thread that
// owns the components.

#include <cstddef>
#include <list>
#include <memory>

#include "engine/access/zad_types.h"

namespace dac {

class TZadDatabase;
class TZadQuery;

class TZadQueryPool {
public:
    static constexpr size_t kCapacity = 16;

    TZadQueryPool();
    ~TZadQueryPool();
    TZadQueryPool(const TZadQueryPool&) = delete;
    TZadQueryPool& operator=(const TZadQueryPool&) = delete;

    // The query given back last for sql, taken out of the pool; null when
    // none is kept. It holds sql already.
    std::unique_ptr<TZadQuery> Take(const AnsiString& sql);
    // Closes and unprepares the query and keeps it for sql.
    void Give(const AnsiString& sql, std::unique_ptr<TZadQuery> query);
    // Frees every kept query.
    void Clear();
    size_t Count() const { return entries_.size(); }

private:
    struct TEntry {
        AnsiString Sql;
        std::unique_ptr<TZadQuery> Query;
    };
    std::list<TEntry> entries_;  // the last given back first
};

// A routine's query of the database's pool, one text at a time: Sql gives
// the query of the last text back and takes the pool's query of the new one,
// or makes one that keeps its statement (KeepPrepared) and its fields
// (KeepFields); the query goes back when the lease goes. The same text again
// only closes the query. Its parameters keep the values of their last use:
// every use sets them all.
class TZadKeptQuery {
public:
    explicit TZadKeptQuery(TZadDatabase& db);
    ~TZadKeptQuery();
    TZadKeptQuery(const TZadKeptQuery&) = delete;
    TZadKeptQuery& operator=(const TZadKeptQuery&) = delete;

    // The query of sql, closed.
    TZadQuery& Sql(const AnsiString& sql);
    // The query of the last Sql. REQUIRES: Sql was called.
    TZadQuery& operator*() const { return *query_; }
    TZadQuery* operator->() const { return query_.get(); }

private:
    void GiveBack();

    TZadDatabase& db_;
    std::unique_ptr<TZadQuery> query_;
    AnsiString sql_;
};

}  // namespace dac
