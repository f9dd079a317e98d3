// Export of a relation to a dBase III file and import of a dBase file into a
// new engine table. Every length, count and offset read from a dBase file is
// checked before it is used: a damaged file gives a result, never a read
// outside the file or a table filled with wrong values.

#include "engine/sql/dbase_exchange.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/column_defs.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/sql/accessor.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/local_session.h"
#include "engine/storage/code_page_850.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/file_names.h"
#include "engine/storage/file_system.h"
#include "engine/storage/string_utils.h"
#include "engine/storage/text_lines.h"
#include "engine/storage/zad_date.h"

namespace zad {

namespace {

// ---- The format --------------------------------------------------------------

constexpr uint8_t kVersionPlain = 0x03;
constexpr uint8_t kVersionMemo = 0x83;
constexpr uint8_t kVersionDbase4Memo = 0x8B;
constexpr uint8_t kVersionFoxProMemo = 0xF5;
constexpr uint8_t kDbase4MemoMask = 0x7F;
constexpr uint8_t kDbase4MemoBits = 0x0B;

constexpr int32_t kHeaderSize = 32;
constexpr int32_t kDescriptorSize = 32;
constexpr int32_t kNameSize = 11;
constexpr int32_t kMaxNameChars = 10;
constexpr int32_t kTypeOffset = 11;
constexpr int32_t kPositionOffset = 12;
constexpr int32_t kLengthOffset = 16;
constexpr int32_t kDecimalsOffset = 17;
constexpr int32_t kCountOffset = 4;
constexpr int32_t kHeaderLengthOffset = 8;
constexpr int32_t kRecordLengthOffset = 10;
constexpr int32_t kMaxFieldLength = 255;
constexpr int32_t kMaxRecordLength = 65535;

constexpr char kEndOfDescriptors = 0x0D;
constexpr char kEndOfFile = 0x1A;
constexpr char kValidRecord = ' ';
constexpr char kDeletedRecord = '*';

// The fixed date of last change every export writes: 26 June 1990.
constexpr uint8_t kChangeYear = 90;
constexpr uint8_t kChangeMonth = 6;
constexpr uint8_t kChangeDay = 26;

constexpr int32_t kMemoBlockSize = 512;
constexpr int32_t kFoxProDefaultBlockSize = 64;
constexpr int32_t kMemoBlockHeaderSize = 8;
constexpr int32_t kFoxProBlockSizeOffset = 6;
constexpr int32_t kMemoFieldLength = 10;
constexpr char kCR = '\r';
constexpr char kLF = '\n';

constexpr int16_t kMsgAborted = 114;
constexpr int16_t kMsgUnknownVersion = 129;
constexpr int16_t kMsgDbaseStructure = 152;

// Progress rhythm: 20 calls over the records.
constexpr int32_t kProgressSteps = 20;
// Records are read and written in chunks of about this many bytes.
constexpr int32_t kChunkBytes = 64 * 1024;
// Level below which table text is code page 850.
constexpr int16_t kFirstAnsiLevel = 2;

constexpr int32_t kMaxInt32 = std::numeric_limits<int32_t>::max();

int32_t ReadLE16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}
uint32_t ReadLE32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint32_t ReadBE32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
void WriteLE16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void WriteLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One field descriptor.
struct TDbaseField {
    AnsiString Name;
    char Type = 'C';
    int32_t Length = 0;
    int32_t Decimals = 0;
    // Export: the column it is written from. Import: the column it fills,
    // 0 for none.
    int32_t Column = 0;
};

// The state one exchange keeps: the files, the header and descriptors, the
// memo file and where its next memo goes. Closes its files when it goes.
struct TDbaseState {
    TDbaseState() = default;
    ~TDbaseState() { CloseFiles(); }
    TDbaseState(const TDbaseState&) = delete;
    TDbaseState& operator=(const TDbaseState&) = delete;

    void CloseFiles() {
        if (FileSystem == nullptr) return;
        if (MemoOpen) FileSystem->CloseFile(MemoFile);
        if (File != kInvalidFileHandle) FileSystem->CloseFile(File);
        MemoOpen = false;
        File = kInvalidFileHandle;
        MemoFile = kInvalidFileHandle;
    }
    // Closes both files and deletes them: an export that does not finish
    // leaves none behind.
    void EraseFiles() {
        CloseFiles();
        if (FileSystem == nullptr) return;
        if (!MemoFileName.empty()) FileSystem->DeleteFile(MemoFileName);
        FileSystem->DeleteFile(FileName);
    }

    TzfFileSystem* FileSystem = nullptr;
    AnsiString FileName;
    int32_t File = kInvalidFileHandle;
    int64_t FileSize = 0;
    AnsiString MemoFileName;
    int32_t MemoFile = kInvalidFileHandle;
    int64_t MemoFileSize = 0;
    bool MemoOpen = false;
    // A dBase (III or IV) memo rather than a FoxPro one.
    bool DbaseMemo = true;
    uint32_t NextFreeBlock = 1;
    int32_t MemoBlockSize = kMemoBlockSize;
    std::array<uint8_t, kHeaderSize> Header{};
    int32_t FieldCount = 0;
    std::vector<TDbaseField> Fields;
    bool Oem = false;
    std::vector<uint8_t> RecordBuffer;

    uint8_t Version() const { return Header[0]; }
    uint32_t RecordCount() const { return ReadLE32(&Header[kCountOffset]); }
    int32_t HeaderLength() const { return ReadLE16(&Header[kHeaderLengthOffset]); }
    int32_t RecordLength() const { return ReadLE16(&Header[kRecordLengthOffset]); }
};

bool WriteAll(TzfFileSystem& fs, int32_t handle, const void* bytes, int64_t offset, size_t count) {
    return fs.WriteAt(handle, bytes, offset, static_cast<int32_t>(count)) ==
           static_cast<int32_t>(count);
}

int64_t FileSizeOf(TzfFileSystem& fs, int32_t handle) {
    try {
        return fs.GetFileSize(handle);
    } catch (const rtl::Exception&) {
        return -1;
    }
}

int16_t Recorded(TZadServices* services, int16_t code, std::string_view argument = {}) {
    if (services != nullptr) services->SetError(code, argument);
    return code;
}

// The session's own failure, as a positive code; recorded with the name when
// the session did not record it.
int16_t SessionCode(TZadServices* services, int16_t result, std::string_view name) {
    const auto code = static_cast<int16_t>(result < 0 ? -result : result);
    if (services != nullptr && services->LastErrorCode == 0) services->SetError(code, name);
    return code;
}

// Calls the progress function in its rhythm; true when it asks to stop.
class TProgressRhythm {
public:
    TProgressRhythm(const TZadDbaseProgress& progress, int64_t total)
        : progress_(progress),
          total_(static_cast<int32_t>(std::min<int64_t>(total, kMaxInt32))),
          step_(std::max(1, total_ / kProgressSteps)) {}

    bool After(int64_t done) {
        if (!progress_ || done % step_ != 0) return false;
        return progress_(static_cast<int32_t>(std::min<int64_t>(done, kMaxInt32)), total_) == 1;
    }
    bool Final() { return progress_ && progress_(total_, total_) == 1; }

private:
    const TZadDbaseProgress& progress_;
    int32_t total_;
    int32_t step_;
};

// ---- Export -------------------------------------------------------------------------

// The dBase type, length and decimals of an engine column.
TDbaseField ExportFieldOf(TZadRelation& relation, int32_t column) {
    TDbaseField field;
    field.Column = column;
    const TZadColumnDef* def = relation.GetColumnDef(column);
    const auto* text = dynamic_cast<const TZadStringColumnDef*>(def);
    switch (def->Type) {
        case kColumnChar:
            field.Length = 1;
            break;
        case kColumnString:
        case kColumnWideString:
            field.Length = text != nullptr ? text->GetLength() : 0;
            break;
        case kColumnSmallInt:
            field = {{}, 'N', 6, 0, column};
            break;
        case kColumnFloat: {
            const auto* number = dynamic_cast<const TZadNumberColumnDef*>(def);
            const int32_t digits = number != nullptr ? number->Digits : TZadNumberColumnDef::kDigits;
            constexpr int32_t kMaxFloatLength = 15;
            field = {{}, 'N', std::min(digits + 2, kMaxFloatLength),
                     number != nullptr ? number->Decimals : 0, column};
            break;
        }
        case kColumnByte:
            field = {{}, 'N', 3, 0, column};
            break;
        case kColumnBoolean:
            field = {{}, 'L', 1, 0, column};
            break;
        case kColumnDate:
        case kColumnTimeStamp:
            field = {{}, 'D', 8, 0, column};
            break;
        case kColumnMemo:
        case kColumnWideMemo:
            field = {{}, 'M', kMemoFieldLength, 0, column};
            break;
        case kColumnEnum:
            field.Length = 40;
            break;
        case kColumnRecordId:
        case kColumnLink:
            field = {{}, 'N', 10, 0, column};
            break;
        case kColumnBlob:
            field.Length = 9;
            break;
        case kColumnRelation:
            field.Length = kMaxFieldLength;
            break;
        case kColumnTime:
            field.Length = 5;
            break;
        case kColumnLongInt:
            field = {{}, 'N', 11, 0, column};
            break;
        case kColumnHugeInt:
            field = {{}, 'N', 20, 0, column};
            break;
        case kColumnGuid:
            field.Length = 38;
            break;
        default:
            field.Length = 1;
            break;
    }
    return field;
}

// Umlauts spelled out, cut to 10, upper-cased; a name an earlier field took
// already gets a suffix "_<n>" within the 10 characters, n counting up from 1
// until the name is free, so the file imports again.
AnsiString ExportNameOf(const AnsiString& columnName, const std::vector<TDbaseField>& taken) {
    AnsiString base = columnName;
    ExpandUmlauts(base);
    UpperCaseLatin1(base);
    const auto isTaken = [&](const AnsiString& name) {
        return std::any_of(taken.begin(), taken.end(),
                           [&](const TDbaseField& f) { return f.Name == name; });
    };
    if (!isTaken(base)) return base;
    for (int64_t n = 1;; ++n) {
        const AnsiString suffix = "_" + std::to_string(n);
        AnsiString name = base.substr(0, static_cast<size_t>(kMaxNameChars) - suffix.size()) + suffix;
        if (!isTaken(name)) return name;
    }
}

// The value right-aligned with the field's decimals; "*" over the whole field
// when it does not fit (a cut number would read back as another number).
AnsiString FormatFloatField(double value, int32_t length, int32_t decimals) {
    if (std::isfinite(value)) {
        if (value == 0) value = 0;  // no "-0.00"
        // to_chars writes the point whatever the process's locale says.
        char text[400];
        const auto [end, error] =
            std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, static_cast<int>(decimals));
        const auto written = static_cast<int32_t>(end - text);
        if (error == std::errc() && written <= length) {
            return AnsiString(static_cast<size_t>(length - written), ' ') + AnsiString(text, end);
        }
    }
    return AnsiString(static_cast<size_t>(length), '*');
}

// 1-based characters from..from+count-1 of the text, clamped.
AnsiString Copy(const AnsiString& text, size_t from, size_t count) {
    if (from < 1 || from > text.size()) return {};
    return text.substr(from - 1, count);
}

// Blocks of memos waiting to be written (from the first waiting block on)
// and the size at which they are written without waiting for the records.
constexpr size_t kMaxWaitingMemoBytes = 1024 * 1024;

// Writes the waiting memo blocks, then block 0 with the next free block.
bool WriteWaitingMemos(TDbaseState& state, std::vector<char>& waiting) {
    if (!state.MemoOpen) return true;
    const uint32_t first = state.NextFreeBlock - static_cast<uint32_t>(waiting.size() / kMemoBlockSize);
    bool ok = waiting.empty() || WriteAll(*state.FileSystem, state.MemoFile, waiting.data(),
                                          int64_t{first} * kMemoBlockSize, waiting.size());
    waiting.clear();
    std::array<uint8_t, kMemoBlockSize> block0{};
    WriteLE32(block0.data(), state.NextFreeBlock);
    return ok && WriteAll(*state.FileSystem, state.MemoFile, block0.data(), 0, block0.size());
}

// Lays one memo out from the next free block on: its text through a buffer of
// two blocks filled with 1Ah, each full block added to the waiting ones; the
// last block, however little it holds (an empty memo too), ends it. Answers
// its first block.
uint32_t AddDbaseMemo(TDbaseState& state, std::string_view text, std::vector<char>& waiting) {
    std::array<char, 2 * kMemoBlockSize> buffer;
    buffer.fill(kEndOfFile);
    size_t count = 0;
    const uint32_t first = state.NextFreeBlock;
    const auto addBlock = [&] {
        waiting.insert(waiting.end(), buffer.begin(), buffer.begin() + kMemoBlockSize);
        ++state.NextFreeBlock;
    };
    const auto append = [&](std::string_view bytes) {
        std::memcpy(buffer.data() + count, bytes.data(), bytes.size());
        count += bytes.size();
        if (count < kMemoBlockSize) return;
        addBlock();
        std::memmove(buffer.data(), buffer.data() + kMemoBlockSize, kMemoBlockSize);
        std::fill(buffer.begin() + kMemoBlockSize, buffer.end(), kEndOfFile);
        count -= kMemoBlockSize;
    };
    // Lines hold at most 255 characters: with its separator a line never
    // overruns the buffer's second half.
    const TTextLines lines = SplitTextLines(text);
    for (const TTextLine* line = lines.get(); line != nullptr; line = line->Next.get()) {
        AnsiString bytes = line->Text;
        if (state.Oem) AnsiToOemStr(bytes);
        if (line->Kind == kLineEnd) {
            bytes += "\r\n";
        } else if (line->Kind == kLineWrapped) {
            bytes += ' ';
        }
        append(bytes);
    }
    addBlock();
    return first;
}

// The field's text of the accessor's current record, cut or padded to the
// field's length, appended to out; a memo joins the waiting ones. False when
// the waiting memos had to be written and could not be.
bool ExportFieldText(TDbaseState& state, TZadAccessor& accessor, TZadRelation& relation,
                     const TDbaseField& field, std::vector<char>& waitingMemos, AnsiString& out) {
    const int type = relation.GetColumnType(field.Column);
    AnsiString text;
    if (type == kColumnFloat) {
        double value = 0;
        if (relation.GetFloatField(accessor.GetRecordBuffer(), field.Column, value)) {
            text = FormatFloatField(value, field.Length, field.Decimals);
        }
    } else if (type == kColumnMemo || type == kColumnWideMemo) {
        AnsiString memo;
        accessor.GetFieldAsString(field.Column, memo);
        text = std::to_string(AddDbaseMemo(state, memo, waitingMemos));
        if (waitingMemos.size() >= kMaxWaitingMemoBytes && !WriteWaitingMemos(state, waitingMemos)) {
            return false;
        }
        PadLeft(text, field.Length, ' ');
    } else {
        accessor.GetFieldAsString(field.Column, text);
        if (state.Oem) AnsiToOemStr(text);
        switch (type) {
            case kColumnSmallInt:
            case kColumnByte:
            case kColumnRecordId:
            case kColumnLink:
            case kColumnLongInt:
            case kColumnHugeInt:
                if (static_cast<int32_t>(text.size()) < field.Length) {
                    PadLeft(text, field.Length, ' ');
                }
                break;
            case kColumnBoolean:
                text.assign(1, text == "Nein" || text == "False" ? 'F' : 'T');
                break;
            case kColumnDate:
            case kColumnTimeStamp:
                // "dd.mm.yyyy" becomes "yyyymmdd"; no date stays blank.
                text = Copy(text, 7, 4) + Copy(text, 4, 2) + Copy(text, 1, 2);
                break;
            default:
                break;
        }
    }
    PadRight(text, field.Length, ' ');
    out += text;
    return true;
}

// Header and descriptors of the fields; false when they do not fit the
// format.
bool BuildExportHeader(TDbaseState& state, bool withMemo, std::vector<uint8_t>& bytes) {
    int64_t recordLength = 1;
    for (const TDbaseField& field : state.Fields) {
        if (field.Length > kMaxFieldLength) return false;
        recordLength += field.Length;
    }
    if (recordLength > kMaxRecordLength) return false;
    const int32_t count = static_cast<int32_t>(state.Fields.size());
    const int32_t headerLength = kDescriptorSize * count + kHeaderSize + 1;
    state.Header.fill(0);
    state.Header[0] = withMemo ? kVersionMemo : kVersionPlain;
    state.Header[1] = kChangeYear;
    state.Header[2] = kChangeMonth;
    state.Header[3] = kChangeDay;
    WriteLE16(&state.Header[kHeaderLengthOffset], static_cast<uint32_t>(headerLength));
    WriteLE16(&state.Header[kRecordLengthOffset], static_cast<uint32_t>(recordLength));
    state.FieldCount = count;

    bytes.assign(static_cast<size_t>(headerLength) + 1, 0);
    std::copy(state.Header.begin(), state.Header.end(), bytes.begin());
    uint32_t position = 1;
    for (int32_t i = 0; i < count; ++i) {
        const TDbaseField& field = state.Fields[static_cast<size_t>(i)];
        uint8_t* d = bytes.data() + kHeaderSize + kDescriptorSize * i;
        std::memcpy(d, field.Name.data(), std::min<size_t>(field.Name.size(), kMaxNameChars));
        d[kTypeOffset] = static_cast<uint8_t>(field.Type);
        WriteLE32(d + kPositionOffset, position);
        d[kLengthOffset] = static_cast<uint8_t>(field.Length);
        d[kDecimalsOffset] = static_cast<uint8_t>(field.Decimals);
        position += static_cast<uint32_t>(field.Length);
    }
    bytes[static_cast<size_t>(headerLength) - 1] = kEndOfDescriptors;
    bytes[static_cast<size_t>(headerLength)] = kEndOfFile;
    return true;
}

// Writes the memos the records collected since the last call refer to, the
// records, then the record count and the closing 1Ah: the files on disk
// always read as a whole table.
bool WriteRecordChunk(TDbaseState& state, std::vector<uint8_t>& chunk, uint32_t written,
                      uint32_t inChunk, std::vector<char>& waitingMemos) {
    if (!WriteWaitingMemos(state, waitingMemos)) return false;
    if (inChunk == 0) return true;
    const int64_t recordLength = state.RecordLength();
    const int64_t at = state.HeaderLength() + int64_t{written - inChunk} * recordLength;
    chunk.push_back(static_cast<uint8_t>(kEndOfFile));
    bool ok = WriteAll(*state.FileSystem, state.File, chunk.data(), at, chunk.size());
    chunk.clear();
    std::array<uint8_t, 4> count{};
    WriteLE32(count.data(), written);
    ok = ok && WriteAll(*state.FileSystem, state.File, count.data(), kCountOffset, count.size());
    return ok;
}

// ---- Import ---------------------------------------------------------------------------

// The bytes of a field of the current record.
std::string_view FieldBytes(const uint8_t* record, int32_t offset, int32_t length) {
    return {reinterpret_cast<const char*>(record) + offset, static_cast<size_t>(length)};
}

std::string_view TrimTrailingBlanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// The text of a number field with every blank removed, read as a number:
// nothing left reads as 0; false for a text that is no number (letters, the
// "*" of an overflowing field).
bool ParseDbaseNumber(std::string_view field, double& value) {
    std::string text;
    text.reserve(field.size());
    for (char c : field) {
        if (c != ' ') text += c;
    }
    value = 0;
    if (text.empty()) return true;
    bool negative = false;
    std::string_view digits = text;
    if (digits.front() == '-' || digits.front() == '+') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !(std::isdigit(static_cast<unsigned char>(digits.front())) ||
                            digits.front() == '.')) {
        return false;
    }
    double parsed = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(parsed)) {
        return false;
    }
    value = negative ? -parsed : parsed;
    return true;
}

// Rounded half away from zero and held within the column type's range.
int32_t IntegerIn(double value, int type) {
    double low = -2147483647.0;
    double high = 2147483647.0;
    if (type == kColumnByte) {
        low = 0;
        high = 255;
    } else if (type == kColumnSmallInt) {
        low = -32767;
        high = 32767;
    }
    return static_cast<int32_t>(std::llround(std::clamp(value, low, high)));
}

// The packed date of "yyyymmdd"; 0 (no date) for non-digits or a date that
// does not exist.
int32_t DateOfField(std::string_view field) {
    if (field.size() < 8) return 0;
    int32_t parts[3] = {0, 0, 0};
    const int32_t widths[3] = {4, 2, 2};
    size_t at = 0;
    for (int p = 0; p < 3; ++p) {
        for (int32_t i = 0; i < widths[p]; ++i, ++at) {
            const char c = field[at];
            if (c < '0' || c > '9') return 0;
            parts[p] = parts[p] * 10 + (c - '0');
        }
    }
    const int32_t packed = PackDateChecked(parts[0], parts[1], parts[2]);
    return packed < 0 ? 0 : packed;
}

// Reads the header and the descriptors, opens the memo file at the first M
// field. 0 or the code (recorded with the dBase name).
int16_t OpenDbaseFile(TDbaseState& state, TZadServices* services) {
    TzfFileSystem& fs = *state.FileSystem;
    state.File = fs.OpenFile(state.FileName, kOpenRead | kShareDenyNone);
    if (state.File == kInvalidFileHandle) return Recorded(services, kMsgCannotOpenFile, state.FileName);
    const auto damaged = [&] { return Recorded(services, kMsgReadError, state.FileName); };
    state.FileSize = FileSizeOf(fs, state.File);
    if (state.FileSize < kHeaderSize ||
        fs.ReadAt(state.File, state.Header.data(), 0, kHeaderSize) != kHeaderSize) {
        return damaged();
    }
    const uint8_t version = state.Version();
    if (version != kVersionPlain && version != kVersionMemo && version != kVersionDbase4Memo &&
        version != kVersionFoxProMemo) {
        return Recorded(services, kMsgUnknownVersion, state.FileName);
    }
    const int32_t headerLength = state.HeaderLength();
    if (headerLength < kHeaderSize + 1 || headerLength > state.FileSize) return damaged();
    std::vector<uint8_t> area(static_cast<size_t>(headerLength - kHeaderSize));
    if (fs.ReadAt(state.File, area.data(), kHeaderSize, static_cast<int32_t>(area.size())) !=
        static_cast<int32_t>(area.size())) {
        return damaged();
    }
    const int32_t count = (headerLength - kHeaderSize) / kDescriptorSize;
    int64_t fieldsLength = 1;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* d = area.data() + static_cast<size_t>(i) * kDescriptorSize;
        if (d[0] == static_cast<uint8_t>(kEndOfDescriptors)) break;
        TDbaseField field;
        const char* name = reinterpret_cast<const char*>(d);
        field.Name.assign(name, strnlen(name, kNameSize));
        field.Type = static_cast<char>(d[kTypeOffset]);
        field.Length = d[kLengthOffset];
        field.Decimals = d[kDecimalsOffset];
        fieldsLength += field.Length;
        state.Fields.push_back(std::move(field));
    }
    state.FieldCount = static_cast<int32_t>(state.Fields.size());
    // Fields must lie inside the record.
    if (state.RecordLength() < fieldsLength) return damaged();

    const auto hasMemo = std::any_of(state.Fields.begin(), state.Fields.end(),
                                     [](const TDbaseField& f) { return f.Type == 'M'; });
    if (hasMemo) {
        const AnsiString base = state.FileName.substr(0, state.FileName.size() - 3);
        state.MemoFileName = base + "DBT";
        state.MemoFile = fs.OpenFile(state.MemoFileName, kOpenRead | kShareDenyNone);
        state.DbaseMemo = true;
        state.MemoBlockSize = kMemoBlockSize;
        if (state.MemoFile == kInvalidFileHandle) {
            state.MemoFileName = base + "FPT";
            state.MemoFile = fs.OpenFile(state.MemoFileName, kOpenRead | kShareDenyNone);
            state.DbaseMemo = false;
            // The block size stands in the memo header; 0 means the old 64.
            std::array<uint8_t, kMemoBlockHeaderSize> memoHeader{};
            if (state.MemoFile != kInvalidFileHandle &&
                fs.ReadAt(state.MemoFile, memoHeader.data(), 0, kMemoBlockHeaderSize) ==
                    kMemoBlockHeaderSize) {
                const int32_t size = (memoHeader[kFoxProBlockSizeOffset] << 8) |
                                     memoHeader[kFoxProBlockSizeOffset + 1];
                state.MemoBlockSize = size != 0 ? size : kFoxProDefaultBlockSize;
            } else {
                state.MemoBlockSize = kFoxProDefaultBlockSize;
            }
        }
        state.MemoOpen = state.MemoFile != kInvalidFileHandle;
        if (state.MemoOpen) state.MemoFileSize = std::max<int64_t>(FileSizeOf(fs, state.MemoFile), 0);
    }
    state.RecordBuffer.assign(static_cast<size_t>(state.RecordLength()), 0);
    return 0;
}

// The text of the memo the field names. Empty for block 0, a field that is
// no number, a block outside the memo file or no memo file. LF is dropped,
// CR LF joins lines; 00h or 1Ah ends the memo, so does the length a dBase IV
// or FoxPro block gives, and so does the end of the file, which keeps what
// was read.
AnsiString ReadDbaseMemo(TDbaseState& state, std::string_view field) {
    if (!state.MemoOpen) return {};
    double number = 0;
    if (!ParseDbaseNumber(field, number) || number < 1 || number != std::floor(number) ||
        number > static_cast<double>(std::numeric_limits<uint32_t>::max())) {
        return {};
    }
    const int64_t start = static_cast<int64_t>(number) * state.MemoBlockSize;
    if (start >= state.MemoFileSize) return {};
    TzfFileSystem& fs = *state.FileSystem;
    int64_t at = start;
    int64_t limit = state.MemoFileSize - start;
    const bool dbase4 = state.DbaseMemo && (state.Version() & kDbase4MemoMask) == kDbase4MemoBits;
    if (!state.DbaseMemo || dbase4) {
        std::array<uint8_t, kMemoBlockHeaderSize> head{};
        if (fs.ReadAt(state.MemoFile, head.data(), at, kMemoBlockHeaderSize) !=
            kMemoBlockHeaderSize) {
            return {};
        }
        const uint32_t length = dbase4 ? ReadLE32(&head[4]) : ReadBE32(&head[4]);
        at += kMemoBlockHeaderSize;
        limit = std::min<int64_t>(length, state.MemoFileSize - at);
    }
    AnsiString text;
    std::vector<char> chunk(static_cast<size_t>(kChunkBytes));
    while (limit > 0) {
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(limit, kChunkBytes));
        const int32_t got = fs.ReadAt(state.MemoFile, chunk.data(), at, want);
        if (got <= 0) break;
        for (int32_t i = 0; i < got; ++i) {
            const char c = chunk[static_cast<size_t>(i)];
            if (c == '\0' || c == kEndOfFile) return text;
            if (c == kLF) continue;
            if (c == kCR) {
                text += "\r\n";
            } else {
                text += c;
            }
        }
        at += got;
        limit -= got;
    }
    return text;
}

// The new table's columns from the descriptors, each descriptor's column
// number noted in it. Raises for an unknown type letter.
TZadFieldSpecList ImportColumnsOf(TDbaseState& state) {
    TZadFieldSpecList specs;
    for (TDbaseField& field : state.Fields) {
        TZadFieldSpec spec;
        spec.Name = field.Name;
        switch (field.Type) {
            case 'C':
                spec.Type = field.Length == 1 ? kColumnChar : kColumnString;
                if (spec.Type == kColumnString) spec.Parameter = field.Length;
                break;
            case 'D':
                spec.Type = kColumnDate;
                break;
            case 'N':
            case 'F':
                if (field.Decimals > 0 || field.Length > 8) {
                    constexpr int32_t kDecimalBits = 4;
                    constexpr int32_t kDecimalMask = 15;
                    spec.Type = kColumnFloat;
                    spec.Parameter = (std::max(field.Length - 2, 0) << kDecimalBits) |
                                     (field.Decimals & kDecimalMask);
                } else if (field.Length == 0) {
                    continue;  // no column, and no bytes to read
                } else if (field.Length <= 2) {
                    spec.Type = kColumnByte;
                } else if (field.Length <= 4) {
                    spec.Type = kColumnSmallInt;
                } else {
                    spec.Type = kColumnLongInt;
                }
                break;
            case 'L':
                spec.Type = kColumnBoolean;
                break;
            case 'M':
                spec.Type = kColumnMemo;
                break;
            default: {
                const char letter[2] = {field.Type, '\0'};
                throw EZadException(SubstituteArgument("Unknown field type in table: %s",
                                                       std::string_view(letter)));
            }
        }
        specs.push_back(std::move(spec));
        field.Column = static_cast<int32_t>(specs.size());
    }
    return specs;
}

// Fills the zeroed record from one dBase record. A memo that cannot be
// written leaves its column empty.
void FillRecord(TDbaseState& state, TZadTable& table, const uint8_t* source, uint8_t* record) {
    int32_t offset = 1;
    for (const TDbaseField& field : state.Fields) {
        const std::string_view bytes = FieldBytes(source, offset, field.Length);
        offset += field.Length;
        const int32_t column = field.Column;
        if (column == 0) continue;
        const int type = table.GetColumnType(column);
        switch (type) {
            case kColumnChar:
            case kColumnString: {
                const std::string_view text = TrimTrailingBlanks(bytes);
                if (text.empty()) break;
                if (state.Oem) {
                    AnsiString ansi(text);
                    OemToAnsiStr(ansi);
                    table.SetStringField(record, column, ansi, false);
                } else {
                    table.SetStringField(record, column, text, false);
                }
                break;
            }
            case kColumnByte:
            case kColumnSmallInt:
            case kColumnLongInt: {
                double value = 0;
                if (!ParseDbaseNumber(bytes, value)) break;
                const int32_t n = IntegerIn(value, type);
                if (type == kColumnByte) {
                    table.SetByteField(record, column, static_cast<uint8_t>(n), false);
                } else if (type == kColumnSmallInt) {
                    table.SetSmallIntField(record, column, static_cast<int16_t>(n), false);
                } else {
                    table.SetIntegerField(record, column, n, false);
                }
                break;
            }
            case kColumnFloat: {
                double value = 0;
                if (!ParseDbaseNumber(bytes, value)) break;
                try {
                    table.SetFloatField(record, column, value, false);
                } catch (const rtl::Exception&) {
                    // A level-1 float cannot hold it: the column stays empty.
                }
                break;
            }
            case kColumnBoolean: {
                const char c = bytes.empty() ? ' ' : bytes.front();
                const bool no = c == 'N' || c == 'F' || c == 'n' || c == 'f';
                table.SetByteField(record, column, no ? 0 : 1, false);
                break;
            }
            case kColumnDate:
                if (const int32_t date = DateOfField(bytes); date != 0) {
                    table.SetIntegerField(record, column, date, false);
                }
                break;
            case kColumnMemo: {
                AnsiString text = ReadDbaseMemo(state, bytes);
                if (text.empty()) break;
                if (state.Oem) OemToAnsiStr(text);
                if (table.WriteMemo(record, column, text) < 0) table.SetBlobRef(record, column, 0);
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace

// ---- DatToDbf -------------------------------------------------------------------------

int16_t DatToDbf(TZadLocalSession& session, std::string_view tableName,
                 std::string_view fileName, int32_t columnCount,
                 const TZadDbaseProgress& progress) {
    TZadServices* services = session.GetServices();
    if (services == nullptr) return kMsgNotSupported;
    services->ClearError();
    int16_t slot = session.FindRelation(tableName);
    const bool openedHere = slot <= 0;
    if (openedHere) {
        slot = session.OpenTableFile(tableName, {}, false, 0, true, 0);
        if (slot <= 0) return SessionCode(services, slot, tableName);
    }
    struct TCloser {
        TZadLocalSession& Session;
        uint16_t Slot;
        bool Close;
        ~TCloser() {
            if (Close) Session.CloseRelation(Slot, true, true);
        }
    } closer{session, static_cast<uint16_t>(slot), openedHere};

    TZadRelation& relation = *session.GetRelation(static_cast<uint16_t>(slot));
    TZadAccessor accessor(session, "Dat2Dbf_Temp", static_cast<uint16_t>(slot));
    TDbaseState state;
    state.Oem = relation.GetTableLevel() < kFirstAnsiLevel;
    state.FileSystem = services->DirectoryFileSystem();
    state.FileName = ChangeFileExt(fileName, ".dbf");

    const int32_t columns = relation.GetColumnCount();
    const int32_t exported = columnCount <= 0 || columnCount > columns ? columns : columnCount;
    bool withMemo = false;
    for (int32_t column = 1; column <= exported; ++column) {
        TDbaseField field = ExportFieldOf(relation, column);
        field.Name = ExportNameOf(relation.GetColumnName(column), state.Fields);
        withMemo = withMemo || field.Type == 'M';
        state.Fields.push_back(std::move(field));
    }
    std::vector<uint8_t> header;
    if (!BuildExportHeader(state, withMemo, header)) return Recorded(services, kMsgDbaseStructure);
    if (state.FileSystem == nullptr) return Recorded(services, kMsgWriteError, state.FileName);

    const int16_t locked = relation.BeginRead();
    if (locked < 0) return SessionCode(services, locked, tableName);
    struct TReadLock {
        TZadRelation& Relation;
        ~TReadLock() { Relation.EndRead(); }
    } readLock{relation};

    TzfFileSystem& fs = *state.FileSystem;
    const auto failed = [&](int16_t code) {
        state.EraseFiles();
        return Recorded(services, code, code == kMsgAborted ? std::string_view{} : state.FileName);
    };
    state.File = fs.CreateFile(state.FileName);
    if (state.File == kInvalidFileHandle) return Recorded(services, kMsgWriteError, state.FileName);
    if (!WriteAll(fs, state.File, header.data(), 0, header.size())) return failed(kMsgWriteError);
    if (withMemo) {
        state.MemoFileName = ChangeFileExt(state.FileName, ".dbt");
        state.MemoFile = fs.CreateFile(state.MemoFileName);
        state.MemoOpen = state.MemoFile != kInvalidFileHandle;
        std::array<uint8_t, kMemoBlockSize> block0{};
        WriteLE32(block0.data(), state.NextFreeBlock);
        if (!state.MemoOpen ||
            !WriteAll(fs, state.MemoFile, block0.data(), 0, block0.size())) {
            return failed(kMsgWriteError);
        }
    }

    const int32_t total = relation.GetRecordCount();
    TProgressRhythm rhythm(progress, total);
    const int32_t recordLength = state.RecordLength();
    const uint32_t perChunk = static_cast<uint32_t>(std::max(1, kChunkBytes / recordLength));
    std::vector<uint8_t> chunk;
    std::vector<char> waitingMemos;
    AnsiString text;
    uint32_t written = 0;
    uint32_t inChunk = 0;
    int16_t moved = accessor.First();
    while (moved == 0) {
        text.assign(1, kValidRecord);
        for (const TDbaseField& field : state.Fields) {
            if (!ExportFieldText(state, accessor, relation, field, waitingMemos, text)) {
                return failed(kMsgWriteError);
            }
        }
        chunk.insert(chunk.end(), text.begin(), text.end());
        ++written;
        if (++inChunk == perChunk) {
            if (!WriteRecordChunk(state, chunk, written, inChunk, waitingMemos)) {
                return failed(kMsgWriteError);
            }
            inChunk = 0;
        }
        if (rhythm.After(written)) return failed(kMsgAborted);
        moved = accessor.Next();
    }
    // A record that cannot be read ends the export as a failure, not as a
    // shorter table.
    if (moved != kMsgRecordNotFound && moved != -kMsgRecordNotFound) {
        state.EraseFiles();
        return SessionCode(services, moved, tableName);
    }
    if (!WriteRecordChunk(state, chunk, written, inChunk, waitingMemos)) {
        return failed(kMsgWriteError);
    }
    if (rhythm.Final()) return failed(kMsgAborted);
    state.CloseFiles();
    return 0;
}

// ---- DbfToDat -------------------------------------------------------------------------

namespace {

constexpr std::string_view kWorkMark = "~";

// The work table of an import into tableFile: the same folder, the name
// between two "~" ("Kunden.dat" -> "~Kunden~.dat"), which no table of an
// own name and no rebuild's work table ("~" for the first letter) takes.
AnsiString ImportWorkFile(const AnsiString& tableFile) {
    const size_t cut = tableFile.find_last_of("\\/:");
    const size_t start = cut == AnsiString::npos ? 0 : cut + 1;
    return tableFile.substr(0, start) + AnsiString(kWorkMark) +
           ExtractNameOnly(tableFile.substr(start)) + AnsiString(kWorkMark) + ".dat";
}

// Gives the closed work table (its data file workData, a full name) the
// table's name: the memo file first, the data file last, for the table is
// there once its data file is. A memo file of the name without a data file
// is a killed import's and goes. 0, or the code recorded: 72 when a table
// of the name appeared meanwhile, 3 when a file cannot be moved.
int16_t MoveImportIntoPlace(TZadLocalSession& session, const AnsiString& workData,
                            const AnsiString& tableFile) {
    TZadServices* services = session.GetServices();
    const AnsiString target = session.ExpandTableFileName(tableFile);
    TzfFileSystem* fileSystem = services->FileSystemFor(ExtractFileDir(target));
    if (fileSystem == nullptr) return Recorded(services, kMsgWriteError, target);
    if (FileSystemFileExists(*fileSystem, target)) {
        return Recorded(services, kMsgTableFileExists, target);
    }
    const AnsiString workMemo = ChangeFileExt(workData, ".mmo");
    const AnsiString memo = ChangeFileExt(target, ".mmo");
    if (FileSystemFileExists(*fileSystem, memo)) fileSystem->DeleteFile(memo);
    if (FileSystemFileExists(*fileSystem, workMemo) && !fileSystem->RenameFile(workMemo, memo)) {
        return Recorded(services, kMsgWriteError, memo);
    }
    if (!fileSystem->RenameFile(workData, target)) {
        if (FileSystemFileExists(*fileSystem, memo)) fileSystem->RenameFile(memo, workMemo);
        return Recorded(services, FileSystemFileExists(*fileSystem, target) ? kMsgTableFileExists
                                                                          : kMsgWriteError,
                        target);
    }
    return 0;
}

}  // namespace

int16_t DbfToDat(TZadLocalSession& session, std::string_view dbaseFile,
                 std::string_view tableName, int16_t level,
                 const TZadDbaseProgress& progress) {
    TZadServices* services = session.GetServices();
    if (services == nullptr) return kMsgNotSupported;
    services->ClearError();
    TDbaseState state;
    state.FileSystem = services->DirectoryFileSystem();
    state.FileName = ChangeFileExt(dbaseFile, ".DBF");
    // The level the table is made at: 1..5, any other 5.
    if (level < 1 || level > 5) level = 5;
    state.Oem = level < kFirstAnsiLevel;
    const AnsiString tableFile = ChangeFileExt(tableName, ".dat");
    if (session.TableFileExists(tableFile)) {
        return Recorded(services, kMsgTableFileExists, session.ExpandTableFileName(tableFile));
    }
    if (state.FileSystem == nullptr) return Recorded(services, kMsgCannotOpenFile, state.FileName);
    if (const int16_t opened = OpenDbaseFile(state, services); opened != 0) return opened;

    // The table is made and filled under a work name beside it, and takes
    // its name only once it is whole: a process killed during the import
    // leaves no table of that name, or the whole one. A work table left by
    // such a kill goes first (one that another import still fills is open
    // there, and its deletion fails).
    const AnsiString workFile = ImportWorkFile(tableFile);
    if (session.TableFileExists(workFile)) {
        if (const int16_t deleted = session.DeleteTable(workFile, {}, {}, 0); deleted < 0) {
            state.CloseFiles();
            return SessionCode(services, deleted, workFile);
        }
    }
    const TZadFieldSpecList specs = ImportColumnsOf(state);
    if (session.CreateTable(workFile, "", nullptr, 0, nullptr, nullptr, nullptr, specs, 0, level,
                            {}, 1) < 0) {
        state.CloseFiles();
        return Recorded(services, kMsgWriteError, tableFile);
    }
    // After this point a failure deletes the work table.
    const auto dropTable = [&](int16_t code, std::string_view argument) {
        session.DeleteTable(workFile, {}, {}, 0);
        return Recorded(services, code, argument);
    };
    const int16_t slot = session.OpenTable(workFile, {}, 0, kRelationRightsMask);
    if (slot <= 0) {
        const int16_t code = services->LastErrorCode;
        const WideString argument = services->ErrorArgument;
        state.CloseFiles();
        session.DeleteTable(workFile, {}, {}, 0);
        services->SetError(static_cast<int16_t>(-code), argument);
        return SessionCode(services, slot, tableFile);
    }
    auto* table = dynamic_cast<TZadTable*>(session.GetRelation(static_cast<uint16_t>(slot)));
    if (table == nullptr) {
        state.CloseFiles();
        return dropTable(kMsgWriteError, tableFile);
    }
    const AnsiString workData = table->FileName();

    const int16_t locked = table->BeginWrite();
    if (locked < 0) {
        session.CloseRelation(static_cast<uint16_t>(slot), true, true);
        state.CloseFiles();
        return dropTable(static_cast<int16_t>(-locked), tableFile);
    }
    const int64_t total = state.RecordCount();
    const int64_t recordLength = state.RecordLength();
    TProgressRhythm rhythm(progress, total);
    std::vector<uint8_t> record(static_cast<size_t>(table->GetRecordSize()));
    const int64_t perChunk = std::max<int64_t>(1, kChunkBytes / recordLength);
    std::vector<uint8_t> chunk(static_cast<size_t>(perChunk * recordLength));
    int16_t failure = 0;
    AnsiString argument;
    for (int64_t i = 0; i < total && failure == 0;) {
        const int64_t count = std::min(perChunk, total - i);
        const int64_t at = state.HeaderLength() + i * recordLength;
        const int32_t bytes = static_cast<int32_t>(count * recordLength);
        const int32_t got = state.FileSystem->ReadAt(state.File, chunk.data(), at, bytes);
        // Whole records only: a file cut inside its records fails at the
        // first record it lacks.
        const int64_t whole = got > 0 ? got / recordLength : 0;
        for (int64_t k = 0; k < whole && failure == 0; ++k) {
            const uint8_t* source = chunk.data() + k * recordLength;
            if (source[0] != static_cast<uint8_t>(kDeletedRecord)) {
                std::fill(record.begin(), record.end(), 0);
                FillRecord(state, *table, source, record.data());
                if (table->AppendRecord(record.data(), nullptr) < 0) {
                    failure = kMsgWriteError;
                    argument = tableFile;
                }
            }
            ++i;
            if (failure == 0 && rhythm.After(i)) failure = kMsgAborted;
        }
        if (failure == 0 && whole < count) {
            failure = kMsgReadError;
            argument = state.FileName;
        }
    }
    if (failure == 0 && rhythm.Final()) failure = kMsgAborted;
    if (failure == 0) {
        const int16_t flushed = table->Flush(false);
        if (flushed < 0) {
            failure = kMsgWriteError;
            argument = tableFile;
        }
    }
    table->EndWrite();
    state.CloseFiles();
    if (failure != 0) {
        session.CloseRelation(static_cast<uint16_t>(slot), true, true);
        return dropTable(failure, argument);
    }
    const int16_t closed = session.CloseRelation(static_cast<uint16_t>(slot), true, true);
    if (closed < 0) {
        const int16_t code = SessionCode(services, closed, tableFile);
        session.DeleteTable(workFile, {}, {}, 0);
        return code;
    }
    if (const int16_t moved = MoveImportIntoPlace(session, workData, tableFile); moved != 0) {
        session.DeleteTable(workFile, {}, {}, 0);
        return moved;
    }
    return 0;
}

}  // namespace zad
