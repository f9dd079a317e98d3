// The record-field codec. Byte forms are described in record_codec.h.

#include "engine/storage/record_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/storage/zf_memory.h"

namespace zad {

namespace {

// ---- Stand-in for the code page 850 tables (replaced by code_page_850.h) ----
constexpr std::array<uint8_t, 256> kOemToAnsi = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  164, 16,  17,  18,
    19,  182, 167, 22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,
    38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,
    57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,
    76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,
    95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113,
    114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 199, 252, 233, 226, 228,
    224, 229, 231, 234, 235, 232, 239, 238, 236, 196, 197, 201, 230, 198, 244, 246, 242, 251, 249,
    255, 214, 220, 248, 163, 216, 215, 131, 225, 237, 243, 250, 241, 209, 170, 186, 191, 174, 172,
    189, 188, 161, 171, 187, 166, 166, 166, 166, 166, 193, 194, 192, 169, 166, 166, 43,  43,  162,
    165, 43,  43,  45,  45,  43,  45,  43,  227, 195, 43,  43,  45,  45,  166, 45,  43,  164, 240,
    208, 202, 203, 200, 105, 205, 206, 207, 43,  43,  166, 95,  166, 204, 175, 211, 223, 212, 210,
    245, 213, 181, 254, 222, 218, 219, 217, 253, 221, 175, 180, 173, 177, 61,  190, 182, 167, 247,
    184, 176, 168, 183, 185, 179, 178, 166, 255,
};
constexpr std::array<uint8_t, 256> kAnsiToOem = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,
    19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,
    38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,
    57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,
    76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,
    95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113,
    114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 95,  95,  39,  159, 34,
    46,  197, 206, 94,  37,  83,  60,  79,  95,  90,  95,  95,  39,  39,  34,  34,  7,   45,  45,
    126, 84,  115, 62,  111, 95,  122, 89,  255, 173, 189, 156, 207, 190, 221, 245, 249, 184, 166,
    174, 170, 240, 169, 238, 248, 241, 253, 252, 239, 230, 244, 250, 247, 251, 167, 175, 172, 171,
    243, 168, 183, 181, 182, 199, 142, 143, 146, 128, 212, 144, 210, 211, 222, 214, 215, 216, 209,
    165, 227, 224, 226, 229, 153, 158, 157, 235, 233, 234, 154, 237, 232, 225, 133, 160, 131, 198,
    132, 134, 145, 135, 138, 130, 136, 137, 141, 161, 140, 139, 208, 164, 149, 162, 147, 228, 148,
    246, 155, 151, 163, 150, 129, 236, 231, 255,
};
char OemToAnsiChar(char ch) {
    return static_cast<char>(kOemToAnsi[static_cast<unsigned char>(ch)]);
}
char AnsiToOemChar(char ch) {
    return static_cast<char>(kAnsiToOem[static_cast<unsigned char>(ch)]);
}
// ---- End of stand-in ---------------------------------------------------------

constexpr int16_t kLastOemLevel = 1;  // levels up to this keep text in code page 850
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
    if (size <= 0 || offset > buf.size() || static_cast<size_t>(size) > buf.size() - offset) {
        return f;
    }
    f.data = buf.data() + offset;
    f.dataSize = static_cast<size_t>(size);
    if (withNullByte) {
        --f.dataSize;
        f.nullByte = f.data + f.dataSize;
    }
    f.valid = true;
    return f;
}

bool HoldsValue(const TField<const uint8_t>& f) {
    return f.nullByte == nullptr || *f.nullByte != kNullFlagNull;
}

void SetNullByte(const TField<uint8_t>& f, bool isNull) {
    if (f.nullByte != nullptr) *f.nullByte = isNull ? kNullFlagNull : kNullFlagHasValue;
}

// A field whose data part holds at least width bytes.
template <typename Byte>
bool Fits(const TField<Byte>& f, size_t width) {
    return f.valid && f.dataSize >= width;
}

void CopyText(uint8_t* dst, std::string_view text, size_t count, int16_t level) {
    if (IsOemLevel(level)) {
        for (size_t i = 0; i < count; ++i) dst[i] = static_cast<uint8_t>(AnsiToOemChar(text[i]));
    } else if (count > 0) {
        std::memcpy(dst, text.data(), count);
    }
}

void AssignText(AnsiString& value, const uint8_t* src, size_t count, int16_t level) {
    value.assign(reinterpret_cast<const char*>(src), count);
    if (IsOemLevel(level)) {
        for (char& ch : value) ch = OemToAnsiChar(ch);
    }
}

// The byte width of a Time field by its size: 2 and 3 hold minutes, 4 and 5
// milliseconds, 8 and 9 ticks; 0 for any other size.
size_t TimeWidth(int32_t size) {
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
    if (!f.valid) {
        value.clear();
        return false;
    }
    const size_t d = f.dataSize;
    if (d == 0) {
        value.clear();
    } else if (d == 1) {
        const size_t count = f.data[0] == 0 ? 0 : 1;
        AssignText(value, f.data, count, level);
    } else if (d <= kMaxShortTextField) {
        const size_t count = std::min<size_t>(f.data[0], d - 1);
        AssignText(value, f.data + 1, count, level);
    } else {
        const size_t count = std::min<size_t>(TzfMemory::ReadWord(f.data, 0), d - 2);
        AssignText(value, f.data + 2, count, level);
    }
    return HoldsValue(f);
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
    const size_t count = std::min<size_t>(TzfMemory::ReadWord(f.data, 0), (f.dataSize - 2) / 2);
    value.resize(count);
    for (size_t i = 0; i < count; ++i) {
        value[i] = static_cast<char16_t>(TzfMemory::ReadWord(f.data, 2 + 2 * i));
    }
    return HoldsValue(f);
}

bool ReadByteField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t /*level*/,
                   uint8_t& value) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, 1) || !HoldsValue(f)) {
        value = 0;
        return false;
    }
    value = f.data[0];
    return true;
}

bool ReadEnumField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t level,
                   uint8_t& value) {
    return ReadByteField(buf, offset, size, nullable, level, value) && value != 0;
}

bool ReadSmallIntField(TRecordView buf, size_t offset, int32_t size, bool nullable,
                       int16_t /*level*/, int16_t& value) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, sizeof(int16_t)) || !HoldsValue(f)) {
        value = 0;
        return false;
    }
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
    const std::string_view text = isNull ? std::string_view() : value;
    const size_t d = f.dataSize;
    if (d == 1) {
        f.data[0] = 0;
        if (!text.empty()) CopyText(f.data, text, 1, level);
    } else if (d <= kMaxShortTextField) {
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
    f.data[0] = isNull ? 0 : value;
    SetNullByte(f, isNull);
    return true;
}

bool WriteSmallIntField(TRecordSpan buf, size_t offset, int32_t size, bool nullable,
                        int16_t /*level*/, int16_t value, bool isNull) {
    const auto f = Locate(buf, offset, size, nullable);
    if (!Fits(f, sizeof(int16_t))) return false;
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
    const auto f = Locate(buf, offset, size, false);
    if (!Fits(f, sizeof(int32_t))) return false;
    TzfMemory::WriteInteger(f.data, 0, isNull ? 0 : value);
    return true;
}

}  // namespace zad
