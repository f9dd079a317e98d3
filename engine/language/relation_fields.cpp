// The relation's field access: typed reads and writes of single fields of a
// record buffer, their text forms, engine values, the layouts of callers'
// memory, extreme values, column descriptions, and the Link and Relation
// columns that name records of other relations.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/language/calculation.h"
#include "engine/language/column_type_names.h"
#include "engine/language/easy_types.h"
#include "engine/language/field_values.h"
#include "engine/language/relation.h"
#include "engine/language/relation_list.h"
#include "engine/language/services.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/foundation_helpers.h"
#include "engine/storage/index_file.h"
#include "engine/storage/number_text.h"
#include "engine/storage/rounding.h"
#include "engine/storage/string_utils.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/guid.h"

namespace zad {

namespace {

// Message numbers are positive here. SetError gets them as they are, and the methods below return
// them negated, so that a caller can test for an answer below 0.
constexpr int16_t kMsgOutOfRange = 43;
constexpr int16_t kMsgNoNullValues = 47;
constexpr int16_t kMsgConversion = 55;

constexpr int16_t kLastClassicLevel = 4;  // calculations above it are SQL unless marked "@"
// Half a day in milliseconds: 12 * 3,600,000 = 43,200,000, the unit of TZadTimeStamp::Time.
constexpr int32_t kNoonMs = 43200000;
// SetRelationField cuts its whole text to this many UTF-16 units before it splits it at the
// slashes, so a name that crosses the limit is shortened.
constexpr size_t kRelationTextLength = 255;
// Applies to each single name between two slashes, after its outer spaces are gone.
constexpr size_t kRelationKeyLength = 60;
// The index of the pair relation that SetRelationField asks whether a pair exists. It is used
// there only when its first two key fields are columns 1 and 2.
constexpr int16_t kRelationPairIndex = 3;
// A one-character enumeration text with this code is stored as the ordinal 255 and not looked up
// among the value names.
constexpr uint8_t kEnumOrdinalEscape = 255;

// Both words are written to callers as they stand here. PutField compares with kTrue ignoring
// case, so changing the word changes which texts read as true.
const AnsiString kTrue = "True";
const AnsiString kFalse = "False";

// A text conversion that fails; SetAsString turns it into error 55.
class EFieldConversion : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

// A negative record size becomes 0. Cast directly to size_t it would turn into a huge number, and
// the views built from it would claim memory far beyond the buffer.
size_t RecordBytes(TZadRelation& relation) {
    return static_cast<size_t>(std::max(relation.GetRecordSize(), 0));
}

AnsiString Decimal(int64_t v) {
    return AnsiString(std::to_string(v));
}

// ---- Caller memory -------------------------------------------------------------

// A zero-terminated text of at most maxLength bytes, terminator included.
void PutCText(void* destination, int32_t maxLength, std::string_view text) {
    // With no room even for the terminator the destination stays untouched, so the caller cannot
    // expect a terminated text then.
    if (maxLength < 1) return;
    // One byte is kept for the terminator: "Memo" with maxLength 3 gives n = 2 and stores "Me" and
    // a zero.
    const size_t n = std::min(text.size(), static_cast<size_t>(maxLength - 1));
    auto* out = static_cast<char*>(destination);
    // An empty view may carry a null data pointer, which memcpy must not get even for a length of
    // 0.
    if (n > 0) std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// A length byte and at most 255 characters, maxLength bytes in all.
void PutShortText(void* destination, int32_t maxLength, std::string_view text) {
    if (maxLength < 1) return;
    // The length byte takes one byte of maxLength and can count no further than 255. "Hello" with
    // maxLength 4 gives n = 3 and stores 3, 'H', 'e', 'l'; with maxLength 1000 a text of 300
    // characters is cut to 255.
    const size_t n = std::min({text.size(), static_cast<size_t>(maxLength - 1), size_t{255}});
    auto* out = static_cast<uint8_t*>(destination);
    out[0] = static_cast<uint8_t>(n);
    if (n > 0) std::memcpy(out + 1, text.data(), n);
}

// Zero-terminated UTF-16 of at most maxLength bytes, terminator included.
void PutWideCText(void* destination, int32_t maxLength, std::u16string_view text) {
    if (maxLength < 2) return;
    // The integer division drops an odd last byte, and one unit is kept for the terminator:
    // maxLength 9 gives 4 units, so 3 characters and the zero. The check above makes sure that the
    // subtraction never goes below 0.
    const size_t n = std::min(text.size(), static_cast<size_t>(maxLength / 2 - 1));
    auto* out = static_cast<uint8_t*>(destination);
    // WriteWord takes byte offsets, hence the factor 2; the destination is addressed as bytes
    // throughout.
    for (size_t i = 0; i < n; ++i) TzfMemory::WriteWord(out, 2 * i, text[i]);
    TzfMemory::WriteWord(out, 2 * n, 0);
}

// A 16-bit count and the UTF-16 units, at most maxLength bytes.
void PutCountedWide(void* destination, int32_t maxLength, std::u16string_view text) {
    if (maxLength < 2) return;
    // The count word takes 2 of the bytes and no terminator is written: maxLength 10 leaves (10 -
    // 2) / 2 = 4 units. A reader must go by the count, as the native layout of PutField does.
    const size_t n = std::min({text.size(), static_cast<size_t>((maxLength - 2) / 2),
                               size_t{std::numeric_limits<uint16_t>::max()}});
    auto* out = static_cast<uint8_t*>(destination);
    TzfMemory::WriteWord(out, 0, static_cast<uint16_t>(n));
    for (size_t i = 0; i < n; ++i) TzfMemory::WriteWord(out, 2 + 2 * i, text[i]);
}

// Layouts 3, 4 and 5 of a text.
void PutTextLayout(int32_t layout, void* destination, int32_t maxLength, std::string_view text) {
    // Whatever is neither of the first two layouts is written as wide text. Callers therefore have
    // to refuse unsupported layouts before they come here.
    switch (layout) {
        case TZadRelation::kLayoutText:
            PutCText(destination, maxLength, text);
            break;
        case TZadRelation::kLayoutShortText:
            PutShortText(destination, maxLength, text);
            break;
        default:
            PutWideCText(destination, maxLength, rtl::AnsiToWide(text));
            break;
    }
}

// The type of the argument decides how many bytes are written, so the casts at the call sites are
// part of the caller's memory layout: an int16_t writes 2 bytes, the same number cast to int32_t
// writes 4. maxLength plays no part, so the caller must offer that much room.
template <typename T>
void PutValue(void* destination, T value) {
    // The copy works at any address; a store through a cast pointer would need the destination to
    // be aligned for T.
    std::memcpy(destination, &value, sizeof value);
}

// The counterpart of PutValue: it reads exactly sizeof(T) bytes, at any alignment, so T must match
// the layout that the caller named.
template <typename T>
T TakeValue(const void* source) {
    T value;
    std::memcpy(&value, source, sizeof value);
    return value;
}

AnsiString TakeCText(const void* source) {
    // Reads up to the first zero byte with no limit, so the caller's text has to be terminated.
    return AnsiString(static_cast<const char*>(source));
}

AnsiString TakeShortText(const void* source) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    // The length comes from the first byte and not from a terminator, so at most 255 characters
    // are read.
    return AnsiString(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
}

WideString TakeWideCText(const void* source) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    WideString text;
    // i counts bytes and so moves by 2. There is no upper limit: the loop ends at a zero unit,
    // which the caller must supply.
    for (size_t i = 0;; i += 2) {
        const uint16_t unit = TzfMemory::ReadWord(bytes, i);
        if (unit == 0) break;
        text.push_back(static_cast<char16_t>(unit));
    }
    return text;
}

// Layouts 3, 4 and 5 of a text, as ANSI.
AnsiString TakeTextLayout(int32_t layout, const void* source) {
    // As in PutTextLayout, the last branch takes every other layout number as wide text, so the
    // layout is to be checked first. Going through ANSI loses characters that the code page lacks;
    // where that matters, TakeWideCText is called directly.
    switch (layout) {
        case TZadRelation::kLayoutText:
            return TakeCText(source);
        case TZadRelation::kLayoutShortText:
            return TakeShortText(source);
        default:
            return rtl::WideToAnsi(TakeWideCText(source));
    }
}

bool IsTextLayout(int32_t layout) {
    // Relies on the three text layouts having neighbouring numbers with the wide text last.
    return layout >= TZadRelation::kLayoutText && layout <= TZadRelation::kLayoutWideText;
}

// A decimal integer text within the bounds.
bool ParseInteger(std::string_view text, int64_t low, int64_t high, int64_t& value) {
    int64_t v = 0;
    // value is assigned only on success. A caller that sets it beforehand keeps its own number
    // when the text is no integer or lies outside the bounds.
    if (TryWideToInt64(rtl::AnsiToWide(text), v) != 0 || v < low || v > high) return false;
    value = v;
    return true;
}

bool ParseNumber(std::string_view text, double& value) {
    try {
        value = ValToFloat(text);
        // Infinity and NaN count as failures, yet value has already been assigned by then. Use
        // value only after an answer of true.
        return std::isfinite(value);
    } catch (const rtl::Exception&) {
        return false;
    }
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal gets no end for b and would otherwise read
    // past a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return UpCaseLatin1(x) == UpCaseLatin1(y);
           });
}

// A double rounded to a whole number within the bounds.
bool RoundedIn(double x, int64_t low, int64_t high, int64_t& value) {
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(x);
    // The condition is written as a negation so that NaN, for which both comparisons are false, is
    // refused too. It also has to come before the cast, since casting a double outside the range
    // of int64_t is undefined.
    if (!(r >= static_cast<double>(low) && r <= static_cast<double>(high))) return false;
    value = static_cast<int64_t>(r);
    return true;
}

// ---- Relations of the session ----------------------------------------------------

TZadRelation* OpenRelation(TZadServices* services, uint16_t number) {
    // Number 0 stands for no relation. The answer is null then, and also when the relation is not
    // open in this session; the callers below treat null as nothing to do and only borrow the
    // pointer they get.
    if (number == 0) return nullptr;
    // A relation without services works as session 1.
    const int16_t session = services != nullptr ? services->SessionNumber : 1;
    TRelationList& list = TRelationList::Instance();
    if (!list.IsOpen(session, number)) return nullptr;
    return list.GetRelationOf(session, number);
}

WideString Trimmed(std::u16string_view text) {
    // Only spaces are removed, not tabs or other white space. For a text of spaces the first loop
    // moves from up to to, the second loop does not run, and the result is empty.
    size_t from = 0;
    size_t to = text.size();
    while (from < to && text[from] == u' ') ++from;
    while (to > from && text[to - 1] == u' ') --to;
    return WideString(text.substr(from, to - from));
}

}  // namespace

// ---- Typed fields ------------------------------------------------------------------

bool TZadRelation::GetStringField(const uint8_t* record, int32_t column, AnsiString& value) {
    const TZadColumnDef* def = GetColumnDef(column);
    // The view joins the buffer with the record size, so that the readers know where the record
    // ends. The buffer must really have that many bytes.
    const TRecordView view{record, RecordBytes(*this)};
    bool has;
    // A Char column has its own reader and yields one character, which is turned into a text here
    // so that callers can treat both text types alike.
    if (def->Type == kColumnChar) {
        char ch = '\0';
        has = ReadCharField(view, def->Offset, def->Size, def->HasNullIndicator(), GetTableLevel(),
                            ch);
        // A stored zero character becomes an empty text, not a text of length 1. The answer can
        // still be true then.
        value = ch == '\0' ? AnsiString() : AnsiString(1, ch);
    } else {
        has = ReadStringField(view, def->Offset, def->Size, def->HasNullIndicator(),
                              GetTableLevel(), value);
    }
    // Callers may use value without looking at the answer: no value is an empty text.
    if (!has) value.clear();
    return has;
}

void TZadRelation::SetStringField(uint8_t* record, int32_t column, std::string_view value,
                                  bool isNull) {
    const TZadColumnDef* def = GetColumnDef(column);
    const TRecordSpan span{record, RecordBytes(*this)};
    if (def->Type == kColumnChar) {
        // Only the first character is stored. An empty text is stored as a space, while PutField
        // writes a zero character for an empty text.
        WriteCharField(span, def->Offset, def->Size, def->HasNullIndicator(), GetTableLevel(),
                       value.empty() ? ' ' : value[0], isNull);
        return;
    }
    WriteStringField(span, def->Offset, def->Size, def->HasNullIndicator(), GetTableLevel(), value,
                     isNull);
}

bool TZadRelation::GetSmallIntField(const uint8_t* record, int32_t column, int16_t& value) {
    const TZadColumnDef* def = GetColumnDef(column);
    return ReadSmallIntField({record, RecordBytes(*this)}, def->Offset, def->Size,
                             def->HasNullIndicator(), GetTableLevel(), value);
}

void TZadRelation::SetSmallIntField(uint8_t* record, int32_t column, int16_t value, bool isNull) {
    const TZadColumnDef* def = GetColumnDef(column);
    WriteSmallIntField({record, RecordBytes(*this)}, def->Offset, def->Size,
                       def->HasNullIndicator(), GetTableLevel(), value, isNull);
}

bool TZadRelation::GetFloatField(const uint8_t* record, int32_t column, double& value) {
    const TZadColumnDef* def = GetColumnDef(column);
    return ReadFloatField({record, RecordBytes(*this)}, def->Offset, def->Size,
                          def->HasNullIndicator(), GetTableLevel(), value);
}

void TZadRelation::SetFloatField(uint8_t* record, int32_t column, double value, bool isNull) {
    const TZadColumnDef* def = GetColumnDef(column);
    WriteFloatField({record, RecordBytes(*this)}, def->Offset, def->Size, def->HasNullIndicator(),
                    GetTableLevel(), value, isNull);
}

bool TZadRelation::GetByteField(const uint8_t* record, int32_t column, uint8_t& value) {
    const TZadColumnDef* def = GetColumnDef(column);
    const TRecordView view{record, RecordBytes(*this)};
    // Enumerations are read by a function of their own, but SetByteField writes both types with
    // the same one.
    if (def->Type == kColumnEnum) {
        return ReadEnumField(view, def->Offset, def->Size, def->HasNullIndicator(), GetTableLevel(),
                             value);
    }
    return ReadByteField(view, def->Offset, def->Size, def->HasNullIndicator(), GetTableLevel(),
                         value);
}

void TZadRelation::SetByteField(uint8_t* record, int32_t column, uint8_t value, bool isNull) {
    const TZadColumnDef* def = GetColumnDef(column);
    WriteByteField({record, RecordBytes(*this)}, def->Offset, def->Size, def->HasNullIndicator(),
                   GetTableLevel(), value, isNull);
}

bool TZadRelation::GetIntegerField(const uint8_t* record, int32_t column, int32_t& value) {
    const TZadColumnDef* def = GetColumnDef(column);
    // Record ids and packed dates are read here as well. For them 0 comes back as no value, while
    // a 0 in a LongInt column is a number like others and depends on the reader's answer alone.
    const bool has = ReadLongIntField({record, RecordBytes(*this)}, def->Offset, def->Size,
                                      def->HasNullIndicator(), GetTableLevel(), value);
    // These types mark "no value" with 0 themselves.
    if (def->Type != kColumnLongInt && value == 0) return false;
    return has;
}

void TZadRelation::SetIntegerField(uint8_t* record, int32_t column, int32_t value, bool isNull) {
    const TZadColumnDef* def = GetColumnDef(column);
    // Dates and, through PutField, the references of memos and blobs are written here too, which
    // keeps their null byte in step with the number.
    WriteLongIntField({record, RecordBytes(*this)}, def->Offset, def->Size, def->HasNullIndicator(),
                      GetTableLevel(), value, isNull);
}

bool TZadRelation::GetLinkField(const uint8_t* record, int32_t column, int32_t& value) {
    const TZadColumnDef* def = GetColumnDef(column);
    // A Link passes GetNullable where the other types pass HasNullIndicator: whether it may be
    // NULL is a property of the column, and the mark is the number 0, not a byte behind the data.
    // SetLinkField has to pass the same.
    return ReadLinkField({record, RecordBytes(*this)}, def->Offset, def->Size, def->GetNullable(),
                         GetTableLevel(), value);
}

void TZadRelation::SetLinkField(uint8_t* record, int32_t column, int32_t value, bool isNull) {
    const TZadColumnDef* def = GetColumnDef(column);
    WriteLinkField({record, RecordBytes(*this)}, def->Offset, def->Size, def->GetNullable(),
                   GetTableLevel(), value, isNull);
}

bool TZadRelation::GetTimeField(const uint8_t* record, int32_t column, int64_t& ticks) {
    const TZadColumnDef* def = GetColumnDef(column);
    ticks = 0;
    const bool has = ReadTimeField({record, RecordBytes(*this)}, def->Offset, def->Size,
                                   def->HasNullIndicator(), GetTableLevel(), ticks);
    // No value is 0 ticks, whatever the reader left behind. GetField relies on this, as it
    // converts the ticks even when hasValue is false.
    if (!has) ticks = 0;
    return has;
}

void TZadRelation::SetTimeField(uint8_t* record, int32_t column, int64_t ticks, bool isNull) {
    const TZadColumnDef* def = GetColumnDef(column);
    WriteTimeField({record, RecordBytes(*this)}, def->Offset, def->Size, def->HasNullIndicator(),
                   GetTableLevel(), ticks, isNull);
}

bool TZadRelation::GetTimeStampField(const uint8_t* record, int32_t column, TZadTimeStamp& value) {
    const TZadColumnDef* def = GetColumnDef(column);
    const bool has = ReadTimeStampField({record, RecordBytes(*this)}, def->Offset, def->Size,
                                        def->HasNullIndicator(), GetTableLevel(), value);
    // An empty time stamp replaces whatever the reader left, because the native layout of GetField
    // writes both halves without asking for hasValue.
    if (!has) value = {};
    return has;
}

void TZadRelation::SetTimeStampField(uint8_t* record, int32_t column, const TZadTimeStamp& value,
                                     bool isNull) {
    const TZadColumnDef* def = GetColumnDef(column);
    WriteTimeStampField({record, RecordBytes(*this)}, def->Offset, def->Size,
                        def->HasNullIndicator(), GetTableLevel(), value, isNull);
}

bool TZadRelation::GetHugeIntField(const uint8_t* record, int32_t column, int64_t& value) {
    const TZadColumnDef* def = GetColumnDef(column);
    return ReadHugeIntField({record, RecordBytes(*this)}, def->Offset, def->Size,
                            def->HasNullIndicator(), GetTableLevel(), value);
}

void TZadRelation::SetHugeIntField(uint8_t* record, int32_t column, int64_t value, bool isNull) {
    const TZadColumnDef* def = GetColumnDef(column);
    WriteHugeIntField({record, RecordBytes(*this)}, def->Offset, def->Size, def->HasNullIndicator(),
                      GetTableLevel(), value, isNull);
}

bool TZadRelation::GetWideStringField(const uint8_t* record, int32_t column, WideString& value) {
    const TZadColumnDef* def = GetColumnDef(column);
    const bool has = ReadWideStringField({record, RecordBytes(*this)}, def->Offset, def->Size,
                                         def->HasNullIndicator(), GetTableLevel(), value);
    if (!has) value.clear();
    return has;
}

void TZadRelation::SetWideStringField(uint8_t* record, int32_t column, std::u16string_view value,
                                      bool isNull) {
    const TZadColumnDef* def = GetColumnDef(column);
    WriteWideStringField({record, RecordBytes(*this)}, def->Offset, def->Size,
                         def->HasNullIndicator(), GetTableLevel(), value, isNull);
}

bool TZadRelation::GetGuidField(const uint8_t* record, int32_t column, rtl::TGuid& value) {
    const TZadColumnDef* def = GetColumnDef(column);
    return ReadGuidField({record, RecordBytes(*this)}, def->Offset, def->Size,
                         def->HasNullIndicator(), GetTableLevel(), value);
}

void TZadRelation::SetGuidField(uint8_t* record, int32_t column, const rtl::TGuid& value,
                                bool isNull) {
    const TZadColumnDef* def = GetColumnDef(column);
    WriteGuidField({record, RecordBytes(*this)}, def->Offset, def->Size, def->HasNullIndicator(),
                   GetTableLevel(), value, isNull);
}

// ---- Raw fields, memos and blobs -------------------------------------------------------

bool TZadRelation::GetFieldData(const uint8_t* record, int32_t column, uint8_t* destination) {
    const TZadColumnDef* def = GetColumnDef(column);
    // Size includes the null byte where there is one: a column of Size 5 with a null byte has 4
    // bytes of data.
    const int32_t data = def->Size - (def->HasNullIndicator() ? 1 : 0);
    // A field that would reach beyond the record answers false and leaves the destination as it
    // was.
    if (data <= 0 || def->Offset + def->Size > GetRecordSize()) return false;
    // The data is copied for a NULL field too; only the answer tells the difference. The
    // destination needs room for Size less the null byte.
    std::memcpy(destination, record + def->Offset, static_cast<size_t>(data));
    // The null byte directly follows the data. Only kNullFlagNull means NULL; any other value
    // there counts as a value.
    return !def->HasNullIndicator() || record[def->Offset + data] != kNullFlagNull;
}

int32_t TZadRelation::GetBlobRef(const uint8_t* record, int32_t column) {
    const TZadColumnDef* def = GetColumnDef(column);
    // The reference takes 4 bytes. One that does not fit in the record reads as 0, which the
    // methods below take as an empty memo or blob.
    if (def->Offset + 4 > GetRecordSize()) return 0;
    return TzfMemory::ReadInteger(record, static_cast<size_t>(def->Offset));
}

void TZadRelation::SetBlobRef(uint8_t* record, int32_t column, int32_t reference) {
    const TZadColumnDef* def = GetColumnDef(column);
    if (def->Offset + 4 > GetRecordSize()) return;
    // Only the reference is written. The null byte of the column, if it has one, keeps its state,
    // unlike in PutField, which sets both.
    TzfMemory::WriteInteger(record, static_cast<size_t>(def->Offset), reference);
}

int32_t TZadRelation::GetBlobSizeOfField(const uint8_t* record, int32_t column) {
    const int32_t reference = GetBlobRef(record, column);
    // Reference 0 means that nothing is stored, so the size is known without asking the blob
    // storage.
    return reference == 0 ? 0 : GetBlobSize(column, reference);
}

int32_t TZadRelation::GetBlobSignatureOfField(const uint8_t* record, int32_t column) {
    const int32_t reference = GetBlobRef(record, column);
    return reference == 0 ? 0 : GetBlobSignature(column, reference);
}

int32_t TZadRelation::GetMemoSize(const uint8_t* record, int32_t column) {
    const int32_t reference = GetBlobRef(record, column);
    return reference == 0 ? 0 : GetMemoLength(column, reference);
}

int16_t TZadRelation::GetMemoAsString(const uint8_t* record, int32_t column, int32_t offset,
                                      int32_t maxLength, AnsiString& text) {
    text.clear();
    const int32_t reference = GetBlobRef(record, column);
    if (reference == 0) return 0;
    // A negative offset starts at the beginning.
    offset = std::max(offset, 0);
    // upTo is an end position counted from the start of the memo, not a length: offset 10 and
    // maxLength 20 give 30. The sum is formed in 64 bits and then capped, since two large int32
    // values would overflow. A negative maxLength passes -1, which sets no end.
    const int32_t upTo =
        maxLength < 0 ? -1
                      : static_cast<int32_t>(std::min<int64_t>(
                            int64_t{offset} + maxLength, std::numeric_limits<int32_t>::max()));
    // The memo is read from its start up to upTo; the part before offset is cut off afterwards.
    const int16_t result = ReadMemo(column, reference, text, false, upTo);
    if (result < 0) {
        // A failed read hands out no partial text.
        text.clear();
        return result;
    }
    // With offset 10 the first 10 characters go and up to 20 remain. An offset beyond the end
    // erases everything and gives an empty text, still with the answer 0.
    text.erase(0, std::min(text.size(), static_cast<size_t>(offset)));
    return 0;
}

int16_t TZadRelation::GetBlobAsString(const uint8_t* record, int32_t column, AnsiString& bytes) {
    bytes.clear();
    const int32_t reference = GetBlobRef(record, column);
    // An empty blob is a success with no bytes; only ReadBlob can return an error.
    return reference == 0 ? 0 : ReadBlob(column, reference, bytes);
}

int16_t TZadRelation::GetBlobAsWideString(const uint8_t* record, int32_t column, WideString& text) {
    text.clear();
    const int32_t reference = GetBlobRef(record, column);
    return reference == 0 ? 0 : ReadBlobAsWideString(column, reference, text);
}

AnsiString TZadRelation::GetEnumName(int32_t column, int32_t ordinal) {
    // The cast yields null for a column that is no enumeration, and the name is empty then, as it
    // is for an ordinal outside the list.
    const auto* def = dynamic_cast<const TZadEnumColumnDef*>(GetColumnDef(column));
    if (def == nullptr || ordinal < 1 || static_cast<size_t>(ordinal) > def->ValueNames.size()) {
        return {};
    }
    // Ordinals start at 1: ordinal 1 is ValueNames[0], and with three names ordinal 3 is the last.
    // Ordinal 0 stands for no value and was turned away above.
    return def->ValueNames[static_cast<size_t>(ordinal - 1)];
}

int32_t TZadRelation::EnumValueOf(int32_t column, std::string_view text) {
    const auto* def = dynamic_cast<const TZadEnumColumnDef*>(GetColumnDef(column));
    // 0 is the answer for a column of another type. Callers take 0 to mean that no value has this
    // name.
    return def != nullptr ? def->ValueOf(text) : 0;
}

// ---- Texts -------------------------------------------------------------------------

bool TZadRelation::GetAsString(const uint8_t* record, int32_t column, AnsiString& text) {
    text.clear();
    const TZadColumnDef* def = GetColumnDef(column);
    switch (def->Type) {
        case kColumnChar:
        case kColumnString:
            // The two text types pass on the reader's own answer, so a stored empty text can
            // answer true. The types below answer whether a text came out.
            return GetStringField(record, column, text);
        case kColumnSmallInt: {
            int16_t v = 0;
            if (GetSmallIntField(record, column, v)) text = Decimal(v);
            break;
        }
        case kColumnByte: {
            uint8_t v = 0;
            if (GetByteField(record, column, v)) text = Decimal(v);
            break;
        }
        case kColumnRecordId:
        case kColumnLongInt: {
            int32_t v = 0;
            if (GetIntegerField(record, column, v)) text = Decimal(v);
            break;
        }
        case kColumnLink: {
            int32_t v = 0;
            if (GetLinkField(record, column, v)) text = Decimal(v);
            break;
        }
        case kColumnHugeInt: {
            int64_t v = 0;
            if (GetHugeIntField(record, column, v)) text = Decimal(v);
            break;
        }
        case kColumnFloat: {
            double x = 0;
            if (GetFloatField(record, column, x)) {
                // The number of decimals belongs to the column; a definition that is no number
                // column gets 2.
                const auto* number = dynamic_cast<const TZadNumberColumnDef*>(def);
                text = FloatToTextDecimals(number != nullptr ? number->Decimals : 2, x);
            }
            break;
        }
        case kColumnBoolean: {
            uint8_t v = 0;
            if (GetByteField(record, column, v)) text = v != 0 ? kTrue : kFalse;
            break;
        }
        case kColumnDate: {
            int32_t packed = 0;
            // GetIntegerField reports the packed date 0 as no value, so FormatDate never sees it
            // here.
            if (GetIntegerField(record, column, packed)) text = FormatDate(packed);
            break;
        }
        case kColumnMemo:
        case kColumnWideMemo:
            // The contents are not read. The fixed word only says that there is a memo;
            // GetMemoAsString fetches its text.
            if (GetBlobRef(record, column) != 0) text = "Memo";
            break;
        case kColumnBlob:
            if (GetBlobRef(record, column) != 0) text = "Blob";
            break;
        case kColumnEnum: {
            uint8_t v = 0;
            // An ordinal without a name, 0 included, leaves the text empty, and the method then
            // answers false.
            if (GetByteField(record, column, v)) text = GetEnumName(column, v);
            break;
        }
        case kColumnTime: {
            int64_t ticks = 0;
            if (GetTimeField(record, column, ticks)) {
                try {
                    text = FormatTimeTicks(4, ticks);
                } catch (const rtl::Exception&) {
                    text.clear();  // a damaged time of 24 hours or more reads as none
                }
            }
            break;
        }
        case kColumnTimeStamp: {
            TZadTimeStamp ts;
            if (GetTimeStampField(record, column, ts)) text = FormatTimeStamp(ts, 4);
            break;
        }
        case kColumnWideString: {
            WideString wide;
            // Characters that the ANSI code page lacks are lost here. GetAsWideString reads the
            // column directly for that reason.
            if (GetWideStringField(record, column, wide)) text = rtl::WideToAnsi(wide);
            break;
        }
        case kColumnGuid: {
            rtl::TGuid guid;
            if (GetGuidField(record, column, guid)) text = rtl::GuidToString(guid);
            break;
        }
        default:
            break;
    }
    // Numbers, dates and the like have a text as soon as they have a value, so the text itself can
    // serve as the answer.
    return !text.empty();
}

bool TZadRelation::GetAsWideString(const uint8_t* record, int32_t column, WideString& text) {
    // A wide column is read without the detour through ANSI that the other types take below. A
    // stored empty text answers false here.
    if (GetColumnType(column) == kColumnWideString) {
        GetWideStringField(record, column, text);
        return !text.empty();
    }
    AnsiString ansi;
    const bool has = GetAsString(record, column, ansi);
    text = rtl::AnsiToWide(ansi);
    return has;
}

int16_t TZadRelation::SetAsString(uint8_t* record, int32_t column, bool isNull,
                                  std::string_view text) {
    const TZadColumnDef* def = GetColumnDef(column);
    const int16_t type = def->Type;
    // An empty text clears the field in the way of its type. Memos, blobs, Relation columns and
    // unknown types fall to the default: they stay unchanged and the answer is still 0.
    if (text.empty()) {
        switch (type) {
            case kColumnChar:
            case kColumnString:
                SetStringField(record, column, {}, isNull);
                break;
            case kColumnEnum:
                // 0 is the ordinal without a name, so an empty text comes back as an empty text.
                SetByteField(record, column, 0, isNull);
                break;
            case kColumnWideString:
                SetWideStringField(record, column, {}, isNull);
                break;
            case kColumnSmallInt:
            case kColumnFloat:
            case kColumnByte:
            case kColumnBoolean:
            case kColumnRecordId:
            case kColumnLongInt:
            case kColumnHugeInt:
            case kColumnDate:
            case kColumnTime:
            case kColumnTimeStamp:
            case kColumnGuid:
            case kColumnLink:
                // Each writes its zero form and, with a null byte, NULL.
                WriteFieldValue({record, RecordBytes(*this)}, type, def->Offset, TZadVariant(),
                                GetTableLevel(), def->HasNullIndicator(), def->Size);
                break;
            default:
                break;
        }
        return 0;
    }
    // Every conversion is done before the field is touched.
    const auto integerIn = [&](int64_t low, int64_t high) {
        // The text is read as a floating number and then rounded, so a text worth 2.6 is stored as
        // 3. A double holds each int32 exactly, so nothing is lost for the types that use this;
        // HugeInt is parsed separately below. For a SmallInt, 32768 raises and the field keeps its
        // value.
        double x = 0;
        int64_t v = 0;
        if (!ParseNumber(text, x) || !RoundedIn(x, low, high, v)) {
            throw EFieldConversion("not a number in range");
        }
        return v;
    };
    try {
        switch (type) {
            // isNull counts only for the text types here. For the other types a text that is not
            // empty is a value, so they pass false.
            case kColumnChar:
            case kColumnString:
                SetStringField(record, column, text, isNull);
                break;
            case kColumnSmallInt:
                SetSmallIntField(record, column, static_cast<int16_t>(integerIn(-32768, 32767)),
                                 false);
                break;
            case kColumnByte:
                SetByteField(record, column, static_cast<uint8_t>(integerIn(0, 255)), false);
                break;
            case kColumnRecordId:
            case kColumnLongInt:
                SetIntegerField(
                    record, column,
                    static_cast<int32_t>(integerIn(std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max())),
                    false);
                break;
            case kColumnLink:
                SetLinkField(record, column,
                             static_cast<int32_t>(integerIn(std::numeric_limits<int32_t>::min(),
                                                            std::numeric_limits<int32_t>::max())),
                             false);
                break;
            case kColumnFloat: {
                double x = 0;
                if (!ParseNumber(text, x)) throw EFieldConversion("not a number");
                SetFloatField(record, column, x, false);  // a level-1 real may overflow: raises
                break;
            }
            case kColumnBoolean:
                // The comparison is exact, letter case included. Other texts store false and raise
                // no error, whereas PutField ignores case and does not know "Ja".
                SetByteField(record, column, text == "Ja" || text == "True" ? 1 : 0, false);
                break;
            case kColumnDate:
            case kColumnTime:
            case kColumnTimeStamp: {
                // All three types go through the full date and time parser, and each then keeps
                // the part it needs.
                TZadTimeStamp ts;
                if (ParseTimeStamp(text, ts) != 0) {
                    throw EFieldConversion(AnsiString(text) + " is not a valid date time");
                }
                // Only times later than 43,200,000 ms move the date on; noon itself stays on its
                // day. The step goes through day numbers so that it crosses the ends of months and
                // years: 31 January 15:00 becomes 1 February.
                if (type == kColumnDate) {
                    // An afternoon counts as the next day.
                    const int32_t packed =
                        ts.Time > kNoonMs ? DayNumberToDate(DateToDayNumber(ts.Date) + 1) : ts.Date;
                    SetIntegerField(record, column, packed, false);
                } else if (type == kColumnTime) {
                    // The date part of the text is dropped; the time is held in milliseconds and
                    // stored as ticks.
                    SetTimeField(record, column, MsToTicks(ts.Time), false);
                } else {
                    SetTimeStampField(record, column, ts, false);
                }
                break;
            }
            case kColumnEnum: {
                // The cast comes first because char may be signed: the code 255 would otherwise
                // compare as -1.
                const auto code = static_cast<uint8_t>(text[0]);
                int32_t ordinal;
                // A single character with a low code is the ordinal itself: a character of code 3
                // stores 3. Consequently a value name of one character is looked up only if its
                // code is above kMaxEnumValues and is not 255.
                if (text.size() == 1 && (code <= kMaxEnumValues || code == kEnumOrdinalEscape)) {
                    ordinal = code;
                } else {
                    ordinal = EnumValueOf(column, text);
                    // No value name has the ordinal 0, so 0 can only mean that the text is
                    // unknown.
                    if (ordinal == 0) {
                        throw EFieldConversion(AnsiString(text) +
                                               " is not a valid enumeration value");
                    }
                }
                SetByteField(record, column, static_cast<uint8_t>(ordinal), false);
                break;
            }
            case kColumnWideString:
                SetWideStringField(record, column, rtl::AnsiToWide(text), isNull);
                break;
            case kColumnHugeInt: {
                int64_t v = 0;
                // Parsed as an integer and not through integerIn, because a double has 53 bits of
                // precision and could change large 64-bit numbers.
                if (TryWideToInt64(rtl::AnsiToWide(text), v) != 0) {
                    throw EFieldConversion("not an integer");
                }
                SetHugeIntField(record, column, v, false);
                break;
            }
            case kColumnGuid: {
                rtl::TGuid guid;
                if (!rtl::StringToGuid(rtl::AnsiToWide(text), guid)) {
                    throw EFieldConversion("not a GUID");
                }
                SetGuidField(record, column, guid, false);
                break;
            }
            default:
                break;
        }
    } catch (const rtl::Exception&) {
        // Conversion errors raised above and those of the library arrive here alike, since
        // EFieldConversion is an rtl::Exception. The message shows the text and the type it should
        // have become, joined by an arrow.
        AnsiString argument(text);
        argument += " -> ";
        argument += ColumnTypeName(type);
        SetError(kMsgConversion, argument);
        return -kMsgConversion;
    }
    return 0;
}

int16_t TZadRelation::SetAsWideString(uint8_t* record, int32_t column, bool isNull,
                                      std::u16string_view text) {
    const int16_t type = GetColumnType(column);
    // Written directly, so that characters outside the ANSI code page survive. All other types go
    // through their ANSI form below.
    if (type == kColumnWideString) {
        SetWideStringField(record, column, text, isNull);
        return 0;
    }
    if ((type >= kColumnChar && type <= kColumnTime) || type == kColumnLongInt ||
        type == kColumnTimeStamp || (type >= kColumnWideMemo && type <= kColumnGuid)) {
        // The condition tests ranges of type numbers and so depends on the order of the column
        // type constants. A new type has to be checked against it; types that it leaves out answer
        // 0 and store nothing.
        return SetAsString(record, column, isNull, rtl::WideToAnsi(text));
    }
    return 0;
}

// ---- Engine values -------------------------------------------------------------------

int16_t TZadRelation::GetValue(const uint8_t* record, int32_t column, TZadVariant& value) {
    const TZadColumnDef* def = GetColumnDef(column);
    // The answer of this method is 0 in every case; whether there is a value shows in the kind of
    // the variant.
    ReadFieldValue({record, RecordBytes(*this)}, def->Type, def->Offset, value, GetTableLevel(),
                   def->HasNullIndicator(), def->Size);
    // A Link of a column that takes NULL marks it with 0.
    if (def->Type == kColumnLink && def->GetNullable() && value.Kind == kVariantInteger &&
        value.Value == 0) {
        value.SetNull();
    }
    return 0;
}

int16_t TZadRelation::SetValue(uint8_t* record, int32_t column, const TZadVariant& value) {
    const TZadColumnDef* def = GetColumnDef(column);
    const int16_t type = def->Type;
    const bool isNull = value.IsNull();
    // Comes before the switch on the type, so a NULL is refused for memos and Relation columns as
    // well, although no value is written for memos here.
    if (isNull && !def->GetNullable()) {
        SetError(kMsgNoNullValues, def->Name);
        return -kMsgNoNullValues;
    }
    TZadSolver* solver = Services != nullptr ? Services->Solver() : nullptr;
    // Without a solver there is no conversion, and each value of another kind ends as a type
    // mismatch.
    const auto convert = [&](TZadVariant& converted, uint16_t target) -> int16_t {
        if (solver == nullptr) {
            SetError(kMsgTypeMismatch, AnsiString(ColumnTypeName(type)));
            return -kMsgTypeMismatch;
        }
        // The solver answers with a negative message number. It is turned positive for SetError,
        // together with the solver's own text, and returned as it came.
        const int16_t result = solver->Convert(converted, value, true, target);
        if (result < 0)
            SetError(static_cast<int16_t>(-result), rtl::WideToAnsi(solver->LastErrorText));
        return result;
    };
    const auto write = [&](const TZadVariant& v) -> int16_t {
        if (WriteFieldValue({record, RecordBytes(*this)}, type, def->Offset, v, GetTableLevel(),
                            def->HasNullIndicator(), def->Size) == kFieldValueOutOfRange) {
            // Nothing was written; a positive answer would read as success.
            SetError(kMsgOutOfRange);
            return -kMsgOutOfRange;
        }
        return 0;
    };
    // Link, Relation and the memo types are settled before the general conversion, because their
    // columns hold a number, or nothing at all, in place of the value that the caller passes.
    switch (type) {
        case kColumnMemo:
        case kColumnBlob:
        case kColumnWideMemo:
            return 0;  // their contents go through WriteMemo and WriteBlob
        case kColumnLink: {
            // NULL and integers need no lookup: an integer is taken as the id of the linked
            // record.
            if (isNull || value.Kind == kVariantInteger) return write(value);
            TZadVariant id;
            if (value.Kind == kVariantString) {
                // The text is a key of the linked relation. The lookup may append a record there,
                // so assigning a text to a Link can change a second relation. An answer below 0 is
                // an error; 0 means no link and is stored.
                const int32_t found = LinkIdFromText(column, value.Str);
                if (found < 0) return static_cast<int16_t>(found);
                id.SetInteger(found);
            } else if (const int16_t converted = convert(id, kVariantInteger); converted < 0) {
                return converted;
            }
            return write(id);
        }
        case kColumnRelation:
            // Nothing is written to the record passed in. The names become pairs in another
            // relation, and the id they belong to is taken from the relation's own record buffer.
            return SetRelationField(column, isNull ? std::u16string_view() : value.Str);
        default:
            break;
    }
    // The kind of engine value that this column type holds; a value of this kind is written
    // without conversion.
    const auto languageType = static_cast<uint16_t>(ColumnTypeToEasyType(type));
    if (isNull || value.Kind == languageType) return write(value);
    if (type == kColumnEnum && value.Kind == kVariantString) {
        // A text for an enumeration is a value name, so it is looked up and not handed to the
        // solver as a text to convert. An unknown name is an error and leaves the field alone.
        const int32_t ordinal = EnumValueOf(column, rtl::WideToAnsi(value.Str));
        if (ordinal == 0) {
            SetError(kMsgUnknownName, rtl::WideToAnsi(value.Str));
            return -kMsgUnknownName;
        }
        TZadVariant v;
        v.SetInteger(ordinal);
        return write(v);
    }
    TZadVariant converted;
    // The converted value goes through write as well, because it may still be too large for the
    // column, such as an integer for a SmallInt.
    if (const int16_t result = convert(converted, languageType); result < 0) return result;
    return write(converted);
}

bool TZadRelation::CanAssignType(int16_t columnType, uint16_t valueType) {
    // SetValue resolves texts for these three types itself, by value name or by key, so they are
    // allowed whatever the solver says about them. Both places have to change together.
    if (valueType == kVariantString &&
        (columnType == kColumnEnum || columnType == kColumnLink || columnType == kColumnRelation)) {
        return true;
    }
    const auto target = static_cast<uint16_t>(ColumnTypeToEasyType(columnType));
    TZadSolver* solver = Services != nullptr ? Services->Solver() : nullptr;
    // Matches SetValue, whose convert step fails without a solver: only a value of the column's
    // own kind can be stored then.
    if (solver == nullptr) return valueType == target;
    return solver->CanConvert(target, valueType, solver->StrictMode != 0);
}

// ---- Callers' memory -------------------------------------------------------------------

int16_t TZadRelation::GetField(const uint8_t* record, int32_t column, bool& hasValue,
                               int32_t maxLength, void* destination, int32_t layout) {
    // The answer for a layout that the type does not offer. No error text is set for it, and
    // hasValue may already hold the state of the field.
    constexpr int16_t kUnsupported = -kMsgNotAField;
    const TZadColumnDef* def = GetColumnDef(column);
    const int16_t level = GetTableLevel();
    const TRecordView view{record, RecordBytes(*this)};
    const bool nullByte = def->HasNullIndicator();
    // Most branches below write the destination even when the field has no value, as a zero or an
    // empty text, so callers have to look at hasValue to tell NULL from 0.
    hasValue = false;
    // Numbers share their layouts: 0 native (written by the caller of this
    // lambda), 1 int32, 2 double, 3 "%d", 4 a decimal short string.
    const auto putNumber = [&](int64_t v, bool doubleAllowed) -> int16_t {
        switch (layout) {
            case kLayoutInteger:
                PutValue(destination, static_cast<int32_t>(v));
                return 0;
            case kLayoutDouble:
                // SmallInt, Byte, Boolean and RecordId offer a double; LongInt, Link and HugeInt
                // pass false and answer unsupported.
                if (!doubleAllowed) return kUnsupported;
                PutValue(destination, static_cast<double>(v));
                return 0;
            case kLayoutText:
            case kLayoutShortText:
                PutTextLayout(layout, destination, maxLength, Decimal(v));
                return 0;
            default:
                return kUnsupported;
        }
    };
    switch (def->Type) {
        case kColumnChar: {
            // Compares layout numbers: everything up to the wide text is offered for a Char, and
            // the layouts above it are not.
            if (layout > kLayoutWideText) return kUnsupported;
            // The stored byte is read below without a view, so the position has to be checked here
            // first.
            if (def->Offset >= GetRecordSize()) return kUnsupported;
            // The native, integer and double layouts give this raw byte, unconverted and for a
            // NULL field too. The text layouts use ch, which has passed through ReadCharField.
            const uint8_t stored = record[def->Offset];
            char ch = '\0';
            hasValue = ReadCharField(view, def->Offset, def->Size, nullByte, level, ch);
            switch (layout) {
                case kLayoutNative:
                    PutValue(destination, stored);
                    return 0;
                case kLayoutInteger:
                    PutValue(destination, static_cast<int32_t>(stored));
                    return 0;
                case kLayoutDouble:
                    PutValue(destination, static_cast<double>(stored));
                    return 0;
                case kLayoutShortText:
                    // A zero character becomes the length 0. The zero-terminated layouts need no
                    // such case, since a zero character ends the text by itself.
                    PutShortText(destination, maxLength,
                                 ch == '\0' ? std::string_view() : std::string_view(&ch, 1));
                    return 0;
                default:
                    PutTextLayout(layout, destination, maxLength, std::string_view(&ch, 1));
                    return 0;
            }
        }
        case kColumnString: {
            if (layout == kLayoutNative) {
                // The stored short-string form, without the level-1 code page.
                AnsiString raw;
                // Raising level 1 to 2 is what skips the conversion; higher levels pass through
                // unchanged, so 4 stays 4.
                hasValue = ReadStringField(view, def->Offset, def->Size, nullByte,
                                           std::max<int16_t>(level, 2), raw);
                PutShortText(destination, maxLength, raw);
                return 0;
            }
            if (layout != kLayoutText && layout != kLayoutShortText) return kUnsupported;
            AnsiString text;
            hasValue = GetStringField(record, column, text);
            PutTextLayout(layout, destination, maxLength, text);
            return 0;
        }
        case kColumnSmallInt: {
            int16_t v = 0;
            hasValue = GetSmallIntField(record, column, v);
            // Writes 2 bytes; the integer layout below writes the same number as 4 bytes.
            if (layout == kLayoutNative) {
                PutValue(destination, v);
                return 0;
            }
            return putNumber(v, true);
        }
        case kColumnByte: {
            uint8_t v = 0;
            hasValue = GetByteField(record, column, v);
            if (layout == kLayoutNative) {
                PutValue(destination, v);
                return 0;
            }
            return putNumber(v, true);
        }
        case kColumnFloat: {
            double x = 0;
            hasValue = GetFloatField(record, column, x);
            switch (layout) {
                case kLayoutNative:
                case kLayoutDouble:
                    PutValue(destination, x);
                    return 0;
                case kLayoutText:
                    // FloatToPCharBuf gets maxLength - 1 as its size, so at least one byte must be
                    // there.
                    if (maxLength >= 1) {
                        FloatToPCharBuf(static_cast<char*>(destination), maxLength - 1, x);
                    }
                    return 0;
                // This layout uses the decimals of the column, while the zero-terminated text
                // above is formatted without them. The two texts of one number can therefore
                // differ.
                case kLayoutShortText: {
                    const auto* number = dynamic_cast<const TZadNumberColumnDef*>(def);
                    PutShortText(destination, maxLength,
                                 FloatToTextDecimals(number != nullptr ? number->Decimals : 2, x));
                    return 0;
                }
                default:
                    return kUnsupported;
            }
        }
        case kColumnBoolean: {
            uint8_t v = 0;
            hasValue = GetByteField(record, column, v);
            switch (layout) {
                case kLayoutNative:
                    PutValue(destination, v);
                    return 0;
                case kLayoutText:
                case kLayoutShortText:
                    PutTextLayout(layout, destination, maxLength, v != 0 ? kTrue : kFalse);
                    return 0;
                default:
                    // Leaves the integer and double forms, 0 or 1, to putNumber; the text layouts
                    // were handled above, since there a Boolean is a word and not a digit.
                    return putNumber(v, true);
            }
        }
        case kColumnDate: {
            int32_t packed = 0;
            hasValue = GetIntegerField(record, column, packed);
            switch (layout) {
                case kLayoutNative:
                case kLayoutInteger:
                    PutValue(destination, packed);
                    return 0;
                case kLayoutDouble:
                    // The packed date 0 means no date and has no day number, so it is given as 0.0
                    // directly.
                    PutValue(destination,
                             packed == 0 ? 0.0 : static_cast<double>(DateToDayNumber(packed)));
                    return 0;
                case kLayoutText:
                case kLayoutShortText:
                    PutTextLayout(layout, destination, maxLength, FormatDate(packed));
                    return 0;
                default:
                    return kUnsupported;
            }
        }
        case kColumnMemo:
        case kColumnWideMemo:
        case kColumnBlob: {
            const int32_t reference = GetBlobRef(record, column);
            // The reference decides alone whether there is a value; the null byte is not
            // consulted.
            hasValue = reference != 0;
            switch (layout) {
                case kLayoutNative:
                case kLayoutInteger:
                    PutValue(destination, reference);
                    return 0;
                case kLayoutText:
                case kLayoutShortText: {
                    AnsiString text;
                    // The two blob texts differ only in letter case: "(Blob)" is empty and
                    // "(BLOB)" has contents. A caller that tells them apart must compare case. An
                    // empty memo has no text at all.
                    if (def->Type == kColumnBlob) {
                        text = reference == 0 ? "(Blob)" : "(BLOB)";
                    } else if (reference != 0) {
                        text = "Memo";
                    }
                    PutTextLayout(layout, destination, maxLength, text);
                    return 0;
                }
                default:
                    return kUnsupported;
            }
        }
        case kColumnEnum: {
            uint8_t v = 0;
            hasValue = GetByteField(record, column, v);
            switch (layout) {
                case kLayoutNative:
                    PutValue(destination, v);
                    return 0;
                case kLayoutInteger:
                    PutValue(destination, static_cast<int32_t>(v));
                    return 0;
                case kLayoutText:
                case kLayoutShortText:
                    // An ordinal without a name, 0 for instance, gives an empty text and still
                    // answers 0.
                    PutTextLayout(layout, destination, maxLength, GetEnumName(column, v));
                    return 0;
                default:
                    return kUnsupported;
            }
        }
        case kColumnRecordId:
        case kColumnLongInt:
        case kColumnLink: {
            int32_t v = 0;
            hasValue = def->Type == kColumnLink ? GetLinkField(record, column, v)
                                                : GetIntegerField(record, column, v);
            if (layout == kLayoutNative) {
                PutValue(destination, v);
                return 0;
            }
            // A record id is offered as a short text but not as a zero-terminated one; PutField
            // refuses the same layout.
            if (def->Type == kColumnRecordId && layout == kLayoutText) return kUnsupported;
            return putNumber(v, def->Type == kColumnRecordId);
        }
        case kColumnRelation:
            // A Relation column keeps its names as pairs in another relation, so the record has
            // nothing to show: hasValue stays false and the texts are empty.
            if (layout == kLayoutNative) return 0;
            if (!IsTextLayout(layout)) return kUnsupported;
            PutTextLayout(layout, destination, maxLength, {});
            return 0;
        case kColumnTime: {
            int64_t ticks = 0;
            hasValue = GetTimeField(record, column, ticks);
            switch (layout) {
                case kLayoutNative: {
                    // The native form is the stored bytes themselves without the null byte, so its
                    // length depends on the column. PutField takes back the same bytes.
                    const int32_t data = def->Size - (nullByte ? 1 : 0);
                    if (data > 0 && def->Offset + data <= GetRecordSize()) {
                        std::memcpy(destination, record + def->Offset, static_cast<size_t>(data));
                    }
                    return 0;
                }
                case kLayoutInteger:
                    PutValue(destination, static_cast<int32_t>(TicksToMs(ticks)));
                    return 0;
                case kLayoutDouble:
                    // A fraction of a day: 6:00 gives 0.25 and 18:00 gives 0.75.
                    PutValue(destination,
                             static_cast<double>(ticks) / static_cast<double>(kTicksPerDay));
                    return 0;
                case kLayoutText:
                case kLayoutShortText: {
                    AnsiString text;
                    // FormatTimeTicks raises for 24 hours or more. The caller gets an empty text
                    // then, while hasValue keeps what the field said.
                    try {
                        text = FormatTimeTicks(4, ticks);
                    } catch (const rtl::Exception&) {
                        text.clear();
                    }
                    PutTextLayout(layout, destination, maxLength, text);
                    return 0;
                }
                default:
                    return kUnsupported;
            }
        }
        case kColumnTimeStamp: {
            TZadTimeStamp ts;
            hasValue = GetTimeStampField(record, column, ts);
            switch (layout) {
                case kLayoutNative: {
                    // Eight bytes, the date at 0 and the milliseconds at 4, put together by offset
                    // so that the caller's layout does not depend on how the struct is laid out.
                    // PutField reads the same positions.
                    uint8_t bytes[8];
                    TzfMemory::WriteInteger(bytes, 0, ts.Date);
                    TzfMemory::WriteInteger(bytes, 4, ts.Time);
                    std::memcpy(destination, bytes, sizeof bytes);
                    return 0;
                }
                case kLayoutDouble:
                    // Without a date there is no day to count from, so a time stamp that holds
                    // only a time is reported as no value in this layout, though not in the
                    // others.
                    if (ts.Date == 0) hasValue = false;
                    PutValue(destination, ts.Date == 0 ? 0.0 : TimeStampToFloat(ts));
                    return 0;
                case kLayoutText:
                case kLayoutShortText:
                    // The time stamp of a field without a value is empty, and it is not formatted.
                    PutTextLayout(layout, destination, maxLength,
                                  hasValue ? FormatTimeStamp(ts, 2) : AnsiString());
                    return 0;
                default:
                    return kUnsupported;
            }
        }
        case kColumnWideString: {
            WideString text;
            hasValue = GetWideStringField(record, column, text);
            // The maximum counts bytes: half of it less 2 characters.
            text.resize(std::min<size_t>(text.size(), std::max(maxLength / 2 - 2, 0)));
            // The cut above holds for all layouts of this type, the ANSI ones included: maxLength
            // 20 leaves 20 / 2 - 2 = 8 characters, even where the put function itself would have
            // room for more.
            switch (layout) {
                case kLayoutNative:
                    PutCountedWide(destination, maxLength, text);
                    return 0;
                case kLayoutText:
                case kLayoutShortText:
                    PutTextLayout(layout, destination, maxLength, rtl::WideToAnsi(text));
                    return 0;
                case kLayoutWideText:
                    PutWideCText(destination, maxLength, text);
                    return 0;
                default:
                    return kUnsupported;
            }
        }
        case kColumnHugeInt: {
            int64_t v = 0;
            hasValue = GetHugeIntField(record, column, v);
            // Both layouts mean the 8 bytes of the number; HugeInt is the one type that offers the
            // second.
            if (layout == kLayoutNative || layout == kLayoutHugeInt) {
                PutValue(destination, v);
                return 0;
            }
            // No double is offered, since it cannot hold every 64-bit integer exactly.
            return putNumber(v, false);
        }
        case kColumnGuid: {
            rtl::TGuid guid;
            hasValue = GetGuidField(record, column, guid);
            if (layout == kLayoutNative) {
                // WriteGuid fixes the byte order for the caller, and PutField reads the 16 bytes
                // back with ReadGuid.
                uint8_t bytes[16];
                TzfMemory::WriteGuid(bytes, 0, guid);
                std::memcpy(destination, bytes, sizeof bytes);
                return 0;
            }
            if (!IsTextLayout(layout)) return kUnsupported;
            PutTextLayout(layout, destination, maxLength,
                          hasValue ? AnsiString(rtl::GuidToString(guid)) : AnsiString());
            return 0;
        }
        default:
            return kUnsupported;
    }
}

int16_t TZadRelation::PutField(uint8_t* record, int32_t column, bool isNull, const void* source,
                               int32_t layout) {
    // The counterpart of GetField, with the same layout numbers, though not every pair of type and
    // layout works in both directions. source has to be readable even when isNull is set, because
    // several branches fetch the value first and drop it when they write.
    constexpr int16_t kUnsupported = -kMsgNotAField;
    const TZadColumnDef* def = GetColumnDef(column);
    const int16_t type = def->Type;
    constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
    // An integer from layouts 1 (int32), 2 (a double, rounded) and the
    // decimal texts; false when the text is no number in the range.
    const auto integerFrom = [&](bool doubleAllowed, int64_t low, int64_t high,
                                 int64_t& v) -> int16_t {
        switch (layout) {
            case kLayoutInteger:
                // Taken without a check against low and high. SmallInt and Byte handle this layout
                // before they call here, and for a LongInt the bounds are those of an int32
                // anyway.
                v = TakeValue<int32_t>(source);
                return 0;
            case kLayoutDouble:
                if (!doubleAllowed) return kUnsupported;
                return RoundedIn(TakeValue<double>(source), low, high, v) ? 0 : kUnsupported;
            case kLayoutText:
            case kLayoutShortText:
            case kLayoutWideText:
                return ParseInteger(TakeTextLayout(layout, source), low, high, v) ? 0
                                                                                  : kUnsupported;
            default:
                return kUnsupported;
        }
    };
    int64_t v = 0;
    switch (type) {
        case kColumnChar: {
            if (layout == kLayoutNative) {
                // A single byte is stored as it is: the level is raised to at least 2 so that no
                // level-1 conversion takes place, in line with the raw byte that GetField hands
                // out.
                WriteCharField({record, RecordBytes(*this)}, def->Offset, def->Size,
                               def->HasNullIndicator(), std::max<int16_t>(GetTableLevel(), 2),
                               TakeValue<char>(source), isNull);
                return 0;
            }
            if (layout != kLayoutText && layout != kLayoutShortText) return kUnsupported;
            const AnsiString text = isNull ? AnsiString() : TakeTextLayout(layout, source);
            // An empty text is stored as a zero character here, where SetStringField would store a
            // space.
            WriteCharField({record, RecordBytes(*this)}, def->Offset, def->Size,
                           def->HasNullIndicator(), GetTableLevel(), text.empty() ? '\0' : text[0],
                           isNull);
            return 0;
        }
        case kColumnString: {
            AnsiString text;
            if (layout == kLayoutNative) {
                text = TakeShortText(source);
            } else if (IsTextLayout(layout)) {
                text = TakeTextLayout(layout, source);
            } else {
                return kUnsupported;
            }
            // A NULL text column is written with an empty text, so that no characters from source
            // remain in the record.
            SetStringField(record, column, isNull ? AnsiString() : text, isNull);
            return 0;
        }
        case kColumnSmallInt:
            if (layout == kLayoutNative) {
                v = TakeValue<int16_t>(source);
            } else if (layout == kLayoutInteger) {
                v = static_cast<int16_t>(TakeValue<int32_t>(source));
            } else if (layout == kLayoutDouble) {
                return kUnsupported;
            } else if (!isNull) {
                // Only layouts that are still open arrive here. A text such as "40000" lies beyond
                // 32767 and is refused before the field is touched.
                if (const int16_t r = integerFrom(false, -32768, 32767, v); r < 0) return r;
            } else if (!IsTextLayout(layout)) {
                // A NULL needs no parsing, so any text layout is accepted for it, while unknown
                // layouts are refused as they are for values.
                return kUnsupported;
            }
            SetSmallIntField(record, column, static_cast<int16_t>(v), isNull);
            return 0;
        case kColumnByte:
            if (layout == kLayoutNative) {
                v = TakeValue<uint8_t>(source);
            } else if (layout == kLayoutInteger) {
                v = static_cast<uint8_t>(TakeValue<int32_t>(source));
            } else if (layout == kLayoutWideText) {
                return kUnsupported;
            } else if (!isNull) {
                // Double, zero-terminated and short text are left at this point: 2.6 is stored as
                // 3, and 256 is refused.
                if (const int16_t r = integerFrom(true, 0, 255, v); r < 0) return r;
            } else if (layout > kLayoutShortText) {
                // For a NULL the same layouts pass as for a value; the comparison relies on the
                // wide text and the layouts after it having higher numbers.
                return kUnsupported;
            }
            SetByteField(record, column, static_cast<uint8_t>(v), isNull);
            return 0;
        case kColumnFloat: {
            double x = 0;
            switch (layout) {
                case kLayoutNative:
                case kLayoutDouble:
                    x = TakeValue<double>(source);
                    break;
                case kLayoutInteger:
                    x = TakeValue<int32_t>(source);
                    break;
                case kLayoutText:
                case kLayoutShortText:
                    if (!isNull && !ParseNumber(TakeTextLayout(layout, source), x)) {
                        return kUnsupported;
                    }
                    break;
                case kLayoutWideText:
                    return 0;  // accepted; stores nothing
                default:
                    return kUnsupported;
            }
            try {
                SetFloatField(record, column, x, isNull);
            } catch (const rtl::Exception&) {
                return kUnsupported;  // beyond a level-1 real
            }
            return 0;
        }
        case kColumnBoolean: {
            uint8_t b = 0;
            switch (layout) {
                case kLayoutNative:
                    b = TakeValue<uint8_t>(source);
                    break;
                case kLayoutInteger:
                    // Any number but 0 counts as true and is stored as 1, while the native layout
                    // stores the byte as the caller gave it.
                    b = TakeValue<int32_t>(source) != 0 ? 1 : 0;
                    break;
                case kLayoutText:
                case kLayoutShortText:
                    // Letter case is ignored here, and texts other than "True" store false without
                    // an error.
                    b = !isNull && EqualsIgnoringCase(TakeTextLayout(layout, source), kTrue);
                    break;
                default:
                    return kUnsupported;
            }
            SetByteField(record, column, b, isNull);
            return 0;
        }
        case kColumnDate: {
            int32_t packed = 0;
            switch (layout) {
                case kLayoutNative:
                    packed = TakeValue<int32_t>(source);
                    break;
                case kLayoutDouble:
                    if (!isNull) {
                        try {
                            // The time of day is dropped. An afternoon does not move the date on
                            // here, as it does in SetAsString.
                            packed = FloatToTimeStamp(TakeValue<double>(source)).Date;
                        } catch (const rtl::Exception&) {
                            return kUnsupported;
                        }
                    }
                    break;
                case kLayoutText:
                case kLayoutShortText:
                    if (!isNull) ParseDate(TakeTextLayout(layout, source), packed);
                    break;
                default:
                    return kUnsupported;
            }
            SetIntegerField(record, column, packed, isNull);
            return 0;
        }
        case kColumnMemo:
        case kColumnBlob:
        case kColumnWideMemo:
            if (layout != kLayoutNative) return kUnsupported;
            // Stores the reference only, not the contents. It goes through SetIntegerField and not
            // SetBlobRef, so that the null byte is set along with it.
            SetIntegerField(record, column, isNull ? 0 : TakeValue<int32_t>(source), isNull);
            return 0;
        case kColumnEnum:
            switch (layout) {
                case kLayoutNative:
                    v = TakeValue<uint8_t>(source);
                    break;
                case kLayoutInteger:
                    v = static_cast<uint8_t>(TakeValue<int32_t>(source));
                    break;
                case kLayoutText:
                case kLayoutShortText:
                    // A name that is not in the list gives 0, and this is stored as no value.
                    // SetAsString reports an error for the same text.
                    if (!isNull) v = EnumValueOf(column, TakeTextLayout(layout, source));
                    break;
                default:
                    return kUnsupported;
            }
            SetByteField(record, column, static_cast<uint8_t>(v), isNull);
            return 0;
        case kColumnRecordId:
            switch (layout) {
                case kLayoutNative:
                case kLayoutInteger:
                    v = TakeValue<int32_t>(source);
                    break;
                case kLayoutDouble:
                    // A number that does not fit becomes 0, and so does a bad text below.
                    // GetIntegerField reads 0 in this column as no value.
                    if (!RoundedIn(TakeValue<double>(source), kMin32, kMax32, v)) v = 0;
                    break;
                case kLayoutShortText:
                case kLayoutWideText:
                    if (!ParseInteger(TakeTextLayout(layout, source), kMin32, kMax32, v)) v = 0;
                    break;
                default:
                    return kUnsupported;
            }
            // A NULL record id is stored as 0 whatever source held.
            SetIntegerField(record, column, isNull ? 0 : static_cast<int32_t>(v), isNull);
            return 0;
        case kColumnLink:
            switch (layout) {
                case kLayoutNative:
                case kLayoutInteger:
                    v = TakeValue<int32_t>(source);
                    break;
                case kLayoutText:
                case kLayoutShortText:
                case kLayoutWideText:
                    if (!isNull) {
                        // The wide text is taken as it is, so that a key with characters outside
                        // the ANSI code page can still be found.
                        const WideString text =
                            layout == kLayoutWideText
                                ? TakeWideCText(source)
                                : rtl::AnsiToWide(TakeTextLayout(layout, source));
                        // May append a record to the linked relation. This happens before the
                        // field is written, so an error leaves the Link as it was.
                        const int32_t id = LinkIdFromText(column, text);
                        if (id < 0) return static_cast<int16_t>(id);
                        v = id;
                    }
                    break;
                default:
                    return kUnsupported;
            }
            SetLinkField(record, column, static_cast<int32_t>(v), isNull);
            return 0;
        case kColumnRelation: {
            if (layout != kLayoutText && layout != kLayoutShortText) return kUnsupported;
            // A NULL becomes an empty text, for which SetRelationField finds no names and adds
            // nothing. Pairs that exist already are not removed.
            const WideString text =
                isNull ? WideString() : rtl::AnsiToWide(TakeTextLayout(layout, source));
            const int16_t result = SetRelationField(column, text);
            return result < 0 ? result : 0;
        }
        case kColumnTime: {
            int64_t ticks = 0;
            switch (layout) {
                case kLayoutNative: {
                    const int32_t data = def->Size - (def->HasNullIndicator() ? 1 : 0);
                    // The test covers the whole Size, with the null byte, because that byte is
                    // written below as well.
                    if (data <= 0 || def->Offset + def->Size > GetRecordSize()) return 0;
                    std::memcpy(record + def->Offset, source, static_cast<size_t>(data));
                    // The bytes are copied past the typed writer, so the null byte has to be set
                    // by hand.
                    if (def->HasNullIndicator()) {
                        record[def->Offset + data] = isNull ? kNullFlagNull : kNullFlagHasValue;
                    }
                    return 0;
                }
                case kLayoutInteger:
                    ticks = MsToTicks(TakeValue<int32_t>(source));
                    break;
                case kLayoutDouble: {
                    const double days = TakeValue<double>(source);
                    // The bounds are half of the 64-bit range on purpose. The largest int64 rounds
                    // up to 2^63 as a double, so a check against the full range would let through
                    // a number that the cast cannot hold.
                    if (!RoundedIn(days * static_cast<double>(kTicksPerDay),
                                   std::numeric_limits<int64_t>::min() / 2,
                                   std::numeric_limits<int64_t>::max() / 2, ticks)) {
                        return kUnsupported;
                    }
                    break;
                }
                case kLayoutText:
                case kLayoutShortText:
                    if (!isNull) {
                        TZadTimeStamp ts;
                        // A complete date and time is parsed and only the time is kept, as in
                        // SetAsString.
                        if (ParseTimeStamp(TakeTextLayout(layout, source), ts) != 0) {
                            return kUnsupported;
                        }
                        ticks = MsToTicks(ts.Time);
                    }
                    break;
                default:
                    return kUnsupported;
            }
            SetTimeField(record, column, ticks, isNull);
            return 0;
        }
        case kColumnLongInt:
            if (layout == kLayoutNative) {
                v = TakeValue<int32_t>(source);
            } else if (layout == kLayoutWideText) {
                return kUnsupported;
            } else if (!isNull) {
                // Integer, double and the two ANSI text layouts arrive here; a double is rounded
                // and refused when it leaves the int32 range.
                if (const int16_t r = integerFrom(true, kMin32, kMax32, v); r < 0) return r;
            } else if (layout > kLayoutShortText) {
                return kUnsupported;
            }
            SetIntegerField(record, column, static_cast<int32_t>(v), isNull);
            return 0;
        case kColumnTimeStamp: {
            TZadTimeStamp ts;
            switch (layout) {
                case kLayoutNative: {
                    const auto* bytes = static_cast<const uint8_t*>(source);
                    // The same two positions that GetField writes: the date at byte 0 and the
                    // milliseconds at byte 4.
                    ts = {TzfMemory::ReadInteger(bytes, 0), TzfMemory::ReadInteger(bytes, 4)};
                    break;
                }
                case kLayoutDouble:
                    if (!isNull) {
                        try {
                            ts = FloatToTimeStamp(TakeValue<double>(source));
                        } catch (const rtl::Exception&) {
                            return kUnsupported;
                        }
                    }
                    break;
                case kLayoutText:
                case kLayoutShortText:
                case kLayoutWideText:
                    // isNull is tested first, so the text of a NULL is neither read nor parsed.
                    if (!isNull && ParseTimeStamp(TakeTextLayout(layout, source), ts) != 0) {
                        return kUnsupported;
                    }
                    break;
                default:
                    return kUnsupported;
            }
            SetTimeStampField(record, column, ts, isNull);
            return 0;
        }
        case kColumnWideString: {
            WideString text;
            switch (layout) {
                case kLayoutNative: {
                    const auto* bytes = static_cast<const uint8_t*>(source);
                    const uint16_t count = TzfMemory::ReadWord(bytes, 0);
                    // How many characters the field can hold: Size without the null byte and the
                    // 2-byte count, halved. A Size of 23 with a null byte gives (23 - 1 - 2) / 2 =
                    // 10.
                    const int32_t capacity =
                        (def->Size - (def->HasNullIndicator() ? 1 : 0) - 2) / 2;
                    // No more than the field holds is read from the caller.
                    const size_t n =
                        std::min<size_t>(count, static_cast<size_t>(std::max(capacity, 0)));
                    for (size_t i = 0; i < n; ++i) {
                        // The characters begin behind the count word, hence the offset 2.
                        text.push_back(
                            static_cast<char16_t>(TzfMemory::ReadWord(bytes, 2 + 2 * i)));
                    }
                    break;
                }
                case kLayoutText:
                case kLayoutShortText:
                    text = rtl::AnsiToWide(TakeTextLayout(layout, source));
                    break;
                case kLayoutWideText:
                    text = TakeWideCText(source);
                    break;
                default:
                    return kUnsupported;
            }
            SetWideStringField(record, column, isNull ? WideString() : text, isNull);
            return 0;
        }
        case kColumnHugeInt:
            switch (layout) {
                case kLayoutNative:
                case kLayoutHugeInt:
                    v = TakeValue<int64_t>(source);
                    break;
                case kLayoutInteger:
                    v = TakeValue<int32_t>(source);
                    break;
                case kLayoutDouble:
                    v = RoundToInteger(TakeValue<double>(source));
                    break;
                case kLayoutText:
                case kLayoutShortText:
                    if (!isNull && !ParseInteger(TakeTextLayout(layout, source),
                                                 std::numeric_limits<int64_t>::min(),
                                                 std::numeric_limits<int64_t>::max(), v)) {
                        return kUnsupported;
                    }
                    break;
                default:
                    return kUnsupported;
            }
            SetHugeIntField(record, column, v, isNull);
            return 0;
        case kColumnGuid: {
            rtl::TGuid guid;
            switch (layout) {
                case kLayoutNative:
                    guid = TzfMemory::ReadGuid(source, 0);
                    break;
                case kLayoutText:
                case kLayoutShortText:
                    if (!isNull &&
                        !rtl::StringToGuid(rtl::AnsiToWide(TakeTextLayout(layout, source)), guid)) {
                        // A text that is no GUID still changes the field: it becomes the all-zero
                        // GUID and not NULL, and the error is returned. A bad number text, in
                        // contrast, leaves its field alone.
                        SetGuidField(record, column, rtl::TGuid{}, false);
                        return kUnsupported;
                    }
                    break;
                default:
                    return kUnsupported;
            }
            // The GUID bytes of a NULL are zeros, so nothing from source stays in the record.
            SetGuidField(record, column, isNull ? rtl::TGuid{} : guid, isNull);
            return 0;
        }
        default:
            return kUnsupported;
    }
}

// ---- Extreme values --------------------------------------------------------------------

void TZadRelation::GetMaxValue(int16_t type, int32_t length, TZadVariant& value, bool) {
    // Gives the upper end for a key field of this type, as GetMinValue gives the lower one. A type
    // that is not listed leaves value unchanged, so the caller should set it beforehand.
    switch (type) {
        case kColumnChar:
            value.SetString(TZadServices::MaxKeyStringW(1));
            break;
        case kColumnString:
        case kColumnWideString:
            // The bound depends on the column length; a negative length counts as 0.
            value.SetString(TZadServices::MaxKeyStringW(std::max(length, 0)));
            break;
        case kColumnSmallInt:
            value.SetInteger(std::numeric_limits<int16_t>::max());
            break;
        case kColumnFloat:
            value.SetFloat(1e16);
            // The range for floats is -1e16 to 1e16, far less than a double can hold. Both methods
            // must keep the same magnitude.
            break;
        case kColumnByte:
            value.SetInteger(255);
            break;
        case kColumnBoolean:
            value.SetInteger(1);
            break;
        case kColumnDate:
            value.SetDate(5119903);
            break;
        case kColumnEnum:
            // The highest possible ordinal, not the number of names that this particular column
            // has.
            value.SetInteger(kMaxEnumValues);
            break;
        case kColumnRecordId:
        case kColumnLink:
        case kColumnLongInt:
        case kKeyTypeRecordReference:
            value.SetInteger(std::numeric_limits<int32_t>::max());
            break;
        case kColumnTime:
            // The last tick before midnight.
            value.SetTime(kTicksPerDay - 1);
            break;
        case kColumnTimeStamp:
            // The last millisecond of 31 December 9999.
            value.SetDateTime(TZadTimeStamp{PackDate(9999, 12, 31), kMsPerDay - 1});
            break;
        case kColumnHugeInt:
            value.SetInteger(std::numeric_limits<int64_t>::max());
            break;
        case kColumnGuid:
            value.SetString(u"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}");
            break;
        default:
            break;
    }
}

void TZadRelation::GetMinValue(int16_t type, int32_t, TZadVariant& value, bool hasNullByte) {
    // With a null byte above this level, NULL takes the place of the lowest value, so a range that
    // starts here includes the records without a value. Otherwise the smallest value of the type
    // is given.
    if (hasNullByte && GetTableLevel() > kLastSmallIndexLevel) {
        switch (type) {
            case kColumnChar:
            case kColumnString:
            case kColumnWideString:
            case kColumnSmallInt:
            case kColumnFloat:
            case kColumnByte:
            case kColumnBoolean:
            case kColumnDate:
            case kColumnEnum:
            case kColumnRecordId:
            case kColumnLink:
            case kColumnLongInt:
            case kKeyTypeRecordReference:
            case kColumnTime:
            case kColumnTimeStamp:
            case kColumnHugeInt:
            case kColumnGuid:
                value.SetNull();
                return;
            default:
                // Types without a lowest value, such as memos, leave value as it was.
                return;
        }
    }
    switch (type) {
        case kColumnChar:
        case kColumnString:
        case kColumnWideString:
            value.SetString(u"");
            break;
        case kColumnSmallInt:
            value.SetInteger(std::numeric_limits<int16_t>::min());
            break;
        case kColumnFloat:
            value.SetFloat(-1e16);
            break;
        case kColumnByte:
        case kColumnBoolean:
        case kColumnEnum:
            // For an enumeration the lowest is 0, the state without a name, and not the first
            // ordinal 1.
            value.SetInteger(0);
            break;
        case kColumnDate:
            value.SetDate(0);
            break;
        case kColumnRecordId:
        case kColumnLink:
        case kColumnLongInt:
        case kKeyTypeRecordReference:
            value.SetInteger(std::numeric_limits<int32_t>::min());
            break;
        case kColumnTime:
            value.SetTime(0);
            break;
        case kColumnTimeStamp:
            value.SetDateTime(TZadTimeStamp{});
            break;
        case kColumnHugeInt:
            value.SetInteger(std::numeric_limits<int64_t>::min());
            break;
        case kColumnGuid:
            value.SetString(u"{00000000-0000-0000-0000-000000000000}");
            break;
        default:
            break;
    }
}

// ---- Column descriptions ---------------------------------------------------------------

void TZadRelation::DescribeColumn(int32_t column, const TZadColumnDef& def,
                                  TZadColumnDescription& out, int16_t level) {
    // Starts from an empty description, so that Detail, Extra and Expression stay at their
    // defaults for types that do not set them.
    out = TZadColumnDescription{};
    out.Number = static_cast<int16_t>(column);
    // The texts of a description have fixed maximum lengths; a longer name is cut without notice.
    out.Name = def.Name.substr(0, TZadColumnDescription::kNameLength);
    // Only the low 8 bits of the flags are handed out.
    out.Flags = static_cast<uint8_t>(def.Flags & 0xFF);
    // A Char is described as a String, and the switch below gives it the length 1.
    out.Type = def.Type == kColumnChar ? int16_t{kColumnString} : def.Type;
    out.Offset = static_cast<int16_t>(def.Offset);
    out.Size = def.Size;
    if (const TZadCalculation* calculation = def.GetCalculation()) {
        // A classic calculation of a table that writes SQL carries its mark.
        AnsiString text(level > kLastClassicLevel && !calculation->IsSqlLanguage() ? 1 : 0, '@');
        text += rtl::WideToAnsi(calculation->Text);
        // The cut comes after the mark is added, so the "@" counts towards the length. At level 5
        // a classic calculation "A+B" becomes "@A+B"; at level 4 it stays "A+B".
        out.Expression = text.substr(0, TZadColumnDescription::kTextLength);
    }
    switch (def.Type) {
        case kColumnChar:
            out.Detail = 1;
            break;
        case kColumnString:
        case kColumnWideString:
            // A static cast, unlike the checked casts below: definitions of these two types must
            // be TZadStringColumnDef objects.
            out.Detail = static_cast<const TZadStringColumnDef&>(def).GetLength();
            break;
        case kColumnFloat:
            // A definition of another class leaves Detail at its default.
            if (const auto* number = dynamic_cast<const TZadNumberColumnDef*>(&def)) {
                out.Detail = number->Decimals;
            }
            break;
        case kColumnTime:
            if (const auto* time = dynamic_cast<const TZadTimeColumnDef*>(&def)) {
                out.Detail = time->Precision;
            }
            break;
        case kColumnRecordId:
            out.Detail = 1;
            if (const auto* id = dynamic_cast<const TZadRecordIdColumnDef*>(&def)) {
                out.Extra = id->DisplayText;
            }
            break;
        case kColumnEnum:
            if (const auto* names = dynamic_cast<const TZadEnumColumnDef*>(&def)) {
                out.Extra = EnumValueListText(*names);
            }
            break;
        case kColumnLink:
        case kColumnRelation:
            if (const auto* link = dynamic_cast<const TZadAdlColumnDef*>(&def)) {
                // Both column types name their target table here; the number of the pair relation
                // behind a Relation column is not part of the description.
                out.Extra = link->TargetTable;
            }
            break;
        default:
            break;
    }
    // One cut for whichever branch filled Extra; the list of an enumeration with many names may
    // lose its end here.
    out.Extra = out.Extra.substr(0, TZadColumnDescription::kTextLength);
}

void TZadRelation::GetColumnDescription(int32_t column, TZadColumnDescription& out) {
    DescribeColumn(column, *GetColumnDef(column), out, GetTableLevel());
}

AnsiString TZadRelation::EnumValueListText(const TZadEnumColumnDef& def) {
    return def.GetValueList(',');
}

// ---- Copying between relations ---------------------------------------------------------

int16_t TZadRelation::CopyFieldFrom(const uint8_t* source, const TZadColumnDef& sourceDef,
                                    int32_t column, uint8_t* destination, int16_t sourceLevel) {
    const TZadColumnDef* def = GetColumnDef(column);
    const int16_t level = GetTableLevel();
    // Sizes are compared without the null byte, so a column of Size 5 with a null byte and one of
    // Size 4 without it both have 4 bytes of data and can still be copied as bytes.
    const int32_t sourceData = sourceDef.Size - (sourceDef.HasNullIndicator() ? 1 : 0);
    const int32_t data = def->Size - (def->HasNullIndicator() ? 1 : 0);
    // Texts and floats of level 1 have their own byte forms: those are
    // converted, never copied into another level.
    const bool sameForm = (sourceLevel <= 1) == (level <= 1);
    // Levels 2 and 7 share their byte forms, while 1 and 2 do not. Only the destination is checked
    // against a record size; the source buffer has to contain the whole source field.
    if (sourceDef.Type == def->Type && sourceData == data && data > 0 && sameForm &&
        def->Offset + def->Size <= GetRecordSize()) {
        // For memos and blobs this copies the reference and not the contents, so a copy into
        // another relation needs its contents handled separately.
        std::memcpy(destination + def->Offset, source + sourceDef.Offset,
                    static_cast<size_t>(data));
        if (def->HasNullIndicator()) {
            // A source column without a null byte always has a value, so the destination is marked
            // that way; otherwise the mark of the source is taken over.
            destination[def->Offset + data] = sourceDef.HasNullIndicator()
                                                  ? source[sourceDef.Offset + sourceData]
                                                  : kNullFlagHasValue;
        }
        return 0;
    }
    // The source buffer is the caller's; only the source field is read.
    TZadVariant value;
    // The view covers just the one field, hence the offset 0 in the call. The record size of this
    // relation says nothing about the source buffer and cannot serve as its limit.
    ReadFieldValue(
        {source + sourceDef.Offset, static_cast<size_t>(std::max<int16_t>(sourceDef.Size, 0))},
        sourceDef.Type, 0, value, sourceLevel, sourceDef.HasNullIndicator(), sourceDef.Size);
    // The answer of WriteFieldValue is passed on as it is; no message is set here, unlike in
    // SetValue.
    return WriteFieldValue({destination, RecordBytes(*this)}, def->Type, def->Offset, value, level,
                           def->HasNullIndicator(), def->Size);
}

// ---- Link and Relation columns ---------------------------------------------------------

int32_t TZadRelation::LinkIdFromText(int32_t column, std::u16string_view text) {
    // The answer is a record id, 0 for no link, or a negative error. 0 also comes back when the
    // column is no Link or the linked relation is not open.
    if (text.empty()) return 0;
    const auto* link = dynamic_cast<const TZadAdlColumnDef*>(GetColumnDef(column));
    if (link == nullptr) return 0;
    TZadRelation* target = OpenRelation(Services, link->LinkedRelation);
    if (target == nullptr) return 0;
    int32_t status = 0;
    // status tells how good the match is; a record number alone does not prove that the key is the
    // one asked for.
    const int32_t found = target->FindById(text, status);
    if (found < 0) return found;
    // Only the record of exactly that key is the master; a key found after
    // it names another one.
    if (status == 2) return found;

    // A miss makes the master record, under the target's rights and locks.
    std::vector<uint8_t> record(RecordBytes(*target));
    // The new record is built in a buffer of its own, so the record that the target relation
    // currently holds is not disturbed.
    if (const int16_t initialised = target->InitRecord(record.data()); initialised < 0) {
        return initialised;
    }
    const int16_t idIndex = target->IdIndex;
    // At least 4 bytes even if the index reports less, because a key buffer begins with the 4-byte
    // record number.
    std::vector<uint8_t> key(static_cast<size_t>(std::max(target->KeyBufferSizeOf(idIndex), 4)));
    if (const int16_t built = target->KeyFromText(idIndex, text, key.data(), u',', 0); built < 0) {
        return built;
    }
    // Comes after InitRecord, so that the key fields from the text replace the initial values and
    // not the other way round.
    target->KeyToRecord(idIndex, key.data(), record.data());
    int32_t id = 0;
    // The id is read before the append, since it is needed in both cases: as the answer, or to be
    // given back.
    target->GetRecordId(record.data(), id);
    const int32_t appended = target->AppendRecord(record.data(), nullptr);
    if (appended < 0) {
        // The id was taken for a record that now does not exist, so it is returned to the relation
        // before the error is passed on.
        target->ReleaseRecordId(id);
        return appended;
    }
    return id;
}

int16_t TZadRelation::SetRelationField(int32_t column, std::u16string_view text) {
    const auto* link = dynamic_cast<const TZadAdlColumnDef*>(GetColumnDef(column));
    if (link == nullptr) return 0;
    // The pair relation holds one record for each connection, with the own id in column 1 and the
    // target id in column 2. Both relations must be open; otherwise nothing is stored and the
    // answer is 0.
    TZadRelation* pairs = OpenRelation(Services, link->LinkedRelation);
    TZadRelation* target = OpenRelation(Services, link->TargetRelation);
    if (pairs == nullptr || target == nullptr) return 0;
    int32_t ownId = 0;
    // The own id comes from this relation's record buffer, so the record that the names belong to
    // must be there, with its id, before the call.
    GetRecordId(GetRecordBuffer(), ownId);

    WideString all = WideString(text.substr(0, kRelationTextLength));
    while (!all.empty() && all.front() == u' ') all.erase(0, 1);
    const int16_t targetIndex = target->IdIndex;
    size_t from = 0;
    // "Red/Blue" has 8 units: the first round ends at the slash at 3 and continues from 4, the
    // second finds no slash, takes 8 and sets from to 9, which ends the loop. When an error
    // returns from a later name, the records and pairs of the earlier ones stay.
    while (from <= all.size()) {
        const size_t slash = std::min(all.find(u'/', from), all.size());
        // Spaces go first and the length is cut afterwards, so leading spaces do not use up any of
        // the 60 units.
        const WideString part = Trimmed(std::u16string_view(all).substr(from, slash - from))
                                    .substr(0, kRelationKeyLength);
        from = slash + 1;
        // Skips the gaps in texts such as "A//B" or "A/", and an empty text altogether.
        if (part.empty()) continue;

        // The target record named by the part, made when it is not there.
        int32_t targetId = 0;
        const int32_t keySize = target->KeyBufferSizeOf(targetIndex);
        // The record number is read from the first 4 bytes of the key buffer below, so a shorter
        // buffer cannot be used.
        if (keySize < 4) return 0;
        std::vector<uint8_t> key(static_cast<size_t>(keySize));
        std::vector<uint8_t> probe(static_cast<size_t>(keySize));
        if (const int16_t built = target->KeyFromText(targetIndex, part, key.data(), u',', 0);
            built < 0) {
            return built;
        }
        // FindKey replaces its buffer with the key it finds. The search therefore runs on a copy,
        // and the original stays for the comparison.
        std::memcpy(probe.data(), key.data(), key.size());
        TZadIndexFile* targetFile = target->GetIndexFile(targetIndex);
        // The search may stop at a neighbouring key, so a hit counts only when IsKeyHit confirms
        // that the key fields agree.
        const bool hit = targetFile != nullptr && targetFile->FindKey(probe.data()) == 0 &&
                         target->IsKeyHit(key.data(), probe.data(), targetFile->KeyFields());
        // This is the target relation's own record buffer, and both branches overwrite it. The
        // record that the target held before is gone after this call.
        uint8_t* targetRecord = target->GetRecordBuffer();
        if (hit) {
            const int16_t read =
                target->ReadRecord(TzfMemory::ReadInteger(probe.data(), 0), targetRecord);
            if (read < 0) return read;
        } else {
            // Clears what an earlier record left in the buffer. The key fields and the id have to
            // be in place before the append, in this order after the clearing.
            std::fill_n(targetRecord, RecordBytes(*target), 0);
            target->KeyToRecord(targetIndex, key.data(), targetRecord);
            if (const int16_t assigned = target->AssignRecordId(targetRecord); assigned < 0) {
                return assigned;
            }
            const int32_t appended = target->AppendRecord(targetRecord, nullptr);
            if (appended < 0) return static_cast<int16_t>(appended);
        }
        // Works for both branches, as the buffer holds either the record just read or the one just
        // appended.
        target->GetRecordId(targetRecord, targetId);

        // The pair, unless the pair index says it is there already.
        uint8_t* pairRecord = pairs->GetRecordBuffer();
        // The buffer is reused for each name, so it is cleared to keep fields of the previous pair
        // out of this one.
        std::fill_n(pairRecord, RecordBytes(*pairs), 0);
        if (pairs->GetColumnCount() < 2) return 0;
        pairs->SetIntegerField(pairRecord, 1, ownId, false);
        pairs->SetIntegerField(pairRecord, 2, targetId, false);
        bool present = false;
        // Without this index there is no check, and the pair is appended as new.
        if (pairs->GetIndexFile(kRelationPairIndex) != nullptr) {
            if (!pairs->EnsureIndexLoaded(kRelationPairIndex)) break;
            TZadIndexFile* pairFile = pairs->GetIndexFile(kRelationPairIndex);
            const TZadKeyFieldList& fields = pairFile->KeyFields();
            // An index on other columns cannot answer the question, so it is left aside and the
            // pair counts as not present.
            if (KeyFieldListNumber(fields, 1) == 1 && KeyFieldListNumber(fields, 2) == 2) {
                std::vector<uint8_t> pairKey(static_cast<size_t>(pairFile->KeyBufferSize()));
                // The key is built from the pair record, which must therefore have both ids by
                // now.
                pairs->BuildKey(pairRecord, fields, pairKey.data(), 0);
                // Again a copy for the search, since FindKey overwrites its buffer and IsKeyHit
                // needs the key that was asked for.
                std::vector<uint8_t> found = pairKey;
                present = pairFile->FindKey(found.data()) == 0 &&
                          pairs->IsKeyHit(pairKey.data(), found.data(), fields);
            }
        }
        if (!present) {
            const int32_t appended = pairs->AppendRecord(pairRecord, nullptr);
            // A positive answer is a success and is not passed on; the method itself ends with 0.
            if (appended < 0) return static_cast<int16_t>(appended);
        }
    }
    return 0;
}

}  // namespace zad
