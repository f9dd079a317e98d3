// The engine table: opening, closing and creating, and the index set a table
// keeps in its slots.

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "engine/language/calculation.h"
#include "engine/language/coder.h"
#include "engine/language/services.h"
#include "engine/language/sql_services.h"
#include "engine/language/table_sets.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/table_session.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/collation.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_log.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/file_change.h"
#include "engine/storage/file_names.h"
#include "engine/storage/file_system.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/index_file.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/os_error.h"
#include "engine/storage/page_journal.h"
#include "engine/storage/string_utils.h"
#include "engine/storage/zf_memory.h"

namespace zad {

namespace {

constexpr int16_t kMsgMemoNotOpened = 31;
constexpr int16_t kMsgBlobNotOpened = 111;
constexpr int16_t kMsgNoSessionId = 107;
constexpr int16_t kMsgParentTableMissing = 184;
constexpr int16_t kMsgConditionInvalid = 7;
constexpr int16_t kMsgIndexDamaged = 95;
constexpr int16_t kMsgFileNotDeleted = 155;

// Index numbers of the system indexes.
constexpr int16_t kRecordNumberIndexNumber = -1;
constexpr int16_t kIdIndexNumber = -2;

// Index-name kinds.
constexpr int32_t kKindUser = 1;
constexpr int32_t kKindTemporary = 2;
constexpr int32_t kKindSystem = 3;
constexpr int32_t kKindReserved = 4;

constexpr std::string_view kFulltextExtension = ".ift";
constexpr std::string_view kIndexExtension = ".ind";
constexpr std::string_view kCompanionExtension = ".cin";
constexpr std::string_view kPrimaryName = "sys_Primary";
constexpr std::string_view kUniqueName = "sys_Unique";
constexpr std::string_view kForeignKeyPrefix = "sys_FK";
constexpr std::string_view kForeignKeyIndexPrefix = "IR_";
constexpr int32_t kConnectionNumbers = 999;
constexpr uint16_t kKeyFieldDescendingBit = 0x8000;

// The name without its folder.
AnsiString NameOnly(const AnsiString& path) {
    const size_t cut = path.find_last_of("\\/:");
    return cut == AnsiString::npos ? path : path.substr(cut + 1);
}

bool SameFileName(const AnsiString& a, const AnsiString& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return UpCaseLatin1(x) == UpCaseLatin1(y);
           });
}

std::string_view ExtensionOfName(std::string_view name) {
    const size_t start = name.find_last_of("\\/:");
    const std::string_view file = start == std::string_view::npos ? name : name.substr(start + 1);
    const size_t dot = file.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : file.substr(dot);
}

void PutKeyField(TZadKeyFieldList& list, int entry, uint16_t column, uint16_t length,
                 uint8_t type) {
    const size_t at = static_cast<size_t>(entry) * kKeyFieldEntrySize;
    TzfMemory::WriteWord(list.data(), at, column);
    TzfMemory::WriteWord(list.data(), at + 2, length);
    list[at + 4] = type;
}

uint16_t FirstKeyColumn(const TZadKeyFieldList& list) {
    return static_cast<uint16_t>(TzfMemory::ReadWord(list.data(), 0) & ~kKeyFieldDescendingBit);
}

// "${a},${b}": a column list the coder reads whatever the names hold.
WideString ColumnReferences(const std::vector<AnsiString>& columns) {
    AnsiString text;
    for (const AnsiString& column : columns) {
        std::string_view name = column;
        if (name.size() > 1 && name.front() == '$') name.remove_prefix(1);
        if (name.size() > 2 && name.front() == '{' && name.back() == '}') {
            name = name.substr(1, name.size() - 2);
        }
        if (!text.empty()) text += ',';
        text += "${";
        text += name;
        text += '}';
    }
    return rtl::AnsiToWide(text);
}

AnsiString JoinColumns(const std::vector<AnsiString>& columns) {
    AnsiString text;
    for (const AnsiString& column : columns) {
        if (!text.empty()) text += ',';
        text += column;
    }
    return text;
}

// A table name a header may name: no folder, drive or "..".
bool IsPlainTableName(std::string_view name) {
    return !name.empty() && name.find_first_of("\\/:") == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

[[noreturn]] void Raise(int16_t code, std::string_view text) {
    RaiseEngineError(code, AnsiString(text));
}

AnsiString RefusedLinkOf(TzfFileSystem* files) {
    return files != nullptr ? files->RefusedLink() : AnsiString();
}

// A file of the table (kind: "Memo-Datei") that did not open: a link the
// file system refused there (RefusedLinkOf, asked right after the
// failure) is named as such; any other failure raises code with the
// file's own name.
[[noreturn]] void RaiseNotOpened(int16_t code, std::string_view kind, const AnsiString& link,
                                 std::string_view file) {
    if (!link.empty()) Raise(kMsgText, RefusedLinkMessage(kind, link));
    Raise(code, file);
}

// Runs a step of the open. A failure of the storage layer below (no engine
// error: a page the file does not have, a read that failed, a damaged
// single-file database) is damage of the file the step reads: it becomes
// the engine error code with name. Engine errors pass as they are.
template <class Step>
void AsEngineError(int16_t code, const AnsiString& name, Step&& step) {
    try {
        step();
    } catch (const EZadEngine&) {
        throw;
    } catch (const std::bad_alloc&) {
        Raise(kMsgOutOfMemory, name);
    } catch (const std::exception&) {
        Raise(code, name);
    }
}

}  // namespace

// ---- The lock file ------------------------------------------------------------------

int16_t TZadTable::OpenLockFile() {
    if (!UsesLockFile()) return 0;
    if (Services == nullptr || Services->SessionId == 0) {
        SetError(kMsgNoSessionId);
        return -kMsgNoSessionId;
    }
    if (Services->ConnectionName.empty()) {
        std::random_device device;
        std::uniform_int_distribution<int32_t> number(1, kConnectionNumbers);
        Services->ConnectionName = "Conn" + std::to_string(number(device));
    }
    TzfFileSystem* directory = Services->DirectoryFileSystem();
    if (directory == nullptr) directory = file_system_;
    auto lockFile = std::make_unique<TZadLockFile>(directory);
    lockFile->SetSessionId(static_cast<uint32_t>(Services->SessionId));
    lockFile->SetConnectionName(Services->ConnectionName);
    lockFile->SetDeadSessionHandler(&dead_session_handler_);
    try {
        lockFile->Open(LockFileBaseName(), IsRelationTable());
    } catch (const EZadEngine& e) {
        Services->SetError(e.Code(), e.Description());
        return static_cast<int16_t>(-e.Code());
    }
    lock_file_ = std::move(lockFile);
    return 0;
}

void TZadTable::CloseLockFile() {
    if (lock_file_ == nullptr) return;
    try {
        lock_file_->Close();
    } catch (const EZadEngine& e) {
        if (Services != nullptr) Services->SetError(e.Code(), e.Description());
    }
    lock_file_.reset();
}

// ---- Open -----------------------------------------------------------------------------

int16_t TZadTable::Open(int32_t mode) {
    // Files and lock state change only inside the section, where the
    // session's unlock thread never meets them half made.
    TSection section(*this);
    open_mode_ = mode;
    TzfFileSystem* fileSystem =
        Services != nullptr ? Services->FileSystemFor(GetFolder()) : nullptr;
    // Without its data file the table may still come here: a change of its
    // files that a dead process left is finished by the look at its mark.
    if (fileSystem == nullptr ||
        (!FileSystemFileExists(*fileSystem, file_name_) &&
         (creation_ != nullptr || change_held_ || !ExistsWhole() ||
          !FileSystemFileExists(*fileSystem, file_name_)))) {
        SetError(kMsgFileNotFound, file_name_);
        return -kMsgFileNotFound;
    }
    // Sibling files are named from the data file's name as the file system
    // spells it, so that every session meets the same lock file.
    const AnsiString resolved = fileSystem->ResolveFileName(file_name_);
    const size_t nameStart = resolved.find_last_of("\\/:");
    file_name_ =
        GetFolder() + (nameStart == AnsiString::npos ? resolved : resolved.substr(nameStart + 1));
    CreateFileObjects(fileSystem);
    // A table being made (by this object itself only through CreateTable's
    // kept mark) is not there for others, nor one a dead creator left half;
    // nor one whose files change (by this object only while its caller
    // holds the marks).
    if (creation_ == nullptr && !change_held_) {
        if (const int16_t seen = CheckTableCreation(); seen < 0) {
            FreeFileObjects();
            return seen;
        }
        if (!IsReadOnly() && (Flags & kRelationSharedReadOnly) == 0) ClearDeadWorkTable();
    }
    int16_t result = OpenLockFile();
    if (result == -kMsgWriteError) {
        SetError(kMsgNoWriteAccess, file_name_);
        result = -kMsgNoWriteAccess;
    }
    if (result < 0) {
        FreeFileObjects();
        return result;
    }

    candidate_keys_.Clear();
    foreign_keys_.Clear();
    TSection in(*this);
    try {
        OpenSteps();
        // A change of the table's files may have begun after the look
        // above, or even ended, and moved a file this open took before it
        // took it (a rename refuses a file that another holds, but the open
        // marks its handle a moment after it found the file): the table is
        // not there then, as the look would have answered. A change that
        // begins later finds the files held and is refused.
        if (creation_ == nullptr && !change_held_ && ChangedMeanwhile()) {
            Raise(kMsgFileNotFound, file_name_);
        }
        PublishOpenState();
        ArmDelayedUnlock();
        return 0;
    } catch (const std::exception& failure) {
        // Only engine errors reach here: every step turns what the storage
        // layer raises into one (AsEngineError).
        const auto* engine = dynamic_cast<const EZadEngine*>(&failure);
        const int16_t code =
            engine != nullptr ? engine->Code() : static_cast<int16_t>(kMsgReadError);
        const WideString description =
            engine != nullptr ? engine->Description() : rtl::AnsiToWide(file_name_);
        ApplyLockLevel();
        // Nothing of the attempt stays: no bracket, no index, no file.
        read_count_ = 0;
        write_count_ = 0;
        table_lock_count_ = 0;
        CloseAllIndexes();
        if (memo_ != nullptr && memo_->IsOpen()) memo_->Close();
        if (blob_ != nullptr && blob_->IsOpen()) blob_->Close();
        if (data_ != nullptr && data_->IsOpen()) data_->Close();
        CloseLockFile();
        lock_level_ = 0;
        PublishOpenState();
        if (Services != nullptr) Services->SetError(code, description);
        return static_cast<int16_t>(-code);
    }
}

int16_t TZadTable::OpenBlockFile(TZadBlockedBinaryFile& file) {
    try {
        return file.Open(IsReadOnly(), IsExclusiveFlag());
    } catch (const EZadEngine&) {
        throw;
    } catch (const std::bad_alloc&) {
        Raise(kMsgOutOfMemory, file_name_);
    } catch (const std::exception&) {
        // Damaged: as a file that does not open.
        if (file.IsOpen()) file.Close();
        return -kMsgReadError;
    }
}

void TZadTable::OpenSteps() {
    const bool tolerant = IsTolerant();
    // A new open knows nothing of what an earlier one found damaged.
    damage_.clear();
    // A dead session's half-done flush is put back before a page is read;
    // one that cannot be put back leaves the table closed.
    if (const int16_t recovered = RecoverUndoLog(); recovered < 0) {
        Raise(static_cast<int16_t>(-recovered), defect_journal_);
    }
    if (const int16_t read = BeginRead(); read < 0) Raise(static_cast<int16_t>(-read), file_name_);

    WideString password = password_;
    if (password.empty()) {
        if (IZadTableSession* session = TableSessionOf(Services)) {
            password = session->GetDefaultPassword();
        }
    }
    data_->SetPassword(password);
    AsEngineError(kMsgReadError, file_name_, [&] {
        data_->Open(IsReadOnly(), IsExclusiveFlag(), &candidate_keys_, &foreign_keys_);
    });

    TableSet = TableSetOf(RelationNumber);
    RecordBuffer.assign(static_cast<size_t>(std::max(GetRecordSize(), 0)), 0);

    if (Services != nullptr && !data_->LangDriver().empty()) {
        const int16_t driver = Services->SetLanguageDriver(data_->LangDriver());
        if (driver < 0 && !tolerant) Raise(static_cast<int16_t>(-driver), data_->LangDriver());
    }

    const int16_t level = data_->TableLevel();
    if (data_->HasMemo()) {
        memo_->SetTableLevel(level);
        memo_->SetEncryption(data_->Encryption());
        if (OpenBlockFile(*memo_) < 0 && !tolerant)
            RaiseNotOpened(kMsgMemoNotOpened, "Memo-Datei", RefusedLinkOf(file_system_),
                           SiblingName(".mmo"));
    }
    if (data_->HasBlob()) {
        blob_->SetTableLevel(level);
        blob_->SetEncryption(data_->Encryption());
        if (OpenBlockFile(*blob_) < 0 && !tolerant) {
            const AnsiString link = RefusedLinkOf(file_system_);
            if (memo_->IsOpen()) memo_->Close();
            RaiseNotOpened(kMsgBlobNotOpened, "Blob-Datei", link, SiblingName(".blb"));
        }
    }

    AsEngineError(kMsgReadError, file_name_, [&] {
        LoadColumnDefs();
        std::vector<TZadKeyFieldList> keys;
        CompileCandidateKeys(candidate_keys_, keys);
        HighestIndexNumber = kNoIndex;
        BuildIndexSet(candidate_keys_, keys);
        OpenListedIndexes();
    });
    // An index a dead creator left unlisted goes, now that the read lock
    // keeps writers out and the slots hold every index the list names.
    if (!IsReadOnly() && !session_private_) {
        if (std::unique_ptr<TZadCreationMark> mark = NewMark(TZadCreationKind::kIndex);
            mark != nullptr && mark->Take() == TZadCreationMark::TFound::kDead) {
            ClearDeadIndexFiles(*mark);
        }
    }
    LoadSystemIndexes();

    EndRead();
    ApplyLockLevel();
    LoadChecks();
    if (!tolerant) ResolveForeignKeys();
    ApplyLockLevel();
}

// ---- The index set ------------------------------------------------------------------

void TZadTable::CompileCandidateKeys(const TZadNamedDefs& candidateKeys,
                                     std::vector<TZadKeyFieldList>& keys) {
    keys.assign(static_cast<size_t>(candidateKeys.GetCount()), TZadKeyFieldList{});
    TZadCoder* coder = Services != nullptr ? Services->Coder() : nullptr;
    for (int i = 0; i < candidateKeys.GetCount(); ++i) {
        const auto* key = static_cast<const TZadCandidateKeyDef*>(candidateKeys.GetItem(i));
        if (coder == nullptr) Raise(kMsgBadIndexDefinition, key->Name);
        const int16_t compiled = coder->CompileIndexFields(
            ColumnReferences(key->Columns), static_cast<int16_t>(RelationNumber), keys[i]);
        if (compiled < 0) Raise(static_cast<int16_t>(-compiled), key->Name);
    }
}

int16_t TZadTable::AddSystemIndex(const AnsiString& name, const TZadKeyFieldList& fields,
                                  bool unique, bool primary) {
    const int16_t slot = OpenIndex(name);
    if (slot < 0) Raise(static_cast<int16_t>(-slot), name);
    TZadIndexFile* file = GetIndexFile(slot);
    if (const int16_t set = file->SetKeyFields(fields); set < 0) {
        Raise(static_cast<int16_t>(-set), name);
    }
    if (primary) {
        file->SetPrimary();
    } else if (unique) {
        file->SetUnique();
    }
    return slot;
}

void TZadTable::BuildIndexSet(const TZadNamedDefs& candidateKeys,
                              const std::vector<TZadKeyFieldList>& keys) {
    PrimaryIndex = kNoIndexSlot;
    RecordNumberIndex = kNoIndexSlot;
    IdIndex = kNoIndexSlot;

    for (int i = 0; i < candidateKeys.GetCount(); ++i) {
        const auto* key = static_cast<const TZadCandidateKeyDef*>(candidateKeys.GetItem(i));
        const bool primary = key->Primary != 0;
        AnsiString name = key->Name;
        if (name.empty()) {
            name = primary ? AnsiString(kPrimaryName) : AnsiString(kUniqueName) + std::to_string(i);
        }
        const int16_t slot = AddSystemIndex(name, keys[static_cast<size_t>(i)], true, primary);
        if (primary) PrimaryIndex = static_cast<int8_t>(slot);
    }

    if (data_->HasRecordId() && RecordIdColumn != 0) {
        const bool primaryIsRecordId =
            PrimaryIndex != kNoIndexSlot &&
            FirstKeyColumn(GetIndexFile(PrimaryIndex)->KeyFields()) == RecordIdColumn;
        if (primaryIsRecordId) {
            RecordNumberIndex = PrimaryIndex;
        } else {
            TZadKeyFieldList fields{};
            PutKeyField(fields, 0, RecordIdColumn, 4, kColumnRecordId);
            RecordNumberIndex = static_cast<int8_t>(
                AddSystemIndex(IndexNumberToName(kRecordNumberIndexNumber), fields, false, false));
        }
        TZadKeyFieldList description{};
        GetDisplayFieldList(description);
        if (FirstKeyColumn(description) != 0) {
            IdIndex = static_cast<int8_t>(
                AddSystemIndex(IndexNumberToName(kIdIndexNumber), description, false, false));
        } else {
            IdIndex = PrimaryIndex != kNoIndexSlot ? PrimaryIndex : RecordNumberIndex;
        }
    }

    int16_t link = 0;
    for (int32_t column = 1; column <= GetColumnCount(); ++column) {
        const TZadColumnDef* def = GetColumnDef(column);
        if (def->Type != kColumnLink || (def->Flags & kColumnFlagUnindexed) != 0) continue;
        const AnsiString name = IndexNumberToName(++link);
        if (name.empty()) break;
        TZadKeyFieldList fields{};
        PutKeyField(fields, 0, static_cast<uint16_t>(column), 4, kColumnLink);
        AddSystemIndex(name, fields, false, false);
    }

    TZadCoder* coder = Services != nullptr ? Services->Coder() : nullptr;
    for (int i = 0; i < foreign_keys_.GetCount(); ++i) {
        const auto* key = static_cast<const TZadForeignKeyDef*>(foreign_keys_.GetItem(i));
        const AnsiString name = AnsiString(kForeignKeyPrefix) + key->Name;
        TZadKeyFieldList fields{};
        if (coder == nullptr) Raise(kMsgBadIndexDefinition, name);
        const int16_t compiled = coder->CompileIndexFields(
            ColumnReferences(key->Columns), static_cast<int16_t>(RelationNumber), fields);
        if (compiled < 0) Raise(static_cast<int16_t>(-compiled), name);
        AddSystemIndex(name, fields, false, false);
    }
}

void TZadTable::OpenListedIndexes() {
    std::vector<AnsiString>& names = data_->IndexNames();
    const bool small = GetTableLevel() <= kLastSmallIndexLevel;
    for (AnsiString& name : names) {
        if (CollateCompare(ExtensionOfName(name), kFulltextExtension) == 0) {
            AddListedFulltextIndex(name);
            continue;
        }
        const int32_t kind = GetIndexNameKind(name);
        // A name from the shared header becomes a file name: only a plain
        // one is taken.
        if ((kind != kKindUser && kind != kKindTemporary) || !IsPlainIndexName(name)) continue;
        if (small && ExtensionOfName(name).empty()) name += kIndexExtension;
        if (IndexNumberOfFile(name) >= 0) continue;
        if (OpenIndex(name) < 0) break;
    }
}

int16_t TZadTable::WriteIndexList() {
    std::vector<AnsiString>& names = data_->IndexNames();
    names.clear();
    for (int16_t slot = 0; slot <= GetIndexCount() && slot < kIndexSlotTableSize; ++slot) {
        const TZadIndexFile* file = GetIndexFile(slot);
        if (file == nullptr) continue;
        const int32_t kind = GetIndexNameKind(file->IndexName());
        const bool system = kind == kKindSystem || kind == kKindReserved;
        if (system && IndexNameToNumber(file->IndexName()) != kIdIndexNumber) continue;
        names.push_back(file->IndexName());
    }
    AppendFulltextNames(names);
    return data_->WriteIndexNames();
}

void TZadTable::LoadSystemIndexes() {
    for (int16_t slot = 0; slot <= GetIndexCount() && slot < kIndexSlotTableSize; ++slot) {
        TZadIndexFile* file = GetIndexFile(slot);
        if (file == nullptr) continue;
        const int32_t kind = GetIndexNameKind(file->IndexName());
        if ((kind != kKindSystem && kind != kKindReserved) || (file->IsOpen() && !file->Failed())) {
            continue;
        }
        int16_t loaded = 0;
        try {
            loaded = LoadIndex(slot);
        } catch (const EZadEngine&) {
            throw;
        } catch (const std::exception&) {
            // Neither read nor made again: damage the storage layer met
            // below the index's own checks.
            if (file->IsOpen()) file->Close();
            file->MarkFailed(true);
            loaded = static_cast<int16_t>(-kMsgIndexDamaged);
            SetError(kMsgIndexDamaged, file->IndexName());
        }
        if (loaded >= 0) continue;
        if (slot == IdIndex && IsTolerant()) {
            IdIndex = RecordNumberIndex;
            continue;
        }
        RaiseEngineError(static_cast<int16_t>(-loaded),
                         Services != nullptr ? Services->ErrorArgument : WideString());
    }
}

bool TZadTable::HasContextAccessor() {
    IZadLocalSession* session = Services != nullptr ? Services->LocalSession : nullptr;
    IZadDbContext* context = session != nullptr ? session->GetDbContext() : nullptr;
    return context == nullptr || context->GetAccessor(RelationNumber) != nullptr;
}

void TZadTable::LoadChecks() {
    checks_.Clear();
    const int16_t level = GetTableLevel();
    for (const TConstraint& constraint : data_->Constraints()) {
        std::unique_ptr<TZadCondition> condition =
            TZadCondition::CreateForLevel(Services, constraint.Expression, level);
        if (condition == nullptr) RaiseEngineError(kMsgConditionInvalid, constraint.Expression);
        // The header lies in the shared folder: the check runs sandboxed.
        condition->Stored = true;
        try {
            condition->PrepareForRelation(RelationNumber);
        } catch (const EZadEngine&) {
            // An SQL check finds its columns through the slot's accessor in
            // the session's context, which comes after the open: the session
            // prepares the checks again then.
            if (HasContextAccessor()) throw;
        }
        checks_.Add(std::make_unique<TZadCheckDef>(constraint.Name, std::move(condition)));
    }
}

void TZadTable::ResolveForeignKeys() {
    IZadLocalSession* session = Services != nullptr ? Services->LocalSession : nullptr;
    for (int i = 0; i < foreign_keys_.GetCount(); ++i) {
        auto* key = static_cast<TZadForeignKeyDef*>(foreign_keys_.GetItem(i));
        const WideString columns = ColumnReferences(key->Columns);
        int16_t child = FindIndexForFieldList(columns, false);
        if (child < 0) {
            const AnsiString name = AnsiString(kForeignKeyIndexPrefix) + key->Name;
            if (MakeUserIndex(name, columns, {}, 0, false) < 0) {
                // The creation's own error stays the session's last one.
                RaiseEngineError(kErrorAlreadyReported);
            }
            child = FindIndexForFieldList(columns, false);
            if (child < 0) Raise(kMsgIndexMissing, key->Name);
        }
        key->ChildIndex = child;

        // The parent's name comes from the shared header: a plain name only.
        if (!IsPlainTableName(key->ParentTable)) Raise(kMsgParentTableMissing, key->ParentTable);
        const AnsiString parentName = TableNameFromFile(key->ParentTable);
        TZadRelation* parent = nullptr;
        uint16_t parentSlot = 0;
        if (CollateCompare(parentName, TableNameFromFile(GetFileName())) == 0) {
            // A key onto the table itself: opening it again would open its
            // parent again, without end.
            parent = this;
            parentSlot = RelationNumber;
        } else if (session != nullptr) {
            int16_t found = session->FindRelation(parentName);
            if (found <= 0) {
                if (IZadTableSession* tables = TableSessionOf(Services)) {
                    found = tables->OpenTable(key->ParentTable, Flags, IsTolerant());
                }
            }
            if (found > 0) {
                parentSlot = static_cast<uint16_t>(found);
                parent = session->GetRelation(parentSlot);
            }
        }
        if (parent == nullptr) Raise(kMsgParentTableMissing, key->ParentTable);
        key->ParentRelation = parentSlot;

        const int16_t parentIndex =
            parent->FindIndexForFieldList(ColumnReferences(key->ParentColumns), false);
        if (parentIndex < 0) {
            Raise(kMsgIndexMissing, key->ParentTable + "." + JoinColumns(key->ParentColumns));
        }
        key->ParentIndex = parentIndex;
    }
}

// ---- Closing ----------------------------------------------------------------------------

void TZadTable::ReleaseAllLocks() {
    ApplyLockLevel();
    if (record_lock_count_ > 0 && lock_file_ != nullptr) {
        try {
            lock_file_->UnlockRecord();
        } catch (const EZadEngine& e) {
            if (Services != nullptr) Services->SetError(e.Code(), e.Description());
        }
    }
    record_lock_count_ = 0;
    while (table_lock_count_ > 0) UnlockTable();
    // The brackets end here, not through EndWrite: in a transaction that
    // would keep the last one open for good.
    write_count_ = 0;
    read_count_ = 0;
    ApplyLockLevel();
}

int16_t TZadTable::InternalClose() {
    TSection section(*this);
    // A private table whose files go with it drops what it never wrote.
    const auto dropUnwritten = [this] {
        if (!session_private_ || private_flush_bytes_ == 0 || !FilesOpen()) return;
        for (TZadClientStorage* storage : FlushStorages()) {
            if (storage->IsOpen()) storage->DiscardChanges();
        }
    };
    dropUnwritten();
    if (FilesOpen()) {
        TSection in(*this);
        // A transaction still running is dropped: none of it was written.
        if (undo_log_ != nullptr) DropTransaction();
        const bool readOnly = IsReadOnly();
        // Closing takes the table lock only to tidy up; another session
        // keeping the table open is no error.
        if (readOnly || LockTableAccess(false) == 0) {
            DropObsoleteIndexes();
            if (!readOnly) {
                data_->PrepareClose();
                UnlockTable();
            }
        }
        ReleaseAllLocks();
        dropUnwritten();
    }
    DisarmDelayedUnlock();
    if (memo_ != nullptr && memo_->IsOpen()) memo_->Close();
    if (blob_ != nullptr && blob_->IsOpen()) blob_->Close();
    CloseAllIndexes();
    if (data_ != nullptr && data_->IsOpen()) data_->Close();
    FreeFileObjects();
    CloseLockFile();
    candidate_keys_.Clear();
    checks_.Clear();
    foreign_keys_.Clear();
    return TZadRelation::InternalClose();
}

void TZadTable::CloseAllIndexes() {
    for (int16_t slot = kIndexSlotTableSize - 1; slot >= 0; --slot) {
        TIndexSlot& entry = indexes_[static_cast<size_t>(slot)];
        if (entry.File != nullptr && entry.File->IsOpen()) entry.File->Close();
        entry.File.reset();
        entry.Callbacks.reset();
    }
    HighestIndexNumber = kNoIndex;
    PrimaryIndex = kNoIndexSlot;
    RecordNumberIndex = kNoIndexSlot;
    IdIndex = kNoIndexSlot;
    CloseAllFulltextIndexes();
}

// ---- Creating -----------------------------------------------------------------------------

int16_t TZadTable::PrepareCreate(int16_t level) {
    TzfFileSystem* fileSystem =
        Services != nullptr ? Services->FileSystemFor(GetFolder()) : nullptr;
    if (fileSystem == nullptr) {
        SetError(kMsgCannotOpenFile, file_name_);
        return -kMsgCannotOpenFile;
    }
    CreateFileObjects(fileSystem);
    data_->SetTableLevel(level);
    TableName = TableNameFromFile(GetFileName());
    return 0;
}

void TZadTable::DeleteCreatedFiles(const std::vector<AnsiString>& names) {
    if (file_system_ == nullptr) return;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        file_system_->DeleteFile(*name);
    }
}

int16_t TZadTable::CreateTable(const TZadNamedDefs* candidateKeys,
                               const TZadNamedDefs* foreignKeys) {
    if (data_ == nullptr) {
        SetError(kMsgCannotOpenFile, file_name_);
        return -kMsgCannotOpenFile;
    }
    Flags = kCreateFlags;
    open_mode_ = 0;
    // Nobody else sees a session-private table, and its files go with the
    // session: it needs no mark.
    if (!session_private_) {
        if (const int16_t begun = BeginTableCreation(); begun < 0) return begun;
    }
    std::vector<AnsiString> created;
    int16_t result = data_->CreateFile(candidateKeys, foreignKeys);
    if (result < 0) {
        SetError(static_cast<int16_t>(-result), file_name_);
    } else {
        created.push_back(ResolvedFileName());
        const AnsiString companion = SiblingName(kCompanionExtension);
        if (data_->TableLevel() == 1 && FileSystemFileExists(*file_system_, companion)) {
            created.push_back(companion);
        }
    }
    const int16_t level = data_->TableLevel();
    if (result >= 0 && data_->HasMemo()) {
        memo_->SetTableLevel(level);
        memo_->SetEncryption(data_->Encryption());
        result = memo_->CreateFile();
        if (result < 0) {
            SetError(static_cast<int16_t>(-result), SiblingName(".mmo"));
        } else {
            created.push_back(SiblingName(".mmo"));
        }
    }
    if (result >= 0 && data_->HasBlob()) {
        if (Services != nullptr) blob_->SetBlockSize(Services->BlobBlockSize);
        blob_->SetTableLevel(level);
        blob_->SetEncryption(data_->Encryption());
        result = blob_->CreateFile();
        if (result < 0) {
            SetError(static_cast<int16_t>(-result), SiblingName(".blb"));
        } else {
            created.push_back(SiblingName(".blb"));
        }
    }
    if (result >= 0) {
        try {
            // The key columns compile against the new table's columns.
            LoadColumnDefs();
            foreign_keys_.Clear();
            if (foreignKeys != nullptr) {
                for (int i = 0; i < foreignKeys->GetCount(); ++i) {
                    foreign_keys_.Add(foreignKeys->GetItem(i)->Clone());
                }
            }
            TZadNamedDefs none;
            const TZadNamedDefs& keys = candidateKeys != nullptr ? *candidateKeys : none;
            std::vector<TZadKeyFieldList> compiled;
            CompileCandidateKeys(keys, compiled);
            HighestIndexNumber = kNoIndex;
            BuildIndexSet(keys, compiled);
        } catch (const EZadEngine& e) {
            if (Services != nullptr) Services->SetError(e.Code(), e.Description());
            result = static_cast<int16_t>(-e.Code());
        }
    }
    // The index files are named by the mark before the first is made.
    if (result >= 0 && creation_ != nullptr) {
        std::vector<AnsiString> indexFiles;
        for (int16_t slot = 0; slot <= GetIndexCount(); ++slot) {
            if (const TZadIndexFile* file = GetIndexFile(slot)) {
                indexFiles.push_back(file->StorageName());
            }
        }
        if (!creation_->Add(indexFiles)) {
            SetError(kMsgWriteError, creation_->Name());
            result = -kMsgWriteError;
        }
    }
    for (int16_t slot = 0; result >= 0 && slot <= GetIndexCount(); ++slot) {
        TZadIndexFile* file = GetIndexFile(slot);
        if (file == nullptr) continue;
        result = file->CreateStorage(file->Tree().NodeSizeFor(file->KeyBufferSize()));
        if (result < 0) {
            SetError(static_cast<int16_t>(-result), file->IndexName());
        } else {
            created.push_back(file->StorageName());
        }
    }
    if (result >= 0) result = WriteIndexList();
    if (result < 0) {
        CloseStorages();
    } else if (creation_ != nullptr) {
        // Until the mark goes, a crash deletes every file it names: the
        // first pages need no journal.
        result = WriteCreatedFiles();
    } else {
        result = Flush(false);
    }
    // A first flush that failed and could not write its images back leaves
    // its journal. It describes files that go below, and a later table of
    // this name would have them put back: it goes with them.
    if (result < 0 && journal_left_) {
        created.push_back(PageJournalName(*file_system_, PageJournalBaseName(), IsRelationTable()));
        journal_left_ = false;
    }

    if (blob_ != nullptr && blob_->IsOpen()) blob_->Close();
    if (memo_ != nullptr && memo_->IsOpen()) memo_->Close();
    CloseAllIndexes();
    if (data_ != nullptr && data_->IsOpen()) data_->Close();
    ClearColumnDefs();
    foreign_keys_.Clear();
    // A retry must not meet what this call left: everything it made goes.
    if (result < 0) {
        DeleteCreatedFiles(created);
        AbandonCreation();
    } else if (!keep_creation_mark_) {
        result = EndCreation();
    }
    FreeFileObjects();
    return result;
}

int16_t TZadTable::SyncDataFile() {
    TZadClientStorage* storage = data_ != nullptr ? data_->ClientStorage() : nullptr;
    if (storage == nullptr || !storage->IsOpen() || file_system_ == nullptr) return 0;
    bool synced = file_system_->SyncFile(storage->Storage()->Handle(), false) ||
                  // A single-file database wrote its step as it let its
                  // lock go.
                  file_system_->GetLastErrorCode() == kWinErrorSharingViolation;
    const AnsiString companion = SiblingName(kCompanionExtension);
    if (synced && data_->TableLevel() == 1 && FileSystemFileExists(*file_system_, companion)) {
        synced = SyncNamedFile(companion);
    }
    if (synced) return 0;
    SetError(kMsgWriteError, file_name_);
    return -kMsgWriteError;
}

int16_t TZadTable::SyncFiles() {
    TSection in(*this);
    for (TZadClientStorage* storage : FlushStorages()) {
        if (!storage->IsOpen() || storage->IsReadOnly() || storage->Storage() == nullptr) continue;
        TzfFileSystem* own = storage->Storage()->FileSystem();
        // A single-file database wrote its step as it let its lock go.
        if (own == nullptr || !(own->SyncFile(storage->Storage()->Handle(), false) ||
                                own->GetLastErrorCode() == kWinErrorSharingViolation)) {
            SetError(kMsgWriteError, rtl::WideToAnsi(storage->Storage()->Name()));
            return -kMsgWriteError;
        }
    }
    return 0;
}

int16_t TZadTable::WriteCreatedFiles() {
    TSection in(*this);
    const auto failed = [this](const AnsiString& name) {
        SetError(kMsgWriteError, name);
        return static_cast<int16_t>(-kMsgWriteError);
    };
    for (TIndexSlot& slot : indexes_) {
        if (slot.File != nullptr && slot.File->IsOpen() && slot.File->Tree().Error() != 0) {
            return failed(slot.File->StorageName());
        }
    }
    const std::vector<TZadClientStorage*> storages = FlushStorages();
    try {
        for (TZadClientStorage* storage : storages) {
            if (storage->IsOpen() && !storage->IsReadOnly()) storage->Flush();
        }
    } catch (const EZadException&) {
        return failed(file_name_);
    }
    TZadClientStorage* data = data_->ClientStorage();
    if (data == nullptr || !data->IsOpen() || data->Storage() == nullptr) return failed(file_name_);
    TzfFileSystem* files = data->Storage()->FileSystem();
    // A single-file database's step writes every file of it at once (32: it
    // wrote its step as it let its lock go).
    const auto synced = [files](bool done) {
        return done || files->GetLastErrorCode() == kWinErrorSharingViolation;
    };
    if (!SingleFileDatabaseName().empty()) {
        return synced(files->SyncFolder(data->Storage()->Handle(), file_name_)) ? 0
                                                                                : failed(file_name_);
    }
    for (TZadClientStorage* storage : storages) {
        if (!storage->IsOpen() || storage->Storage() == nullptr) continue;
        TzfFileSystem* own = storage->Storage()->FileSystem();
        if (own == nullptr || !(own->SyncFile(storage->Storage()->Handle(), false) ||
                                own->GetLastErrorCode() == kWinErrorSharingViolation)) {
            return failed(storage == data ? file_name_ : rtl::WideToAnsi(storage->Storage()->Name()));
        }
    }
    const AnsiString companion = SiblingName(kCompanionExtension);
    if (data_->TableLevel() == 1 && FileSystemFileExists(*files, companion) &&
        !SyncNamedFile(companion)) {
        return failed(companion);
    }
    // The names of the files, once for all of them.
    return synced(files->SyncFolder(data->Storage()->Handle(), file_name_)) ? 0 : failed(GetFolder());
}

// ---- Creation marks -------------------------------------------------------------------

namespace {

// How long a look at a table's mark waits for a mark held elsewhere to go:
// what holds one is short work (a creation, a change of the files, another
// process finishing a dead one's).
constexpr auto kHeldMarkWait = std::chrono::seconds(2);
// How long a claim of a name waits for a claim of it in another letter case
// to give way or end.
constexpr auto kOtherClaimWait = std::chrono::seconds(10);

// Waits a little at a time until its time is over.
class TMarkWait {
public:
    explicit TMarkWait(std::chrono::steady_clock::duration limit)
        : until_(std::chrono::steady_clock::now() + limit) {}
    // False once the time is over; otherwise after a pause of a few ms.
    bool Pause() {
        if (std::chrono::steady_clock::now() >= until_) return false;
        thread_local std::minstd_rand random(std::random_device{}());
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + random() % 5));
        return true;
    }

private:
    std::chrono::steady_clock::time_point until_;
};

AnsiString PlainNameOf(const AnsiString& path) {
    const size_t cut = path.find_last_of("\\/:");
    return cut == AnsiString::npos ? path : path.substr(cut + 1);
}

}  // namespace

TzfFileSystem* TZadTable::MarkFileSystem() {
    // Where the lock file lies (OpenLockFile).
    TzfFileSystem* directory = Services != nullptr ? Services->DirectoryFileSystem() : nullptr;
    return directory != nullptr ? directory : TableFileSystem();
}

TzfFileSystem* TZadTable::TableFileSystem() {
    if (file_system_ != nullptr) return file_system_;
    return Services != nullptr ? Services->FileSystemFor(GetFolder()) : nullptr;
}

std::unique_ptr<TZadCreationMark> TZadTable::NewMark(TZadCreationKind kind) {
    TzfFileSystem* fileSystem = MarkFileSystem();
    if (fileSystem == nullptr) return nullptr;
    return std::make_unique<TZadCreationMark>(
        *fileSystem, CreationMarkName(LockFileBaseName(), IsRelationTable(), kind));
}

int16_t TZadTable::ClearDeadTable(TZadCreationMark& mark) {
    // A change's mark names marks, not files to delete.
    if (mark.Kind() == TZadCreationKind::kChange) return FinishDeadChange(mark);
    TzfFileSystem* files = TableFileSystem();
    AnsiString failed;
    if (files == nullptr || !mark.DeleteFiles(*files, GetFolder(), {}, failed) || !mark.Remove()) {
        if (failed.empty()) failed = mark.Name();
        EngineLog("\"" + file_name_ + "\": a creation that did not end cannot be undone: \"" +
                  failed + "\" stays");
        SetError(kMsgFileNotDeleted, failed);
        return -kMsgFileNotDeleted;
    }
    EngineLog("\"" + file_name_ + "\": the files of a creation that did not end were deleted");
    return 0;
}

int16_t TZadTable::FinishDeadChange(TZadCreationMark& mark) {
    TzfFileSystem* files = TableFileSystem();
    AnsiString failed;
    const TZadFileChange::TFinished finished =
        files != nullptr ? TZadFileChange::Finish(mark, *files, GetFolder(), failed)
                         : TZadFileChange::TFinished::kFailed;
    switch (finished) {
        case TZadFileChange::TFinished::kDone:
            EngineLog("\"" + file_name_ + "\": a change of the table's files that did not end was finished");
            return 0;
        case TZadFileChange::TFinished::kBusy:
            // Another process finishes it now: the caller waits or answers.
            return -kMsgFileNotFound;
        case TZadFileChange::TFinished::kFailed:
            break;
    }
    if (failed.empty()) failed = mark.Name();
    EngineLog("\"" + file_name_ + "\": a change of the table's files that did not end cannot be finished: \"" +
              failed + "\" stays");
    SetError(kMsgWriteError, failed);
    return -kMsgWriteError;
}

int16_t TZadTable::SettleOtherSpellings(const AnsiString& claimName,
                                        const std::vector<AnsiString>& own,
                                        const AnsiString& dataFile) {
    TzfFileSystem* markFiles = MarkFileSystem();
    TzfFileSystem* files = TableFileSystem();
    if (markFiles == nullptr || files == nullptr) return 0;
    const AnsiString claimed = PlainNameOf(claimName);
    const auto giveWay = [&] {
        SetError(kMsgTableFileExists, dataFile);
        return static_cast<int16_t>(-kMsgTableFileExists);
    };
    TMarkWait wait(kOtherClaimWait);
    for (;;) {
        bool waits = false;
        TZadCreationMark claim(*markFiles, claimName);
        for (const AnsiString& name : claim.OtherSpellings()) {
            if (std::any_of(own.begin(), own.end(), [&](const AnsiString& mark) {
                    return PlainNameOf(mark) == PlainNameOf(name);
                })) {
                continue;
            }
            TZadCreationMark other(*markFiles, name);
            switch (other.TakeAsSpelt()) {
                case TZadCreationMark::TFound::kNone:
                    break;
                case TZadCreationMark::TFound::kLive:
                    // Two claims may each have been made before the other
                    // looked: the one spelt smaller stays, the other gives
                    // way. One that looked before this one was made goes on
                    // and ends, and its table is there then.
                    if (PlainNameOf(name) < claimed) return giveWay();
                    waits = true;
                    break;
                case TZadCreationMark::TFound::kDead: {
                    const int16_t cleared = other.Kind() == TZadCreationKind::kChange
                                                ? FinishDeadChange(other)
                                                : ClearDeadTable(other);
                    // Being finished by another process: waited for.
                    if (cleared == -kMsgFileNotFound) {
                        waits = true;
                    } else if (cleared < 0) {
                        return cleared;
                    }
                    break;
                }
                case TZadCreationMark::TFound::kDamaged:
                    SetError(kMsgReadError, name);
                    return -kMsgReadError;
                case TZadCreationMark::TFound::kFailed:
                    SetError(kMsgWriteError, name);
                    return -kMsgWriteError;
            }
        }
        if (!waits) return 0;
        if (FileSystemFileExists(*files, dataFile) || !wait.Pause()) return giveWay();
    }
}

TZadCreationMark::TFound TZadTable::TakeWaiting(TZadCreationMark& mark, int16_t& finished) {
    finished = 0;
    TMarkWait wait(kHeldMarkWait);
    for (;;) {
        const TZadCreationMark::TFound found = mark.Take();
        if (found == TZadCreationMark::TFound::kLive) {
            if (wait.Pause()) continue;
            return found;
        }
        if (found != TZadCreationMark::TFound::kDead || mark.Kind() != TZadCreationKind::kChange) {
            return found;
        }
        finished = FinishDeadChange(mark);
        // Another process that met it too finishes it now.
        if (finished == -kMsgFileNotFound && wait.Pause()) continue;
        return found;
    }
}

int16_t TZadTable::BeginTableCreation() {
    creation_.reset();
    const auto exists = [this] {
        SetError(kMsgTableFileExists, file_name_);
        return static_cast<int16_t>(-kMsgTableFileExists);
    };
    std::unique_ptr<TZadCreationMark> mark = NewMark(TZadCreationKind::kTable);
    if (mark == nullptr || file_system_ == nullptr) {
        SetError(kMsgCannotOpenFile, file_name_);
        return -kMsgCannotOpenFile;
    }
    switch (mark->Take()) {
        case TZadCreationMark::TFound::kNone:
            break;
        case TZadCreationMark::TFound::kLive:
            return exists();
        case TZadCreationMark::TFound::kDead:
            if (mark->Kind() == TZadCreationKind::kChange) {
                // Finished, the table may stand under the name now.
                if (const int16_t finished = FinishDeadChange(*mark); finished < 0) {
                    return finished == -kMsgFileNotFound ? exists() : finished;
                }
            } else if (const int16_t cleared = ClearDeadTable(*mark); cleared < 0) {
                return cleared;
            }
            break;
        case TZadCreationMark::TFound::kDamaged:
            SetError(kMsgReadError, mark->Name());
            return -kMsgReadError;
        case TZadCreationMark::TFound::kFailed:
            SetError(kMsgWriteError, mark->Name());
            return -kMsgWriteError;
    }
    if (FileSystemFileExists(*file_system_, file_name_)) return exists();
    // The mark names no file yet: had this process died before the look
    // below, a table made meanwhile by another would be its.
    if (!mark->Make(TZadCreationKind::kTable, {})) {
        // Another creator was quicker.
        if (mark->Error() == kWinErrorAlreadyExists || mark->Error() == kWinErrorSharingViolation) {
            return exists();
        }
        SetError(kMsgWriteError, mark->Name());
        return -kMsgWriteError;
    }
    // One table per name in any letter case: a creator who spells it
    // otherwise made a mark of its own.
    if (const int16_t settled = SettleOtherSpellings(mark->Name(), {}, file_name_); settled < 0) {
        mark->Remove();
        return settled;
    }
    const AnsiString data = ResolvedFileName();
    if (FileSystemFileExists(*file_system_, data)) {
        mark->Remove();
        return exists();
    }
    // Every file that may come before the index files: the data file, its
    // companion, memo and blob, and the journal of the first flush (at its
    // work name on a file system without unnamed files).
    const AnsiString journal =
        PageJournalName(*file_system_, PageJournalBaseName(), IsRelationTable());
    const std::vector<AnsiString> files = {data,
                                           SiblingName(kCompanionExtension),
                                           SiblingName(".mmo"),
                                           SiblingName(".blb"),
                                           journal,
                                           WorkFileName(journal)};
    if (!mark->Add(files)) {
        mark->Remove();
        SetError(kMsgWriteError, mark->Name());
        return -kMsgWriteError;
    }
    creation_ = std::move(mark);
    return 0;
}

std::unique_ptr<TZadCreationMark> TZadTable::MakeDeletionMark(const std::vector<AnsiString>& files) {
    std::unique_ptr<TZadCreationMark> mark = NewMark(TZadCreationKind::kTable);
    TzfFileSystem* fileSystem = TableFileSystem();
    if (mark == nullptr || fileSystem == nullptr || files.empty()) {
        SetError(kMsgWriteError, file_name_);
        return nullptr;
    }
    // As a creation names them: the data file first, which a dead deleter's
    // successor deletes last, and a journal no later table of the name may
    // meet.
    const AnsiString journal =
        PageJournalName(*fileSystem, PageJournalBaseName(), IsRelationTable());
    std::vector<AnsiString> names = {files.front(), journal, WorkFileName(journal)};
    names.insert(names.end(), files.begin() + 1, files.end());
    if (!mark->Make(TZadCreationKind::kTable, names)) {
        SetError(kMsgWriteError, mark->Name());
        return nullptr;
    }
    return mark;
}

int16_t TZadTable::EndCreation() {
    if (creation_ == nullptr) return 0;
    if (creation_->Remove()) {
        creation_.reset();
        return 0;
    }
    // Whole, but its end is not on the disk: as the next opener would, the
    // creation is undone.
    const AnsiString name = creation_->Name();
    std::unique_ptr<TZadCreationMark> mark = NewMark(TZadCreationKind::kTable);
    creation_.reset();
    if (mark != nullptr && mark->Take() == TZadCreationMark::TFound::kDead) ClearDeadTable(*mark);
    SetError(kMsgWriteError, name);
    return -kMsgWriteError;
}

void TZadTable::AbandonCreation() {
    if (creation_ == nullptr) return;
    TzfFileSystem* files = TableFileSystem();
    AnsiString failed;
    // A file that stays keeps the mark, for the next look to try again.
    if (files != nullptr && creation_->DeleteFiles(*files, GetFolder(), {}, failed)) {
        creation_->Remove();
    }
    creation_.reset();
}

void TZadTable::ClearDeadWorkTable() {
    const AnsiString tableName = GetTableName();
    // A work table's own work name is its own.
    if (tableName.empty() || tableName.front() == '~') return;
    TzfFileSystem* markFiles = MarkFileSystem();
    const AnsiString markName = CreationMarkName(LockFileBaseNameOf("~" + tableName.substr(1)),
                                                 IsRelationTable(), TZadCreationKind::kTable);
    if (markFiles == nullptr || !markFiles->WorkFileExists(markName)) return;
    TZadCreationMark mark(*markFiles, markName);
    // Held by a rebuild that runs, or the mark of a change (finished by
    // whoever opens a table it names): left alone.
    if (mark.Take() != TZadCreationMark::TFound::kDead ||
        mark.Kind() == TZadCreationKind::kChange) {
        return;
    }
    TZadTable work(Services);
    work.SetFileName(WorkTableFileName(file_name_));
    work.ClearDeadTable(mark);
}

bool TZadTable::ChangedMeanwhile() {
    // The data file this open holds lies at the table's name no more: a
    // change moved it (and may be over).
    TZadClientStorage* data = data_ != nullptr ? data_->ClientStorage() : nullptr;
    if (data != nullptr && data->IsOpen() && data->Storage() != nullptr &&
        file_system_ != nullptr &&
        !file_system_->IsSameFile(data->Storage()->Handle(), file_name_)) {
        return true;
    }
    TzfFileSystem* fileSystem = MarkFileSystem();
    return fileSystem != nullptr &&
           fileSystem->WorkFileExists(
               CreationMarkName(LockFileBaseName(), IsRelationTable(), TZadCreationKind::kTable));
}

int16_t TZadTable::CheckTableCreation() {
    std::unique_ptr<TZadCreationMark> mark = NewMark(TZadCreationKind::kTable);
    if (mark == nullptr) return 0;
    const auto absent = [this] {
        SetError(kMsgFileNotFound, file_name_);
        return static_cast<int16_t>(-kMsgFileNotFound);
    };
    int16_t finished = 0;
    switch (TakeWaiting(*mark, finished)) {
        case TZadCreationMark::TFound::kNone:
            return 0;
        case TZadCreationMark::TFound::kLive: {
            // Held past the wait: another workstation makes, renames,
            // rebuilds or deletes the table. Where its data file stands, the
            // table is in use there; else it is not there yet.
            TzfFileSystem* files = TableFileSystem();
            if (files == nullptr || !FileSystemFileExists(*files, file_name_)) return absent();
            SetError(kMsgTableInUse, file_name_);
            return static_cast<int16_t>(-kMsgTableInUse);
        }
        case TZadCreationMark::TFound::kDead:
            // A change of the table's files is finished by whoever meets it,
            // as far as it can write the folder: the table stands under
            // this name afterwards, or under the other.
            if (mark->Kind() == TZadCreationKind::kChange) {
                if (finished == -kMsgFileNotFound) return absent();
                if (finished < 0) return finished;
                TzfFileSystem* files = TableFileSystem();
                return files != nullptr && FileSystemFileExists(*files, file_name_) ? 0 : absent();
            }
            // An opener that only reads leaves the files to the next one
            // that writes; to it the table is not there either.
            if (!IsReadOnly() && (Flags & kRelationSharedReadOnly) == 0) {
                if (const int16_t cleared = ClearDeadTable(*mark); cleared < 0) return cleared;
            }
            return absent();
        case TZadCreationMark::TFound::kDamaged:
            SetError(kMsgReadError, mark->Name());
            return -kMsgReadError;
        case TZadCreationMark::TFound::kFailed:
            // Neither held by a creator nor to be opened (no right to write
            // the folder): nobody can tell, and the table is taken as not
            // there.
            return absent();
    }
    return 0;
}

bool TZadTable::ExistsWhole() {
    TzfFileSystem* fileSystem = TableFileSystem();
    if (fileSystem == nullptr) return false;
    const auto standsNow = [&] {
        if (!FileSystemFileExists(*fileSystem, file_name_)) return false;
        file_name_ = GetFolder() + NameOnly(fileSystem->ResolveFileName(file_name_));
        return true;
    };
    const bool there = standsNow();
    std::unique_ptr<TZadCreationMark> mark = NewMark(TZadCreationKind::kTable);
    if (mark == nullptr) return there;
    int16_t finished = 0;
    switch (TakeWaiting(*mark, finished)) {
        case TZadCreationMark::TFound::kNone:
            // The look may have waited for a creation elsewhere to end.
            return there || standsNow();
        case TZadCreationMark::TFound::kLive:
            // Being made elsewhere: the name is taken.
            return true;
        case TZadCreationMark::TFound::kDead:
            if (mark->Kind() == TZadCreationKind::kChange) {
                // Finished, the table may stand here now, or have gone.
                if (finished < 0) return true;
                return standsNow();
            }
            // Files that stay keep the name taken.
            return ClearDeadTable(*mark) < 0 && there;
        case TZadCreationMark::TFound::kDamaged:
        case TZadCreationMark::TFound::kFailed:
            return there;
    }
    return there;
}

bool TZadTable::NamesIndexFile(const AnsiString& plainName) {
    for (int16_t slot = 0; slot <= GetIndexCount() && slot < kIndexSlotTableSize; ++slot) {
        if (const TZadIndexFile* file = GetIndexFile(slot);
            file != nullptr && SameFileName(NameOnly(file->StorageName()), plainName)) {
            return true;
        }
    }
    for (const auto& entry : fulltext_) {
        if (entry != nullptr && entry->Index != nullptr &&
            SameFileName(NameOnly(entry->Index->StorageName()), plainName)) {
            return true;
        }
    }
    return false;
}

void TZadTable::ClearDeadIndexFiles(TZadCreationMark& mark) {
    TzfFileSystem* files = TableFileSystem();
    AnsiString failed;
    // The creation got as far as the list: its index stands.
    const auto listed = [this](const AnsiString& name) { return NamesIndexFile(name); };
    if (files != nullptr && mark.DeleteFiles(*files, GetFolder(), listed, failed) &&
        mark.Remove()) {
        return;
    }
    EngineLog("\"" + file_name_ + "\": an index creation that did not end cannot be undone: \"" +
              (failed.empty() ? mark.Name() : failed) + "\" stays");
}

// ---- Index files made under a mark ------------------------------------------------------

bool TZadTable::IndexFileTaken(int32_t kind, const AnsiString& storageName) {
    if (!TZadRelation::IndexFileTaken(kind, storageName)) return false;
    // A dead creator's file is decided under the write lock.
    if (kind == kKindTemporary || session_private_) return true;
    TzfFileSystem* fileSystem = MarkFileSystem();
    return fileSystem == nullptr ||
           !fileSystem->WorkFileExists(
               CreationMarkName(LockFileBaseName(), IsRelationTable(), TZadCreationKind::kIndex));
}

int16_t TZadTable::BeginIndexFile(int32_t kind, const AnsiString& storageName) {
    // A temporary index goes with the session that uses it, and is passed
    // over by the next one when it stays.
    if (kind == kKindTemporary || session_private_)
        return TZadRelation::BeginIndexFile(kind, storageName);
    // Made while the table itself is being made: its mark names the file.
    if (creation_ != nullptr) {
        if (creation_->Add({storageName})) return 0;
        SetError(kMsgWriteError, creation_->Name());
        return -kMsgWriteError;
    }
    std::unique_ptr<TZadCreationMark> mark = NewMark(TZadCreationKind::kIndex);
    if (mark == nullptr) return TZadRelation::BeginIndexFile(kind, storageName);
    switch (mark->Take()) {
        case TZadCreationMark::TFound::kNone:
            break;
        case TZadCreationMark::TFound::kDead:
            ClearDeadIndexFiles(*mark);
            break;
        case TZadCreationMark::TFound::kLive:
        case TZadCreationMark::TFound::kDamaged:
        case TZadCreationMark::TFound::kFailed:
            // Under the write lock no creator of an index of the table lives.
            SetError(kMsgWriteError, mark->Name());
            return -kMsgWriteError;
    }
    TzfFileSystem* fileSystem = GetFileSystem(kind);
    if (fileSystem != nullptr && FileSystemFileExists(*fileSystem, storageName)) {
        SetError(kMsgIndexFileExists, storageName);
        return -kMsgIndexFileExists;
    }
    if (!mark->Make(TZadCreationKind::kIndex, {storageName})) {
        SetError(kMsgWriteError, mark->Name());
        return -kMsgWriteError;
    }
    index_creation_ = std::move(mark);
    return 0;
}

void TZadTable::EndIndexFile(bool made) {
    if (index_creation_ == nullptr) return;
    std::unique_ptr<TZadCreationMark> mark = std::move(index_creation_);
    if (!made) {
        TzfFileSystem* files = TableFileSystem();
        AnsiString failed;
        if (files != nullptr && mark->DeleteFiles(*files, GetFolder(), {}, failed)) mark->Remove();
        return;
    }
    // The index's pages went out as it was filled, unsynced: they are on
    // the disk before the list names the index. The list is written through
    // the journal and synced before the mark goes. Otherwise (a failure, or
    // a transaction that writes the list with its commit) the mark stays to
    // whoever looks next, who keeps the file once the list names it. So the
    // mark's deletion needs no sync of its own: brought back by a loss of
    // power, it names a listed file, and goes at the next look.
    bool synced = true;
    for (const AnsiString& name : mark->Names()) synced = SyncIndexFile(name) && synced;
    if (synced && undo_log_ == nullptr && Flush(false) == 0) mark->RemoveUnsynced();
}

bool TZadTable::SyncIndexFile(const AnsiString& plainName) {
    // The table holds its index files open, in a table opened alone denying
    // others even a reader: the file is synced through the table's own
    // handle, and opened anew only when the table does not hold it.
    TZadClientStorage* storage = nullptr;
    for (int16_t slot = 0; slot <= GetIndexCount() && slot < kIndexSlotTableSize; ++slot) {
        if (TZadIndexFile* file = GetIndexFile(slot);
            file != nullptr && file->IsOpen() &&
            SameFileName(NameOnly(file->StorageName()), plainName)) {
            storage = file->Tree().Storage();
        }
    }
    for (const auto& entry : fulltext_) {
        if (entry != nullptr && entry->Index != nullptr && entry->Index->IsOpen() &&
            SameFileName(NameOnly(entry->Index->StorageName()), plainName)) {
            storage = entry->Index->Tree().Storage();
        }
    }
    if (storage == nullptr || storage->Storage() == nullptr) {
        return SyncNamedFile(GetFolder() + plainName);
    }
    TzfFileSystem* files = storage->Storage()->FileSystem();
    if (files == nullptr) return false;
    // A single-file database wrote its step as it let its lock go.
    return files->SyncFile(storage->Storage()->Handle(), false) ||
           files->GetLastErrorCode() == kWinErrorSharingViolation;
}

bool TZadTable::SyncNamedFile(const AnsiString& name) {
    TzfFileSystem* files = TableFileSystem();
    if (files == nullptr) return false;
    const int32_t handle = files->OpenFile(name, kOpenRead | kShareDenyNone);
    if (handle < 0) return false;
    // A single-file database wrote its step as it let its lock go.
    const bool synced =
        files->SyncFile(handle, false) || files->GetLastErrorCode() == kWinErrorSharingViolation;
    files->CloseFile(handle);
    return synced;
}

}  // namespace zad
