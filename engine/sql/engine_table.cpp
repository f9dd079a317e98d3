// The engine table: construction, its files and their names, the column
// definitions, and the relation operations that only read its files.

#include "engine/sql/engine_table.h"

#include <algorithm>
#include <cstring>

#include "engine/language/calculation.h"
#include "engine/language/field_values.h"
#include "engine/language/services.h"
#include "engine/sql/table_session.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/collation.h"
#include "engine/storage/compound_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/file_names.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/index_file.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/redo_log.h"
#include "engine/storage/zf_memory.h"

namespace zad {

namespace {

// The data extension is only a default: SetFileName adds it to a name that brings none, so a table
// name with another extension keeps its own.
constexpr std::string_view kDefaultDataExtension = ".dat";
constexpr std::string_view kRelationTableExtension = ".rel";
constexpr std::string_view kMemoExtension = ".mmo";
constexpr std::string_view kBlobExtension = ".blb";
// Stands between database name and table name in the lock and undo log names of a single-file
// database, as in "shop!orders.dat".
constexpr char kSingleFileSeparator = '!';
constexpr int16_t kNewestLevel = 5;
constexpr int16_t kMsgIndexDamaged = 95;
// Only the low four bits of a Float column's Precision are its decimals: a Precision of 0x12 gives
// 2.
constexpr int32_t kFloatDecimalsMask = 0x0F;

// The colon counts as a delimiter too, so "C:orders.dat" splits behind the drive into "C:" and
// "orders.dat".
bool IsPathDelimiter(char c) {
    return c == '\\' || c == '/' || c == ':';
}

// Where the file name part of a path begins.
size_t FileNameStart(std::string_view path) {
    // Counts down over i - 1, so the unsigned index never wraps below zero. For "a\b.dat" the
    // answer is 2; a path that ends in a delimiter gives its full length, which means an empty
    // name part.
    for (size_t i = path.size(); i > 0; --i) {
        if (IsPathDelimiter(path[i - 1])) return i;
    }
    return 0;
}

// From the last "." of the file name part, with the point; empty without one.
std::string_view ExtensionOf(std::string_view path) {
    // Only the name part is searched, otherwise the point in "data.old\orders" would pass for the
    // start of an extension. The result is a view into the caller's path and lives no longer than
    // that.
    const std::string_view name = path.substr(FileNameStart(path));
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// An Enum value name as a column definition keeps it: blanks become "_",
// "^" is dropped, trailing "_" go.
AnsiString CleanEnumValueName(std::string_view name) {
    // Trailing "_" go after the blanks were turned, so trailing blanks vanish with them: "Not
    // paid^ " becomes "Not_paid". A name of blanks alone ends up empty.
    AnsiString clean;
    for (char c : name) {
        if (c == '^') continue;
        clean += c == ' ' ? '_' : c;
    }
    while (!clean.empty() && clean.back() == '_') clean.pop_back();
    return clean;
}

// Splits the value list at line feeds and takes a carriage return off each line. An empty line in
// the middle stays as an empty name, so the values behind it keep their positions; a line feed at
// the very end adds none: "Red\r\n\r\nBlue\r\n" gives "Red", "" and "Blue".
std::vector<AnsiString> EnumValueNames(const WideString& values) {
    std::vector<AnsiString> names;
    const AnsiString text = rtl::WideToAnsi(values);
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == AnsiString::npos) end = text.size();
        AnsiString item = text.substr(from, end - from);
        if (!item.empty() && item.back() == '\r') item.pop_back();
        names.push_back(CleanEnumValueName(item));
        from = end + 1;
    }
    return names;
}

}  // namespace

TZadTable::TZadTable(TZadServices* services) : TZadRelation(services) {}

TZadTable::~TZadTable() {
    // A destructor has nobody to tell, and must raise nothing: what a
    // damaged file (a damaged single-file database) raises on the way is
    // dropped, and each step closes what it can.
    const auto quietly = [](auto&& step) {
        try {
            step();
        } catch (const std::exception&) {
        }
    };
    // Close runs only for an open data file, while the index and lock file steps run in either
    // case. The file objects go last, so that the steps before them still find data_, memo_ and
    // blob_ in place.
    if (FilesOpen()) quietly([&] { Close(); });
    quietly([&] { CloseAllIndexes(); });
    quietly([&] { CloseLockFile(); });
    quietly([&] { FreeFileObjects(); });
}

// ---- Files and names --------------------------------------------------------

void TZadTable::SetFileName(std::string_view name) {
    // Every other file name of the table is derived from file_name_, so the extension is settled
    // here once: "orders" is kept as "orders.dat", "orders.rel" stays as given.
    file_name_ = AnsiString(name);
    if (ExtensionOf(file_name_).empty()) file_name_ += kDefaultDataExtension;
}

bool TZadTable::IsRelationTable() const {
    return CollateCompare(ExtensionOf(file_name_), kRelationTableExtension) == 0;
}

// The folder keeps its closing delimiter, so callers append a file name directly. It is empty for
// a name without a path.
AnsiString TZadTable::GetFolder() const {
    return file_name_.substr(0, FileNameStart(file_name_));
}

AnsiString TZadTable::DataExtension() const {
    return AnsiString(ExtensionOf(file_name_));
}

// An empty result is how the callers learn that the table is not in a single-file database. The
// cast also yields null when the database file system is missing or of another kind. A non-empty
// result implies that Services is set, which NewUndoLog and GetDatabasePath rely on.
AnsiString TZadTable::SingleFileDatabaseName() {
    if (Services == nullptr || Services->IsSingleFile == 0) return {};
    const auto* compound = dynamic_cast<TzfCompoundFileIntf*>(Services->DatabaseFileSystem());
    return compound != nullptr ? compound->FileName() : AnsiString();
}

AnsiString TZadTable::LockFileBaseName() {
    return LockFileBaseNameOf(GetTableName());
}

AnsiString TZadTable::LockFileBaseNameOf(const AnsiString& tableName) {
    const AnsiString database = SingleFileDatabaseName();
    if (!database.empty()) {
        return database.substr(0, FileNameStart(database)) + ExtractNameOnly(database) +
               kSingleFileSeparator + tableName + DataExtension();
    }
    return GetFolder() + tableName + DataExtension();
}

// Puts "~" in place of the first character of the name part, so the length stays the same:
// "C:\data\orders.dat" becomes "C:\data\~rders.dat".
AnsiString TZadTable::WorkTableFileName(const AnsiString& fileName) {
    const size_t start = FileNameStart(fileName);
    // Without a name part there is no character to replace, and substr at start + 1 would lie
    // beyond the end and throw.
    if (start >= fileName.size()) return fileName;
    return fileName.substr(0, start) + "~" + fileName.substr(start + 1);
}

// Unlike the lock file's name, the single-file form carries no folder: NewUndoLog creates the log
// in the database's own file system.
AnsiString TZadTable::UndoLogBaseName() {
    const AnsiString database = SingleFileDatabaseName();
    if (!database.empty()) {
        return ExtractNameOnly(database) + kSingleFileSeparator + GetTableName() + DataExtension();
    }
    return GetFolder() + GetTableName() + DataExtension();
}

// Takes the table's own folder and name in both cases, without the database name in front.
AnsiString TZadTable::PageJournalBaseName() {
    return GetFolder() + GetTableName() + DataExtension();
}

// The file system must fit the name from UndoLogBaseName, so both depend on the same single-file
// test. Returns null when there is no file system; the record size is raised to 1 so the log is
// never given zero, as GetRecordSize reports without a data file.
std::unique_ptr<TZadRedoLog> TZadTable::NewUndoLog() {
    TzfFileSystem* fileSystem =
        !SingleFileDatabaseName().empty() ? Services->DatabaseFileSystem() : GetFileSystem(0);
    if (fileSystem == nullptr) return nullptr;
    return std::make_unique<TZadRedoLog>(fileSystem, std::max(GetRecordSize(), 1),
                                         IsRelationTable(), UndoLogBaseName());
}

// A page manager held by the table itself goes before the one the relation supplies.
TZadPageManager& TZadTable::PageManager() {
    return page_manager_ != nullptr ? *page_manager_ : GetPageManager();
}

// Falls back to session 1 without services or with a number that is not positive, so storages
// always get a number of at least 1.
int32_t TZadTable::SessionNo() const {
    return Services != nullptr && Services->SessionNumber > 0 ? Services->SessionNumber : 1;
}

std::unique_ptr<TZadClientStorage> TZadTable::NewClientStorage(TzfFileSystem* fileSystem,
                                                               const AnsiString& name) {
    auto storage = std::make_unique<TZadClientStorage>(&PageManager(), fileSystem, SessionNo());
    storage->SetName(rtl::AnsiToWide(name));
    // A storage made while a transaction runs is guarded like the others.
    if (undo_log_ != nullptr) storage->SetFlushGuard(true);
    return storage;
}

// Before CreateFileObjects has set a file system there is nothing to resolve against, and the name
// comes back as it was set.
AnsiString TZadTable::ResolvedFileName() {
    if (file_system_ == nullptr) return file_name_;
    return file_system_->ResolveFileName(file_name_);
}

// Memo and blob files lie beside the data file and differ from it in the extension only: the
// siblings of orders.dat are orders.mmo and orders.blb.
AnsiString TZadTable::SiblingName(std::string_view extension) {
    return ChangeFileExt(ResolvedFileName(), extension);
}

void TZadTable::CreateFileObjects(TzfFileSystem* fileSystem) {
    FreeFileObjects();
    // Must be set before the memo and blob storages are made, because SiblingName resolves the
    // table's name through it.
    file_system_ = fileSystem;
    data_ = std::make_unique<TZadDataFile1>(
        NewClientStorage(fileSystem, file_name_),
        [](TZadServices* services, int16_t code, const AnsiString& text) {
            if (services != nullptr) services->SetError(code, text);
        },
        Services);
    memo_ =
        std::make_unique<TZadMemoFile>(NewClientStorage(fileSystem, SiblingName(kMemoExtension)));
    blob_ =
        std::make_unique<TZadBlobFile>(NewClientStorage(fileSystem, SiblingName(kBlobExtension)));
}

// The open flag falls before the objects go, so IsOpen no longer answers true once the files start
// to disappear. file_system_ stays set.
void TZadTable::FreeFileObjects() {
    open_state_.store(false, std::memory_order_release);
    blob_.reset();
    memo_.reset();
    data_.reset();
}

// ---- Column definitions -----------------------------------------------------

void TZadTable::LoadColumnDefs() {
    // Builds the list anew from the data file's header, so it can run again after a change of
    // structure, as RefreshDefinition does. The old definitions must go first or the columns would
    // appear twice. data_ must exist.
    ClearColumnDefs();
    const int16_t level = data_->TableLevel();
    int32_t offset = 0;
    for (int32_t n = 1; n <= data_->ColumnCount(); ++n) {
        TColumnDefinition entry;
        if (!data_->GetColumnDefinition(n, entry)) continue;
        const auto type = static_cast<int16_t>(entry.TypeCode);
        std::unique_ptr<TZadColumnDef> def;
        switch (type) {
            case kColumnChar:
                // A Char column always holds one character, whatever length its entry carries.
                def = std::make_unique<TZadStringColumnDef>(entry.Name, 1, entry.Flags, type);
                break;
            case kColumnString:
            case kColumnWideString:
                def = std::make_unique<TZadStringColumnDef>(
                    entry.Name, ColumnDefinitionMaxChars(entry), entry.Flags, type);
                break;
            case kColumnFloat:
                def = std::make_unique<TZadNumberColumnDef>(
                    entry.Name, static_cast<int16_t>(entry.Precision & kFloatDecimalsMask),
                    entry.Flags, type);
                break;
            case kColumnEnum:
                def = std::make_unique<TZadEnumColumnDef>(
                    entry.Name, EnumValueNames(entry.EnumValues), entry.Flags, type);
                break;
            case kColumnRecordId:
                def = std::make_unique<TZadRecordIdColumnDef>(entry.Name, "", entry.Flags, type);
                break;
            case kColumnLink:
            case kColumnRelation:
                def =
                    std::make_unique<TZadAdlColumnDef>(entry.Name, entry.Target, entry.Flags, type);
                break;
            case kColumnTime:
                def = std::make_unique<TZadTimeColumnDef>(entry.Name, entry.Precision, entry.Flags,
                                                          type);
                break;
            // These columns get no definition and are left out below.
            case kColumnDirect:
            case kColumnHLine:
                break;
            default:
                // Types without a case of their own get the plain definition, up to the last known
                // type; a code beyond that yields no column.
                if (type <= kLastColumnType) {
                    def = std::make_unique<TZadColumnDef>(entry.Name, entry.Flags, type);
                }
                break;
        }
        // Skipping here leaves offset untouched, so a column without a definition takes no room in
        // the record.
        if (def == nullptr) continue;
        // The data file's layout is the record's: each field takes the bytes
        // of its slot there, so every offset stays inside the record.
        def->Size = static_cast<int16_t>(entry.SlotSize());
        // Offsets are the running sum of the slots before: slots of 4, 10 and 8 bytes start at 0,
        // 4 and 14.
        def->Offset = offset;
        offset += entry.SlotSize();
        if (!entry.Expression.empty()) {
            std::unique_ptr<TZadCalculation> calculation =
                TZadCalculation::CreateForLevel(Services, entry.Expression, level);
            // When no calculation can be made of the expression, the column still joins the list,
            // just without one.
            if (calculation != nullptr) {
                // The header lies in the shared folder: its expressions run
                // in the solver's sandbox.
                calculation->Stored = true;
                def->SetCalculation(std::move(calculation));
            }
        }
        ColumnDefs.Add(std::move(def));
    }
    // Runs once the list is complete, with every size, offset and calculation in place.
    PrepareColumns();
}

// ---- Relation operations that read ------------------------------------------

AnsiString TZadTable::GetPath(int32_t) {
    return GetFolder();
}

TZadEncryption* TZadTable::GetEncryption() {
    return data_ != nullptr ? data_->Encryption() : nullptr;
}

// Reads only the atomic flag and never touches data_, so it can be asked while another thread
// builds or frees the file objects. FilesOpen looks at data_ itself, and the two agree only after
// PublishOpenState.
bool TZadTable::IsOpen() {
    return open_state_.load(std::memory_order_acquire);
}

bool TZadTable::FilesOpen() const {
    return data_ != nullptr && data_->IsOpen();
}

// IsOpen follows an opening or closing of the data file only after this call; FreeFileObjects
// clears the flag by itself.
void TZadTable::PublishOpenState() {
    open_state_.store(FilesOpen(), std::memory_order_release);
}

// A single right among the masked flags is enough to make the table writable.
bool TZadTable::IsReadOnly() {
    return (Flags & kRelationRightsMask) == 0;
}

bool TZadTable::GetIndexFileOption() {
    return IsExclusiveFlag();
}

AnsiString TZadTable::GetFileName() {
    return file_name_.substr(FileNameStart(file_name_));
}

// Only the last extension is cut off: "a.b.dat" gives "a.b".
AnsiString TZadTable::GetTableName() {
    const AnsiString name = GetFileName();
    return name.substr(0, name.size() - ExtensionOf(name).size());
}

int16_t TZadTable::GetTableLevel() {
    return data_ != nullptr ? data_->TableLevel() : kNewestLevel;
}

int32_t TZadTable::GetRecordSize() {
    return data_ != nullptr ? data_->RecordSize() : 0;
}

int32_t TZadTable::GetRecordCount() {
    return data_ != nullptr ? data_->GetRecordCount() : 0;
}

int32_t TZadTable::GetCheckCount() {
    return checks_.GetCount();
}

// Counts from zero, unlike columns and records, and answers null outside the list. The unchecked
// cast rests on checks_ holding nothing but check definitions.
TZadCheckDef* TZadTable::GetCheckDef(int32_t i) {
    if (i < 0 || i >= checks_.GetCount()) return nullptr;
    return static_cast<TZadCheckDef*>(checks_.GetItem(i));
}

int32_t TZadTable::GetForeignKeyCount() {
    return foreign_keys_.GetCount();
}

TZadForeignKeyDef* TZadTable::GetForeignKeyDef(int32_t i) {
    if (i < 0 || i >= foreign_keys_.GetCount()) return nullptr;
    return static_cast<TZadForeignKeyDef*>(foreign_keys_.GetItem(i));
}

// The kind matters only until the table has a file system of its own; from then on each kind gets
// that one.
TzfFileSystem* TZadTable::GetFileSystem(int32_t kind) {
    return file_system_ != nullptr ? file_system_ : TZadRelation::GetFileSystem(kind);
}

namespace {

// A read bracket for a scope; Result() is the bracket's answer.
class TReadScope {
public:
    explicit TReadScope(TZadRelation& relation)
        : relation_(relation), result_(relation.BeginRead()) {}
    // A refused BeginRead opened no bracket, so none is ended. Copying is ruled out because a copy
    // would end the same bracket twice.
    ~TReadScope() {
        if (result_ >= 0) relation_.EndRead();
    }
    TReadScope(const TReadScope&) = delete;
    TReadScope& operator=(const TReadScope&) = delete;
    int16_t Result() const { return result_; }

private:
    TZadRelation& relation_;
    int16_t result_;
};

}  // namespace

// The result is a length or a negative code from the bracket, so callers must test the sign before
// using it as a size. A blob file that is not open counts as length 0.
int32_t TZadTable::GetBlobSize(int32_t, int32_t reference) {
    if (blob_ == nullptr || !blob_->IsOpen()) return 0;
    TReadScope read(*this);
    if (read.Result() < 0) return read.Result();
    return blob_->BlobLength(reference);
}

int32_t TZadTable::GetMemoLength(int32_t, int32_t reference) {
    if (memo_ == nullptr || !memo_->IsOpen()) return 0;
    TReadScope read(*this);
    if (read.Result() < 0) return read.Result();
    return memo_->MemoLength(reference);
}

int16_t TZadTable::ReadMemo(int32_t, int32_t reference, AnsiString& text, bool lineBreaks,
                            int32_t maxLength) {
    // Cleared before the first return, so a caller never sees old text beside a result of 0 or an
    // error.
    text.clear();
    if (memo_ == nullptr || !memo_->IsOpen()) return 0;
    TReadScope read(*this);
    if (read.Result() < 0) return read.Result();
    const int16_t got = memo_->ReadText(reference, text, lineBreaks, maxLength);
    // Only the two codes that speak of a broken file are reported as damage; other negative
    // results just go back to the caller.
    if (got == kChainOutsideFile || got == kFileDamaged) DamageFound(SiblingName(kMemoExtension));
    return got;
}

int32_t TZadTable::GetBlobSignature(int32_t, int32_t reference) {
    if (blob_ == nullptr || !blob_->IsOpen()) return 0;
    TReadScope read(*this);
    if (read.Result() < 0) return read.Result();
    return blob_->ReadBlobPrefix(reference);
}

int16_t TZadTable::ReadBlob(int32_t, int32_t reference, AnsiString& bytes) {
    bytes.clear();
    if (blob_ == nullptr || !blob_->IsOpen()) return 0;
    TReadScope read(*this);
    if (read.Result() < 0) return read.Result();
    const int16_t got = blob_->Read(reference, bytes);
    if (got == kChainOutsideFile || got == kFileDamaged) DamageFound(SiblingName(kBlobExtension));
    return got;
}

int16_t TZadTable::ReadBlobAsWideString(int32_t column, int32_t reference, WideString& text) {
    text.clear();
    AnsiString bytes;
    const int16_t result = ReadBlob(column, reference, bytes);
    if (result < 0) return result;
    // Two bytes make one character, the low byte first: 0x41 0x00 becomes "A". An odd last byte is
    // dropped, so 5 bytes give 2 characters.
    text.resize(bytes.size() / 2);
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                        static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return result;
}

// What VerifyIndexes reports of a file: its name and the finding.
struct TZadTable::TFinding {
    // Text is only a view, so it must point at text that outlives the finding, as the constants
    // below do.
    int16_t Code;
    AnsiString Name;
    std::string_view Text;
};

namespace {

constexpr std::string_view kWrongCount = "Index has wrong number of items";
constexpr std::string_view kUnordered = "Index has unordered sequence";
constexpr std::string_view kNoMatch = "Index does not match the records";
constexpr std::string_view kUnloadable = "Index cannot be loaded";
constexpr std::string_view kRecordUnreadable = "Record cannot be read";
constexpr std::string_view kContentsUnreadable = "Contents cannot be read";

}  // namespace

int16_t TZadTable::VerifyIndexes(TZadRelation* report) {
    if (!FilesOpen()) return Recorded(kMsgCannotOpenFile, file_name_);
    // Held over the whole check, so that indexes and records are compared in one state.
    // ReadRecord, ReadMemo and ReadBlob take brackets of their own inside it, so brackets must
    // nest.
    TReadScope read(*this);
    if (read.Result() < 0) return read.Result();
    std::vector<TFinding> findings;
    try {
        VerifyContents(findings);
        // The count itself is a valid slot, hence "<="; the second bound keeps the walk inside the
        // slot table. Slots without a file are passed over.
        for (int16_t slot = 0; slot <= GetIndexCount() && slot < kIndexSlotTableSize; ++slot) {
            if (GetIndexFile(slot) != nullptr) VerifyIndex(slot, findings);
        }
    } catch (const EZadEngine& e) {
        findings.push_back({e.Code(), rtl::WideToAnsi(e.Description()), kRecordUnreadable});
    } catch (const std::exception&) {
        // Damage the storage layer met below the files' own checks.
        findings.push_back({kMsgReadError, file_name_, kRecordUnreadable});
    }
    if (findings.empty()) {
        // Every index agrees with the records and every chain reads.
        TSection in(*this);
        damage_.clear();
        return 0;
    }
    DamageFound(findings.front().Name);
    // The report is optional and needs two columns, the name and the finding. A row that cannot be
    // written ends the report but leaves the result of the check as it is.
    if (report != nullptr && report->GetColumnCount() >= 2) {
        std::vector<uint8_t> row(static_cast<size_t>(std::max(report->GetRecordSize(), 0)));
        for (const TFinding& finding : findings) {
            if (report->InitRecord(row.data()) < 0) break;
            report->SetStringField(row.data(), 1, finding.Name, false);
            report->SetStringField(row.data(), 2, finding.Text, false);
            if (report->AppendRecord(row.data(), nullptr) < 0) break;
        }
    }
    // Only the first finding reaches the caller as the error; the others are seen in the report
    // alone.
    return Recorded(findings.front().Code, findings.front().Name);
}

// Reads every record and everything its memo and blob columns refer to. Each of the two files is
// reported once at most, however many references fail, while an unreadable record ends the pass at
// once.
void TZadTable::VerifyContents(std::vector<TFinding>& findings) {
    const int32_t count = GetRecordCount();
    std::vector<uint8_t> record(static_cast<size_t>(std::max(GetRecordSize(), 0)));
    bool memoFound = false;
    bool blobFound = false;
    for (int32_t n = 1; n <= count; ++n) {
        if (ReadRecord(n, record.data()) < 0) {
            findings.push_back({kMsgReadError, file_name_, kRecordUnreadable});
            return;
        }
        for (int32_t column = 1; column <= GetColumnCount(); ++column) {
            const int type = GetColumnType(column);
            if (type != kColumnMemo && type != kColumnBlob && type != kColumnWideMemo) continue;
            const int32_t reference = GetBlobRef(record.data(), column);
            // A reference of 0 means that the field has no contents.
            if (reference == 0) continue;
            AnsiString bytes;
            // Wide memos lie in the blob file, so only the plain memo type goes to the memo file.
            const bool memo = type == kColumnMemo;
            const int16_t got = memo ? ReadMemo(column, reference, bytes, false, -1)
                                     : ReadBlob(column, reference, bytes);
            if (got >= 0) continue;
            bool& found = memo ? memoFound : blobFound;
            if (!found) {
                findings.push_back({memo ? kMsgMemoDamaged : kMsgBlobDamaged,
                                    SiblingName(memo ? kMemoExtension : kBlobExtension),
                                    kContentsUnreadable});
            }
            found = true;
        }
    }
}

// Walks the index from its first key and holds each key against its predecessor and against a key
// built afresh from the record it names. The slot must have a file, which VerifyIndexes tests
// before the call.
void TZadTable::VerifyIndex(int16_t slot, std::vector<TFinding>& findings) {
    TZadIndexFile* file = GetIndexFile(slot);
    const AnsiString name = file->IndexName();
    if (!EnsureIndexLoaded(slot)) {
        findings.push_back({kMsgIndexDamaged, name, kUnloadable});
        return;
    }
    const TZadKeyFieldList& fields = file->KeyFields();
    const auto keySize = static_cast<size_t>(file->KeyBufferSize());
    const int32_t count = GetRecordCount();
    std::vector<uint8_t> record(static_cast<size_t>(std::max(GetRecordSize(), 0)));
    std::vector<uint8_t> key(keySize);
    std::vector<uint8_t> previous(keySize);
    std::vector<uint8_t> built(keySize);
    // Record numbers start at 1, so one place more than the count lets them serve as positions
    // directly.
    std::vector<bool> seen(static_cast<size_t>(count) + 1, false);
    bool unordered = false;
    bool noMatch = false;
    int64_t walked = 0;
    // A walk ends after one key more than the records: a tree that runs in
    // a circle or holds keys of its own is known by then.
    for (int16_t r = FirstKey(slot, key.data()); r == 0 && walked <= count;
         r = NextKey(slot, key.data())) {
        uint8_t duplicate = 0;
        // The first key has no predecessor to compare with. duplicate is there for the call only
        // and is not evaluated.
        if (walked > 0 && CompareKeys(key.data(), previous.data(), duplicate, fields)) {
            unordered = true;
        }
        ++walked;
        // Copied before any continue below, so the next key is always compared with its direct
        // neighbour, even when this one names no usable record.
        previous = key;
        // A key begins with the number of its record.
        const int32_t n = TzfMemory::ReadInteger(key.data(), 0);
        // With 3 records, a number of 0 or 4 or a second 2 is a mismatch. The range tests come
        // first, as they keep the look into seen within bounds.
        if (n < 1 || n > count || seen[static_cast<size_t>(n)]) {
            noMatch = true;
            continue;
        }
        seen[static_cast<size_t>(n)] = true;
        if (ReadRecord(n, record.data()) < 0) {
            noMatch = true;
            continue;
        }
        // n goes in so that the built key carries the record number too and can be compared whole,
        // byte for byte.
        BuildKey(record.data(), fields, built.data(), n);
        if (built != key) noMatch = true;
    }
    // Too few keys and too many both show here: with 10 records a good index stops at 10, an
    // endless one at 11. A walk broken off by an error shows up as too few.
    if (walked != count) findings.push_back({kMsgIndexDamaged, name, kWrongCount});
    if (unordered) findings.push_back({kMsgIndexDamaged, name, kUnordered});
    if (noMatch) findings.push_back({kMsgIndexDamaged, name, kNoMatch});
}

// The columns are loaded again even when the base class reports an error; its result is passed on
// unchanged.
int16_t TZadTable::RefreshDefinition() {
    const int16_t result = TZadRelation::RefreshDefinition();
    if (data_ != nullptr && data_->IsOpen()) LoadColumnDefs();
    return result;
}

// A table named without a folder lies in the root of its file system, so that root stands in, with
// a closing delimiter added where it lacks one.
AnsiString TZadTable::DataFolder() const {
    AnsiString folder = GetFolder();
    if (folder.empty() && file_system_ != nullptr) {
        folder = file_system_->GetRootPath();
        if (!folder.empty() && !IsPathDelimiter(folder.back())) folder += '\\';
    }
    return folder;
}

// For a single-file database the path is that of the directory file system; otherwise it is found
// the way DataFolder does it.
AnsiString TZadTable::GetDatabasePath(int32_t) {
    if (!SingleFileDatabaseName().empty()) {
        TzfFileSystem* directory = Services->DirectoryFileSystem();
        AnsiString root = directory != nullptr ? directory->GetRootPath() : AnsiString();
        if (root.empty() || !IsPathDelimiter(root.back())) root += '\\';
        return root;
    }
    AnsiString folder = GetFolder();
    if (folder.empty() && file_system_ != nullptr) {
        folder = file_system_->GetRootPath();
        if (!folder.empty() && !IsPathDelimiter(folder.back())) folder += '\\';
    }
    return folder;
}

void TZadTable::GetColumnOrigin(int32_t column, AnsiString& tableName, AnsiString& columnName) {
    tableName = GetTableName();
    columnName = column >= 1 && column <= GetColumnCount() ? GetColumnName(column) : AnsiString();
}

int32_t TZadTable::GetCapacity() {
    return data_ != nullptr ? data_->Capacity() : kDefaultCapacity;
}

int32_t TZadTable::FindColumn(std::string_view name) {
    // A leading "$" is not part of the name: "$City" finds City. A lone "$" is looked up as it
    // stands.
    if (name.size() > 1 && name.front() == '$') name.remove_prefix(1);
    return LookupColumn(name);
}

void TZadTable::GetDisplayFieldList(TZadKeyFieldList& list) {
    // Zeroed first, so that without a data file the caller gets an empty key description and not
    // leftovers.
    list.fill(0);
    if (data_ == nullptr) return;
    data_->GetRecordIdKeyFields(std::span<uint8_t, kKeyDescriptionSize>(list.data(), list.size()));
}

// Without a data file the four record number calls answer with a negative message code, so a
// result must be tested before it is used as a record number.
int32_t TZadTable::FirstRecNo() {
    return data_ != nullptr ? data_->FirstRecNo() : -kMsgRecordNotFound;
}

int32_t TZadTable::NextRecNo(int32_t recNo) {
    return data_ != nullptr ? data_->NextRecNo(recNo) : -kMsgRecordNotFound;
}

int32_t TZadTable::PriorRecNo(int32_t recNo) {
    return data_ != nullptr ? data_->PriorRecNo(recNo) : -kMsgRecordNotFound;
}

int32_t TZadTable::LastRecNo() {
    return data_ != nullptr ? data_->LastRecNo() : -kMsgRecordNotFound;
}

int16_t TZadTable::ReadRecord(int32_t recNo, uint8_t* record) {
    // Record 0, a session that reads no records and a table without its
    // data file read nothing and take no bracket.
    if (recNo == 0 || (Services != nullptr && Services->ReadRecords == 0) || data_ == nullptr) {
        return ReadRecordInBracket(recNo, record);
    }
    TReadScope read(*this);
    if (read.Result() < 0) return read.Result();
    return ReadRecordInBracket(recNo, record);
}

// For callers that already hold a read bracket or need none. Record 0, or any record in a session
// that reads none, comes back as zero bytes with success. The buffer must have room for
// GetRecordSize bytes.
int16_t TZadTable::ReadRecordInBracket(int32_t recNo, uint8_t* record) {
    const int32_t size = GetRecordSize();
    if (recNo == 0 || (Services != nullptr && Services->ReadRecords == 0)) {
        if (size > 0) std::memset(record, 0, static_cast<size_t>(size));
        return 0;
    }
    if (data_ == nullptr) return -kMsgReadError;
    return data_->ReadRecord(recNo, TRecordSpan(record, static_cast<size_t>(size)));
}

int32_t TZadTable::GetNextRecordId() {
    return data_ != nullptr ? data_->GetNextRecordId() : 0;
}

}  // namespace zad
