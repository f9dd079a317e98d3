/*
 * Keeps one index of a table as a tree of fixed-size key buffers and stores the index's
 * description in the tree file's user header. A description is set before CreateStorage writes it,
 * or ReadHeader takes it from the file during Open; the key buffer size, field count and
 * expression state come out of either path. The single-key operations all go through Run, which
 * opens the file when needed, enters the table's access, calls the tree and turns its answer into
 * 0, 1 or a negative code. InsertKeys does the same for a batch under one access. Tree depth and
 * key count sit in the header apart from the description and are rewritten as the tree changes.
 */
#include "engine/storage/index_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/storage/engine_messages.h"
#include "engine/storage/zf_memory.h"

namespace zad {
namespace {

// Stamps of key descriptions, unique in the process: a description taken by
// any index file never shows the stamp of another.
uint32_t NextKeyFieldsStamp() {
    static std::atomic<uint32_t> last{0};
    // fetch_add returns the value before the addition, so the first stamp is 1. Relaxed order is
    // enough because only the uniqueness of the number matters; no other data is published through
    // it.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Places in the short header (levels up to 3).
constexpr int32_t kShortDescription = 0;
// The description fills bytes 0 to 49, depth is the byte at 50, the key count the four bytes from
// 51, and the key buffer size the word at 55, which makes 57 bytes.
constexpr int32_t kShortDepth = 50;
constexpr int32_t kShortKeyCount = 51;
constexpr int32_t kShortKeyBufferSize = 55;
constexpr int32_t kShortHeaderSize = 57;
constexpr int32_t kUniqueMarkerEntry = 9;  // the 10th entry

// Places in the long header (level 4 on).
constexpr int32_t kLongKeyCount = 0;
// The key count takes bytes 0 to 3, so depth follows at 4, then the two flags and the field count
// word at 7. The field entries start at 9.
constexpr int32_t kLongDepth = 4;
constexpr int32_t kLongExpressionFlag = 5;
constexpr int32_t kLongUniqueFlag = 6;
constexpr int32_t kLongFieldCount = 7;
constexpr int32_t kLongEntries = 9;
// With the expression flag set, the bytes from 9 on hold a type byte, a length word and a
// character count word instead of field entries, and the text starts at 14. In both layouts the
// key buffer size is the word right behind the variable part.
constexpr int32_t kLongKeyType = 9;
constexpr int32_t kLongKeyLength = 10;
constexpr int32_t kLongExpressionLength = 12;
constexpr int32_t kLongExpression = 14;

constexpr int kFieldNotThere = 157;  // KeyFieldType outside the list
constexpr int16_t kMsgCloseError = 10;
constexpr int kMaxShortString = 255;

// lastIndex counts from 0. The size of the span limits the result too, so a short description is
// not read past its end when the caller passes the last index of a long one.
int EntryCount(std::span<const uint8_t> description, int lastIndex) {
    const int entries = static_cast<int>(description.size()) / kKeyFieldEntrySize;
    return std::min(lastIndex + 1, entries);
}

// An entry is a column word at 0, a length word at 2 and a type byte at 4. The column word also
// carries the descending bit, which callers mask off when they want the bare number.
uint16_t EntryColumn(std::span<const uint8_t> description, int index) {
    return TzfMemory::ReadWord(description.data(), static_cast<size_t>(index) * kKeyFieldEntrySize);
}

uint16_t EntryLength(std::span<const uint8_t> description, int index) {
    return TzfMemory::ReadWord(description.data(),
                               static_cast<size_t>(index) * kKeyFieldEntrySize + 2);
}

uint8_t EntryType(std::span<const uint8_t> description, int index) {
    return description[static_cast<size_t>(index) * kKeyFieldEntrySize + 4];
}

bool IsExpressionKey(std::span<const uint8_t> description) {
    return description.size() >= 2 && EntryColumn(description, 0) == kExpressionKeyColumn;
}

// Closes the table's access on every way out of an operation.
class TAccessScope {
public:
    // To be built only after BeginAccess has returned 0, with the same flag, since the destructor
    // leaves the access unconditionally. A null access makes it do nothing.
    TAccessScope(IZadIndexAccess* access, bool write) : access_(access), write_(write) {}
    ~TAccessScope() {
        if (access_ != nullptr) access_->EndAccess(write_);
    }
    TAccessScope(const TAccessScope&) = delete;
    TAccessScope& operator=(const TAccessScope&) = delete;

private:
    IZadIndexAccess* access_;
    bool write_;
};

}  // namespace

// ---- Key descriptions --------------------------------------------------------

bool KeyFieldsContain(const TZadKeyFieldList& description, int column) {
    for (int i = 0; i < kMaxKeyFields; ++i) {
        const uint16_t number = EntryColumn(description, i);
        // A zero column word ends the list, so entries behind it are not looked at.
        if (number == 0) return false;
        if ((number & ~kKeyFieldDescending) == column) return true;
    }
    return false;
}

int KeyFieldListNumber(const TZadKeyFieldList& description, int n) {
    if (n < 1 || n > kMaxKeyFields) return 0;
    return EntryColumn(description, n - 1) & ~kKeyFieldDescending;
}

// Changes the direction bit alone and keeps the column number. n counts from 1, and a number
// outside the list is ignored.
void SetKeyFieldDescending(TZadKeyFieldList& description, int n, bool descending) {
    if (n < 1 || n > kMaxKeyFields) return;
    uint16_t number = EntryColumn(description, n - 1);
    number = static_cast<uint16_t>(descending ? number | kKeyFieldDescending
                                              : number & ~kKeyFieldDescending);
    TzfMemory::WriteWord(description.data(), static_cast<size_t>(n - 1) * kKeyFieldEntrySize,
                         number);
}

// Adds up the field lengths as far as the first zero column or lastIndex. An expression key has
// one fixed length instead, because the bytes behind its first entry are text and not further
// entries.
int KeyFieldsLength(std::span<const uint8_t> description, int lastIndex) {
    if (IsExpressionKey(description)) return kExpressionKeyLength;
    int length = 0;
    for (int i = 0; i < EntryCount(description, lastIndex); ++i) {
        if (EntryColumn(description, i) == 0) break;
        length += EntryLength(description, i);
    }
    return length;
}

int KeyFieldCount(std::span<const uint8_t> description, int lastIndex) {
    if (IsExpressionKey(description)) return 1;
    int count = 0;
    while (count < EntryCount(description, lastIndex) && EntryColumn(description, count) != 0) {
        ++count;
    }
    return count;
}

// The four extra bytes are the int32 record number that leads every key buffer. Two fields of 20
// and 8 bytes give a fields length of 28 and a buffer of 32.
int KeyBufferSize(std::span<const uint8_t> description, int lastIndex) {
    return KeyFieldsLength(description, lastIndex) + 4;
}

// Leaves the record number in the first four bytes as it is; a size of 4 or less clears nothing.
void ClearKeyBuffer(uint8_t* buffer, int size) {
    if (size > 4) std::memset(buffer + 4, 0, static_cast<size_t>(size - 4));
}

// memmove lets source and destination overlap, as when both are the same buffer.
void CopyKeyBuffer(uint8_t* destination, const uint8_t* source, int size) {
    if (size > 0) std::memmove(destination, source, static_cast<size_t>(size));
}

// Compares entry by entry up to index n or the end of the shorter description. The column words
// are compared with their descending bit, so the same column in the other direction counts as
// different. Two lists that end at the same entry are the same, whatever lies behind.
bool SameKeyFields(std::span<const uint8_t> a, int n, std::span<const uint8_t> b) {
    const int entries = std::min(EntryCount(a, n), EntryCount(b, n));
    for (int i = 0; i < entries; ++i) {
        const uint16_t columnA = EntryColumn(a, i);
        const uint16_t columnB = EntryColumn(b, i);
        if (columnA == 0 && columnB == 0) return true;
        if (columnA != columnB || EntryLength(a, i) != EntryLength(b, i) ||
            EntryType(a, i) != EntryType(b, i)) {
            return false;
        }
    }
    return true;
}

// ---- TZadIndexFile -----------------------------------------------------------

TZadIndexFile::TZadIndexFile(std::unique_ptr<TZadClientStorage> storage)
    : tree_(std::make_unique<TZadBTree>(std::move(storage))) {}

TZadIndexFile::~TZadIndexFile() = default;

// data is the pointer handed to SetCompare, so whatever is passed there together with this
// function must be an IZadKeyCompare.
bool TZadIndexFile::CompareThunk(const uint8_t* a, const uint8_t* b, void* data, uint8_t& state) {
    return static_cast<IZadKeyCompare*>(data)->KeyLess(a, b, state);
}

// Returns 0 or the negative message code. In the short form a plain index may have ten fields and
// a unique one nine; the long form and expression keys are not limited here.
int16_t TZadIndexFile::CheckFieldLimit(std::span<const uint8_t> description) const {
    if (LongForm() || IsExpressionKey(description)) return 0;
    // The short header keeps 10 entries, and a unique or primary index
    // spends the 10th on its mark: a tenth field would come back as nine
    // with the old key size.
    const int limit = IsUnique() ? kMaxShortKeyFields - 1 : kMaxShortKeyFields;
    return zad::KeyFieldCount(description, kMaxKeyFields - 1) > limit ? -kMsgTooManyKeyFields : 0;
}

// Derives the other description members from key_fields_, which must be assigned before the call.
// lastIndex has to fit the form the caller was given, as it limits how many entries are counted.
void TZadIndexFile::TakeDescription(int lastIndex) {
    key_fields_stamp_ = NextKeyFieldsStamp();
    key_buffer_size_ = zad::KeyBufferSize(key_fields_, lastIndex);
    key_field_count_ = static_cast<int16_t>(zad::KeyFieldCount(key_fields_, lastIndex));
    expression_ = IsExpressionKey(key_fields_);
    key_expression_.clear();
    if (expression_) {
        key_expression_ =
            rtl::AnsiToWide(TzfMemory::ReadShortString(key_fields_.data(), kExpressionTextOffset));
    }
}

int16_t TZadIndexFile::SetKeyFields(const TZadKeyFieldList& description) {
    // KeyFieldCount stops at the first zero column, so an eleventh entry behind a gap would slip
    // past CheckFieldLimit. This test looks at that entry directly.
    if (!LongForm() && !IsExpressionKey(description) &&
        EntryColumn(description, kMaxShortKeyFields) != 0) {
        return -kMsgTooManyKeyFields;
    }
    // Both tests come before the assignment, so a refused description leaves the previous one in
    // force.
    if (const int16_t refused = CheckFieldLimit(description); refused != 0) return refused;
    key_fields_ = description;
    TakeDescription(kMaxKeyFields - 1);
    return 0;
}

int16_t TZadIndexFile::SetShortKeyFields(
    std::span<const uint8_t, kShortKeyFieldListSize> description) {
    // The short description is widened to a full list whose remaining entries are zero. Those
    // zeros end the list for every function that walks it.
    TZadKeyFieldList list{};
    std::copy(description.begin(), description.end(), list.begin());
    if (const int16_t refused = CheckFieldLimit(list); refused != 0) return refused;
    key_fields_ = list;
    TakeDescription(kMaxShortKeyFields - 1);
    return 0;
}

// Depth and key count lie at different offsets in the two forms. This must run once the form is
// known and before the first read or write of either value, or they would land inside other header
// fields.
void TZadIndexFile::SetPlaces() {
    depth_place_ = LongForm() ? kLongDepth : kShortDepth;
    count_place_ = LongForm() ? kLongKeyCount : kShortKeyCount;
}

// Bytes the header needs, including the closing size word. With 5-byte entries, three fields in
// the long form need 9 + 15 + 2 = 26 bytes; an expression of 20 characters needs 14 + 40 + 2 = 56.
int32_t TZadIndexFile::HeaderSize() const {
    if (!LongForm()) return kShortHeaderSize;
    if (expression_) {
        const auto characters =
            static_cast<int32_t>(std::min<size_t>(key_expression_.size(), kMaxShortString));
        return kLongExpression + 2 * characters + 2;
    }
    return kLongEntries + kKeyFieldEntrySize * key_field_count_ + 2;
}

// Needs the description first, because the tree is created with key_buffer_size_ as its key
// length. The definition is checked in full before CreateTree, so a refused one creates no file.
int16_t TZadIndexFile::CreateStorage(int32_t nodeSize) {
    if (open_) Close();
    if (const int16_t refused = CheckFieldLimit(key_fields_); refused != 0) return refused;
    const int32_t userHeader =
        LongForm() ? nodeSize - kBTreeUserHeaderLong : nodeSize - 2 - kBTreeUserHeaderShort;
    // The header has to fit the room that one node leaves for it, so a small node size can refuse
    // a description that a larger one accepts.
    if (HeaderSize() > userHeader) return -kMsgBadIndexDefinition;
    if (!LongForm() && expression_) {
        // The short header keeps the expression inside its 50 description
        // bytes, before the unique mark of a unique index: a longer text
        // would come back cut.
        const size_t end = IsUnique() ? kUniqueMarkerEntry * kKeyFieldEntrySize
                                      : static_cast<size_t>(kShortKeyFieldListSize);
        if (key_expression_.size() > end - kExpressionTextOffset - 1) {
            return -kMsgBadIndexDefinition;
        }
    }
    tree_->CreateTree(rtl::AnsiToWide(storage_name_), nodeSize, key_buffer_size_);
    if (tree_->Error() != kBTreeOk) return static_cast<int16_t>(-tree_->Error());
    // The order matters: SetPlaces settles the offsets, WriteHeader leaves depth and key count
    // out, and the two calls behind it give a new tree its depth of 1 and count of 0.
    SetPlaces();
    WriteHeader();
    WriteTreeDepth(1);
    WriteKeyCount(0);
    tree_->SetCompare(compare_, compare_ != nullptr ? CompareThunk : nullptr, true);
    open_ = true;
    failed_ = false;
    return 0;
}

// Builds the header in memory and writes it in pieces that skip depth and key count, so their
// stored values are not overwritten with zeros.
void TZadIndexFile::WriteHeader() {
    std::vector<uint8_t> header(static_cast<size_t>(HeaderSize()), 0);
    if (!LongForm()) {
        std::memcpy(header.data() + kShortDescription, key_fields_.data(), kShortKeyFieldListSize);
        if (IsUnique()) {
            // The mark of a unique index is a tenth entry with column 0, length 0 and a special
            // type. Because its column is zero, the functions that count fields or add up lengths
            // stop before it and do not take it for a field.
            uint8_t* marker = header.data() + kUniqueMarkerEntry * kKeyFieldEntrySize;
            std::memset(marker, 0, kKeyFieldEntrySize);
            marker[4] = kUniqueMarkerType;
        }
        TzfMemory::WriteWord(header.data(), kShortKeyBufferSize,
                             static_cast<uint16_t>(key_buffer_size_));
        // Depth and key count are written by their own calls.
        tree_->WriteUserHeader(0, header.data(), kShortDepth);
        tree_->WriteUserHeader(kShortKeyBufferSize, header.data() + kShortKeyBufferSize, 2);
        return;
    }
    header[kLongExpressionFlag] = expression_ ? 1 : 0;
    header[kLongUniqueFlag] = IsUnique() ? 1 : 0;
    TzfMemory::WriteWord(header.data(), kLongFieldCount, static_cast<uint16_t>(key_field_count_));
    size_t end;
    if (expression_) {
        // The text is cut at 255 characters, the same limit HeaderSize uses; the two must agree,
        // or the writes below would run past the vector.
        const auto characters = std::min<size_t>(key_expression_.size(), kMaxShortString);
        header[kLongKeyType] = EntryType(key_fields_, 0);
        TzfMemory::WriteWord(header.data(), kLongKeyLength, EntryLength(key_fields_, 0));
        TzfMemory::WriteWord(header.data(), kLongExpressionLength,
                             static_cast<uint16_t>(characters));
        for (size_t i = 0; i < characters; ++i) {
            TzfMemory::WriteWord(header.data(), kLongExpression + 2 * i,
                                 static_cast<uint16_t>(key_expression_[i]));
        }
        end = kLongExpression + 2 * characters;
    } else {
        const auto bytes = static_cast<size_t>(kKeyFieldEntrySize * key_field_count_);
        std::memcpy(header.data() + kLongEntries, key_fields_.data(), bytes);
        end = kLongEntries + bytes;
    }
    TzfMemory::WriteWord(header.data(), end, static_cast<uint16_t>(key_buffer_size_));
    // Starts at the expression flag, byte 5, and so leaves the key count in bytes 0 to 3 and the
    // depth in byte 4 alone.
    tree_->WriteUserHeader(kLongExpressionFlag, header.data() + kLongExpressionFlag,
                           static_cast<int32_t>(header.size()) - kLongExpressionFlag);
}

bool TZadIndexFile::ReadHeader() {
    SetPlaces();
    TZadKeyFieldList fields{};
    if (!LongForm()) {
        uint8_t header[kShortHeaderSize];
        if (!tree_->ReadUserHeader(0, header, kShortHeaderSize)) return false;
        std::memcpy(fields.data(), header + kShortDescription, kShortKeyFieldListSize);
        const uint8_t* marker = header + kUniqueMarkerEntry * kKeyFieldEntrySize;
        // The mark only turns unique_ on. A short header without it leaves the value that was set
        // before.
        if (TzfMemory::ReadWord(marker, 0) == 0 && TzfMemory::ReadWord(marker, 2) == 0 &&
            marker[4] == kUniqueMarkerType) {
            unique_ = true;
        }
        key_fields_ = fields;
        key_fields_stamp_ = NextKeyFieldsStamp();
        key_buffer_size_ = TzfMemory::ReadWord(header, kShortKeyBufferSize);
        // Counting ends at a zero column, so the mark of a unique index, which is copied into
        // key_fields_ with the rest, is not counted as a field.
        key_field_count_ = static_cast<int16_t>(zad::KeyFieldCount(key_fields_, kMaxKeyFields - 1));
        expression_ = IsExpressionKey(key_fields_);
        key_expression_.clear();
        if (expression_) {
            // The text lies inside the 50 bytes the header keeps.
            const size_t length = std::min<size_t>(
                header[kExpressionTextOffset], kShortKeyFieldListSize - kExpressionTextOffset - 1);
            key_expression_ = rtl::AnsiToWide(AnsiString(
                reinterpret_cast<const char*>(header + kExpressionTextOffset + 1), length));
        }
    } else {
        // The fixed part is read first because its flag and field count decide the layout and
        // length of what follows.
        uint8_t fixed[kLongEntries];
        if (!tree_->ReadUserHeader(0, fixed, kLongEntries)) return false;
        const bool expression = fixed[kLongExpressionFlag] != 0;
        const auto fieldCount = static_cast<int16_t>(TzfMemory::ReadWord(fixed, kLongFieldCount));
        int32_t end;
        WideString text;
        if (expression) {
            // Holds bytes 9 to 13: type, length and character count. Offsets into it are therefore
            // header offsets less kLongKeyType.
            uint8_t head[kLongExpression - kLongKeyType];
            if (!tree_->ReadUserHeader(kLongKeyType, head, sizeof head)) return false;
            const uint16_t characters =
                TzfMemory::ReadWord(head, kLongExpressionLength - kLongKeyType);
            std::vector<uint8_t> bytes(2 * size_t{characters});
            if (!tree_->ReadUserHeader(kLongExpression, bytes.data(), 2 * characters)) return false;
            for (size_t i = 0; i < characters; ++i) {
                text.push_back(static_cast<char16_t>(TzfMemory::ReadWord(bytes.data(), 2 * i)));
            }
            // Rebuilds the in-memory form of an expression key: the special column number, length,
            // type, and the text as an ANSI short string. key_expression_ takes the wide text as
            // read, so it does not depend on that conversion.
            TzfMemory::WriteWord(fields.data(), 0, kExpressionKeyColumn);
            TzfMemory::WriteWord(fields.data(), 2,
                                 TzfMemory::ReadWord(head, kLongKeyLength - kLongKeyType));
            fields[4] = head[0];
            TzfMemory::WriteShortString(fields.data(), kExpressionTextOffset, kMaxShortString,
                                        rtl::WideToAnsi(text));
            end = kLongExpression + 2 * characters;
        } else {
            // The count comes from the file and sets how many bytes are read into fields, so it
            // must stay within the list. A stored value above 32767 turns negative in the cast and
            // is refused too.
            if (fieldCount < 0 || fieldCount > kMaxKeyFields) return false;
            if (!tree_->ReadUserHeader(kLongEntries, fields.data(),
                                       kKeyFieldEntrySize * fieldCount)) {
                return false;
            }
            end = kLongEntries + kKeyFieldEntrySize * fieldCount;
        }
        uint8_t size[2];
        if (!tree_->ReadUserHeader(end, size, 2)) return false;
        // The description members change only after every read has succeeded. The size test at the
        // end can still fail after that, and Open then closes the tree again.
        key_fields_ = fields;
        key_fields_stamp_ = NextKeyFieldsStamp();
        expression_ = expression;
        unique_ = fixed[kLongUniqueFlag] != 0;
        key_field_count_ = fieldCount;
        key_expression_ = text;
        key_buffer_size_ = TzfMemory::ReadWord(size, 0);
    }
    // The tree's keys are the key buffers: a size that differs would let
    // the tree copy past the buffers it is given.
    return key_buffer_size_ >= 4 && key_buffer_size_ == tree_->KeyLength();
}

// Enters read access even when the file is already open, and leaves it before returning. Any
// failure to open the tree or read its header gives the same read error code and sets failed_.
int16_t TZadIndexFile::Open() {
    if (access_ != nullptr) {
        if (const int16_t result = access_->BeginAccess(false); result != 0) return result;
    }
    TAccessScope scope(access_, false);
    if (open_) return 0;
    tree_->Open(rtl::AnsiToWide(storage_name_), read_only_, exclusive_);
    // Filled only when the tree did not open; a successful open clears what an earlier attempt
    // left.
    refused_link_ = tree_->IsOpen() ? AnsiString() : tree_->Storage()->FileSystem()->RefusedLink();
    if (!tree_->IsOpen() || tree_->Error() != kBTreeOk || !ReadHeader()) {
        if (tree_->IsOpen()) tree_->Close();
        failed_ = true;
        return -kMsgReadError;
    }
    tree_->SetCompare(compare_, compare_ != nullptr ? CompareThunk : nullptr, true);
    open_ = true;
    failed_ = false;
    return 0;
}

int16_t TZadIndexFile::Close() {
    if (!open_) return 0;
    // Pointers handed out by KeyBuffer end here, so a caller must fetch them again after the index
    // is reopened.
    for (auto& buffer : key_buffers_) buffer.reset();
    tree_->Close();
    open_ = false;
    // The tree's error is read after it has closed. The index counts as closed even when an error
    // is reported.
    const int16_t error = tree_->Error();
    if (error != kBTreeOk) ReportError(kMsgCloseError);
    return static_cast<int16_t>(-error);
}

// A closed or read-only index has nothing to write and answers 0.
int16_t TZadIndexFile::Flush() {
    if (read_only_ || !open_) return 0;
    tree_->Flush();
    return static_cast<int16_t>(-tree_->Error());
}

int16_t TZadIndexFile::Clear() {
    // Any failure to open becomes -1 here; the code Open gave is not passed on.
    if (!open_ && (Open() != 0 || !open_)) return -1;
    tree_->Empty();
    // Empties the header values along with the tree, to the same depth and count CreateStorage
    // gives a new index.
    WriteTreeDepth(1);
    WriteKeyCount(0);
    return 0;
}

void TZadIndexFile::WriteTreeDepth(int32_t depth) {
    const auto byte = static_cast<uint8_t>(depth);
    tree_->WriteUserHeader(depth_place_, &byte, 1);
}

void TZadIndexFile::WriteKeyCount(int32_t count) {
    uint8_t bytes[4];
    TzfMemory::WriteInteger(bytes, 0, count);
    tree_->WriteUserHeader(count_place_, bytes, 4);
}

// A closed index or a failed read also gives 0. An insertion that compares this with the tree's
// depth then writes the depth afresh.
int32_t TZadIndexFile::ReadTreeDepth() {
    uint8_t byte = 0;
    return open_ && tree_->ReadUserHeader(depth_place_, &byte, 1) ? byte : 0;
}

// 0 stands for an empty index as well as for a closed one or a failed read, so it does not prove
// that there are no keys.
int32_t TZadIndexFile::ReadKeyCount() {
    uint8_t bytes[4];
    return open_ && tree_->ReadUserHeader(count_place_, bytes, 4) ? TzfMemory::ReadInteger(bytes, 0)
                                                                  : 0;
}

void TZadIndexFile::ReportError(int16_t code) {
    if (access_ != nullptr) access_->ReportError(code, index_name_);
}

// Returns 0 when the tree did the operation, 1 when it answered that there is none, and a negative
// code on failure. key is the caller's buffer of key_buffer_size_ bytes, which the tree works on
// directly.
int16_t TZadIndexFile::Run(TOperation operation, uint8_t* key) {
    if (!open_) {
        // Open enters and leaves its own read access, so this comes before the operation enters
        // the access it needs.
        Open();
        if (!open_) return -1;
    }
    const bool insertion =
        operation == TOperation::kInsert || operation == TOperation::kInsertForWrite;
    const bool changing = insertion || operation == TOperation::kDelete;
    // A tree without nodes has no key to find, step to or delete, so the answer is 1 without
    // entering the table's access. Insertions go on, as they may add the first key.
    if (!insertion && (tree_->NodeCount() == 0 || tree_->Depth() == 0)) return 1;
    // kInsert enters read access only; kInsertForWrite is the same tree call under write access.
    // The caller's choice between Insert and InsertForWrite decides which one is entered.
    const bool write = operation == TOperation::kDelete || operation == TOperation::kInsertForWrite;
    if (access_ != nullptr) {
        if (const int16_t result = access_->BeginAccess(write); result != 0) return result;
    }
    int16_t result;
    {
        TAccessScope scope(access_, write);
        // The stored depth is read before the insertion, so that the header byte is written only
        // when it differs from the tree's depth afterwards.
        const int32_t depth = insertion ? ReadTreeDepth() : 0;
        uint8_t answer;
        switch (operation) {
            case TOperation::kInsert:
            case TOperation::kInsertForWrite:
                answer = tree_->Insert(key);
                break;
            case TOperation::kDelete:
                answer = tree_->Delete(key);
                break;
            case TOperation::kFirst:
                answer = tree_->First(key);
                break;
            case TOperation::kLast:
                answer = tree_->Last(key);
                break;
            case TOperation::kNext:
                answer = tree_->Next(key);
                break;
            case TOperation::kPrior:
                answer = tree_->Prior(key);
                break;
            default:
                answer = tree_->FindNearest(key);
                break;
        }
        if (insertion && tree_->Depth() != depth) WriteTreeDepth(tree_->Depth());
        switch (answer) {
            case kBTreeDone:
                result = 0;
                break;
            case kBTreeNone:
                result = 1;
                break;
            case kBTreeFailed:
                ReportError(changing ? kMsgIndexWriteError : kMsgIndexReadError);
                // A damaged node is reported in addition to the plain error and after it, the
                // order IZadIndexAccess describes.
                if (tree_->Error() == kBTreeDamagedNode && access_ != nullptr) {
                    access_->ReportDamage(index_name_);
                }
                result = static_cast<int16_t>(-tree_->Error());
                break;
            default:
                result = -1;
                break;
        }
    }
    // The count moves only when the tree reported the change as done. An answer of 1 or a failure
    // leaves it as it was.
    if (result == 0 && changing) {
        // A counter: a damaged count at an edge of int32 wraps.
        const auto count = static_cast<uint32_t>(ReadKeyCount());
        WriteKeyCount(
            static_cast<int32_t>(operation == TOperation::kDelete ? count - 1 : count + 1));
    }
    return result;
}

int16_t TZadIndexFile::Insert(const uint8_t* key) {
    // The cast only fits the key to Run's shared parameter. InsertKeys hands a const pointer to
    // the same tree call.
    return Run(TOperation::kInsert, const_cast<uint8_t*>(key));
}

int16_t TZadIndexFile::InsertForWrite(const uint8_t* key) {
    return Run(TOperation::kInsertForWrite, const_cast<uint8_t*>(key));
}

// Inserts a batch under one access and writes depth and key count once at the end instead of once
// per key. The first failure stops the batch, while the keys inserted before it stay in the tree
// and are counted.
int16_t TZadIndexFile::InsertKeys(std::span<const uint8_t* const> keys, bool write,
                                  IZadKeyCompare* compare,
                                  const std::function<void()>& inserted) {
    if (keys.empty()) return 0;
    if (!open_) {
        Open();
        if (!open_) return -1;
    }
    if (access_ != nullptr) {
        if (const int16_t result = access_->BeginAccess(write); result != 0) return result;
    }
    TAccessScope scope(access_, write);
    // The other comparison serves this batch only. The loop is left by break and not by return, so
    // the index's own comparison is set again below after a failed key as well.
    if (compare != nullptr) tree_->SetCompare(compare, CompareThunk, true);
    const int32_t depth = ReadTreeDepth();
    // Counts only the keys the tree took. Of five keys where the third answers kBTreeNone, added
    // ends at 4, but inserted is called five times.
    uint32_t added = 0;
    int16_t result = 0;
    for (const uint8_t* key : keys) {
        const uint8_t answer = tree_->Insert(key);
        if (answer == kBTreeDone) {
            ++added;
        } else if (answer == kBTreeFailed) {
            ReportError(kMsgIndexWriteError);
            result = static_cast<int16_t>(-tree_->Error());
            break;
        } else if (answer != kBTreeNone) {
            result = -1;
            break;
        }
        if (inserted) inserted();
    }
    if (compare != nullptr) tree_->SetCompare(compare_, compare_ != nullptr ? CompareThunk : nullptr, true);
    // Runs after a failure too, since the keys before it may already have changed the depth.
    if (tree_->Depth() != depth) WriteTreeDepth(tree_->Depth());
    // A counter: a damaged count at an edge of int32 wraps.
    if (added != 0) WriteKeyCount(static_cast<int32_t>(static_cast<uint32_t>(ReadKeyCount()) + added));
    return result;
}

int16_t TZadIndexFile::Delete(const uint8_t* key) {
    return Run(TOperation::kDelete, const_cast<uint8_t*>(key));
}

int16_t TZadIndexFile::First(uint8_t* key) {
    return Run(TOperation::kFirst, key);
}

int16_t TZadIndexFile::Last(uint8_t* key) {
    return Run(TOperation::kLast, key);
}

int16_t TZadIndexFile::Next(uint8_t* key) {
    return Run(TOperation::kNext, key);
}

int16_t TZadIndexFile::Prior(uint8_t* key) {
    return Run(TOperation::kPrior, key);
}

int16_t TZadIndexFile::FindKey(uint8_t* key) {
    return Run(TOperation::kFindKey, key);
}

// For a caller that finds a walk over the tree cannot be right: it records the error, then the
// damage, and hands back the code to return.
int16_t TZadIndexFile::WalkDamaged() {
    if (access_ != nullptr) {
        access_->ReportError(kMsgReadError, storage_name_);
        access_->ReportDamage(storage_name_);
    }
    return -kMsgReadError;
}

int64_t TZadIndexFile::EntryCapacity() {
    if (!open_) return 0;
    // An upper bound on the entries: 300 nodes of at most 40 entries give 12,000. The product is
    // taken in 64 bits because two int32 factors can exceed int32, and a negative node count is
    // taken as 0.
    return int64_t{std::max(tree_->NodeCount(), 0)} * std::max(tree_->MaxEntries(), 1);
}

bool TZadIndexFile::IsExpressionIndex() const {
    return open_ && EntryColumn(key_fields_, 0) == kExpressionKeyColumn;
}

bool TZadIndexFile::IsKeyFieldAscending(int n) const {
    // A closed index or a field number outside the list also gives false, so false alone does not
    // mean descending.
    if (!open_ || n < 1 || n > kMaxKeyFields) return false;
    return (EntryColumn(key_fields_, n - 1) & kKeyFieldDescending) == 0;
}

int TZadIndexFile::KeyFieldLength(int n) const {
    // -1 marks a closed index or a number outside the list; a number inside the list but behind
    // the last field gives whatever length its entry holds.
    if (!open_ || n < 1 || n > kMaxKeyFields) return -1;
    return EntryLength(key_fields_, n - 1);
}

int TZadIndexFile::KeyFieldType(int n) const {
    if (!open_ || n < 1 || n > kMaxKeyFields) return kFieldNotThere;
    return EntryType(key_fields_, n - 1);
}

int TZadIndexFile::KeyFieldNumber(int n) const {
    if (!open_ || n < 1 || n > kMaxKeyFields) return 0;
    return EntryColumn(key_fields_, n - 1) & ~kKeyFieldDescending;
}

uint8_t* TZadIndexFile::KeyBuffer(int i) {
    if (i < 0 || i >= static_cast<int>(key_buffers_.size()) || key_buffer_size_ <= 0)
        return nullptr;
    // Buffers made before the header gave another key size are made again.
    if (key_buffers_size_ != key_buffer_size_) {
        for (auto& buffer : key_buffers_) buffer.reset();
        // The size is remembered for all buffers together, so a change drops every one of them and
        // not just the one asked for.
        key_buffers_size_ = key_buffer_size_;
    }
    std::unique_ptr<uint8_t[]>& buffer = key_buffers_[static_cast<size_t>(i)];
    // Made on first use and filled with zeros. Later calls return the same buffer with its
    // contents; the index file owns it, and the caller must not free it.
    if (!buffer) buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(key_buffer_size_));
    return buffer.get();
}

void TZadIndexFile::Refresh() {
    // Not the tree's own Refresh, which DropCachedPages calls: this one has the tree discard its
    // changes. Mixing up the two would lose pending work.
    tree_->DiscardChanges();
}

void TZadIndexFile::DropCachedPages() {
    tree_->Refresh();
}

void TZadIndexFile::ReopenFile() {
    tree_->ReopenShared();
}

}  // namespace zad
