#include "engine/sql/transaction_commit.h"

#include <algorithm>
#include <utility>
#include <exception>
#include <memory>

#include "engine/sql/engine_table.h"
#include "engine/storage/commit_record.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/page_journal.h"

namespace zad {
namespace {

struct TPart {
    TZadTable* Table = nullptr;
    std::unique_ptr<TZadJournaledFlush> Flush;
    bool Sealed = false;
};

// The header mutexes of the tables with moves to append or record locks to
// move, taken in the order of their lock files' names (made from the
// resolved data file names when the tables opened, so the same order in
// every process, and no look at the disk per commit) and let go in reverse,
// also when a step raises. A recovery, which holds the mutex too, never
// sees the moves without the journal that would cut them back. A table
// without such moves needs no hold: its writer holds the table's write lock
// through the commit, and no recovery touches a live writer's journal.
class THeaderMutexes {
public:
    explicit THeaderMutexes(const std::vector<TPart*>& parts) {
        std::vector<std::pair<AnsiString, TZadLockFile*>> named;
        for (const TPart* part : parts) {
            if (!part->Table->MovesWaiting()) continue;
            if (TZadLockFile* lockFile = part->Table->LockFile(); lockFile != nullptr) {
                named.emplace_back(lockFile->FileName(), lockFile);
            }
        }
        std::sort(named.begin(), named.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& entry : named) files_.push_back(entry.second);
    }
    ~THeaderMutexes() { Release(); }
    THeaderMutexes(const THeaderMutexes&) = delete;
    THeaderMutexes& operator=(const THeaderMutexes&) = delete;

    void Acquire() {
        for (TZadLockFile* file : files_) {
            file->AcquireMutex();
            ++held_;
        }
    }
    void Release() {
        while (held_ > 0) files_[--held_]->ReleaseMutex();
    }

private:
    std::vector<TZadLockFile*> files_;
    size_t held_ = 0;
};

// Runs a step after the commit point, where nothing may undo the
// transaction: a failure there only leaves work for a later flush.
template <class Step>
void AfterCommitPoint(Step step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

}  // namespace

std::vector<std::vector<TZadTable*>> TZadTransactionCommit::ByFolder(
    const std::vector<TZadTable*>& tables) {
    // One table too makes a group: its flush then runs while its undo log
    // still holds the transaction, so a failed flush rolls it back instead
    // of leaving its pages changed in the cache for a later flush to write.
    std::vector<std::vector<TZadTable*>> groups;
    std::vector<std::pair<TzfFileSystem*, AnsiString>> keys;
    for (TZadTable* table : tables) {
        TzfFileSystem* own = table->CommitFileSystem();
        if (own == nullptr) continue;
        const AnsiString folder = JournalFolderOf(table->CommitJournalName());
        size_t group = 0;
        while (group < keys.size() && (keys[group].first != own || keys[group].second != folder)) {
            ++group;
        }
        if (group == keys.size()) {
            keys.emplace_back(own, folder);
            groups.emplace_back();
        }
        groups[group].push_back(table);
    }
    return groups;
}

int16_t TZadTransactionCommit::Run(const std::vector<TZadTable*>& tables, AnsiString& failedTable) {
    std::vector<TPart> parts;
    parts.reserve(tables.size());
    std::vector<TPart*> changed;
    std::unique_ptr<TZadCommitRecord> record;
    TZadTable* current = nullptr;
    bool sync = false;
    try {
        for (TZadTable* table : tables) {
            current = table;
            parts.push_back({table, table->StartCommitFlush()});
            parts.back().Flush->Capture();
        }
        for (TPart& part : parts) {
            if (!part.Flush->Changes()) continue;
            changed.push_back(&part);
            sync = sync || part.Flush->Synced();
        }
        if (changed.size() >= 2) {
            TZadPageJournal& first = changed.front()->Flush->Journal();
            record = std::make_unique<TZadCommitRecord>(changed.front()->Table->CommitFileSystem(),
                                                        JournalFolderOf(first.Name()));
            for (TPart* part : changed) {
                part->Flush->Journal().NameCommitRecord(record->Name());
                record->AddJournal(part->Flush->Journal().Name());
            }
        }
        for (TPart* part : changed) {
            current = part->Table;
            part->Flush->Seal();
            part->Sealed = true;
        }
        current = changed.empty() ? current : changed.front()->Table;
        if (record != nullptr) record->Write(sync);
        for (TPart* part : changed) {
            current = part->Table;
            part->Flush->WritePages();
        }

        THeaderMutexes mutexes(changed);
        current = changed.empty() ? current : changed.front()->Table;
        mutexes.Acquire();
        for (TPart* part : changed) {
            current = part->Table;
            part->Table->AppendWaitingMoves();
        }
        // The commit point.
        if (record != nullptr) {
            record->Delete();
        } else if (!changed.empty()) {
            changed.front()->Flush->Journal().Commit();
        }
        for (TPart* part : changed) {
            AfterCommitPoint([&] { part->Table->MoveWaitingRecordLocks(); });
        }
        mutexes.Release();
        // A lone journal's deletion reaches the disk before the commit
        // returns; nobody waits on the mutexes meanwhile.
        if (record == nullptr && !changed.empty()) {
            AfterCommitPoint([&] { changed.front()->Flush->Journal().SyncCommit(); });
        }
    } catch (...) {
        const bool committed =
            record != nullptr ? record->IsDeleted()
                              : !changed.empty() && changed.front()->Flush->Journal().IsCommitted();
        if (!committed) {
            bool allBack = true;
            for (TPart& part : parts) {
                allBack = part.Table->UndoCommitFlush(*part.Flush, part.Sealed) && allBack;
            }
            // Behind a journal left for a later restore the record stays:
            // without it that journal would be deleted unread.
            if (record != nullptr && allBack) record->Abandon();
            for (TZadTable* table : tables) {
                AfterCommitPoint([&] { table->RollbackUndoLog(); });
            }
            failedTable = current != nullptr ? current->GetTableName() : AnsiString();
            return -kMsgWriteError;
        }
    }
    // The record's deletion reaches the disk before any journal's does.
    if (record != nullptr && sync) {
        AfterCommitPoint([&] { changed.front()->Flush->Journal().SyncFolder(); });
    }
    for (TPart* part : changed) part->Table->EndCommitFlush(*part->Flush);
    for (TZadTable* table : tables) table->CommitUndoLog();
    // In a single-file database the commit reaches the disk in one step of
    // the container, synced, before it returns (a folder's was synced on
    // its way). The transaction stands either way: a step that failed is
    // logged, and the container writes what it holds at its next step.
    if (!changed.empty()) changed.front()->Table->WriteDatabaseStep();
    return 0;
}

}  // namespace zad
