/*
 * Lends out queries by exact SQL text and takes them back for reuse. A lease's Sql first returns
 * its current query to the database's pool, then takes a match from there or builds a new one.
 * Ownership moves with the unique_ptr, so a query is either in the list or with one holder, not
 * both.
 */
#include "engine/access/query_pool.h"

#include <utility>

#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"

namespace dac {

TZadQueryPool::TZadQueryPool() = default;

TZadQueryPool::~TZadQueryPool() {
    Clear();
}

std::unique_ptr<TZadQuery> TZadQueryPool::Take(const AnsiString& sql) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->Sql != sql) continue;
        std::unique_ptr<TZadQuery> query = std::move(it->Query);
        entries_.erase(it);
        return query;
    }
    return nullptr;
}

void TZadQueryPool::Give(const AnsiString& sql, std::unique_ptr<TZadQuery> query) {
    if (query == nullptr) return;
    query->Disconnect();
    // Entries of equal text may coexist; with 16 kept, a 17th pushes out the one at the back.
    entries_.push_front({sql, std::move(query)});
    while (entries_.size() > kCapacity) entries_.pop_back();
}

void TZadQueryPool::Clear() {
    // Out of the list before each goes, as its destructor may reach the
    // database.
    while (!entries_.empty()) {
        std::unique_ptr<TZadQuery> query = std::move(entries_.front().Query);
        entries_.pop_front();
    }
}

TZadKeptQuery::TZadKeptQuery(TZadDatabase& db) : db_(db) {}

// The database must outlive the lease, since this reaches into its pool.
TZadKeptQuery::~TZadKeptQuery() {
    GiveBack();
}

TZadQuery& TZadKeptQuery::Sql(const AnsiString& sql) {
    if (query_ != nullptr && sql == sql_) {
        query_->Close();
        return *query_;
    }
    GiveBack();
    query_ = db_.KeptQueries().Take(sql);
    if (query_ == nullptr) {
        query_ = std::make_unique<TZadQuery>(nullptr);
        query_->SetDatabaseName(db_.DatabaseName());
        query_->KeepPrepared = true;
        query_->KeepFields = true;
        query_->SQL().Add(sql);
    }
    // Set only now: GiveBack above files the old query under the old text.
    sql_ = sql;
    return *query_;
}

void TZadKeptQuery::GiveBack() {
    if (query_ != nullptr) db_.KeptQueries().Give(sql_, std::move(query_));
}

}  // namespace dac
