// The relation's index half: naming indexes, building and comparing keys,
// search keys from texts and values, creating, filling, loading and dropping
// indexes, and ordering bookmarks by keys.
//
// A key-field list entry (key_field_list.h) names its field by a reference:
//
//   0xFFFF (first entry)   an expression key; the text at byte 10
//   bit 14 set, 15 clear   a language variable: the low 14 bits
//   otherwise              a column (bits 0..14); bit 15: descending
//
// Entry type 25 is a key-only type of relation tables: the record's n-th
// 32-bit value is a RecordId of the n-th column's link target, and the key
// holds that target record's number (the target's record count + 1 when it
// is not there).
//
// Key descriptions and key bytes come from index files, which anyone with
// write access to a data folder can change: every walk over a list stops at
// 256 entries and at the end of the key buffer, and every text length read
// from a key is clamped to its field.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include "engine/language/calculation.h"
#include "engine/language/column_type_names.h"
#include "engine/language/easy_types.h"
#include "engine/language/engine_table.h"
#include "engine/language/field_values.h"
#include "engine/language/relation.h"
#include "engine/language/relation_list.h"
#include "engine/language/services.h"
#include "engine/storage/bookmark_list.h"
#include "engine/storage/bulk_memory.h"
#include "engine/storage/collation.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/file_system.h"
#include "engine/storage/foundation_helpers.h"
#include "engine/storage/index_file.h"
#include "engine/storage/number_text.h"
#include "engine/storage/rounding.h"
#include "engine/storage/string_utils.h"
#include "engine/storage/zf_memory.h"

namespace zad {

namespace {

// Message numbers for SetError. Methods that fail return the same number negated, so a result
// below zero is an error and zero or more is success or a slot number: CreateIndex sets 116, for
// instance, only as a message, while CanDropIndex returns it as -116. Some places turn a negative
// result back into its message by negating it again, so a new code must stay positive here.
constexpr int16_t kMsgKeyNotInsertable = 4;
constexpr int16_t kMsgKeyTooLong = 11;
constexpr int16_t kMsgNoKey = 19;
constexpr int16_t kMsgIndexAlreadyOpen = 23;
constexpr int16_t kMsgBadIndex = 28;
constexpr int16_t kMsgNotUnique = 30;
constexpr int16_t kMsgOutOfRange = 43;
constexpr int16_t kMsgNotANumber = 46;
constexpr int16_t kMsgIndexDamaged = 95;
constexpr int16_t kMsgIndexInUse = 116;
constexpr int16_t kMsgNoIndexRight = 149;

// What IndexNameToNumber answers for a name it does not know. It lies outside both ranges the
// method can return, the numbers 1 to 9 and the three negative ones below, so callers can compare
// against it directly.
constexpr int16_t kUnknownIndexName = -9999;
// Fixed numbers for the three special indexes. They are not slots: ResolveIndexNumber turns them
// into the slots the relation keeps in RecordNumberIndex, IdIndex and PrimaryIndex.
constexpr int16_t kRecordNumberIndexNumber = -1;
constexpr int16_t kIdIndexNumber = -2;
constexpr int16_t kPrimaryIndexNumber = -3;

// The kinds GetIndexNameKind tells apart by the name alone. The kind selects the folder and file
// system of the index file, and decides which rights are needed to create the index or drop it.
constexpr int32_t kKindNone = 0;
constexpr int32_t kKindUser = 1;
constexpr int32_t kKindTemporary = 2;
constexpr int32_t kKindSystem = 3;
constexpr int32_t kKindReserved = 4;

// The top two bits of a reference. Masking with both and comparing with bit 14 alone accepts
// 0x4005 as variable 5 but refuses 0xC005, which is a descending reference to a column.
constexpr uint16_t kVariableMask = 0xC000;
constexpr uint16_t kVariableBit = 0x4000;
constexpr uint16_t kColumnMask = 0x7FFF;
constexpr uint16_t kVariableNumberMask = 0x3FFF;

// Every key starts with its record number as four bytes, so the first field lies at offset 4. Code
// that walks a key must begin its offset here and add each entry's length, including those of
// fields it skips.
constexpr int kKeyHeader = 4;  // the record number before the fields
constexpr int kMaxTextKeyParts = 10;
constexpr int kShortTextField = 256;  // data bytes up to which a text keeps a length byte
constexpr size_t kLevel1TableName = 8;
constexpr size_t kTableNameLength = 40;
constexpr int32_t kMaxTempIndexes = 99;
constexpr int32_t kFieldListLimit = 10;
// Serves two purposes: the ceiling for numbers clamped to 32 bits, and the record number that
// marks a search key as an upper bound. KeyFromText recognises bounds by comparing its recNo with
// this value and with kLowerBound.
constexpr int32_t kUpperBound = std::numeric_limits<int32_t>::max();
constexpr int32_t kLowerBound = 1;
// Memory budget of one sorted run in FillIndexFile, 64 MiB. A larger table is filled in several
// runs, each of them sorted and inserted before the next is read.
constexpr size_t kFillRunBytes = size_t{64} << 20;
// Besides its bytes: its place in the sorted list, the sort's buffer and the insert order
// (the sort also moves the keys through a copy of the run for a moment).
constexpr size_t kFillBytesPerKey = 40;
constexpr int32_t kNodesPerBatch = 100;
constexpr int32_t kKeyAsTextFields = 10;
constexpr size_t kExpressionCompareBytes = 255;
constexpr uint8_t kHighestEnumOrdinal = 15;

// One decoded entry of a key-field list. The tests on Ref overlap, so order matters: the
// expression mark 0xFFFF also has the descending bit set, which Descending() excludes, and
// Column() strips bit 15 only, so for a variable such as 0x4003 it gives 16387. Callers ask
// IsVariable() or check the column range before they use Column().
struct TEntry {
    uint16_t Ref = 0;
    uint16_t Length = 0;
    uint8_t Type = 0;

    bool IsEnd() const { return Ref == 0; }
    bool IsExpression() const { return Ref == kExpressionKeyColumn; }
    bool IsVariable() const { return (Ref & kVariableMask) == kVariableBit; }
    bool Descending() const { return !IsExpression() && (Ref & kKeyFieldDescending) != 0; }
    int32_t Column() const { return Ref & kColumnMask; }
};

// Reads the entry's words byte by byte, low byte first, so neither alignment nor the machine's
// byte order matters. The bytes 02 80 give Ref 0x8002, a descending reference to column 2. The
// index i is not checked, so callers keep it below kMaxKeyFields.
TEntry EntryAt(const TZadKeyFieldList& list, int i) {
    const uint8_t* entry = list.data() + static_cast<size_t>(i) * kKeyFieldEntrySize;
    TEntry e;
    e.Ref = static_cast<uint16_t>(entry[0] | entry[1] << 8);
    e.Length = static_cast<uint16_t>(entry[2] | entry[3] << 8);
    e.Type = entry[4];
    return e;
}

// Looks at the first word alone, because an expression takes the whole list: its text follows in
// the same bytes. Code must ask this before it decodes later entries, which would otherwise be
// read out of the expression's text.
bool IsExpressionList(const TZadKeyFieldList& list) {
    return TzfMemory::ReadWord(list.data(), 0) == kExpressionKeyColumn;
}

WideString ExpressionText(const TZadKeyFieldList& list) {
    return rtl::AnsiToWide(TzfMemory::ReadShortString(list.data(), kExpressionTextOffset));
}

// The bytes of an expression key's field: its entry's length, within the
// 256 the key keeps for it.
int ExpressionFieldLength(const TZadKeyFieldList& list) {
    return std::min<int>(EntryAt(list, 0).Length, kExpressionKeyLength);
}

int32_t RecNoOf(const uint8_t* key) {
    return TzfMemory::ReadInteger(key, 0);
}

// Compares after folding both characters by UpCaseLatin1, one byte at a time. The size check comes
// first and is needed, since std::equal here takes its length from a alone.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return UpCaseLatin1(x) == UpCaseLatin1(y);
           });
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The extension with its dot; empty when the name has none.
std::string_view ExtensionOf(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return name.substr(dot);
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Answers 0 for an empty text or one with something other than digits, so callers can treat 0 as
// "no number". Large values stop at the 32-bit maximum instead of wrapping: "2147483648" gives
// 2147483647. The 64-bit intermediate holds ten times that maximum plus a digit.
int32_t NumberOf(std::string_view digits) {
    if (!AllDigits(digits)) return 0;
    int64_t n = 0;
    for (char c : digits) n = std::min<int64_t>(n * 10 + (c - '0'), kUpperBound);
    return static_cast<int32_t>(n);
}

bool IsTextType(int type) {
    return type == kColumnString || type == kColumnChar || type == kColumnWideString;
}

// "#n", the name of an index that has none.
AnsiString NumberName(int n) {
    AnsiString text = "#";
    text += std::to_string(n);
    return text;
}

// ":n", a length in a field-list text.
AnsiString LengthSuffix(int n) {
    AnsiString text = ":";
    text += std::to_string(n);
    return text;
}

// Three-way order by < alone. When neither side is less the answer is 0, so a floating-point NaN
// ties with every number; that is why HasFixedOrder leaves floats out.
template <typename T>
int Order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Ends a read, write or table lock on every way out.
class TLockScope {
public:
    // The kinds of lock the scope can take. The constructor starts the lock and keeps its result;
    // callers must look at Result() before they go on, because a refused lock leaves a scope that
    // holds nothing.
    enum class TKind { kRead, kWrite, kTable };
    TLockScope(TZadRelation& relation, TKind kind) : relation_(relation), kind_(kind) {
        switch (kind_) {
            case TKind::kRead:
                result_ = relation_.BeginRead();
                break;
            case TKind::kWrite:
                result_ = relation_.BeginWrite();
                break;
            case TKind::kTable:
                result_ = relation_.LockTable();
                break;
        }
    }
    ~TLockScope() {
        // A negative result means the lock was not obtained, so ending it here would release a
        // bracket that belongs to someone else.
        if (result_ < 0) return;
        switch (kind_) {
            case TKind::kRead:
                relation_.EndRead();
                break;
            case TKind::kWrite:
                relation_.EndWrite();
                break;
            case TKind::kTable:
                relation_.UnlockTable();
                break;
        }
    }
    TLockScope(const TLockScope&) = delete;
    TLockScope& operator=(const TLockScope&) = delete;
    int16_t Result() const { return result_; }

private:
    TZadRelation& relation_;
    TKind kind_;
    int16_t result_ = 0;
};

// Marks the relation's index walk as holding its read bracket (the index
// file's callbacks then take none of their own) and puts the mark back as it
// was on every way out.
class TWalkHoldsReadScope {
public:
    // The earlier mark is saved rather than assumed false, so that a walk started inside another
    // walk leaves the outer one's mark set when it ends.
    explicit TWalkHoldsReadScope(TZadRelation& relation)
        : relation_(relation), before_(relation.IndexWalkHoldsRead()) {
        relation_.SetIndexWalkHoldsRead(true);
    }
    ~TWalkHoldsReadScope() { relation_.SetIndexWalkHoldsRead(before_); }
    TWalkHoldsReadScope(const TWalkHoldsReadScope&) = delete;
    TWalkHoldsReadScope& operator=(const TWalkHoldsReadScope&) = delete;

private:
    TZadRelation& relation_;
    bool before_;
};

// The session's sorter, or one of the relation's own when it has no
// session: the item limit and whatever another operation had in it are
// given back on every way out.
class TSorterScope {
public:
    // Takes the sorter over in a fixed order: the limit and the flag are read while they are still
    // the other operation's, then the state is pushed, then the new limit is set. The destructor
    // pops the state first and puts limit and flag back after it.
    TSorterScope(TZadServices* services, size_t limit) {
        if (services != nullptr) {
            sorter_ = &services->Sorter;
        } else {
            own_stack_ = std::make_unique<TZadStack>();
            own_sorter_ = std::make_unique<TZadSorter>(*own_stack_);
            sorter_ = own_sorter_.get();
        }
        saved_limit_ = sorter_->ItemLimit();
        saved_flag_ = sorter_->CompareFlag;
        sorter_->PushState();
        sorter_->SetItemLimit(limit);
    }
    ~TSorterScope() {
        sorter_->PopState();
        sorter_->SetItemLimit(saved_limit_);
        sorter_->CompareFlag = saved_flag_;
    }
    TSorterScope(const TSorterScope&) = delete;
    TSorterScope& operator=(const TSorterScope&) = delete;
    TZadSorter& Sorter() { return *sorter_; }

private:
    // Declared before the sorter that is built on it. Members are destroyed in reverse order, so
    // the sorter goes first and does not outlive its stack.
    std::unique_ptr<TZadStack> own_stack_;
    std::unique_ptr<TZadSorter> own_sorter_;
    TZadSorter* sorter_ = nullptr;
    size_t saved_limit_ = 0;
    uint8_t saved_flag_ = 0;
};

// What the sorter hands its comparison.
struct TSortKeys {
    TZadRelation* Relation;
    const TZadKeyFieldList* List;
    int32_t KeySize;
};

// The index's key order through a comparer made once for a fill.
class TFillCompare final : public IZadKeyCompare {
public:
    // Keeps a reference to the comparer, not a copy, so the comparer has to outlive the object.
    // FillIndexFile declares both as locals, the comparer first.
    explicit TFillCompare(const TZadKeyComparer& comparer) : comparer_(comparer) {}
    bool KeyLess(const uint8_t* a, const uint8_t* b, uint8_t& state) override {
        return comparer_.Before(a, b, state);
    }

private:
    const TZadKeyComparer& comparer_;
};

// Fits CompareKeys to the sorter's callback form. The sorter's first argument is not needed, and
// its flag takes the place of the duplicate mark.
bool SortKeyLess(void*, const uint8_t* x, const uint8_t* y, void* userData, uint8_t& flag) {
    const auto* keys = static_cast<const TSortKeys*>(userData);
    return keys->Relation->CompareKeys(x, y, flag, *keys->List, keys->KeySize);
}

// True when the text's first character opens a bracket that its last one
// closes ("(a) + (b)" is not enclosed); quoted text does not count.
bool EnclosedInBrackets(std::u16string_view text) {
    if (text.size() < 2 || text.front() != u'(' || text.back() != u')') return false;
    int32_t depth = 0;
    char16_t quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')' && --depth == 0) {
            return i + 1 == text.size();
        }
    }
    return false;
}

// Prepares one part of a search text. Trailing spaces go first, because they would hide a closing
// bracket, and again after the brackets are taken off: "(Smith ) " becomes "(Smith )", then "Smith
// ", then "Smith". Leading spaces stay.
WideString StripBrackets(std::u16string_view part) {
    WideString text(part);
    while (!text.empty() && text.back() == u' ') text.pop_back();
    if (text.size() >= 2 && text.front() == u'(' && text.back() == u')') {
        text = text.substr(1, text.size() - 2);
        while (!text.empty() && text.back() == u' ') text.pop_back();
    }
    return text;
}

}  // namespace

// ---- Index-file callbacks ------------------------------------------------------

int16_t TZadIndexCallbacks::BeginAccess(bool write) {
    if (write) return relation_.BeginWrite();
    return relation_.IndexWalkHoldsRead() ? int16_t{0} : relation_.BeginRead();
}

void TZadIndexCallbacks::EndAccess(bool write) {
    if (write) {
        relation_.EndWrite();
    } else if (!relation_.IndexWalkHoldsRead()) {
        relation_.EndRead();
    }
}

void TZadIndexCallbacks::ReportError(int16_t code, const rtl::AnsiString& text) {
    relation_.SetError(code, text);
}

// Damage goes to the relation's engine table when it has one. For a relation without one, such as
// one that AsEngineTable does not recognise, the report is dropped.
void TZadIndexCallbacks::ReportDamage(const rtl::AnsiString& text) {
    if (IZadEngineTable* table = AsEngineTable(&relation_)) table->DamageFound(text);
}

// The tree calls this for its comparisons. The comparer comes from a cache that For() keeps valid,
// so the key-field list is not decoded again for every pair of keys.
bool TZadIndexCallbacks::KeyLess(const uint8_t* a, const uint8_t* b, uint8_t& state) {
    return comparer_.For(relation_, index_).Before(a, b, state);
}

// Returns the cached comparer as long as the relation, the stamp of the key fields and the session
// services are the ones it was made for. The comparer holds decoded fields and the services
// pointer, so a change in any of the three would make it compare by old rules. The returned
// reference is good until the next call that remakes it.
const TZadKeyComparer& TZadIndexComparer::For(TZadRelation& relation, const TZadIndexFile& index) {
    if (comparer_ && relation_ == &relation && stamp_ == index.KeyFieldsStamp() &&
        services_ == relation.Services) [[likely]] {
        return *comparer_;
    }
    // Made again out of line, so that the check above, which every
    // comparison of a walk or tree step runs, stays short.
    [&]() __attribute__((noinline)) {
        comparer_.emplace(relation, index.KeyFields(), index.KeyBufferSize());
        relation_ = &relation;
        stamp_ = index.KeyFieldsStamp();
        services_ = relation.Services;
    }();
    return *comparer_;
}

// ---- Names -----------------------------------------------------------------------

namespace {

// The table's name in index file names up to level 3.
AnsiString ShortTableName(TZadRelation& relation) {
    const AnsiString name = TZadRelation::TableNameFromFile(relation.GetFileName());
    const size_t dot = name.rfind('.');
    const AnsiString bare = dot == AnsiString::npos ? name : name.substr(0, dot);
    return bare.substr(0, relation.GetTableLevel() == 1 ? kLevel1TableName : kTableNameLength);
}

}  // namespace

// Turns an index number as programs give it into a slot. The numbers -1, -2 and -3 stand for the
// special indexes, 0 and other negatives for no index. Positive numbers count on from the highest
// special slot: with the special indexes in slots 0, 1 and 2, number 3 gives slot 5. The result is
// not checked against the slots in use.
int16_t TZadRelation::ResolveIndexNumber(int16_t n) {
    switch (n) {
        case 0:
            return kNoIndex;
        case kRecordNumberIndexNumber:
            return RecordNumberIndex;
        case kIdIndexNumber:
            return IdIndex;
        case kPrimaryIndexNumber:
            return PrimaryIndex;
        default:
            break;
    }
    if (n < 0) return kNoIndex;
    const int16_t highest =
        std::max({int16_t{RecordNumberIndex}, int16_t{IdIndex}, int16_t{PrimaryIndex}});
    return static_cast<int16_t>(highest + n);
}

// Builds the name by level: fixed "sys_" names above kLastSmallIndexLevel, the short table name
// with an extension up to it. Number 3 gives "sys_In3" or "<table>.in3". At the lower levels the
// primary index is the bare table name without an extension, and a number outside -3 to 9, or 0,
// gives an empty name.
AnsiString TZadRelation::IndexNumberToName(int16_t n) {
    const bool large = GetTableLevel() > kLastSmallIndexLevel;
    const AnsiString table = large ? AnsiString() : ShortTableName(*this);
    if (n >= 1 && n <= 9) {
        const char digit = static_cast<char>('0' + n);
        return large ? AnsiString("sys_In") + digit : table + ".in" + digit;
    }
    switch (n) {
        case kRecordNumberIndexNumber:
            return large ? AnsiString("sys_Inr") : table + ".inr";
        case kIdIndexNumber:
            return large ? AnsiString("sys_Id") : table + ".id";
        case kPrimaryIndexNumber:
            return large ? AnsiString("sys_Primary") : table;
        default:
            return {};
    }
}

// The reverse of IndexNumberToName for names with a recognisable form. At the higher levels the
// whole name must match; at the lower ones the extension alone counts, so the table part is not
// compared. A primary index at the lower levels has no extension and comes back as
// kUnknownIndexName.
int16_t TZadRelation::IndexNameToNumber(std::string_view name) {
    if (GetTableLevel() > kLastSmallIndexLevel) {
        if (EqualsNoCase(name, "sys_Inr")) return kRecordNumberIndexNumber;
        if (EqualsNoCase(name, "sys_Id")) return kIdIndexNumber;
        if (EqualsNoCase(name, "sys_Primary")) return kPrimaryIndexNumber;
        // The size test makes name[6] readable and keeps longer numbers out: "sys_In5" has 7
        // characters and gives 5, "sys_In12" is unknown here although GetIndexNameKind counts it
        // as a system name.
        if (name.size() == 7 && StartsNoCase(name, "sys_In") && name[6] >= '1' && name[6] <= '9') {
            return static_cast<int16_t>(name[6] - '0');
        }
        return kUnknownIndexName;
    }
    const std::string_view extension = ExtensionOf(name);
    if (EqualsNoCase(extension, ".inr")) return kRecordNumberIndexNumber;
    if (EqualsNoCase(extension, ".id")) return kIdIndexNumber;
    if (extension.size() == 4 && StartsNoCase(extension, ".in") && extension[3] >= '1' &&
        extension[3] <= '9') {
        return static_cast<int16_t>(extension[3] - '0');
    }
    return kUnknownIndexName;
}

// Classifies by the form of the name, without looking at open indexes. The order of the tests
// matters in both halves: the specific system names come before the reserved rest of "sys_", and
// ".$$i" is taken as a user index before the test that reads a "$" after the dot as temporary.
int32_t TZadRelation::GetIndexNameKind(std::string_view name) {
    if (GetTableLevel() > kLastSmallIndexLevel) {
        if (name.find('.') != std::string_view::npos) return kKindNone;
        if (StartsNoCase(name, "sys_")) {
            if (EqualsNoCase(name, "sys_Id") || EqualsNoCase(name, "sys_Inr")) return kKindSystem;
            // The part after "sys_In" must be a number above zero. "sys_In12" is a system index;
            // for "sys_Index" NumberOf("dex") gives 0, so it falls through to the reserved names.
            if (StartsNoCase(name, "sys_In") && NumberOf(name.substr(6)) > 0) return kKindSystem;
            return kKindReserved;
        }
        return StartsNoCase(name, "tmp") ? kKindTemporary : kKindUser;
    }
    const std::string_view extension = ExtensionOf(name);
    if (extension.empty() || EqualsNoCase(extension, ".ind") || EqualsNoCase(extension, ".$$i")) {
        return kKindUser;
    }
    // Matches the form TempIndexName gives at the lower levels, a dot, a dollar sign and two more
    // characters, such as ".$07".
    if (extension.size() == 4 && extension[1] == '$') return kKindTemporary;
    if (IndexNameToNumber(name) != kUnknownIndexName) return kKindSystem;
    return kKindNone;
}

// Number 7 gives "tmp007" at the higher levels and "<table>.$07" at the lower ones.
// TempIndexNumber reads back three digits or two from the same places, so both methods and
// kMaxTempIndexes have to change together.
AnsiString TZadRelation::TempIndexName(int32_t n) {
    char digits[16];
    if (GetTableLevel() > kLastSmallIndexLevel) {
        std::snprintf(digits, sizeof digits, "tmp%.3d", static_cast<int>(n));
        return digits;
    }
    std::snprintf(digits, sizeof digits, ".$%.2d", static_cast<int>(n));
    return ShortTableName(*this) + digits;
}

// Takes the digits by their position and does not check the prefix, so the caller must already
// know that the name is a temporary one. A text without digits in that place gives 0, which
// CreateTempIndex does not use as a number.
int32_t TZadRelation::TempIndexNumber(std::string_view name) {
    if (GetTableLevel() > kLastSmallIndexLevel) {
        return name.size() >= 4 ? NumberOf(name.substr(3, 3)) : 0;
    }
    const std::string_view extension = ExtensionOf(name);
    return extension.size() >= 3 ? NumberOf(extension.substr(2, 2)) : 0;
}

// Adds ".ind" at the lower levels when the name has no extension. At the higher levels the name
// stays bare here, and GetIndexStorageName adds the extension itself.
AnsiString TZadRelation::IndexFileName(std::string_view name) {
    if (GetTableLevel() > kLastSmallIndexLevel || !ExtensionOf(name).empty()) {
        return AnsiString(name);
    }
    return AnsiString(name) + ".ind";
}

// Completes the name by IndexFileName before it compares, so at the lower levels "ByName" finds
// the slot of "ByName.ind". The comparison is the engine's short OEM collation. No match gives the
// negated message number, so callers test for a result of 0 or more.
int16_t TZadRelation::IndexNumberOfFile(std::string_view fileName) {
    const AnsiString wanted = IndexFileName(fileName);
    for (int16_t n = std::max<int16_t>(GetFirstIndexNumber(), 0);
         n <= GetIndexCount() && n < kIndexSlotTableSize; ++n) {
        const TZadIndexFile* file = GetIndexFile(n);
        if (file != nullptr && CollateCompareOemShort(file->IndexName(), wanted) == 0) return n;
    }
    return -kMsgIndexMissing;
}

// Refuses names that would change the path they are joined to: separators, a drive colon, a zero
// byte and "..". The methods that build, load or delete an index file ask this first, since the
// name may come from a table's files.
bool TZadRelation::IsPlainIndexName(std::string_view name) {
    if (name.empty()) return false;
    // The length 4 is given explicitly because the set contains a zero byte; without it the view
    // would end before that byte and zero bytes would go unnoticed.
    if (name.find_first_of(std::string_view("\\/:\0", 4)) != std::string_view::npos) return false;
    return name.find("..") == std::string_view::npos;
}

// Joins the folder of the name's kind with the file name. Above kLastSmallIndexLevel the index
// "ByName" of table "Orders" is stored as "Orders!ByName.ind", which keeps apart the equal index
// names of two tables in one folder. A name that is not plain gives an empty text.
AnsiString TZadRelation::GetIndexStorageName(std::string_view indexName) {
    if (!IsPlainIndexName(indexName)) return {};
    const AnsiString folder = GetPath(GetIndexNameKind(indexName));
    if (GetTableLevel() > kLastSmallIndexLevel) {
        return folder + GetTableName() + "!" + AnsiString(indexName) + ".ind";
    }
    return folder + IndexFileName(indexName);
}

// ---- Key-field lists ---------------------------------------------------------------

bool TZadRelation::IsKeyableType(int type) {
    return type != kColumnMemo && type != kColumnBlob && type != kColumnRelation &&
           type != kColumnWideMemo;
}

// Checks a list against the table's present columns before keys are built from it. Types must
// match the columns, and lengths must equal the column's size except for strings and wide strings,
// which a key may hold at another length. The sum must be above zero, within MaxKeyLength() and
// the same as KeyFieldsLength() gives, so that this walk and the one that sizes the buffer agree
// on where the list ends.
bool TZadRelation::ValidateKeyFields(const TZadKeyFieldList& list) {
    int64_t total = 0;
    for (int i = 0; i < kMaxKeyFields; ++i) {
        const TEntry e = EntryAt(list, i);
        if (e.IsEnd()) break;
        if (e.IsExpression()) {
            // After the two fields of a relation-table key the column word
            // FFFFh marks its 16-bit mask, which records do not hold.
            if (i >= 2 && e.Type == kColumnSmallInt && e.Length == 2 &&
                EntryAt(list, i - 1).Type == kKeyTypeRecordReference) {
                total += e.Length;
                continue;
            }
            // An expression is accepted as the first entry and nowhere else. It counts with its
            // fixed length whatever its entry says, and the walk stops because the following bytes
            // are its text.
            if (i != 0) return false;
            total = kExpressionKeyLength;
            break;
        }
        if (!IsKeyableType(e.Type)) return false;
        if (e.Type != kKeyTypeRecordReference) {
            const int32_t column = e.Column();
            // The tests come in this order because GetColumnDef needs a number within the table.
            // Variables are refused here, so a stored index cannot depend on a session's
            // variables, although BuildKey can fill such fields for a sort.
            if (e.IsVariable() || column < 1 || column > GetColumnCount()) return false;
            const TZadColumnDef* def = GetColumnDef(column);
            if (def->Type != e.Type) return false;
            if (!IsTextType(e.Type) || e.Type == kColumnChar) {
                if (e.Length != def->Size) return false;
            }
        }
        total += e.Length;
    }
    return total > 0 && total <= MaxKeyLength() &&
           total == KeyFieldsLength(list, kMaxKeyFields - 1);
}

// Writes a list back as text. An expression comes out in brackets. For columns, numbers with
// withNames gives "3" and without it "$3"; names come out as "Name" or "${Name}". A column the
// table does not have becomes "?" without a length, so a damaged description can still be shown.
// The limit is clamped to the entries a list can hold.
AnsiString TZadRelation::FormatFieldList(const TZadKeyFieldList& list, bool withNames,
                                         int32_t limit, int32_t lengthMode, bool numbers) {
    if (IsExpressionList(list)) {
        AnsiString text = "(";
        text += rtl::WideToAnsi(ExpressionText(list));
        text += ")";
        if (lengthMode > 0) text += LengthSuffix(EntryAt(list, 0).Length);
        return text;
    }
    AnsiString text;
    const int32_t entries = std::clamp(limit, 0, kMaxKeyFields);
    for (int i = 0; i < entries; ++i) {
        const TEntry e = EntryAt(list, i);
        if (e.IsEnd()) break;
        if (i > 0) text += ", ";
        if (e.Descending()) text += "-";
        const int32_t column = e.Column();
        if (column < 1 || column > GetColumnCount()) {
            text += "?";
            continue;
        }
        if (numbers) {
            if (!withNames) text += "$";
            text += std::to_string(column);
        } else if (withNames) {
            text += GetColumnName(column);
        } else {
            text += "${";
            text += GetColumnName(column);
            text += "}";
        }
        const int32_t size = GetColumnSize(column);
        // Mode 2 writes every column's length, mode 1 the ones that differ from the column's size,
        // mode 0 none. The number is in characters: a string entry of 21 bytes gives ":20" after
        // its length byte, a wide string of 42 bytes gives 42 / 2 - 1 = 20.
        if (lengthMode == 2 || (lengthMode == 1 && e.Length != size)) {
            int32_t characters = e.Length;
            if (e.Type == kColumnString) characters = e.Length - 1;
            if (e.Type == kColumnWideString) characters = e.Length / 2 - 1;
            text += LengthSuffix(characters);
        }
    }
    return text;
}

// For lists that no index holds. It stops after kFieldListLimit entries, while
// GetIndexDefinitionText shows up to kMaxKeyFields of them.
AnsiString TZadRelation::FieldListToText(const TZadKeyFieldList& list, bool withNames,
                                         int32_t lengthMode, bool numbers) {
    return FormatFieldList(list, withNames, kFieldListLimit, lengthMode, numbers);
}

AnsiString TZadRelation::GetIndexDefinitionText(int16_t n, bool withNames, int32_t lengthMode,
                                                bool numbers) {
    if (!EnsureIndexLoaded(n)) return {};
    return FormatFieldList(GetIndexFile(n)->KeyFields(), withNames, kMaxKeyFields, lengthMode,
                           numbers);
}

// Gives 0 for an index that cannot be loaded, so callers that size a buffer by it must treat 0 as
// failure.
int32_t TZadRelation::KeyBufferSizeOf(int16_t n) {
    return EnsureIndexLoaded(n) ? GetIndexFile(n)->KeyBufferSize() : 0;
}

// ---- Building keys -------------------------------------------------------------------

WideString TZadRelation::ExpressionSource(std::u16string_view text) {
    // The text of an expression key is written without the brackets that
    // enclose it in a field list, and from level 5 on with the "@" of the
    // classic language; headers of older programs may keep the brackets.
    if (EnclosedInBrackets(text)) text = text.substr(1, text.size() - 2);
    if (GetTableLevel() > kLastClassicLanguageLevel && !text.empty() &&
        text.front() == kClassicLanguagePrefix) {
        text.remove_prefix(1);
    }
    return WideString(text);
}

// Compiles each expression text once and keeps the result by that text. The entry is made before
// the compile, so a failure is remembered as well and later calls return it without another
// attempt. Exceptions of the compiler count as a failed compile, and Code is filled only on
// success.
const TZadRelation::TKeyExpression& TZadRelation::KeyExpressionCode(const WideString& text) {
    const auto found = keyExpressions_.find(text);
    if (found != keyExpressions_.end()) return found->second;
    TKeyExpression& entry = keyExpressions_[text];
    TZadCoder* coder = Services != nullptr ? Services->Coder() : nullptr;
    if (coder == nullptr) return entry;
    TZadTableSet tables{};
    std::string code;
    try {
        entry.Compiled = coder->Compile(0, static_cast<int16_t>(RelationNumber),
                                        ExpressionSource(text), tables, code) == 0;
    } catch (const rtl::Exception&) {
        entry.Compiled = false;
    }
    if (entry.Compiled) entry.Code = std::move(code);
    return entry;
}

// Evaluates the compiled expression on the record, converts the result to the key's type and
// writes it behind the record number. A missing solver, an error code or an exception during
// evaluation leaves the field as the caller cleared it, so those records tie and fall into
// record-number order.
void TZadRelation::WriteKeyExpression(const uint8_t* record, const TZadKeyFieldList& list,
                                      uint8_t* key, int32_t keySize) {
    // An expression that does not compile leaves its field zero, so every key
    // ties on it: an index loaded from a file keeps working in record-number
    // order. CreateIndex refuses such an expression before it makes a file.
    const TKeyExpression& expression = KeyExpressionCode(ExpressionText(list));
    TZadSolver* solver = Services != nullptr ? Services->Solver() : nullptr;
    if (!expression.Compiled || solver == nullptr) return;
    const TEntry e = EntryAt(list, 0);
    TZadVariant value;
    try {
        // An index expression is text of a file in the shared folder; the
        // text of a sort the caller gives is its own.
        TZadSandboxScope sandbox(solver, !sortingCallersText_);
        // The record is read, never written, by the evaluation.
        if (solver->EvaluateCodeOnRecord(static_cast<int16_t>(RelationNumber),
                                         const_cast<uint8_t*>(record), expression.Code, value,
                                         0) != 0) {
            return;
        }
        TZadVariant converted;
        const auto target = static_cast<uint16_t>(ColumnTypeToEasyType(e.Type));
        // When the conversion does not succeed the value keeps its own kind, and WriteFieldValue
        // gets it as it is. A null is not converted.
        if (value.Kind != target && !value.IsNull() &&
            solver->Convert(converted, value, true, target) == 0) {
            value = converted;
        }
    } catch (const rtl::Exception&) {
        return;
    }
    // The field may be shorter than the entry says when the buffer is small, so the length is also
    // limited by what lies behind the four header bytes.
    const int length = std::min(ExpressionFieldLength(list), keySize - kKeyHeader);
    WriteFieldValue({key, static_cast<size_t>(keySize)}, e.Type, kKeyHeader, value, GetTableLevel(),
                    false, length);
}

// Makes the key of one record: record number, then the fields one after another at the offsets
// given by the entries' lengths. Fields whose bytes have the same form in record and key are
// copied; others are read as a value, converted and written. The caller provides
// KeyBufferSize(list) bytes. A field that cannot be produced is passed over, and the result is
// still 0.
int16_t TZadRelation::BuildKey(const uint8_t* record, const TZadKeyFieldList& list, uint8_t* key,
                               int32_t recNo) {
    const int32_t keySize = KeyBufferSize(list, kMaxKeyFields - 1);
    TzfMemory::WriteInteger(key, 0, recNo);
    ClearKeyBuffer(key, keySize);
    if (IsExpressionList(list)) {
        WriteKeyExpression(record, list, key, keySize);
        return 0;
    }
    const int16_t level = GetTableLevel();
    const size_t recordSize = static_cast<size_t>(std::max(GetRecordSize(), 0));
    const TRecordView view{record, recordSize};
    const TRecordSpan keySpan{key, static_cast<size_t>(keySize)};
    const bool caretSwap = Services != nullptr && Services->CaretSwap != 0;
    TZadSolver* solver = Services != nullptr ? Services->Solver() : nullptr;
    int32_t offset = kKeyHeader;
    for (int i = 0; i < kMaxKeyFields; ++i) {
        const TEntry e = EntryAt(list, i);
        // Ends at the list's end or at the first field that would run over the buffer. With a key
        // size of 20, a field of 10 bytes at offset 12 is left out, since 12 + 10 is more than 20.
        if (e.IsEnd() || offset + e.Length > keySize) break;
        const int32_t at = offset;
        // Moved on before any continue below, so a skipped field still takes up its room and the
        // later ones keep the places at which the comparisons look for them.
        offset += e.Length;
        if (e.Type == kKeyTypeRecordReference) {
            // The record of a relation table is a row of 32-bit ids, so column 3 lies at (3 - 1) *
            // 4 = byte 8. The tests after it keep the read inside the record and make sure the key
            // field has room for the four bytes.
            const size_t place = (static_cast<size_t>(e.Column()) - 1) * 4;
            if (e.Column() < 1 || place + 4 > recordSize || e.Length < 4) continue;
            const int32_t id = TzfMemory::ReadInteger(record, place);
            const auto* link = e.Column() <= GetColumnCount()
                                   ? dynamic_cast<const TZadAdlColumnDef*>(GetColumnDef(e.Column()))
                                   : nullptr;
            if (link == nullptr) continue;
            const int16_t session = Services != nullptr ? Services->SessionNumber : 1;
            TRelationList& relations = TRelationList::Instance();
            if (!relations.IsOpen(session, link->LinkedRelation)) continue;
            TZadRelation* target = relations.GetRelationOf(session, link->LinkedRelation);
            // The id is replaced by the target's record number, so the key orders by position in
            // the target. An id that is not found gets the number after the last: with 100 records
            // in the target it becomes 101 and sorts behind the ones that are there.
            const int32_t found = target->RecNoOfInr(id);
            TzfMemory::WriteInteger(key, static_cast<size_t>(at),
                                    found > 0 ? found : target->GetRecordCount() + 1);
            continue;
        }
        const TZadColumnDef* def = nullptr;
        bool nullByte = false;
        if (!e.IsVariable()) {
            const int32_t column = e.Column();
            if (column < 1 || column > GetColumnCount()) continue;
            def = GetColumnDef(column);
            nullByte = def->HasNullIndicator();
            // The column must lie wholly inside the record before it is copied or read from the
            // buffer.
            if (def->Offset < 0 || static_cast<size_t>(def->Offset) + def->Size > recordSize) {
                continue;
            }
            const bool text = def->Type == kColumnString || def->Type == kColumnWideString;
            // The bytes can be copied when type and size agree. Texts are the exception while
            // caret swapping is on, because their content changes on the way into the key.
            if (def->Type == e.Type && def->Size == e.Length && !(text && caretSwap)) {
                // Up to level 3 a key holds the value without its null byte.
                const int32_t bytes =
                    level > kLastSmallIndexLevel ? e.Length : e.Length - (nullByte ? 1 : 0);
                std::memcpy(key + at, record + def->Offset,
                            static_cast<size_t>(std::max(bytes, 0)));
                continue;
            }
        }
        // The field's value goes through a conversion (the plain copy above
        // needs none).
        TZadVariant value;
        // No column definition means that the entry names a variable. Its value comes from the
        // session, so without services the field stays as it was cleared.
        if (def == nullptr) {
            if (Services == nullptr) continue;
            uint16_t flags = 0;
            if (Services->Variables.GetValue(e.Ref & kVariableNumberMask, 3, flags, value) != 0) {
                continue;
            }
        } else {
            ReadFieldValue(view, def->Type, static_cast<size_t>(def->Offset), value, level,
                           nullByte, def->Size);
        }
        // Swapped before the conversion and the write, so that the key holds the same form as the
        // search texts, which TextToKeyOrRecNo swaps as well. KeyToRecord swaps again on the way
        // back.
        if (value.Kind == kVariantString && caretSwap && IsTextType(e.Type)) {
            value.SetString(SwapCaretPartsW(value.Str));
        }
        const auto target = static_cast<uint16_t>(ColumnTypeToEasyType(e.Type));
        if (solver != nullptr && !value.IsNull() && !value.IsEmpty() && value.Kind != target) {
            TZadVariant converted;
            try {
                if (solver->Convert(converted, value, true, target) == 0) value = converted;
            } catch (const rtl::Exception&) {
                // The value is written as it is; a number that is none writes nothing.
            }
        }
        WriteFieldValue(keySpan, e.Type, static_cast<size_t>(at), value, level, nullByte, e.Length);
    }
    return 0;
}

// ---- Comparing keys -------------------------------------------------------------------

namespace {

// Key types held as a four-byte signed integer.
bool IsIntegerKeyType(int type) {
    switch (type) {
        case kColumnDate:
        case kColumnRecordId:
        case kColumnLink:
        case kColumnLongInt:
        case kKeyTypeRecordReference:
            return true;
        default:
            return false;
    }
}

// A field's order with its null byte around the order of its value bytes
// (compareValues(d), d being their count): from level 4 on a NULL orders
// by its null byte alone, below the null byte follows the value.
template <typename CompareValues>
inline int32_t CompareWithNullByte(int16_t level, const uint8_t* a, const uint8_t* b,
                                   bool hasNullByte, int32_t entryLength,
                                   CompareValues&& compareValues) {
    if (entryLength <= 0) return 0;
    const int32_t d = entryLength - (hasNullByte ? 1 : 0);
    if (hasNullByte && level > kLastSmallIndexLevel) {
        const uint8_t na = a[entryLength - 1];
        const uint8_t nb = b[entryLength - 1];
        if (na == kNullFlagNull || nb == kNullFlagNull) return int32_t{na} - int32_t{nb};
    }
    int32_t result = compareValues(d);
    if (result == 0 && hasNullByte && level <= kLastSmallIndexLevel) {
        result = int32_t{a[entryLength - 1]} - int32_t{b[entryLength - 1]};
    }
    return result;
}

// CompareKeyField of a field of an integer key type (IsIntegerKeyType), small
// enough to be compared in place where keys are compared most.
inline int32_t CompareIntegerKeyField(int16_t level, const uint8_t* a, const uint8_t* b,
                                      bool hasNullByte, int32_t entryLength) {
    return CompareWithNullByte(level, a, b, hasNullByte, entryLength, [a, b](int32_t d) {
        // With fewer than four value bytes the field counts as equal, so a short entry from a
        // damaged description is not read past its end.
        return d >= 4 ? Order(TzfMemory::ReadInteger(a, 0), TzfMemory::ReadInteger(b, 0)) : 0;
    });
}

// One field of two keys at the level, texts by the session's comparison
// (the engine's collation without a session). The field's own length decides
// how its text is held (a key written by BuildKey holds it in the form of
// that length), never the column's.
int32_t CompareKeyField(const TZadServices* services, int16_t level, const uint8_t* a,
                        const uint8_t* b, bool hasNullByte, int32_t entryLength, int type) {
    if (IsIntegerKeyType(type)) {
        return CompareIntegerKeyField(level, a, b, hasNullByte, entryLength);
    }
    return CompareWithNullByte(level, a, b, hasNullByte, entryLength, [&](int32_t d) {
        int32_t result = 0;
        switch (type) {
            case kColumnChar:
            case kColumnByte:
            case kColumnBoolean:
            case kColumnEnum:
                if (d >= 1) result = Order(a[0], b[0]);
                break;
            case kColumnString: {
                if (d < 1) break;
                const char* pa;
                const char* pb;
                int32_t la;
                int32_t lb;
                // A text field has three forms, chosen by d. One byte is a single character, where
                // zero means empty. Up to 256 bytes it starts with a length byte: in a field of 21
                // a stored length of 200 is cut to 20. Above that it starts with a length word: a
                // field of 300 holds up to 298 bytes. TextPrefix and FieldCharacters follow the
                // same split.
                if (d == 1) {
                    pa = reinterpret_cast<const char*>(a);
                    pb = reinterpret_cast<const char*>(b);
                    la = a[0] != 0 ? 1 : 0;
                    lb = b[0] != 0 ? 1 : 0;
                } else if (d <= kShortTextField) {
                    pa = reinterpret_cast<const char*>(a + 1);
                    pb = reinterpret_cast<const char*>(b + 1);
                    la = std::min<int32_t>(a[0], d - 1);
                    lb = std::min<int32_t>(b[0], d - 1);
                } else {
                    pa = reinterpret_cast<const char*>(a + 2);
                    pb = reinterpret_cast<const char*>(b + 2);
                    la = std::min<int32_t>(TzfMemory::ReadWord(a, 0), d - 2);
                    lb = std::min<int32_t>(TzfMemory::ReadWord(b, 0), d - 2);
                }
                // Level 1 keeps the old OEM order. Above it the session's comparison and flags
                // decide, so the same two keys can order differently under another session
                // setting; indexes and sorts have to use the same one.
                if (level == 1) {
                    result = CollateCompareOemShort(std::string_view(pa, static_cast<size_t>(la)),
                                                    std::string_view(pb, static_cast<size_t>(lb)));
                } else if (services != nullptr) {
                    result = services->CompareBuffers(pa, la, pb, lb, services->CompareFlags);
                } else {
                    result = CollateCompareBuf(pa, pb, la, kCollateKeepCase, lb);
                }
                break;
            }
            case kColumnSmallInt:
                if (d >= 2) {
                    result = Order(static_cast<int16_t>(TzfMemory::ReadWord(a, 0)),
                                   static_cast<int16_t>(TzfMemory::ReadWord(b, 0)));
                }
                break;
            case kColumnFloat:
                // Level 1 stores floats as six-byte reals, the other levels as eight-byte doubles,
                // so both the length test and the reader depend on the level.
                if (level == 1 && d >= 6) {
                    result = Order(TzfMemory::ReadReal48(a, 0), TzfMemory::ReadReal48(b, 0));
                } else if (level != 1 && d >= 8) {
                    result = Order(TzfMemory::ReadDouble(a, 0), TzfMemory::ReadDouble(b, 0));
                }
                break;
            case kColumnTime:
                // The whole entry length, null byte included, tells the two forms apart: below 4
                // the time is a 16-bit value, from 4 on a 32-bit one. ComparedBytes makes the same
                // choice.
                if (entryLength < 4) {
                    if (d >= 2) {
                        result = Order(static_cast<int16_t>(TzfMemory::ReadWord(a, 0)),
                                       static_cast<int16_t>(TzfMemory::ReadWord(b, 0)));
                    }
                } else if (d >= 4) {
                    result = Order(TzfMemory::ReadInteger(a, 0), TzfMemory::ReadInteger(b, 0));
                }
                break;
            case kColumnTimeStamp:
                if (d >= 8) {
                    // The first 32-bit half decides, and the second is read when the first halves
                    // are equal.
                    result = Order(TzfMemory::ReadInteger(a, 0), TzfMemory::ReadInteger(b, 0));
                    if (result == 0) {
                        result = Order(TzfMemory::ReadInteger(a, 4), TzfMemory::ReadInteger(b, 4));
                    }
                }
                break;
            case kColumnWideString: {
                if (d < 2) break;
                // The characters that fit after the length word: 42 value bytes hold (42 - 2) / 2
                // = 20. The units are copied out one by one because a key gives no alignment for
                // 16-bit reads.
                const int32_t capacity = (d - 2) / 2;
                const int32_t la = std::min<int32_t>(TzfMemory::ReadWord(a, 0), capacity);
                const int32_t lb = std::min<int32_t>(TzfMemory::ReadWord(b, 0), capacity);
                std::u16string wa(static_cast<size_t>(la), u'\0');
                std::u16string wb(static_cast<size_t>(lb), u'\0');
                for (int32_t i = 0; i < la; ++i) wa[i] = TzfMemory::ReadWord(a, 2 + 2 * i);
                for (int32_t i = 0; i < lb; ++i) wb[i] = TzfMemory::ReadWord(b, 2 + 2 * i);
                result = services != nullptr
                             ? services->CompareWideBuffers(wa.data(), la, wb.data(), lb,
                                                            services->CompareFlags)
                             : CollateCompareBufW(wa.data(), wb.data(), la, kCollateKeepCase, lb);
                break;
            }
            case kColumnHugeInt:
                if (d >= 8) result = Order(TzfMemory::ReadInt64(a, 0), TzfMemory::ReadInt64(b, 0));
                break;
            case kColumnGuid:
                if (d >= 16)
                    result = CompareGuids(TzfMemory::ReadGuid(a, 0), TzfMemory::ReadGuid(b, 0));
                break;
            default:
                break;
        }
        return result;
    });
}

// The fields of a column list's key that fit in keySize, in order: each
// one's place in the key, its entry and whether a null byte ends it. The
// walk stops where visit answers false.
template <typename Visit>
void ForEachKeyField(TZadRelation& relation, const TZadKeyFieldList& list, int32_t keySize,
                     Visit&& visit) {
    int32_t offset = kKeyHeader;
    const int32_t columns = relation.GetColumnCount();
    for (int i = 0; i < kMaxKeyFields; ++i) {
        const TEntry e = EntryAt(list, i);
        if (e.IsEnd() || offset + e.Length > keySize) break;
        bool nullByte = false;
        if (!e.IsVariable() && e.Type != kKeyTypeRecordReference && e.Column() >= 1 &&
            e.Column() <= columns) {
            nullByte = relation.GetColumnDef(e.Column())->HasNullIndicator();
        }
        if (!visit(offset, e, nullByte)) return;
        offset += e.Length;
    }
}

}  // namespace

int32_t TZadRelation::CompareField(const uint8_t* a, const uint8_t* b, bool hasNullByte,
                                   int32_t /*columnSize*/, int32_t entryLength, int type) {
    return CompareKeyField(Services, GetTableLevel(), a, b, hasNullByte, entryLength, type);
}

bool TZadRelation::CompareKeys(const uint8_t* a, const uint8_t* b, uint8_t& duplicate,
                               const TZadKeyFieldList& list) {
    return CompareKeys(a, b, duplicate, list, KeyBufferSize(list, kMaxKeyFields - 1));
}

// Tells whether a comes before b. The first field that differs decides, reversed for a descending
// one. When all fields are equal the record numbers decide, which gives keys of different records
// a fixed order, and duplicate is set to 0. It is not set to 1 here, so the caller does that
// beforehand and can read the flag after many comparisons.
bool TZadRelation::CompareKeys(const uint8_t* a, const uint8_t* b, uint8_t& duplicate,
                               const TZadKeyFieldList& list, int32_t keySize) {
    const int16_t level = GetTableLevel();
    if (IsExpressionList(list)) {
        const TEntry e = EntryAt(list, 0);
        const int length = std::min(ExpressionFieldLength(list), keySize - kKeyHeader);
        const int32_t order =
            CompareKeyField(Services, level, a + kKeyHeader, b + kKeyHeader, false, length, e.Type);
        if (order != 0) return order < 0;
    } else {
        int32_t order = 0;
        ForEachKeyField(*this, list, keySize, [&](int32_t offset, const TEntry& e, bool nullByte) {
            order = CompareKeyField(Services, level, a + offset, b + offset, nullByte, e.Length,
                                    e.Type);
            if (e.Descending()) order = -order;
            return order == 0;
        });
        if (order != 0) return order < 0;
    }
    duplicate = 0;
    return RecNoOf(a) < RecNoOf(b);
}

// Decodes the list once into fields_ so that Before need not look at columns or entries again. It
// also works out which shortcuts hold for these fields: whether equality can be told by bytes, and
// whether the first field can give an order prefix. Level, services and null bytes are taken as
// they are now, so a change to them needs a new comparer.
TZadKeyComparer::TZadKeyComparer(TZadRelation& relation, const TZadKeyFieldList& list,
                                 int32_t keySize)
    : services_(relation.Services), level_(relation.GetTableLevel()) {
    if (IsExpressionList(list)) {
        const TEntry e = EntryAt(list, 0);
        fields_.push_back({kKeyHeader, std::min(ExpressionFieldLength(list), keySize - kKeyHeader),
                           e.Type, false, false});
        span_ = std::max(kKeyHeader, kKeyHeader + fields_.front().Length);
        return;
    }
    ForEachKeyField(relation, list, keySize, [&](int32_t offset, const TEntry& e, bool nullByte) {
        fields_.push_back({offset, e.Length, e.Type, nullByte, e.Descending()});
        return true;
    });
    // The end of the last compared byte. Before compares this many bytes in its shortcut, so bytes
    // behind the fields do not count.
    for (const TField& f : fields_) span_ = std::max(span_, f.Offset + f.Length);
    equalityBytes_ = !fields_.empty();
    for (const TField& f : fields_) {
        const int32_t width = ComparedBytes(f.Type, f.Length);
        // One field without a plain byte form, such as a text, a float or a GUID, or one too short
        // for its type, turns byte equality off for the whole key. A small integer of 3 bytes with
        // a null byte qualifies, since 3 - 1 = 2 is its width.
        if (width == 0 || f.Length - (f.NullByte ? 1 : 0) < width) equalityBytes_ = false;
        compared_.push_back(width);
    }
    if (fields_.empty()) return;
    // A prefix is worked out for the first field alone, as it decides the order before the others.
    // Types not listed sort by Before without a prefix.
    switch (fields_.front().Type) {
        case kColumnDate:
        case kColumnRecordId:
        case kColumnLink:
        case kColumnLongInt:
        case kKeyTypeRecordReference:
        case kColumnSmallInt:
            prefixed_ = true;
            break;
        case kColumnString:
        case kColumnWideString:
            // The engine's collation (CompareKeyField); a language driver's
            // order and the old level's are not known here.
            textPrefix_ = level_ != 1 && (services_ == nullptr ||
                                          (!services_->Driver().IsLoaded() &&
                                           !(services_->CompareFlags & kCollatePrefixPattern)));
            textFlags_ = services_ != nullptr ? services_->CompareFlags : kCollateKeepCase;
            prefixed_ = textPrefix_;
            break;
        default:
            break;
    }
}

// The bytes CompareKeyField reads of a field whose order is that of its
// bytes' value alone; 0 for the other types.
int32_t TZadKeyComparer::ComparedBytes(uint8_t type, int32_t length) {
    switch (type) {
        case kColumnChar:
        case kColumnByte:
        case kColumnBoolean:
        case kColumnEnum:
            return 1;
        case kColumnSmallInt:
            return 2;
        case kColumnDate:
        case kColumnRecordId:
        case kColumnLink:
        case kColumnLongInt:
            return 4;
        case kColumnTime:
            return length < 4 ? 2 : 4;
        case kColumnTimeStamp:
        case kColumnHugeInt:
            return 8;
        default:
            return 0;
    }
}

// Appends bytes that are the same for two keys exactly when their fields compare equal, so a
// caller can find equal keys by comparing strings. False means that this key cannot be told so:
// the list has an unsuitable field, or a field is null at the higher levels. In the latter case
// bytes may already hold the earlier fields, so the caller must not use what was appended.
bool TZadKeyComparer::EqualityBytes(const uint8_t* key, std::string& bytes) const {
    if (!equalityBytes_) return false;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const TField& f = fields_[i];
        const uint8_t* field = key + f.Offset;
        const uint8_t flag = f.NullByte ? field[f.Length - 1] : uint8_t{0};
        // From level 4 on a NULL orders by its null byte alone, whatever
        // the value bytes hold; below, the null byte follows the value.
        const bool lateNull = f.NullByte && level_ > kLastSmallIndexLevel;
        if (lateNull && flag == kNullFlagNull) return false;
        bytes.append(reinterpret_cast<const char*>(field), static_cast<size_t>(compared_[i]));
        // Below level 4 the null byte takes part in the comparison after the value, so it has to
        // be part of the equality bytes too.
        if (f.NullByte && !lateNull) bytes.push_back(static_cast<char>(flag));
    }
    return true;
}

// The same answer as CompareKeys from the decoded fields, including the rule for duplicate: it is
// cleared on equal fields and otherwise left alone. Integer fields take the short inline path, as
// they are the common case in walks.
bool TZadKeyComparer::Before(const uint8_t* a, const uint8_t* b, uint8_t& duplicate) const {
    // The same record's key with the same bytes: every field compares equal
    // (as the tree takes equal bytes to be in any order), the record numbers
    // too. A walk's step compares the key it stands on so.
    if (RecNoOf(a) == RecNoOf(b) && std::memcmp(a, b, static_cast<size_t>(span_)) == 0) {
        duplicate = 0;
        return false;
    }
    for (const TField& f : fields_) {
        int32_t order =
            IsIntegerKeyType(f.Type)
                ? CompareIntegerKeyField(level_, a + f.Offset, b + f.Offset, f.NullByte, f.Length)
                : CompareKeyField(services_, level_, a + f.Offset, b + f.Offset, f.NullByte,
                                  f.Length, f.Type);
        if (f.Descending) order = -order;
        if (order != 0) return order < 0;
    }
    duplicate = 0;
    return RecNoOf(a) < RecNoOf(b);
}

// A number that follows the order of the first field: if a key comes before another, its prefix is
// not greater. Equal prefixes decide nothing, and SortKeys then asks Before. A field too short for
// its type gives 0, and since all keys of a list share the same lengths, they then all share that
// 0.
uint64_t TZadKeyComparer::OrderPrefix(const uint8_t* key) const {
    if (fields_.empty()) return 0;
    const TField& f = fields_.front();
    const int32_t d = f.Length - (f.NullByte ? 1 : 0);
    const uint8_t* at = key + f.Offset;
    // The field's value as CompareKeyField orders it, biased to unsigned.
    uint64_t value = 0;
    switch (f.Type) {
        case kColumnDate:
        case kColumnRecordId:
        case kColumnLink:
        case kColumnLongInt:
        case kKeyTypeRecordReference:
            if (d < 4) return 0;
            // Flipping the sign bit makes unsigned order follow signed order: -1 becomes
            // 0x7FFFFFFF, 0 becomes 0x80000000 and 1 becomes 0x80000001. The small integer below
            // does the same with 16 bits, where -1 becomes 0x7FFF.
            value = static_cast<uint32_t>(TzfMemory::ReadInteger(at, 0)) ^ 0x80000000u;
            break;
        case kColumnSmallInt:
            if (d < 2) return 0;
            value = static_cast<uint16_t>(TzfMemory::ReadWord(at, 0) ^ 0x8000u);
            break;
        case kColumnString:
        case kColumnWideString:
            return textPrefix_ ? TextPrefix(f, at) : 0;
        default:
            return 0;
    }
    uint64_t prefix = value;
    // The null byte has to be worked in as CompareWithNullByte treats it. At the higher levels
    // null takes 0 and the values move up by one, which cannot overflow because they have at most
    // 32 bits. At the lower levels value 5 with null byte 1 gives 0x8000000501, so the byte
    // decides between equal values alone.
    if (f.NullByte) {
        const uint8_t flag = at[f.Length - 1];
        if (level_ > kLastSmallIndexLevel) {
            // A null sorts before every value; values compare without the byte.
            prefix = flag == kNullFlagNull ? 0 : value + 1;
        } else {
            // Equal values follow their null bytes.
            prefix = (value << 8) | flag;
        }
    }
    // Inverting all bits reverses the order, nulls included, just as negating the result does in
    // Before.
    return f.Descending ? ~prefix : prefix;
}

// OrderPrefix of a leading text field: its text read as CompareKeyField
// reads it.
uint64_t TZadKeyComparer::TextPrefix(const TField& f, const uint8_t* at) const {
    const int32_t d = f.Length - (f.NullByte ? 1 : 0);
    uint64_t value = 0;
    if (f.Type == kColumnWideString) {
        if (d < 2) return 0;
        const int32_t length = std::min<int32_t>(TzfMemory::ReadWord(at, 0), (d - 2) / 2);
        // Zeroed first, so that a text shorter than four units does not leave undefined ones. No
        // more than the text's own length is handed on.
        char16_t units[4] = {};
        const int32_t read = std::min(length, 4);
        for (int32_t i = 0; i < read; ++i) units[i] = TzfMemory::ReadWord(at, 2 + 2 * i);
        // Four units fold to at least the four characters the prefix holds.
        value = CollateSortPrefixW(units, read, textFlags_);
    } else {
        if (d < 1) return 0;
        const char* text;
        int32_t length;
        if (d == 1) {
            text = reinterpret_cast<const char*>(at);
            length = at[0] != 0 ? 1 : 0;
        } else if (d <= kShortTextField) {
            text = reinterpret_cast<const char*>(at + 1);
            length = std::min<int32_t>(at[0], d - 1);
        } else {
            text = reinterpret_cast<const char*>(at + 2);
            length = std::min<int32_t>(TzfMemory::ReadWord(at, 0), d - 2);
        }
        value = CollateSortPrefix(text, length, textFlags_);
    }
    uint64_t prefix = value;
    // At the lower levels nothing is added for the null byte: equal texts then share a prefix, and
    // Before looks at the byte. At the higher levels halving can make two neighbouring prefixes
    // equal, which is allowed, since equal prefixes go to Before too.
    if (f.NullByte && level_ > kLastSmallIndexLevel) {
        // A null sorts before every text; texts compare without the byte.
        // Halving keeps the order and leaves room above the null's 0.
        prefix = at[f.Length - 1] == kNullFlagNull ? 0 : (value >> 1) + 1;
    }
    return f.Descending ? ~prefix : prefix;
}

namespace {

// A copy of a key in a block of W bytes: a comparison reads two blocks the
// sort keeps close together, not two keys anywhere in memory.
template <size_t W>
struct TKeyBlock {
    std::array<uint8_t, W> Bytes;
};

template <size_t W>
bool SortKeyBlocks(const TZadKeyComparer& comparer, uint8_t* keys, size_t count, size_t width,
                   uint8_t& duplicate) {
    if (width > W) return false;
    // Allocated with plain new, which leaves the blocks without initial values; the loop below
    // writes all W bytes of each, the key and then zeros.
    const std::unique_ptr<TKeyBlock<W>[]> blocks(new TKeyBlock<W>[count]);
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(blocks[i].Bytes.data(), keys + i * width, width);
        std::memset(blocks[i].Bytes.data() + width, 0, W - width);
    }
    std::stable_sort(blocks.get(), blocks.get() + count,
                     [&](const TKeyBlock<W>& x, const TKeyBlock<W>& y) {
                         return comparer.Before(x.Bytes.data(), y.Bytes.data(), duplicate);
                     });
    for (size_t i = 0; i < count; ++i) std::memcpy(keys + i * width, blocks[i].Bytes.data(), width);
    return true;
}

using TPrefixedPlace = TZadKeySortScratch::TPrefixedPlace;

// A stable sort by prefix, a byte at a time from the lowest; bytes that
// all places share are passed over. other: the second list the passes
// move between.
void SortByPrefix(TZadBulkVector<TPrefixedPlace>& places, TZadBulkVector<TPrefixedPlace>& other) {
    other.resize(places.size());
    std::vector<std::array<size_t, 256>> counts(8);
    for (const TPrefixedPlace& p : places) {
        // The byte counts for all eight passes are taken in one go. They stay right while the
        // passes reorder the list, as the counts do not depend on the order.
        for (size_t b = 0; b < 8; ++b) ++counts[b][(p.Prefix >> (8 * b)) & 0xFF];
    }
    for (size_t b = 0; b < 8; ++b) {
        std::array<size_t, 256>& starts = counts[b];
        const unsigned shift = static_cast<unsigned>(8 * b);
        // When one bucket holds all the places, this byte cannot change the order. For prefixes of
        // 32-bit values the upper bytes are mostly the same, so several passes fall away.
        if (starts[(places.front().Prefix >> shift) & 0xFF] == places.size()) continue;
        size_t sum = 0;
        // Turns counts into starting positions: 3, 0, 2 becomes 0, 3, 3. The next loop then moves
        // each start on as it fills the bucket from front to back, which keeps places with equal
        // bytes in their earlier order; the method depends on that from pass to pass.
        for (size_t& start : starts) sum += std::exchange(start, sum);
        for (const TPrefixedPlace& p : places) other[starts[(p.Prefix >> shift) & 0xFF]++] = p;
        places.swap(other);
    }
}

// Whether each key is before the next. Keys that come in order (as from an
// index on the same fields) need no sort.
bool InOrder(const TZadKeyComparer& comparer, const uint8_t* keys, size_t count, size_t width,
             uint8_t& duplicate) {
    for (size_t i = 1; i < count; ++i) {
        if (!comparer.Before(keys + (i - 1) * width, keys + i * width, duplicate)) return false;
    }
    return true;
}

// SortKeys by Before alone.
void SortKeyRun(const TZadKeyComparer& comparer, uint8_t* keys, size_t count, size_t width,
                uint8_t& duplicate) {
    if (InOrder(comparer, keys, count, width, duplicate)) return;
    if (SortKeyBlocks<16>(comparer, keys, count, width, duplicate) ||
        SortKeyBlocks<32>(comparer, keys, count, width, duplicate) ||
        SortKeyBlocks<64>(comparer, keys, count, width, duplicate) ||
        SortKeyBlocks<128>(comparer, keys, count, width, duplicate)) {
        return;
    }
    // Longer keys: their places, then the keys moved.
    std::vector<size_t> places(count);
    std::iota(places.begin(), places.end(), size_t{0});
    std::stable_sort(places.begin(), places.end(), [&](size_t x, size_t y) {
        return comparer.Before(keys + x * width, keys + y * width, duplicate);
    });
    std::vector<uint8_t> moved(count * width);
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(moved.data() + i * width, keys + places[i] * width, width);
    }
    std::memcpy(keys, moved.data(), moved.size());
}

}  // namespace

// Sorts count keys of width bytes in place. With equal fields duplicate ends as 0 on every path:
// such keys have equal prefixes and so land in one run, and there they end up as neighbours, which
// a comparison sort must have compared with each other. FillIndexFile relies on this for unique
// indexes. The scratch lists, if given, are reused between calls to save allocations.
void TZadKeyComparer::SortKeys(uint8_t* keys, size_t count, size_t width, uint8_t& duplicate,
                               TZadKeySortScratch* scratch) const {
    if (count < 2 || width == 0) return;
    if (!prefixed_) {
        SortKeyRun(*this, keys, count, width, duplicate);
        return;
    }
    if (InOrder(*this, keys, count, width, duplicate)) return;
    // By prefix first, the keys moved into that order; then each run of
    // keys with equal prefixes (still in their order) by Before.
    TZadKeySortScratch own;
    TZadKeySortScratch& lists = scratch != nullptr ? *scratch : own;
    TZadBulkVector<TPrefixedPlace>& places = lists.Places;
    places.resize(count);
    for (size_t i = 0; i < count; ++i) places[i] = {OrderPrefix(keys + i * width), i};
    SortByPrefix(places, lists.Other);
    // The keys go over in that order through the other list's memory,
    // which the places no longer need, where they fit in it (memory already
    // touched, not fresh); longer keys through a list of their own.
    const size_t bytes = count * width;
    uint8_t* moved = nullptr;
    // Other has count entries here, so this holds when a key is no wider than one entry. The
    // memory is used as raw bytes; Places, which is still read below, is a separate list.
    if (bytes <= lists.Other.size() * sizeof(TPrefixedPlace)) {
        moved = reinterpret_cast<uint8_t*>(lists.Other.data());
    } else {
        lists.Moved.resize(bytes);
        moved = lists.Moved.data();
    }
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(moved + i * width, keys + places[i].Place * width, width);
    }
    std::memcpy(keys, moved, bytes);
    // Walks over stretches of equal prefix. Prefixes 5, 5, 7, 9, 9 give the stretches 0 to 1, 2,
    // and 3 to 4, and the single key in the middle needs no further sort. The keys already lie in
    // the order of places, so the same index serves for both.
    for (size_t from = 0; from < count;) {
        size_t to = from + 1;
        while (to < count && places[to].Prefix == places[from].Prefix) ++to;
        if (to - from > 1) SortKeyRun(*this, keys + from * width, to - from, width, duplicate);
        from = to;
    }
}

// Compares the fields and leaves the record number out. Strings go through the collation, so texts
// that the session's rules treat as equal match; the other fields must agree byte for byte, their
// null bytes included. For an expression the field's bytes are compared up to
// kExpressionCompareBytes, without regard to its type.
bool TZadRelation::KeyFieldsEqual(const uint8_t* a, const uint8_t* b,
                                  const TZadKeyFieldList& list) {
    const int32_t keySize = KeyBufferSize(list, kMaxKeyFields - 1);
    if (IsExpressionList(list)) {
        const size_t bytes =
            std::min<size_t>(kExpressionCompareBytes, static_cast<size_t>(keySize - kKeyHeader));
        return std::memcmp(a + kKeyHeader, b + kKeyHeader, bytes) == 0;
    }
    int32_t offset = kKeyHeader;
    for (int i = 0; i < kMaxKeyFields; ++i) {
        const TEntry e = EntryAt(list, i);
        if (e.IsEnd() || offset + e.Length > keySize) break;
        if (e.Type == kColumnString || e.Type == kColumnWideString) {
            bool nullByte = false;
            if (!e.IsVariable() && e.Column() >= 1 && e.Column() <= GetColumnCount()) {
                nullByte = GetColumnDef(e.Column())->HasNullIndicator();
            }
            if (CompareField(a + offset, b + offset, nullByte, e.Length, e.Length, e.Type) != 0) {
                return false;
            }
        } else if (std::memcmp(a + offset, b + offset, e.Length) != 0) {
            return false;
        }
        offset += e.Length;
    }
    return true;
}

// Tells whether the key found by a search has the fields that were searched for. Here b must be
// the found key and a the search key: a record number of 0 in b means that no record stands behind
// it.
bool TZadRelation::IsKeyHit(const uint8_t* a, const uint8_t* b, const TZadKeyFieldList& list) {
    return KeyFieldsEqual(a, b, list) && RecNoOf(b) != 0;
}

// A null pointer leaves that side open. The bounds compare as whole keys, record numbers included:
// a lower bound with number 1 and an upper bound with 2147483647 take in every record whose fields
// equal the bound. With other numbers in the bounds, records with equal fields can fall outside.
// An index that cannot be loaded gives false.
bool TZadRelation::KeyOutOfRange(int16_t n, const uint8_t* lower, const uint8_t* key,
                                 const uint8_t* upper) {
    if (!EnsureIndexLoaded(n)) return false;
    const TZadIndexFile* file = GetIndexFile(n);
    uint8_t flag = 1;
    if (lower != nullptr &&
        CompareKeys(key, lower, flag, file->KeyFields(), file->KeyBufferSize())) {
        return true;
    }
    return upper != nullptr &&
           CompareKeys(upper, key, flag, file->KeyFields(), file->KeyBufferSize());
}

// ---- Search keys -------------------------------------------------------------------------

namespace {

// The text of a field type's largest value (for an upper bound) or smallest
// one; empty where a type has none.
WideString ExtremeText(int type, int32_t characters, bool largest) {
    if (!largest) {
        switch (type) {
            case kColumnSmallInt:
                return u"-32768";
            case kColumnFloat:
                return u"-9999999999999999";
            case kColumnLongInt:
                return u"-2147483648";
            case kColumnHugeInt:
                return u"-9223372036854775808";
            default:
                return {};
        }
    }
    switch (type) {
        case kColumnChar:
            return TZadServices::MaxKeyStringW(1);
        case kColumnString:
        case kColumnWideString:
            return TZadServices::MaxKeyStringW(characters);
        case kColumnSmallInt:
            return u"32767";
        case kColumnFloat:
            return u"9999999999999999";
        case kColumnByte:
            return u"255";
        case kColumnBoolean:
            return u"True";
        case kColumnDate:
        case kColumnTimeStamp:
            return u"1.1.3000";
        case kColumnEnum:
            return WideString(1, static_cast<char16_t>(kHighestEnumOrdinal));
        case kColumnRecordId:
        case kColumnLink:
        case kColumnLongInt:
        case kKeyTypeRecordReference:
            return u"2147483647";
        case kColumnTime:
            return u"23:59";
        case kColumnHugeInt:
            return u"9223372036854775807";
        case kColumnGuid:
            return u"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}";
        default:
            return {};
    }
}

// The characters a text field of the key holds.
int32_t FieldCharacters(const TEntry& e, bool nullByte) {
    const int32_t d = e.Length - (nullByte ? 1 : 0);
    if (e.Type == kColumnWideString) return std::max((d - 2) / 2, 0);
    if (d <= 1) return std::max(d, 0);
    return d <= kShortTextField ? d - 1 : d - 2;
}

}  // namespace

// Makes a search key from text. The text is split at the separator, the parts are set as columns
// in the relation's record buffer, and BuildKey makes the key from it, so search keys and stored
// keys come from the same code. The buffer's earlier content is lost. An expression key takes the
// whole text, unsplit. The recNo goes into the key and also tells whether it is a lower or an
// upper bound.
int16_t TZadRelation::KeyFromText(int16_t n, std::u16string_view text, uint8_t* key,
                                  char16_t separator, int32_t recNo) {
    if (!EnsureIndexLoaded(n)) {
        const TZadIndexFile* file = n >= 0 && n < kIndexSlotTableSize ? GetIndexFile(n) : nullptr;
        SetError(kMsgBadIndex, file != nullptr ? file->IndexName() : NumberName(n));
        return -kMsgBadIndex;
    }
    TZadIndexFile* file = GetIndexFile(n);
    const TZadKeyFieldList& list = file->KeyFields();
    const int32_t keySize = file->KeyBufferSize();
    std::memset(key, 0, static_cast<size_t>(keySize));
    if (IsExpressionList(list)) {
        const TEntry e = EntryAt(list, 0);
        const int length = std::min(ExpressionFieldLength(list), keySize - kKeyHeader);
        const TRecordSpan span{key, static_cast<size_t>(keySize)};
        switch (e.Type) {
            case kColumnString:
                WriteStringField(span, kKeyHeader, length, false, GetTableLevel(),
                                 rtl::WideToAnsi(text.substr(0, 255)), false);
                break;
            case kColumnFloat: {
                double x = 0;
                try {
                    x = ValToFloat(rtl::WideToAnsi(text));
                } catch (const rtl::Exception&) {
                    x = 0;
                }
                try {
                    WriteFloatField(span, kKeyHeader, length, false, GetTableLevel(), x, false);
                } catch (const rtl::Exception&) {
                    // beyond a level-1 real: the field stays zero
                }
                break;
            }
            case kColumnWideString:
                WriteWideStringField(span, kKeyHeader, length, false, GetTableLevel(),
                                     text.substr(0, 256), false);
                break;
            case kColumnHugeInt: {
                int64_t v = 0;
                // A text that is not a whole number gets a second try as a decimal number, which
                // is then rounded. If that fails as well the key field holds 0.
                if (TryWideToInt64(text, v) != 0) {
                    double x = 0;
                    if (TryWideToFloat(text, x) == 0) v = static_cast<int64_t>(RoundToInteger(x));
                }
                WriteHugeIntField(span, kKeyHeader, length, false, GetTableLevel(), v, false);
                break;
            }
            default:
                break;
        }
        TzfMemory::WriteInteger(key, 0, recNo);
        return 0;
    }

    std::vector<WideString> parts;
    size_t from = 0;
    // Runs while from is not past the end, so a text that ends in the separator yields a last
    // empty part: "a," gives "a" and "", while "a" gives one part. That empty part matters for
    // bounds. Parts beyond kMaxTextKeyParts are ignored.
    while (parts.size() < kMaxTextKeyParts && from <= text.size()) {
        const size_t end = std::min(text.find(separator, from), text.size());
        parts.push_back(StripBrackets(text.substr(from, end - from)));
        from = end + 1;
    }
    uint8_t* record = GetRecordBuffer();
    std::memset(record, 0, static_cast<size_t>(std::max(GetRecordSize(), 0)));
    const bool upper = recNo == kUpperBound;
    const bool lower = recNo == kLowerBound;
    for (size_t i = 0; i < parts.size(); ++i) {
        const TEntry e = EntryAt(list, static_cast<int>(i));
        if (e.IsEnd()) break;
        const int32_t column = e.Column();
        if (e.IsVariable() || column < 1 || column > GetColumnCount()) continue;
        WideString part = parts[i];
        const bool nullByte = GetColumnDef(column)->HasNullIndicator();
        // For a bound, an empty part after the first is completed: "Smith," as an upper bound
        // means Smith with the largest second field. Descending fields take the opposite end,
        // because their largest value comes first in the index. Fields for which the text has no
        // part at all keep the zeros of the cleared record.
        if (part.empty() && i > 0 && (upper || lower)) {
            const bool largest = upper != e.Descending();
            part = ExtremeText(e.Type, FieldCharacters(e, nullByte), largest);
        }
        if (GetColumnType(column) == kColumnLink && !part.empty()) {
            // A link column holds an id. Text that is not a number is looked up in the linked
            // relation, and a failed or empty search becomes 0 rather than an error, so the key is
            // still made.
            int64_t id = 0;
            if (TryWideToInt64(part, id) != 0) {
                // A name of the linked record: the first id key at or after it.
                const auto* link = dynamic_cast<const TZadAdlColumnDef*>(GetColumnDef(column));
                const int16_t session = Services != nullptr ? Services->SessionNumber : 1;
                TRelationList& relations = TRelationList::Instance();
                int32_t found = 0;
                if (link != nullptr && relations.IsOpen(session, link->LinkedRelation)) {
                    int32_t status = 0;
                    found = relations.GetRelationOf(session, link->LinkedRelation)
                                ->FindById(part, status);
                }
                part = rtl::AnsiToWide(std::to_string(std::max(found, 0)));
            }
        }
        if (const int16_t result = SetAsWideString(record, column, false, part); result < 0) {
            return result;
        }
    }
    BuildKey(record, list, key, recNo);
    return 0;
}

// Like KeyFromText, but from values in the order of the key's fields. The values are converted to
// the types of the columns, written into the cleared record buffer and turned into a key by
// BuildKey. Fewer values than fields leave the rest at zero; surplus ones are ignored. A value its
// column cannot hold ends the call with an error and without a finished key.
int16_t TZadRelation::KeyFromValues(int16_t n, std::span<const TZadVariant> values, uint8_t* key,
                                    int32_t recNo) {
    if (!EnsureIndexLoaded(n)) {
        SetError(kMsgIndexMissing, NumberName(n));
        return -kMsgIndexMissing;
    }
    TZadIndexFile* file = GetIndexFile(n);
    const TZadKeyFieldList& list = file->KeyFields();
    const int32_t keySize = file->KeyBufferSize();
    TZadSolver* solver = Services != nullptr ? Services->Solver() : nullptr;
    // A conversion that fails or throws gives back the original value, and the write that follows
    // decides what becomes of it. Null and empty values pass through as they are.
    const auto converted = [&](const TZadVariant& value, int type) {
        const auto target = static_cast<uint16_t>(ColumnTypeToEasyType(type));
        TZadVariant result = value;
        if (solver != nullptr && !value.IsNull() && !value.IsEmpty() && value.Kind != target) {
            try {
                if (solver->Convert(result, value, true, target) != 0) result = value;
            } catch (const rtl::Exception&) {
                result = value;
            }
        }
        return result;
    };
    if (IsExpressionList(list)) {
        std::memset(key, 0, static_cast<size_t>(keySize));
        TzfMemory::WriteInteger(key, 0, recNo);
        if (values.empty()) return 0;
        const TEntry e = EntryAt(list, 0);
        const int length = std::min(ExpressionFieldLength(list), keySize - kKeyHeader);
        WriteFieldValue({key, static_cast<size_t>(keySize)}, e.Type, kKeyHeader,
                        converted(values[0], e.Type), GetTableLevel(), false, length);
        return 0;
    }
    uint8_t* record = GetRecordBuffer();
    const size_t recordSize = static_cast<size_t>(std::max(GetRecordSize(), 0));
    std::memset(record, 0, recordSize);
    for (size_t i = 0; i < values.size() && i < static_cast<size_t>(kMaxKeyFields); ++i) {
        const TEntry e = EntryAt(list, static_cast<int>(i));
        if (e.IsEnd()) break;
        const int32_t column = e.Column();
        if (e.IsVariable() || column < 1 || column > GetColumnCount()) continue;
        const TZadColumnDef* def = GetColumnDef(column);
        if (WriteFieldValue({record, recordSize}, def->Type, static_cast<size_t>(def->Offset),
                            converted(values[i], def->Type), GetTableLevel(),
                            def->HasNullIndicator(), def->Size) == kFieldValueOutOfRange) {
            SetError(kMsgOutOfRange);
            return -kMsgOutOfRange;
        }
    }
    BuildKey(record, list, key, recNo);
    return 0;
}

// Writes a key's fields back into the columns of a record; other columns keep what the buffer had.
// It follows the same offsets as BuildKey. Expressions, variables and record references have no
// column to return to and are left out. A string that the key holds shortened comes back
// shortened.
void TZadRelation::KeyToRecord(int16_t n, const uint8_t* key, uint8_t* record) {
    if (!EnsureIndexLoaded(n)) return;
    const TZadIndexFile* file = GetIndexFile(n);
    const TZadKeyFieldList& list = file->KeyFields();
    if (IsExpressionList(list)) return;
    const int32_t keySize = file->KeyBufferSize();
    const int16_t level = GetTableLevel();
    const bool caretSwap = Services != nullptr && Services->CaretSwap != 0;
    const size_t recordSize = static_cast<size_t>(std::max(GetRecordSize(), 0));
    int32_t offset = kKeyHeader;
    for (int i = 0; i < kMaxKeyFields; ++i) {
        const TEntry e = EntryAt(list, i);
        if (e.IsEnd() || offset + e.Length > keySize) break;
        const int32_t at = offset;
        offset += e.Length;
        const int32_t column = e.Column();
        if (e.IsVariable() || e.Type == kKeyTypeRecordReference || column < 1 ||
            column > GetColumnCount()) {
            continue;
        }
        const TZadColumnDef* def = GetColumnDef(column);
        // Up to level 3 the key holds no null byte: its value is a value.
        const bool nullByte = def->HasNullIndicator();
        const bool keyNullByte = nullByte && level > kLastSmallIndexLevel;
        // A field of 5 bytes with a null indicator is read as 4 value bytes at level 3, where
        // BuildKey left the last one out, and as 5 with its null byte at level 4.
        const int32_t length = e.Length - (nullByte && !keyNullByte ? 1 : 0);
        TZadVariant value;
        ReadFieldValue({key, static_cast<size_t>(keySize)}, e.Type, static_cast<size_t>(at), value,
                       level, keyNullByte, length);
        if (value.Kind == kVariantString && caretSwap && IsTextType(e.Type)) {
            value.SetString(SwapCaretPartsW(value.Str));
        }
        WriteFieldValue({record, recordSize}, def->Type, static_cast<size_t>(def->Offset), value,
                        level, nullByte, def->Size);
    }
}

// Extends a key whose first keptFields fields are given to the end of its range. The key is
// unpacked into the record buffer, the remaining columns get their largest or smallest value, and
// the key is built again. With fields (City, Date) and one kept field, an upper bound becomes the
// last possible date of that city. The buffer's earlier content is replaced.
void TZadRelation::CompleteKeyBound(uint8_t* key, int16_t n, bool upper, int32_t keptFields) {
    if (!EnsureIndexLoaded(n)) return;
    const TZadIndexFile* file = GetIndexFile(n);
    const TZadKeyFieldList& list = file->KeyFields();
    if (IsExpressionList(list)) return;
    uint8_t* record = GetRecordBuffer();
    const size_t recordSize = static_cast<size_t>(std::max(GetRecordSize(), 0));
    KeyToRecord(n, key, record);
    for (int i = std::max(keptFields, 0); i < kMaxKeyFields; ++i) {
        const TEntry e = EntryAt(list, i);
        if (e.IsEnd()) break;
        const int32_t column = e.Column();
        if (e.IsVariable() || column < 1 || column > GetColumnCount()) continue;
        const TZadColumnDef* def = GetColumnDef(column);
        const auto* text = dynamic_cast<const TZadStringColumnDef*>(def);
        const int32_t characters = text != nullptr ? text->GetLength() : 0;
        TZadVariant value;
        // A descending field takes the opposite extreme, as in KeyFromText: the end of its range
        // in the index is its smallest value.
        if (upper != e.Descending()) {
            GetMaxValue(def->Type, characters, value, def->HasNullIndicator());
        } else {
            GetMinValue(def->Type, characters, value, def->HasNullIndicator());
        }
        // No extreme value for this type: the column keeps what KeyToRecord put there.
        if (value.IsEmpty()) continue;
        WriteFieldValue({record, recordSize}, def->Type, static_cast<size_t>(def->Offset), value,
                        GetTableLevel(), def->HasNullIndicator(), def->Size);
    }
    // The record number is read from the old key before BuildKey overwrites the same buffer, so a
    // bound keeps the number it came with.
    BuildKey(record, list, key, RecNoOf(key));
}

// Shows a record's key values to a reader. Columns are taken from the record itself, not from a
// key; strings are cut to the characters the key holds, so a column of 40 characters indexed with
// 10 shows 10. An expression has no column, so its key is built and read back, and numbers are
// shown with 4 decimals.
void TZadRelation::KeyAsText(const uint8_t* record, int16_t n, WideString& text) {
    text.clear();
    if (!EnsureIndexLoaded(n)) return;
    const TZadIndexFile* file = GetIndexFile(n);
    const TZadKeyFieldList& list = file->KeyFields();
    if (IsExpressionList(list)) {
        std::vector<uint8_t> key(static_cast<size_t>(file->KeyBufferSize()));
        BuildKey(record, list, key.data(), 0);
        const TEntry e = EntryAt(list, 0);
        TZadVariant value;
        ReadFieldValue({key.data(), key.size()}, e.Type, kKeyHeader, value, GetTableLevel(), false,
                       std::min(ExpressionFieldLength(list), file->KeyBufferSize() - kKeyHeader));
        if (value.Kind == kVariantString) {
            text = value.Str;
        } else if (value.Kind == kVariantInteger || value.Kind == kVariantReal) {
            text = rtl::AnsiToWide(FloatToTextDecimals(4, value.Kind == kVariantReal
                                                              ? value.AsFloat()
                                                              : static_cast<double>(value.Value)));
        }
        return;
    }
    for (int i = 0; i < kKeyAsTextFields; ++i) {
        const TEntry e = EntryAt(list, i);
        if (e.IsEnd()) break;
        const int32_t column = e.Column();
        if (e.IsVariable() || column < 1 || column > GetColumnCount()) continue;
        WideString part;
        GetAsWideString(record, column, part);
        while (!part.empty() && part.front() == u' ') part.erase(0, 1);
        if (e.Type == kColumnString) {
            part.resize(std::min<size_t>(
                part.size(),
                static_cast<size_t>(FieldCharacters(e, GetColumnDef(column)->HasNullIndicator()))));
        }
        if (!text.empty()) text += u", ";
        text += part;
    }
}

// Kind 2 makes an index key; other kinds read the text as a record number and write it into the
// key's first four bytes, leaving the rest of the buffer untouched. For an index key, lower
// selects the record number 1 or the largest one, which KeyFromText uses to complete empty parts.
int16_t TZadRelation::TextToKeyOrRecNo(int32_t kind, int16_t n, bool lower, char16_t separator,
                                       uint8_t* key, std::u16string_view text) {
    const WideString source =
        Services != nullptr && Services->CaretSwap != 0 ? SwapCaretPartsW(text) : WideString(text);
    if (kind == 2) {
        return KeyFromText(n, source, key, separator, lower ? kLowerBound : kUpperBound);
    }
    int64_t recNo = 0;
    if (TryWideToInt64(source, recNo) != 0 || recNo < std::numeric_limits<int32_t>::min() ||
        recNo > kUpperBound) {
        SetError(kMsgNotANumber, rtl::WideToAnsi(source));
        return -kMsgNotANumber;
    }
    TzfMemory::WriteInteger(key, 0, static_cast<int32_t>(recNo));
    return 0;
}

// Returns the field's place in the list counted from 1, and its byte offset. For entries of 4 and
// 21 bytes, the second column gives 2 and offset 4 + 4 = 8. A column held at another length than
// its own gives -1, as its whole value cannot be read from the key.
int32_t TZadRelation::ColumnPositionInKey(int32_t column, int16_t n, int32_t& offset) {
    offset = 0;
    if (!EnsureIndexLoaded(n)) return -1;
    const TZadKeyFieldList& list = GetIndexFile(n)->KeyFields();
    if (IsExpressionList(list) || column < 1 || column > GetColumnCount()) return -1;
    int32_t at = kKeyHeader;
    for (int i = 0; i < kMaxTextKeyParts; ++i) {
        const TEntry e = EntryAt(list, i);
        if (e.IsEnd()) break;
        // The column number is compared without the descending bit, so the order in which the
        // field is kept makes no difference.
        if (!e.IsVariable() && e.Column() == column) {
            if (e.Length != GetColumnSize(column)) return -1;
            offset = at;
            return i + 1;
        }
        at += e.Length;
    }
    return -1;
}

// Reads a column from the key so that the record need not be read. ColumnPositionInKey has made
// sure by then that the index is loaded and that the key holds the column at full size, which is
// why the column's own type and size can be used.
bool TZadRelation::ReadKeyField(const uint8_t* key, int16_t n, TZadVariant& value, int32_t column,
                                int32_t mode) {
    if (mode != 2) return false;
    int32_t offset = 0;
    if (ColumnPositionInKey(column, n, offset) < 0) return false;
    const TZadColumnDef* def = GetColumnDef(column);
    const int16_t level = GetTableLevel();
    const bool keyNullByte = def->HasNullIndicator() && level > kLastSmallIndexLevel;
    const int32_t length = def->Size - (def->HasNullIndicator() && !keyNullByte ? 1 : 0);
    ReadFieldValue({key, static_cast<size_t>(GetIndexFile(n)->KeyBufferSize())}, def->Type,
                   static_cast<size_t>(offset), value, level, keyNullByte, length);
    return true;
}

// ---- Finding indexes and records ------------------------------------------------------------

int16_t TZadRelation::FindIndexByFields(const TZadKeyFieldList& list, bool exact, bool create) {
    const bool expression = IsExpressionList(list);
    int given = 0;
    while (!expression && given < kMaxKeyFields && !EntryAt(list, given).IsEnd()) ++given;
    for (int16_t n = std::max<int16_t>(GetFirstIndexNumber(), 0);
         n <= GetIndexCount() && n < kIndexSlotTableSize; ++n) {
        if (!EnsureIndexLoaded(n)) continue;
        const TZadKeyFieldList& fields = GetIndexFile(n)->KeyFields();
        if (expression) {
            if (!IsExpressionList(fields)) continue;
            TZadCoder* coder = Services != nullptr ? Services->Coder() : nullptr;
            // Expressions are compared by the coder rather than by their text, after both have
            // lost their enclosing brackets and prefix. Without a coder no expression index
            // matches.
            if (coder != nullptr && coder->SameCode(static_cast<int16_t>(RelationNumber),
                                                    ExpressionSource(ExpressionText(list)),
                                                    ExpressionSource(ExpressionText(fields)))) {
                return n;
            }
            continue;
        }
        if (IsExpressionList(fields) || given == 0) continue;
        bool match = true;
        for (int i = 0; i < given && match; ++i) {
            const TEntry want = EntryAt(list, i);
            const TEntry have = EntryAt(fields, i);
            if (have.IsEnd() || have.Ref != want.Ref) {
                match = false;
            } else if (have.Length != want.Length) {
                // A differing length is accepted for one case: the last field of both lists, asked
                // for shorter than the index holds it. Text of 11 bytes is then served by an index
                // with 21. If more fields followed, the longer text would order them differently
                // than was asked.
                const bool lastOfBoth =
                    i == given - 1 && (i + 1 >= kMaxKeyFields || EntryAt(fields, i + 1).IsEnd());
                match = !exact && lastOfBoth && want.Length < have.Length;
            }
        }
        if (match && exact && given < kMaxKeyFields && !EntryAt(fields, given).IsEnd()) {
            match = false;
        }
        if (match) return n;
    }
    // A result set orders through its own sort, never a temporary index.
    if (create && !IsResultSet() && !IsReadOnly() && GetRecordCount() >= 0) {
        return CreateTempIndex(list, false);
    }
    return kNoIndex;
}

int16_t TZadRelation::FindIndexByShortFields(const TZadShortKeyFieldList& list, bool exact,
                                             bool create) {
    TZadKeyFieldList full{};
    WidenShortKeyFieldList(list, full);
    return FindIndexByFields(full, exact, create);
}

// Compiles the text and matches by references alone, so unlike FindIndexByFields it pays no
// attention to the lengths of the fields. It does not create an index, and a text that does not
// compile gives kNoIndex.
int16_t TZadRelation::FindIndexForFieldList(std::u16string_view text, bool exact) {
    TZadCoder* coder = Services != nullptr ? Services->Coder() : nullptr;
    if (coder == nullptr) return kNoIndex;
    TZadKeyFieldList list{};
    if (coder->CompileIndexFields(WideString(text), static_cast<int16_t>(RelationNumber), list) <
        0) {
        return kNoIndex;
    }
    int given = 0;
    while (given < kMaxKeyFields && !EntryAt(list, given).IsEnd()) ++given;
    if (given == 0) return kNoIndex;
    for (int16_t n = std::max<int16_t>(GetFirstIndexNumber(), 0);
         n <= GetIndexCount() && n < kIndexSlotTableSize; ++n) {
        if (!EnsureIndexLoaded(n)) continue;
        const TZadKeyFieldList& fields = GetIndexFile(n)->KeyFields();
        bool match = true;
        for (int i = 0; i < given && match; ++i)
            match = EntryAt(fields, i).Ref == EntryAt(list, i).Ref;
        if (match && exact && given < kMaxKeyFields && !EntryAt(fields, given).IsEnd()) {
            match = false;
        }
        if (match) return n;
    }
    return kNoIndex;
}

// Searches the id index for the first entry at or after the text and returns that record's id.
// Status tells how good it is: 2 for a match of the key's fields, 1 for the next entry after it, 0
// for none. A result of 0 with status 0 means that the text lies behind the last entry; negative
// results are errors. The found record is left in the relation's record buffer.
int32_t TZadRelation::FindById(std::u16string_view text, int32_t& status) {
    status = 0;
    if (IdIndex < 0) {
        SetError(kMsgNoRecordIdColumn, TableName);
        return -kMsgNoRecordIdColumn;
    }
    const int16_t n = IdIndex;
    if (!EnsureIndexLoaded(n)) return -kMsgIndexDamaged;
    TZadIndexFile* file = GetIndexFile(n);
    const auto keySize = static_cast<size_t>(file->KeyBufferSize());
    std::vector<uint8_t> key(keySize);
    // The record number 0 puts the search key before the entries with equal fields, since those
    // have numbers from 1 on, so the search arrives at the first of them.
    if (KeyFromText(n, text, key.data(), u',', 0) < 0) {
        SetError(kMsgNoKey);
        return -kMsgNoKey;
    }
    // FindKey writes its result over the key it is given. The copy keeps the search key, which is
    // needed to tell a match from a mere neighbour.
    std::vector<uint8_t> found = key;
    const int16_t result = file->FindKey(found.data());
    if (result < 0) return result;
    if (result != 0) return 0;
    status = IsKeyHit(key.data(), found.data(), file->KeyFields()) ? 2 : 1;
    uint8_t* record = GetRecordBuffer();
    if (const int16_t read = ReadRecord(RecNoOf(found.data()), record); read < 0) {
        status = 0;
        return read;
    }
    int32_t id = 0;
    GetRecordId(record, id);
    return id;
}

// Finds the record that has the given record id; 0 stands for not found as well as for errors.
// With the record-number index it sets the id in an empty record, builds that record's key and
// accepts the found key if the fields are the same. BuildKey uses it on the link target of
// relation tables.
int32_t TZadRelation::RecNoOfInr(int32_t recordId) {
    if (recordId < 1 || !HasRecordIdColumn()) return 0;
    if (RecordNumberIndex < 0) {
        // A relation without the index (a result set, a relation built in
        // memory) is searched record by record in physical order, under the
        // read lock; the walk is bounded by the record count.
        TLockScope lock(*this, TLockScope::TKind::kRead);
        if (lock.Result() < 0) return 0;
        std::vector<uint8_t> record(static_cast<size_t>(std::max(GetRecordSize(), 0)));
        const int32_t count = GetRecordCount();
        int32_t recNo = FirstRecNo();
        // Stops after as many steps as there are records, so a chain of record numbers that leads
        // back into itself cannot keep the loop running.
        for (int32_t steps = 0; recNo > 0 && steps < count; ++steps, recNo = NextRecNo(recNo)) {
            int32_t id = 0;
            if (ReadRecord(recNo, record.data()) == 0 && GetRecordId(record.data(), id) >= 0 &&
                id == recordId) {
                return recNo;
            }
        }
        return 0;
    }
    const int16_t n = RecordNumberIndex;
    if (!EnsureIndexLoaded(n)) return 0;
    TZadIndexFile* file = GetIndexFile(n);
    std::vector<uint8_t> record(static_cast<size_t>(std::max(GetRecordSize(), 0)));
    SetRecordId(record.data(), recordId);
    std::vector<uint8_t> key(static_cast<size_t>(file->KeyBufferSize()));
    BuildKey(record.data(), file->KeyFields(), key.data(), 0);
    std::vector<uint8_t> found = key;
    if (file->FindKey(found.data()) != 0) return 0;
    return IsKeyHit(key.data(), found.data(), file->KeyFields()) ? RecNoOf(found.data()) : 0;
}

// ---- Key walks -----------------------------------------------------------------------------

namespace {

enum class TWalk { kFirst, kNext, kLast, kPrior };

// The common body of the four walk methods. The read lock covers the loading of the index, the
// step and the check of the record number, so the count belongs to the same state of the table.
// The mark for the held lock is declared after the lock and is therefore put back before the lock
// ends.
int16_t Walk(TZadRelation& relation, int16_t n, uint8_t* key, TWalk walk) {
    TLockScope lock(relation, TLockScope::TKind::kRead);
    if (lock.Result() < 0) return lock.Result();
    // The tree's step runs inside this bracket; its own would only count.
    const TWalkHoldsReadScope held(relation);
    if (!relation.EnsureIndexLoaded(n)) {
        const TZadIndexFile* file =
            n >= 0 && n < kIndexSlotTableSize ? relation.GetIndexFile(n) : nullptr;
        // An existing index that would not load has reported its reason in LoadIndex. An empty
        // slot has not, so the message is set here.
        if (file == nullptr) relation.SetError(kMsgIndexDamaged, NumberName(n));
        return -kMsgIndexDamaged;
    }
    TZadIndexFile* file = relation.GetIndexFile(n);
    int16_t result;
    switch (walk) {
        case TWalk::kFirst:
            result = file->First(key);
            break;
        case TWalk::kNext:
            result = file->Next(key);
            break;
        case TWalk::kLast:
            result = file->Last(key);
            break;
        default:
            result = file->Prior(key);
            break;
    }
    // Every entry of a stored table's index names one of its records,
    // counted in the same bracket: one that names none is damage of the
    // index, told as such (reading the record would fail without naming it).
    if (result == 0 && AsEngineTable(&relation) != nullptr) {
        const int32_t recNo = RecNoOf(key);
        const int32_t count = relation.GetRecordCount();
        // With 50 records, an entry naming record 0 or 51 is damage. A negative count means that
        // the number of records is not known, and then the check is left out.
        if (count >= 0 && (recNo < 1 || recNo > count)) return file->WalkDamaged();
    }
    return result;
}

}  // namespace

int16_t TZadRelation::FirstKey(int16_t index, uint8_t* key) {
    return Walk(*this, index, key, TWalk::kFirst);
}

int16_t TZadRelation::NextKey(int16_t index, uint8_t* key) {
    return Walk(*this, index, key, TWalk::kNext);
}

int16_t TZadRelation::LastKey(int16_t index, uint8_t* key) {
    return Walk(*this, index, key, TWalk::kLast);
}

int16_t TZadRelation::PriorKey(int16_t index, uint8_t* key) {
    return Walk(*this, index, key, TWalk::kPrior);
}

// ---- Creating and removing indexes ---------------------------------------------------------

int16_t TZadRelation::CreateIndexFromText(std::string_view name, std::u16string_view text,
                                          const TIndexProgress& progress, int32_t capacity,
                                          bool unique) {
    TZadCoder* coder = Services != nullptr ? Services->Coder() : nullptr;
    if (coder == nullptr) {
        SetError(kMsgBadIndexDefinition, name);
        return -kMsgBadIndexDefinition;
    }
    TZadKeyFieldList list{};
    const int16_t compiled =
        coder->CompileIndexFields(WideString(text), static_cast<int16_t>(RelationNumber), list);
    if (compiled < 0) return compiled;
    if (KeyFieldCount(list, kMaxKeyFields - 1) > MaxKeyFields()) {
        SetError(kMsgTooManyKeyFields, rtl::WideToAnsi(text));
        return -kMsgTooManyKeyFields;
    }
    if (KeyFieldsLength(list, kMaxKeyFields - 1) > MaxKeyLength()) {
        SetError(kMsgKeyTooLong, rtl::WideToAnsi(text));
        return -kMsgKeyTooLong;
    }
    return CreateIndex(name, list, progress, capacity, unique);
}

// Returns the new slot, or a negated message number. The checks that need no lock come first:
// name, right, free slot, definition, name in use, file present. Then, under the write lock, the
// file is begun, a slot opened, the fields set and the index filled. Each failure after that point
// undoes the steps before it, so that no half-made index stays in a slot.
int16_t TZadRelation::CreateIndex(std::string_view name, const TZadKeyFieldList& list,
                                  const TIndexProgress& progress, int32_t capacity, bool unique) {
    if (!IsPlainIndexName(name)) {
        SetError(kMsgBadIndexName, name);
        return -kMsgBadIndexName;
    }
    const int32_t kind = GetIndexNameKind(name);
    // Temporary indexes may be made without the right to change the structure, since searches and
    // sorts create them on their own.
    if (kind != kKindTemporary && (Flags & kRelationRightStructure) == 0) {
        SetError(kMsgNoIndexRight);
        return -kMsgNoIndexRight;
    }
    const auto freeSlot = [this] {
        for (int16_t slot = 0; slot < MaxIndexSlots(); ++slot) {
            if (GetIndexFile(slot) == nullptr) return true;
        }
        return false;
    };
    // When all the slots are taken, obsolete indexes are dropped once and the slots are looked at
    // again. Dropping may succeed without freeing a slot below MaxIndexSlots(), hence the second
    // look.
    if (!freeSlot() && !(DropObsoleteIndexes() && freeSlot())) {
        SetError(kMsgTooManyIndexes, name);
        return -kMsgTooManyIndexes;
    }
    bool usable = ValidateKeyFields(list);
    if (usable && IsExpressionList(list)) {
        // An expression that does not compile would give every record the
        // same key and a fill that claims success.
        usable = KeyExpressionCode(ExpressionText(list)).Compiled;
    }
    if (!usable) {
        SetError(kMsgBadIndexDefinition, name);
        return -kMsgBadIndexDefinition;
    }
    const AnsiString fileName = IndexFileName(name);
    const AnsiString storageName = GetIndexStorageName(name);
    if (IndexNumberOfFile(fileName) >= 0 || FindFulltextIndex(name) > 0) {
        SetError(kMsgIndexAlreadyOpen, fileName);
        return -kMsgIndexAlreadyOpen;
    }
    if (IndexFileTaken(kind, storageName)) {
        SetError(kMsgIndexFileExists, storageName);
        return -kMsgIndexFileExists;
    }
    TzfFileSystem* fileSystem = GetFileSystem(kind);

    TLockScope lock(*this, TLockScope::TKind::kWrite);
    if (lock.Result() < 0) return lock.Result();
    // From here on every way out calls EndIndexFile, with true after success and false after a
    // failure. A new return added below must do the same.
    if (const int16_t begun = BeginIndexFile(kind, storageName); begun < 0) return begun;
    const int16_t slot = OpenIndex(name);
    if (slot < 0) {
        EndIndexFile(false);
        return slot;
    }
    TZadIndexFile* file = GetIndexFile(slot);
    if (file == nullptr) {
        CloseIndex(slot);
        EndIndexFile(false);
        SetError(kMsgIndexMissing, name);
        return -kMsgIndexMissing;
    }
    // Set before the fill, because FillIndexFile asks IsUnique() at its end to decide whether
    // equal keys are an error.
    if (unique) file->SetUnique();
    int16_t result = file->SetKeyFields(list);
    if (result < 0) {
        SetError(static_cast<int16_t>(-result), name);
        CloseIndex(slot);
        EndIndexFile(false);
        return result;
    }
    result = FillIndex(slot, false, capacity, progress);
    if (result < 0) {
        // Takes the slot and the file away again. The check that follows runs after it on purpose:
        // a file that is still there was not removed by this call.
        RemoveIndex(slot);
        EndIndexFile(false);
        // Another workstation in the same folder made the file between the
        // look above and the create: it holds it, so the create failed and
        // the removal left it alone.
        if (fileSystem != nullptr && FileSystemFileExists(*fileSystem, storageName)) {
            SetError(kMsgIndexFileExists, storageName);
            return -kMsgIndexFileExists;
        }
        return result;
    }
    IndexesChanged();
    EndIndexFile(true);
    return slot;
}

bool TZadRelation::IndexFileTaken(int32_t kind, const AnsiString& storageName) {
    TzfFileSystem* fileSystem = GetFileSystem(kind);
    return fileSystem != nullptr && FileSystemFileExists(*fileSystem, storageName);
}

// Does nothing and reports success. CreateIndex calls it under the write lock before it opens a
// slot, and a negative answer would end the creation there with nothing to undo.
int16_t TZadRelation::BeginIndexFile(int32_t, const AnsiString&) {
    return 0;
}

void TZadRelation::EndIndexFile(bool) {}

// Tries the temporary names in turn until one is free. Two errors mean "name taken" and lead to
// the next number; any other result, success or failure, ends the loop. If tmp001 is in use,
// tmp002 is tried. When all 99 are taken, the last error is returned.
int16_t TZadRelation::CreateTempIndex(const TZadKeyFieldList& list, bool unique) {
    int16_t result = -kMsgIndexFileExists;
    for (int32_t n = 1; n <= kMaxTempIndexes; ++n) {
        result = CreateIndex(TempIndexName(n), list, {}, GetCapacity(), unique);
        if (result != -kMsgIndexFileExists && result != -kMsgIndexAlreadyOpen) break;
    }
    return result;
}

// Closes the index and deletes its file. It asks neither for rights nor for users of the index;
// CanDropIndex does that. The result of the delete is not looked at, so 0 means that the slot is
// free, not that the file is gone.
int16_t TZadRelation::RemoveIndex(int16_t n) {
    TZadIndexFile* file = n >= 0 && n < kIndexSlotTableSize ? GetIndexFile(n) : nullptr;
    if (file == nullptr) {
        SetError(kMsgIndexMissing, NumberName(n));
        return -kMsgIndexMissing;
    }
    const AnsiString name = file->IndexName();
    if (!IsPlainIndexName(name)) {
        SetError(kMsgBadIndexName, name);
        return -kMsgBadIndexName;
    }
    // Kind and storage name are worked out before CloseIndex, which gives up the slot whose file
    // object supplied the name.
    const int32_t kind = GetIndexNameKind(name);
    const AnsiString storageName = GetIndexStorageName(name);
    if (file->IsOpen()) file->Close();
    CloseIndex(n);
    if (TzfFileSystem* fileSystem = GetFileSystem(kind); fileSystem != nullptr) {
        fileSystem->DeleteFile(storageName);
    }
    return 0;
}

// Zero means that the index may go, and an empty slot counts as that too. System indexes are
// refused outright, others need the structure right unless they are temporary, and then every
// client of the relation is asked, as one may be using the index as its order. Only a client's
// refusal sets an error message; the permission results leave it to the caller.
int16_t TZadRelation::CanDropIndex(int16_t n) {
    TZadIndexFile* file = n >= 0 && n < kIndexSlotTableSize ? GetIndexFile(n) : nullptr;
    if (file == nullptr) return 0;
    const int32_t kind = GetIndexNameKind(file->IndexName());
    if (file->IsSystemIndex() || kind == kKindSystem) return -kMsgNoPermission;
    if ((Flags & kRelationRightStructure) == 0 && kind != kKindTemporary) return -kMsgNoPermission;
    for (int32_t i = 0; i < GetClientCount(); ++i) {
        bool allowed = true;
        GetClient(i)->CanDropIndex(n, allowed);
        if (!allowed) {
            SetError(kMsgIndexInUse);
            return -kMsgIndexInUse;
        }
    }
    return 0;
}

// Frees slots for CreateIndex. Temporary indexes go when nobody objects; system and reserved ones
// go when they are marked failed. The first pass without a lock avoids locking the table for
// nothing, and each slot is judged again under the lock because things may have changed in
// between.
bool TZadRelation::DropObsoleteIndexes() {
    const auto obsolete = [this](int16_t n) {
        TZadIndexFile* file = GetIndexFile(n);
        if (file == nullptr) return false;
        const int32_t kind = GetIndexNameKind(file->IndexName());
        if (kind == kKindTemporary) return CanDropIndex(n) == 0;
        return (kind == kKindSystem || kind == kKindReserved) && file->Failed();
    };
    bool any = false;
    for (int16_t n = 0; n < kIndexSlotTableSize && !any; ++n) any = obsolete(n);
    if (!any) return false;
    TLockScope lock(*this, TLockScope::TKind::kTable);
    if (lock.Result() < 0) return false;
    bool freed = false;
    for (int16_t n = kIndexSlotTableSize - 1; n >= 0; --n) {
        if (!obsolete(n)) continue;
        if (RemoveIndex(n) == 0) {
            // Told after the removal of each index and before the next slot is judged, so that the
            // relation's own records of its slots are up to date for the following CanDropIndex.
            IndexDropped(n);
            freed = true;
        }
    }
    return freed;
}

// ---- Loading and filling ----------------------------------------------------------------------

bool TZadRelation::EnsureIndexLoaded(int16_t n) {
    TZadIndexFile* file = n >= 0 && n < kIndexSlotTableSize ? GetIndexFile(n) : nullptr;
    if (file == nullptr) return false;
    if (!file->IsOpen() || file->Failed()) LoadIndex(n);
    return file->IsOpen() && !file->Failed();
}

// Opens an index on first use and checks what the file says about itself. A system index that
// cannot be read is built again from the records; for others the error is returned. A description
// that does not fit the table marks the index failed.
int16_t TZadRelation::LoadIndex(int16_t n) {
    TZadIndexFile* file = n >= 0 && n < kIndexSlotTableSize ? GetIndexFile(n) : nullptr;
    if (file == nullptr) {
        SetError(kMsgIndexMissing, NumberName(n));
        return -kMsgIndexMissing;
    }
    const auto loaded = [file] { return file->IsOpen() && !file->Failed(); };
    const auto failed = [this, file] {
        SetError(kMsgIndexDamaged, file->IndexName());
        return static_cast<int16_t>(-kMsgIndexDamaged);
    };
    // A mark of failure (a failed build, open or check) stays until the
    // index is rebuilt or removed.
    if (loaded()) return 0;
    if (file->Failed()) return failed();
    if (!IsPlainIndexName(file->IndexName())) {
        SetError(kMsgBadIndexName, file->IndexName());
        return -kMsgBadIndexName;
    }
    TLockScope lock(*this, TLockScope::TKind::kRead);
    if (lock.Result() < 0) return lock.Result();
    // Asked again now that the lock is held: another user of the relation may have loaded the
    // index, or failed to, while this call waited.
    if (loaded()) return 0;
    if (file->Failed()) return failed();
    const int16_t opened = file->Open();
    if (opened == -1 || opened == -kMsgReadError) {
        if (!file->IsSystemIndex()) return opened;
        // A system index the relation keeps itself is made again, but not
        // while a transaction holds the table's files: the index is not
        // marked failed and is made once the transaction has ended.
        if (IZadEngineTable* table = AsEngineTable(this)) {
            if (const int16_t busy = table->CheckUndoLogAbsent(); busy < 0) {
                file->MarkFailed(false);
                return busy;
            }
        }
        // The rebuild has to write even when the index is kept read-only, so the setting is lifted
        // for its duration and put back whatever the outcome.
        const bool readOnly = file->ReadOnly();
        file->SetReadOnly(false);
        const int16_t rebuilt = FillIndexFile(n, true, true, GetCapacity(), {});
        file->SetReadOnly(readOnly);
        if (rebuilt < 0) file->MarkFailed(true);
        return rebuilt;
    }
    if (opened < 0) return opened;
    // The description comes from the file: it must fit the table's columns
    // and the size of the keys the tree holds.
    const TZadKeyFieldList& fields = file->KeyFields();
    // The second half compares the buffer size worked out from the fields with the size the tree
    // uses. If they differed, keys built from the list would not line up with the ones stored in
    // the nodes.
    if (!ValidateKeyFields(fields) ||
        KeyBufferSize(fields, kMaxKeyFields - 1) != file->KeyBufferSize()) {
        file->Close();
        file->MarkFailed(true);
        SetError(kMsgBadIndex, file->IndexName());
        return -kMsgBadIndex;
    }
    return 0;
}

int16_t TZadRelation::FillIndex(int16_t n, bool rebuild, int32_t capacity,
                                const TIndexProgress& progress) {
    return FillIndexFile(n, rebuild, false, capacity, progress);
}

// Fills an index from the table's records: read a record, build its key, collect a run, sort it,
// insert it. Rebuild without recreate clears an index that can be opened; otherwise new storage is
// made. Any failure marks the index failed, which keeps it out of use until it is rebuilt or
// removed. At the end the file is opened, so it is ready after success.
int16_t TZadRelation::FillIndexFile(int16_t n, bool rebuild, bool recreate, int32_t capacity,
                                    const TIndexProgress& progress) {
    TZadIndexFile* file = n >= 0 && n < kIndexSlotTableSize ? GetIndexFile(n) : nullptr;
    if (file == nullptr) {
        SetError(kMsgIndexMissing, NumberName(n));
        return -kMsgIndexMissing;
    }
    const AnsiString fileName = file->IndexName();
    // The mark must go before EnsureIndexLoaded is asked below, since that refuses a failed index
    // and a rebuild could then never repair one.
    file->MarkFailed(false);
    const auto fail = [file](int16_t code) {
        file->MarkFailed(true);
        return code;
    };
    if (rebuild && !recreate && !EnsureIndexLoaded(n)) {
        return fail(Services != nullptr && Services->LastErrorCode < 0 ? Services->LastErrorCode
                                                                       : -kMsgIndexDamaged);
    }
    // A copy rather than a reference, so the list stays the same while the file object is cleared
    // or given new storage.
    const TZadKeyFieldList list = file->KeyFields();
    const int32_t keySize = KeyBufferSize(list, kMaxKeyFields - 1);
    if (!ValidateKeyFields(list)) {
        SetError(kMsgBadIndex, fileName);
        return fail(-kMsgBadIndex);
    }
    if (rebuild && !recreate) {
        if (const int16_t cleared = file->Clear(); cleared < 0) return fail(cleared);
    } else {
        if (capacity < 1) capacity = GetCapacity();
        const int16_t created =
            file->CreateStorage(file->Tree().NodeSizeFor(file->KeyBufferSize()));
        if (created < 0) {
            SetError(
                created == -kMsgBadIndexDefinition ? int16_t{kMsgBadIndexDefinition} : kMsgBadIndex,
                fileName);
            return fail(created);
        }
    }
    // The size the file now reports must be the one the keys are built with, or the tree would
    // take bytes from the neighbouring key in the run.
    if (file->KeyBufferSize() != keySize) {
        SetError(kMsgBadIndex, fileName);
        return fail(-kMsgBadIndex);
    }

    const int32_t records = std::max(GetRecordCount(), 0);
    // Each record counts twice, once when it is read and once when its key is inserted: 1000
    // records give a total of 2000. The product is formed in 64 bits and capped so that it fits
    // the progress call.
    const int32_t total =
        static_cast<int32_t>(std::min<int64_t>(int64_t{records} * 2, kUpperBound));
    const int32_t step = ProgressStep(total);
    int32_t done = 0;
    int32_t reported = 0;
    // Called for each record here and handed to InsertKeys for the second half. Reports go out
    // once at least step units have passed since the last one, so a slow progress display is not
    // called for every key.
    const auto advance = [&] {
        ++done;
        if (progress && done - reported >= step) {
            reported = done;
            progress(done, total);
        }
    };
    if (progress) progress(0, total);

    // A rebuild changes an index that others may be using and takes the write lock. A first fill
    // needs the table to hold still while it is read, for which the read lock is enough.
    TLockScope lock(*this, rebuild ? TLockScope::TKind::kWrite : TLockScope::TKind::kRead);
    if (lock.Result() < 0) {
        SetError(static_cast<int16_t>(-lock.Result()), TableName);
        return fail(lock.Result());
    }

    // Equal key fields clear the flag, in the sort and in the tree's
    // searches alike.
    uint8_t unique = 1;
    file->Tree().SetCompareState(1);
    const TZadKeyComparer comparer(*this, list, keySize);
    const auto minEntries = static_cast<size_t>(std::max(file->Tree().MinEntries(), 1));
    const auto keyBytes = static_cast<size_t>(keySize);
    // The keys of as many records as fit in a bounded buffer are sorted
    // together, so that they go into the tree in ascending order, mostly
    // through the leaf the last key went into.
    const size_t runKeys =
        std::max<size_t>(static_cast<size_t>(kNodesPerBatch) *
                             static_cast<size_t>(std::max(file->Tree().MaxEntries(), 1)),
                         kFillRunBytes / (keyBytes + kFillBytesPerKey));
    std::vector<uint8_t> record(static_cast<size_t>(std::max(GetRecordSize(), 0)));
    TZadBulkVector<uint8_t> keys;
    int16_t failure = 0;

    TFillCompare fillCompare(comparer);
    TZadBulkVector<const uint8_t*> sequence;
    TZadKeySortScratch sortLists;
    // A run's sorted keys go in so that they fill the nodes evenly: m keys,
    // then repeatedly m keys set aside, m + 1 keys, and the set-aside ones
    // backwards.
    const auto insertRun = [&] {
        const size_t count = keys.size() / keyBytes;
        comparer.SortKeys(keys.data(), count, keyBytes, unique, &sortLists);
        sequence.clear();
        size_t at = 0;
        const auto take = [&](size_t i) { sequence.push_back(keys.data() + i * keyBytes); };
        while (at < count && at < minEntries) take(at++);
        while (at < count) {
            const size_t aside = at;
            const size_t asideCount = std::min(minEntries, count - at);
            at += asideCount;
            for (size_t i = 0; i <= minEntries && at < count; ++i) take(at++);
            for (size_t i = asideCount; i > 0; --i) take(aside + i - 1);
        }
        if (file->InsertKeys(sequence, rebuild, &fillCompare, advance) < 0) {
            SetError(kMsgKeyNotInsertable, fileName);
            failure = -kMsgKeyNotInsertable;
            return false;
        }
        if (file->Flush() < 0) {
            SetError(kMsgKeyNotInsertable, fileName);
            failure = -kMsgKeyNotInsertable;
            return false;
        }
        keys.clear();
        return true;
    };

    keys.reserve(std::min<size_t>(runKeys, static_cast<size_t>(records)) * keyBytes);
    for (int32_t recNo = 1; recNo <= records && failure == 0; ++recNo) {
        if (ReadRecord(recNo, record.data()) < 0) {
            SetError(kMsgReadError, fileName);
            failure = -kMsgReadError;
            break;
        }
        advance();
        const size_t at = keys.size();
        keys.resize(at + keyBytes);
        BuildKey(record.data(), list, keys.data() + at, recNo);
        // A run goes in when it is full or when the last record has been read, so the final
        // partial run is not forgotten. On failure insertRun has already set the message and the
        // code.
        if (keys.size() / keyBytes >= runKeys || recNo == records) {
            if (!insertRun()) break;
        }
    }
    if (failure == 0 && file->Flush() < 0) {
        SetError(kMsgKeyNotInsertable, fileName);
        failure = -kMsgKeyNotInsertable;
    }
    // Two flags cover all the cases: the sort notices equal keys within a run, the tree's
    // comparisons those that lie in different runs. The check comes after the fill, so a failing
    // unique index has been filled in full before it is refused.
    if (failure == 0 && file->IsUnique() && (unique == 0 || file->Tree().CompareState() == 0)) {
        SetError(kMsgNotUnique, FormatFieldList(list, true, kMaxKeyFields, 1, false));
        failure = -kMsgNotUnique;
    }
    if (failure < 0) return fail(failure);
    if (progress) {
        progress(total, total);
        progress(total, total);
    }
    // Opened again from its finished storage. An error here marks the index failed like any other,
    // although the keys are in.
    if (const int16_t opened = file->Open(); opened < 0) {
        SetError(static_cast<int16_t>(-opened), fileName);
        return fail(opened);
    }
    return 0;
}

// ---- Bookmarks --------------------------------------------------------------------------------

namespace {

// True for a key field whose order is a plain function of its bytes: no
// text (the session's comparison may differ from the one the index was
// built under), no floating-point number (a NaN has no place in an order),
// no variable.
bool HasFixedOrder(const TEntry& e) {
    if (e.IsVariable() || e.IsExpression()) return false;
    switch (e.Type) {
        case kColumnChar:
        case kColumnByte:
        case kColumnBoolean:
        case kColumnEnum:
        case kColumnSmallInt:
        case kColumnDate:
        case kColumnRecordId:
        case kColumnLink:
        case kColumnLongInt:
        case kColumnTime:
        case kColumnTimeStamp:
        case kColumnHugeInt:
        case kColumnGuid:
        case kKeyTypeRecordReference:
            return true;
        default:
            return false;
    }
}

// The marks in the order of an open index whose key is exactly the sort's
// field list. Its keys are the ones BuildKey makes from the records, and
// CompareKeys orders them by the fields and then by record number, a total
// order: walking the tree gives what sorting the records' keys gives,
// without reading a record. Only worth it when the marks are a good part of
// the index's keys. False (the list untouched) when no index fits, when a
// mark is not a record number the index holds once, or on a tree error;
// the caller then sorts.
bool OrderMarksByIndex(TZadRelation& relation, const TZadKeyFieldList& fields, int32_t keySize,
                       TZadBookmarkList& list) {
    int count = 0;
    while (count < kMaxKeyFields && !EntryAt(fields, count).IsEnd()) {
        if (!HasFixedOrder(EntryAt(fields, count))) return false;
        ++count;
    }
    if (count == 0) return false;
    // Takes in the entry after the last field, if the list has room for one. That entry is the end
    // mark, so an index with a further field differs in these bytes and is not taken for a match.
    const auto entriesBytes =
        static_cast<size_t>(std::min(count + 1, kMaxKeyFields)) * kKeyFieldEntrySize;
    TZadIndexFile* file = nullptr;
    for (int16_t n = std::max<int16_t>(relation.GetFirstIndexNumber(), 0);
         n <= relation.GetIndexCount() && n < kIndexSlotTableSize; ++n) {
        TZadIndexFile* candidate = relation.GetIndexFile(n);
        if (candidate == nullptr || !candidate->IsOpen() || candidate->Failed() ||
            candidate->KeyBufferSize() != keySize ||
            std::memcmp(candidate->KeyFields().data(), fields.data(), entriesBytes) != 0) {
            continue;
        }
        file = candidate;
        break;
    }
    if (file == nullptr) return false;
    int32_t marks = 0;
    int32_t highest = 0;
    for (int32_t slot = list.FirstIndex(); slot >= 0; slot = list.NextIndex(slot)) {
        const int32_t recNo = list.GetItem(slot);
        if (recNo <= 0) return false;
        highest = std::max(highest, recNo);
        ++marks;
    }
    const int32_t keys = file->ReadKeyCount();
    // Walking the whole tree pays off when at least one key in sixteen is marked: 1000 marks are
    // worth it for up to 16000 keys. The product is formed in 64 bits so that many marks do not
    // overflow.
    if (marks == 0 || keys <= 0 || static_cast<int64_t>(marks) * 16 < keys) return false;
    // Indexed by record number: 0 is unmarked, 1 is marked, 2 is already placed. A record marked
    // twice ends the attempt, since the tree would give it back once.
    std::vector<uint8_t> marked(static_cast<size_t>(highest) + 1, 0);
    for (int32_t slot = list.FirstIndex(); slot >= 0; slot = list.NextIndex(slot)) {
        uint8_t& bit = marked[static_cast<size_t>(list.GetItem(slot))];
        if (bit != 0) return false;
        bit = 1;
    }
    std::vector<int32_t> ordered;
    ordered.reserve(static_cast<size_t>(marks));
    std::vector<uint8_t> key(static_cast<size_t>(keySize));
    int16_t step = file->First(key.data());
    for (; step == 0; step = file->Next(key.data())) {
        const int32_t recNo = RecNoOf(key.data());
        // A key whose number lies outside the marks is passed over, and so is a second key for a
        // record that has been placed, so no record is added twice.
        if (recNo <= 0 || recNo > highest || marked[static_cast<size_t>(recNo)] != 1) continue;
        marked[static_cast<size_t>(recNo)] = 2;
        ordered.push_back(recNo);
    }
    // The walk must have ended with 1, the end of the tree, rather than with an error, and every
    // mark must have been met. Only then is the list cleared, so a failed attempt leaves it for
    // the ordinary sort.
    if (step != 1 || static_cast<int32_t>(ordered.size()) != marks) return false;
    list.Clear();
    for (const int32_t recNo : ordered) list.Add(recNo);
    return true;
}

}  // namespace

// Puts the marked records in the order of a field list given as text. A fitting open index is
// walked if possible; otherwise the keys of the records are built and sorted, and the record
// numbers are read back from the sorted keys. The read lock is held throughout, so records do not
// change between the reading and the new order.
int16_t TZadRelation::SortBookmarks(std::u16string_view text, TZadBookmarkList& list) {
    TZadCoder* coder = Services != nullptr ? Services->Coder() : nullptr;
    if (coder == nullptr) {
        SetError(kMsgBadIndexDefinition, rtl::WideToAnsi(text));
        return -kMsgBadIndexDefinition;
    }
    TZadKeyFieldList fields{};
    const int16_t compiled =
        coder->CompileIndexFields(WideString(text), static_cast<int16_t>(RelationNumber), fields);
    if (compiled < 0) return compiled;
    const int32_t keySize = KeyBufferSize(fields, kMaxKeyFields - 1);

    TLockScope lock(*this, TLockScope::TKind::kRead);
    if (lock.Result() < 0) return lock.Result();
    // Puts the flag back on every way out, errors included. It restores the saved value rather
    // than false, so a sort that runs within another leaves the outer one's setting in place.
    // WriteKeyExpression reads the flag to choose how the expression is evaluated.
    struct TCallersText {
        bool& Flag;
        bool Saved;
        ~TCallersText() { Flag = Saved; }
    } callersText{sortingCallersText_, sortingCallersText_};
    sortingCallersText_ = true;
    if (OrderMarksByIndex(*this, fields, keySize, list)) return 0;
    // Every bookmark must be taken, whatever limit another sort left set.
    TSorterScope sorterScope(Services, 0);
    TZadSorter& sorter = sorterScope.Sorter();
    TSortKeys sortKeys{this, &fields, keySize};
    sorter.SetUserData(&sortKeys);
    std::vector<uint8_t> record(static_cast<size_t>(std::max(GetRecordSize(), 0)));
    std::vector<uint8_t> key(static_cast<size_t>(keySize));
    // The records are read in the file's order: neighbours come from one
    // read ahead instead of a read each. The keys end in the record number,
    // so the order they are added in does not change the sort.
    for (const int32_t recNo : list.SortedEntries()) {
        // A failed read leaves here, before the list is cleared below, so the caller keeps its
        // bookmarks in their old order.
        if (const int16_t read = ReadRecord(recNo, record.data()); read < 0) return read;
        BuildKey(record.data(), fields, key.data(), recNo);
        sorter.Add(key.data(), key.size());
    }
    list.Clear();
    sorter.Sort(SortKeyLess, this);
    // Each sorted key begins with its record number, so the list is refilled from the keys alone.
    while (!sorter.AtEnd()) {
        sorter.Read(key.data());
        list.Add(RecNoOf(key.data()));
    }
    return 0;
}

// Inserts one record into a list that must already be in the order of index n. A binary search
// finds the place, and since the list holds record numbers only, each step reads a record and
// builds its key: about 10 reads for 1000 bookmarks. An unreadable record ends the call with the
// list unchanged.
int16_t TZadRelation::InsertBookmarkSorted(int32_t recNo, TZadBookmarkList& list, int16_t n) {
    TLockScope lock(*this, TLockScope::TKind::kRead);
    if (lock.Result() < 0) return lock.Result();
    if (!EnsureIndexLoaded(n)) return -kMsgIndexDamaged;
    const TZadIndexFile* file = GetIndexFile(n);
    const TZadKeyFieldList& fields = file->KeyFields();
    const int32_t keySize = file->KeyBufferSize();
    std::vector<uint8_t> record(static_cast<size_t>(std::max(GetRecordSize(), 0)));
    std::vector<uint8_t> key(static_cast<size_t>(keySize));
    std::vector<uint8_t> probe(static_cast<size_t>(keySize));
    if (const int16_t read = ReadRecord(recNo, record.data()); read < 0) return read;
    // Built before the loop, because the loop reads the other records into the same buffer.
    BuildKey(record.data(), fields, key.data(), recNo);
    int32_t low = 0;
    int32_t high = list.Top();
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        const int32_t other = list.GetItem(middle);
        if (const int16_t read = ReadRecord(std::max(other, 0), record.data()); read < 0) {
            return read;
        }
        BuildKey(record.data(), fields, probe.data(), other);
        uint8_t flag = 1;
        // Moves past entries that come before the new key, so low ends at the first one that does
        // not. Equal fields are settled by the record numbers: record 7 goes between 5 and 9 when
        // their fields are the same.
        if (CompareKeys(probe.data(), key.data(), flag, fields, keySize)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    list.Insert(low, recNo);
    return 0;
}

}  // namespace zad
