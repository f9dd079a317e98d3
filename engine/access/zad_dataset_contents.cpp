// Link and Relation fields and the blob cache of the dataset component.

#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/access/error_table.h"
#include "engine/access/handle_calls.h"
#include "engine/access/zad_blob_stream.h"
#include "engine/access/zad_dataset.h"
#include "engine/access/zad_errors.h"
#include "engine/access/zad_fields.h"
#include "engine/storage/os_path.h"
#include "engine/storage/record_codec.h"
#include "engine/storage/zf_memory.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/format.h"

namespace dac {
namespace {

using namespace db;
using namespace rtl::literals;
using zad::TzfMemory;

// The longest link text in characters, without the terminator. Buffers are declared one longer and
// zero-filled, so a text that uses all 255 characters still ends in a zero.
constexpr int16_t kLinkTextMax = 255;
// The upper limit in bytes for the joined text of a Relation field; ReadContentsField cuts a
// longer one here, even in the middle of an item.
constexpr size_t kRelationTextMax = 8192;
// ZadResolveLink's state for a text that names exactly one record.
constexpr int16_t kLinkExact = 2;
// Engine column types of the contents.
constexpr int16_t kColumnMemo = 7;
// The one content type whose bytes start with the header word; ReadBlobFromEngine treats every
// other type as plain data.
constexpr int16_t kColumnBlob = 11;
// Contents are 16-bit characters, which is why WriteBlobs refuses an odd byte count for this type.
constexpr int16_t kColumnWideMemo = 19;
// A relation-table record: owner RecordId, linked RecordId.
constexpr int32_t kLinkRecordBytes = 8;
// The linked RecordId is the second int32 of the 8-byte record, after the owner's.
constexpr size_t kLinkedIdOffset = 4;
// The linked record's column in a relation table.
constexpr int16_t kLinkedColumn = 2;
// Tail offsets of the cache indexes (see zad_dataset.cpp).
constexpr int kTailBlobIndex = 0;
// Both indexes are int32 and count from the start of the tail, so they are read at buffer +
// calcStart_, not at the start of the buffer.
constexpr int kTailRelationIndex = 4;

// Raised by GetLinkRecordId and SetLinkRecordId, also for a calculated field or a closed dataset,
// where the field has no column layout.
constexpr std::string_view kNotALinkField = "Feld %s ist kein Link-Feld";
constexpr std::string_view kBadLinkValue = "\"%s\" ist kein gültiger Wert für das Feld \"%s\""_ansi;
constexpr std::string_view kOddWideMemo =
    "Wide memo \"%s\" is invalid, must have even number of bytes.";

// RecordId 42 gives "(42)". This form is shown in place of the text when the linked record no
// longer exists.
AnsiString IdText(int32_t recordId) {
    AnsiString text(1, '(');
    text += std::to_string(recordId);
    text += ')';
    return text;
}

// The external file a blob names, as a path of this system: relative to
// the database's folder, "..\" going up, ".\" dropped; a name with a drive
// or a leading "\" taken as it is.
std::string ExternalBlobPath(AnsiString base, std::string_view name) {
    // Absolute means a drive colon in second place or a leading backslash. A leading forward slash
    // does not count, so such a name is still appended to the base folder.
    const bool absolute = (name.size() >= 2 && name[1] == ':') || (!name.empty() && name[0] == '\\');
    if (absolute) return zad::NativePath(name);
    // One leading ".\" is dropped, and before the loop, so ".\..\a.bmp" still goes up a folder.
    if (name.starts_with(".\\")) name.remove_prefix(2);
    // Each "..\" takes one folder off the base. With base "D:/data/db/" and name "..\pics\a.bmp",
    // the trailing slash goes, then "/db", and "D:/data/pics\a.bmp" is passed to NativePath.
    // Trailing separators have to go first, or the cut would remove just the empty part after the
    // last one.
    while (name.starts_with("..\\")) {
        name.remove_prefix(3);
        while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
        // A base without a separator becomes empty; further "..\" parts then change nothing, and
        // the name is used without a folder in front.
        const size_t cut = base.find_last_of("\\/");
        base = cut == AnsiString::npos ? AnsiString() : base.substr(0, cut);
    }
    // An empty base gets no separator, since "/" alone would turn the relative name into a path
    // from the root.
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '/';
    return zad::NativePath(base + AnsiString(name));
}

// The whole content of a regular file; false for anything else (a missing
// file, a folder, a device or a pipe).
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::error_code error;
    // Tested before opening, because opening a pipe or a device could block or have effects of its
    // own. The error_code overload makes a failed query count as "not a regular file" instead of
    // throwing.
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    // The file is read into a vector of its own and appended at the end, so a failed read leaves
    // the caller's bytes as they were. The caller's header and file name stay in front of the
    // content.
    std::vector<uint8_t> content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return false;
    bytes.insert(bytes.end(), content.begin(), content.end());
    return true;
}

}  // namespace

// ---- Field classes and field types ------------------------------------------------------

TField* TZadDataSet::CreateFieldOfType(TFieldType type, TComponent* owner) {
    // Types without a class of their own here fall through to the platform's choice.
    switch (type) {
        case ftString: return new TZadStringField(owner);
        case ftWideString: return new TZadWideStringField(owner);
        case ftLargeint: return new TZadLargeIntField(owner);
        case ftBlob: return new TZadBlobField(owner);
        default: return TDataSet::CreateFieldOfType(type, owner);
    }
}

// Decided by the layout kept from the open, not by the platform's field type, so Link and Relation
// columns can be told from ordinary text.
TZadDataType TZadDataSet::FieldTypeZad(const TField* field) const {
    const ColumnLayout* column = LayoutOf(field);
    return column == nullptr ? dtUnknown : column->type;
}

// ---- Link fields ---------------------------------------------------------------------

bool TZadDataSet::ReadLinkText(const ColumnLayout& column, TRecordBuffer record, AnsiString& text) {
    // Takes the RecordId out of the given record buffer and asks the engine for the text of that
    // record. The result is false for RecordId 0 and also for an empty text, so both read as a
    // field without a value.
    const zad::TRecordView view(record, static_cast<size_t>(recordSize_));
    int32_t recordId = 0;
    zad::ReadLinkField(view, static_cast<size_t>(column.offset), column.storedSize, true,
                       static_cast<int16_t>(tableLevel_), recordId);
    if (recordId == 0) return false;
    char16_t wide[kLinkTextMax + 1] = {};
    const int16_t r = ZadCalls().ZadGetLinkText(cursor_, column.column, recordId, wide, kLinkTextMax);
    if (r == zad::kZadUnknownColumn) {
        // The linked record is gone: its RecordId stands in for its text.
        text = IdText(recordId);
        return true;
    }
    // Tested after the case of the vanished record, which has to yield a text and not an error.
    if (r < 0) RaiseError("Reading Data", r);
    text = rtl::WideToAnsi(wide);
    return !text.empty();
}

// Asks the engine first. A RecordId above 0 with a state of at least kLinkExact is accepted at
// once, unless AlwaysResolveLinks is set; everything else is put to OnResolveLink, which may
// replace recordId. "No such record" is not an error here, as the handler may still supply one.
bool TZadDataSet::ResolveLinkText(TField* field, const ColumnLayout& column, const WideString& text,
                                  int32_t& recordId) {
    int16_t state = 0;
    recordId = ZadCalls().ZadResolveLink(cursor_, column.column, text.c_str(), &state);
    if (recordId < 0 && recordId != zad::kZadNoSuchRecord) {
        RaiseError("Suche verknüpften Datensatz"_ansi, recordId);
    }
    if (state >= kLinkExact && recordId > 0 && !AlwaysResolveLinks) return true;
    // Cancel starts as true, so without a handler, or with one that leaves it alone, the text
    // counts as unresolved.
    bool cancel = true;
    if (OnResolveLink) OnResolveLink(this, field->FieldNo(), text, recordId, cancel);
    return !cancel;
}

// Reads the number straight from the record buffer without asking the engine for a text, so it
// also works when the linked record has gone.
int32_t TZadDataSet::GetLinkRecordId(TField* field) {
    const ColumnLayout* column = LayoutOf(field);
    // The lines below dereference column, so this check has to raise and not return.
    if (column == nullptr || column->type != dtLink) DatabaseErrorFmt(kNotALinkField, {field->FieldName()});
    TRecordBuffer record = GetActiveRecordBuffer();
    if (record == nullptr) return 0;
    int32_t recordId = 0;
    zad::ReadLinkField(zad::TRecordView(record, static_cast<size_t>(recordSize_)),
                       static_cast<size_t>(column->offset), column->storedSize, true,
                       static_cast<int16_t>(tableLevel_), recordId);
    return recordId;
}

// Stores the number without looking up the record it names. The dataset must be in a write state;
// 0 writes the field as null.
void TZadDataSet::SetLinkRecordId(TField* field, int32_t recordId) {
    const ColumnLayout* column = LayoutOf(field);
    if (column == nullptr || column->type != dtLink) DatabaseErrorFmt(kNotALinkField, {field->FieldName()});
    if (!IsWriteState(State())) DatabaseError(kSNotEditing);
    TRecordBuffer record = GetActiveRecordBuffer();
    if (record == nullptr) DatabaseError(kSNotEditing);
    zad::WriteLinkField(zad::TRecordSpan(record, static_cast<size_t>(recordSize_)),
                        static_cast<size_t>(column->offset), column->storedSize, true,
                        static_cast<int16_t>(tableLevel_), recordId, recordId == 0);
    // Sent after the write, so that whoever handles the event reads the new value.
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

// ---- Relation fields ------------------------------------------------------------------

TRelations& TZadDataSet::GetRelations(TField* field, TRecordBuffer buffer) {
    // Lists are made on first use: first the buffer's cache entry, whose index goes into the tail,
    // then the list of this field, read from the relation table. Later calls return the same list
    // with its unsaved changes, until DropRelationEntry discards the entry.
    uint8_t* tail = buffer + calcStart_;
    int32_t index = TzfMemory::ReadInteger(tail, kTailRelationIndex);
    TRelationEntry* entry = relationCache_.Find(index);
    if (entry == nullptr) {
        index = relationCache_.Create();
        TzfMemory::WriteInteger(tail, kTailRelationIndex, index);
        entry = relationCache_.Find(index);
    }
    const auto fieldNo = static_cast<size_t>(field->FieldNo());
    // Lists is indexed by the 1-based field number, so a size of fieldNo would be one short. The
    // extra 10 saves repeated growth: field 3 on an empty vector makes 13 places. Growing moves
    // the owning pointers but not the lists, so references returned earlier stay valid.
    if (entry->Lists.size() <= fieldNo) entry->Lists.resize(fieldNo + 10);
    if (entry->Lists[fieldNo] == nullptr) {
        auto list = std::make_unique<TRelations>();
        BuildRelations(field, buffer, *list);
        entry->Lists[fieldNo] = std::move(list);
    }
    return *entry->Lists[fieldNo];
}

// Fills the list with one entry per linked record, Stored and Current alike, which marks it as
// unchanged. A link cursor that doesn't open leaves the list empty, while WriteRelations raises in
// the same case.
void TZadDataSet::BuildRelations(TField* field, TRecordBuffer buffer, TRelations& list) {
    const int16_t links =
        ZadCalls().ZadOpenLinkCursor(cursor_, buffer, recordSize_, field->FieldName().c_str());
    if (links <= 0) return;
    struct FreeLinks {
        int16_t cursor;
        ~FreeLinks() { ZadCalls().ZadFreeCursor(cursor); }
    } freeLinks{links};
    uint8_t record[kLinkRecordBytes] = {};
    // ZadFirst reports a record by a value above 0, ZadMoveBy by exactly 0; the conditional brings
    // the second into the form of the first.
    for (int32_t r = ZadCalls().ZadFirst(links); r > 0; r = ZadCalls().ZadMoveBy(links, 1) == 0 ? 1 : 0) {
        ZadCalls().ZadGetRecord(links, record, kLinkRecordBytes);
        const int32_t id = TzfMemory::ReadInteger(record, kLinkedIdOffset);
        TRelation& entry = list.Add();
        entry.Stored = id;
        entry.Current = id;
        char16_t wide[kLinkTextMax + 1] = {};
        const int16_t t = ZadCalls().ZadGetLinkText(links, kLinkedColumn, id, wide, kLinkTextMax);
        entry.Text = t == zad::kZadUnknownColumn ? IdText(id) : rtl::WideToAnsi(wide);
    }
}

// Puts the new links over the old entries in order and keeps their Stored values, so
// WriteRelations can compare the two. With stored links 7 and 9 and a text that resolves to 12
// alone, the entries become 7 to 12 and 9 to 0.
void TZadDataSet::WriteRelationText(TField* field, const ColumnLayout& column, std::string_view text) {
    TRelations& list = GetRelations(field, GetActiveRecordBuffer());
    // Clearing all entries first makes those the new text doesn't reach count as removed. An empty
    // text skips the loop below and so removes every link.
    for (int i = 0; i < list.Count(); ++i) list.Items(i).Current = 0;
    int next = 0;
    size_t start = 0;
    // The "<=" lets a text ending in "/" give one last, empty item, which goes through
    // ResolveLinkText like the others.
    while (start <= text.size() && !text.empty()) {
        const size_t slash = text.find('/', start);
        const std::string_view item =
            text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        int32_t recordId = 0;
        // An item that names no record ends the list; the items after it go.
        if (!ResolveLinkText(field, column, rtl::AnsiToWide(item), recordId) || recordId <= 0) break;
        // The text is read back from the engine, so the entry shows the linked record's own text
        // and not what was typed.
        char16_t wide[kLinkTextMax + 1] = {};
        ZadCalls().ZadGetLinkText(cursor_, column.column, recordId, wide, kLinkTextMax);
        TRelation& entry = next < list.Count() ? list.Items(next) : list.Add();
        entry.Current = recordId;
        entry.Text = rtl::WideToAnsi(wide);
        ++next;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
}

// Goes through the lists the active buffer has loaded and sends each changed pair of old and new
// RecordId to the relation table. Fields whose list was never loaded cannot have changed and cost
// nothing.
void TZadDataSet::WriteRelations() {
    TRecordBuffer buffer = ActiveBuffer();
    TRelationEntry* entry =
        relationCache_.Find(TzfMemory::ReadInteger(buffer + calcStart_, kTailRelationIndex));
    if (entry == nullptr) return;
    // The owner's RecordId is the value of the first auto-increment data field; it stays 0 when
    // the dataset has none.
    int32_t owner = 0;
    for (TField* field : Fields()) {
        if (field->DataType() == ftAutoInc && field->FieldNo() > 0) {
            owner = field->AsInteger();
            break;
        }
    }
    // The vector index is the field number, so empty places are passed over, as are numbers
    // without a Relation field.
    for (size_t fieldNo = 0; fieldNo < entry->Lists.size(); ++fieldNo) {
        TRelations* list = entry->Lists[fieldNo].get();
        TField* field = list == nullptr ? nullptr : Fields().FieldByNumber(static_cast<int>(fieldNo));
        if (field == nullptr || FieldTypeZad(field) != dtRelation) continue;
        const int16_t links =
            ZadCalls().ZadOpenLinkCursor(cursor_, buffer, recordSize_, field->FieldName().c_str());
        if (links <= 0) RaiseError("Writing relations", links);
        struct FreeLinks {
            int16_t cursor;
            ~FreeLinks() { ZadCalls().ZadFreeCursor(cursor); }
        } freeLinks{links};
        for (int i = 0; i < list->Count(); ++i) {
            TRelation& item = list->Items(i);
            // Nothing to do when both sides agree or neither names a record. RelationsChanged uses
            // the exact opposite of this test, so change the two together.
            if (item.Stored == item.Current || (item.Stored <= 0 && item.Current <= 0)) continue;
            const int16_t r = ZadCalls().ZadSetRelationLink(links, owner, item.Stored, item.Current);
            if (r < 0) RaiseError("Writing relations", r);
            // Updated after each successful call, so a second run doesn't send the same change
            // again.
            item.Stored = item.Current;
        }
    }
}

// Looks at the cached entry without creating one; a buffer whose Relation fields were never read
// reports no change.
bool TZadDataSet::RelationsChanged() {
    const TRelationEntry* entry =
        relationCache_.Find(TzfMemory::ReadInteger(ActiveBuffer() + calcStart_, kTailRelationIndex));
    if (entry == nullptr) return false;
    for (const auto& list : entry->Lists) {
        for (int i = 0; list != nullptr && i < list->Count(); ++i) {
            const TRelation& item = list->Items(i);
            if (item.Stored != item.Current && (item.Stored > 0 || item.Current > 0)) return true;
        }
    }
    return false;
}

// The index is set back to -1 so the tail can't lead to an entry that no longer belongs to this
// buffer.
void TZadDataSet::DropRelationEntry(TRecordBuffer buffer) {
    uint8_t* tail = buffer + calcStart_;
    relationCache_.Drop(TzfMemory::ReadInteger(tail, kTailRelationIndex));
    TzfMemory::WriteInteger(tail, kTailRelationIndex, -1);
}

// ---- The blob cache ---------------------------------------------------------------------

TZadDataSet::TBlobSlot* TZadDataSet::BlobSlot(TField* field, TRecordBuffer buffer, bool create) {
    // The field's Offset serves as the slot number within the entry. The returned pointer leads
    // into a vector, so it holds only until the entry's Slots grow or the entry is dropped.
    uint8_t* tail = buffer + calcStart_;
    int32_t index = TzfMemory::ReadInteger(tail, kTailBlobIndex);
    TBlobEntry* entry = blobCache_.Find(index);
    if (entry == nullptr) {
        if (!create) return nullptr;
        index = blobCache_.Create();
        TzfMemory::WriteInteger(tail, kTailBlobIndex, index);
        entry = blobCache_.Find(index);
        entry->Slots.resize(static_cast<size_t>(BlobFieldCount()));
    }
    const auto slot = static_cast<size_t>(field->Offset());
    if (slot >= entry->Slots.size()) {
        if (!create) return nullptr;
        entry->Slots.resize(slot + 1);
    }
    return &entry->Slots[slot];
}

// The engine is read before the slot is created, so an error raised there leaves no slot marked as
// loaded. The slot is looked up again afterwards, as the first lookup may have given null. The
// reference returned lives as long as the slot does.
const std::vector<uint8_t>& TZadDataSet::GetBlobData(TField* field, TRecordBuffer buffer) {
    TBlobSlot* slot = BlobSlot(field, buffer, false);
    if (slot == nullptr || !slot->Loaded) {
        std::vector<uint8_t> bytes = ReadBlobFromEngine(field, buffer);
        slot = BlobSlot(field, buffer, true);
        slot->Bytes = std::move(bytes);
        slot->Loaded = true;
    }
    return slot->Bytes;
}

// With 10 bytes in the slot, 3 bytes stored at offset 4 leave it 7 long; an offset past the end
// fills the gap with zeros. The stored content is not fetched first, so a caller that wants to
// keep the bytes before offset calls GetBlobData beforehand. Modified is not touched here.
void TZadDataSet::StoreBlobData(TField* field, TRecordBuffer buffer, const uint8_t* data,
                                size_t count, size_t offset) {
    TBlobSlot* slot = BlobSlot(field, buffer, true);
    slot->Bytes.resize(offset + count);
    if (count > 0) std::memcpy(slot->Bytes.data() + offset, data, count);
    // Without this, GetBlobData would replace the new bytes with the engine's.
    slot->Loaded = true;
}

// Returns the content in the form the slots hold: plain bytes for memos, for a blob the header
// word in front, and for an external file also the name and then the file's bytes. A calculated
// field or an empty content gives no bytes at all, not even a header.
std::vector<uint8_t> TZadDataSet::ReadBlobFromEngine(TField* field, TRecordBuffer buffer) {
    std::vector<uint8_t> bytes;
    const ColumnLayout* column = LayoutOf(field);
    if (column == nullptr) return bytes;
    // The transfer reads the cursor's record: the buffer's record for the
    // moment, then back.
    const int32_t saved = ZadCalls().ZadGetPosition(cursor_);
    const int32_t position = BufferPosition(buffer);
    // No move when the cursor is already there or the buffer has no position yet. MoveBack
    // restores the old position on every way out, including the errors raised below.
    const bool move = position > 0 && saved != position;
    if (move) ZadCalls().ZadGotoPosition(cursor_, position);
    struct MoveBack {
        int16_t cursor;
        int32_t position;
        bool moved;
        ~MoveBack() {
            if (moved && position > 0) ZadCalls().ZadGotoPosition(cursor, position);
        }
    } back{cursor_, saved, move};

    const int16_t type = ZadCalls().ZadGetColumnType(cursor_, column->column);
    uint16_t header = 0;
    const int32_t size = ZadCalls().ZadGetBlobSize(cursor_, column->column, -1, &header);
    if (size < 0) RaiseError("Auslesen eines Blobs", size);
    if (size == 0) return bytes;
    // Memos go out without a header, so the size the engine reports is the whole length.
    if (type != kColumnBlob) {
        bytes.resize(static_cast<size_t>(size));
        const int16_t r = ZadCalls().ZadReadBlob(cursor_, bytes.data(), size);
        if (r < 0) RaiseError("Auslesen eines Memos", r);
        return bytes;
    }
    // The engine delivers the header word separately from the data; the two extra bytes make room
    // to put it back in front.
    bytes.resize(2 + static_cast<size_t>(size));
    TzfMemory::WriteWord(bytes.data(), 0, header);
    const int16_t r = ZadCalls().ZadReadBlob(cursor_, bytes.data() + 2, size);
    if (r < 0) RaiseError("Auslesen eines Blobs", r);
    if ((header & 1) == 0) return bytes;
    // An external file: a name length and the name; its content follows.
    // A length reaching past the stored bytes names no file.
    const size_t length = bytes.size() >= 4 ? TzfMemory::ReadWord(bytes.data(), 2) : SIZE_MAX;
    // SIZE_MAX stands for "too short to hold a length" and is tested first, because 4 + SIZE_MAX
    // would wrap around to 3 and pass the second test.
    if (length == SIZE_MAX || 4 + length > bytes.size()) return {};
    // Cuts off whatever is stored after the name, so the file's content follows it directly: with
    // a name of 5 bytes the content starts at 9. The view below is taken after this and used up
    // before the bytes grow again.
    bytes.resize(4 + length);
    const std::string_view name(reinterpret_cast<const char*>(bytes.data() + 4), length);
    AnsiString base = database_ != nullptr ? database_->Location() : AnsiString();
    // For a single-file database the last part of the location is taken off, leaving the folder
    // that external names are relative to.
    if (ZadCalls().ZadIsSingleFileDatabase(SessionOf()) == 1) {
        const size_t cut = base.find_last_of("\\/");
        base = cut == AnsiString::npos ? AnsiString() : base.substr(0, cut);
    }
    // A file that can't be read makes the whole content empty; header and name go too.
    if (!ReadRegularFile(ExternalBlobPath(base, name), bytes)) bytes.clear();
    return bytes;
}

// Writes the modified slots of the active buffer, each as it stands, with no header added or
// removed here. Slots that were merely loaded are skipped.
void TZadDataSet::WriteBlobs() {
    TBlobEntry* entry = blobCache_.Find(TzfMemory::ReadInteger(ActiveBuffer() + calcStart_, kTailBlobIndex));
    if (entry == nullptr) return;
    for (TField* field : Fields()) {
        if (!field->IsBlob() || field->FieldNo() <= 0) continue;
        const auto index = static_cast<size_t>(field->Offset());
        if (index >= entry->Slots.size() || !entry->Slots[index].Modified) continue;
        const std::vector<uint8_t>& bytes = entry->Slots[index].Bytes;
        const int16_t type = ZadCalls().ZadGetColumnType(cursor_, static_cast<int16_t>(field->FieldNo()));
        // Raised before this field is written, though fields earlier in the loop may already have
        // gone to the engine.
        if (type == kColumnWideMemo && bytes.size() % 2 != 0) {
            DatabaseErrorFmt(kOddWideMemo, {field->FieldName()});
        }
        if (type != kColumnMemo && type != kColumnBlob && type != kColumnWideMemo) continue;
        const int16_t r = ZadCalls().ZadWriteBlob(cursor_, static_cast<int16_t>(field->FieldNo()),
                                                  bytes.data(), static_cast<int32_t>(bytes.size()));
        if (r < 0) RaiseError("Writing blob", r);
    }
}

void TZadDataSet::DropBlobEntry(TRecordBuffer buffer) {
    uint8_t* tail = buffer + calcStart_;
    blobCache_.Drop(TzfMemory::ReadInteger(tail, kTailBlobIndex));
    TzfMemory::WriteInteger(tail, kTailBlobIndex, -1);
}

void TZadDataSet::DropBufferCaches(TRecordBuffer buffer) {
    DropBlobEntry(buffer);
    DropRelationEntry(buffer);
}

// Streams are detached before the caches they read from are emptied. Detach must not call
// DetachStream, as the list is being walked.
void TZadDataSet::ClearCaches() {
    for (TZadBlobStream* stream : streams_) stream->Detach();
    streams_.clear();
    blobCache_.Clear();
    relationCache_.Clear();
}

void TZadDataSet::WriteCachedContents() {
    WriteBlobs();
    WriteRelations();
}

std::unique_ptr<rtl::TStream> TZadDataSet::NewBlobStream(TField* field, TBlobStreamMode mode) {
    return std::make_unique<TZadBlobStream>(field, mode);
}

void TZadDataSet::AttachStream(TZadBlobStream* stream) {
    streams_.push_back(stream);
}

void TZadDataSet::DetachStream(TZadBlobStream* stream) {
    std::erase(streams_, stream);
}

// Detaches the streams of one buffer and takes them off the list in the same pass; streams over
// other buffers go on working.
void TZadDataSet::DetachStreams(TRecordBuffer buffer) {
    std::erase_if(streams_, [buffer](TZadBlobStream* stream) {
        if (stream->Buffer() != buffer) return false;
        stream->Detach();
        return true;
    });
}

// ---- Reading and writing the Link, Relation and content fields ----------------------------

bool TZadDataSet::ReadContentsField(TField* field, const ColumnLayout& column, void* buffer,
                                    TRecordBuffer record) {
    switch (column.type) {
        case dtLink: {
            // A null buffer just asks whether the field has a value, so the text is worked out
            // either way and copied only when there is a place for it.
            AnsiString text;
            const bool has = ReadLinkText(column, record, text);
            if (buffer != nullptr) PutFieldText(field, buffer, has ? std::string_view(text) : "");
            return has;
        }
        case dtRelation: {
            // The first read of a Relation field loads its list through GetRelations; unsaved
            // changes in that list show up here.
            AnsiString text = GetRelations(field, record).Text();
            if (text.size() > kRelationTextMax) text.resize(kRelationTextMax);
            if (buffer != nullptr) PutFieldText(field, buffer, text);
            return !text.empty();
        }
        default: {
            // A content changed in the buffer has a value when it has bytes.
            if (const TBlobSlot* slot = BlobSlot(field, record, false); slot != nullptr && slot->Modified) {
                return !slot->Bytes.empty();
            }
            // For an unmodified content the record holds a reference, and null or 0 means there is
            // none. No content bytes are copied into buffer; those are read through GetBlobData.
            int32_t reference = 0;
            return zad::ReadLongIntField(zad::TRecordView(record, static_cast<size_t>(recordSize_)),
                                         static_cast<size_t>(column.offset), column.storedSize,
                                         column.nullable, static_cast<int16_t>(tableLevel_),
                                         reference) &&
                   reference != 0;
        }
    }
}

void TZadDataSet::WriteContentsField(TField* field, const ColumnLayout& column, std::string_view text,
                                     bool isNull) {
    if (column.type == dtRelation) {
        WriteRelationText(field, column, isNull ? std::string_view() : text);
        return;
    }
    // Memo and blob contents can't be set as text this way; their bytes go through StoreBlobData.
    if (column.type != dtLink) {
        DatabaseErrorFmt(kSFieldAccessError, {field->DisplayName(), FieldTypeName(field->DataType())});
    }
    // Null and empty text both keep RecordId 0, which is written as null below without asking the
    // engine or OnResolveLink.
    int32_t recordId = 0;
    if (!isNull && !text.empty()) {
        const WideString wide = rtl::AnsiToWide(text);
        // Raised before the record buffer is touched, so a text that can't be resolved leaves the
        // old link in place.
        if (!ResolveLinkText(field, column, wide, recordId)) {
            throw rtl::EConvertError(rtl::Format(kBadLinkValue, {text, field->DisplayName()}));
        }
    }
    zad::WriteLinkField(zad::TRecordSpan(GetActiveRecordBuffer(), static_cast<size_t>(recordSize_)),
                        static_cast<size_t>(column.offset), column.storedSize, true,
                        static_cast<int16_t>(tableLevel_), recordId, recordId == 0);
}

}  // namespace dac
