// The record accessor: single fields, the pending memo, blob and wide-memo
// contents with their transfers, and field copies between accessors.

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/language/column_defs.h"
#include "engine/language/column_type_names.h"
#include "engine/language/easy_object_classes.h"
#include "engine/sql/accessor.h"
#include "engine/sql/relation_lock.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/zf_memory.h"

namespace zad {

namespace {

// Message codes are positive here; the methods record them on the relation as they stand and
// answer them negated, so a chunk that is too large yields -156 and a column without contents
// -168.
constexpr int16_t kMsgContentsTooLarge = 156;
constexpr int16_t kMsgBlobFieldExpected = 168;
// A blob's contents begin with this many bytes of signature.
constexpr int32_t kSignatureSize = 2;
// Offset of a read that starts at a blob's signature.
constexpr int32_t kSignatureOffset = -2;
// The mode in which FetchFieldValue leaves the index key aside and takes the value from the record
// itself.
constexpr int32_t kExecuteMode = 3;

// Little-endian: the bytes 0x34 0x12 give 0x1234, and data shorter than two bytes gives 0. The
// casts to uint8_t keep a byte of 0x80 or more from being sign-extended into the upper half.
uint16_t Signature(const AnsiString& data) {
    if (data.size() < static_cast<size_t>(kSignatureSize)) return 0;
    return static_cast<uint16_t>(static_cast<uint8_t>(data[0]) | static_cast<uint8_t>(data[1])
                                                                     << 8);
}

// The bytes of a wide text, little-endian.
uint8_t WideByte(const WideString& text, size_t byte) {
    // Two bytes per unit, the low one first: byte 5 is the high half of unit 2.
    const char16_t unit = text[byte / 2];
    return static_cast<uint8_t>(byte % 2 == 0 ? unit & 0xFF : unit >> 8);
}

// Replaces one half of a unit and keeps the other, so a chunk with an odd number of bytes leaves
// the second half of its last character as it was.
void SetWideByte(WideString& text, size_t byte, uint8_t value) {
    char16_t& unit = text[byte / 2];
    unit = byte % 2 == 0 ? static_cast<char16_t>((unit & 0xFF00) | value)
                         : static_cast<char16_t>((unit & 0x00FF) | value << 8);
}

// The text class, and Blob, which takes text as its bytes.
bool IsTextColumnType(int16_t type) {
    return ColumnTypeClass(type) == 3 || type == kColumnBlob;
}

// A pair of a column mapping: entry 0 is the count n, entries 1..n the
// source columns, 1001..1000+n the targets.
struct TPair {
    int32_t Source;
    int32_t Target;
};

// Turns the flat mapping into pairs in the order of the entries. With entry 0 = 2, entries 1 and 2
// = 5 and 7, and entries 1001 and 1002 = 1 and 3, the pairs are 5 to 1 and 7 to 3. Column numbers
// are not checked here; both copy methods skip a pair whose columns do not exist.
std::vector<TPair> PairsOf(const std::vector<int16_t>& mapping) {
    std::vector<TPair> pairs;
    if (mapping.empty()) return pairs;
    // The clamp keeps the source entries below the first target entry whatever count the mapping
    // claims, and a negative count gives no pairs.
    const int32_t count = std::clamp<int32_t>(mapping[0], 0, kColumnMappingTargetOffset - 1);
    for (int32_t i = 1; i <= count; ++i) {
        const auto target = static_cast<size_t>(i + kColumnMappingTargetOffset);
        // The target index is the larger of the two, so this one test covers the source entry as
        // well. A mapping that is too short ends the list at its first pair without a target.
        if (target >= mapping.size()) break;
        pairs.push_back({mapping[static_cast<size_t>(i)], mapping[target]});
    }
    return pairs;
}

}  // namespace

// ---- Columns -----------------------------------------------------------------------------

bool TZadAccessor::ValidColumn(int32_t column) const {
    // Columns count from 1, so 0 is refused like a number past the last column.
    return column >= 1 && column <= relation_.GetColumnCount();
}

// Records the failure with the column number as its text and answers the negated code, so that a
// caller can return the result directly. GetFieldData also uses it for a destination that is too
// small.
int16_t TZadAccessor::BadColumn(int32_t column) {
    relation_.SetError(kMsgNotAField, std::to_string(column));
    return -kMsgNotAField;
}

bool TZadAccessor::IsContentsType(int type) {
    return type == kColumnMemo || type == kColumnBlob || type == kColumnWideMemo;
}

// Takes the positive message code to report and answers it negated. A column number out of range
// is reported by BadColumn instead, whatever code the caller asked for.
int16_t TZadAccessor::CheckContentsColumn(int32_t column, int16_t code) {
    if (!ValidColumn(column)) return BadColumn(column);
    const int type = relation_.GetColumnType(column);
    if (IsContentsType(type)) return 0;
    // This message is given the name of the column's type as its text; the other code is recorded
    // without one.
    if (code == kMsgUnknownFieldType) {
        relation_.SetError(code, ColumnTypeName(type));
    } else {
        relation_.SetError(code);
    }
    return static_cast<int16_t>(-code);
}

int16_t TZadAccessor::TypeMismatch(const TZadVariant& value, int32_t column) {
    const AnsiString text = rtl::WideToAnsi(EasyTypeName(static_cast<int16_t>(value.Kind))) + "->" +
                            AnsiString(ColumnTypeName(relation_.GetColumnType(column)));
    relation_.SetError(kMsgTypeMismatch, text);
    return -kMsgTypeMismatch;
}

// ---- Fields ------------------------------------------------------------------------------

int32_t TZadAccessor::GetFieldAsString(int32_t column, AnsiString& text) {
    // Cleared first, so a failure leaves the caller an empty text and not the previous column's.
    text.clear();
    if (!ValidColumn(column)) return BadColumn(column);
    const int type = relation_.GetColumnType(column);
    if (type == kColumnWideMemo) {
        WideString wide;
        const int16_t result = ReadContents(column, nullptr, &wide, -1);
        if (result < 0) return result;
        text = rtl::WideToAnsi(wide);
    } else if (IsContentsType(type)) {
        const int16_t result = ReadContents(column, &text, nullptr, -1);
        if (result < 0) return result;
    } else {
        int16_t result = 0;
        const uint8_t* buffer = CurrentBuffer(result);
        if (result < 0) return result;
        // The answer below depends on the text alone: a column whose text comes out empty gives 0,
        // whether or not it is NULL.
        relation_.GetAsString(buffer, column, text);
    }
    return text.empty() ? 0 : 1;
}

int32_t TZadAccessor::GetFieldAsWideString(int32_t column, WideString& text) {
    text.clear();
    if (!ValidColumn(column)) return BadColumn(column);
    const int type = relation_.GetColumnType(column);
    if (type == kColumnWideMemo) {
        const int16_t result = ReadContents(column, nullptr, &text, -1);
        if (result < 0) return result;
    } else if (IsContentsType(type)) {
        // Memo and blob contents are stored as bytes, so they are read as such and widened
        // afterwards; a wide memo is read without conversion.
        AnsiString ansi;
        const int16_t result = ReadContents(column, &ansi, nullptr, -1);
        if (result < 0) return result;
        text = rtl::AnsiToWide(ansi);
    } else {
        int16_t result = 0;
        const uint8_t* buffer = CurrentBuffer(result);
        if (result < 0) return result;
        relation_.GetAsWideString(buffer, column, text);
    }
    return text.empty() ? 0 : 1;
}

// Two ways to store: contents columns get a pending entry and leave the record buffer untouched,
// other columns are written straight into the current buffer by the relation.
int16_t TZadAccessor::SetFieldAsString(int32_t column, std::string_view text, int32_t flag) {
    if (!ValidColumn(column)) return BadColumn(column);
    const int type = relation_.GetColumnType(column);
    if (type == kColumnWideMemo) return SetWideMemoString(column, rtl::AnsiToWide(text));
    // The NULL request has no part here: an empty text becomes a pending entry without contents,
    // whatever the flag says.
    if (IsContentsType(type)) return WriteContents(column, text);
    int16_t result = 0;
    uint8_t* buffer = CurrentBuffer(result);
    if (result < 0) return result;
    return relation_.SetAsString(buffer, column, flag != 0, text);
}

int16_t TZadAccessor::SetFieldAsWideString(int32_t column, std::u16string_view text, int32_t flag) {
    if (!ValidColumn(column)) return BadColumn(column);
    const int type = relation_.GetColumnType(column);
    if (type == kColumnWideMemo) return SetWideMemoString(column, text);
    // The wide text is narrowed first, as a memo or blob entry holds bytes. For a blob, the first
    // two of them then stand as its signature.
    if (IsContentsType(type)) return WriteContents(column, rtl::WideToAnsi(text));
    int16_t result = 0;
    uint8_t* buffer = CurrentBuffer(result);
    if (result < 0) return result;
    return relation_.SetAsWideString(buffer, column, flag != 0, text);
}

int16_t TZadAccessor::GetFieldValue(int32_t column, TZadVariant& value) {
    // Goes by the execute mode, so the value comes from the record or its contents and not from
    // the index key.
    return FetchFieldValue(kExecuteMode, column, value);
}

// Tries three sources in turn: the current index key, the contents of a memo, blob or wide memo,
// and the current record buffer. The value is cleared first and stays so when the column number is
// bad or the contents or record cannot be read.
int16_t TZadAccessor::FetchFieldValue(int32_t mode, int32_t column, TZadVariant& value) {
    value.Clear();
    if (!ValidColumn(column)) return BadColumn(column);
    const int type = relation_.GetColumnType(column);
    // The key of the record shown holds the column: no record is read. Not
    // for an edited record or one swapped in for an evaluation, whose
    // buffer is the record.
    if (mode != kExecuteMode && InIndexOrder() && recNo_ > 0 && !EditingCurrent() &&
        !readSwapped_ && KeyRecNo(key_.data()) == recNo_ && !IsContentsType(type) &&
        relation_.ReadKeyField(key_.data(), indexNo_, value, column, 2)) {
        return 0;
    }
    if (type == kColumnWideMemo) {
        WideString text;
        const int16_t result = ReadContents(column, nullptr, &text, -1);
        if (result < 0) return result;
        value.SetString(text);
        return 0;
    }
    if (IsContentsType(type)) {
        AnsiString text;
        const int16_t result = ReadContents(column, &text, nullptr, -1);
        if (result < 0) return result;
        value.SetString(rtl::AnsiToWide(text));
        return 0;
    }
    int16_t result = 0;
    const uint8_t* buffer = CurrentBuffer(result);
    if (result < 0) return result;
    result = relation_.GetValue(buffer, column, value);
    // A positive result of the relation counts as success, so callers see 0 or a negative code.
    return result < 0 ? result : int16_t{0};
}

int16_t TZadAccessor::SetFieldValue(int32_t column, const TZadVariant& value) {
    if (!ValidColumn(column)) return BadColumn(column);
    const int type = relation_.GetColumnType(column);
    if (IsContentsType(type)) {
        // Stays empty for a NULL or empty value, which therefore leaves a pending entry without
        // contents. Values of other kinds are stored as their text form.
        WideString text;
        if (value.Kind == kVariantString) {
            text = value.Str;
        } else if (!value.IsNull() && !value.IsEmpty()) {
            text = rtl::AnsiToWide(value.ToText());
        }
        if (type == kColumnWideMemo) return SetWideMemoString(column, text);
        return WriteContents(column, rtl::WideToAnsi(text));
    }
    int16_t result = 0;
    uint8_t* buffer = CurrentBuffer(result);
    if (result < 0) return result;
    return relation_.SetValue(buffer, column, value);
}

int16_t TZadAccessor::WriteFieldValue(int32_t column, const TZadVariant& value) {
    if (!ValidColumn(column)) return BadColumn(column);
    // The check is on string values alone; numbers, NULL and the rest go on to SetFieldValue,
    // which leaves the conversion to the relation.
    if (value.Kind == kVariantString && !IsTextColumnType(relation_.GetColumnType(column))) {
        return TypeMismatch(value, column);
    }
    return SetFieldValue(column, value);
}

// The length is both input and output: the capacity is taken first and the caller's variable set
// to 0, so a failure reports no bytes. The integer layout uses 4 bytes and the double and
// huge-integer layouts 8 without looking at the capacity, so the destination must hold them even
// when the length passed in is 0.
int16_t TZadAccessor::GetFieldData(int32_t column, int32_t exchangeType, int32_t& length,
                                   void* destination) {
    const int32_t capacity = length;
    length = 0;
    if (!ValidColumn(column)) return BadColumn(column);
    int32_t fixed = 0;
    switch (exchangeType) {
        case TZadRelation::kLayoutInteger:
            fixed = 4;
            break;
        case TZadRelation::kLayoutDouble:
        case TZadRelation::kLayoutHugeInt:
            fixed = 8;
            break;
        default:
            // Texts and the native form take what the destination holds.
            if (capacity <= 0) return BadColumn(column);
            break;
    }
    int16_t result = 0;
    const uint8_t* buffer = CurrentBuffer(result);
    if (result < 0) return result;
    const TZadColumnDef* def = relation_.GetColumnDef(column);
    // A fixed-size column in its native form is delivered whole or not at all. The two string
    // types are exempt, and the relation is given the capacity as their limit.
    if (exchangeType == TZadRelation::kLayoutNative && def->Type != kColumnString &&
        def->Type != kColumnWideString) {
        // The null byte is not delivered: a column of size 9 with a null byte needs 8 bytes, so a
        // capacity of 7 is refused.
        const int32_t data = def->Size - (def->HasNullIndicator() ? 1 : 0);
        if (data > capacity) return BadColumn(column);
    }
    bool hasValue = false;
    result = relation_.GetField(buffer, column, hasValue, fixed > 0 ? fixed : capacity, destination,
                                exchangeType);
    if (result < 0) return result;
    length = fixed > 0 ? fixed : capacity;
    return 0;
}

// Writes into the current buffer through the relation in the given layout. Unlike the text and
// value setters, it does not divert memo, blob and wide-memo columns to the pending contents.
int16_t TZadAccessor::PutField(int32_t column, int32_t layout, int32_t flag,
                               const void* valueBuffer) {
    if (!ValidColumn(column)) return BadColumn(column);
    int16_t result = 0;
    uint8_t* buffer = CurrentBuffer(result);
    if (result < 0) return result;
    return relation_.PutField(buffer, column, flag != 0, valueBuffer, layout);
}

// Writes the column's bytes into the current buffer without conversion. The source must hold the
// column's size less its null byte, as no length is passed to check against.
int16_t TZadAccessor::SetFieldData(int32_t column, const void* bytes, bool isNull) {
    if (!ValidColumn(column)) return BadColumn(column);
    int16_t result = 0;
    uint8_t* buffer = CurrentBuffer(result);
    if (result < 0) return result;
    const TZadColumnDef* def = relation_.GetColumnDef(column);
    // The column must lie wholly inside the record before raw bytes are copied; otherwise the
    // buffer stays untouched and the result is 0.
    if (def->Size <= 0 || def->Offset < 0 || def->Offset + def->Size > recordSize_) return 0;
    const bool nullByte = def->HasNullIndicator();
    const int32_t data = def->Size - (nullByte ? 1 : 0);
    uint8_t* field = buffer + def->Offset;
    if (isNull || bytes == nullptr) {
        // NULL is written as zeros over the whole column, its null byte included, so no old bytes
        // stay behind it.
        std::fill_n(field, def->Size, 0);
        return 0;
    }
    std::memcpy(field, bytes, static_cast<size_t>(data));
    // The null byte is the last one of the column: with size 5, bytes 0 to 3 take the data and
    // byte 4 the flag.
    if (nullByte) field[data] = kNullFlagHasValue;
    return 0;
}

int16_t TZadAccessor::GetRawField(int32_t column, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (!ValidColumn(column)) return BadColumn(column);
    int16_t result = 0;
    const uint8_t* buffer = CurrentBuffer(result);
    if (result < 0) return result;
    const TZadColumnDef* def = relation_.GetColumnDef(column);
    // The same bounds test as in SetFieldData; a column that does not fit the record gives 0 and
    // no bytes.
    if (def->Size <= 0 || def->Offset < 0 || def->Offset + def->Size > recordSize_) return 0;
    bytes.assign(buffer + def->Offset, buffer + def->Offset + def->Size);
    return 0;
}

// ---- Pending contents --------------------------------------------------------------------

int32_t TZadAccessor::FindPending(int32_t column) const {
    // Entries with a column number of 0 or less are free slots. The test for a positive column
    // keeps a search for column 0 from matching one of them.
    for (size_t i = 0; i < pending_.size(); ++i) {
        if (pending_[i].Column == column && column > 0) return static_cast<int32_t>(i);
    }
    return -1;
}

// Freed entries are reused in place and new ones go to the end, so the position a transfer holds
// stays true. The entry may still carry old contents, which the caller must replace. The list can
// grow here, so take references into it after this call.
int32_t TZadAccessor::TakePending(int32_t column) {
    int32_t at = FindPending(column);
    if (at < 0) {
        for (size_t i = 0; i < pending_.size(); ++i) {
            if (pending_[i].Column <= 0) {
                at = static_cast<int32_t>(i);
                break;
            }
        }
    }
    if (at < 0) {
        pending_.emplace_back();
        at = static_cast<int32_t>(pending_.size()) - 1;
    }
    pending_[static_cast<size_t>(at)].Column = column;
    return at;
}

// The transfer names its entry by position, so it has to be forgotten together with the list it
// points into.
void TZadAccessor::ClearPending() {
    transferColumn_ = 0;
    transferEntry_ = -1;
    transferWrites_ = false;
    transferOwnsEntry_ = false;
    pending_.clear();
}

bool TZadAccessor::IsPendingColumn(int32_t column) {
    // The edit test is needed because a read transfer also parks its contents in the list, even
    // when no record is being edited.
    return EditingCurrent() && FindPending(column) >= 0;
}

// Finds the contents in the pending list or reads them from the table into a pending entry of its
// own, then lets ReadTransferChunk serve them from memory. A transfer starts only when the length
// is above 0; after 0 or a failure none is running.
int32_t TZadAccessor::BeginReadTransfer(int32_t column, uint16_t& signature) {
    signature = 0;
    if (const int16_t refused = CheckContentsColumn(column, kMsgBlobFieldExpected); refused < 0) {
        return refused;
    }
    // Must come before the search below: an entry left by an earlier read would otherwise be found
    // and taken for pending contents of the column.
    EndTransfer();
    const int type = relation_.GetColumnType(column);
    // Answers the length in bytes and sets the caller's signature on the way. A blob of 10 stored
    // bytes gives 8, a wide memo of 5 characters gives 10.
    const auto lengthOf = [&](const TZadBlobData& entry) -> int32_t {
        switch (type) {
            case kColumnBlob:
                if (entry.Data.size() < static_cast<size_t>(kSignatureSize)) return 0;
                signature = Signature(entry.Data);
                return static_cast<int32_t>(entry.Data.size()) - kSignatureSize;
            case kColumnWideMemo:
                return static_cast<int32_t>(2 * entry.Text.size());
            default:
                return static_cast<int32_t>(entry.Data.size());
        }
    };
    const auto start = [&](int32_t entry, bool owns) {
        transferColumn_ = column;
        transferEntry_ = entry;
        transferWrites_ = false;
        transferOwnsEntry_ = owns;
    };
    if (const int32_t at = FindPending(column); at >= 0) {
        const int32_t length = lengthOf(pending_[static_cast<size_t>(at)]);
        // The entry holds contents still to be stored, so the transfer does not own it and
        // EndTransfer leaves it in place.
        if (length > 0) start(at, false);
        return length;
    }
    // The lock spans both fetching the reference from the record and reading the contents behind
    // it, so no writer can change them in between. It ends with this method; the chunks are served
    // from the copy in memory.
    TRelationLock read(relation_, TRelationLock::TKind::kRead);
    if (!read.Held()) return read.Result();
    int16_t result = 0;
    const uint8_t* buffer = CurrentBuffer(result);
    if (result < 0) return result;
    // Read into a local entry first, so a failed or empty read leaves the pending list as it was.
    TZadBlobData entry;
    entry.Column = column;
    const int32_t reference = relation_.GetBlobRef(buffer, column);
    if (type == kColumnWideMemo) {
        result = relation_.ReadBlobAsWideString(column, reference, entry.Text);
    } else if (type == kColumnBlob) {
        result = relation_.ReadBlob(column, reference, entry.Data);
    } else {
        result = relation_.ReadMemo(column, reference, entry.Data, false, -1);
    }
    if (result < 0) return result;
    const int32_t length = lengthOf(entry);
    if (length <= 0) return length;
    const int32_t at = TakePending(column);
    pending_[static_cast<size_t>(at)] = std::move(entry);
    // Owned: EndTransfer drops this copy again, so that contents which were merely read do not
    // remain among the pending ones.
    start(at, true);
    return length;
}

// Fills the destination with zeros, then copies what overlaps the contents. From a memo of 10
// bytes, offset 8 and count 5 give 2 bytes followed by 3 zeros. The result is 0 even without a
// running transfer, so a caller has to go by the length BeginReadTransfer gave.
int16_t TZadAccessor::ReadTransferChunk(int32_t offset, int32_t count, void* destination) {
    if (count <= 0 || destination == nullptr) return 0;
    auto* out = static_cast<uint8_t*>(destination);
    std::fill_n(out, count, 0);
    if (transferColumn_ == 0 || transferEntry_ < 0 ||
        static_cast<size_t>(transferEntry_) >= pending_.size()) {
        return 0;
    }
    const TZadBlobData& entry = pending_[static_cast<size_t>(transferEntry_)];
    const int type = relation_.GetColumnType(transferColumn_);
    int64_t start = offset;
    int64_t size = 0;
    switch (type) {
        case kColumnMemo:
            if (offset < 0) return 0;
            size = static_cast<int64_t>(entry.Data.size());
            break;
        case kColumnBlob:
            // Offsets count after the signature; -2 starts at it.
            if (offset < 0 && offset != kSignatureOffset) return 0;
            // Moves the offset past the signature: -2 becomes 0 and 0 becomes 2, while -1 was
            // refused above.
            start = static_cast<int64_t>(offset) + kSignatureSize;
            size = static_cast<int64_t>(entry.Data.size());
            break;
        case kColumnWideMemo:
            if (offset < 0) return 0;
            // An odd offset is rounded down to the start of its character: 5 reads from byte 4.
            start = offset & ~int64_t{1};
            size = 2 * static_cast<int64_t>(entry.Text.size());
            break;
        default:
            return 0;
    }
    // Computed in 64 bits and held between 0 and the count: a start beyond the end gives a
    // negative difference and so copies nothing.
    const int64_t n = std::clamp<int64_t>(size - start, 0, count);
    if (type == kColumnWideMemo) {
        for (int64_t i = 0; i < n; ++i)
            out[i] = WideByte(entry.Text, static_cast<size_t>(start + i));
    } else {
        std::memcpy(out, entry.Data.data() + start, static_cast<size_t>(n));
    }
    return 0;
}

// Replaces whatever was pending for the column by zeros of the given size, which
// WriteTransferChunk then fills. The whole size is reserved now, so chunks may come in any order
// but cannot extend the contents.
int16_t TZadAccessor::BeginWriteTransfer(int32_t column, int32_t size) {
    if (const int16_t refused = CheckContentsColumn(column, kMsgBlobFieldExpected); refused < 0) {
        return refused;
    }
    // Drops an entry a read transfer still owns before a slot is taken, so that slot can be
    // reused.
    EndTransfer();
    size = std::max(size, 0);
    const int32_t at = TakePending(column);
    TZadBlobData& entry = pending_[static_cast<size_t>(at)];
    try {
        if (relation_.GetColumnType(column) == kColumnWideMemo) {
            entry.Data.clear();
            // The size is in bytes, the text in characters: 10 bytes give 5 characters, and an odd
            // last byte is dropped.
            entry.Text.assign(static_cast<size_t>(size / 2), u'\0');
        } else {
            entry.Text.clear();
            entry.Data.assign(static_cast<size_t>(size), '\0');
        }
    } catch (const std::bad_alloc&) {
        // Resets the entry so that no half-built contents stay pending; what was pending for the
        // column before is gone too.
        entry = TZadBlobData();
        relation_.SetError(kMsgOutOfMemory);
        return -kMsgOutOfMemory;
    }
    // With size 0 the empty entry stays pending, but there is nothing to write and no transfer
    // starts.
    if (size > 0) {
        transferColumn_ = column;
        transferEntry_ = at;
        transferWrites_ = true;
        // Not owned, so EndTransfer keeps the written contents just as ClearTransfer does.
        transferOwnsEntry_ = false;
    }
    return 0;
}

int16_t TZadAccessor::WriteTransferChunk(int32_t offset, int32_t count, const void* source) {
    // Tested before the transfer state, because storing an empty text through WriteContents ends
    // here without a transfer running.
    if (count == 0) return 0;
    const auto refuse = [this] {
        relation_.SetError(kMsgContentsTooLarge);
        return static_cast<int16_t>(-kMsgContentsTooLarge);
    };
    // A running read transfer is refused as well, since its entry is a copy of stored contents and
    // not something to be saved.
    if (count < 0 || offset < 0 || source == nullptr || !transferWrites_ || transferColumn_ == 0 ||
        transferEntry_ < 0 || static_cast<size_t>(transferEntry_) >= pending_.size()) {
        return refuse();
    }
    TZadBlobData& entry = pending_[static_cast<size_t>(transferEntry_)];
    const auto* in = static_cast<const uint8_t*>(source);
    if (relation_.GetColumnType(transferColumn_) == kColumnWideMemo) {
        // Character offset / 2: the chunk starts on a whole character.
        const int64_t start = offset & ~int64_t{1};
        // The limit is checked before the first byte is stored, so a refused chunk changes
        // nothing. For 3 characters, or 6 bytes, offset 4 with count 2 fits and count 3 does not.
        if (start + count > 2 * static_cast<int64_t>(entry.Text.size())) return refuse();
        for (int32_t i = 0; i < count; ++i) {
            SetWideByte(entry.Text, static_cast<size_t>(start + i), in[i]);
        }
        return 0;
    }
    // Added in 64 bits, as offset and count together can exceed the int32 range. With 10 bytes
    // reserved, offset 8 and count 3 reach 11 and are refused.
    if (static_cast<int64_t>(offset) + count > static_cast<int64_t>(entry.Data.size())) {
        return refuse();
    }
    std::memcpy(entry.Data.data() + offset, in, static_cast<size_t>(count));
    return 0;
}

// Resets an owned entry in place instead of erasing it, which would shift the positions of the
// entries behind it. Calling it without a running transfer does no harm, which is why the methods
// that begin one call it first.
void TZadAccessor::EndTransfer() {
    if (transferOwnsEntry_ && transferEntry_ >= 0 &&
        static_cast<size_t>(transferEntry_) < pending_.size()) {
        pending_[static_cast<size_t>(transferEntry_)] = TZadBlobData();
    }
    transferColumn_ = 0;
    transferEntry_ = -1;
    transferWrites_ = false;
    transferOwnsEntry_ = false;
}

// Forgets the transfer without touching its entry, so even contents a read transfer loaded for
// itself would stay in the list. Use EndTransfer to finish a read.
void TZadAccessor::ClearTransfer() {
    transferColumn_ = 0;
    transferEntry_ = -1;
    transferWrites_ = false;
    transferOwnsEntry_ = false;
}

// Runs a complete read transfer and delivers the result as bytes or wide text, converting when the
// requested form is not the column's own. It ends a transfer that was already running, so it must
// not be called between the chunks of another one.
int16_t TZadAccessor::ReadContents(int32_t column, AnsiString* ansi, WideString* wide,
                                   int32_t maxLength) {
    if (ansi != nullptr) ansi->clear();
    if (wide != nullptr) wide->clear();
    uint16_t signature = 0;
    const int32_t length = BeginReadTransfer(column, signature);
    // No contents is a success with an empty text. A negative length is an error code, held within
    // the int16 range before it is narrowed.
    if (length <= 0) return length < 0 ? static_cast<int16_t>(std::max(length, -32768)) : 0;
    const int type = relation_.GetColumnType(column);
    if (type == kColumnWideMemo) {
        // The maximum counts characters here: 10 bytes are 5 characters, and a maximum of 3 reads
        // 6 bytes.
        int32_t characters = length / 2;
        if (maxLength >= 0) characters = std::min(characters, maxLength);
        std::vector<uint8_t> bytes(static_cast<size_t>(characters) * 2);
        ReadTransferChunk(0, characters * 2, bytes.data());
        WideString text(static_cast<size_t>(characters), u'\0');
        for (int32_t i = 0; i < characters; ++i) {
            // Joins the bytes low half first, the order in which WideByte delivered them, so the
            // result does not depend on the machine's byte order.
            text[static_cast<size_t>(i)] = static_cast<char16_t>(
                bytes[2 * static_cast<size_t>(i)] | bytes[2 * static_cast<size_t>(i) + 1] << 8);
        }
        if (wide != nullptr)
            *wide = std::move(text);
        else if (ansi != nullptr)
            *ansi = rtl::WideToAnsi(text);
    } else {
        // A blob's text starts with its signature, which the maximum counts.
        const bool blob = type == kColumnBlob;
        // The transfer length leaves the signature out, so it is added back: 10 stored bytes
        // arrive as 8 and give 10 again. A maximum of 4 then yields the signature and 2 bytes.
        int32_t total = blob ? length + kSignatureSize : length;
        if (maxLength >= 0) total = std::min(total, maxLength);
        AnsiString text(static_cast<size_t>(total), '\0');
        ReadTransferChunk(blob ? kSignatureOffset : 0, total, text.data());
        if (ansi != nullptr)
            *ansi = std::move(text);
        else if (wide != nullptr)
            *wide = rtl::AnsiToWide(text);
    }
    // Releases the copy read from the table; left in the list, it would be found later as pending
    // contents of the column.
    EndTransfer();
    return 0;
}

// Makes the bytes the column's pending contents, replacing earlier ones. This method and
// SetWideMemoString hand over to each other by column type, and as each passes on just the types
// it does not store itself, the calls end after one step.
int16_t TZadAccessor::WriteContents(int32_t column, std::string_view bytes) {
    if (const int16_t refused = CheckContentsColumn(column, kMsgBlobFieldExpected); refused < 0) {
        return refused;
    }
    if (relation_.GetColumnType(column) == kColumnWideMemo) {
        return SetWideMemoString(column, rtl::AnsiToWide(bytes));
    }
    const auto size = static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX));
    int16_t result = BeginWriteTransfer(column, size);
    if (result >= 0) result = WriteTransferChunk(0, size, bytes.data());
    // Ends the transfer after a failure too, and keeps the entry pending.
    ClearTransfer();
    return result;
}

// The column's type decides what is read, not the method's name: for a blob column this gives its
// bytes with the signature in front.
int16_t TZadAccessor::GetMemoString(int32_t column, AnsiString& text, int32_t maxLength) {
    return ReadContents(column, &text, nullptr, maxLength);
}

int16_t TZadAccessor::GetBlobString(int32_t column, AnsiString& bytes, int32_t maxLength) {
    return ReadContents(column, &bytes, nullptr, maxLength);
}

int16_t TZadAccessor::GetWideMemoString(int32_t column, WideString& text) {
    return ReadContents(column, nullptr, &text, -1);
}

int16_t TZadAccessor::GetWideMemoString(int32_t column, WideString& text, int32_t maxLength) {
    return ReadContents(column, nullptr, &text, maxLength);
}

int16_t TZadAccessor::SetMemoString(int32_t column, std::string_view text) {
    return WriteContents(column, text);
}

// The bytes are stored as given, so the caller must put the two signature bytes first.
int16_t TZadAccessor::SetBlobString(int32_t column, std::string_view bytes) {
    return WriteContents(column, bytes);
}

int16_t TZadAccessor::SetWideMemoString(int32_t column, std::u16string_view text) {
    if (const int16_t refused = CheckContentsColumn(column, kMsgBlobFieldExpected); refused < 0) {
        return refused;
    }
    if (relation_.GetColumnType(column) != kColumnWideMemo) {
        return WriteContents(column, rtl::WideToAnsi(text));
    }
    // Without this, a read transfer on the same column would still own the entry taken next, and
    // its end would throw the new text away.
    EndTransfer();
    TZadBlobData& entry = pending_[static_cast<size_t>(TakePending(column))];
    // A reused entry may hold bytes from before; a wide memo's contents belong in the text alone.
    entry.Data.clear();
    entry.Text.assign(text);
    return 0;
}

// Answers from the pending entry while the current record is edited, otherwise from the table
// without reading the contents into the list. A blob's signature is counted here, unlike in
// BeginReadTransfer: 10 stored bytes give 10.
int32_t TZadAccessor::GetBlobSize(int32_t column) {
    if (const int16_t refused = CheckContentsColumn(column, kMsgUnknownFieldType); refused < 0) {
        return refused;
    }
    const int type = relation_.GetColumnType(column);
    // Outside an edit the list may hold an entry of a read transfer, so it is not consulted and
    // the table answers.
    if (const int32_t at = EditingCurrent() ? FindPending(column) : -1; at >= 0) {
        const TZadBlobData& entry = pending_[static_cast<size_t>(at)];
        return static_cast<int32_t>(type == kColumnWideMemo ? 2 * entry.Text.size()
                                                            : entry.Data.size());
    }
    TRelationLock read(relation_, TRelationLock::TKind::kRead);
    if (!read.Held()) return read.Result();
    int16_t result = 0;
    const uint8_t* buffer = CurrentBuffer(result);
    if (result < 0) return result;
    return relation_.GetBlobSizeOfField(buffer, column);
}

int32_t TZadAccessor::GetBlobKind(int32_t column) {
    if (const int16_t refused = CheckContentsColumn(column, kMsgUnknownFieldType); refused < 0) {
        return refused;
    }
    // Memo and wide-memo columns pass the type check but have no signature.
    if (relation_.GetColumnType(column) != kColumnBlob) return 0;
    if (const int32_t at = EditingCurrent() ? FindPending(column) : -1; at >= 0) {
        return Signature(pending_[static_cast<size_t>(at)].Data);
    }
    TRelationLock read(relation_, TRelationLock::TKind::kRead);
    if (!read.Held()) return read.Result();
    int16_t result = 0;
    const uint8_t* buffer = CurrentBuffer(result);
    if (result < 0) return result;
    return relation_.GetBlobSignatureOfField(buffer, column);
}

// ---- Copies ------------------------------------------------------------------------------

int16_t TZadAccessor::CopyFieldsFrom(TZadAccessor& source, const std::vector<int16_t>& mapping,
                                     bool includeRecordIds) {
    TZadRelation& from = *source.GetRelation();
    for (const TPair& pair : PairsOf(mapping)) {
        if (pair.Source < 1 || pair.Source > from.GetColumnCount() || !ValidColumn(pair.Target)) {
            continue;
        }
        const int type = relation_.GetColumnType(pair.Target);
        if (type == kColumnRecordId && !includeRecordIds) continue;
        int16_t result = 0;
        if (type == kColumnWideMemo) {
            WideString text;
            const int32_t read = source.GetFieldAsWideString(pair.Source, text);
            result = read < 0 ? static_cast<int16_t>(read) : SetWideMemoString(pair.Target, text);
        } else if (IsContentsType(type)) {
            AnsiString text;
            const int32_t read = from.GetColumnType(pair.Source) == kColumnBlob
                                     ? source.GetBlobString(pair.Source, text, -1)
                                     : source.GetFieldAsString(pair.Source, text);
            result = read < 0 ? static_cast<int16_t>(read) : WriteContents(pair.Target, text);
        } else {
            TZadVariant value;
            result = source.GetFieldValue(pair.Source, value);
            if (result >= 0) {
                // NULL and empty values need no matching type and go straight to the relation.
                if (!value.IsNull() && !value.IsEmpty() &&
                    !relation_.CanAssignType(static_cast<int16_t>(type), value.Kind)) {
                    return TypeMismatch(value, pair.Target);
                }
                uint8_t* buffer = CurrentBuffer(result);
                if (result >= 0) result = relation_.SetValue(buffer, pair.Target, value);
            }
        }
        if (result < 0) return result;
    }
    return 0;
}

// Blob is not among the source types, although IsTextColumnType counts it as text, so a blob
// copied to a Link column takes the ordinary text route.
bool TZadAccessor::IsTextToLinkConversion(int sourceType, int targetType) {
    if (targetType != kColumnLink && targetType != kColumnRelation) return false;
    switch (sourceType) {
        case kColumnChar:
        case kColumnString:
        case kColumnMemo:
        case kColumnWideString:
        case kColumnWideMemo:
        case kColumnGuid:
            return true;
        default:
            return false;
    }
}

int16_t TZadAccessor::CopyMappedFields(IZadAccessor& source, const std::vector<int16_t>& mapping) {
    TZadRelation* from = source.GetRelation();
    if (from == nullptr) return 0;
    const std::vector<TPair> pairs = PairsOf(mapping);
    int16_t result = 0;
    // The order matters: plain values go in first, the expressions then compute from them, and the
    // later rounds write flagged targets again over what the expressions left there. Links found
    // by text come last.
    for (int round = 1; round <= 3; ++round) {
        int16_t last = 0;
        for (const TPair& pair : pairs) {
            if (pair.Source < 1 || pair.Source > from->GetColumnCount() ||
                !ValidColumn(pair.Target)) {
                continue;
            }
            const int sourceType = from->GetColumnType(pair.Source);
            const int targetType = relation_.GetColumnType(pair.Target);
            const bool textToLink = IsTextToLinkConversion(sourceType, targetType);
            if (textToLink && round != 3) continue;
            // An unflagged pair is thus written in round 1 alone, a flagged one in all three
            // rounds, and a text-to-link pair in round 3 alone, flagged or not.
            if (round > 1 && !textToLink && !relation_.IsColumnFlag0Set(pair.Target)) continue;

            if (sourceType == kColumnFloat && targetType == kColumnFloat) {
                TZadVariant value;
                // A source value that cannot be read leaves the target as it is and the copy goes
                // on, unlike in CopyFieldsFrom, where it ends the copy.
                if (source.FetchFieldValue(kExecuteMode, pair.Source, value) < 0) continue;
                // Passed on as a value, so the number does not have to be written out as text and
                // parsed again.
                last = SetFieldValue(pair.Target, value);
                continue;
            }
            // Everything else travels as text; a source that cannot be read
            // is skipped.
            const bool wideSource =
                sourceType == kColumnWideString || sourceType == kColumnWideMemo;
            WideString wide;
            AnsiString ansi;
            const int32_t read = wideSource ? source.GetFieldAsWideString(pair.Source, wide)
                                            : source.GetFieldAsString(pair.Source, ansi);
            if (read < 0) continue;
            if (textToLink) {
                // The linked record is found by its display text; an empty
                // text links nothing.
                const WideString text = wideSource ? wide : rtl::AnsiToWide(ansi);
                if (text.empty()) {
                    // An empty text sets a Link column to NULL but leaves a Relation column
                    // untouched.
                    last = targetType == kColumnLink ? SetFieldData(pair.Target, nullptr, true)
                                                     : int16_t{0};
                } else {
                    TZadVariant value;
                    value.SetString(text);
                    last = SetFieldValue(pair.Target, value);
                }
                continue;
            }
            // An empty text is NULL.
            last = wideSource ? SetFieldAsWideString(pair.Target, wide, wide.empty() ? 1 : 0)
                              : SetFieldAsString(pair.Target, ansi, ansi.empty() ? 1 : 0);
        }
        result = last;
        if (result < 0) return result;
        // The expressions run once, on the buffer that now holds the plain mapped values. The
        // links of round 3 are not yet there for them to read.
        if (round == 1) {
            int16_t loaded = 0;
            uint8_t* buffer = CurrentBuffer(loaded);
            if (loaded < 0) return loaded;
            result = RunExpressions(buffer, kExprKindCalculated | kExprKindComputed);
            if (result < 0) return result;
        }
    }
    return result;
}

}  // namespace zad
