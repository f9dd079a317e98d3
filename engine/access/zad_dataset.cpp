/*
 * Connects a data set of the platform's TDataSet framework to a cursor of the ZAD engine. Opening
 * gets the cursor and a registered database, turns the cursor's column records into field
 * definitions and works out the buffer layout: record image, calculated fields, then a tail with
 * position, record number, flags and cache indexes. Reading moves the engine cursor and copies its
 * record into a buffer, with positionState_ telling whether the cursor counts as on a record (0),
 * before the first (1) or after the last (2). Edits and inserts are begun in the engine, written
 * back from the active buffer and then posted or cancelled there. Closing frees the cursor before
 * it lets go of the database.
 */
#include "engine/access/zad_dataset.h"

#include <cstring>

#include "engine/access/error_table.h"
#include "engine/access/handle_calls.h"
#include "engine/access/handle_records.h"
#include "engine/access/interface_texts.h"
#include "engine/access/zad_errors.h"
#include "engine/storage/zf_memory.h"
#include "platform/db/data_source.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"

namespace dac {
namespace {

using namespace db;
using namespace rtl::literals;
using zad::TzfMemory;

// The tail of a record buffer, from calc-start.
constexpr int kTailBlobIndex = 0;
constexpr int kTailRelationIndex = 4;
constexpr int kTailRecNo = 8;
constexpr int kTailFlag = 12;
// Four bytes, 13 to 16, that do not start on a multiple of four, so they are reached through
// TzfMemory or memcpy and not through an int32_t pointer.
constexpr int kTailPosition = 13;
constexpr int kTailDeleted = 17;
constexpr int kTailSize = 24;
// Lower limit for scratch_; larger record buffers raise it to bufferSize_.
constexpr size_t kScratchSize = 512;

// Column information record.
constexpr size_t kInfoNumber = 0;
constexpr size_t kInfoName = 2;
// Each text takes one byte more than its length limit. The name fills bytes 2 to 42, which puts
// the flags at 43; likewise 44 + 256 = 300 and 300 + 256 = 556 give the starts of the type detail
// and the type.
constexpr size_t kInfoNameLength = 40;
constexpr size_t kInfoFlags = 43;
constexpr size_t kInfoCalc = 44;
constexpr size_t kInfoTypeDetail = 300;
constexpr size_t kInfoTextLength = 255;
constexpr size_t kInfoType = 556;
constexpr size_t kInfoSize = 560;
constexpr size_t kInfoOffset = 564;
constexpr size_t kInfoStoredSize = 566;
constexpr uint8_t kFlagComputed = 0x01;
constexpr uint8_t kFlagNullMarker = 0x08;
// Read the other way round: a column without this bit becomes a required field.
constexpr uint8_t kFlagMayBeEmpty = 0x20;

// Field sizes for types whose width is not taken from the column record's size entry.
constexpr int kLinkSize = 255;
constexpr int kRelationSize = 8192;
// Text form of a GUID: 32 hex digits, 4 hyphens and 2 braces.
constexpr int kGuidSize = 38;
constexpr int kEnumSize = 20;

constexpr std::string_view kRecordDeleted = "This record has been deleted";

// Items of a list separated by ",", a comma between double quotes not
// separating; the quotes are dropped.
std::vector<AnsiString> SplitItems(std::string_view text) {
    std::vector<AnsiString> items;
    AnsiString item;
    bool quoted = false;
    for (const char ch : text) {
        if (ch == '"') {
            quoted = !quoted;
        } else if (ch == ',' && !quoted) {
            items.push_back(rtl::Trim(item));
            item.clear();
        } else {
            item += ch;
        }
    }
    // Empty text gives no items at all, while a trailing comma counts: "a," gives "a" and an empty
    // item.
    if (!item.empty() || !items.empty()) items.push_back(rtl::Trim(item));
    return items;
}

AnsiString JoinItems(const std::vector<AnsiString>& items, char separator) {
    AnsiString out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

}  // namespace

TZadDataSet::TZadDataSet(TComponent* owner)
    : TDataSet(owner), fieldDefsZad_(this) {}

TZadDataSet::~TZadDataSet() {
    Destroying();
    // Closed here because virtual calls no longer reach this class's InternalClose once its
    // destructor has ended; the cursor and the database registration would then stay behind.
    Close();
}

// ---- Database ----------------------------------------------------------------------

void TZadDataSet::SetDatabaseName(const AnsiString& name) {
    // Trailing backslashes go before the comparison, so "C:\Data\" set over "C:\Data" is no change
    // and leaves the data set open.
    AnsiString stored = name;
    while (!stored.empty() && stored.back() == '\\') stored.pop_back();
    if (stored == databaseName_) return;
    // Taken before Close ends the active state; it decides whether the data set opens again under
    // the new name.
    const bool wasActive = Active();
    if ((ComponentState() & csReading) == 0) Close();
    if (database_ != nullptr) {
        TZadDatabase* old = database_;
        // Cleared before unregistering, so that nothing running inside UnRegisterClient still
        // finds the old database through this data set.
        database_ = nullptr;
        old->UnRegisterClient(this);
    }
    databaseName_ = stored;
    if (wasActive) Open();
}

// A database already held is used again; otherwise one is looked up by name, and failing that an
// auto-free one is made with the name serving as its location too. In each case it is connected
// before this data set registers as its client.
TZadDatabase* TZadDataSet::GetDatabase() {
    bool madeHere = false;
    if (database_ == nullptr) {
        const int index = FindDatabase(databaseName_, nullptr);
        if (index >= 0) {
            database_ = DatabaseAt(index);
        } else {
            database_ = new TZadDatabase(nullptr);
            madeHere = true;
            database_->SetDatabaseName(databaseName_);
            database_->SetLocation(databaseName_);
            database_->SetAutoFree(true);
        }
    }
    try {
        database_->SetConnected(true);
    } catch (...) {
        // Only a database made by this call is deleted on failure; one found by name may serve
        // other data sets. The pointer is cleared in both cases, so the next call looks it up
        // afresh.
        if (madeHere) delete database_;
        database_ = nullptr;
        throw;
    }
    // Registered at once, so an auto-free database cannot go while this
    // dataset still opens. A database that disconnects tells the dataset;
    // one that goes is forgotten.
    TZadDatabase* database = database_;
    database_->RegisterClient(this, [this, database](bool connecting) {
        if (connecting) return;
        DatabaseDisconnecting();
        // The comparison keeps a different database, taken on in the meantime, from being cleared
        // by the old one's notice.
        if ((database->ComponentState() & csDestroying) != 0 && database_ == database) {
            database_ = nullptr;
        }
    });
    return database_;
}

void TZadDataSet::ReleaseDatabase() {
    if (database_ == nullptr) return;
    TZadDatabase* database = database_;
    database_ = nullptr;
    database->UnRegisterClient(this);
}

// Session 0 is used while no database is held, so RaiseError also works before opening and after
// release.
int16_t TZadDataSet::SessionOf() const {
    return database_ == nullptr ? 0 : database_->SessionNumber();
}

void TZadDataSet::RaiseError(std::string_view message, int32_t code) const {
    RaiseZadError(SessionOf(), message, static_cast<int16_t>(code));
}

AnsiString TZadDataSet::Version() const {
    const int v = ZadCalls().ZadGetVersion();
    // The part before the slash is fixed, the part after it comes from the engine: 5103 is shown
    // as 5.1.3.
    return rtl::Format("%d.%d.%d/%d.%d.%d", {5, 0, 20, v / 1000, v % 1000 / 100, v % 10});
}

void TZadDataSet::Assign(const db::TDataSet& source) {
    TDataSet::SetFiltered(source.Filtered());
    // A source of another class hands over its Filtered switch and nothing more, as the remaining
    // settings exist only in this class.
    const auto* other = dynamic_cast<const TZadDataSet*>(&source);
    if (other == nullptr) return;
    SetDatabaseName(other->databaseName_);
    BlobCache = other->BlobCache;
    foreignKeyDefs_.Assign(other->foreignKeyDefs_);
    OnResolveLink = other->OnResolveLink;
    OnFieldError = other->OnFieldError;
    OnProgress = other->OnProgress;
    AlwaysResolveLinks = other->AlwaysResolveLinks;
    wordFilter_ = other->wordFilter_;
}

void TZadDataSet::PSReset() {
    Open();
    First();
}

// ---- Opening and closing ---------------------------------------------------------------

void TZadDataSet::OpenCursor(bool infoQuery) {
    // The base class may ask for field definitions without a full open, and InternalInitFieldDefs
    // reads the columns through this handle, so it must exist first.
    if (infoQuery && cursor_ <= 0) OpenCursorHandle();
    TDataSet::OpenCursor(infoQuery);
}

void TZadDataSet::InternalOpen() {
    OpenCursorHandle();
    canModify_ = ZadCalls().ZadCanModify(cursor_) > 0;
    ZadCalls().ZadSetRecordMovedCallback(cursor_, &DatabaseRecordMovedCallback);
    GetDatabase();
    // A bookmark is the record's engine position; GetBookmarkData copies four bytes and
    // BookmarkValid refuses other sizes.
    SetBookmarkSize(4);
    // Default fields kept from the last open (KeepFields) stay when the
    // cursor's columns are theirs; otherwise they go and are made again.
    const bool kept = DefaultFields() && FieldCount() > 0;
    if (kept && SameColumns()) {
        FieldDefs().SetUpdated(true);
    } else {
        if (kept) DestroyFields();
        // Marked as out of date so that Update reads the column records of this cursor again
        // instead of keeping the former definitions.
        FieldDefs().SetUpdated(false);
        FieldDefs().Update();
        if (DefaultFields()) CreateFields();
    }
    BindFields(true);
    tableLevel_ = ZadCalls().ZadGetTableLevel(cursor_);
    recordSize_ = ZadCalls().ZadGetRecordSize(cursor_);
    // Where the tail begins. With a record of 100 bytes and 20 bytes of calculated fields it
    // starts at 120, and the whole buffer takes 144. Both values must be set before a record
    // buffer is allocated.
    calcStart_ = recordSize_ + CalcFieldsSize();
    bufferSize_ = calcStart_ + kTailSize;
    scratch_.assign(std::max<size_t>(kScratchSize, static_cast<size_t>(bufferSize_)), 0);
    walkBuffer_.assign(static_cast<size_t>(bufferSize_), 0);
    // Before the first record, so the first gmNext fetch goes through ZadFirst.
    positionState_ = 1;
    // Reset before the stored filter is applied, since this is a newly opened cursor.
    filterApplied_ = false;
    ApplyFilter(filterTextW_, wordFilter_, FilterOptions());
}

// Compares the cursor's column records byte for byte with those stored when the definitions were
// made. The size test comes first because it keeps the memcmp inside columnInfos_; it also turns
// down a cursor with columns when nothing was stored, as happens without KeepFields.
bool TZadDataSet::SameColumns() {
    const int16_t count = ZadCalls().ZadGetColumnCount(cursor_);
    if (count < 0 || columnInfos_.size() != static_cast<size_t>(count) * zad::kColumnInfoSize) {
        return false;
    }
    for (int16_t column = 1; column <= count; ++column) {
        // Zeroed here and in InternalInitFieldDefs alike, so bytes the engine leaves unwritten
        // cannot make equal columns look different.
        uint8_t info[zad::kColumnInfoSize] = {};
        if (ZadCalls().ZadGetColumnInfo(cursor_, column, info) != 0) return false;
        // Columns count from 1, the stored records from 0: column 3 starts at 2 * kColumnInfoSize.
        const size_t at = static_cast<size_t>(column - 1) * zad::kColumnInfoSize;
        if (std::memcmp(info, columnInfos_.data() + at, zad::kColumnInfoSize) != 0) return false;
    }
    return true;
}

// Makes the field definitions and the layout entries from one pass over the engine's column
// records. Both are emptied first, so a repeated call does not add the columns twice.
void TZadDataSet::InternalInitFieldDefs() {
    fieldDefsZad_.ClearAll();
    layout_.clear();
    columnInfos_.clear();
    bool describedAll = true;
    const int16_t count = ZadCalls().ZadGetColumnCount(cursor_);
    for (int16_t column = 1; column <= count; ++column) {
        uint8_t info[zad::kColumnInfoSize] = {};
        if (ZadCalls().ZadGetColumnInfo(cursor_, column, info) != 0) {
            describedAll = false;
            continue;
        }
        // Kept for SameColumns, which decides at the next open whether the fields can stay.
        if (KeepFields) columnInfos_.insert(columnInfos_.end(), info, info + zad::kColumnInfoSize);
        const auto typeCode = static_cast<int16_t>(TzfMemory::ReadWord(info, kInfoType));
        const TZadDataType type = ColumnTypeToZadType(typeCode);
        const uint8_t flags = TzfMemory::ReadByte(info, kInfoFlags);
        const int32_t size = TzfMemory::ReadInteger(info, kInfoSize);
        const AnsiString typeDetail =
            zad::ReadRecordText(info, kInfoTypeDetail, kInfoTextLength);
        const bool required = (flags & kFlagMayBeEmpty) == 0;
        // Added with size 0; the switch below sets a size or precision for the types that need
        // one.
        TZadFieldDef* def =
            fieldDefsZad_.AddFieldDef(zad::ReadRecordText(info, kInfoName, kInfoNameLength), type,
                                      required, 0);
        TFieldDef* platform = def->FieldDef();
        platform->SetFieldNo(column);
        TFieldAttributes attributes = platform->Attributes();
        // A computed column gets its value from an expression, so users may see it but not write
        // to it.
        if ((flags & kFlagComputed) != 0) {
            platform->SetInternalCalcField(true);
            attributes |= faReadonly;
        }
        def->ColumnNumber = static_cast<int16_t>(TzfMemory::ReadWord(info, kInfoNumber));
        def->Flags = flags;
        def->Offset = static_cast<int16_t>(TzfMemory::ReadWord(info, kInfoOffset));
        def->StoredSize = static_cast<int16_t>(TzfMemory::ReadWord(info, kInfoStoredSize));
        def->CalcExpression = zad::ReadRecordText(info, kInfoCalc, kInfoTextLength);
        ColumnLayout layout;
        layout.type = type;
        layout.column = column;
        layout.offset = def->Offset;
        layout.storedSize = def->StoredSize;
        // Separate from required, which rests on kFlagMayBeEmpty: the two bits are read
        // independently, so a column can be required and still carry a null marker.
        layout.nullable = (flags & kFlagNullMarker) != 0;
        switch (type) {
            case dtString:
            case dtWideString: def->SetSize(size); break;
            case dtFloat:
            case dtTime:
                // For these two types the size entry of the column record is a precision, not a
                // width.
                def->SetPrecision(size);
                layout.precision = size;
                break;
            case dtEnum:
                def->TypeDetail = typeDetail;
                def->SetSize(kEnumSize);
                // Split once per open; the definition keeps the text as the engine gave it.
                layout.enumItems = SplitItems(typeDetail);
                break;
            case dtAutoInc:
                // Rewritten with semicolons and without quotes or outer blanks: "a, b" becomes
                // "a;b".
                def->TypeDetail = JoinItems(SplitItems(typeDetail), ';');
                attributes |= faReadonly;
                break;
            case dtLink:
                def->SetSize(kLinkSize);
                def->TypeDetail = typeDetail;
                break;
            case dtRelation:
                def->SetSize(kRelationSize);
                def->TypeDetail = typeDetail;
                break;
            case dtGuid: def->SetSize(kGuidSize); break;
            default: break;
        }
        // Set once after the switch, because both the computed flag and dtAutoInc can add
        // faReadonly to what the definition already had.
        platform->SetAttributes(attributes);
        layout_.push_back(std::move(layout));
    }
    // A column left out leaves nothing to compare with: the next open makes
    // the fields again.
    if (!describedAll) columnInfos_.clear();
}

void TZadDataSet::InternalClose() {
    scratch_.clear();
    walkBuffer_.clear();
    ClearCaches();
    BindFields(false);
    if (DefaultFields()) {
        // Fields left standing here are checked by SameColumns at the next open, and destroyed
        // there if the columns have changed.
        if (KeepFields && FieldCount() > 0) {
            KeepDefaultFields();
        } else {
            DestroyFields();
        }
    }
    // The cursor goes before the database may: an auto-free database frees
    // its session when its last dataset leaves.
    if (cursor_ > 0) {
        ZadCalls().ZadFreeCursor(cursor_);
        // Zero marks the cursor as gone for OpenCursor, BookmarkValid and a repeated close.
        cursor_ = 0;
    }
    ReleaseDatabase();
}

// Gives null for a field whose number is 0 or less, or lies beyond the entries in layout_, so
// callers must check the result.
const TZadDataSet::ColumnLayout* TZadDataSet::LayoutOf(const TField* field) const {
    const int index = field->FieldNo() - 1;
    if (index < 0 || index >= static_cast<int>(layout_.size())) return nullptr;
    return &layout_[static_cast<size_t>(index)];
}

// Looked up by field name, and only for fields with a column number; the others give null.
TZadFieldDef* TZadDataSet::ZadDefOf(TField* field) {
    return field->FieldNo() > 0 ? fieldDefsZad_.Find(field->FieldName()) : nullptr;
}

// ---- Buffers and bookmarks ------------------------------------------------------------

TRecordBuffer TZadDataSet::AllocRecordBuffer() {
    // The size comes from bufferSize_, so InternalOpen must have run. The trailing parentheses
    // zero the memory, which makes position and record number start at 0.
    auto* buffer = new uint8_t[static_cast<size_t>(bufferSize_)]();
    // Zeroed memory would read as cache index 0, so both indexes are set to -1, the same value
    // InternalInitRecord gives an emptied record.
    TzfMemory::WriteInteger(buffer, static_cast<size_t>(calcStart_ + kTailBlobIndex), -1);
    TzfMemory::WriteInteger(buffer, static_cast<size_t>(calcStart_ + kTailRelationIndex), -1);
    return buffer;
}

void TZadDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
    // Streams and cached contents are let go while the buffer still exists, since both calls work
    // on the buffer itself.
    DetachStreams(buffer);
    DropBufferCaches(buffer);
    delete[] buffer;
    buffer = nullptr;
}

// Position 0 means that no stored record stands behind the buffer, as after InternalInitRecord or
// during an insert.
int32_t TZadDataSet::BufferPosition(TRecordBuffer buffer) const {
    return TzfMemory::ReadInteger(Tail(buffer), kTailPosition);
}

void TZadDataSet::SetBufferPosition(TRecordBuffer buffer, int32_t position) {
    TzfMemory::WriteInteger(Tail(buffer), kTailPosition, position);
}

bool TZadDataSet::BufferDeleted(TRecordBuffer buffer) const {
    return Tail(buffer)[kTailDeleted] != 0;
}

void TZadDataSet::SetBufferDeleted(TRecordBuffer buffer, bool deleted) {
    Tail(buffer)[kTailDeleted] = deleted ? 1 : 0;
}

// 0 stands for a number not yet known; UpdateRecNos fills it in when it is asked for.
int32_t TZadDataSet::BufferRecNo(TRecordBuffer buffer) const {
    return TzfMemory::ReadInteger(Tail(buffer), kTailRecNo);
}

void TZadDataSet::SetBufferRecNo(TRecordBuffer buffer, int32_t recNo) {
    TzfMemory::WriteInteger(Tail(buffer), kTailRecNo, recNo);
}

// Copies the same four bytes that BufferPosition reads, so data must have room for four bytes.
void TZadDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) {
    std::memcpy(data, Tail(buffer) + kTailPosition, 4);
}

void TZadDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
    std::memcpy(Tail(buffer) + kTailPosition, data, 4);
}

TBookmarkFlag TZadDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
    return static_cast<TBookmarkFlag>(Tail(buffer)[kTailFlag]);
}

void TZadDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
    Tail(buffer)[kTailFlag] = static_cast<uint8_t>(flag);
}

void TZadDataSet::ClearCalcFields(TRecordBuffer buffer) {
    if (CalcFieldsSize() > 0) {
        // The calculated fields lie between the record image and the tail, so neither of those is
        // touched.
        std::memset(buffer + recordSize_, 0, static_cast<size_t>(CalcFieldsSize()));
    }
}

void TZadDataSet::InternalInitRecord(TRecordBuffer buffer) {
    std::memset(buffer, 0, static_cast<size_t>(recordSize_));
    ClearCalcFields(buffer);
    // Called while the tail still holds the cache indexes that the next two lines overwrite.
    DropBufferCaches(buffer);
    TzfMemory::WriteInteger(Tail(buffer), kTailBlobIndex, -1);
    TzfMemory::WriteInteger(Tail(buffer), kTailRelationIndex, -1);
    SetBufferRecNo(buffer, 0);
    SetBookmarkFlag(buffer, bfInserted);
    SetBufferPosition(buffer, 0);
    SetBufferDeleted(buffer, false);
}

// Checks the range only: with 10 records in the relation behind the cursor, positions 1 to 10
// pass, while 0 and 11 fail. It does not tell whether the record there is still the one that was
// marked.
bool TZadDataSet::BookmarkValid(const TBookmark& bookmark) {
    if (bookmark.size() != 4 || cursor_ <= 0) return false;
    const int32_t position = TzfMemory::ReadInteger(bookmark.data(), 0);
    if (position <= 0) return false;
    return position <= ZadCalls().ZadGetRelationRecordCount(ZadCalls().ZadGetCursorRelation(cursor_));
}

int TZadDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
    if (a.empty() && b.empty()) return 0;
    // An empty bookmark sorts after a set one, and two empty ones are equal.
    if (a.empty()) return 1;
    if (b.empty()) return -1;
    const AnsiString ordering = GetOrderingName();
    const int32_t result =
        ZadCalls().ZadCompareBookmarks(cursor_, ordering.c_str(), TzfMemory::ReadInteger(a.data(), 0),
                                       TzfMemory::ReadInteger(b.data(), 0));
    if (result < 0) RaiseError("Comparing bookmarks", result);
    // Shifts the engine's answer to the usual signs: 0 becomes -1, 1 becomes 0 and 2 becomes 1.
    // Negative answers are errors and have been raised before this.
    return result - 1;
}

AnsiString TZadDataSet::GetOrderingName() {
    // These are names the engine receives as they stand, so they must not be translated.
    return Filtered() ? "Markierung" : "Nummer";
}

bool TZadDataSet::GetCurrentRecord(TRecordBuffer buffer) {
    if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
    // The engine reads where its cursor stands, which after filling several buffers need not be
    // the active record.
    UpdateCursorPos();
    return ZadCalls().ZadGetRecord(cursor_, buffer, recordSize_) == 0;
}

TRecordBuffer TZadDataSet::GetActiveRecordBuffer() {
    if (State() == dsBrowse && IsEmpty()) {
        // An empty dataset reads an initialised record.
        InternalInitRecord(ActiveBuffer());
        return ActiveBuffer();
    }
    return TDataSet::GetActiveRecordBuffer();
}

// Gives -1 for a buffer that is not one of the data set's own, such as walkBuffer_; SyncCursor
// then goes by position alone.
int TZadDataSet::IndexOfBuffer(TRecordBuffer buffer) const {
    for (int i = 0; i <= BufferCount(); ++i) {
        if (Buffer(i) == buffer) return i;
    }
    return -1;
}

// ---- Reading records ------------------------------------------------------------------

void TZadDataSet::ReadRecordBuffer(TRecordBuffer buffer) {
    const int32_t position = ZadCalls().ZadGetPosition(cursor_);
    // Without the blob-cache switch the contents a buffer read stay while it
    // reads the same record again.
    if (BlobCache || position != BufferPosition(buffer) || position == 0) {
        DropBufferCaches(buffer);
    } else {
        DropRelationEntry(buffer);
    }
    ZadCalls().ZadGetRecord(cursor_, buffer, recordSize_);
    SetBufferRecNo(buffer, 0);
    // Fetch sets positionState_ to 0 before it calls this, so after a fetch the last branch
    // decides: a position other than 0 is a stored record, 0 a pending one.
    if (positionState_ == 1) {
        SetBookmarkFlag(buffer, bfBOF);
    } else if (positionState_ == 2) {
        SetBookmarkFlag(buffer, bfEOF);
    } else {
        SetBookmarkFlag(buffer, position != 0 ? bfCurrent : bfInserted);
    }
    SetBufferPosition(buffer, position);
    SetBufferDeleted(buffer, false);
    // Comes last, since calculated fields are worked out from the record just read.
    GetCalcFields(buffer);
}

// Moves the cursor and translates the engine's answer. Running past an end is remembered in
// positionState_, so the way back starts at that end: after gmNext has given grEOF, gmPrior calls
// ZadLast and returns the last record, not the one before it.
TGetResult TZadDataSet::Fetch(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
    TGetResult result = grOK;
    int32_t r = 0;
    switch (mode) {
        case gmCurrent:
            // A move by 0 leaves the cursor in place and only tells whether a record is there.
            r = ZadCalls().ZadMoveBy(cursor_, 0);
            if (r < 0) {
                result = r == zad::kZadNoSuchRecord ? (positionState_ == 1 ? grBOF : grEOF) : grError;
            } else {
                positionState_ = 0;
            }
            break;
        case gmNext:
            if (positionState_ == 1) {
                r = ZadCalls().ZadFirst(cursor_);
                if (r == zad::kZadNoSuchRecord) {
                    positionState_ = 2;
                    result = grEOF;
                } else if (r <= 0) {
                    // For ZadFirst and ZadLast an answer of 0 is a failure too, whereas ZadMoveBy
                    // fails only below 0.
                    result = grError;
                } else {
                    positionState_ = 0;
                }
            } else {
                r = ZadCalls().ZadMoveBy(cursor_, 1);
                if (r == zad::kZadNoSuchRecord) {
                    positionState_ = 2;
                    result = grEOF;
                } else if (r < 0) {
                    result = grError;
                } else {
                    positionState_ = 0;
                }
            }
            break;
        case gmPrior:
            if (positionState_ == 2) {
                r = ZadCalls().ZadLast(cursor_);
                if (r == zad::kZadNoSuchRecord) {
                    positionState_ = 1;
                    result = grBOF;
                } else if (r <= 0) {
                    result = grError;
                } else {
                    positionState_ = 0;
                }
            } else {
                r = ZadCalls().ZadMoveBy(cursor_, -1);
                if (r == zad::kZadNoSuchRecord) {
                    positionState_ = 1;
                    result = grBOF;
                } else if (r < 0) {
                    result = grError;
                } else {
                    positionState_ = 0;
                }
            }
            break;
    }
    if (result != grOK) {
        // At an end or after a failure the buffer is emptied, so it cannot go on showing the
        // former record. A null buffer is allowed and moves the cursor only.
        if (buffer != nullptr) InternalInitRecord(buffer);
    } else if (buffer != nullptr) {
        ReadRecordBuffer(buffer);
    }
    // Reaching either end is a normal result and raises nothing, whatever doCheck says.
    if (result == grError && doCheck) RaiseError("Fetching record", r);
    return result;
}

// Records that the OnFilterRecord handler refuses are passed over by fetching again in the same
// direction, until one is accepted or the end is reached.
TGetResult TZadDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
    for (;;) {
        const TGetResult result = Fetch(buffer, mode, doCheck);
        if (result != grOK || !Filtered() || !OnFilterRecord() || FilterAccepts(buffer)) {
            return result;
        }
        // Fetching the current record again would give the same refusal forever, so the loop must
        // stop here.
        if (mode == gmCurrent) return grError;
    }
}

// Brings the cursor to a position, with bufferIndex as a hint. Position 0 is requested from the
// engine even if the cursor already reports 0, because it stands for no stored record.
void TZadDataSet::SyncCursor(int32_t position, int bufferIndex) {
    int32_t reached = ZadCalls().ZadGetPosition(cursor_);
    if (reached != position || position == 0) {
        reached = -1;
        if (position != 0 && bufferIndex >= 0 && CurrentRecord() >= 0 &&
            bufferIndex != CurrentRecord()) {
            // Tries the distance between the buffers first: from buffer 2 to buffer 5 it moves by
            // 3. The move counts only if it ends on the wanted position; otherwise ZadGotoPosition
            // follows.
            if (ZadCalls().ZadMoveBy(cursor_, bufferIndex - CurrentRecord()) >= 0 &&
                ZadCalls().ZadGetPosition(cursor_) == position) {
                reached = position;
            }
        }
        if (reached != position) reached = ZadCalls().ZadGotoPosition(cursor_, position);
    }
    // A position that was not reached counts as after the last record, so a following gmPrior
    // starts from ZadLast.
    positionState_ = reached == position ? 0 : 2;
}

void TZadDataSet::InternalSetToRecord(TRecordBuffer buffer) {
    SyncCursor(BufferPosition(buffer), IndexOfBuffer(buffer));
}

void TZadDataSet::InternalFirst() {
    ZadCalls().ZadFirst(cursor_);
    // Although the engine now stands on the first record, the state says before it. The next
    // gmNext thus returns the first record and not the second.
    positionState_ = 1;
}

void TZadDataSet::InternalLast() {
    if (State() == dsInsert) {
        // During an insert the cursor goes to position 0, the value used for a record not yet
        // stored, instead of to the last stored one.
        ZadCalls().ZadGotoPosition(cursor_, 0);
    } else {
        ZadCalls().ZadLast(cursor_);
    }
    positionState_ = 2;
}

void TZadDataSet::InternalGotoBookmark(const void* bookmark) {
    const int32_t position = TzfMemory::ReadInteger(bookmark, 0);
    const int32_t r = ZadCalls().ZadGotoPosition(cursor_, position);
    if (r < 0) RaiseError("Going to bookmark", r);
    positionState_ = 0;
}

void TZadDataSet::InternalRefresh() {
    ZadCalls().ZadRefresh(cursor_, 1);
}

bool TZadDataSet::IsSequenced() {
    // Only 1 means yes, so an error code from the engine reads as not sequenced.
    return ZadCalls().ZadIsSequenced(cursor_) == 1;
}

void TZadDataSet::UpdateRecNos() {
    // A single buffer without a number is enough to have them all numbered again.
    bool known = true;
    for (int i = 0; i < BufferedRecordCount() && known; ++i) known = BufferRecNo(Buffer(i)) != 0;
    if (known) return;
    if (!IsSequenced()) {
        for (int i = 0; i < BufferedRecordCount(); ++i) {
            // Without a sequence the position serves as the record number, matching SetRecNoValue,
            // which then goes to a position.
            SetBufferRecNo(Buffer(i), BufferPosition(Buffer(i)));
        }
        return;
    }
    UpdateCursorPos();
    const int32_t recNo = ZadCalls().ZadGetRecNo(cursor_);
    // On failure the numbers stay as they were, and a later call tries again.
    if (recNo < 0) return;
    for (int i = 0; i < BufferedRecordCount(); ++i) {
        // The engine numbers the active record and the others follow by their distance. With
        // number 10 in buffer 3, buffer 0 gets 7 and buffer 5 gets 12.
        SetBufferRecNo(Buffer(i), recNo + i - ActiveRecord());
    }
}

int TZadDataSet::GetRecNo() {
    CheckActive();
    if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) {
        // A record that is not a current one, such as a new insert, keeps the number in its
        // buffer, which is 0 until one is set.
        return IsEmpty() ? 0 : BufferRecNo(ActiveBuffer());
    }
    UpdateRecNos();
    return BufferRecNo(ActiveBuffer());
}

void TZadDataSet::SetRecNoValue(int value) {
    CheckBrowseMode();
    DoBeforeScroll();
    // Both calls answer with the number reached, so any other answer means a miss or an error.
    const int32_t reached = IsSequenced() ? ZadCalls().ZadGotoRecNo(cursor_, value)
                                          : ZadCalls().ZadGotoPosition(cursor_, value);
    if (reached != value) {
        // No record there is the user's miss, not the engine's failure.
        if (reached >= 0 || reached == zad::kZadNoSuchRecord) {
            DatabaseErrorFmt("Datensatz %d nicht gefunden", {value});
        }
        RaiseZadErrorFmt(SessionOf(), "Positionieren auf Datensatz Nummer %d", {value},
                         static_cast<int16_t>(reached));
    }
    positionState_ = 0;
    // The buffers still hold the old neighbourhood and must be filled again around the new record.
    Resync(rmCenter);
    DoAfterScroll();
}

int TZadDataSet::GetRecordCount() {
    CheckActive();
    // The engine does not run the OnFilterRecord handler, so its own count holds only while that
    // handler plays no part.
    if (!Filtered() || !OnFilterRecord()) return ZadCalls().ZadGetRecordCount(cursor_);
    // The handler's filter can only be counted by reading through the records. Position and state
    // are saved here and put back afterwards, and the walk uses its own buffer, so the records on
    // show stay as they are.
    const int32_t position = ZadCalls().ZadGetPosition(cursor_);
    const int savedState = positionState_;
    positionState_ = 1;
    int count = 0;
    InternalInitRecord(walkBuffer_.data());
    while (GetRecord(walkBuffer_.data(), gmNext, false) == grOK) ++count;
    ZadCalls().ZadGotoPosition(cursor_, position);
    positionState_ = savedState;
    return count;
}

// Follows a change in which the record at moved takes over the place vanished. With vanished 3 and
// moved 10, a buffer holding 3 is marked deleted and one holding 10 now points to 3. A negative
// moved is ignored.
void TZadDataSet::RecordMoved(int32_t vanished, int32_t moved) {
    if (moved < 0 || !Active()) return;
    const bool sequenced = IsSequenced();
    for (int i = 0; i < BufferedRecordCount(); ++i) {
        TRecordBuffer buffer = Buffer(i);
        const int32_t position = BufferPosition(buffer);
        if (position == vanished) {
            // InternalEdit and InternalDelete refuse a buffer with this mark, as its position may
            // now belong to another record.
            SetBufferDeleted(buffer, true);
        } else if (position == moved) {
            SetBufferPosition(buffer, vanished);
            // Without a sequence record number and position are the same, so both must change
            // together.
            if (!sequenced) SetBufferRecNo(buffer, vanished);
        }
    }
}

// ---- Editing ------------------------------------------------------------------------

void TZadDataSet::InternalEdit() {
    if (BufferDeleted(ActiveBuffer())) DatabaseError(kRecordDeleted);
    // The engine edits the record under its cursor, which may have been left on another one while
    // buffers were filled.
    ZadCalls().ZadGotoPosition(cursor_, BufferPosition(ActiveBuffer()));
    // For a user's keystroke the record is tried once: one held elsewhere
    // is told at once instead of freezing the window for the lock wait.
    TZadDatabase* db = EditWithoutWaiting() ? database_ : nullptr;
    if (db != nullptr) db->SetSessionLockWait(0);
    const int16_t r = ZadCalls().ZadEdit(cursor_);
    // Restored before the result is looked at, because RaiseError would otherwise leave the
    // session with no lock wait.
    if (db != nullptr) db->SetSessionLockWait(db->LockTimeout());
    if (r < 0) RaiseError("Datensatz lesen", r);
    // Read again after the engine has begun the edit, so changes start from the record as it is
    // now and not as it was when first buffered.
    Fetch(ActiveBuffer(), gmCurrent, true);
    // Without BlobCache, rereading the same position keeps the blob contents, so they are dropped
    // here to be loaded afresh for the edit.
    DropBufferCaches(ActiveBuffer());
}

void TZadDataSet::InternalInsert() {
    // Insert left the former record's position in the new buffer.
    insertReturnPosition_ =
        GetBookmarkFlag(ActiveBuffer()) == bfInserted ? BufferPosition(ActiveBuffer()) : 0;
    int16_t r = 0;
    // A positive InsertPosition places the record there; 0 or less leaves the place to
    // StartInsert.
    if (InsertPosition <= 0) {
        r = StartInsert();
    } else {
        ZadCalls().ZadGotoPosition(cursor_, InsertPosition);
        r = ZadCalls().ZadInsertAtCurrent(cursor_);
    }
    if (r < 0) RaiseZadErrorFmt(SessionOf(), "Datensatz wird in Datenquelle %s eingefügt"_ansi, {Name()}, r);
    TRecordBuffer buffer = ActiveBuffer();
    // Takes over the record as the engine has set it up, replacing what the buffer held.
    ZadCalls().ZadGetRecord(cursor_, buffer, recordSize_);
    SetBufferRecNo(buffer, 0);
    // Position 0 marks the record as not stored yet. The former position has been saved above for
    // InternalCancel.
    SetBufferPosition(buffer, 0);
    SetBufferDeleted(buffer, false);
    GetCalcFields(buffer);
}

int16_t TZadDataSet::StartInsert() {
    return ZadCalls().ZadInsert(cursor_);
}

void TZadDataSet::WriteBack() {
    // Only the record image goes to the engine; calculated fields and the tail lie beyond
    // recordSize_.
    const int16_t r = ZadCalls().ZadPutRecord(cursor_, ActiveBuffer(), recordSize_);
    if (r < 0) {
        RaiseZadErrorFmt(SessionOf(),
                         State() == dsEdit ? std::string_view("Schreiben des Datensatzes in Datenmenge %s")
                                           : "Datensatz wird an Datenquelle %s angefügt"_ansi,
                         {Name()}, r);
    }
    // Reached only when the engine has accepted the record, since a failure above raises.
    WriteCachedContents();
}

namespace {

// The session's transaction around a post that writes more than the record
// (its Relation fields' links): started when none runs, committed by
// Commit, rolled back when the post fails.
class TPostTransaction {
public:
    // Owned only if the engine answered the start with 0. A transaction it did not start is
    // neither committed nor rolled back by this object.
    TPostTransaction(int16_t session, bool wanted)
        : session_(session), owned_(wanted && ZadCalls().ZadStartTransaction(session) == 0) {}
    ~TPostTransaction() {
        // The result is ignored, as a destructor running during an exception must not throw
        // another.
        if (owned_) ZadCalls().ZadEndTransaction(session_, 0);
    }
    TPostTransaction(const TPostTransaction&) = delete;
    TPostTransaction& operator=(const TPostTransaction&) = delete;
    void Commit() {
        if (!owned_) return;
        // Given up before the commit, so a failing commit that raises does not make the destructor
        // end the transaction a second time.
        owned_ = false;
        const int16_t r = ZadCalls().ZadEndTransaction(session_, 1);
        if (r < 0) RaiseZadError(session_, "Transaktion abschließen"_ansi, r);
    }

private:
    int16_t session_;
    bool owned_;
};

}  // namespace

// An exception from PostRecord or WriteRelations skips Commit, and the transaction's destructor
// then rolls back record and links together. When no relation has changed, no transaction is
// started here.
void TZadDataSet::InternalPost() {
    TPostTransaction transaction(SessionOf(), RelationsChanged());
    PostRecord();
    WriteRelations();
    transaction.Commit();
}

void TZadDataSet::PostRecord() {
    if (State() == dsEdit) {
        const int32_t position = BufferPosition(ActiveBuffer());
        // Writing goes to the record under the cursor, which may have moved since the edit began;
        // without this check another record could be overwritten.
        if (ZadCalls().ZadGetPosition(cursor_) != position) {
            const int32_t r = ZadCalls().ZadGotoPosition(cursor_, position);
            if (r < 0) {
                RaiseZadErrorFmt(SessionOf(), "Schreiben des Datensatzes in Datenmenge %s", {Name()},
                                 static_cast<int16_t>(r));
            }
        }
        WriteBack();
        const int16_t r = ZadCalls().ZadPostEdit(cursor_);
        if (r < 0) {
            RaiseZadErrorFmt(SessionOf(), "Schreiben des Datensatzes in Datenmenge %s", {Name()}, r);
        }
        return;
    }
    WriteBack();
    const int16_t r = ZadCalls().ZadPostInsert(cursor_);
    if (r < 0) RaiseZadErrorFmt(SessionOf(), "Datensatz wird an Datenquelle %s angefügt"_ansi, {Name()}, r);
    // The cursor now counts as standing on a stored record, so the next fetch moves relative to
    // it.
    positionState_ = 0;
}

void TZadDataSet::InternalCancel() {
    if (State() == dsEdit) {
        const int16_t r = ZadCalls().ZadCancelEdit(cursor_);
        if (r < 0) RaiseError("Cancelling record", r);
        return;
    }
    if (State() != dsInsert) return;
    ZadCalls().ZadPutRecord(cursor_, ActiveBuffer(), recordSize_);
    const int16_t r = ZadCalls().ZadCancelInsert(cursor_);
    if (r < 0) RaiseError("Cancelling Record", r);
    positionState_ = 0;
    // Goes back to the record that was active before the insert, but only if the engine really
    // arrives there.
    if (insertReturnPosition_ > 0 &&
        ZadCalls().ZadGotoPosition(cursor_, insertReturnPosition_) == insertReturnPosition_) {
        return;
    }
    // Otherwise the last record is taken; if there is none, the state becomes after the end.
    if (ZadCalls().ZadLast(cursor_) < 0) positionState_ = 2;
}

void TZadDataSet::InternalAddRecord(TRecordBuffer buffer, bool) {
    int16_t r = ZadCalls().ZadInsert(cursor_);
    if (r < 0) RaiseError("Datensatz anfügen"_ansi, r);
    // ZadPutRecord replaces the whole record image, so the id the engine gave the new record is
    // saved first and set again before posting.
    const int32_t recordId = ZadCalls().ZadGetRecordId(cursor_);
    r = ZadCalls().ZadPutRecord(cursor_, buffer, recordSize_);
    // A failed write skips the post and shares the clean-up below with a failed post.
    if (r >= 0) {
        ZadCalls().ZadSetRecordId(cursor_, recordId);
        r = ZadCalls().ZadPostInsert(cursor_);
    }
    if (r < 0) {
        // The engine's pending record goes with the failure.
        ZadCalls().ZadCancelInsert(cursor_);
        RaiseZadErrorFmt(SessionOf(), "Datensatz anfügen"_ansi, {}, r);
    }
    positionState_ = 0;
}

void TZadDataSet::InternalDelete() {
    if (!canModify_) DatabaseError(kSDataSetReadOnly);
    if (BufferDeleted(ActiveBuffer())) DatabaseError(kRecordDeleted);
    // An edit begun on the record is given up in the engine before the deletion is requested.
    if (State() == dsEdit) ZadCalls().ZadCancelEdit(cursor_);
    const int16_t r = ZadCalls().ZadDelete(cursor_);
    if (r < 0) RaiseError("Datensatz löschen"_ansi, r);
    // With the last record gone the cursor has nothing to stand on and counts as after the end.
    if (ZadCalls().ZadGetRecordCount(cursor_) == 0) positionState_ = 2;
}

void TZadDataSet::FinishKeyEditing() {
    // Sent while the state is still dsSetKey, so listeners can hand in pending input before
    // browsing resumes; the final event then tells them to show the records again.
    DataEvent(deCheckBrowseMode, 0);
    SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
}

void TZadDataSet::Post() {
    TDataSet::Post();
    // Key entry has no record to post, so leaving that state is done here after the base class has
    // dealt with edits and inserts.
    if (State() == dsSetKey) FinishKeyEditing();
}

void TZadDataSet::Cancel() {
    TDataSet::Cancel();
    if (State() == dsSetKey) FinishKeyEditing();
}

// Reading is allowed in any state, while the writing modes need a record being edited or inserted,
// or the dsNewValue state. The caller owns the returned stream.
std::unique_ptr<rtl::TStream> TZadDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
    if (mode != bmRead && State() != dsEdit && State() != dsInsert && State() != dsNewValue) {
        DatabaseError(kSNotEditing);
    }
    return NewBlobStream(field, mode);
}

}  // namespace dac
