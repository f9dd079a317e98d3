// Reading and writing the five generations of table headers, field by field.

#include "engine/storage/table_header.h"

#include <algorithm>
#include <limits>

#include "engine/storage/code_page_850.h"
#include "engine/storage/collation.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/file_names.h"
#include "engine/storage/list_tokenizer.h"
#include "engine/storage/memory_stream.h"
#include "engine/storage/stream_strings.h"
#include "engine/storage/string_utils.h"
#include "engine/storage/zf_memory.h"

namespace zad {
namespace {

constexpr int16_t kMsgOutdatedFile = 124;
constexpr std::string_view kCreationErrorText = "Internal file creation error";

// ---- Layout constants ------------------------------------------------------

constexpr uint64_t kLevelOffset = 4;
constexpr uint16_t kColumnCountMask = 0x7FFF;  // bit 15 is not part of the count

// Index-name areas.
constexpr int32_t kLevel1NamesInHeader = 5;
// Five names in the header and ten in the companion make the 15 of kOldMaxNames, which is also the
// largest count the four bits of the mask can express.
constexpr int32_t kLevel1NamesInCompanion = 10;
constexpr uint16_t kLevel1NameCountMask = 0x0F;
constexpr int32_t kLevel1NameWidth = 12;
constexpr int32_t kShortNameWidth = 44;
constexpr int32_t kOldMaxNames = 15;
constexpr int32_t kNewMaxNames = 50;
// A short entry is a length byte and its characters; a wide entry is a 16-bit length and its
// UTF-16 units. Entries have a fixed size, so the place of a name follows from its index.
constexpr size_t kLevel1NameEntry = kLevel1NameWidth + 1;   // 13
constexpr size_t kShortNameEntry = kShortNameWidth + 1;     // 45
constexpr size_t kWideNameEntry = 2 + 2 * kShortNameWidth;  // 90
constexpr size_t kNameCountSize = 2;
constexpr size_t kCompanionSize = kLevel1NamesInCompanion * kLevel1NameEntry;  // 130

// Column entries of levels 1 to 3.
constexpr int32_t kEntry46NameWidth = 35;
constexpr int32_t kEntry54NameWidth = 40;
constexpr size_t kEntry54Reserved = 5;
// In the 46-byte entry the type shares a byte with the flags: the type in the low half, the flag
// nibble in the high half.
constexpr uint8_t kTypeCodeMask = 0x0F;
constexpr int kNibbleShift = 4;
constexpr int16_t kStoredTimePrecision = 5;
// Set on a float's precision when it is written below level 4 and masked off by the reader: 2
// decimals are stored as 0xF2.
constexpr uint16_t kStoredFloatMark = 0xF0;
constexpr uint16_t kFloatDecimalsMask = 0x0F;
// The tail thus holds at most 15 values for one Enum column, in writer and reader alike.
constexpr uint16_t kEnumCountMask = 0x0F;  // Enum values stored in the tail
constexpr uint32_t kNibbleNullByte = 0x08;
constexpr uint32_t kNibbleFlagsMask = 0x07;
constexpr uint32_t kNibbleMask = 0x0F;
constexpr uint32_t kLevel4FlagsByte = 0xFF;

// The common tail.
constexpr int32_t kEnumValueWidth = 20;
constexpr int32_t kOldExpressionWidth = 255;
constexpr int32_t kCheckTextLength = 40;
// The check block of level 4: two characters hold the record size and the
// column count, the others are random letters.
constexpr size_t kCheckRecordSizeAt = 7;
// Counted in characters. The byte offset is twice that, so the column count is at byte 58 of the
// block and the record size at byte 14.
constexpr size_t kCheckColumnCountAt = 29;
// The check text of level 5: three fixed letters among random ones.
struct TCheckLetter {
    size_t at;
    char16_t letter;
};
// The highest index, 35, is valid only in a text of full length, so IsLevel5CheckText compares the
// length first.
constexpr std::array<TCheckLetter, 3> kCheckLetters = {{{3, u'k'}, {16, u'q'}, {35, u'w'}}};
constexpr int32_t kPasswordFieldWidth5 = 40;

constexpr int16_t kFirstWideNameLevel = 4;  // names and texts as A- and W-strings
constexpr int16_t kFirstLangDriverLevel = 3;
constexpr int16_t kFirstCapacityLevel = 4;
// A level-1 file has no magic and no level number; ReadTableLevel takes a file without the magic
// for level 1.
constexpr int16_t kFirstMagicLevel = 2;

// A Memo slot holds a 4-byte block number; any other size is an outdated form.
constexpr int16_t kMemoSlotMinus1 = 3;
// The name of a column whose stored name is empty: "Column" + position + 1.
constexpr char kUnnamedColumnPrefix[] = "Column";
// A string's display width stays below 77 - marker - name length.
constexpr int32_t kStringPrecisionBase = 77;
// Stays one capacity step of the memory stream below the int32 limit. Reader and writer of level 5
// apply the same bound, so a block that was written can be read back.
constexpr uint64_t kMaxBlockLength =
    static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) - TzfMemoryStream::kCapacityStep;

// Damage is reported with the same code as a level outside the known range.
[[noreturn]] void RaiseDamaged() {
    RaiseEngineError(kMsgUnknownLevel);
}

[[noreturn]] void RaiseCreationError() {
    RaiseEngineError(kMsgWriteError, AnsiString(kCreationErrorText));
}

[[noreturn]] void RaiseWrongPassword() {
    RaiseEngineError(kMsgInvalidCredentials);
}

// Both types carry a Target. At level 4 the answer decides whether a target string follows the
// entry, so reader and writer must use the same test.
bool IsLinkType(int type) {
    return type == kColumnLink || type == kColumnRelation;
}

// Precision a reader gives a column whose form does not store it.
int16_t DefaultPrecision(const TColumnDefinition& c) {
    // Depends on the type, and for texts on the slot and flags as well, so the level-4 and level-5
    // readers call it after those are filled in.
    switch (c.TypeCode) {
        case kColumnString:
        case kColumnWideString:
            return static_cast<int16_t>(
                std::clamp<int32_t>(ColumnDefinitionMaxChars(c), 0, kMaxColumnNameLength));
        case kColumnRecordId:
            return 10;
        case kColumnLink:
            return 1;
        case kColumnRelation:
            return 0;
        default:
            return 2;
    }
}

// The sum of the fields ahead of the names. Level 1 has record count, record size and column
// count, 4 + 2 + 2 = 8. Magic and level number add 6 at level 2, the language driver's length byte
// and 3 characters add 4 at level 3, and the capacity adds 4 at level 4. A field added before the
// names changes these numbers.
size_t IndexNamesOffset(int16_t level) {
    switch (level) {
        case 1:
            return 8;
        case 2:
            return 14;
        case 3:
            return 18;
        case 4:
            return 22;
        default:
            return kLevel5IndexNamesOffset;
    }
}

// The area has its full size however few names there are, so the names can be rewritten in place
// without moving what follows them.
size_t IndexNamesAreaSize(int16_t level) {
    switch (level) {
        case 1:
            return kNameCountSize + kLevel1NamesInHeader * kLevel1NameEntry;  // 67
        case 2:
        case 3:
            return kNameCountSize + kOldMaxNames * kShortNameEntry;  // 677
        case 4:
            return kNameCountSize + kNewMaxNames * kShortNameEntry;  // 2252
        default:
            return kNameCountSize + kNewMaxNames * kWideNameEntry;  // 4502
    }
}

// ---- Sequential access -----------------------------------------------------

class THeaderReader {
public:
    // The position belongs to the reader and not to the file, so two readers can work on one file,
    // as ReadLevel5Header does to fetch the block length.
    THeaderReader(TTableHeaderFile& file, uint64_t position) : file_(file), position_(position) {}

    uint64_t Position() const { return position_; }
    void Skip(uint64_t count) { position_ += count; }
    void Bytes(void* buffer, size_t count) {
        // The position moves after the read has returned; an exception leaves it at the field that
        // failed.
        file_.ReadHeaderBytes(position_, buffer, count);
        position_ += count;
    }
    uint8_t U8() {
        uint8_t b = 0;
        Bytes(&b, 1);
        return b;
    }
    uint16_t U16() {
        uint8_t b[2];
        Bytes(b, sizeof b);
        return TzfMemory::ReadWord(b, 0);
    }
    uint32_t U32() {
        uint8_t b[4];
        Bytes(b, sizeof b);
        // The cast keeps the bit pattern, so a caller can still recognize a count above the int32
        // limit.
        return static_cast<uint32_t>(TzfMemory::ReadInteger(b, 0));
    }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    double Double() {
        uint8_t b[8];
        Bytes(b, sizeof b);
        return TzfMemory::ReadDouble(b, 0);
    }
    double Real48() {
        uint8_t b[6];
        Bytes(b, sizeof b);
        return TzfMemory::ReadReal48(b, 0);
    }
    // A ShortString[width]: width + 1 bytes whose length byte must not exceed width.
    AnsiString ShortString(int32_t width) {
        // The full width is read even for a short text, which leaves the position at the next
        // field.
        std::vector<uint8_t> field(static_cast<size_t>(width) + 1);
        Bytes(field.data(), field.size());
        if (field[0] > width) RaiseDamaged();
        return AnsiString(reinterpret_cast<const char*>(field.data()) + 1, field[0]);
    }
    AnsiString AString() {
        // The 16-bit length keeps the allocation at 65,535 bytes or less, whatever the file holds.
        AnsiString text(U16(), '\0');
        if (!text.empty()) Bytes(text.data(), text.size());
        return text;
    }
    WideString WString() {
        // The length counts UTF-16 units, so twice as many bytes are read.
        std::vector<uint8_t> bytes(size_t{U16()} * 2);
        if (!bytes.empty()) Bytes(bytes.data(), bytes.size());
        WideString text(bytes.size() / 2, u'\0');
        for (size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<char16_t>(TzfMemory::ReadWord(bytes.data(), 2 * i));
        }
        return text;
    }

private:
    TTableHeaderFile& file_;
    uint64_t position_;
};

class THeaderWriter {
public:
    THeaderWriter(TTableHeaderFile& file, uint64_t position) : file_(file), position_(position) {}

    uint64_t Position() const { return position_; }
    void Skip(uint64_t count) { position_ += count; }
    void Bytes(const void* buffer, size_t count) {
        file_.WriteHeaderBytes(position_, buffer, count);
        position_ += count;
    }
    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v) {
        Store<2>([v](uint8_t* b) { TzfMemory::WriteWord(b, 0, v); });
    }
    void U32(uint32_t v) {
        Store<4>([v](uint8_t* b) { TzfMemory::WriteInteger(b, 0, static_cast<int32_t>(v)); });
    }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Double(double v) {
        Store<8>([v](uint8_t* b) { TzfMemory::WriteDouble(b, 0, v); });
    }
    void Real48(double v) {
        uint8_t b[6];
        try {
            TzfMemory::WriteReal48(b, 0, v);
        } catch (const EReal48Overflow&) {
            RaiseCreationError();  // a range bound the oldest form cannot hold
        }
        Bytes(b, sizeof b);
    }
    // width + 1 bytes: the text cut to width characters, zero-filled.
    void ShortString(int32_t width, std::string_view text) {
        // Bytes behind the text are zero, so nothing left in memory gets into the file.
        std::vector<uint8_t> field(static_cast<size_t>(width) + 1, 0);
        const size_t n = std::min(text.size(), static_cast<size_t>(width));
        field[0] = static_cast<uint8_t>(n);
        std::copy_n(text.data(), n, field.begin() + 1);
        Bytes(field.data(), field.size());
    }
    void AString(std::string_view text) {
        // Tested before the cast: a length of 65,536 would be stored as 0, and the reader would
        // take the text for the fields that follow.
        if (text.size() > std::numeric_limits<uint16_t>::max()) RaiseCreationError();
        U16(static_cast<uint16_t>(text.size()));
        if (!text.empty()) Bytes(text.data(), text.size());
    }
    void WString(std::u16string_view text) {
        if (text.size() > std::numeric_limits<uint16_t>::max()) RaiseCreationError();
        U16(static_cast<uint16_t>(text.size()));
        std::vector<uint8_t> bytes(text.size() * 2);
        for (size_t i = 0; i < text.size(); ++i) {
            TzfMemory::WriteWord(bytes.data(), 2 * i, static_cast<uint16_t>(text[i]));
        }
        if (!bytes.empty()) Bytes(bytes.data(), bytes.size());
    }
    void Zeros(size_t count) {
        const std::vector<uint8_t> zeros(count, 0);
        if (count > 0) Bytes(zeros.data(), count);
    }

private:
    // Encodes a number into a buffer of exactly its size and hands it to Bytes, which alone moves
    // the position.
    template <size_t N, typename Encode>
    void Store(Encode encode) {
        uint8_t b[N];
        encode(b);
        Bytes(b, N);
    }

    TTableHeaderFile& file_;
    uint64_t position_;
};

// Level-5 definition block fields in memory. Reads past the block's end
// raise rtl::EReadError, which the block reader reports as a damaged header.
// A W-string that must keep every character.
void StreamPutText(rtl::TStream& s, std::u16string_view text) {
    // WriteStreamWideString16 would cut a longer text without an error, so the length is refused
    // here first.
    if (text.size() > std::numeric_limits<uint16_t>::max()) RaiseCreationError();
    WriteStreamWideString16(s, text);
}
void StreamPutAnsi(rtl::TStream& s, std::string_view text) {
    StreamPutText(s, rtl::AnsiToWide(text));
}
AnsiString StreamAnsi(rtl::TStream& s) {
    return rtl::WideToAnsi(ReadStreamWideString16(s));
}
AnsiString CutName(AnsiString name) {
    // The length is tested first because resize would fill a shorter name up with zero characters.
    if (name.size() > static_cast<size_t>(kMaxColumnNameLength)) name.resize(kMaxColumnNameLength);
    return name;
}

// ---- Names -----------------------------------------------------------------

void ToAnsiFromLevel(AnsiString& s, int16_t level) {
    // Level 1 keeps its texts in the OEM code page; for the other levels this does nothing.
    if (level == 1) OemToAnsiStr(s);
}
AnsiString ToLevelCodePage(std::string_view s, int16_t level) {
    AnsiString text(s);
    if (level == 1) AnsiToOemStr(text);
    return text;
}

// Name and target of a column as the 46- and 54-byte entries hold them: the
// longest prefix of identifier characters and ".", trailing "_" removed; the
// target between "(" and ")".
void SplitOldColumnName(std::string_view stored, uint8_t type, AnsiString& name,
                        AnsiString& target) {
    // "Buyer_(Customers)" on a link column: the scan stops at "(", the name "Buyer_" loses its
    // underscore, and the target is "Customers". Other column types get an empty target even if
    // the text has parentheses.
    size_t n = 0;
    while (n < stored.size() && (IsNameChar(stored[n]) || stored[n] == '.')) ++n;
    name.assign(stored.substr(0, n));
    StripTrailingCharShort(name, '_');
    name = CutName(std::move(name));
    target.clear();
    if (!IsLinkType(type)) return;
    const size_t open = stored.find('(');
    if (open == std::string_view::npos) return;
    // A missing ")" is accepted and the target then runs to the end of the text, because
    // OldStoredName may have cut the parenthesis off.
    const size_t close = stored.find(')', open + 1);
    target = CutName(AnsiString(stored.substr(
        open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1)));
}

AnsiString OldStoredName(const TColumnDefinition& c, int32_t width) {
    AnsiString stored = c.Name;
    if (IsLinkType(c.TypeCode)) stored += "(" + c.Target + ")";
    // Name and target share the field. With 20 characters each and the parentheses they need 42,
    // so a 35-character field loses the end, ")" first.
    if (stored.size() > static_cast<size_t>(width)) stored.resize(static_cast<size_t>(width));
    return stored;
}

// "@" as a link target names the table itself.
AnsiString OwnTableName(TTableHeaderFile& file) {
    AnsiString dir, name, ext;
    SplitFileName(file.HeaderFileName(), dir, name, ext);
    AnsiString upperExt = ext;
    UpperCaseLatin1(upperExt);
    // The extension is compared in upper case, but the result keeps the spelling of the file:
    // "Orders.dat" gives "Orders", "Orders.tmp" keeps its extension.
    return upperExt == ".DAT" ? name : name + ext;
}

bool SameName(std::string_view a, std::string_view b) {
    // Equality is that of the engine's collation, not of the bytes, so names it ranks as equal
    // count as duplicates.
    return CollateCompareShort(a, b) == 0;
}

// A column whose name equals an earlier one's gets name + "_" + k, the
// smallest k from 2 that no column uses, the name shortened so that the whole
// keeps 40 characters. Names before the column never change again, so the
// search for a group's k goes on where its last rename stopped.
void RenameDuplicates(TTableDefinition& columns) {
    // One counter for each group, kept at the index of its first column. With three columns named
    // "A", the second becomes "A_2" and sets the counter to 3, so the third goes straight to
    // "A_3".
    std::vector<size_t> nextK(columns.size(), 2);
    for (size_t i = 1; i < columns.size(); ++i) {
        size_t first = 0;
        while (first < i && !SameName(columns[first].Name, columns[i].Name)) ++first;
        if (first == i) continue;
        // Column count + 2 values of k cannot all be taken.
        for (size_t k = nextK[first]; k <= columns.size() + 1; ++k) {
            AnsiString suffix = std::to_string(k);
            suffix.insert(suffix.begin(), '_');
            AnsiString candidate = columns[i].Name;
            if (candidate.size() + suffix.size() > static_cast<size_t>(kMaxColumnNameLength)) {
                // The name gives way and not the suffix, so the number stays whole: a 40-character
                // name keeps 38 of its own before "_2".
                candidate.resize(kMaxColumnNameLength - suffix.size());
            }
            candidate += suffix;
            // Compares with all columns, later ones included, so that a rename does not take a
            // name a column further on already has.
            const bool used = std::any_of(columns.begin(), columns.end(), [&](const auto& c) {
                return SameName(c.Name, candidate);
            });
            if (!used) {
                columns[i].Name = candidate;
                nextK[first] = k + 1;
                break;
            }
        }
    }
}

// ---- Flags -----------------------------------------------------------------

// Bit 8 of the nibble stands for 0x40 only where the reader takes it so: on
// RecordId and Link columns. On any other column it is the null byte.
uint8_t FlagNibble(uint32_t flags, uint8_t type) {
    // The low three bits stay, and bit 8 replaces the flag that lies outside the nibble: 0x41
    // becomes 0x09.
    if ((flags & kColumnFlagUnindexed) && (type == kColumnRecordId || type == kColumnLink)) {
        return static_cast<uint8_t>((flags & kNibbleFlagsMask) + 8);
    }
    return static_cast<uint8_t>(flags & kNibbleMask);
}

uint32_t FlagsFromNibble(uint32_t nibble, uint8_t type, int16_t level) {
    uint32_t r = nibble;
    // Nullability is not stored in the nibble. It follows from the null byte or, for a type that
    // can be null without one, from the type and level.
    if ((r & kNibbleNullByte) ||
        (ColumnTypeCanHoldNull(type, level) && !ColumnTypeNeedsNullByte(type, level))) {
        r |= kColumnFlagNullable;
    }
    // Must come after the nullable test, which still needs bit 8. On these two types the bit means
    // unindexed, so it is moved there; if it stayed, SlotSuitsType would subtract a null byte the
    // slot does not have.
    if ((type == kColumnRecordId || type == kColumnLink) && (r & kNibbleNullByte)) {
        r = (r | kColumnFlagUnindexed) & ~kNibbleNullByte;
    }
    return r;
}

// ---- Checks of a definition read from a file -------------------------------

// True when the slot can hold a value of the column's type.
bool SlotSuitsType(const TColumnDefinition& c, int16_t level) {
    const int32_t slot = c.SlotSize();
    // A relation occupies no bytes in the record: its SlotSizeMinus1 of -1 gives a slot of 0.
    if (c.TypeCode == kColumnRelation) return slot == 0;
    // A null byte is part of the slot, so it is taken off before the size is compared: a time slot
    // of 5 with a null byte leaves 4, which is valid.
    const int32_t value = slot - ((c.Flags & kColumnFlagNullByte) ? 1 : 0);
    switch (c.TypeCode) {
        case kColumnString:
            return value >= 1;
        case kColumnWideString:
            return value >= 4;
        case kColumnTime:
            return value == 2 || value == 4 || value == 8;
        case kColumnFloat:
            // Level 1 has the six bytes of a Real48, later levels the eight of a double, as with
            // the range bounds in the tail.
            return value == (level == 1 ? 6 : 8);
        case kColumnDirect:
        case kColumnHLine:
            return value == 0;
        default:
            return value == ColumnValueBufferSize(c.TypeCode, level);
    }
}

// The column flags the layout keeps beside its entries, and the checks that
// the entries fit the stored record size.
void FinishColumns(TTableHeader& header, uint16_t recordSize) {
    TColumnLayout& layout = header.Layout;
    // Derived from the columns alone, so nothing remains from an earlier use of the layout.
    layout.HasRecordId = layout.HasMemo = layout.HasBlob = false;
    layout.RecordIdColumn = 0;
    int32_t sum = 0;
    for (size_t i = 0; i < layout.Columns.size(); ++i) {
        TColumnDefinition& c = layout.Columns[i];
        // Numbers run over the kept columns, so behind a dropped entry a column's number is lower
        // than its place among the stored entries.
        c.ColumnNo = static_cast<uint8_t>(i + 1);
        // The type is tested first, so that SlotSuitsType is not asked about a type beyond the
        // last known one.
        if (c.TypeCode > kLastColumnType || !SlotSuitsType(c, layout.TableLevel)) RaiseDamaged();
        sum += c.SlotSize();
        // Tested in the loop, so the running sum stays small whatever slot sizes the file names.
        if (sum > kMaxRecordSize) RaiseDamaged();
        switch (c.TypeCode) {
            case kColumnMemo:
                layout.HasMemo = true;
                break;
            case kColumnRecordId:
                layout.HasRecordId = true;
                layout.RecordIdColumn = static_cast<uint16_t>(i + 1);
                break;
            case kColumnBlob:
            case kColumnWideMemo:
                layout.HasBlob = true;
                break;
            default:
                break;
        }
    }
    // The record size in the header must equal the sum of the kept slots exactly. Readers find a
    // column by adding up slots, so a difference would shift values.
    if (sum != recordSize) RaiseDamaged();
    layout.RecordSize = recordSize;
    layout.StoredColumnCount = static_cast<int16_t>(layout.Columns.size());
}

// ---- Index names -------------------------------------------------------------

AnsiString NameField(const std::vector<uint8_t>& area, size_t at, int32_t width) {
    // at is the offset of the length byte. The caller sees to it that at + 1 + width lies within
    // the area.
    const uint8_t length = area[at];
    if (length > width) RaiseDamaged();
    return AnsiString(reinterpret_cast<const char*>(area.data()) + at + 1, length);
}

void ReadIndexNamesAt(TTableHeaderFile& file, TTableHeader& header) {
    const int16_t level = header.Level();
    std::vector<uint8_t> area(IndexNamesAreaSize(level));
    file.ReadHeaderBytes(IndexNamesOffset(level), area.data(), area.size());
    std::vector<AnsiString> names;
    const uint16_t stored = TzfMemory::ReadWord(area.data(), 0);
    if (level == 1) {
        // Level 1 uses the low four bits of the word and ignores the rest: 0x0107 means 7 names,
        // five in the header and two in the companion.
        const int32_t count = stored & kLevel1NameCountMask;
        for (int32_t i = 0; i < std::min(count, kLevel1NamesInHeader); ++i) {
            names.push_back(
                NameField(area, kNameCountSize + i * kLevel1NameEntry, kLevel1NameWidth));
        }
        std::vector<uint8_t> companion(kCompanionSize);
        // If ReadCompanion returns false, the list ends with the five names of the header and no
        // error is raised. The count is at most 15, so at most ten entries are taken from the
        // companion, which fills its 130 bytes.
        if (count > kLevel1NamesInHeader &&
            file.ReadCompanion(companion.data(), companion.size())) {
            for (int32_t i = 0; i < count - kLevel1NamesInHeader; ++i) {
                names.push_back(NameField(companion, i * kLevel1NameEntry, kLevel1NameWidth));
            }
        }
        for (auto& name : names) OemToAnsiStr(name);
    } else if (level < kMaxTableLevel) {
        // The area has room for exactly this many entries; a larger count would read behind it.
        if (stored > MaxIndexNames(level)) RaiseDamaged();
        for (int32_t i = 0; i < stored; ++i) {
            names.push_back(NameField(area, kNameCountSize + i * kShortNameEntry, kShortNameWidth));
        }
    } else {
        if (stored > MaxIndexNames(level)) RaiseDamaged();
        for (int32_t i = 0; i < stored; ++i) {
            const size_t at = kNameCountSize + i * kWideNameEntry;
            const uint16_t length = TzfMemory::ReadWord(area.data(), at);
            // Limits the inner loop to this entry; a larger length would run into the next name or
            // past the area.
            if (length > kShortNameWidth) RaiseDamaged();
            WideString name(length, u'\0');
            for (size_t k = 0; k < length; ++k) {
                name[k] = static_cast<char16_t>(TzfMemory::ReadWord(area.data(), at + 2 + 2 * k));
            }
            names.push_back(rtl::WideToAnsi(name));
        }
    }
    // Assigned last, so an error above leaves the names the header had before.
    header.IndexNames = std::move(names);
}

void PutNameField(std::vector<uint8_t>& area, size_t at, int32_t width, std::string_view name) {
    // Longer names are cut to the field. What lies behind a shorter one keeps the zeros the area
    // was created with.
    const size_t n = std::min(name.size(), static_cast<size_t>(width));
    area[at] = static_cast<uint8_t>(n);
    std::copy_n(name.data(), n, area.begin() + static_cast<long>(at) + 1);
}

void WriteIndexNamesAt(TTableHeaderFile& file, const TTableHeader& header) {
    const int16_t level = header.Level();
    const std::vector<AnsiString>& names = header.IndexNames;
    if (names.size() > static_cast<size_t>(MaxIndexNames(level))) RaiseCreationError();
    std::vector<uint8_t> area(IndexNamesAreaSize(level), 0);
    // The count includes names that go to the companion: with eight names at level 1 the word is
    // 8, five entries follow here and three are written there.
    TzfMemory::WriteWord(area.data(), 0, static_cast<uint16_t>(names.size()));
    if (level == 1) {
        std::vector<uint8_t> companion(kCompanionSize, 0);
        for (size_t i = 0; i < names.size(); ++i) {
            const AnsiString oem = ToLevelCodePage(names[i], level);
            if (i < static_cast<size_t>(kLevel1NamesInHeader)) {
                PutNameField(area, kNameCountSize + i * kLevel1NameEntry, kLevel1NameWidth, oem);
            } else {
                // The companion starts again at offset 0: the seventh name, i = 6, goes to (6 - 5)
                // * 13 = 13.
                PutNameField(companion, (i - kLevel1NamesInHeader) * kLevel1NameEntry,
                             kLevel1NameWidth, oem);
            }
        }
        // Written before the header area, so that if this raises, the count in the header still
        // describes the old names. With five names or fewer the companion is left alone, as the
        // count keeps the reader away from it.
        if (names.size() > static_cast<size_t>(kLevel1NamesInHeader)) {
            file.WriteCompanion(companion.data(), companion.size());
        }
    } else if (level < kMaxTableLevel) {
        for (size_t i = 0; i < names.size(); ++i) {
            PutNameField(area, kNameCountSize + i * kShortNameEntry, kShortNameWidth, names[i]);
        }
    } else {
        for (size_t i = 0; i < names.size(); ++i) {
            // Cut after the conversion, because the width of 44 counts UTF-16 units.
            const WideString name = rtl::AnsiToWide(names[i]).substr(0, kShortNameWidth);
            const size_t at = kNameCountSize + i * kWideNameEntry;
            TzfMemory::WriteWord(area.data(), at, static_cast<uint16_t>(name.size()));
            for (size_t k = 0; k < name.size(); ++k) {
                TzfMemory::WriteWord(area.data(), at + 2 + 2 * k, static_cast<uint16_t>(name[k]));
            }
        }
    }
    file.WriteHeaderBytes(IndexNamesOffset(level), area.data(), area.size());
}

// ---- Levels 1 to 4 -------------------------------------------------------------

// A column entry as stored, before internal columns are dropped.
struct TStoredColumn {
    TColumnDefinition def;
    // Direct and HLine entries do not become columns, but they stay in the stored list because the
    // tail holds values for them too.
    bool dropped = false;
};

// The sequence of reads is the format: 1 + 1 + 36 + 3 + 2 + 3 = 46 bytes. Reordering two lines
// changes what the fields mean.
TColumnDefinition ReadEntry46(THeaderReader& r, int16_t level) {
    TColumnDefinition c;
    c.Marker = r.U8();
    r.U8();  // column number; the position decides
    AnsiString stored = r.ShortString(kEntry46NameWidth);
    c.LinkDetail1 = r.U8();
    c.LinkDetail2 = r.U8();
    c.LinkDetail3 = r.U8();
    c.LinkDetail4 = r.I16();
    const uint8_t slotMinus1 = r.U8();
    const uint8_t precision = r.U8();
    const uint8_t typeAndFlags = r.U8();
    c.TypeCode = typeAndFlags & kTypeCodeMask;
    // The conversion comes before the split, because IsNameChar tests ANSI codes; an umlaut still
    // in the OEM code page would end the name too early.
    ToAnsiFromLevel(stored, level);
    SplitOldColumnName(stored, c.TypeCode, c.Name, c.Target);
    // The stored byte cannot express -1, so the writer puts 0 for a relation and the reader
    // restores -1 from the type.
    c.SlotSizeMinus1 = c.TypeCode == kColumnRelation ? -1 : slotMinus1;
    c.Precision = precision;
    c.Flags = FlagsFromNibble(typeAndFlags >> kNibbleShift, c.TypeCode, level);
    return c;
}

// Adds up to 1 + 1 + 41 + 2 + 2 + 1 + 1 + 5 = 54 bytes. Slot and precision have 16 bits here, and
// type and flags each have a byte of their own.
TColumnDefinition ReadEntry54(THeaderReader& r, int16_t level) {
    TColumnDefinition c;
    c.Marker = r.U8();
    r.U8();  // column number
    const AnsiString stored = r.ShortString(kEntry54NameWidth);
    const int16_t slotMinus1 = r.I16();
    c.Precision = r.I16();
    c.TypeCode = r.U8();
    const uint8_t nibble = r.U8();
    r.Skip(kEntry54Reserved);
    SplitOldColumnName(stored, c.TypeCode, c.Name, c.Target);
    c.SlotSizeMinus1 = c.TypeCode == kColumnRelation ? -1 : slotMinus1;
    c.Flags = FlagsFromNibble(nibble, c.TypeCode, level);
    return c;
}

TColumnDefinition ReadEntry4(THeaderReader& r, int16_t level) {
    TColumnDefinition c;
    c.Marker = kColumnMarkerDefined;
    c.Name = CutName(r.AString());
    c.SlotSizeMinus1 = r.I16();
    c.TypeCode = r.U8();
    c.Flags = r.U32();
    // With the converted bit set, the 32-bit flags are complete and taken as they are. Without it
    // only the low byte counts and is expanded like the nibble of older levels.
    if (!(c.Flags & kColumnFlagConverted)) {
        c.Flags = FlagsFromNibble(c.Flags & kLevel4FlagsByte, c.TypeCode, level);
    }
    if (IsLinkType(c.TypeCode)) c.Target = CutName(r.AString());
    // The precision is in the file for these three types alone. WriteOldEntry tests for the same
    // three; if the lists differed, all following entries would be read from the wrong place.
    if (c.TypeCode == kColumnFloat || c.TypeCode == kColumnEnum || c.TypeCode == kColumnTime) {
        c.Precision = r.I16();
    } else {
        c.Precision = DefaultPrecision(c);
    }
    return c;
}

// Old forms keep a precision that the reader turns into the entry's own.
void ConvertOldPrecision(TColumnDefinition& c) {
    if (c.TypeCode == kColumnTime) {
        // The stored value is ignored and the slot decides: a 4-byte time (SlotSizeMinus1 = 3)
        // gets 3, a 2-byte time gets 2.
        c.Precision = c.SlotSizeMinus1 > 2 ? 3 : 2;
    } else if (c.TypeCode == kColumnFloat) {
        // Drops the mark the writer adds: 0xF2 becomes 2.
        c.Precision = static_cast<int16_t>(c.Precision & kFloatDecimalsMask);
    }
}

AnsiString NameOfColumn(const TColumnDefinition& c, size_t position) {
    if (!c.Name.empty()) return c.Name;
    // position counts the kept columns before this one from 0, so an unnamed first column becomes
    // "Column2".
    return kUnnamedColumnPrefix + std::to_string(position + 2);
}

std::vector<AnsiString> SplitLines(std::u16string_view text) {
    std::vector<AnsiString> lines;
    // Empty text means no line at all, not one empty line; CountLines follows the same rule.
    if (text.empty()) return lines;
    for (;;) {
        const size_t lf = text.find(u'\n');
        // Without a further line feed, lf is npos and substr takes the whole rest. A text that
        // ends in a line feed therefore yields an empty last line.
        lines.push_back(rtl::WideToAnsi(text.substr(0, lf)));
        if (lf == std::u16string_view::npos) return lines;
        text.remove_prefix(lf + 1);
    }
}

void StripLeadingAt(WideString& text) {
    if (!text.empty() && text.front() == u'@') text.erase(0, 1);
}

// The check block of level 4 in clear: 40 characters, two of them the record
// size and the column count.
std::array<uint8_t, 2 * kCheckTextLength> Level4CheckBlock(uint16_t recordSize, uint16_t columns) {
    WideString text = rtl::AnsiToWide(RandomLetters(kCheckTextLength));
    // The number is stored as a character code: a record size of 120 puts the word 120 at byte 14.
    // After decryption the reader compares both words with the header's plain fields.
    text[kCheckRecordSizeAt] = static_cast<char16_t>(recordSize);
    text[kCheckColumnCountAt] = static_cast<char16_t>(columns);
    std::array<uint8_t, 2 * kCheckTextLength> bytes{};
    for (size_t i = 0; i < text.size(); ++i) {
        TzfMemory::WriteWord(bytes.data(), 2 * i, static_cast<uint16_t>(text[i]));
    }
    return bytes;
}

// Reads in the order of the file and judges the password at the end. Columns and constraints are
// appended, so the header must come in with both lists empty; its level must be set already.
void ReadOldHeader(TTableHeaderFile& file, TTableProtection& protection, TTableHeader& header,
                   TZadNamedDefs* candidateKeys, TZadNamedDefs* foreignKeys) {
    const int16_t level = header.Level();
    TColumnLayout& layout = header.Layout;
    // Level 1 begins with its record count; the others begin behind the 4-byte magic and the
    // 2-byte level.
    THeaderReader r(file, level == 1 ? 0 : kLevelOffset + 2);
    header.LangDriver = level >= kFirstLangDriverLevel ? r.ShortString(3) : AnsiString();
    header.StoredRecordCount = r.U32();
    const uint16_t recordSize = r.U16();
    const uint16_t storedColumns = r.U16() & kColumnCountMask;
    header.Capacity = level >= kFirstCapacityLevel ? r.I32() : kDefaultCapacity;
    // Refused before the column count sets the size of the entry list.
    if (storedColumns == 0 || storedColumns > kMaxColumns || recordSize == 0 ||
        recordSize > kMaxRecordSize || header.Capacity < 1) {
        RaiseDamaged();
    }
    ReadIndexNamesAt(file, header);
    // ReadIndexNamesAt works at an offset of its own, so this reader has to step over the area
    // itself.
    r.Skip(IndexNamesAreaSize(level));

    std::vector<TStoredColumn> stored(storedColumns);
    const AnsiString ownName = OwnTableName(file);
    for (auto& s : stored) {
        TColumnDefinition& c = s.def;
        if (level <= 2) {
            c = ReadEntry46(r, level);
        } else if (level == 3) {
            c = ReadEntry54(r, level);
        } else {
            c = ReadEntry4(r, level);
        }
        if (level < kFirstWideNameLevel) ConvertOldPrecision(c);
        if (c.TypeCode > kLastColumnType) RaiseDamaged();
        // The slot size tells an outdated memo form, which gets a message of its own instead of
        // being reported as damage.
        if (c.TypeCode == kColumnMemo && c.SlotSizeMinus1 != kMemoSlotMinus1) {
            RaiseEngineError(kMsgOutdatedFile);
        }
        if (IsLinkType(c.TypeCode) && c.Target == "@") c.Target = ownName;
        s.dropped = c.TypeCode == kColumnDirect || c.TypeCode == kColumnHLine;
        if (!s.dropped) {
            // Named by its place among the kept columns, so dropped entries do not count towards
            // the number.
            c.Name = NameOfColumn(c, layout.Columns.size());
            // The layout gets a copy. The tail is read by the flags and precision in the stored
            // definition, which stays as the file had it.
            layout.Columns.push_back(c);
        }
    }
    if (layout.Columns.empty()) RaiseDamaged();

    const AnsiString passwordField = r.ShortString(kPasswordFieldLength);
    std::array<uint8_t, 2 * kCheckTextLength> checkBlock{};
    if (level == 4) {
        // This length is stored in clear ahead of the encrypted block, so it can be tested before
        // the password is known to fit.
        if (r.U16() != kCheckTextLength) RaiseWrongPassword();
        r.Bytes(checkBlock.data(), checkBlock.size());
    }

    // Must run before the tail is read: the ranges take their column numbers from here, and
    // HasRecordId decides whether the last fields are present.
    FinishColumns(header, recordSize);
    for (auto& c : layout.Columns) {
        if (c.TypeCode != kColumnString || c.Precision != c.SlotSizeMinus1) continue;
        // With marker 1 and a name of 10 characters the limit is 77 - 1 - 10 = 66, so a string
        // with slot 101 and precision 100 gets 66. A precision that differs from the slot size
        // less one is left as it is.
        const int32_t limit = std::max<int32_t>(
            0, kStringPrecisionBase - c.Marker - static_cast<int32_t>(c.Name.size()));
        if (c.Precision > limit) c.Precision = static_cast<int16_t>(limit);
    }

    // The tail runs over the stored entries: a dropped column's values are
    // read and passed over.
    std::vector<TColumnDefinition*> kept(stored.size(), nullptr);
    for (size_t i = 0, k = 0; i < stored.size(); ++i) {
        if (!stored[i].dropped) kept[i] = &layout.Columns[k++];
    }
    for (size_t i = 0; i < stored.size(); ++i) {
        const TColumnDefinition& c = stored[i].def;
        if (c.TypeCode != kColumnEnum) continue;
        WideString values;
        // The low four bits of the stored precision give the number of values, which matches the
        // loop in WriteOldHeader.
        for (int32_t v = 0; v < (c.Precision & kEnumCountMask); ++v) {
            AnsiString value = r.ShortString(kEnumValueWidth);
            ToAnsiFromLevel(value, level);
            if (v > 0) values += u'\n';
            values += rtl::AnsiToWide(value);
        }
        if (kept[i] != nullptr) kept[i]->EnumValues = std::move(values);
    }
    if (level < kFirstWideNameLevel) {
        for (size_t i = 0; i < stored.size(); ++i) {
            // The flag decides whether a text is present. A dropped entry's text must be read too,
            // or all later fields would shift.
            if (!(stored[i].def.Flags & kColumnFlagExprKind1)) continue;
            AnsiString text = r.ShortString(kOldExpressionWidth);
            ToAnsiFromLevel(text, level);
            if (kept[i] != nullptr) kept[i]->Expression = rtl::AnsiToWide(text);
        }
    } else {
        // From level 4 on the texts come as a counted list, and each names its column. The number
        // is 1-based and counts the stored entries, so it is looked up in kept and not in the
        // layout.
        const uint16_t count = r.U16();
        for (uint16_t n = 0; n < count; ++n) {
            const uint16_t columnNo = r.U16();
            WideString text = r.WString();
            if (columnNo < 1 || columnNo > stored.size()) RaiseDamaged();
            StripLeadingAt(text);
            if (kept[columnNo - 1] != nullptr) kept[columnNo - 1]->Expression = std::move(text);
        }
    }
    layout.Ranges.clear();
    for (size_t i = 0; i < stored.size(); ++i) {
        if (!(stored[i].def.Flags & kColumnFlagRange)) continue;
        TColumnRange range;
        // Bounds take 6 bytes each at level 1 and 8 from level 2 on. Both are read before a
        // dropped column is passed over.
        range.Minimum = level == 1 ? r.Real48() : r.Double();
        range.Maximum = level == 1 ? r.Real48() : r.Double();
        if (kept[i] == nullptr) continue;
        range.ColumnNo = kept[i]->ColumnNo;
        layout.Ranges.push_back(range);
    }

    if (level == 4) {
        if (candidateKeys != nullptr) candidateKeys->Clear();
        for (uint16_t n = r.U16(); n > 0; --n) {
            const uint8_t kind = r.U8();
            AnsiString name = r.AString();
            const AnsiString columns = r.AString();
            // The fields above are read whether or not the caller wants the keys, because the rest
            // of the tail lies behind them.
            if (candidateKeys != nullptr) {
                candidateKeys->Add(
                    std::make_unique<TZadCandidateKeyDef>(std::move(name), kind, columns));
            }
        }
        for (uint16_t n = r.U16(); n > 0; --n) {
            TConstraint constraint;
            constraint.Name = r.AString();
            constraint.Expression = r.WString();
            StripLeadingAt(constraint.Expression);
            header.Constraints.push_back(std::move(constraint));
        }
        for (uint16_t n = r.U16(); n > 0; --n) {
            AnsiString name = r.AString();
            // Level 4 puts the parent table before both column lists and the parent's columns
            // first; level 5 has another order, so the two loops cannot be shared.
            AnsiString parent = r.AString();
            const WideString parentColumns = r.WString();
            const WideString columns = r.WString();
            r.U8();  // the update action a second time
            const uint8_t update = r.U8();
            const uint8_t del = r.U8();
            if (foreignKeys != nullptr) {
                // The constructor takes the delete action before the update action, the reverse of
                // the file's order.
                foreignKeys->Add(std::make_unique<TZadForeignKeyDef>(
                    std::move(name), del, update, rtl::WideToAnsi(parentColumns), std::move(parent),
                    rtl::WideToAnsi(columns)));
            }
        }
    }

    header.RecordIdKeyFields = {};
    if (layout.HasRecordId) {
        for (auto& field : header.RecordIdKeyFields) {
            field.ColumnNo = r.U16();
            field.SlotSize = r.U16();
            field.TypeCode = r.U8();
            // Zero is accepted and marks an unused field, which GetRecordIdKeyNames passes over.
            if (field.ColumnNo > layout.Columns.size()) RaiseDamaged();
        }
        // The last four bytes before the records. NextRecordIdOffset counts on this when it
        // returns DataStart - 4.
        layout.NextRecordId = r.I32();
    } else {
        layout.NextRecordId = 0;
    }
    header.DataStart = r.Position();
    // A file cut short keeps the records it holds whole. The stored count is
    // left as it is: another process may be writing the records it names.
    header.RecordCount = static_cast<int32_t>(
        std::min<uint64_t>(header.StoredRecordCount,
                           RecordsInFile(file.HeaderFileSize(), header.DataStart, recordSize)));

    // Comes after unnamed columns have been given their names, so a made-up name that equals a
    // stored one is resolved as well.
    RenameDuplicates(layout.Columns);
    // From level 4 on a name may hold blanks; the older forms never stored any.
    if (level < kFirstWideNameLevel) {
        for (auto& c : layout.Columns) {
            if (c.Precision != 0 || c.TypeCode == kColumnRelation) {
                ReplaceCharShort(c.Name, ' ', '_');
            }
        }
    }

    AnsiString clearField = passwordField;
    // The writer ran the same function over the content; running it again restores the clear form
    // that CheckPassword expects.
    ReverseComplement(clearField);
    if (!protection.CheckPassword(clearField, level)) RaiseWrongPassword();
    if (level == 4) {
        protection.Encryption->Decrypt(checkBlock.data(), checkBlock.size());
        // A wrong key leaves other words in these two places. The second is compared with
        // storedColumns, which includes dropped entries, because it was written from the number of
        // entries in the file.
        if (TzfMemory::ReadWord(checkBlock.data(), 2 * kCheckRecordSizeAt) != recordSize ||
            TzfMemory::ReadWord(checkBlock.data(), 2 * kCheckColumnCountAt) != storedColumns) {
            RaiseWrongPassword();
        }
    }
}

// The counterpart of the three entry readers: the fields must leave here in the order and width in
// which ReadEntry46, ReadEntry54 and ReadEntry4 take them.
void WriteOldEntry(THeaderWriter& w, const TColumnDefinition& c, size_t index, int16_t level) {
    const bool link = IsLinkType(c.TypeCode);
    if (level < kFirstWideNameLevel) {
        const int16_t slotMinus1 = c.TypeCode == kColumnRelation ? 0 : c.SlotSizeMinus1;
        // A time gets a fixed precision, which the reader replaces by one derived from the slot; a
        // float keeps its decimals in the low four bits beneath the mark.
        const int16_t precision = c.TypeCode == kColumnTime    ? kStoredTimePrecision
                                  : c.TypeCode == kColumnFloat ? (c.Precision | kStoredFloatMark)
                                                               : c.Precision;
        const uint8_t nibble = FlagNibble(c.Flags, c.TypeCode);
        w.U8(kColumnMarkerDefined);
        w.U8(static_cast<uint8_t>(index + 1));
        if (level <= 2) {
            // Only type codes 0..15 and slots of up to 256 bytes fit this form.
            if (c.TypeCode > kTypeCodeMask || slotMinus1 > 0xFF) {
                RaiseEngineError(kMsgLevelNotSupported, c.Name);
            }
            w.ShortString(kEntry46NameWidth,
                          ToLevelCodePage(OldStoredName(c, kEntry46NameWidth), level));
            // The four detail fields belong to links; other types store zeros, which keeps the
            // entry at its full 46 bytes.
            w.U8(link ? static_cast<uint8_t>(c.LinkDetail1) : 0);
            w.U8(link ? static_cast<uint8_t>(c.LinkDetail2) : 0);
            w.U8(link ? c.LinkDetail3 : 0);
            w.I16(link ? c.LinkDetail4 : 0);
            w.U8(static_cast<uint8_t>(slotMinus1));
            w.U8(static_cast<uint8_t>(precision));
            // The shift binds tighter than the or: type 4 with nibble 1 gives 0x14.
            w.U8(static_cast<uint8_t>(c.TypeCode | nibble << kNibbleShift));
        } else {
            w.ShortString(kEntry54NameWidth, OldStoredName(c, kEntry54NameWidth));
            w.I16(slotMinus1);
            w.I16(precision);
            w.U8(c.TypeCode);
            w.U8(nibble);
            w.Zeros(kEntry54Reserved);
        }
        return;
    }
    w.AString(c.Name);
    w.I16(c.SlotSizeMinus1);
    w.U8(c.TypeCode);
    // The added bit tells ReadEntry4 that all 32 bits are meant and the low byte needs no
    // expanding.
    w.U32(c.Flags | kColumnFlagConverted);
    if (link) w.AString(c.Target);
    if (c.TypeCode == kColumnFloat || c.TypeCode == kColumnEnum || c.TypeCode == kColumnTime) {
        w.I16(c.Precision);
    }
}

void WriteOldHeader(TTableHeaderFile& file, TTableProtection& protection, TTableHeader& header,
                    const TZadNamedDefs* candidateKeys, const TZadNamedDefs* foreignKeys) {
    const int16_t level = header.Level();
    const TColumnLayout& layout = header.Layout;
    const TTableDefinition& columns = layout.Columns;
    // Everything that can refuse the definition runs before the first byte.
    const AnsiString content = protection.PasswordFieldContent(level);
    // The content must pass the same check that a reader will later apply to it, so a file its own
    // password cannot open is not begun.
    if (!protection.CheckPassword(content, level)) RaiseEngineError(kMsgInvalidPassword);
    if (columns.size() > static_cast<size_t>(kMaxColumns)) RaiseCreationError();

    THeaderWriter w(file, 0);
    if (level >= kFirstMagicLevel) {
        w.U32(kTableHeaderMagic);
        w.U16(static_cast<uint16_t>(level));
    }
    if (level >= kFirstLangDriverLevel) w.ShortString(3, header.LangDriver);
    w.U32(static_cast<uint32_t>(header.RecordCount));
    // Keeps the header in memory in step with the count now in the file.
    header.StoredRecordCount = static_cast<uint32_t>(header.RecordCount);
    w.U16(static_cast<uint16_t>(layout.RecordSize));
    w.U16(static_cast<uint16_t>(columns.size()));
    if (level >= kFirstCapacityLevel) w.I32(header.Capacity);
    WriteIndexNamesAt(file, header);
    // The names were written at their fixed offset; the entries start behind the whole area, used
    // or not.
    w.Skip(IndexNamesAreaSize(level));

    for (size_t i = 0; i < columns.size(); ++i) WriteOldEntry(w, columns[i], i, level);

    AnsiString scrambled = content;
    ReverseComplement(scrambled);
    w.ShortString(kPasswordFieldLength, scrambled);
    if (level == 4) {
        auto block = Level4CheckBlock(static_cast<uint16_t>(layout.RecordSize),
                                      static_cast<uint16_t>(columns.size()));
        protection.Encryption->Encrypt(block.data(), block.size());
        // Length and block go into the level-4 file alone, directly behind the password field,
        // where ReadOldHeader looks for them.
        w.U16(kCheckTextLength);
        w.Bytes(block.data(), block.size());
    }

    for (const auto& c : columns) {
        if (c.TypeCode != kColumnEnum) continue;
        const std::vector<AnsiString> values = SplitLines(c.EnumValues);
        // The precision and not the list sets how many values are written, as the reader counts by
        // it too. With precision 3 and two lines the third value is empty; lines beyond the count
        // are left out.
        for (int32_t v = 0; v < (c.Precision & kEnumCountMask); ++v) {
            const AnsiString value =
                v < static_cast<int32_t>(values.size()) ? values[v] : AnsiString();
            w.ShortString(kEnumValueWidth, ToLevelCodePage(value, level));
        }
    }
    if (level < kFirstWideNameLevel) {
        for (const auto& c : columns) {
            // The flag decides and not the text: a flagged column with an empty expression still
            // takes its 256 bytes, which the reader expects.
            if (!(c.Flags & kColumnFlagExprKind1)) continue;
            w.ShortString(kOldExpressionWidth,
                          ToLevelCodePage(rtl::WideToAnsi(c.Expression), level));
        }
    } else {
        // The count comes first in the file, so the columns with text are counted before any is
        // written; the loop below must skip by the same test.
        const auto withText = std::count_if(columns.begin(), columns.end(),
                                            [](const auto& c) { return !c.Expression.empty(); });
        w.U16(static_cast<uint16_t>(withText));
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].Expression.empty()) continue;
            w.U16(static_cast<uint16_t>(i + 1));
            w.WString(columns[i].Expression);
        }
    }
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!(columns[i].Flags & kColumnFlagRange)) continue;
        // A column with the flag but no entry in Ranges is written with the bounds a new
        // TColumnRange has, so that the tail keeps its shape. If several entries name the column,
        // the last one counts.
        TColumnRange range;
        for (const auto& r : layout.Ranges) {
            if (r.ColumnNo == i + 1) range = r;
        }
        if (level == 1) {
            w.Real48(range.Minimum);
            w.Real48(range.Maximum);
        } else {
            w.Double(range.Minimum);
            w.Double(range.Maximum);
        }
    }

    if (level == 4) {
        const int keyCount = candidateKeys != nullptr ? candidateKeys->GetCount() : 0;
        const int fkCount = foreignKeys != nullptr ? foreignKeys->GetCount() : 0;
        // The counts have 16 bits in the file; a larger one would wrap and the reader would lose
        // its place.
        if (keyCount > std::numeric_limits<uint16_t>::max() ||
            fkCount > std::numeric_limits<uint16_t>::max() ||
            header.Constraints.size() > std::numeric_limits<uint16_t>::max()) {
            RaiseCreationError();
        }
        w.U16(static_cast<uint16_t>(keyCount));
        for (int k = 0; k < keyCount; ++k) {
            // The cast is not checked at run time, so this list must hold TZadCandidateKeyDef
            // objects and nothing else; the same goes for the foreign keys below.
            const auto* key = static_cast<const TZadCandidateKeyDef*>(candidateKeys->GetItem(k));
            w.U8(key->Primary);
            w.AString(key->Name);
            w.AString(key->GetColumnReferences());
        }
        w.U16(static_cast<uint16_t>(header.Constraints.size()));
        for (const auto& constraint : header.Constraints) {
            w.AString(constraint.Name);
            w.WString(constraint.Expression);
        }
        w.U16(static_cast<uint16_t>(fkCount));
        for (int k = 0; k < fkCount; ++k) {
            const auto* fk = static_cast<const TZadForeignKeyDef*>(foreignKeys->GetItem(k));
            w.AString(fk->Name);
            w.AString(fk->ParentTable);
            w.WString(rtl::AnsiToWide(fk->GetParentColumns()));
            w.WString(rtl::AnsiToWide(fk->GetColumns()));
            w.U8(fk->UpdateAction);
            // Written twice because the level-4 reader passes over the first one.
            w.U8(fk->UpdateAction);
            w.U8(fk->DeleteAction);
        }
    }
    if (layout.HasRecordId) {
        for (const auto& field : header.RecordIdKeyFields) {
            w.U16(field.ColumnNo);
            w.U16(field.SlotSize);
            w.U8(field.TypeCode);
        }
        // Nothing may follow this field at levels 1 to 4, since its place is found from DataStart.
        w.I32(layout.NextRecordId);
    }
    header.DataStart = w.Position();
}

// ---- Level 5 ---------------------------------------------------------------------

WideString Level5CheckText() {
    WideString text = rtl::AnsiToWide(RandomLetters(kCheckTextLength));
    // The fixed letters replace random ones at the same places, so the length stays 40.
    for (const auto& fixed : kCheckLetters) text[fixed.at] = fixed.letter;
    return text;
}

bool IsLevel5CheckText(std::u16string_view text) {
    // Must come before the letters are compared, as the highest index is 35.
    if (text.size() != static_cast<size_t>(kCheckTextLength)) return false;
    return std::all_of(kCheckLetters.begin(), kCheckLetters.end(),
                       [&](const auto& fixed) { return text[fixed.at] == fixed.letter; });
}

WideString Level5PasswordField(const TTableProtection& protection) {
    // For the other kinds the field is still written, with length 0 and zeros up to its fixed
    // width.
    if (protection.EncryptionKind != kEncryptionPasswordOnly) return {};
    AnsiString scrambled = rtl::WideToAnsi(protection.Password);
    ReverseComplement(scrambled);
    return rtl::AnsiToWide(scrambled);
}

int16_t CountLines(std::u16string_view text) {
    if (text.empty()) return 0;
    // The same count SplitLines would give: two line feeds mean three values. It is capped at the
    // largest int16 instead of wrapping to a negative number.
    return static_cast<int16_t>(std::min<size_t>(std::count(text.begin(), text.end(), u'\n') + 1,
                                                 std::numeric_limits<int16_t>::max()));
}

TColumnDefinition ReadColumn5(rtl::TStream& s) {
    TColumnDefinition c;
    c.Marker = kColumnMarkerDefined;
    c.TypeCode = ReadStreamByte(s);
    // The type decides which fields follow, so an unknown one ends the read before anything is
    // taken by guesswork.
    if (c.TypeCode > kLastColumnType) RaiseDamaged();
    c.Name = CutName(StreamAnsi(s));
    c.Flags = ReadStreamLongWord(s);
    const uint16_t slot = ReadStreamWord(s);
    if (slot > kMaxRecordSize) RaiseDamaged();
    // A stored slot of 0, as a relation has, becomes -1.
    c.SlotSizeMinus1 = static_cast<int16_t>(slot - 1);
    c.Expression = ReadStreamWideString16(s);
    // The type-dependent part. It must match the switch in WriteColumn5 case by case, because the
    // stream has no marks between fields.
    switch (c.TypeCode) {
        case kColumnString:
        case kColumnWideString:
            c.TextAttribute = StreamAnsi(s);
            ReadStreamWord(s);  // maximum characters, which the slot gives
            break;
        case kColumnFloat:
        case kColumnTime:
            c.Precision = ReadStreamByte(s);
            break;
        case kColumnMemo:
        case kColumnWideMemo:
            c.TextAttribute = StreamAnsi(s);
            break;
        case kColumnEnum:
            c.EnumValues = ReadStreamWideString16(s);
            break;
        case kColumnLink:
        case kColumnRelation:
            c.Target = CutName(StreamAnsi(s));
            break;
        default:
            break;
    }
    // Float and time have read their precision above. An Enum takes the number of its values, and
    // the rest get a default that needs the slot and flags read before.
    if (c.TypeCode == kColumnEnum) {
        c.Precision = CountLines(c.EnumValues);
    } else if (c.TypeCode != kColumnFloat && c.TypeCode != kColumnTime) {
        c.Precision = DefaultPrecision(c);
    }
    return c;
}

void WriteColumn5(rtl::TStream& s, const TColumnDefinition& c) {
    WriteStreamByte(s, c.TypeCode);
    StreamPutAnsi(s, c.Name);
    WriteStreamLongWord(s, c.Flags);
    // The size itself is stored here, not the size less one as in older levels.
    WriteStreamWord(s, static_cast<uint16_t>(c.SlotSize()));
    StreamPutText(s, c.Expression);
    switch (c.TypeCode) {
        case kColumnString:
        case kColumnWideString:
            StreamPutAnsi(s, c.TextAttribute);
            // The reader derives this number from the slot again and uses the stored one only to
            // move on.
            WriteStreamWord(
                s, static_cast<uint16_t>(std::max<int32_t>(0, ColumnDefinitionMaxChars(c))));
            break;
        case kColumnFloat:
        case kColumnTime:
            // One byte in the file, so the precision has to lie within 0 to 255 to come back
            // unchanged.
            WriteStreamByte(s, static_cast<uint8_t>(c.Precision));
            break;
        case kColumnMemo:
        case kColumnWideMemo:
            StreamPutAnsi(s, c.TextAttribute);
            break;
        case kColumnEnum:
            StreamPutText(s, c.EnumValues);
            break;
        case kColumnLink:
        case kColumnRelation:
            StreamPutAnsi(s, c.Target);
            break;
        default:
            break;
    }
}

void ReadBlock5(rtl::TStream& s, TTableProtection& protection, TTableHeader& header,
                TZadNamedDefs* candidateKeys, TZadNamedDefs* foreignKeys) {
    TColumnLayout& layout = header.Layout;
    // A wrong key turns the count into noise as well: it is checked before
    // any character is read.
    if (ReadStreamWord(s) != kCheckTextLength) RaiseWrongPassword();
    // The string reader takes the count as part of the text, so the two bytes are given back to
    // it.
    s.Seek(-2, rtl::TSeekOrigin::soCurrent);
    if (!IsLevel5CheckText(ReadStreamWideString16(s))) RaiseWrongPassword();
    // Read for all kinds, because the field takes 2 + 2 * 40 = 82 bytes even when it is empty; the
    // content is compared for one kind only.
    AnsiString passwordField = rtl::WideToAnsi(ReadStreamFixedWideString(s, kPasswordFieldWidth5));
    if (protection.EncryptionKind == kEncryptionPasswordOnly) {
        // Compared as ANSI text, the form the field was written in.
        ReverseComplement(passwordField);
        if (passwordField != rtl::WideToAnsi(protection.Password)) RaiseWrongPassword();
    }
    header.LangDriver = StreamAnsi(s);
    header.Capacity = ReadStreamInteger(s);
    // Passes over the integer that WriteLevel5Header stores as 0; the word behind the record size
    // is treated the same way.
    ReadStreamInteger(s);
    const uint16_t recordSize = ReadStreamWord(s);
    ReadStreamWord(s);
    const WideString keyNames = ReadStreamWideString16(s);
    // The extra byte is present only behind a non-empty list, just as the writer puts it.
    if (!keyNames.empty()) ReadStreamByte(s);
    const uint16_t columnCount = ReadStreamWord(s);
    if (columnCount == 0 || columnCount > kMaxColumns || recordSize == 0 ||
        recordSize > kMaxRecordSize || header.Capacity < 1) {
        RaiseDamaged();
    }
    for (uint16_t i = 0; i < columnCount; ++i) layout.Columns.push_back(ReadColumn5(s));
    // Runs once all columns are there, since it adds up their slots and compares the sum with the
    // record size.
    FinishColumns(header, recordSize);

    if (candidateKeys != nullptr) candidateKeys->Clear();
    for (uint16_t n = ReadStreamWord(s); n > 0; --n) {
        const uint8_t kind = ReadStreamByte(s);
        AnsiString name = StreamAnsi(s);
        const WideString columns = ReadStreamWideString16(s);
        if (candidateKeys != nullptr) {
            candidateKeys->Add(TZadCandidateKeyDef::CreateW(std::move(name), kind, columns));
        }
    }
    for (uint16_t n = ReadStreamWord(s); n > 0; --n) {
        TConstraint constraint;
        constraint.Name = StreamAnsi(s);
        constraint.Expression = ReadStreamWideString16(s);
        constraint.Message = ReadStreamWideString16(s);
        header.Constraints.push_back(std::move(constraint));
    }
    for (uint16_t n = ReadStreamWord(s); n > 0; --n) {
        AnsiString name = StreamAnsi(s);
        // Here the table's own columns come first, then the parent and its columns.
        const WideString columns = ReadStreamWideString16(s);
        AnsiString parent = StreamAnsi(s);
        const WideString parentColumns = ReadStreamWideString16(s);
        const uint8_t update = ReadStreamByte(s);
        const uint8_t del = ReadStreamByte(s);
        if (foreignKeys != nullptr) {
            foreignKeys->Add(TZadForeignKeyDef::CreateW(std::move(name), del, update, parentColumns,
                                                        std::move(parent), columns));
        }
    }
    // Left to the end because the names are looked up in layout.Columns, which must be complete.
    header.SetRecordIdKeyNames(rtl::WideToAnsi(keyNames));
}

void ReadLevel5Header(TTableHeaderFile& file, TTableProtection& protection, TTableHeader& header,
                      TZadNamedDefs* candidateKeys, TZadNamedDefs* foreignKeys) {
    THeaderReader r(file, kLevel5KindOffset);
    // Kind, counts and index names lie in front of the block and are not encrypted, so the kind is
    // known before a key is needed.
    protection.EncryptionKind = r.U8();
    if (protection.EncryptionKind < kEncryptionNone ||
        protection.EncryptionKind > kEncryptionRijndael) {
        RaiseDamaged();
    }
    // Has to come before Decrypt below, which uses the encryption set up here.
    if (!protection.SetupEncryption()) RaiseWrongPassword();
    header.StoredRecordCount = r.U32();
    // The count is kept as int32 from here on, so a larger one is refused before the cast.
    if (header.StoredRecordCount > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        RaiseDamaged();
    }
    header.RecordCount = static_cast<int32_t>(header.StoredRecordCount);
    r.Skip(4);
    header.Layout.NextRecordId = r.I32();
    ReadIndexNamesAt(file, header);

    THeaderReader lengthReader(file, kLevel5BlockLengthOffset);
    const uint64_t length = lengthReader.U32();
    // The test below first makes sure that the file reaches the block, because the unsigned
    // subtraction would wrap for a shorter file.
    const uint64_t size = file.HeaderFileSize();
    // A length beyond the file is refused before any memory is taken for it.
    if (size < kLevel5BlockOffset || length > size - kLevel5BlockOffset ||
        length > kMaxBlockLength) {
        RaiseDamaged();
    }
    TzfMemoryStream block;
    block.SetSize(static_cast<int64_t>(length));
    if (length > 0) file.ReadHeaderBytes(kLevel5BlockOffset, block.Memory(), length);
    // The length includes the zero padding, which was encrypted along with the fields, so the
    // whole block is decrypted.
    protection.Encryption->Decrypt(block.Memory(), length);
    try {
        ReadBlock5(block, protection, header, candidateKeys, foreignKeys);
    } catch (const rtl::EReadError&) {
        RaiseDamaged();  // the block ends inside a field
    }
    // The records begin where the padded block ends; no separate offset is stored for them.
    header.DataStart = kLevel5BlockOffset + length;
    // This form never counts records before the file holds them (a flush
    // lengthens the file before it writes the header), so records counted
    // beyond the file's end were cut off: the table is damaged. A longer
    // file is fine; its bytes past the counted records are no records.
    if (RecordsInFile(size, header.DataStart, header.Layout.RecordSize) < header.RecordCount) {
        RaiseDamaged();
    }
}

// keepDataStart: 0 for a new file; otherwise the records' place, which the
// block must end at (3 when the block does not fit before it).
void WriteLevel5Header(TTableHeaderFile& file, TTableProtection& protection, TTableHeader& header,
                       const TZadNamedDefs* candidateKeys, const TZadNamedDefs* foreignKeys,
                       uint64_t keepDataStart = 0) {
    const TColumnLayout& layout = header.Layout;
    // Comes first, so a password that cannot be used ends the call before anything is written to
    // the file.
    if (!protection.SetupEncryption()) RaiseEngineError(kMsgInvalidPassword);
    if (layout.Columns.size() > static_cast<size_t>(kMaxColumns)) RaiseCreationError();

    TzfMemoryStream s;
    try {
        // Must be the first field: ReadBlock5 tells a wrong key by it before it relies on any
        // other value.
        StreamPutText(s, Level5CheckText());
        WriteStreamFixedWideString(s, Level5PasswordField(protection), kPasswordFieldWidth5);
        StreamPutAnsi(s, header.LangDriver);
        WriteStreamInteger(s, header.Capacity);
        WriteStreamInteger(s, 0);
        WriteStreamWord(s, static_cast<uint16_t>(layout.RecordSize));
        WriteStreamWord(s, 0);
        const AnsiString keyNames = header.GetRecordIdKeyNames();
        StreamPutAnsi(s, keyNames);
        if (!keyNames.empty()) WriteStreamByte(s, 0);
        WriteStreamWord(s, static_cast<uint16_t>(layout.Columns.size()));
        // The columns precede the keys and constraints, as ReadBlock5 expects.
        for (const auto& c : layout.Columns) WriteColumn5(s, c);

        const int keyCount = candidateKeys != nullptr ? candidateKeys->GetCount() : 0;
        const int fkCount = foreignKeys != nullptr ? foreignKeys->GetCount() : 0;
        if (keyCount > std::numeric_limits<uint16_t>::max() ||
            fkCount > std::numeric_limits<uint16_t>::max() ||
            header.Constraints.size() > std::numeric_limits<uint16_t>::max()) {
            RaiseCreationError();
        }
        WriteStreamWord(s, static_cast<uint16_t>(keyCount));
        for (int k = 0; k < keyCount; ++k) {
            const auto* key = static_cast<const TZadCandidateKeyDef*>(candidateKeys->GetItem(k));
            WriteStreamByte(s, key->Primary);
            StreamPutAnsi(s, key->Name);
            StreamPutText(s, key->GetColumnsW());
        }
        WriteStreamWord(s, static_cast<uint16_t>(header.Constraints.size()));
        for (const auto& constraint : header.Constraints) {
            StreamPutAnsi(s, constraint.Name);
            StreamPutText(s, constraint.Expression);
            StreamPutText(s, constraint.Message);
        }
        WriteStreamWord(s, static_cast<uint16_t>(fkCount));
        for (int k = 0; k < fkCount; ++k) {
            const auto* fk = static_cast<const TZadForeignKeyDef*>(foreignKeys->GetItem(k));
            StreamPutAnsi(s, fk->Name);
            StreamPutText(s, fk->GetColumnsW());
            StreamPutAnsi(s, fk->ParentTable);
            StreamPutText(s, fk->GetParentColumnsW());
            WriteStreamByte(s, fk->UpdateAction);
            WriteStreamByte(s, fk->DeleteAction);
        }
    } catch (const rtl::EWriteError&) {
        RaiseCreationError();  // a block beyond what memory streams hold
    }

    // DataStart: the largest multiple of 8192 with at most 16,384 bytes of padding.
    const uint64_t content = static_cast<uint64_t>(s.GetSize());
    // With 10,000 bytes up to the end of the content, (10,000 + 16,384) / 8192 is 3, so the
    // records start at 24,576 and 14,576 bytes are padding. The padding comes to more than 8192
    // bytes, room in which RewriteTableHeader can let a definition grow.
    uint64_t dataStart = (kLevel5BlockOffset + content + kLevel5MaxPadding) / kLevel5DataAlignment *
                         kLevel5DataAlignment;
    if (keepDataStart != 0) {
        // In a rewrite the records stay where they are, so the fields have to fit in front of
        // them; the padding then takes whatever is left.
        if (kLevel5BlockOffset + content > keepDataStart) RaiseCreationError();
        dataStart = keepDataStart;
    }
    const uint64_t length = dataStart - kLevel5BlockOffset;
    if (length > kMaxBlockLength) RaiseCreationError();
    try {
        s.SetSize(static_cast<int64_t>(length));
    } catch (const rtl::EWriteError&) {
        RaiseCreationError();
    }
    // The new part is cleared after the size has been set, with Memory() asked for again because
    // growing may move the buffer.
    std::fill(s.Memory() + content, s.Memory() + length, uint8_t{0});

    // Bytes not filled in below stay zero, among them the four that ReadLevel5Header skips between
    // the record count and the next record id.
    uint8_t prefix[kLevel5IndexNamesOffset] = {};
    TzfMemory::WriteInteger(prefix, 0, static_cast<int32_t>(kTableHeaderMagic));
    TzfMemory::WriteWord(prefix, kLevelOffset, static_cast<uint16_t>(kMaxTableLevel));
    TzfMemory::WriteByte(prefix, kLevel5KindOffset, protection.EncryptionKind);
    TzfMemory::WriteInteger(prefix, kLevel5RecordCountOffset, header.RecordCount);
    TzfMemory::WriteInteger(prefix, kLevel5NextRecordIdOffset, layout.NextRecordId);
    file.WriteHeaderBytes(0, prefix, sizeof prefix);
    header.StoredRecordCount = static_cast<uint32_t>(header.RecordCount);
    WriteIndexNamesAt(file, header);
    THeaderWriter w(file, kLevel5BlockLengthOffset);
    w.U32(static_cast<uint32_t>(length));
    // Encrypts in place, so the stream no longer holds readable fields afterwards; the size,
    // content and padding must be final before this.
    protection.Encryption->Encrypt(s.Memory(), length);
    w.Bytes(s.Memory(), length);
    // Set after the last write, so an error on the way leaves the former value.
    header.DataStart = dataStart;
}

}  // namespace

// Also the number of entries the name area of that level has room for; IndexNamesAreaSize must
// agree.
int32_t MaxIndexNames(int16_t level) {
    return level < kFirstCapacityLevel ? kOldMaxNames : kNewMaxNames;
}

// Level 2 has the magic and the level number before the count, 4 + 2 = 6; levels 3 and 4 add the 4
// bytes of the language driver, giving 10.
uint64_t RecordCountOffset(int16_t level) {
    switch (level) {
        case 1:
            return 0;
        case 2:
            return 6;
        case 3:
        case 4:
            return 10;
        default:
            return kLevel5RecordCountOffset;
    }
}

uint64_t TTableHeader::NextRecordIdOffset() const {
    if (Level() == kMaxTableLevel) return kLevel5NextRecordIdOffset;
    // Without a RecordId column the older levels do not store the number, and 0 says so. DataStart
    // is tested so that the subtraction cannot wrap.
    return Layout.HasRecordId && DataStart >= 4 ? DataStart - 4 : 0;
}

AnsiString TTableHeader::GetRecordIdKeyNames() const {
    AnsiString names;
    for (const auto& field : RecordIdKeyFields) {
        // Passes over unused fields and numbers beyond the last column, so the result can have
        // fewer names than there are fields.
        if (field.ColumnNo < 1 || field.ColumnNo > Layout.Columns.size()) continue;
        if (!names.empty()) names += ',';
        names += Layout.Columns[field.ColumnNo - 1].Name;
    }
    return names;
}

void TTableHeader::SetRecordIdKeyNames(std::string_view text) {
    RecordIdKeyFields = {};
    size_t used = 0;
    AnsiString item;
    int position = 1;
    // Ends when the fixed number of fields is used up; names beyond that are ignored.
    while (used < RecordIdKeyFields.size() && NextListItem(text, ',', '"', item, position)) {
        for (size_t i = 0; i < Layout.Columns.size(); ++i) {
            const TColumnDefinition& c = Layout.Columns[i];
            if (CollateCompare(c.Name, item) != 0) continue;
            // used grows only when a column is found, so an unknown name leaves no gap: of "A,X,B"
            // without a column X, A and B take the first two fields.
            RecordIdKeyFields[used++] = {static_cast<uint16_t>(i + 1),
                                         static_cast<uint16_t>(c.SlotSize()), c.TypeCode};
            break;
        }
    }
}

int16_t ReadTableLevel(TTableHeaderFile& file) {
    THeaderReader r(file, 0);
    // The first four bytes of a level-1 file are its record count, so anything other than the
    // magic means level 1.
    if (r.U32() != kTableHeaderMagic) return kMinTableLevel;
    const uint16_t level = r.U16();
    // A file with the magic must name a level from 2 up, because level 1 is written without it.
    if (level < kFirstMagicLevel || level > kMaxTableLevel) RaiseDamaged();
    return static_cast<int16_t>(level);
}

void ReadTableHeader(TTableHeaderFile& file, TTableProtection& protection, TTableHeader& header,
                     TZadNamedDefs* candidateKeys, TZadNamedDefs* foreignKeys) {
    // The level is taken from the header and not from the file, so the caller sets it first, for
    // example from ReadTableLevel.
    const int16_t level = header.Level();
    if (level < kMinTableLevel || level > kMaxTableLevel) RaiseDamaged();
    if (level == kMaxTableLevel) {
        ReadLevel5Header(file, protection, header, candidateKeys, foreignKeys);
    } else {
        ReadOldHeader(file, protection, header, candidateKeys, foreignKeys);
    }
}

void WriteTableHeader(TTableHeaderFile& file, TTableProtection& protection, TTableHeader& header,
                      const TZadNamedDefs* candidateKeys, const TZadNamedDefs* foreignKeys) {
    const int16_t level = header.Level();
    if (level < kMinTableLevel || level > kMaxTableLevel) RaiseDamaged();
    if (level == kMaxTableLevel) {
        WriteLevel5Header(file, protection, header, candidateKeys, foreignKeys);
    } else {
        WriteOldHeader(file, protection, header, candidateKeys, foreignKeys);
    }
}

namespace {

// A header written into memory first: a rewrite reaches the file only once
// it is whole and ends where the records begin. The level-1 companion is
// the file's own.
class TMemoryHeaderFile final : public TTableHeaderFile {
public:
    explicit TMemoryHeaderFile(TTableHeaderFile& file) : file_(file) {}

    void ReadHeaderBytes(uint64_t offset, void* buffer, size_t count) override {
        // Compared by subtraction, because offset + count could overflow; the first test keeps the
        // subtraction from wrapping.
        if (offset > bytes_.size() || count > bytes_.size() - offset) {
            RaiseEngineError(kMsgReadError, file_.HeaderFileName());
        }
        std::copy_n(bytes_.data() + offset, count, static_cast<uint8_t*>(buffer));
    }
    void WriteHeaderBytes(uint64_t offset, const void* buffer, size_t count) override {
        // resize fills new bytes with zeros, so a stretch the writer skips reads as zero until it
        // is written.
        if (offset + count > bytes_.size()) bytes_.resize(static_cast<size_t>(offset + count));
        std::copy_n(static_cast<const uint8_t*>(buffer), count, bytes_.data() + offset);
    }
    uint64_t HeaderFileSize() override { return bytes_.size(); }
    AnsiString HeaderFileName() override { return file_.HeaderFileName(); }
    bool ReadCompanion(void* buffer, size_t count) override {
        return file_.ReadCompanion(buffer, count);
    }
    void WriteCompanion(const void* buffer, size_t count) override {
        file_.WriteCompanion(buffer, count);
    }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    TTableHeaderFile& file_;
    std::vector<uint8_t> bytes_;
};

}  // namespace

int16_t RewriteTableHeader(TTableHeaderFile& file, const TTableProtection& protection,
                           const TTableHeader& header, const TZadNamedDefs* candidateKeys,
                           const TZadNamedDefs* foreignKeys) {
    const int16_t level = header.Level();
    // A DataStart of 0 would tell WriteLevel5Header to choose a new place for the records, so it
    // cannot be accepted in a rewrite.
    if (level < kMinTableLevel || level > kMaxTableLevel || header.DataStart == 0) {
        return -kMsgWriteError;
    }
    // The writer sets up an encryption of its own: the one the open file
    // lends its memo and blob files stays.
    TTableProtection scratch;
    scratch.EncryptionKind = protection.EncryptionKind;
    scratch.Password = protection.Password;
    // The writers change StoredRecordCount and DataStart in the header they are given; the
    // caller's header stays as it was.
    TTableHeader copy = header;
    // The count the header holds, not the one this process uses (levels 1 to
    // 4 lower that one to what the file holds; correcting it is not this).
    copy.RecordCount = static_cast<int32_t>(
        std::min<uint32_t>(header.StoredRecordCount, std::numeric_limits<int32_t>::max()));
    TMemoryHeaderFile memory(file);
    try {
        if (level == kMaxTableLevel) {
            // With the old DataStart passed in, the writer pads the block up to exactly that place
            // or raises an error if the block is too long.
            WriteLevel5Header(memory, scratch, copy, candidateKeys, foreignKeys, header.DataStart);
        } else {
            WriteOldHeader(memory, scratch, copy, candidateKeys, foreignKeys);
        }
        // Levels 1 to 4 have no padding, so there the new header must be exactly as long as the
        // old one. A shorter one would leave a gap and a longer one would overwrite records.
        if (copy.DataStart != header.DataStart || memory.Bytes().size() < header.DataStart) {
            return -kMsgWriteError;
        }
        // The only write of header bytes to the real file, made once the header in memory is
        // whole.
        file.WriteHeaderBytes(0, memory.Bytes().data(), static_cast<size_t>(header.DataStart));
    } catch (const EZadEngine&) {
        return -kMsgWriteError;
    }
    return 0;
}

int16_t ReadIndexNames(TTableHeaderFile& file, TTableHeader& header) {
    try {
        ReadIndexNamesAt(file, header);
    } catch (const EZadEngine& e) {
        // Keeps the engine's own code as a negative number, while WriteIndexNames turns all engine
        // errors into the write error.
        return static_cast<int16_t>(-e.Code());
    }
    return 0;
}

int16_t WriteIndexNames(TTableHeaderFile& file, const TTableHeader& header) {
    try {
        WriteIndexNamesAt(file, header);
    } catch (const EZadEngine&) {
        return -kMsgWriteError;
    }
    return 0;
}

int32_t RecordsInFile(uint64_t fileSize, uint64_t dataStart, int32_t recordSize) {
    // Guards the division and the unsigned subtraction below, and gives 0 when the file ends
    // before or at the start of the records.
    if (recordSize <= 0 || fileSize <= dataStart) return 0;
    // Counts whole records: 1000 bytes with the data at 200 and records of 64 give 800 / 64 = 12,
    // and the 32 bytes left over are ignored.
    return static_cast<int32_t>(std::min<uint64_t>((fileSize - dataStart) / recordSize,
                                                   std::numeric_limits<int32_t>::max()));
}

}  // namespace zad
