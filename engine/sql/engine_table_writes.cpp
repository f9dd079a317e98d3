// The engine table's record writes, record locks, constraint checks and the
// undo log of a transaction.
//
// Record numbers are dense, 1..record count: a deletion moves the last
// record into the freed number, and the move reaches other sessions through
// the moves file once the flush that writes the deletion commits.
//
// A transaction's changes never reach the files before it commits: its first
// write flushes the table, creates the undo log and takes the flush guard of
// every storage, so that no flush writes anything until the log ends. The
// log holds its head only: it marks the running transaction (nothing ever
// read the changes it once held); a rollback drops the unwritten pages, and
// a dead writer's log is deleted unread (write_recovery.h).

#include <algorithm>
#include <cstring>

#include "engine/language/calculation.h"
#include "engine/language/column_defs.h"
#include "engine/language/services.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/relation_lock.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/index_file.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/redo_log.h"
#include "engine/storage/write_recovery.h"
#include "engine/storage/zad_date.h"

namespace zad {

namespace {

constexpr int16_t kMsgIndexInsertFailed = 4;
constexpr int16_t kMsgIndexDeleteFailed = 5;
constexpr int16_t kMsgKeyNotUnique = 30;
constexpr int16_t kMsgNoRecordId = 64;
constexpr int16_t kMsgIndexUnusable = 95;
constexpr int16_t kMsgNoRight = 160;
constexpr int16_t kMsgCheckFailed = 167;
constexpr int16_t kMsgTableFull = 171;
constexpr int16_t kMsgTransactionRunning = 183;

// 1 January 0001, packed: what a date column that takes no NULL starts with.
constexpr int32_t kFirstPackedDate = 545;

bool IsChainColumn(int type) {
    return type == kColumnMemo || type == kColumnBlob || type == kColumnWideMemo;
}

}  // namespace

int16_t TZadTable::Recorded(int16_t code, std::string_view argument) {
    SetError(code, argument);
    return static_cast<int16_t>(-code);
}

// ---- Damage found ---------------------------------------------------------------------

void TZadTable::DamageFound(std::string_view name) {
    TSection in(*this);
    if (damage_.empty()) damage_ = name.empty() ? file_name_ : AnsiString(name);
}

AnsiString TZadTable::FoundDamage() {
    TSection in(*this);
    return damage_;
}

int16_t TZadTable::RefuseWhenDamaged() {
    TSection in(*this);
    if (damage_.empty()) return 0;
    return Recorded(kMsgReadError, file_name_);
}

int16_t TZadTable::IndexDisagrees(const AnsiString& indexName) {
    DamageFound(indexName);
    return RefuseWhenDamaged();
}

// ---- RecordIds ------------------------------------------------------------------------

int16_t TZadTable::AssignRecordId(uint8_t* record) {
    if (data_ == nullptr || !data_->HasRecordId()) return -kMsgNoRecordId;
    if ((Flags & kRelationRightAppend) == 0) return Recorded(kMsgNoRight, GetFileName());
    if (const int16_t refused = RefuseWhenDamaged(); refused < 0) return refused;
    TRelationLock write(*this, TRelationLock::TKind::kWrite);
    if (write.Result() < 0) return write.Result();
    // In a transaction the drawn number is part of it: written with its
    // commit, not by a flush of its own before the first record.
    if (const int16_t started = StartUndoLog(); started < 0) return started;
    const int16_t result =
        data_->AssignRecordId(TRecordSpan(record, static_cast<size_t>(GetRecordSize())));
    return write.End(result < 0 ? result : int16_t{0});
}

void TZadTable::AdjustNextRecordId(int32_t value) {
    if (data_ == nullptr || !data_->HasRecordId()) return;
    if (value >= data_->GetNextRecordId()) data_->SetNextRecordId(value + 1);
}

void TZadTable::ReleaseRecordId(int32_t value) {
    if (data_ == nullptr || !data_->HasRecordId() || !FoundDamage().empty()) return;
    TRelationLock write(*this, TRelationLock::TKind::kWrite);
    if (write.Result() < 0) return;
    if (StartUndoLog() < 0) return;
    data_->ReleaseRecordId(value);
}

int16_t TZadTable::InitRecord(uint8_t* record) {
    if (data_ == nullptr) return -kMsgReadError;
    for (int32_t column = 1; column <= GetColumnCount(); ++column) {
        const TZadColumnDef* def = GetColumnDef(column);
        if (def->GetNullable()) continue;
        if (def->Type == kColumnDate) {
            SetIntegerField(record, column, kFirstPackedDate, false);
        } else if (def->Type == kColumnTimeStamp) {
            SetTimeStampField(record, column, TZadTimeStamp{kFirstPackedDate, 0}, false);
        }
    }
    if (!data_->HasRecordId()) return 0;
    return AssignRecordId(record);
}

// ---- Record locks ---------------------------------------------------------------------

bool TZadTable::AnotherClientEdits(int32_t recNo, IRelationListener* requester) {
    for (int32_t i = 0; i < GetClientCount(); ++i) {
        IRelationListener* client = GetClient(i);
        if (client != nullptr && client != requester && client->IsEditingRecord(recNo)) return true;
    }
    return false;
}

int16_t TZadTable::AskLockFileForRecord(int32_t recNo, bool lock) {
    if (lock_file_ == nullptr) return 0;
    if (record_lock_count_ > 0) {
        return lock_file_->LockedRecordNo() != recNo ? -kMsgRecordBeingEdited : int16_t{0};
    }
    try {
        const auto isFree = [&](int32_t n, bool keep) {
            if (!lock) return lock_file_->IsRecordFree(n);
            if (!lock_file_->TryLockRecord(n)) return false;
            if (!keep) lock_file_->UnlockRecord();
            return true;
        };
        // A deletion not yet written moves a record into recNo: whoever
        // holds the record that moves holds it.
        for (const auto& [deleted, former] : waiting_moves_) {
            if (deleted != recNo || former == deleted) continue;
            if (!isFree(former, false)) return -kMsgRecordBeingEdited;
        }
        if (!isFree(recNo, true)) return -kMsgRecordBeingEdited;
    } catch (const EZadEngine& e) {
        if (Services != nullptr) Services->SetError(e.Code(), e.Description());
        return static_cast<int16_t>(-e.Code());
    }
    return 0;
}

int16_t TZadTable::LockRecord(int32_t recNo, IRelationListener* requester) {
    if (AnotherClientEdits(recNo, requester)) return -kMsgRecordBeingEdited;
    TSection in(*this);
    if (const int16_t refused = AskLockFileForRecord(recNo, true); refused < 0) return refused;
    ++record_lock_count_;
    return 0;
}

int16_t TZadTable::CheckRecordFree(int32_t recNo, IRelationListener* requester) {
    if (AnotherClientEdits(recNo, requester)) return -kMsgRecordBeingEdited;
    TSection in(*this);
    return AskLockFileForRecord(recNo, false);
}

int16_t TZadTable::UnlockRecord(int32_t) {
    TSection in(*this);
    if (record_lock_count_ == 1 && lock_file_ != nullptr) {
        try {
            lock_file_->UnlockRecord();
        } catch (const EZadEngine& e) {
            if (Services != nullptr) Services->SetError(e.Code(), e.Description());
        }
    }
    if (record_lock_count_ > 0) --record_lock_count_;
    return 0;
}

int16_t TZadTable::RenumberRecordLock(int32_t oldRecNo, int32_t newRecNo) {
    TSection in(*this);
    // Waits for the flush that writes the deletion; a rollback drops it.
    if (lock_file_ != nullptr) waiting_lock_moves_.emplace_back(oldRecNo, newRecNo);
    return 0;
}

// ---- Checks -------------------------------------------------------------------------------

int16_t TZadTable::CheckUniqueKeys(const uint8_t* record, int32_t n) {
    for (int16_t slot = GetFirstIndexNumber(); slot <= GetIndexCount(); ++slot) {
        TZadIndexFile* file = GetIndexFile(slot);
        if (file == nullptr) continue;
        if (!EnsureIndexLoaded(slot)) return Recorded(kMsgIndexUnusable, file->IndexName());
        if (!file->IsUnique()) continue;
        std::vector<uint8_t> key(static_cast<size_t>(file->KeyBufferSize()));
        std::vector<uint8_t> found(key.size());
        BuildKey(record, file->KeyFields(), key.data(), 0);
        std::memcpy(found.data(), key.data(), key.size());
        if (file->FindKey(found.data()) != 0) continue;
        if (!KeyFieldsEqual(key.data(), found.data(), file->KeyFields())) continue;
        int32_t foundNo = 0;
        std::memcpy(&foundNo, found.data(), sizeof foundNo);
        if (foundNo == n) continue;
        // Only a key its record holds is a conflict; one of a record the
        // table does not have, or whose record holds another key, is damage.
        bool held = foundNo >= 1 && foundNo <= GetRecordCount();
        if (held && !file->HasExpression()) {
            std::vector<uint8_t> stored(static_cast<size_t>(GetRecordSize()));
            held = data_->ReadRecord(foundNo, TRecordSpan(stored.data(), stored.size())) >= 0;
            if (held) {
                BuildKey(stored.data(), file->KeyFields(), key.data(), foundNo);
                held = KeyFieldsEqual(key.data(), found.data(), file->KeyFields());
            }
        }
        if (!held) return IndexDisagrees(file->IndexName());
        return Recorded(kMsgKeyNotUnique, FieldListToText(file->KeyFields(), true, 0, false));
    }
    return 0;
}

int16_t TZadTable::CheckConstraints(const uint8_t* record) {
    std::vector<uint8_t> copy(record, record + GetRecordSize());
    for (int i = 0; i < checks_.GetCount(); ++i) {
        auto* check = static_cast<TZadCheckDef*>(checks_.GetItem(i));
        if (check->Condition == nullptr) continue;
        bool holds = false;
        try {
            holds = check->Condition->EvaluateRecord(RelationNumber, copy.data());
        } catch (const EZadEngine& e) {
            // A check that cannot run (one that no longer compiles against
            // the table's columns) refuses the write like a failing one.
            return Recorded(e.Code(), rtl::WideToAnsi(e.Description()));
        }
        if (!holds) return Recorded(kMsgCheckFailed, rtl::WideToAnsi(check->Condition->Text));
    }
    return 0;
}

int16_t TZadTable::CheckForeignKeys(const uint8_t* record) {
    if (!ForeignKeyCheck) return 0;
    for (int i = 0; i < foreign_keys_.GetCount(); ++i) {
        const auto* key = static_cast<const TZadForeignKeyDef*>(foreign_keys_.GetItem(i));
        const int16_t result = ForeignKeyCheck(*this, *key, record);
        if (result < 0) return result;
    }
    return 0;
}

// ---- Index keys -----------------------------------------------------------------------------

void TZadTable::ChangeIndexKeys(const uint8_t* record, int32_t n, int16_t upTo, bool insert) {
    for (int16_t slot = GetFirstIndexNumber(); slot < upTo; ++slot) {
        TZadIndexFile* file = GetIndexFile(slot);
        if (file == nullptr || !file->IsOpen() || file->Failed()) continue;
        std::vector<uint8_t> key(static_cast<size_t>(file->KeyBufferSize()));
        BuildKey(record, file->KeyFields(), key.data(), n);
        if (insert) {
            file->Insert(key.data());
        } else {
            file->Delete(key.data());
        }
    }
}

int16_t TZadTable::InsertIndexKeys(const uint8_t* record, int32_t n) {
    for (int16_t slot = GetFirstIndexNumber(); slot <= GetIndexCount(); ++slot) {
        TZadIndexFile* file = GetIndexFile(slot);
        if (file == nullptr || !EnsureIndexLoaded(slot)) continue;
        std::vector<uint8_t> key(static_cast<size_t>(file->KeyBufferSize()));
        BuildKey(record, file->KeyFields(), key.data(), n);
        if (const int16_t inserted = file->Insert(key.data()); inserted != 0) {
            ChangeIndexKeys(record, n, slot, false);
            // "Already there": the index holds a key of a record the table
            // does not have yet.
            if (inserted > 0) return IndexDisagrees(file->IndexName());
            return Recorded(kMsgIndexInsertFailed, file->IndexName());
        }
    }
    return 0;
}

int16_t TZadTable::DeleteIndexKeys(const uint8_t* record, int32_t n) {
    for (int16_t slot = GetFirstIndexNumber(); slot <= GetIndexCount(); ++slot) {
        TZadIndexFile* file = GetIndexFile(slot);
        if (file == nullptr || !EnsureIndexLoaded(slot)) continue;
        std::vector<uint8_t> key(static_cast<size_t>(file->KeyBufferSize()));
        BuildKey(record, file->KeyFields(), key.data(), n);
        if (const int16_t deleted = file->Delete(key.data()); deleted != 0) {
            // The keys already removed go back: the record stays findable.
            ChangeIndexKeys(record, n, slot, true);
            // "Not there": the record has no key in the index.
            if (deleted > 0) return IndexDisagrees(file->IndexName());
            return Recorded(kMsgIndexDeleteFailed, file->IndexName());
        }
    }
    return 0;
}

int16_t TZadTable::UpdateIndexKeys(const uint8_t* newRecord, const uint8_t* oldRecord, int32_t n) {
    for (int16_t slot = GetFirstIndexNumber(); slot <= GetIndexCount(); ++slot) {
        TZadIndexFile* file = GetIndexFile(slot);
        if (file == nullptr || !EnsureIndexLoaded(slot)) continue;
        std::vector<uint8_t> newKey(static_cast<size_t>(file->KeyBufferSize()));
        std::vector<uint8_t> oldKey(newKey.size());
        BuildKey(newRecord, file->KeyFields(), newKey.data(), n);
        BuildKey(oldRecord, file->KeyFields(), oldKey.data(), n);
        if (KeyFieldsEqual(newKey.data(), oldKey.data(), file->KeyFields())) continue;
        int16_t failure = 0;
        if (const int16_t deleted = file->Delete(oldKey.data()); deleted != 0) {
            failure = deleted > 0 ? IndexDisagrees(file->IndexName())
                                  : Recorded(kMsgIndexDeleteFailed, file->IndexName());
        } else if (const int16_t inserted = file->Insert(newKey.data()); inserted != 0) {
            file->Insert(oldKey.data());
            failure = inserted > 0 ? IndexDisagrees(file->IndexName())
                                   : Recorded(kMsgIndexInsertFailed, file->IndexName());
        }
        if (failure < 0) {
            RestoreUpdatedKeys(newRecord, oldRecord, n, slot);
            return failure;
        }
    }
    return 0;
}

void TZadTable::RestoreUpdatedKeys(const uint8_t* newRecord, const uint8_t* oldRecord, int32_t n,
                                   int16_t upTo) {
    for (int16_t slot = GetFirstIndexNumber(); slot < upTo; ++slot) {
        TZadIndexFile* file = GetIndexFile(slot);
        if (file == nullptr || !file->IsOpen() || file->Failed()) continue;
        std::vector<uint8_t> newKey(static_cast<size_t>(file->KeyBufferSize()));
        std::vector<uint8_t> oldKey(newKey.size());
        BuildKey(newRecord, file->KeyFields(), newKey.data(), n);
        BuildKey(oldRecord, file->KeyFields(), oldKey.data(), n);
        if (KeyFieldsEqual(newKey.data(), oldKey.data(), file->KeyFields())) continue;
        file->Delete(newKey.data());
        file->Insert(oldKey.data());
    }
}

// ---- Memo and blob contents -----------------------------------------------------------------

int32_t TZadTable::WriteChain(uint8_t* record, int32_t column, const AnsiString& bytes) {
    if (column < 1 || column > GetColumnCount()) return -kMsgUnknownError;
    const int type = GetColumnType(column);
    TZadBlockedBinaryFile* file = nullptr;
    if (type == kColumnMemo) {
        file = memo_.get();
    } else if (type == kColumnBlob || type == kColumnWideMemo) {
        file = blob_.get();
    }
    if (file == nullptr || !file->IsOpen()) return -kMsgUnknownError;
    const int32_t written = file->Write(GetBlobRef(record, column), bytes);
    if (written < 0) return Recorded(static_cast<int16_t>(-written), GetTableName());
    SetBlobRef(record, column, written);
    return written;
}

int32_t TZadTable::WriteMemo(uint8_t* record, int32_t column, std::string_view text) {
    return WriteChain(record, column, AnsiString(text));
}

int32_t TZadTable::WriteBlob(uint8_t* record, int32_t column, std::string_view bytes) {
    return WriteChain(record, column, AnsiString(bytes));
}

int32_t TZadTable::WriteBlobFromWideString(uint8_t* record, int32_t column,
                                           std::u16string_view text) {
    return WriteChain(record, column,
                      AnsiString(reinterpret_cast<const char*>(text.data()), text.size() * 2));
}

int16_t TZadTable::WriteBlobData(uint8_t* record, const TZadBlobDataList* list) {
    if (list == nullptr) return 0;
    for (const TZadBlobData& entry : *list) {
        if (entry.Column <= 0 || entry.Column > GetColumnCount()) continue;
        const int type = GetColumnType(entry.Column);
        int32_t written = 0;
        if (type == kColumnMemo) {
            written = WriteMemo(record, entry.Column, entry.Data);
        } else if (type == kColumnBlob) {
            written = WriteBlob(record, entry.Column, entry.Data);
        } else if (type == kColumnWideMemo) {
            written = WriteBlobFromWideString(record, entry.Column, entry.Text);
        }
        if (written < 0) return static_cast<int16_t>(written);
    }
    return 0;
}

int16_t TZadTable::FreeChains(const uint8_t* record) {
    std::vector<uint8_t> copy(record, record + GetRecordSize());
    for (int32_t column = 1; column <= GetColumnCount(); ++column) {
        if (!IsChainColumn(GetColumnType(column)) || GetBlobRef(copy.data(), column) == 0) continue;
        const int32_t written = WriteChain(copy.data(), column, AnsiString());
        if (written < 0 && written != -kMsgMemoDamaged && written != -kMsgBlobDamaged) {
            return static_cast<int16_t>(written);
        }
    }
    return 0;
}

// ---- Writes ---------------------------------------------------------------------------------

int32_t TZadTable::AppendRecord(uint8_t* record, TZadBlobDataList* blobs) {
    if (const int16_t refused = RefuseWhenDamaged(); refused < 0) return refused;
    TRelationLock write(*this, TRelationLock::TKind::kWrite);
    if (write.Result() < 0) return write.Result();
    if (data_ == nullptr || !data_->CanAppend()) return Recorded(kMsgTableFull, GetFileName());
    int32_t result = StartUndoLog();
    const int32_t n = GetRecordCount() + 1;
    if (result >= 0) result = CheckUniqueKeys(record, n);
    if (result >= 0) result = CheckConstraints(record);
    if (result >= 0) result = CheckForeignKeys(record);
    if (result >= 0) result = WriteBlobData(record, blobs);
    if (result >= 0) result = InsertIndexKeys(record, n);
    if (result >= 0) {
        ChangeFulltextWords(record, n, false);
        result = data_->AppendRecord(TRecordView(record, static_cast<size_t>(GetRecordSize())));
        if (result < 0) {
            // A failed append takes its keys and words back; its chains stay
            // unreferenced.
            ChangeIndexKeys(record, n, static_cast<int16_t>(GetIndexCount() + 1), false);
            DiscardFulltextKeywords();
        } else if (const int16_t words = FlushFulltextKeywords(); words < 0) {
            result = words;
        }
    }
    NotifyDataChanged();
    return write.End(result);
}

int16_t TZadTable::UpdateRecord(uint8_t* newRecord, uint8_t* oldRecord, int32_t recNo,
                                TZadBlobDataList* blobs) {
    if ((Flags & kRelationRightModify) == 0) return Recorded(kMsgNoRight, GetFileName());
    if (const int16_t refused = RefuseWhenDamaged(); refused < 0) return refused;
    TRelationLock write(*this, TRelationLock::TKind::kWrite);
    if (write.Result() < 0) return write.Result();
    int16_t result = StartUndoLog();
    if (result >= 0) result = RunTriggers(newRecord, kExprKindComputed);
    if (result >= 0) result = CheckUniqueKeys(newRecord, recNo);
    if (result >= 0) result = CheckConstraints(newRecord);
    if (result >= 0) result = CheckForeignKeys(newRecord);
    if (result >= 0 && UpdateAction) result = UpdateAction(*this, newRecord, 1, oldRecord);
    if (result < 0) return result;
    // The keys that go are the stored record's (a caller's old record may
    // differ), and they change before the record does: a key the index
    // does not have, or a failed change, leaves record and index as they
    // were.
    if (recNo < 1 || recNo > GetRecordCount()) return Recorded(kMsgRecordNotFound, {});
    std::vector<uint8_t> stored(static_cast<size_t>(GetRecordSize()));
    if (data_->ReadRecord(recNo, TRecordSpan(stored.data(), stored.size())) < 0) {
        return Recorded(kMsgReadError, file_name_);
    }
    result = UpdateIndexKeys(newRecord, stored.data(), recNo);
    if (result < 0) return result;
    // The old words go while the old contents can still be read.
    ChangeFulltextWords(oldRecord, recNo, true);
    result = WriteBlobData(newRecord, blobs);
    if (result >= 0) {
        ChangeFulltextWords(newRecord, recNo, false);
        result =
            data_->WriteRecord(recNo, TRecordView(newRecord, static_cast<size_t>(GetRecordSize())));
    }
    if (result < 0) {
        DiscardFulltextKeywords();
        RestoreUpdatedKeys(newRecord, stored.data(), recNo,
                           static_cast<int16_t>(GetIndexCount() + 1));
        return result;
    }
    if (const int16_t words = FlushFulltextKeywords(); words < 0) return words;
    NotifyRecordModified(recNo);
    if (UpdateAction) result = UpdateAction(*this, newRecord, 0, oldRecord);
    return write.End(result);
}

int16_t TZadTable::DeleteRecord(uint8_t* record, int32_t recNo) {
    if (const int16_t refused = RefuseWhenDamaged(); refused < 0) return refused;
    if (const int16_t locked = CheckRecordFree(recNo, nullptr); locked < 0) {
        return Recorded(static_cast<int16_t>(-locked), GetFileName());
    }
    TRelationLock write(*this, TRelationLock::TKind::kWrite);
    if (write.Result() < 0) return write.Result();
    const int32_t count = GetRecordCount();
    if (recNo < 1 || recNo > count) return Recorded(kMsgRecordNotFound, {});
    // The keys, words and chains that go are the stored record's: a
    // caller's buffer may hold an edit that was never written.
    const int32_t size = GetRecordSize();
    std::vector<uint8_t> stored(static_cast<size_t>(size));
    if (data_->ReadRecord(recNo, TRecordSpan(stored.data(), stored.size())) < 0) {
        return Recorded(kMsgReadError, file_name_);
    }
    int16_t result = StartUndoLog();
    if (result >= 0 && DeleteAction) result = DeleteAction(*this, 1, record);
    if (result < 0) return result;
    result = DeleteIndexKeys(stored.data(), recNo);
    if (result < 0) return result;
    ChangeFulltextWords(stored.data(), recNo, true);

    // Takes the deletion back when a later step fails: the moved record's
    // keys of the slots below upTo return to its old number, and the
    // deleted record's keys come back.
    std::vector<uint8_t> moved;
    const auto takeBack = [&](int16_t upTo) {
        for (int16_t slot = GetFirstIndexNumber(); slot < upTo; ++slot) {
            TZadIndexFile* file = GetIndexFile(slot);
            if (file == nullptr || !file->IsOpen() || file->Failed()) continue;
            std::vector<uint8_t> key(static_cast<size_t>(file->KeyBufferSize()));
            BuildKey(moved.data(), file->KeyFields(), key.data(), recNo);
            file->Delete(key.data());
            BuildKey(moved.data(), file->KeyFields(), key.data(), count);
            file->Insert(key.data());
        }
        ChangeIndexKeys(stored.data(), recNo, static_cast<int16_t>(GetIndexCount() + 1), true);
        DiscardFulltextKeywords();
    };
    if (recNo < count) {
        // The last record moves into the freed number: its keys follow it.
        moved.resize(static_cast<size_t>(size));
        result = data_->ReadRecord(count, TRecordSpan(moved.data(), moved.size()));
        if (result < 0) {
            takeBack(GetFirstIndexNumber());
            return Recorded(static_cast<int16_t>(-result), GetFileName());
        }
        for (int16_t slot = GetFirstIndexNumber(); slot <= GetIndexCount(); ++slot) {
            TZadIndexFile* file = GetIndexFile(slot);
            if (file == nullptr || !EnsureIndexLoaded(slot)) continue;
            std::vector<uint8_t> key(static_cast<size_t>(file->KeyBufferSize()));
            BuildKey(moved.data(), file->KeyFields(), key.data(), count);
            int16_t failure = 0;
            if (const int16_t deleted = file->Delete(key.data()); deleted != 0) {
                failure = deleted > 0 ? IndexDisagrees(file->IndexName())
                                      : Recorded(kMsgIndexDeleteFailed, file->IndexName());
            } else {
                BuildKey(moved.data(), file->KeyFields(), key.data(), recNo);
                if (const int16_t inserted = file->Insert(key.data()); inserted != 0) {
                    BuildKey(moved.data(), file->KeyFields(), key.data(), count);
                    file->Insert(key.data());
                    failure = inserted > 0 ? IndexDisagrees(file->IndexName())
                                           : Recorded(kMsgIndexInsertFailed, file->IndexName());
                }
            }
            if (failure < 0) {
                takeBack(slot);
                return failure;
            }
        }
        ChangeFulltextWords(moved.data(), count, true);
        ChangeFulltextWords(moved.data(), recNo, false);
        result = data_->WriteRecord(recNo, TRecordView(moved.data(), moved.size()));
    }
    if (result >= 0) result = data_->DeleteLastRecord();
    if (result < 0) {
        if (recNo < count) data_->WriteRecord(recNo, TRecordView(stored.data(), stored.size()));
        takeBack(static_cast<int16_t>(recNo < count ? GetIndexCount() + 1 : GetFirstIndexNumber()));
        return Recorded(static_cast<int16_t>(-result), GetFileName());
    }
    if (const int16_t words = FlushFulltextKeywords(); words < 0) result = words;
    // The chains go only once the record is gone: a failure before leaves
    // the record whole.
    FreeChains(stored.data());
    if (DeleteAction && result >= 0) result = DeleteAction(*this, 0, record);
    const int32_t former = recNo < count ? count : 0;
    NotifyRecordDeleted(recNo, former);
    if (lock_file_ != nullptr) {
        TSection in(*this);
        waiting_moves_.emplace_back(recNo, count);
        if (former != 0) waiting_lock_moves_.emplace_back(count, recNo);
    }
    return write.End(result);
}

// ---- Undo log ---------------------------------------------------------------------------------

int16_t TZadTable::StartUndoLog() {
    if (undo_log_ != nullptr || no_undo_ || Services == nullptr ||
        Services->TransactionState != kTransactionRunning) {
        return 0;
    }
    TSection in(*this);
    // What earlier brackets changed is written first: from here on nothing
    // reaches the files until the transaction ends.
    if (const int16_t flushed = Flush(false); flushed < 0) return flushed;
    // The log marks the running transaction in this session only: nothing
    // of it reaches the files before the commit (the flush guards), so there
    // is nothing to log, and no other session needs to see it (the write
    // lock keeps other writers out). No file is made for it: a transaction
    // costs no call to create, empty and delete one.
    std::unique_ptr<TZadRedoLog> log = NewUndoLog();
    if (log == nullptr) return Recorded(kMsgWriteError, GetTableName());
    undo_log_ = std::move(log);
    SetFlushGuards(true);
    return 0;
}

int16_t TZadTable::CommitUndoLog() {
    TSection in(*this);
    if (undo_log_ == nullptr) return 0;
    SetFlushGuards(false);
    undo_log_.reset();
    return 0;
}

void TZadTable::DropTransaction() {
    // Sent back last first, so that the session's own clients that followed
    // a move return to where they were.
    for (auto it = waiting_moves_.rbegin(); it != waiting_moves_.rend(); ++it) {
        if (it->second == it->first) continue;
        // The session's record lock on the number a record moved into
        // belongs to that record: it goes back with it (or goes, when
        // another session holds the old number meanwhile).
        if (lock_file_ != nullptr && record_lock_count_ > 0 &&
            lock_file_->LockedRecordNo() == it->first) {
            try {
                if (!lock_file_->TryLockRecord(it->second)) lock_file_->UnlockRecord();
            } catch (const EZadEngine& e) {
                if (Services != nullptr) Services->SetError(e.Code(), e.Description());
            }
        }
        NotifyRecordDeleted(it->second, it->first);
    }
    waiting_moves_.clear();
    waiting_lock_moves_.clear();
    SetFlushGuards(false);
    for (const auto& entry : fulltext_) {
        if (entry != nullptr && entry->Index != nullptr) entry->Index->ClearKeywords();
    }
    if (data_ != nullptr && data_->IsOpen()) {
        data_->DiscardChanges();
        data_->Refresh();
    }
    if (memo_ != nullptr && memo_->IsOpen()) memo_->DiscardChanges();
    if (blob_ != nullptr && blob_->IsOpen()) blob_->DiscardChanges();
    for (TIndexSlot& slot : indexes_) {
        if (slot.File == nullptr || !slot.File->IsOpen()) continue;
        slot.File->Tree().DiscardChanges();
        slot.File->Refresh();
    }
    for (const auto& entry : fulltext_) {
        if (entry == nullptr || !entry->Index->IsOpen()) continue;
        entry->Index->Tree().DiscardChanges();
        entry->Index->Refresh();
    }
    undo_log_.reset();
}

int16_t TZadTable::RollbackUndoLog() {
    TSection in(*this);
    if (undo_log_ == nullptr) return 0;
    DropTransaction();
    NotifyDataChanged();
    return 0;
}

// ---- Structure changes and recovery ---------------------------------------------------------

int16_t TZadTable::CheckStructureChange() {
    if (const int16_t held = CheckUndoLogAbsent(); held < 0) return held;
    if (!no_undo_ && Services != nullptr && Services->TransactionState == kTransactionRunning) {
        return Recorded(kMsgTransactionRunning, GetTableName());
    }
    return 0;
}

int16_t TZadTable::CheckUndoLogAbsent() {
    if (undo_log_ != nullptr) return Recorded(kMsgTransactionRunning, GetTableName());
    return 0;
}

TzfFileSystem* TZadTable::JournalFileSystem() {
    if (!SingleFileDatabaseName().empty()) {
        return Services != nullptr ? Services->DatabaseFileSystem() : nullptr;
    }
    return file_system_;
}

AnsiString TZadTable::JournalName(TzfFileSystem& fileSystem) {
    const AnsiString base = PageJournalBaseName();
    const bool variant = IsRelationTable();
    if (journal_name_fs_ != &fileSystem || base != journal_name_base_ ||
        variant != journal_name_variant_ || journal_name_.empty()) {
        journal_name_ = PageJournalName(fileSystem, base, variant);
        journal_name_fs_ = &fileSystem;
        journal_name_base_ = base;
        journal_name_variant_ = variant;
    }
    return journal_name_;
}

int16_t TZadTable::RecoverUndoLog() {
    if (Flags & kRelationSharedReadOnly) return 0;
    TzfFileSystem* fileSystem = JournalFileSystem();
    if (fileSystem == nullptr) return 0;
    if (lock_file_ != nullptr) lock_file_->AcquireMutex();
    TZadWriteRecovery recovery;
    try {
        if (lock_file_ != nullptr) lock_file_->CleanDeadSessions();
        recovery = RecoverDeadWrites(*fileSystem, lock_file_.get(), JournalName(*fileSystem),
                                     UndoLogBaseName(), IsRelationTable(), GetRecordSize());
    } catch (const EZadEngine& e) {
        if (Services != nullptr) Services->SetError(e.Code(), e.Description());
    }
    if (lock_file_ != nullptr) lock_file_->ReleaseMutex();
    if (recovery.Result < 0) {
        defect_journal_ = recovery.JournalName;
        SetError(static_cast<int16_t>(-recovery.Result), recovery.JournalName);
    }
    return recovery.Result;
}

void TZadTable::TDeadSessionHandler::DeadSessionsFound(TZadLockFile& lockFile,
                                                       const TZadDeadSessions&) {
    // In the hold whose sweep cleared the dead entry, whether or not the
    // table is open yet: a waiting session must not get a level over files
    // a dead writer left torn.
    TZadTable& t = table_;
    TzfFileSystem* fileSystem = t.JournalFileSystem();
    if (fileSystem == nullptr) return;
    const TZadWriteRecovery recovery = RecoverDeadWrites(
        *fileSystem, &lockFile, t.JournalName(*fileSystem), t.UndoLogBaseName(),
        t.IsRelationTable(), t.data_ != nullptr && t.data_->IsOpen() ? t.GetRecordSize() : 1);
    // Every session that gets a level after this finds the journal left
    // (the counter moved); this one knows already.
    if (recovery.Result < 0) t.defect_journal_ = recovery.JournalName;
}

}  // namespace zad
