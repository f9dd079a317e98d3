// The engine table's index slots and index management, renaming and emptying
// the table.

#include <algorithm>

#include "engine/language/field_values.h"
#include "engine/language/services.h"
#include "engine/sql/engine_table.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/collation.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_log.h"
#include "engine/storage/file_change.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/file_names.h"
#include "engine/storage/file_system.h"
#include "engine/storage/index_file.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/os_error.h"
#include "engine/storage/string_utils.h"
#include "engine/storage/zf_memory.h"

namespace zad {

namespace {

constexpr int16_t kMsgCannotMoveFile = 3;
constexpr int16_t kMsgNoRecordWithRecordId = 98;

constexpr int32_t kKindUser = 1;
constexpr int32_t kKindTemporary = 2;
constexpr int32_t kKindSystem = 3;
constexpr int32_t kKindReserved = 4;

constexpr int16_t kLevel1NameLength = 8;
constexpr size_t kLevel1TableNameLength = 8;
constexpr size_t kTableNameLength = 40;
constexpr int32_t kPrimaryKeyFieldLimit = 256;

constexpr std::string_view kIndexExtension = ".ind";
constexpr std::string_view kFulltextExtension = ".ift";
constexpr std::string_view kMemoExtension = ".mmo";
constexpr std::string_view kBlobExtension = ".blb";
constexpr std::string_view kCompanionExtension = ".cin";
constexpr std::string_view kMarkedAccess = "Markierung";
constexpr std::string_view kNumberAccess = "Nummer";

size_t NameStart(std::string_view path) {
    const size_t at = path.find_last_of("\\/:");
    return at == std::string_view::npos ? 0 : at + 1;
}

std::string_view ExtensionOfName(std::string_view name) {
    const std::string_view file = name.substr(NameStart(name));
    const size_t dot = file.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : file.substr(dot);
}

// The same name, letter case aside.
bool SameFileName(const AnsiString& a, const AnsiString& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return UpCaseLatin1(x) == UpCaseLatin1(y);
           });
}

AnsiString WithoutExtension(std::string_view name) {
    return AnsiString(name.substr(0, name.size() - ExtensionOfName(name).size()));
}

AnsiString SlotText(int16_t n) {
    return "#" + std::to_string(n);
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    AnsiString x(a);
    AnsiString y(b);
    UpperCaseLatin1(x);
    UpperCaseLatin1(y);
    return x == y;
}

}  // namespace

// ---- Slots ------------------------------------------------------------------------------

TZadIndexFile* TZadTable::GetIndexFile(int16_t slot) {
    if (slot < 0 || slot >= kIndexSlotTableSize) return nullptr;
    return indexes_[static_cast<size_t>(slot)].File.get();
}

void TZadTable::LoadIndexFile(int16_t slot, std::string_view name) {
    if (slot < 0 || slot >= kIndexSlotTableSize) return;
    TIndexSlot& entry = indexes_[static_cast<size_t>(slot)];
    entry.File.reset();
    entry.Callbacks.reset();
    auto file = std::make_unique<TZadIndexFile>(NewClientStorage(GetFileSystem(0), AnsiString()));
    const int32_t kind = GetIndexNameKind(name);
    file->SetTableLevel(GetTableLevel());
    file->SetIndexName(IndexFileName(name));
    file->SetStorageName(GetIndexStorageName(name));
    file->SetReadOnly(IsReadOnly() && kind != kKindTemporary);
    file->SetExclusive(GetIndexFileOption());
    // The table makes and keeps these itself: no user drops them.
    if (kind == kKindSystem || kind == kKindReserved) file->SetKind(static_cast<uint8_t>(kind));
    auto callbacks = std::make_unique<TZadIndexCallbacks>(*this, *file);
    file->SetAccess(callbacks.get());
    file->SetCompare(callbacks.get());
    entry.Callbacks = std::move(callbacks);
    entry.File = std::move(file);
}

int16_t TZadTable::CloseIndex(int16_t slot) {
    const int16_t former = HighestIndexNumber;
    if (slot < 0 || slot > HighestIndexNumber || slot >= kIndexSlotTableSize) return former;
    const auto release = [](TIndexSlot& entry) {
        // The file first: it calls its callbacks while it closes.
        entry.File.reset();
        entry.Callbacks.reset();
    };
    release(indexes_[static_cast<size_t>(slot)]);
    for (int16_t i = slot; i < HighestIndexNumber; ++i) {
        TIndexSlot& to = indexes_[static_cast<size_t>(i)];
        TIndexSlot& from = indexes_[static_cast<size_t>(i + 1)];
        to.Callbacks = std::move(from.Callbacks);
        to.File = std::move(from.File);
    }
    release(indexes_[static_cast<size_t>(HighestIndexNumber)]);
    for (int8_t* known : {&PrimaryIndex, &RecordNumberIndex, &IdIndex}) {
        if (*known == slot) {
            *known = kNoIndexSlot;
        } else if (*known > slot) {
            --*known;
        }
    }
    for (int i = 0; i < foreign_keys_.GetCount(); ++i) {
        auto* key = static_cast<TZadForeignKeyDef*>(foreign_keys_.GetItem(i));
        if (key->ChildIndex == slot) {
            key->ChildIndex = -1;
        } else if (key->ChildIndex > slot) {
            --key->ChildIndex;
        }
    }
    --HighestIndexNumber;
    return former;
}

void TZadTable::IndexDropped(int16_t index) {
    if (!IsReadOnly() && FilesOpen()) StoreIndexList();
    NotifyIndexDropped(index);
}

void TZadTable::IndexesChanged() {
    TZadRelation::IndexesChanged();
    if (IsReadOnly() || !FilesOpen()) return;
    StoreIndexList();
}

void TZadTable::StoreIndexList() {
    WriteIndexList();
    // The lock file keeps the list's length: a handle whose list is shorter
    // reads it again. A shorter list is stored too, or this handle would
    // take its own table for changed at every bracket.
    if (lock_file_ != nullptr) {
        try {
            lock_file_->SetIndexListCount(static_cast<uint16_t>(data_->IndexNames().size()));
        } catch (const EZadEngine& e) {
            if (Services != nullptr) Services->SetError(e.Code(), e.Description());
        }
    }
}

// ---- Index management ------------------------------------------------------------------

int16_t TZadTable::CreateIndex(std::string_view name, std::u16string_view fields,
                               const TIndexProgress& progress, int32_t capacity, bool unique) {
    if (const int16_t check = CheckStructureChange(); check < 0) return check;
    return MakeUserIndex(name, fields, progress, capacity, unique);
}

int16_t TZadTable::MakeUserIndex(std::string_view name, std::u16string_view fields,
                                 const TIndexProgress& progress, int32_t capacity, bool unique) {
    AnsiString indexName(name);
    const int16_t level = GetTableLevel();
    if (level < 2) {
        const std::string_view extension = ExtensionOfName(indexName);
        indexName =
            WithoutExtension(indexName).substr(0, kLevel1NameLength) + AnsiString(extension);
    }
    if (level <= kLastSmallIndexLevel && ExtensionOfName(indexName).empty()) {
        indexName += kIndexExtension;
    }
    if (!IsPlainIndexName(indexName) || GetIndexNameKind(indexName) != kKindUser) {
        SetError(kMsgBadIndexName, indexName);
        return -kMsgBadIndexName;
    }
    return CreateIndexFromText(indexName, fields, progress, capacity, unique);
}

int16_t TZadTable::DropIndex(int16_t n) {
    if (const int16_t check = CheckStructureChange(); check < 0) return check;
    const TZadIndexFile* file = GetIndexFile(n);
    if (file == nullptr) {
        SetError(kMsgIndexMissing, SlotText(n));
        return -kMsgIndexMissing;
    }
    const AnsiString name = file->IndexName();
    if (const int16_t allowed = CanDropIndex(n); allowed < 0) {
        SetError(static_cast<int16_t>(-allowed), name);
        return allowed;
    }
    if (const int16_t locked = LockTable(); locked < 0) return locked;
    const int16_t removed = RemoveIndex(n);
    if (removed >= 0) IndexDropped(n);
    UnlockTable();
    return removed < 0 ? removed : 0;
}

int16_t TZadTable::RenameIndex(int16_t n, std::string_view newName) {
    if (const int16_t check = CheckStructureChange(); check < 0) return check;
    TZadIndexFile* file = GetIndexFile(n);
    if (file == nullptr) {
        SetError(kMsgIndexMissing, SlotText(n));
        return -kMsgIndexMissing;
    }
    // The new name becomes a file name, and must stay a user index's: a
    // temporary or system name would have the table drop or remake it.
    if (!IsPlainIndexName(newName) || GetIndexNameKind(IndexFileName(newName)) != kKindUser) {
        SetError(kMsgBadIndexName, newName);
        return -kMsgBadIndexName;
    }
    const AnsiString storage = GetIndexStorageName(newName);
    // A table being made names its files in its creation mark first.
    if (creation_ != nullptr && !creation_->Add({storage})) {
        SetError(kMsgWriteError, creation_->Name());
        return -kMsgWriteError;
    }
    if (const int16_t locked = LockTable(); locked < 0) return locked;
    if (file->IsOpen()) file->Close();
    int16_t result = -kMsgWriteError;
    if (GetFileSystem(0)->RenameFile(file->StorageName(), storage)) {
        file->SetIndexName(IndexFileName(newName));
        file->SetStorageName(storage);
        WriteIndexList();
        result = 0;
    }
    UnlockTable();
    return result;
}

// ---- Renaming the table ------------------------------------------------------------------

AnsiString TZadTable::ShortTableName(std::string_view tableName) const {
    const AnsiString bare = WithoutExtension(tableName);
    return bare.substr(0, data_ != nullptr && data_->TableLevel() == 1 ? kLevel1TableNameLength
                                                                       : kTableNameLength);
}

AnsiString TZadTable::RenamedIndexName(const AnsiString& name, std::string_view newTable) {
    if (GetTableLevel() > kLastSmallIndexLevel) return name;
    const int32_t kind = GetIndexNameKind(name);
    // Up to level 3 system and temporary names hold the table's name.
    if (kind != kKindSystem && kind != kKindTemporary) return name;
    return ShortTableName(newTable) + AnsiString(ExtensionOfName(name));
}

AnsiString TZadTable::IndexStorageNameFor(const AnsiString& indexName, std::string_view folder,
                                          std::string_view table) {
    if (GetTableLevel() > kLastSmallIndexLevel) {
        return AnsiString(folder) + AnsiString(table) + "!" + indexName +
               AnsiString(kIndexExtension);
    }
    return AnsiString(folder) + IndexFileName(indexName);
}

int16_t TZadTable::PlanRename(std::string_view newName, const std::vector<AnsiString>& freed,
                              std::vector<TRenamedFile>& moves) {
    // Temporary indexes nobody uses go now, not on the way: their files
    // would be left behind under the old name.
    DropObsoleteIndexes();

    const AnsiString folder = GetFolder();
    const AnsiString newTable = WithoutExtension(newName.substr(NameStart(newName)));
    const AnsiString newFile = folder + newTable + DataExtension();
    TzfFileSystem& fileSystem = *GetFileSystem(0);

    moves.clear();
    moves.push_back({file_name_, newFile, kMsgTableFileExists});
    const auto sibling = [&](std::string_view extension) {
        moves.push_back({ChangeFileExt(file_name_, extension), ChangeFileExt(newFile, extension),
                         kMsgTableFileExists});
    };
    if (data_->HasMemo()) sibling(kMemoExtension);
    if (data_->HasBlob()) sibling(kBlobExtension);
    sibling(kCompanionExtension);
    for (int16_t slot = 0; slot <= GetIndexCount() && slot < kIndexSlotTableSize; ++slot) {
        TZadIndexFile* file = GetIndexFile(slot);
        if (file == nullptr) continue;
        moves.push_back(
            {file->StorageName(),
             IndexStorageNameFor(RenamedIndexName(file->IndexName(), newTable), folder, newTable),
             kMsgIndexFileExists});
    }
    RenamedFulltextFiles(folder, newTable, moves);

    // Nothing moves while any target is taken by another file: a table must
    // never come up on another table's files. A target that is its own
    // source in another letter case is no other file, nor one that moves
    // away first.
    for (const TRenamedFile& file : moves) {
        if (!FileSystemFileExists(fileSystem, file.To)) continue;
        if (std::any_of(freed.begin(), freed.end(),
                        [&](const AnsiString& away) { return SameFileName(away, file.To); })) {
            continue;
        }
        if (FileSystemFileExists(fileSystem, file.From) &&
            fileSystem.ResolveFileName(file.To) == fileSystem.ResolveFileName(file.From)) {
            continue;
        }
        SetError(file.Code, file.To);
        return static_cast<int16_t>(-file.Code);
    }
    return 0;
}

int16_t TZadTable::TakeNewNames(std::string_view newName) {
    const AnsiString folder = GetFolder();
    const AnsiString newTable = WithoutExtension(newName.substr(NameStart(newName)));
    for (int16_t slot = 0; slot <= GetIndexCount() && slot < kIndexSlotTableSize; ++slot) {
        TZadIndexFile* file = GetIndexFile(slot);
        if (file == nullptr) continue;
        file->SetIndexName(RenamedIndexName(file->IndexName(), newTable));
        file->SetStorageName(IndexStorageNameFor(file->IndexName(), folder, newTable));
    }
    RenameFulltextIndexes(folder, newTable);
    WriteIndexList();
    const int16_t flushed = Flush(false);
    const int16_t closed = Close();
    return flushed < 0 ? flushed : closed;
}

int16_t TZadTable::ReopenUnderName(const AnsiString& fileName) {
    // The index set is built anew by the open; up to level 3 the index list
    // holds names made from the table's name, written for the new one.
    SetFileName(fileName);
    const int16_t opened = Activate(open_mode_);
    if (opened >= 0 && GetTableLevel() <= kLastSmallIndexLevel) {
        WriteIndexList();
        Flush(false);
    }
    return opened;
}

AnsiString TZadTable::ChangeMarkName() {
    return CreationMarkName(LockFileBaseName(), IsRelationTable(), TZadCreationKind::kChange);
}

std::unique_ptr<TZadFileChange> TZadTable::NewFileChange() {
    TzfFileSystem* markFiles = MarkFileSystem();
    TzfFileSystem* files = TableFileSystem();
    if (markFiles == nullptr || files == nullptr) return nullptr;
    return std::make_unique<TZadFileChange>(*markFiles, *files, GetFolder());
}

int16_t TZadTable::RenameTable(std::string_view newName) {
    if (!FilesOpen()) {
        SetError(kMsgFileNotFound, file_name_);
        return -kMsgFileNotFound;
    }
    if (const int16_t check = CheckStructureChange(); check < 0) return check;
    std::unique_ptr<TZadFileChange> made = NewFileChange();
    if (made == nullptr) {
        SetError(kMsgCannotOpenFile, file_name_);
        return -kMsgCannotOpenFile;
    }
    TZadFileChange& change = *made;
    const AnsiString folder = GetFolder();
    const AnsiString newFile =
        folder + WithoutExtension(newName.substr(NameStart(newName))) + DataExtension();
    // What a dead process left under the new name goes first: a half-made
    // table, a change of files that did not end.
    TZadTable target(Services);
    target.SetFileName(newFile);
    target.ExistsWhole();

    std::vector<TRenamedFile> moves;
    if (const int16_t planned = PlanRename(newName, {}, moves); planned < 0) return planned;

    // The marks of both names (one when they differ in letter case only),
    // this one's leading; to others both names are taken meanwhile.
    std::vector<AnsiString> marks = {ChangeMarkName()};
    if (const AnsiString other = target.ChangeMarkName();
        !SameFileName(other, marks.front())) {
        marks.push_back(other);
    }
    TZadFilePhase phase;
    for (const TRenamedFile& file : moves) phase.push_back({file.From, file.To});
    if (const int32_t error = change.Begin(marks, {phase}); error != 0) {
        if (error == kWinErrorAlreadyExists || error == kWinErrorSharingViolation) {
            SetError(kMsgTableFileExists, newFile);
            return -kMsgTableFileExists;
        }
        SetError(kMsgWriteError, marks.back());
        return -kMsgWriteError;
    }
    // The new name in another letter case may be claimed too (a creation, a
    // rename onto it): one of the claims gives way, and a table that came
    // meanwhile keeps its name.
    if (marks.size() > 1) {
        AnsiString ignored;
        if (const int16_t settled = SettleOtherSpellings(marks.back(), marks, newFile);
            settled < 0) {
            change.End(ignored);
            return settled;
        }
        if (FileSystemFileExists(*TableFileSystem(), newFile)) {
            change.End(ignored);
            SetError(kMsgTableFileExists, newFile);
            return -kMsgTableFileExists;
        }
    }
    struct THeld {
        TZadTable& Table;
        explicit THeld(TZadTable& table) : Table(table) { Table.SetChangeHeld(true); }
        ~THeld() { Table.SetChangeHeld(false); }
    } held(*this);

    // Every file moves or none does: a file that cannot be moved brings the
    // ones moved before it back, and the table opens under its old name
    // with the failure reported (3, with the file's name). A file that is
    // not there (no companion file, say) has nothing to move. A table that
    // does not open under its new name goes back the same way, with the
    // failure of that open reported.
    const AnsiString oldFile = file_name_;
    const auto moveBack = [&](int16_t code, const AnsiString& argument) {
        AnsiString failed;
        if (change.TakeBack(failed)) {
            ReopenUnderName(oldFile);
            change.End(failed);
        } else {
            EngineLog("\"" + oldFile + "\": a rename that failed cannot be taken back: \"" +
                      failed + "\" stays");
        }
        if (Services != nullptr && code != 0) {
            Services->SetError(code, rtl::AnsiToWide(argument));
        }
    };
    if (const int16_t closed = TakeNewNames(newName); closed < 0) {
        const int16_t code = Services != nullptr ? Services->LastErrorCode : int16_t{0};
        const WideString argument = Services != nullptr ? Services->ErrorArgument : WideString();
        moveBack(0, {});
        if (code != 0) Services->SetError(static_cast<int16_t>(-code), argument);
        return closed;
    }
    AnsiString failed;
    if (!change.Run(0, failed)) {
        moveBack(kMsgCannotMoveFile, failed);
        return -kMsgCannotMoveFile;
    }

    SetFileName(newFile);
    const int16_t opened = Activate(open_mode_);
    if (opened < 0) {
        const int16_t code = Services != nullptr ? Services->LastErrorCode : int16_t{0};
        const WideString argument = Services != nullptr ? Services->ErrorArgument : WideString();
        moveBack(0, {});
        if (code != 0) Services->SetError(static_cast<int16_t>(-code), argument);
        return opened;
    }
    // Whole: the marks go. One that stays is deleted by the next look,
    // which finds the change done.
    if (!change.End(failed)) {
        EngineLog("\"" + newFile + "\": the mark of a finished rename stays: \"" + failed + "\"");
    }
    return 0;
}

// ---- Emptying and refilling -----------------------------------------------------------------

int16_t TZadTable::ClearIndexes() {
    int16_t result = 0;
    for (int16_t slot = 0; slot <= GetIndexCount() && slot < kIndexSlotTableSize; ++slot) {
        TZadIndexFile* file = GetIndexFile(slot);
        if (file == nullptr || !EnsureIndexLoaded(slot)) continue;
        if (const int16_t cleared = file->Clear(); cleared < 0 && result == 0) result = cleared;
    }
    return result;
}

int32_t TZadTable::EmptyTable() {
    if (!FilesOpen()) {
        SetError(kMsgFileNotFound, file_name_);
        return -kMsgFileNotFound;
    }
    if (const int16_t refused = RefuseWhenDamaged(); refused < 0) return refused;
    if (const int16_t locked = BeginWrite(); locked < 0) return locked;
    // Inside a transaction the emptying is one of its changes: from here on
    // the flush guards keep every page it changes or cuts in the cache until
    // the commit, and a rollback drops them as it drops a deletion's.
    int32_t result = StartUndoLog();
    const int32_t count = GetRecordCount();
    if (result >= 0) result = count;
    if (result >= 0) {
        if (const int16_t cleared = data_->Clear(); cleared < 0) result = cleared;
    }
    if (result >= 0) {
        if (data_->HasRecordId()) data_->SetNextRecordId(1);
        if (memo_->IsOpen()) memo_->Clear();
        if (blob_->IsOpen()) blob_->Clear();
        Flush(false);
        // Without the structure right the indexes are emptied all the same:
        // no key may point at a record that is gone.
        const int16_t indexes =
            (Flags & kRelationRightStructure) != 0 ? FillIndexes({}) : ClearIndexes();
        if (indexes < 0) result = indexes;
        FillFulltextIndexes();
        Flush(false);
        NotifyEmptied();
    }
    // The last flush failing is the answer: the table was not emptied on
    // the disk.
    if (const int16_t ended = EndWrite(); result >= 0 && ended < 0) result = ended;
    return result;
}

int16_t TZadTable::RefillIndexes(const TIndexProgress& progress) {
    if (const int16_t check = CheckStructureChange(); check < 0) return check;
    if ((Flags & kRelationRightStructure) == 0) return 0;
    const int16_t filled = FillIndexes(progress);
    // Every index made again from the records: the table is repaired.
    if (filled >= 0) {
        TSection in(*this);
        damage_.clear();
    }
    return filled;
}

int16_t TZadTable::FillIndexes(const TIndexProgress& progress) {
    if ((Flags & kRelationRightStructure) == 0) return 0;
    for (int16_t slot = std::max<int16_t>(GetFirstIndexNumber(), 0);
         slot <= GetIndexCount() && slot < kIndexSlotTableSize; ++slot) {
        if (GetIndexFile(slot) == nullptr) continue;
        const int16_t filled = FillIndex(slot, true, GetCapacity(), progress);
        if (filled < 0) return filled;
    }
    return 0;
}

// ---- Lookups -------------------------------------------------------------------------------

int16_t TZadTable::AccessNumberOfName(std::string_view text) {
    if (CollateCompare(text, kMarkedAccess) == 0) return kAccessMarked;
    if (CollateCompare(text, kNumberAccess) == 0) return kAccessRecordNumber;
    return IndexNumberOfFile(text);
}

std::unique_ptr<TZadCandidateKeyDef> TZadTable::GetPrimaryKeyDef() {
    TZadIndexFile* file = GetIndexFile(PrimaryIndex);
    if (file == nullptr) return nullptr;
    AnsiString columns;
    for (int n = 1; n <= kPrimaryKeyFieldLimit; ++n) {
        const int column = KeyFieldListNumber(file->KeyFields(), n);
        if (column < 1 || column > GetColumnCount()) break;
        if (!columns.empty()) columns += ',';
        columns += GetColumnName(column);
    }
    return std::make_unique<TZadCandidateKeyDef>(file->IndexName(), 1, columns);
}

bool TZadTable::HasRelationColumnTo(TZadRelation& relation, std::string_view tableName) {
    const AnsiString wanted = TableNameFromFile(tableName);
    for (int32_t column = 1; column <= relation.GetColumnCount(); ++column) {
        const auto* link = dynamic_cast<const TZadAdlColumnDef*>(relation.GetColumnDef(column));
        if (link == nullptr || link->Type != kColumnRelation) continue;
        if (SameNameIgnoringCase(TableNameFromFile(link->TargetTable), wanted)) return true;
    }
    return false;
}

int16_t TZadTable::GetRecordDisplayText(int32_t recordId, WideString& text) {
    text.clear();
    const int32_t recNo = RecNoOfInr(recordId);
    if (recNo <= 0) return -kMsgNoRecordWithRecordId;
    uint8_t* buffer = GetRecordBuffer();
    if (const int16_t read = ReadRecord(recNo, buffer); read < 0) return read;
    if (IdIndex != kNoIndexSlot) KeyAsText(buffer, IdIndex, text);
    return 0;
}

}  // namespace zad

namespace zad {

int16_t TZadTable::SetIdIndexFields(const TZadKeyFieldList& description) {
    if (!FilesOpen()) {
        SetError(kMsgFileNotFound, file_name_);
        return -kMsgFileNotFound;
    }
    if (const int16_t locked = BeginWrite(); locked < 0) return locked;
    const int16_t stored =
        data_->StoreRecordIdKeyFields(std::span<const uint8_t, kRecordIdKeyFieldsSize>(
                                          description.data(), kRecordIdKeyFieldsSize),
                                      &candidate_keys_, &foreign_keys_);
    if (stored < 0) SetError(static_cast<int16_t>(-stored), file_name_);
    EndWrite();
    return stored;
}

}  // namespace zad

namespace zad {

namespace {

constexpr int16_t kMsgIndexDoesNotFit = 13;
constexpr uint16_t kMaskColumnWord = 0xFFFF;
constexpr uint16_t kRecordReferenceLength = 4;
constexpr uint16_t kMaskLength = 2;

void PutKeyEntry(TZadKeyFieldList& list, int entry, uint16_t column, uint16_t length,
                 uint8_t type) {
    const size_t at = static_cast<size_t>(entry) * kKeyFieldEntrySize;
    TzfMemory::WriteWord(list.data(), at, column);
    TzfMemory::WriteWord(list.data(), at + 2, length);
    list[at + 4] = type;
}

}  // namespace

int16_t TZadTable::PrepareRelIndex(int16_t n, int32_t option) {
    if (const int16_t check = CheckStructureChange(); check < 0) return check;
    if (n != 1 && n != 2) return -kMsgIndexDoesNotFit;
    TZadIndexFile* file = GetIndexFile(n);
    if (file == nullptr || !EnsureIndexLoaded(n)) {
        SetError(kMsgIndexMissing, SlotText(n));
        return -kMsgIndexMissing;
    }
    TZadKeyFieldList fields{};
    std::copy_n(file->KeyFields().begin(), kKeyFieldEntrySize, fields.begin());
    PutKeyEntry(fields, 1, n == 1 ? 2 : 1, kRecordReferenceLength,
                static_cast<uint8_t>(kKeyTypeRecordReference));
    if (option != 0) PutKeyEntry(fields, 2, kMaskColumnWord, kMaskLength, kColumnSmallInt);
    const bool same = SameKeyFields(file->KeyFields(), kMaxKeyFields - 1, fields);
    if (!same) {
        file->Close();
        if (const int16_t set = file->SetKeyFields(fields); set < 0) {
            SetError(static_cast<int16_t>(-set), file->IndexName());
            return set;
        }
    }
    return FillIndex(n, same, GetCapacity(), {});
}

}  // namespace zad
