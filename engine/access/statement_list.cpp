/*
 * Keeps statements in a vector of owned entries and hands out the slot index plus 1 as the handle.
 * Entries are not moved to other slots, so a handle stays good until its statement is freed; after
 * that Add may give the same number to a new statement.
 */
#include "engine/access/statement_list.h"

#include <algorithm>

#include "engine/access/error_table.h"
#include "engine/sql/statement.h"

namespace zad {

// Defined here, where statement.h is included, because destroying the unique_ptr needs the
// complete TZadStatement.
TZadStatementEntry::TZadStatementEntry() = default;
TZadStatementEntry::~TZadStatementEntry() = default;

TZadStatementList::~TZadStatementList() {
    Clear();
}

int16_t TZadStatementList::Add(int16_t sessionNumber, std::unique_ptr<TZadStatement> statement) {
    auto entry = std::make_unique<TZadStatementEntry>();
    entry->SessionNumber = sessionNumber;
    entry->Statement = std::move(statement);
    const auto empty = std::find(entries_.begin(), entries_.end(), nullptr);
    if (empty != entries_.end()) {
        *empty = std::move(entry);
        return static_cast<int16_t>(empty - entries_.begin() + 1);
    }
    // Reached only when no slot is empty, so the vector's size equals the number of live
    // statements.
    if (static_cast<int32_t>(entries_.size()) >= kMaxStatements) return kZadOutOfMemory;
    entries_.push_back(std::move(entry));
    return static_cast<int16_t>(entries_.size());
}

TZadStatementEntry* TZadStatementList::Get(int32_t handle) {
    // Zero and negative values, such as the error code Add returns, name no slot.
    if (handle < 1 || handle > static_cast<int32_t>(entries_.size())) return nullptr;
    return entries_[static_cast<size_t>(handle - 1)].get();
}

bool TZadStatementList::Free(int32_t handle) {
    if (Get(handle) == nullptr) return false;
    // Out of the list first: a statement being freed is no longer found.
    std::unique_ptr<TZadStatementEntry> entry =
        std::move(entries_[static_cast<size_t>(handle - 1)]);
    entry.reset();
    return true;
}

void TZadStatementList::FreeSession(int16_t sessionNumber) {
    for (size_t i = 0; i < entries_.size(); ++i) {
        // Free empties the slot without shrinking the vector, so the index stays valid through the
        // loop.
        if (entries_[i] != nullptr && entries_[i]->SessionNumber == sessionNumber) {
            Free(static_cast<int32_t>(i + 1));
        }
    }
}

void TZadStatementList::Clear() {
    for (size_t i = 0; i < entries_.size(); ++i) Free(static_cast<int32_t>(i + 1));
    entries_.clear();
}

int32_t TZadStatementList::Count() const {
    return static_cast<int32_t>(std::count_if(entries_.begin(), entries_.end(),
                                              [](const auto& entry) { return entry != nullptr; }));
}

TZadStatementList& StatementList() {
    // Never destroyed: the interface's shutdown empties it before the
    // cursors and sessions go, whatever order the program's statics end in.
    static TZadStatementList* const list = new TZadStatementList;
    return *list;
}

}  // namespace zad
