// The relation base: column lookup, clients, opening, RecordIds and the base
// bodies of the virtual operations.

#include "engine/language/relation.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "engine/language/relation_list.h"
#include "engine/language/services.h"
#include "engine/storage/collation.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/index_file.h"

namespace zad {

namespace {

constexpr int16_t kMsgIndexDamaged = 95;
constexpr int32_t kSmallMaxKeyFields = 10;
constexpr int32_t kLargeMaxKeyFields = 256;
constexpr int32_t kSmallMaxKeyLength = 512;
constexpr int32_t kLargeMaxKeyLength = 32767;
constexpr int32_t kSmallMaxExpressionLength = 40;
constexpr int32_t kLargeMaxExpressionLength = 255;
constexpr int32_t kDisplayListLimit = 256;
constexpr int32_t kLengthsWhereDifferent = 1;
constexpr size_t kLevel1RelationNameLength = 8;
constexpr std::string_view kDataFileExtension = ".dat";
constexpr std::string_view kRelationTableExtension = ".rel";
constexpr int32_t kRecordIdBytes = 4;

// A relation made without a services record (tests, scratch relations)
// records no errors, compares names by the collation and counts as session 1.
int16_t SessionNumberOf(const TZadServices* services) {
    return services != nullptr ? services->SessionNumber : 1;
}
bool ExactNamesOf(const TZadServices* services) {
    return services != nullptr && services->ExactNames != 0;
}
TzfFileSystem* DirectoryFileSystemOf(TZadServices* services) {
    return services != nullptr ? services->DirectoryFileSystem() : nullptr;
}
void RecordError(TZadServices* services, int16_t code, std::string_view argument) {
    if (services != nullptr) services->SetError(code, argument);
}

// Folds only A to Z, so ".DAT" equals ".dat" while bytes above 127 must match exactly; the result
// does not depend on the locale.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// Copies with memcpy since a field may start at any byte of a record, and reading through a cast
// int32_t pointer would need alignment.
int32_t ReadInt32LE(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<int32_t>(v);  // the hosts this builds on are little-endian
}

void WriteInt32LE(uint8_t* p, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

// ReadInt32LE and WriteInt32LE copy bytes without swapping them, so a big-endian host must fail to
// build rather than misread RecordIds.
static_assert(std::endian::native == std::endian::little);

TZadRelation::TZadRelation(TZadServices* services) : Services(services) {}

TZadRelation::~TZadRelation() {
    TRelationList::Instance().Forget(this);
}

// ---- Base bodies of the virtual operations ---------------------------------

void TZadRelation::ClearColumnDefs() {
    ColumnDefs.Clear();
    // Nothing may point at a column that is gone.
    RecordIdColumn = 0;
    ExpressionKinds = 0;
    keyExpressions_.clear();
}

AnsiString TZadRelation::GetPath(int32_t) {
    return {};
}

TZadEncryption* TZadRelation::GetEncryption() {
    return nullptr;
}

void TZadRelation::IndexDropped(int16_t) {}

// Rebuilds what is derived from the column definitions, starting from empty so that it can run
// again after they change. The expression kinds of the columns are combined by OR into one mask;
// if several columns had the RecordId type, the last would be kept.
void TZadRelation::PrepareColumns() {
    keyExpressions_.clear();
    ExpressionKinds = 0;
    RecordIdColumn = 0;
    for (int32_t column = 1; column <= GetColumnCount(); ++column) {
        TZadColumnDef* def = GetColumnDef(column);
        ExpressionKinds |= def->GetExpressionKind();
        if (def->Type != kColumnRecordId) continue;
        RecordIdColumn = static_cast<uint16_t>(column);
        if (auto* recordId = dynamic_cast<TZadRecordIdColumnDef*>(def)) {
            PrepareRecordIdDisplayText(*recordId);
        }
    }
}

void TZadRelation::PrepareRecordIdDisplayText(TZadRecordIdColumnDef& column) {
    TZadKeyFieldList list{};
    GetDisplayFieldList(list);
    // Without a valid list the column keeps the display text it had.
    if (!ValidateKeyFields(list)) return;
    column.SetDisplayText(
        FormatFieldList(list, true, kDisplayListLimit, kLengthsWhereDifferent, false));
}

AnsiString TZadRelation::RecordIdDisplayFields() {
    TZadKeyFieldList list{};
    GetDisplayFieldList(list);
    if (!ValidateKeyFields(list)) return {};
    return FormatFieldList(list, false, kDisplayListLimit, kLengthsWhereDifferent, false);
}

int16_t TZadRelation::InternalClose() {
    return 0;
}

int16_t TZadRelation::GetFirstIndexNumber() {
    return 0;
}

int16_t TZadRelation::GetIndexCount() {
    return HighestIndexNumber;
}

// Puts the index into the lowest free slot and returns that slot, or a negative code when the
// table level allows no more. With slots 0 and 2 taken and HighestIndexNumber at 2, the new index
// goes into 1 and the highest number stays 2.
int16_t TZadRelation::OpenIndex(std::string_view name) {
    const int32_t slots = MaxIndexSlots();
    for (int16_t slot = 0; slot < slots; ++slot) {
        if (GetIndexFile(slot) != nullptr) continue;
        LoadIndexFile(slot, name);
        HighestIndexNumber = std::max(HighestIndexNumber, slot);
        return slot;
    }
    SetError(kMsgTooManyIndexes, name);
    return -kMsgTooManyIndexes;
}

void TZadRelation::IndexesChanged() {}

TzfFileSystem* TZadRelation::GetFileSystem(int32_t) {
    return DirectoryFileSystemOf(Services);
}

int16_t TZadRelation::RefreshDefinition() {
    TableName = TableNameFromFile(GetFileName());
    return 0;
}

// A failed InternalClose returns early and leaves the column definitions and the record buffer in
// place. After a successful close, pointers obtained from GetColumnDef or GetRecordBuffer must no
// longer be used.
int16_t TZadRelation::Close() {
    const int16_t result = InternalClose();
    if (result < 0) return result;
    ClearColumnDefs();
    RecordBuffer.clear();
    RecordBuffer.shrink_to_fit();
    return result;
}

int16_t TZadRelation::StructureChanged() {
    return 0;
}

AnsiString TZadRelation::ReadColumnName(int32_t column) {
    return GetColumnName(column);
}

int16_t TZadRelation::UpdateRecord(uint8_t*, uint8_t*, int32_t, TZadBlobDataList*) {
    return 0;
}

// ---- Column lookup ---------------------------------------------------------

int32_t TZadRelation::ColumnNumberByName(std::string_view name) {
    // With exact names the bytes must be equal; otherwise the collation decides, and the first
    // column it calls equal wins. Columns count from 1, which leaves 0 for not found.
    const bool exact = ExactNamesOf(Services);
    for (int32_t column = 1; column <= GetColumnCount(); ++column) {
        const AnsiString& candidate = GetColumnName(column);
        if (exact ? candidate == name : CollateCompareShort(candidate, name) == 0) return column;
    }
    return 0;
}

// Takes a column by number or by name. Text made of digits alone is a number, so a column named
// "2024" is not found by its name here. The number is not compared with the column count; that is
// left to the caller.
int32_t TZadRelation::LookupColumn(std::string_view text) {
    if (text.empty()) return 0;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return ColumnNumberByName(text);
    }
    int64_t number = 0;
    for (char c : text) {
        // Capping at each step keeps the product within 64 bits however long the text is: "12"
        // runs through 1 and 12, while "99999999999" ends at 2147483647.
        number = std::min<int64_t>(number * 10 + (c - '0'), std::numeric_limits<int32_t>::max());
    }
    return static_cast<int32_t>(number);
}

// ---- Clients ---------------------------------------------------------------

void TZadRelation::AddClient(IRelationListener* client) {
    if (client != nullptr) clients_.push_back(client);
}

// Removes one entry only, so a client added twice must be removed twice. An unknown client is
// ignored.
void TZadRelation::RemoveClient(IRelationListener* client) {
    const auto it = std::find(clients_.begin(), clients_.end(), client);
    if (it != clients_.end()) clients_.erase(it);
}

IRelationListener* TZadRelation::GetClient(int32_t i) const {
    if (i < 0 || i >= GetClientCount()) return nullptr;
    return clients_[static_cast<size_t>(i)];
}

template <class F>
void TZadRelation::ForEachClient(F&& f) {
    // Notices sent during a hold are dropped, not queued; the DataChanged at the end of the hold
    // stands in for them.
    if (UpdateHoldCount > 0) return;
    // A client may leave the list while it is told; it is told from a copy,
    // and a client that left before its turn is skipped.
    const std::vector<IRelationListener*> snapshot = clients_;
    for (IRelationListener* client : snapshot) {
        // The pointer is looked up before it is used, because a client that left may already be
        // destroyed. One that joined during the round is not in the copy and is first told at the
        // next notice.
        if (std::find(clients_.begin(), clients_.end(), client) != clients_.end()) f(*client);
    }
}

void TZadRelation::NotifyRecordDeleted(int32_t recNo, int32_t second) {
    ForEachClient([&](IRelationListener& c) { c.RecordDeleted(recNo, second); });
}

void TZadRelation::NotifyRecordModified(int32_t recNo) {
    ForEachClient([&](IRelationListener& c) { c.RecordModified(recNo, 0); });
}

void TZadRelation::NotifyDataChanged() {
    ForEachClient([](IRelationListener& c) { c.DataChanged(); });
}

void TZadRelation::NotifyEmptied() {
    ForEachClient([](IRelationListener& c) { c.TableEmptied(); });
}

void TZadRelation::NotifyIndexDropped(int16_t index) {
    ForEachClient([&](IRelationListener& c) { c.IndexDropped(index); });
}

// Holds nest: two holds and two releases take the count through 1, 2, 1 and 0, and the clients
// hear one DataChanged at the end. A release without a hold does nothing, so it cannot push the
// count below 0.
void TZadRelation::ChangeUpdateCount(bool release) {
    if (!release) {
        ++UpdateHoldCount;
        return;
    }
    if (UpdateHoldCount <= 0) return;
    // The count must already be 0 when the notice goes out, or ForEachClient would drop it.
    if (--UpdateHoldCount == 0) NotifyDataChanged();
}

// ---- Opening ---------------------------------------------------------------

int16_t TZadRelation::Activate(int32_t mode) {
    const int16_t result = Open(mode);
    if (result < 0) {
        // Open may fail halfway, so Close clears what it had set up by then. The caller gets the
        // code of Open, not that of Close.
        Close();
        return result;
    }
    TableName = TableNameFromFile(GetFileName());
    for (int32_t column = 1; column <= GetColumnCount(); ++column) {
        if (auto* link = dynamic_cast<TZadAdlColumnDef*>(GetColumnDef(column))) {
            link->SetTargetTable(TableNameFromFile(link->TargetTable));
        }
    }
    return result;
}

// ---- Records and RecordIds -------------------------------------------------

uint8_t* TZadRelation::GetRecordBuffer() {
    const int32_t size = GetRecordSize();
    // The buffer only grows here, and a pointer handed out earlier may die when it does. With a
    // size of 0 and nothing allocated yet, the returned pointer may be null.
    if (size > 0 && RecordBuffer.size() < static_cast<size_t>(size)) {
        RecordBuffer.resize(static_cast<size_t>(size));
    }
    return RecordBuffer.data();
}

int32_t TZadRelation::GetRecordId(const uint8_t* record, int32_t& id) {
    if (!HasRecordIdColumn()) {
        id = kNoRecordId;
        return -1;
    }
    id = ReadInt32LE(record + GetColumnOffset(RecordIdColumn));
    return kRecordIdBytes;
}

int16_t TZadRelation::SetRecordId(uint8_t* record, int32_t id) {
    if (!HasRecordIdColumn()) return -1;
    // A RecordId column has no null byte; NULL is the value 0.
    WriteInt32LE(record + GetColumnOffset(RecordIdColumn), id < 1 ? 0 : id);
    return 0;
}

int32_t TZadRelation::RecordIdOfRecord(int32_t recNo) {
    if (!HasRecordIdColumn()) {
        SetError(kMsgNoRecordIdColumn, TableName);
        return -kMsgNoRecordIdColumn;
    }
    const int16_t locked = BeginRead();
    // A failed BeginRead returns before the guard exists, so EndRead runs only for a lock that was
    // taken.
    if (locked < 0) return locked;
    // The read may raise (a damaged file): the lock ends on that path too, or
    // the table would stay read-locked for good.
    struct TReadLockEnd {
        TZadRelation& Relation;
        ~TReadLockEnd() { Relation.EndRead(); }
    } end{*this};
    uint8_t* buffer = GetRecordBuffer();
    // This overwrites the relation's one record buffer, so a record the caller still keeps there
    // is lost.
    const int16_t read = ReadRecord(recNo, buffer);
    if (read < 0) return read;
    int32_t id = 0;
    GetRecordId(buffer, id);
    return id;
}

int32_t TZadRelation::GetHandle() {
    return TRelationList::MakeHandle(SessionNumberOf(Services), RelationNumber);
}

void TZadRelation::SetError(int16_t code, std::string_view argument) {
    // An index whose file is a link that was not followed is not damaged:
    // it is told as what it is, never with the advice to delete it.
    if (code == kMsgIndexDamaged) {
        // Runs over the whole slot table rather than up to MaxIndexSlots, skipping slots without a
        // file. The argument is compared with the index name, so a caller reporting this code must
        // pass that name for the link to be recognised.
        for (int16_t n = 0; n < kIndexSlotTableSize; ++n) {
            const TZadIndexFile* file = GetIndexFile(n);
            if (file != nullptr && file->IndexName() == argument && !file->RefusedLink().empty()) {
                RecordError(Services, kMsgText, RefusedLinkMessage("Indexdatei", file->RefusedLink()));
                return;
            }
        }
    }
    RecordError(Services, code, argument);
}

int16_t TZadRelation::GetLinkDisplayText(int32_t column, int32_t recordId, WideString& text) {
    text.clear();
    auto* link = dynamic_cast<TZadAdlColumnDef*>(GetColumnDef(column));
    if (link == nullptr) {
        SetError(kMsgNotALinkColumn, GetColumnName(column));
        return -kMsgNotALinkColumn;
    }
    const uint16_t target = link->Type == kColumnLink ? link->LinkedRelation : link->TargetRelation;
    const int16_t session = SessionNumberOf(Services);
    TRelationList& list = TRelationList::Instance();
    // The relation fetched below is used without a null check, so the target must be known to be
    // open first.
    if (!list.IsOpen(session, target)) {
        SetError(kMsgTableNotFound, link->TargetTable);
        return -kMsgTableNotFound;
    }
    TZadRelation* relation = list.GetRelationOf(session, target);
    if (!relation->HasRecordIdColumn()) SetError(kMsgNoRecordIdColumn, relation->TableName);
    relation->GetRecordDisplayText(recordId, text);
    return 0;
}

AnsiString TZadRelation::GetRelationTableFileName(std::string_view columnName) {
    // Level 1 cuts the name to 8 characters: "Department" gives "Departme.rel" there and
    // "Department.rel" at other levels. Shorter names pass whole.
    if (GetTableLevel() == 1) columnName = columnName.substr(0, kLevel1RelationNameLength);
    return AnsiString(columnName) + AnsiString(kRelationTableExtension);
}

// Drops the folder and the data extension: "C:\data\Orders.DAT" gives "Orders". Another extension
// stays part of the name, and only the last one is cut, so "a.b.dat" gives "a.b".
AnsiString TZadRelation::TableNameFromFile(std::string_view fileName) {
    const size_t folderEnd = fileName.find_last_of("\\/:");
    if (folderEnd != std::string_view::npos) fileName.remove_prefix(folderEnd + 1);
    const size_t dot = fileName.rfind('.');
    if (dot != std::string_view::npos &&
        EqualsIgnoringAsciiCase(fileName.substr(dot), kDataFileExtension)) {
        fileName = fileName.substr(0, dot);
    }
    return AnsiString(fileName);
}

// ---- Limits ----------------------------------------------------------------

int32_t TZadRelation::MaxKeyFields() {
    // The four limits switch together at kLastSmallIndexLevel: up to and including that level the
    // small values hold, above it the large ones, here 10 or 256 fields.
    return GetTableLevel() <= kLastSmallIndexLevel ? kSmallMaxKeyFields : kLargeMaxKeyFields;
}

int32_t TZadRelation::MaxKeyLength() {
    return GetTableLevel() <= kLastSmallIndexLevel ? kSmallMaxKeyLength : kLargeMaxKeyLength;
}

int32_t TZadRelation::MaxIndexExpressionLength() {
    return GetTableLevel() <= kLastSmallIndexLevel ? kSmallMaxExpressionLength
                                                   : kLargeMaxExpressionLength;
}

int32_t TZadRelation::MaxIndexSlots() {
    return GetTableLevel() <= kLastSmallIndexLevel ? kIndexSlotsSmall : kIndexSlotsLarge;
}

}  // namespace zad
