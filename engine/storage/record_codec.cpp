// The record-field codec. Byte forms are described in record_codec.h.

#include "engine/storage/record_codec.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/code_page_850.h"
#include "platform/rtl/cp1252.h"
#include "engine/storage/zf_memory.h"

namespace zad {

namespace {

// The same limit also decides the float format: levels up to it store six-byte Real48, later ones
// eight-byte doubles.
constexpr int16_t kLastOemLevel = 1;  // levels up to this keep text in code page 850
// A data part of 2 to 256 bytes starts with a one-byte length, a larger one with a two-byte
// length. 256 is the one length byte plus the 255 characters it can count.
constexpr int32_t kMaxShortTextField = 256;
constexpr size_t kMaxShortTextLength = 255;
constexpr size_t kMaxWordCount = 65535;
constexpr size_t kReal48Size = 6;
constexpr size_t kGuidSize = 16;
constexpr size_t kTimeStampSize = 8;

bool IsOemLevel(int16_t level) {
    return level <= kLastOemLevel;
}

// Where a field's data part and null byte lie. Valid only when the whole field
// lies inside the buffer; then data..data + dataSize and, with a null byte,
// nullByte lie inside it too.
template <typename Byte>
struct TField {
    Byte* data = nullptr;
    size_t dataSize = 0;
    Byte* nullByte = nullptr;
    bool valid = false;
};

template <typename Byte>
TField<Byte> Locate(std::span<Byte> buf, size_t offset, int32_t size, bool withNullByte) {
    TField<Byte> f;
    // The size is compared with what is left behind offset instead of adding offset and size,
    // which could wrap. The offset test must come first, or the subtraction itself would wrap. In
    // a 20-byte buffer, offset 16 and size 5 fail because only 4 bytes are left.
    if (size <= 0 || offset > buf.size() || static_cast<size_t>(size) > buf.size() - offset) {
        return f;
    }
    f.data = buf.data() + offset;
    f.dataSize = static_cast<size_t>(size);
    if (withNullByte) {
        // The null byte is the last byte of the field: offset 10 and size 5 give data in bytes 10
        // to 13 and the null byte at 14. A size of 1 leaves no data at all, which Fits then
        // refuses.
        --f.dataSize;
        f.nullByte = f.data + f.dataSize;
    }
    f.valid = true;
    return f;
}

// Any flag other than kNullFlagNull counts as a value, and so does a field without a null byte. An
// invalid field has no null byte either and would answer true, so callers must test validity as
// well.
bool HoldsValue(const TField<const uint8_t>& f) {
    return f.nullByte == nullptr || *f.nullByte != kNullFlagNull;
}

void SetNullByte(const TField<uint8_t>& f, bool isNull) {
    if (f.nullByte != nullptr) *f.nullByte = isNull ? kNullFlagNull : kNullFlagHasValue;
}

// A field whose data part holds at least width bytes.
template <typename Byte>
bool Fits(const TField<Byte>& f, size_t width) {
    // dataSize no longer counts the null byte: a nullable 4-byte integer needs size 5, and with
    // size 4 it is refused.
    return f.valid && f.dataSize >= width;
}

void CopyText(uint8_t* dst, std::string_view text, size_t count, int16_t level) {
    if (IsOemLevel(level)) {
        for (size_t i = 0; i < count; ++i) dst[i] = static_cast<uint8_t>(AnsiToOemChar(text[i]));
    } else if (count > 0) {
        // An empty string_view may hold a null pointer, which memcpy must not get even for zero
        // bytes.
        std::memcpy(dst, text.data(), count);
    }
}

void AssignText(AnsiString& value, const uint8_t* src, size_t count, int16_t level) {
    value.assign(reinterpret_cast<const char*>(src), count);
    if (IsOemLevel(level)) {
        for (char& ch : value) ch = OemToAnsiChar(ch);
    }
}

// The text bytes a string field holds, as stored (before any code page
// conversion); empty for a field outside the buffer.
std::string_view StoredText(const TField<const uint8_t>& f) {
    if (!f.valid) return {};
    // The view points into the record itself and lives only as long as the buffer does.
    const auto* chars = reinterpret_cast<const char*>(f.data);
    const size_t d = f.dataSize;
    if (d == 0) return {};
    // One byte has no room for a length: it is the character itself, and 0 means empty text.
    if (d == 1) return {chars, f.data[0] == 0 ? size_t{0} : size_t{1}};
    // The stored length is cut to the bytes that are there: a length byte of 200 in a 10-byte data
    // part gives 9 characters, never bytes of the next field.
    if (d <= kMaxShortTextField) return {chars + 1, std::min<size_t>(f.data[0], d - 1)};
    return {chars + 2, std::min<size_t>(TzfMemory::ReadWord(f.data, 0), d - 2)};
}

// The byte width of a Time field by its size: 2 and 3 hold minutes, 4 and 5
// milliseconds, 8 and 9 ticks; 0 for any other size.
size_t TimeWidth(int32_t size) {
    // size is that of the whole field, so the odd sizes are the even ones plus a null byte.
    // Callers check the width again through Fits: size 2 with a null byte leaves 1 byte of data
    // and fails.
    switch (size) {
        case 2:
        case 3:
            return 2;
        case 4:
        case 5:
            return 4;
        case 8:
        case 9:
            return 8;
        default:
            return 0;
    }
}

}  // namespace

// ---- Readers ----------------------------------------------------------------

bool ReadStringField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t level,
                     AnsiString& value) {
    const auto f = Locate(buf, offset, size, nullable);
    const std::string_view stored = StoredText(f);
    // The text is handed over even when the null byte says null; the result alone tells. A field
    // outside the buffer gives an empty text and false.
    AssignText(value, reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), level);
    return f.valid && HoldsValue(f);
}

bool ReadStringFieldAsWide(TRecordView buf, size_t offset, int32_t size, bool nullable,
                           int16_t level, WideString& value) {
    const auto f = Locate(buf, offset, size, nullable);
    const std::string_view stored = StoredText(f);
    // Code page 850 bytes must become Windows-1252 before they are widened, which takes a copy.
    if (IsOemLevel(level)) {
        AnsiString text;
        AssignText(text, reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), level);
        rtl::AnsiToWide(text, value);
    } else {
        // Straight from the record: no text of its own in between.
        rtl::AnsiToWide(stored, value);
    }
    return f.valid && HoldsValue(f);
}

bool ReadCharField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t level,
                   char& value) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, 1)) {
        value = '\0';
        return false;
    }
    const char ch = static_cast<char>(f.data[0]);
    value = IsOemLevel(level) ? OemToAnsiChar(ch) : ch;
    return HoldsValue(f);
}

bool ReadWideStringField(TRecordView buf, size_t offset, int32_t size, bool nullable,
                         int16_t /*level*/, WideString& value) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, 2)) {
        value.clear();
        return false;
    }
    // The length word counts characters, not bytes. A 21-byte data part has room for (21 - 2) / 2
    // = 9 of them, the odd byte staying unused, and a larger stored count is cut to that.
    const size_t count = std::min<size_t>(TzfMemory::ReadWord(f.data, 0), (f.dataSize - 2) / 2);
    value.resize(count);
    for (size_t i = 0; i < count; ++i) {
        // A field may start at an odd address, so each character is read as a word from its byte
        // offset, not through a char16_t pointer.
        value[i] = static_cast<char16_t>(TzfMemory::ReadWord(f.data, 2 + 2 * i));
    }
    return HoldsValue(f);
}

bool ReadByteField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t /*level*/,
                   uint8_t& value) {
    const auto f = Locate(buf, offset, size, nullable);
    // Unlike the text readers, this gives 0 for a null field and does not show the stored byte; a
    // field that does not fit answers the same.
    if (!Fits(f, 1) || !HoldsValue(f)) {
        value = 0;
        return false;
    }
    value = f.data[0];
    return true;
}

bool ReadEnumField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t level,
                   uint8_t& value) {
    // An enum keeps 0 for no value, so even a field without a null byte can be null.
    return ReadByteField(buf, offset, size, nullable, level, value) && value != 0;
}

bool ReadSmallIntField(TRecordView buf, size_t offset, int32_t size, bool nullable,
                       int16_t /*level*/, int16_t& value) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, sizeof(int16_t)) || !HoldsValue(f)) {
        value = 0;
        return false;
    }
    // The cast turns the unsigned word back into a signed number: 65535 becomes -1.
    value = static_cast<int16_t>(TzfMemory::ReadWord(f.data, 0));
    return true;
}

bool ReadLongIntField(TRecordView buf, size_t offset, int32_t size, bool nullable,
                      int16_t /*level*/, int32_t& value) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, sizeof(int32_t)) || !HoldsValue(f)) {
        value = 0;
        return false;
    }
    value = TzfMemory::ReadInteger(f.data, 0);
    return true;
}

bool ReadHugeIntField(TRecordView buf, size_t offset, int32_t size, bool nullable,
                      int16_t /*level*/, int64_t& value) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, sizeof(int64_t)) || !HoldsValue(f)) {
        value = 0;
        return false;
    }
    value = TzfMemory::ReadInt64(f.data, 0);
    return true;
}

bool ReadFloatField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t level,
                    double& value) {
    const auto f = Locate(buf, offset, size, nullable);
    const bool real48 = IsOemLevel(level);
    // The needed width follows the level, not the size: a 6-byte data part is enough up to level 1
    // and refused above it, and an 8-byte one read at level 1 uses only its first 6 bytes.
    if (!Fits(f, real48 ? kReal48Size : sizeof(double)) || !HoldsValue(f)) {
        value = 0.0;
        return false;
    }
    value = real48 ? TzfMemory::ReadReal48(f.data, 0) : TzfMemory::ReadDouble(f.data, 0);
    return true;
}

bool ReadTimeField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t /*level*/,
                   int64_t& ticks) {
    const auto f = Locate(buf, offset, size, nullable);
    const size_t width = TimeWidth(size);
    if (width == 0 || !Fits(f, width)) return false;
    // Any stored minute or millisecond count times its tick factor fits 64 bits.
    switch (width) {
        case 2: {
            const auto minutes = static_cast<int16_t>(TzfMemory::ReadWord(f.data, 0));
            ticks = minutes * kTicksPerMinute;
            break;
        }
        case 4: {
            const int32_t ms = TzfMemory::ReadInteger(f.data, 0);
            ticks = ms * kTicksPerMs;
            break;
        }
        default:
            ticks = TzfMemory::ReadInt64(f.data, 0);
            break;
    }
    // A null field also gets its stored ticks; only the result marks it.
    return HoldsValue(f);
}

bool ReadTimeStampField(TRecordView buf, size_t offset, int32_t size, bool nullable,
                        int16_t /*level*/, TZadTimeStamp& value) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, kTimeStampSize)) {
        value = {};
        return false;
    }
    value.Date = TzfMemory::ReadInteger(f.data, 0);
    value.Time = TzfMemory::ReadInteger(f.data, 4);
    // With a null byte only that byte decides, so zero date and time can be a real value. Without
    // one, both being 0 is the sign for null.
    if (f.nullByte != nullptr) return HoldsValue(f);
    return value.Date != 0 || value.Time != 0;
}

bool ReadGuidField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t /*level*/,
                   rtl::TGuid& value) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, kGuidSize) || !HoldsValue(f)) {
        value = {};
        return false;
    }
    value = TzfMemory::ReadGuid(f.data, 0);
    return true;
}

bool ReadLinkField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t /*level*/,
                   int32_t& value) {
    // A link never has a null byte, whatever nullable says, so all of size is data. Null is the
    // value 0, and only for a nullable link; otherwise 0 counts as a value.
    const auto f = Locate(buf, offset, size, false);
    if (!Fits(f, sizeof(int32_t))) {
        value = 0;
        return false;
    }
    value = TzfMemory::ReadInteger(f.data, 0);
    return !(nullable && value == 0);
}

// ---- Writers ----------------------------------------------------------------

bool WriteStringField(TRecordSpan buf, size_t offset, int32_t size, bool nullable, int16_t level,
                      std::string_view value, bool isNull) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, 1)) return false;
    // Null is stored as empty text plus the null byte, so the readers, which deliver the text
    // regardless, give an empty one.
    const std::string_view text = isNull ? std::string_view() : value;
    const size_t d = f.dataSize;
    if (d == 1) {
        f.data[0] = 0;
        if (!text.empty()) CopyText(f.data, text, 1, level);
    } else if (d <= kMaxShortTextField) {
        // Text that is too long is cut without notice: 12 characters in a 10-byte data part are
        // stored as 9. Bytes behind the text keep their old content, so fields with equal text can
        // differ there.
        const size_t count = std::min({text.size(), d - 1, kMaxShortTextLength});
        f.data[0] = static_cast<uint8_t>(count);
        CopyText(f.data + 1, text, count, level);
    } else {
        const size_t count = std::min({text.size(), d - 2, kMaxWordCount});
        TzfMemory::WriteWord(f.data, 0, static_cast<uint16_t>(count));
        CopyText(f.data + 2, text, count, level);
    }
    SetNullByte(f, isNull);
    return true;
}

bool WriteCharField(TRecordSpan buf, size_t offset, int32_t size, bool nullable, int16_t level,
                    char value, bool isNull) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, 1)) return false;
    const char ch = isNull ? '\0' : value;
    f.data[0] = static_cast<uint8_t>(IsOemLevel(level) ? AnsiToOemChar(ch) : ch);
    SetNullByte(f, isNull);
    return true;
}

bool WriteWideStringField(TRecordSpan buf, size_t offset, int32_t size, bool nullable,
                          int16_t /*level*/, std::u16string_view value, bool isNull) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, 2)) return false;
    const std::u16string_view text = isNull ? std::u16string_view() : value;
    const size_t count = std::min({text.size(), (f.dataSize - 2) / 2, kMaxWordCount});
    TzfMemory::WriteWord(f.data, 0, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) TzfMemory::WriteWord(f.data, 2 + 2 * i, text[i]);
    SetNullByte(f, isNull);
    return true;
}

bool WriteByteField(TRecordSpan buf, size_t offset, int32_t size, bool nullable, int16_t /*level*/,
                    uint8_t value, bool isNull) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, 1)) return false;
    // A null value also zeroes the data. Without a null byte that zero is all that is left of it,
    // and ReadByteField returns it as a value.
    f.data[0] = isNull ? 0 : value;
    SetNullByte(f, isNull);
    return true;
}

bool WriteSmallIntField(TRecordSpan buf, size_t offset, int32_t size, bool nullable,
                        int16_t /*level*/, int16_t value, bool isNull) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, sizeof(int16_t))) return false;
    // Negative numbers keep their bit pattern: -2 is stored as 65534, and ReadSmallIntField casts
    // it back.
    TzfMemory::WriteWord(f.data, 0, static_cast<uint16_t>(isNull ? 0 : value));
    SetNullByte(f, isNull);
    return true;
}

bool WriteLongIntField(TRecordSpan buf, size_t offset, int32_t size, bool nullable,
                       int16_t /*level*/, int32_t value, bool isNull) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, sizeof(int32_t))) return false;
    TzfMemory::WriteInteger(f.data, 0, isNull ? 0 : value);
    SetNullByte(f, isNull);
    return true;
}

bool WriteHugeIntField(TRecordSpan buf, size_t offset, int32_t size, bool nullable,
                       int16_t /*level*/, int64_t value, bool isNull) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, sizeof(int64_t))) return false;
    TzfMemory::WriteInt64(f.data, 0, isNull ? 0 : value);
    SetNullByte(f, isNull);
    return true;
}

bool WriteFloatField(TRecordSpan buf, size_t offset, int32_t size, bool nullable, int16_t level,
                     double value, bool isNull) {
    const auto f = Locate(buf, offset, size, nullable);
    const bool real48 = IsOemLevel(level);
    if (!Fits(f, real48 ? kReal48Size : sizeof(double))) return false;
    const double stored = isNull ? 0.0 : value;
    if (real48) {
        TzfMemory::WriteReal48(f.data, 0, stored);  // may raise before anything is written
    } else {
        TzfMemory::WriteDouble(f.data, 0, stored);
    }
    // Set after the number: if WriteReal48 raises, the old number and its null byte still belong
    // together.
    SetNullByte(f, isNull);
    return true;
}

bool WriteTimeField(TRecordSpan buf, size_t offset, int32_t size, bool nullable, int16_t /*level*/,
                    int64_t ticks, bool isNull) {
    const auto f = Locate(buf, offset, size, nullable);
    const size_t width = TimeWidth(size);
    if (width == 0 || !Fits(f, width)) return false;
    const int64_t stored = isNull ? 0 : ticks;
    switch (width) {
        case 2:
            // Parts below a minute are lost: from this width ReadTimeField can only give back
            // multiples of kTicksPerMinute.
            TzfMemory::WriteWord(f.data, 0, static_cast<uint16_t>(TicksToWholeMinutes(stored)));
            break;
        case 4:
            TzfMemory::WriteInteger(f.data, 0, static_cast<int32_t>(TicksToMs(stored)));
            break;
        default:
            TzfMemory::WriteInt64(f.data, 0, stored);
            break;
    }
    SetNullByte(f, isNull);
    return true;
}

bool WriteTimeStampField(TRecordSpan buf, size_t offset, int32_t size, bool nullable,
                         int16_t /*level*/, const TZadTimeStamp& value, bool isNull) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, kTimeStampSize)) return false;
    // In a field without a null byte, Date and Time both 0 read back as null, whether or not
    // isNull was set.
    const TZadTimeStamp stored = isNull ? TZadTimeStamp{} : value;
    TzfMemory::WriteInteger(f.data, 0, stored.Date);
    TzfMemory::WriteInteger(f.data, 4, stored.Time);
    SetNullByte(f, isNull);
    return true;
}

bool WriteGuidField(TRecordSpan buf, size_t offset, int32_t size, bool nullable, int16_t /*level*/,
                    const rtl::TGuid& value, bool isNull) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, kGuidSize)) return false;
    TzfMemory::WriteGuid(f.data, 0, isNull ? rtl::TGuid{} : value);
    SetNullByte(f, isNull);
    return true;
}

bool WriteLinkField(TRecordSpan buf, size_t offset, int32_t size, bool /*nullable*/,
                    int16_t /*level*/, int32_t value, bool isNull) {
    // Located without a null byte to match ReadLinkField; a null link is just 0, and nullable
    // matters only when reading.
    const auto f = Locate(buf, offset, size, false);
    if (!Fits(f, sizeof(int32_t))) return false;
    TzfMemory::WriteInteger(f.data, 0, isNull ? 0 : value);
    return true;
}

}  // namespace zad
