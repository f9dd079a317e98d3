// Column definitions: sizes, null bytes, the factory and the stream form.

#include "engine/language/column_defs.h"

#include <algorithm>

#include "engine/language/calculation.h"
#include "engine/storage/stream_strings.h"
#include "platform/rtl/exceptions.h"

namespace zad {

namespace {

constexpr int32_t kLongTextLength = 256;  // from here a text keeps a 16-bit length
constexpr int32_t kMaxFieldSize = 32767;  // what the 16-bit size carries
constexpr int32_t kDefaultStringLength = 80;
constexpr int16_t kDefaultDecimals = 2;
constexpr int16_t kDefaultTimePrecision = 4;
constexpr int16_t kFirstMsPrecision = 3;  // precision 3, 4: milliseconds in 4 bytes
constexpr char kFirstOrdinalChar = 1;
constexpr char kLastOrdinalChar = 15;

// Looks at the null byte flag and not at kColumnFlagNullable, since a column can be nullable while
// its type has no null byte.
int16_t NullByteOf(uint32_t flags) {
    return (flags & kColumnFlagNullByte) ? 1 : 0;
}

AnsiString CutShort(std::string_view text) {
    return AnsiString(text.substr(0, std::min(text.size(), kMaxShortStringLength)));
}

// Reads the whole text before cutting it, so the stream stands at the next field even when the
// text was too long.
AnsiString ReadShortWide(rtl::TStream& stream) {
    return CutShort(rtl::WideToAnsi(ReadStreamWideString(stream)));
}

int16_t TimeSize(int16_t precision) {
    return precision >= kFirstMsPrecision ? 4 : 2;
}

// Used by the constructor and on loading, so that TimeSize and later readers meet a precision of 1
// to 4 whatever was passed in or stored.
int16_t ValidPrecision(int16_t precision) {
    return precision >= 1 && precision <= 4 ? precision : TZadTimeColumnDef::kFallbackPrecision;
}

}  // namespace

bool TypeAllowsNullIndicator(int type, int16_t level) {
    return ColumnTypeNeedsNullByte(type, level);
}

// The numbers returned are compared directly in IsConvertibleColumnType, so a class that is added
// or renumbered has to be carried over into the rules there. -1 marks a type that converts to
// nothing, not even to itself.
int ColumnTypeClass(int16_t type) {
    switch (type) {
        case kColumnRelation:
        case kColumnHLine:
            return 0;
        case kColumnSmallInt:
        case kColumnByte:
        case kColumnBoolean:
        case kColumnEnum:
        case kColumnRecordId:
        case kColumnLink:
        case kColumnDirect:
        case kColumnLongInt:
        case kColumnHugeInt:
            return 1;
        case kColumnFloat:
            return 2;
        case kColumnChar:
        case kColumnString:
        case kColumnMemo:
        case kColumnWideString:
        case kColumnWideMemo:
        case kColumnGuid:
            return 3;
        case kColumnTime:
            return 4;
        case kColumnDate:
            return 5;
        case kColumnTimeStamp:
            return 6;
        case kColumnBlob:
            return 11;
        default:
            return -1;
    }
}

// Judges by the two types alone, not by the values stored, and the direction matters: text
// converts to a relation, but a relation, being of class 0, does not convert to text. A blob
// converts only to a blob, as class 11 appears in no rule.
bool IsConvertibleColumnType(int16_t oldType, int16_t newType) {
    const int k1 = ColumnTypeClass(oldType);
    const int k2 = ColumnTypeClass(newType);
    if (k1 < 0 || k2 < 0) return false;
    if (k1 == k2) return true;
    // A relation has class 0, which no later rule accepts as a target, so this line is its only
    // way in from text.
    if ((newType == kColumnLink || newType == kColumnRelation) && k1 == 3) return true;
    if (newType == kColumnMemo && k1 == 3) return true;
    if (k2 == 3 && (k1 == 1 || k1 == 2 || k1 == 4 || k1 == 5 || k1 == 6)) return true;
    // A timestamp can give up its date or its time, and the next rule goes the other way. Time and
    // date do not convert into each other directly, since 4 to 5 matches no rule.
    if ((k2 == 4 || k2 == 5) && k1 == 6) return true;
    if (k2 == 6 && (k1 == 4 || k1 == 5)) return true;
    if (k2 == 2 && k1 == 1) return true;
    if (k2 == 1 && k1 == 2) return true;
    if ((k2 == 1 || k2 == 2 || k2 == 4 || k2 == 5 || k2 == 6) && k1 == 3) return true;
    return false;
}

// ---- TZadColumnDef ---------------------------------------------------------

TZadColumnDef::TZadColumnDef(std::string_view name, uint32_t flags, int16_t type)
    : Name(name), Type(type), Flags(flags) {
    // Gives the size for types of fixed width. The string and time constructors replace it
    // afterwards, because theirs depends on a length or a precision that this constructor does not
    // get.
    Size = static_cast<int16_t>(ColumnValueBufferSize(type, kNewestTableLevel) + NullByteOf(flags));
}

TZadColumnDef::~TZadColumnDef() = default;

TZadColumnDef::TZadColumnDef(const TZadColumnDef& other)
    : TzfObject(other),
      Name(other.Name),
      Type(other.Type),
      Size(other.Size),
      Flags(other.Flags),
      Offset(other.Offset) {
    // Runs for each subclass copy as well, so a clone gets its own calculation object and never
    // shares one with the original.
    CopyCalculationFrom(other);
}

void TZadColumnDef::CopyCalculationFrom(const TZadColumnDef& other) {
    // A calculation has no copy of its own; an unprepared one of the same
    // language and text is equivalent, since tables prepare before each run.
    const TZadCalculation* source = other.Calculation.get();
    if (source == nullptr) return;
    // Stored is not among the factory's arguments and has to be carried over separately. If the
    // factory returns nothing, the copy is left without a calculation.
    Calculation = TZadCalculation::CreateByLanguage(
        source->IsSqlLanguage() ? kSqlLanguage : kClassicLanguage, source->Services, source->Text);
    if (Calculation) Calculation->Stored = source->Stored;
}

std::unique_ptr<TZadColumnDef> TZadColumnDef::CreateByType(int type, std::string_view name,
                                                           uint32_t flags) {
    // Has to come before the constructors, which compute Size from the flags: the null byte flag
    // set later would leave Size one byte short. A type that allows no null byte keeps only the
    // nullable flag.
    if ((flags & kColumnFlagNullable) && TypeAllowsNullIndicator(type, kNewestTableLevel)) {
        flags |= kColumnFlagNullByte;
    }
    const auto t = static_cast<int16_t>(type);
    // Tests the full int and not the shortened t, so a code beyond 16 bits ends in the default
    // branch instead of passing for the type that its low 16 bits happen to name.
    switch (type) {
        case kColumnChar:
            return std::make_unique<TZadStringColumnDef>(name, 1, flags, t);
        case kColumnString:
        case kColumnWideString:
            return std::make_unique<TZadStringColumnDef>(name, kDefaultStringLength, flags, t);
        case kColumnFloat:
            return std::make_unique<TZadNumberColumnDef>(name, kDefaultDecimals, flags, t);
        case kColumnEnum:
            // The empty list is a starting value; loading from a stream replaces it, as it does
            // the empty target table and display text below.
            return std::make_unique<TZadEnumColumnDef>(name, std::vector<AnsiString>{}, flags, t);
        case kColumnRecordId:
            return std::make_unique<TZadRecordIdColumnDef>(name, std::string_view{}, flags, t);
        case kColumnLink:
        case kColumnRelation:
            return std::make_unique<TZadAdlColumnDef>(name, std::string_view{}, flags, t);
        case kColumnTime:
            return std::make_unique<TZadTimeColumnDef>(name, kDefaultTimePrecision, flags, t);
        case kColumnSmallInt:
        case kColumnByte:
        case kColumnBoolean:
        case kColumnDate:
        case kColumnMemo:
        case kColumnBlob:
        case kColumnLongInt:
        case kColumnTimeStamp:
        case kColumnWideMemo:
        case kColumnHugeInt:
        case kColumnGuid:
            return std::make_unique<TZadColumnDef>(name, flags, t);
        default:  // the internal kinds 14, 15 and codes outside 0..21
            return nullptr;
    }
}

// Each subclass has its own version that names its own type. A subclass that relied on this one
// would be cloned as a plain TZadColumnDef and lose its additional fields.
std::unique_ptr<TZadColumnDef> TZadColumnDef::Clone() const {
    return std::unique_ptr<TZadColumnDef>(new TZadColumnDef(*this));
}

// The type goes first because ReadColumnDef needs it to choose the class before anything else can
// be read. Subclasses call this and then append their own fields. Offset and the calculation are
// not written.
void TZadColumnDef::SaveToStream(rtl::TStream& stream) const {
    WriteStreamWord(stream, static_cast<uint16_t>(Type));
    WriteStreamWideString(stream, rtl::AnsiToWide(Name));
    WriteStreamLongWord(stream, Flags);
    WriteStreamWord(stream, static_cast<uint16_t>(Size));
}

// Starts at the name, as the type word has already been consumed by ReadColumnDef. Flags and Size
// are taken as stored and not derived again, so they must belong together: Size includes the null
// byte when its flag is set.
void TZadColumnDef::LoadFromStream(rtl::TStream& stream) {
    Name = rtl::WideToAnsi(ReadStreamWideString(stream));
    Flags = ReadStreamLongWord(stream);
    Size = static_cast<int16_t>(ReadStreamWord(stream));
}

// Without a calculation the flags do not count and the result is 0. kColumnFlagExprKind4 has an
// effect only together with kColumnFlagExprKind1; alone it gives the default kind.
uint8_t TZadColumnDef::GetExpressionKind() const {
    if (!Calculation) return 0;
    if (!(Flags & kColumnFlagExprKind1)) return kExprKindDefault;
    return (Flags & kColumnFlagExprKind4) ? kExprKindCalculated : kExprKindComputed;
}

// Takes ownership and destroys the calculation held before. Passing null removes it, after which
// GetExpressionKind returns 0. The flags are not touched.
void TZadColumnDef::SetCalculation(std::unique_ptr<TZadCalculation> calculation) {
    Calculation = std::move(calculation);
}

// Returns whether the type can have a null byte at this table level, not whether anything changed.
// The flag and Size change together: a column of size 4 goes to 5 when the byte is added and back
// to 4 when it is removed.
bool TZadColumnDef::SetNullable(bool accept, int16_t level) {
    const bool allowed = TypeAllowsNullIndicator(Type, level);
    if (accept) {
        Flags |= kColumnFlagNullable;
        // Without the check for an existing indicator, a second call would count the null byte
        // twice.
        if (allowed && !HasNullIndicator()) {
            Flags |= kColumnFlagNullByte;
            ++Size;
        }
    } else if (allowed && HasNullIndicator()) {
        Flags &= ~kColumnFlagNullByte;
        --Size;
    }
    return allowed;
}

// ---- TZadNumberColumnDef ---------------------------------------------------

TZadNumberColumnDef::TZadNumberColumnDef(std::string_view name, int16_t decimals, uint32_t flags,
                                         int16_t type)
    : TZadColumnDef(name, flags, type), Decimals(decimals) {}

std::unique_ptr<TZadColumnDef> TZadNumberColumnDef::Clone() const {
    return std::unique_ptr<TZadColumnDef>(new TZadNumberColumnDef(*this));
}

void TZadNumberColumnDef::SaveToStream(rtl::TStream& stream) const {
    TZadColumnDef::SaveToStream(stream);
    WriteStreamWord(stream, static_cast<uint16_t>(Digits));
    WriteStreamWord(stream, static_cast<uint16_t>(Decimals));
}

// The order has to match SaveToStream: both fields are plain 16-bit words, so swapping them would
// raise no error and only exchange their values.
void TZadNumberColumnDef::LoadFromStream(rtl::TStream& stream) {
    TZadColumnDef::LoadFromStream(stream);
    Digits = static_cast<int16_t>(ReadStreamWord(stream));
    Decimals = static_cast<int16_t>(ReadStreamWord(stream));
}

// ---- TZadStringColumnDef ---------------------------------------------------

int32_t TZadStringColumnDef::SizeForLength(int16_t type, int32_t length, uint32_t flags) {
    // No text is longer than the 16-bit size holds; cut first, so that the
    // sums below stay small whatever length a caller passes.
    length = std::clamp(length, 0, kMaxFieldSize);
    int32_t size;
    if (type == kColumnChar) {
        size = 1;
    } else if (type == kColumnWideString) {
        // Two bytes for each character and two more. The limit of 16382 characters gives 32766
        // bytes, the largest even size that fits in the field.
        size = 2 * std::min(length, kMaxFieldSize / 2 - 1) + 2;
    } else {
        // Length 255 takes 256 bytes with a one-byte length, and length 256 takes 258 with a
        // two-byte one.
        size = length < kLongTextLength ? length + 1 : length + 2;
    }
    // Leaves room for the null byte before adding it, so the sum stays within 32767 and the
    // callers' cast to 16 bits loses nothing. A length of 40000 ends at 32767 with or without the
    // null byte.
    return std::min(size, kMaxFieldSize - NullByteOf(flags)) + NullByteOf(flags);
}

TZadStringColumnDef::TZadStringColumnDef(std::string_view name, int32_t length, uint32_t flags,
                                         int16_t type)
    : TZadColumnDef(name, flags, type) {
    Size = static_cast<int16_t>(SizeForLength(type, length, flags));
}

std::unique_ptr<TZadColumnDef> TZadStringColumnDef::Clone() const {
    return std::unique_ptr<TZadColumnDef>(new TZadStringColumnDef(*this));
}

// Works back from Size, as no length is stored. The result is held at 0 or above in case Size is
// smaller than the overhead.
int32_t TZadStringColumnDef::GetLength() const {
    const int32_t stored = Size - NullByteOf(Flags);
    switch (Type) {
        case kColumnChar:
            return 1;
        case kColumnString:
            // Size still includes the null byte here, and 257 separates the two forms either way:
            // length 255 gives 256 or 257, and length 256 gives 258 or 259. For 259 with a null
            // byte, stored is 258 and the length 256.
            return std::max(stored - (Size > kLongTextLength + 1 ? 2 : 1), 0);
        case kColumnWideString:
            return std::max(stored / 2 - 1, 0);
        default:
            return 0;
    }
}

// ---- TZadTimeColumnDef -----------------------------------------------------

TZadTimeColumnDef::TZadTimeColumnDef(std::string_view name, int16_t precision, uint32_t flags,
                                     int16_t type)
    : TZadColumnDef(name, flags, type), Precision(ValidPrecision(precision)) {
    // Replaces the size set by the base constructor and uses the checked Precision, not the
    // argument. Precision 4 with a null byte gives 5, precision 2 without one gives 2.
    Size = static_cast<int16_t>(TimeSize(Precision) + NullByteOf(flags));
}

std::unique_ptr<TZadColumnDef> TZadTimeColumnDef::Clone() const {
    return std::unique_ptr<TZadColumnDef>(new TZadTimeColumnDef(*this));
}

void TZadTimeColumnDef::SaveToStream(rtl::TStream& stream) const {
    TZadColumnDef::SaveToStream(stream);
    WriteStreamWord(stream, static_cast<uint16_t>(Precision));
}

void TZadTimeColumnDef::LoadFromStream(rtl::TStream& stream) {
    TZadColumnDef::LoadFromStream(stream);
    Precision = ValidPrecision(static_cast<int16_t>(ReadStreamWord(stream)));
}

// ---- TZadAdlColumnDef ------------------------------------------------------

TZadAdlColumnDef::TZadAdlColumnDef(std::string_view name, std::string_view targetTable,
                                   uint32_t flags, int16_t type)
    : TZadColumnDef(name, flags, type), TargetTable(CutShort(targetTable)) {}

// Lists its members by hand, so a field added to this class must be added here too, or clones will
// lose it.
TZadAdlColumnDef::TZadAdlColumnDef(const TZadAdlColumnDef& other)
    : TZadColumnDef(other), TargetTable(other.TargetTable) {}

std::unique_ptr<TZadColumnDef> TZadAdlColumnDef::Clone() const {
    return std::unique_ptr<TZadColumnDef>(new TZadAdlColumnDef(*this));
}

// Cuts like the constructor and the loader do, so the name fits a short string whichever way it
// was set.
void TZadAdlColumnDef::SetTargetTable(std::string_view name) {
    TargetTable = CutShort(name);
}

void TZadAdlColumnDef::SaveToStream(rtl::TStream& stream) const {
    TZadColumnDef::SaveToStream(stream);
    WriteStreamWideString(stream, rtl::AnsiToWide(TargetTable));
}

void TZadAdlColumnDef::LoadFromStream(rtl::TStream& stream) {
    TZadColumnDef::LoadFromStream(stream);
    TargetTable = ReadShortWide(stream);
}

// ---- TZadRecordIdColumnDef -------------------------------------------------

TZadRecordIdColumnDef::TZadRecordIdColumnDef(std::string_view name, std::string_view displayText,
                                             uint32_t flags, int16_t type)
    : TZadColumnDef(name, flags, type), DisplayText(CutShort(displayText)) {}

std::unique_ptr<TZadColumnDef> TZadRecordIdColumnDef::Clone() const {
    return std::unique_ptr<TZadColumnDef>(new TZadRecordIdColumnDef(*this));
}

void TZadRecordIdColumnDef::SetDisplayText(std::string_view text) {
    DisplayText = CutShort(text);
}

void TZadRecordIdColumnDef::SaveToStream(rtl::TStream& stream) const {
    TZadColumnDef::SaveToStream(stream);
    WriteStreamWideString(stream, rtl::AnsiToWide(DisplayText));
}

void TZadRecordIdColumnDef::LoadFromStream(rtl::TStream& stream) {
    TZadColumnDef::LoadFromStream(stream);
    DisplayText = ReadShortWide(stream);
}

// ---- TZadEnumColumnDef -----------------------------------------------------

TZadEnumColumnDef::TZadEnumColumnDef(std::string_view name,
                                     const std::vector<AnsiString>& valueNames, uint32_t flags,
                                     int16_t type)
    : TZadColumnDef(name, flags, type) {
    // The order of the names is their meaning: the first stands for value 1, the second for 2.
    // Inserting a name in the middle shifts the values of those after it.
    ValueNames.reserve(valueNames.size());
    for (const auto& v : valueNames) ValueNames.push_back(CutShort(v));
}

std::unique_ptr<TZadColumnDef> TZadEnumColumnDef::Clone() const {
    return std::unique_ptr<TZadColumnDef>(new TZadEnumColumnDef(*this));
}

void TZadEnumColumnDef::SaveToStream(rtl::TStream& stream) const {
    TZadColumnDef::SaveToStream(stream);
    // The count is 16-bit; a list cannot grow that long through the factory.
    const size_t count = std::min<size_t>(ValueNames.size(), 0xFFFF);
    // The loop below runs to the same limited count, so the number written and the names that
    // follow agree; otherwise a reader would take a leftover name for the start of the next
    // definition.
    WriteStreamWord(stream, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) {
        WriteStreamWideString(stream, rtl::AnsiToWide(ValueNames[i]));
    }
}

void TZadEnumColumnDef::LoadFromStream(rtl::TStream& stream) {
    TZadColumnDef::LoadFromStream(stream);
    const uint16_t count = ReadStreamWord(stream);
    // Drops the names given at construction, which would otherwise shift the values of the loaded
    // ones.
    ValueNames.clear();
    for (uint16_t i = 0; i < count; ++i) ValueNames.push_back(ReadShortWide(stream));
}

// Puts the separator between names only, and an empty list gives an empty text. A caller that
// wants to split the result again must choose a separator that occurs in no name.
AnsiString TZadEnumColumnDef::GetValueList(char separator) const {
    AnsiString list;
    for (size_t i = 0; i < ValueNames.size(); ++i) {
        if (i > 0) list += separator;
        list += ValueNames[i];
    }
    return list;
}

int32_t TZadEnumColumnDef::ValueOf(std::string_view text) const {
    // A single character with code 1 to 15 is the value itself and is returned without a look at
    // the names: code 3 gives 3 even if the list has only two.
    if (text.size() == 1 && text[0] >= kFirstOrdinalChar && text[0] <= kLastOrdinalChar) {
        return text[0];
    }
    // An exact comparison of bytes, without collation. With duplicate names the first one counts,
    // and 0 means not found, which is why the values start at 1.
    const auto it = std::find(ValueNames.begin(), ValueNames.end(), text);
    return it == ValueNames.end() ? 0 : static_cast<int32_t>(it - ValueNames.begin()) + 1;
}

// ---- TZadColumnDefs --------------------------------------------------------

int TZadColumnDefs::Add(std::unique_ptr<TZadColumnDef> def) {
    // Refused before the list is touched, so that users of the list need not expect empty entries
    // from this method.
    if (!def) throw rtl::EListError("Column definition missing");
    // release gives the object up to the list, which works with plain pointers; the caller must
    // not delete it.
    return TzfObjectList::Add(def.release());
}

// The counterpart of SaveToStream for one definition: the type word chooses the class, whose own
// LoadFromStream then reads the base fields and its additional ones.
std::unique_ptr<TZadColumnDef> ReadColumnDef(rtl::TStream& stream) {
    const uint16_t type = ReadStreamWord(stream);
    auto def = TZadColumnDef::CreateOfType(type);
    // The stream holds no record length by which an unknown definition could be skipped, so
    // reading cannot go on past it.
    if (!def) throw rtl::EReadError("Unknown column type in stream");
    def->LoadFromStream(stream);
    return def;
}

}  // namespace zad
