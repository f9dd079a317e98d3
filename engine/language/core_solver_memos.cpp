// Group 0xCF's memo, blob, array and system functions, the rows through
// which it reaches the object and program functions (core_solver_calls.cpp)
// and MarkRel and RelIndex (core_solver_tables.cpp), and the print group
// 0xD1 (Bold, Italic).
//
// A blob starts with a 16-bit little-endian kind word. An even word 2 x k is
// data of kind k (GraphicFileKind) right behind the word; an odd word
// 2 x k - 1 is a link to a file:
//
//   +0  u16  2 x k - 1
//   +2  u16  n, the name's length (at most 255)
//   +4  n    the file name, Windows-1252, no terminator
//
// A link whose length does not fit the blob, or exceeds 255, is an
// unreadable link: it copies nothing (-2), names no file and plays no sound.
//
// What leaves the database (files, the host's print position, HTML export,
// sound, the dBase import) is refused under the sandbox with 82 and the
// built-in's name. ClearBlob and LinkBlob only change the table.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <vector>

#include "engine/language/array_variable.h"
#include "engine/language/byte_code.h"
#include "engine/language/core_solver.h"
#include "engine/language/easy_files.h"
#include "engine/language/easy_types.h"
#include "engine/language/misc_functions.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/variable_store.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/file_names.h"
#include "engine/storage/os_path.h"
#include "engine/storage/paths.h"
#include "engine/storage/text_lines.h"

namespace zad {
namespace {

// Function numbers of group 0xCF served here.
enum : uint8_t {
    kHigh = 0x01,
    kNote = 0x02,
    kReadMemo = 0x03,
    kCopyMemo = 0x05,
    kCopyBlob = 0x06,
    kClearBlob = 0x07,
    kFileNo = 0x09,
    kMaxFile = 0x0E,
    kFindTable = 0x0F,
    kStrSort = 0x11,
    kUserNo = 0x19,
    kCalc = 0x1A,
    kGotoXY = 0x1D,
    kHalt = 0x1F,
    kPlaySound = 0x25,
    kLinkBlob = 0x26,
    kWhereX = 0x27,
    kWhereY = 0x28,
    kFSum = 0x29,
    kRedim = 0x2B,
    kInArray = 0x2E,
    kMarkRel = 0x2F,
    kRelIndex = 0x30,
    kClrArray = 0x31,
    kNetId = 0x32,
    kExecProg = 0x33,
    kPrivDir = 0x34,
    kMemoStr = 0x39,
    kMemo2Html = 0x3B,
    kMemoLen = 0x3F,
    kEmbedBlob = 0x42,
    kBlobSize = 0x43,
    kGetLinkedFile = 0x50,
    kDbfToDat = 0x51,
    kCreateObject = 0x52,
    kCreateOleObject = 0x53,
    kIsUndef = 0x59,
    kAssigned = 0x5B,
};

// One row is built per entry, so a case in MemoBlobFunctions is reached through the rows once its
// number stands here. A number listed without a case would run into that switch's default and
// raise "MiscFunctions" as not supported.
constexpr uint8_t kServedNumbers[] = {
    kHigh,      kNote,      kReadMemo,      kCopyMemo, kCopyBlob,     kClearBlob,       kFileNo,
    kMaxFile,   kFindTable, kStrSort,       kUserNo,   kCalc,         kGotoXY,          kHalt,
    kPlaySound, kLinkBlob,  kWhereX,        kWhereY,   kFSum,         kRedim,           kInArray,
    kClrArray,  kNetId,     kExecProg,      kPrivDir,  kMemoStr,      kMemo2Html,       kMemoLen,
    kEmbedBlob, kBlobSize,  kGetLinkedFile, kDbfToDat, kCreateObject, kCreateOleObject, kIsUndef,
    kAssigned,  kMarkRel,   kRelIndex,
};

// Print group 0xD1.
constexpr uint8_t kBold = 0x01;
constexpr uint8_t kItalic = 0x02;

// These numbers serve both as error codes and as statuses. A negated one becomes the solver's
// error through TMemoArguments::Status, a positive one stays a plain function result.
constexpr int16_t kMsgRecordInEdit = 105;
constexpr int16_t kMsgBlobFile = 111;
constexpr int16_t kMsgBlobExpected = 168;
constexpr int16_t kMsgMemoExpected = 169;

// PlaySound's values.
constexpr int64_t kSoundFailed = 254;
// Given when the blob or its link cannot be read. 254 means the sound was found but not played,
// also when the host offers no sound function; 0 covers a played sound and a blob that is no WAV.
constexpr int64_t kSoundUnreadable = 255;
// Kind words of a WAV sound: linked (2 x 3 - 1) and embedded (2 x 3).
constexpr int32_t kWavLink = 5;
constexpr int32_t kWavData = 6;

constexpr size_t kKindWordSize = 2;
// The kind word plus the length word. A link with a nine-character name therefore takes at least
// 13 bytes.
constexpr size_t kLinkHeaderSize = 4;
constexpr size_t kMaxLinkName = 255;
constexpr size_t kMaxNoteLength = 255;
constexpr int64_t kDefaultMemoStrLength = 255;
// A blob holds its kind word and at most this many bytes more.
constexpr int64_t kMaxBlobData = std::numeric_limits<int32_t>::max() - kKindWordSize;

// Bold gives 6 or 7, Italic 11 or 12: control characters of the print output.
constexpr char16_t kBoldOn = 6, kBoldOff = 7, kItalicOn = 11, kItalicOff = 12;

// The blob must hold two bytes; callers test the size first. Each char goes through uint8_t
// because a signed char from 0x80 up would otherwise spread its sign over the high byte. The bytes
// 2C 01 give 300.
uint16_t KindWord(std::string_view blob) {
    return static_cast<uint16_t>(static_cast<uint8_t>(blob[0]) | static_cast<uint8_t>(blob[1])
                                                                     << 8);
}

// Writes the low byte first, the exact reverse of KindWord: 5 is stored as 05 00.
void AppendWord(AnsiString& bytes, uint16_t w) {
    bytes.push_back(static_cast<char>(w & 0xFF));
    bytes.push_back(static_cast<char>(w >> 8));
}

// The name a link blob holds; false for a blob that is no link or a link
// whose stored length does not fit.
bool LinkedName(std::string_view blob, AnsiString& name) {
    // Cleared first, so a false return leaves no old name behind. An embedded blob is told apart
    // by its even kind word. The bytes 05 00 03 00 need three more for the name; bytes after the
    // name are ignored, and a length of 0 gives true with an empty name.
    name.clear();
    if (blob.size() < kLinkHeaderSize || (KindWord(blob) & 1) == 0) return false;
    const size_t length = KindWord(blob.substr(2));
    if (length > kMaxLinkName || kLinkHeaderSize + length > blob.size()) return false;
    name.assign(blob.substr(kLinkHeaderSize, length));
    return true;
}

// A name of the engine resolved against a folder of the engine: "\" as
// "/", an absolute name as it stands.
AnsiString ResolveAgainst(std::string_view folder, std::string_view name) {
    // The folder is used for relative names. Both parts have their separators changed first,
    // because stored names may use either kind of slash.
    return ExpandRelativePath(WithSlashes(folder), WithSlashes(name));
}

// Closes a descriptor when it leaves scope.
class TFd {
public:
    // A negative number means that nothing is owned, so the result of a failed open can be passed
    // in directly and tested through Get().
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Two owners of one descriptor would close it twice, and the second close could hit a file
    // opened in between under the same number.
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd) {
        // The previous descriptor is closed and the outcome of that dropped. Where a failed close
        // matters, as after writing, Close() has to be called directly.
        Close();
        fd_ = fd;
    }
    // Closes now; false when closing failed.
    bool Close() {
        const int fd = fd_;
        // Forgotten before the close is tried, so the destructor does not try again after a
        // failure, when the number may already belong to another file. With nothing held the
        // method returns true.
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Opens a regular file for reading without waiting on a pipe or device.
int OpenForReading(std::string_view name, struct stat& info) {
    const std::string path = NativePath(name);
    // Without O_NONBLOCK, opening a pipe that has no writer would hang here, before its type could
    // be tested.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    // The type is read from the open descriptor and not from the name, so it describes the very
    // file that will be read. Folders, pipes and devices are refused. The callers also use info,
    // for the size limit and to recognise the same file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // One write may take fewer bytes than asked, so the loop advances by what was accepted. An
        // interrupted call is repeated, and a return of 0 counts as failure since it would
        // otherwise loop for ever.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads the whole of a regular file of at most limit bytes.
bool ReadWholeFile(std::string_view name, int64_t limit, AnsiString& bytes) {
    struct stat info {};
    TFd fd(OpenForReading(name, info));
    // The size known at opening turns away a file that is too large before memory is reserved for
    // it.
    if (fd.Get() < 0 || info.st_size > limit) return false;
    bytes.clear();
    bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        // The file may grow while it is read, so the limit is tested again before each append. On
        // a failure in the loop, bytes holds the part read so far and must not be used.
        if (static_cast<int64_t>(bytes.size()) + n > limit) return false;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

std::span<const uint8_t> TZadCoreSolver::MemoBlobFunctionNumbers() {
    return kServedNumbers;
}

std::span<const TZadMiscRow> MemoBlobMiscRows() {
    // Built on the first call and kept for the program's life, so the span handed out stays valid.
    // The lambda in each row captures nothing; the function number reaches it as the parameter n,
    // which lets one body serve all rows.
    static const std::vector<TZadMiscRow> rows = [] {
        std::vector<TZadMiscRow> list;
        for (const uint8_t number : kServedNumbers) {
            list.push_back({number, [](TZadCoreSolver& solver, uint8_t n, TZadVariant& result) {
                                solver.MemoBlobFunctions(n, result);
                            }});
        }
        return list;
    }();
    return rows;
}

// ---- Memo and blob operations ---------------------------------------------------------

int16_t TZadCoreSolver::ReadMemoFromFile(int16_t table, int32_t column, int64_t mode,
                                         std::string_view fileName) {
    IZadAccessor* accessor = GetAccessor(table);
    TZadRelation* relation = accessor != nullptr ? accessor->GetRelation() : nullptr;
    if (relation == nullptr) return -kErrBadTable;
    // A negative record number means there is no record to work on. Zero passes and has its own
    // treatment at the end.
    const int32_t recNo = accessor->GetRecNo();
    if (recNo < 0) return -kErrRecordMissing;
    // Remembered before ModifyRecord can change it. The end of the method decides from this
    // earlier state who has to save the record.
    const uint8_t state = accessor->GetEditState();
    bool began = false;
    // Without an open edit the method begins its own and must also finish it, by PostRecord on
    // success or Cancel on failure. An edit or insertion that the program had already begun is
    // left open for it.
    if (state == IZadAccessor::kNotEditing && accessor->HasCurrentRecord()) {
        const int16_t r = accessor->ModifyRecord();
        if (r < 0) return r;
        began = true;
    }
    // An edit begun here does not outlive a failure.
    struct TEdit {
        IZadAccessor& Accessor;
        bool Open;
        // Runs on each return after this point, so the error paths below need no clean-up of their
        // own. Open is cleared only once PostRecord has succeeded.
        ~TEdit() {
            if (Open) Accessor.Cancel();
        }
    } edit{*accessor, began};

    WideString read;
    // The file is read in full before the memo is touched, so a read error leaves the column as it
    // was. An empty name reads nothing: with mode 0 the memo keeps its text, with another mode it
    // is emptied.
    if (!fileName.empty()) {
        try {
            const int64_t handle = OpenTextFile(AnsiString(fileName), kCharSetRaw, kTextModeRead);
            struct TClose {
                int64_t Handle;
                bool Open = true;
                ~TClose() {
                    if (Open) {
                        // This destructor may run while an exception from ReadText is on its way,
                        // and a second one leaving it would end the program. The first error is
                        // the one reported.
                        try {
                            CloseText(Handle);
                        } catch (const EZadEngine&) {
                        }
                    }
                }
            } close{handle};
            ReadText(handle, 0, read);
            // Cleared before CloseText, so that an error thrown by it is reported below without a
            // second attempt to close the same handle.
            close.Open = false;
            CloseText(handle);
        } catch (const EZadEngine& e) {
            LastErrorText = e.Description();
            // Engine exceptions stop here. The text is kept in LastErrorText and the negated code
            // returned, which Status later turns into the solver's error together with that text.
            return static_cast<int16_t>(-e.Code());
        }
    }
    const bool wide = relation->GetColumnType(column) == kColumnWideMemo;
    int16_t r = 0;
    if (wide) {
        WideString text;
        // Mode 0 appends: a memo "ab" and a file "cd" give "abcd". With another mode the old text
        // is not fetched and the file's text replaces it.
        if (mode == 0) {
            r = accessor->GetWideMemoString(column, text);
            if (r < 0) return r;
        }
        text += read;
        r = accessor->SetWideMemoString(column, text);
    } else {
        AnsiString text;
        if (mode == 0) {
            r = accessor->GetMemoString(column, text, -1);
            if (r < 0) return r;
        }
        // The file is read as wide text in both cases; a plain memo needs it converted back before
        // it is appended.
        text += rtl::WideToAnsi(read);
        r = accessor->SetMemoString(column, text);
    }
    if (r < 0) return r;
    if (began) {
        r = accessor->PostRecord();
        // Returning with edit.Open still set makes the destructor cancel the edit, so a record
        // that could not be posted does not stay in editing.
        if (r < 0) return r;
        edit.Open = false;
        return 0;
    }
    // An edit the caller had open is written to its record, though the method does not end the
    // edit. The second half covers no edit and no current record, with record number 0.
    if (state == IZadAccessor::kEditing || (state == IZadAccessor::kNotEditing && recNo == 0)) {
        r = accessor->WriteRecord(recNo);
    }
    // While inserting, the new record stays pending.
    return r < 0 ? r : int16_t{0};
}

int16_t TZadCoreSolver::CopyMemoToFile(int16_t table, int32_t column, std::string_view fileName) {
    IZadAccessor* accessor = GetAccessor(table);
    TZadRelation* relation = accessor != nullptr ? accessor->GetRelation() : nullptr;
    if (relation == nullptr) return -kErrBadTable;
    AnsiString text;
    int16_t r = 0;
    if (relation->GetColumnType(column) == kColumnWideMemo) {
        WideString wide;
        r = accessor->GetWideMemoString(column, wide);
        // The file gets Windows text for both memo types, so characters of a wide memo outside
        // that character set do not survive the copy. The status r is tested below, before the
        // file is written.
        text = rtl::WideToAnsi(wide);
    } else {
        r = accessor->GetMemoString(column, text, -1);
    }
    if (r < 0) return r;
    return static_cast<int16_t>(WriteTextFile(fileName, text));
}

int16_t TZadCoreSolver::CopyBlobToFile(int16_t table, int32_t column, std::string_view fileName) {
    IZadAccessor* accessor = GetAccessor(table);
    TZadRelation* relation = accessor != nullptr ? accessor->GetRelation() : nullptr;
    if (relation == nullptr) return -kErrBadTable;
    AnsiString blob;
    const int16_t r = accessor->GetBlobString(column, blob, -1);
    if (r < 0) return r;
    // A blob too short for a kind word holds no data. This counts as success, and no target file
    // is made.
    if (blob.size() < kKindWordSize) return 0;
    const bool link = (KindWord(blob) & 1) != 0;

    // A link's file is opened before the target is made: when both are one
    // file, making the target would empty it.
    TFd source;
    // Embedded data is at hand already, so it starts as readable. A link has to earn it: its name
    // must be intact and its file must open.
    bool readable = !link;
    if (link && !relation->IsResultSet()) {
        AnsiString name;
        if (LinkedName(blob, name)) {
            struct stat info {};
            source.Reset(
                OpenForReading(ResolveAgainst(relation->GetDatabasePath(column), name), info));
            readable = source.Get() >= 0;
            // Device and inode identify a file whatever it is called, so a second path, a hard
            // link or a symbolic link is recognised as well. The target then already holds the
            // wanted bytes, and 0 is returned without opening it for writing.
            struct stat target {};
            if (readable && ::stat(NativePath(fileName).c_str(), &target) == 0 &&
                target.st_dev == info.st_dev && target.st_ino == info.st_ino) {
                return 0;
            }
        }
    }
    const std::string path = NativePath(fileName);
    // An existing file is emptied at this moment. The source was tried before, but its failure is
    // reported after this step, so an unreadable link leaves an empty target next to the error.
    TFd target(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (target.Get() < 0) return -kMsgWriteError;
    bool written = true;
    if (!link) {
        // The kind word belongs to the blob format and is left out; the target receives just the
        // bytes behind it.
        written = WriteAll(target.Get(), blob.data() + kKindWordSize, blob.size() - kKindWordSize);
    } else if (!relation->IsResultSet()) {
        if (!readable) {
            target.Close();
            return -kMsgReadError;
        }
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(source.Get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                target.Close();
                return -kMsgReadError;
            }
            if (n == 0) break;
            if (!WriteAll(target.Get(), buffer, static_cast<size_t>(n))) {
                target.Close();
                return -kMsgReadError;
            }
        }
    }
    // Some write errors, such as a full disk on a network share, show up as late as the close. Its
    // outcome therefore counts as part of the write.
    const bool closed = target.Close();
    if (!written || !closed) return -kMsgWriteError;
    return 0;
}

int16_t TZadCoreSolver::EmbedBlobFromFile(int16_t table, int32_t column, int64_t format,
                                          std::string_view fileName, int64_t& size) {
    // Set at once, so each early return reports 0 bytes embedded.
    size = 0;
    IZadAccessor* accessor = GetAccessor(table);
    if (accessor == nullptr) return -kErrBadTable;
    // An empty name empties the column, the same call as ClearBlob makes.
    if (fileName.empty()) return accessor->SetBlobString(column, {});
    // A format given by the program takes precedence; 0 asks for the kind to be derived from the
    // file name.
    const int64_t kind = format != 0 ? format : GraphicFileKind(fileName);
    AnsiString bytes;
    // The stored word is 2 x kind and has 16 bits, so 32767 is the highest kind that fits. Unknown
    // and negative kinds are refused before the file is opened.
    if (kind == 0 || kind < 0 || 2 * kind > 0xFFFF) {
        // The error is set here and 0 returned, so the status alone does not tell success from
        // failure. The caller has to look at Error before it uses size.
        SetError(kMsgBlobFile, fileName);
        return 0;
    }
    AnsiString data;
    if (!ReadWholeFile(fileName, kMaxBlobData, data)) {
        SetError(kMsgBlobFile, fileName);
        return 0;
    }
    bytes.reserve(kKindWordSize + data.size());
    // Kind 3 gives the word 6, stored as 06 00, with the file's bytes right behind it.
    AppendWord(bytes, static_cast<uint16_t>(2 * kind));
    bytes += data;
    const int16_t r = accessor->SetBlobString(column, bytes);
    if (r < 0) return r;
    // Counts the file's bytes without the kind word. The column is set but the record not written
    // here, in contrast to LinkBlobToFile, which ends with WriteRecord.
    size = static_cast<int64_t>(data.size());
    return 0;
}

int16_t TZadCoreSolver::LinkBlobToFile(int16_t table, int32_t column, int64_t format,
                                       std::string_view fileName) {
    IZadAccessor* accessor = GetAccessor(table);
    TZadRelation* relation = accessor != nullptr ? accessor->GetRelation() : nullptr;
    if (relation == nullptr) return -kErrBadTable;
    const int32_t recNo = accessor->GetRecNo();
    // The link is written to its record at once, so the record must exist already: numbers from 1
    // to the record count. The code is returned positive, so Status raises no error and the
    // program sees 105 as the function's result.
    if (recNo <= 0 || recNo > relation->GetRecordCount()) return kMsgRecordInEdit;
    const int64_t kind = format != 0 ? format : GraphicFileKind(fileName);
    // The link's length field holds at most 255: a longer name would make a
    // link nobody can read.
    if (kind <= 0 || 2 * kind - 1 > 0xFFFF || fileName.size() > kMaxLinkName) {
        LastErrorText = rtl::AnsiToWide(fileName);
        return kMsgBlobFile;
    }
    AnsiString bytes;
    // Kind 3 gives the word 5; the odd value is what marks a link. The name's length and the name
    // follow as given, without a terminator. The file is neither opened nor looked for, so a link
    // may name a file that does not exist yet.
    AppendWord(bytes, static_cast<uint16_t>(2 * kind - 1));
    AppendWord(bytes, static_cast<uint16_t>(fileName.size()));
    bytes += fileName;
    const int16_t r = accessor->SetBlobString(column, bytes);
    if (r < 0) return r;
    return accessor->WriteRecord(recNo);
}

int16_t TZadCoreSolver::GetLinkedFileName(int16_t table, int32_t column, AnsiString& name) {
    name.clear();
    IZadAccessor* accessor = GetAccessor(table);
    TZadRelation* relation = accessor != nullptr ? accessor->GetRelation() : nullptr;
    if (relation == nullptr) return -kErrBadTable;
    AnsiString blob;
    const int16_t r = accessor->GetBlobString(column, blob, -1);
    // A link is not followed in a result set, so the name stays empty there without an error. The
    // same happens below for an embedded blob or an unreadable link.
    if (r < 0 || relation->IsResultSet()) return r;
    AnsiString stored;
    if (LinkedName(blob, stored)) name = ResolveAgainst(relation->GetDatabasePath(column), stored);
    return r;
}

// ---- The handler ----------------------------------------------------------------------------

namespace {

// The argument helpers of this file's functions.
class TMemoArguments {
public:
    explicit TMemoArguments(TZadCoreSolver& solver) : s_(solver) {}

    // A memo or wide-memo column (169 otherwise), or a blob column (168).
    bool Column(uint8_t separator, bool blob, int16_t& table, int32_t& column) {
        if (!s_.AcceptRequired(separator)) return false;
        // The type decides whether the column suits the function, while table and column number
        // come back through the references. The separator has to be consumed before it.
        const int16_t type = s_.ColumnOperand(true, table, column);
        const bool fits =
            blob ? type == kColumnBlob : (type == kColumnMemo || type == kColumnWideMemo);
        if (!fits) {
            s_.SetError(blob ? kMsgBlobExpected : kMsgMemoExpected);
            return false;
        }
        // Records how deep in the relations this expression reaches. The maximum keeps a deeper
        // level noted by an earlier operand from being lowered.
        s_.Usage = std::max<uint16_t>(s_.Usage, static_cast<uint16_t>(s_.RelationLevel(table)));
        return true;
    }
    // An array variable (251 and its number; 51 otherwise).
    bool Array(uint8_t separator, uint16_t& number) {
        if (!s_.AcceptRequired(separator)) return false;
        if (!s_.Accept(kOpArrayElement)) {
            s_.SetError(kErrArrayExpected);
            return false;
        }
        number = s_.NextWord();
        // The byte behind the array number is not used, but it has to be consumed, or the next
        // argument would be read one byte too early. Error is tested once for both reads.
        s_.NextByte();
        if (s_.Error > 0) return false;
        // The operation code alone is not trusted: the number must also belong to a variable that
        // is an array. Callers can then pass it on to the array functions.
        if (!s_.GetServices()->Variables.IsArray(number)) {
            s_.SetError(kErrArrayExpected);
            return false;
        }
        return true;
    }
    AnsiString Text(const WideString& text) const { return rtl::WideToAnsi(text); }
    // Refused under the sandbox: the error is set.
    bool Refused(std::string_view name) {
        const int16_t r = s_.CheckSandbox(name);
        if (r == 0) return false;
        // CheckSandbox gives a negated code and leaves its text in LastErrorText. SetError
        // receives a copy, so the text stays whole whatever SetError does to that member.
        s_.SetError(static_cast<int16_t>(-r), WideString(s_.LastErrorText));
        return true;
    }
    // A status of a memo or blob operation: a negated engine code becomes
    // the error.
    void Status(int16_t status) {
        // Zero and positive values pass without effect, so a positive code such as
        // LinkBlobToFile's 105 reaches the program as a result and does not stop it.
        if (status < 0) s_.SetError(static_cast<int16_t>(-status), WideString(s_.LastErrorText));
    }

private:
    TZadCoreSolver& s_;
};

}  // namespace

// The cases read their arguments before they ask whether the program is executing or evaluating. A
// checking pass must also consume the whole call, or it would go on reading in the middle of it.
// Results that need the table, a file or the host are given a neutral value of the right type
// first, and the work follows once the mode allows it.
void TZadCoreSolver::MemoBlobFunctions(uint8_t number, TZadVariant& result) {
    TMemoArguments args(*this);
    const bool executing = IsExecuting();
    const bool evaluating = IsEvaluating();
    // May be null, as may services_; the cases that use the session test it and answer 0 or an
    // error.
    IZadLocalSession* session = services_ != nullptr ? services_->LocalSession : nullptr;
    int16_t table = 0;
    int32_t column = 0;
    switch (number) {
        case kHigh: {
            int64_t dimension = 0;
            uint16_t array = 0;
            if (!ArgInteger(dimension, kOpOpenParen, 0, true) || !args.Array(kOpComma, array) ||
                !CloseArgs()) {
                return;
            }
            // Valid dimensions run from 1 to kMaxArrayRank. The test is done on the 64-bit value,
            // so the cast below cannot change it.
            if (dimension < 1 || dimension > kMaxArrayRank) {
                SetError(kMsgBadParameter, u"Dimension");
                return;
            }
            result.SetInteger(Variables().GetArrayBound(array, static_cast<int32_t>(dimension)));
            return;
        }
        case kNote: {
            // Without a parenthesis the call reads the stored note, with one it replaces it.
            // Looking ahead without consuming is needed, because the next byte may belong to the
            // rest of the expression.
            if (!PeekIs(kOpOpenParen)) {
                result.SetString(executing ? NoteText : WideString());
                return;
            }
            WideString note;
            if (!ArgString(note, kOpOpenParen, u"", true) || !CloseArgs()) return;
            // A note of 300 characters keeps its first 255. The shortened text is stored and also
            // returned, so the program sees what was kept.
            if (note.size() > kMaxNoteLength) note.resize(kMaxNoteLength);
            if (executing) NoteText = note;
            result.SetString(note);
            return;
        }
        case kReadMemo:
        case kCopyMemo: {
            WideString name;
            int64_t mode = 0;
            // Both functions accept a third optional number after the name that nothing here uses.
            // It still has to be read so that CloseArgs finds the closing parenthesis.
            int64_t unused = 0;
            if (!args.Column(kOpOpenParen, false, table, column) ||
                !ArgString(name, kOpComma, u"", true) || !ArgInteger(mode, kOpComma, 0, false) ||
                !ArgInteger(unused, kOpComma, 0, false) || !CloseArgs()) {
                return;
            }
            result.SetInteger(0);
            const bool read = number == kReadMemo;
            // The order matters: the sandbox is asked only when executing, so a program that
            // contains such a call can still be checked under it.
            if (!executing || args.Refused(read ? "ReadMemo" : "CopyMemo")) return;
            const int16_t status = read ? ReadMemoFromFile(table, column, mode, args.Text(name))
                                        : CopyMemoToFile(table, column, args.Text(name));
            result.SetInteger(status);
            args.Status(status);
            return;
        }
        case kCopyBlob: {
            WideString name;
            if (!args.Column(kOpOpenParen, true, table, column) ||
                !ArgString(name, kOpComma, u"", true) || !CloseArgs()) {
                return;
            }
            result.SetInteger(0);
            if (!executing || args.Refused("CopyBlob")) return;
            const int16_t status = CopyBlobToFile(table, column, args.Text(name));
            result.SetInteger(status);
            args.Status(status);
            return;
        }
        case kClearBlob: {
            if (!args.Column(kOpOpenParen, true, table, column) || !CloseArgs()) return;
            result.SetInteger(0);
            if (!executing) return;
            IZadAccessor* accessor = GetAccessor(table);
            // An empty blob replaces the old one in the accessor; no record is written here. The
            // result stays 0, and a failure shows up as an error instead.
            args.Status(accessor != nullptr ? accessor->SetBlobString(column, {})
                                            : static_cast<int16_t>(-kErrBadTable));
            return;
        }
        case kFileNo: {
            IZadDbContext* context = GetContext();
            result.SetInteger(context != nullptr ? context->GetPrimaryTable() : 0);
            return;
        }
        case kMaxFile:
            result.SetInteger(session != nullptr ? session->GetHighestRelationNumber() : 0);
            return;
        case kFindTable: {
            WideString name;
            if (!ArgString(name, kOpOpenParen, u"", true) || !CloseArgs()) return;
            // A negative status from the search counts as not found, so the program gets 0 or a
            // valid table number.
            const int16_t found = session != nullptr ? session->FindRelation(args.Text(name)) : 0;
            result.SetInteger(found > 0 ? found : 0);
            return;
        }
        case kStrSort: {
            uint16_t array = 0;
            int64_t index = 0;
            if (!args.Array(kOpOpenParen, array) || !ArgInteger(index, kOpComma, 0, true) ||
                !CloseArgs()) {
                return;
            }
            result.SetInteger(0);
            TZadVariables& variables = Variables();
            // The first argument tells whether to sort at all. The call is also made while
            // checking, because its status reveals an array of the wrong type before the program
            // runs.
            const int16_t status = variables.SortStringArray(
                evaluating && NoAssign == 0, variables.Resolve(array),
                static_cast<int32_t>(std::clamp<int64_t>(index, INT32_MIN, INT32_MAX)));
            if (status == kVarNotStringArray) {
                AnsiString name;
                uint16_t type = 0;
                variables.GetNameAndType(array, name, type);
                SetError(kErrTypeMismatch, EasyTypeName(static_cast<int16_t>(type)) + u"->String");
            } else if (status != 0) {
                // The status may come with either sign, so its magnitude is taken as the error
                // code.
                SetError(static_cast<int16_t>(std::abs(status)));
            }
            return;
        }
        case kUserNo:
            result.SetInteger(services_ != nullptr ? services_->SessionNumber : 0);
            return;
        case kCalc: {
            TZadVariant value;
            if (!ArgValue(value, kOpOpenParen, true, kCodeTypeAny) || !CloseArgs()) return;
            result = std::move(value);
            return;
        }
        case kGotoXY: {
            int64_t x = 0;
            int64_t y = 0;
            if (!ArgInteger(x, kOpOpenParen, 0, true) || !ArgInteger(y, kOpComma, 0, true) ||
                !CloseArgs()) {
                return;
            }
            // Checking sees 1, as if the position had been set. When executing, the host's answer
            // replaces it, or 0 if the host has no print position.
            result.SetInteger(1);
            if (!executing) return;
            if (args.Refused("GotoXY")) return;
            result.SetInteger(Host.SetPrintPosition ? Host.SetPrintPosition(x, y) : 0);
            return;
        }
        case kHalt:
            if (session != nullptr) {
                // Executing raises the request. A pass that neither executes nor evaluates
                // withdraws it, so a request left from before does not stop the program now being
                // checked. Evaluating without executing leaves it alone.
                if (executing) {
                    session->SetHaltRequested(true);
                } else if (!evaluating) {
                    session->SetHaltRequested(false);
                }
            }
            result.SetInteger(1);
            return;
        case kPlaySound: {
            if (!args.Column(kOpOpenParen, true, table, column) || !CloseArgs()) return;
            result.SetInteger(0);
            if (!executing || args.Refused("PlaySound")) return;
            IZadAccessor* accessor = GetAccessor(table);
            // A missing accessor is treated like an unreadable blob, and both end in 255.
            const int32_t kind = accessor != nullptr ? accessor->GetBlobKind(column) : -1;
            if (kind < 0) {
                result.SetInteger(kSoundUnreadable);
                return;
            }
            // Other kinds, such as a picture, leave the result at 0 and play nothing.
            if (kind != kWavLink && kind != kWavData) return;
            AnsiString blob;
            if (accessor->GetBlobString(column, blob, -1) < 0 || blob.size() < kKindWordSize) {
                result.SetInteger(kSoundUnreadable);
                return;
            }
            bool played = false;
            if (kind == kWavData) {
                if (Host.PlaySound) {
                    // The player gets the sound's bytes without the kind word, together with the
                    // flag saying that the first argument is data and not a file name. A linked
                    // sound passes the name and lacks that flag.
                    played = Host.PlaySound(std::string_view(blob).substr(kKindWordSize),
                                            kSoundNoDefault | kSoundFromMemory);
                }
            } else {
                AnsiString name;
                if (!LinkedName(blob, name)) {
                    result.SetInteger(kSoundUnreadable);
                    return;
                }
                if (Host.PlaySound) played = Host.PlaySound(NativePath(name), kSoundNoDefault);
            }
            result.SetInteger(played ? 0 : kSoundFailed);
            return;
        }
        case kLinkBlob:
        case kEmbedBlob: {
            WideString name;
            int64_t format = 0;
            if (!args.Column(kOpOpenParen, true, table, column) ||
                !ArgString(name, kOpComma, u"", true) || !ArgInteger(format, kOpComma, 0, false) ||
                !CloseArgs()) {
                return;
            }
            result.SetInteger(0);
            if (!executing) return;
            // LinkBlob is done before the sandbox is asked, since it stores a name in the table
            // and does not touch the file. EmbedBlob reads the file and has to pass the check.
            if (number == kLinkBlob) {
                const int16_t status = LinkBlobToFile(table, column, format, args.Text(name));
                result.SetInteger(status);
                args.Status(status);
                return;
            }
            if (args.Refused("EmbedBlob")) return;
            int64_t size = 0;
            const int16_t status = EmbedBlobFromFile(table, column, format, args.Text(name), size);
            args.Status(status);
            // EmbedBlobFromFile returns 0 also after it has set an error itself, so Error is what
            // decides. On failure the result stays 0.
            if (Error <= 0) result.SetInteger(size);
            return;
        }
        case kWhereX:
        case kWhereY: {
            // Both are optional functions of the host. If the host has not set the one asked for,
            // the position is 0.
            const auto& query = number == kWhereX ? Host.GetPrintX : Host.GetPrintY;
            result.SetInteger(query ? query() : 0);
            return;
        }
        case kFSum: {
            int64_t count = 0;
            if (!AcceptRequired(kOpOpenParen)) return;
            if (ColumnOperand(true, table, column) < 0) {
                SetError(kErrNotAField);
                return;
            }
            if (!ArgInteger(count, kOpComma, 0, true) || !CloseArgs()) return;
            result.SetFloat(0.0);
            Usage = std::max<uint16_t>(Usage, static_cast<uint16_t>(RelationLevel(table)));
            if (!evaluating) {
                NotAvailable();
                return;
            }
            TZadRelation* relation = GetRelation(table);
            IZadAccessor* accessor = GetAccessor(table);
            if (relation == nullptr || accessor == nullptr) return;
            double sum = 0;
            int64_t counted = 0;
            // Counts numeric columns, not positions: with the columns integer, string, real and a
            // count of 2, the integer and the real are added and the string is skipped. The loop
            // also ends at the last column, and a count of 0 or less gives 0.
            for (int32_t c = column; c <= relation->GetColumnCount() && counted < count; ++c) {
                const int16_t type = ColumnTypeToEasyType(relation->GetColumnType(c));
                if (type != kVariantInteger && type != kVariantReal) continue;
                TZadVariant value;
                const int16_t r = accessor->FetchFieldValue(Mode, c, value);
                // A field that cannot be fetched ends the sum with its error. The result keeps the
                // 0.0 set above, so no partial sum gets out.
                if (r < 0) {
                    SetError(static_cast<int16_t>(-r));
                    return;
                }
                sum += value.AsFloat();
                ++counted;
            }
            result.SetFloat(sum);
            return;
        }
        case kRedim: {
            uint16_t array = 0;
            std::array<int32_t, kMaxArrayRank> bounds{};
            if (!args.Array(kOpOpenParen, array)) return;
            for (int32_t k = 0; k < kMaxArrayRank; ++k) {
                int64_t bound = 0;
                // The first bound is required and the others default to 0. All of them are read
                // before CloseArgs, so the array passed to Redim is complete.
                if (!ArgInteger(bound, kOpComma, 0, k == 0)) return;
                bounds[static_cast<size_t>(k)] =
                    static_cast<int32_t>(std::clamp<int64_t>(bound, INT32_MIN, INT32_MAX));
            }
            if (!CloseArgs()) return;
            result.Clear();
            // NoAssign blocks changes to variables in the same way as in StrSort and ClrArray. The
            // arguments have been consumed by then, so reading goes on correctly after the call.
            if (!evaluating || NoAssign != 0) return;
            const int16_t r = Variables().Redim(array, bounds);
            if (r < 0) SetError(static_cast<int16_t>(-r));
            return;
        }
        case kInArray: {
            TZadVariant value;
            uint16_t array = 0;
            if (!ArgValue(value, kOpOpenParen, true, kCodeTypeAny) ||
                !args.Array(kOpComma, array) || !CloseArgs()) {
                return;
            }
            result.SetInteger(0);
            TZadVariables& variables = Variables();
            AnsiString name;
            uint16_t type = 0;
            variables.GetNameAndType(array, name, type);
            const bool searchable = type == kVariantInteger || type == kVariantReal ||
                                    type == kVariantString || type == kVariantTime;
            TZadVariant converted;
            // The value is converted to the element type once, instead of each element to the
            // value's type. The test runs while checking too, so a mismatch is found before the
            // program is executed.
            if (!searchable || !CanConvert(type, value.Kind, StrictMode != 0) ||
                ConvertValue(converted, value, false, type) < 0) {
                SetError(kErrTypeMismatch, EasyTypeName(static_cast<int16_t>(value.Kind)) +
                                               u" -> " + EasyTypeName(static_cast<int16_t>(type)));
                return;
            }
            // Null equals no element, so the answer stays 0.
            if (!evaluating || converted.IsNull()) return;
            const int32_t slot = variables.Resolve(array);
            int32_t at = -1;
            // Each element type has its own search. Strings are compared in the 8-bit form, so the
            // value is converted first; integers and times share the integer search through Value.
            if (type == kVariantReal) {
                at = variables.FindFloatElement(slot, converted.AsFloat());
            } else if (type == kVariantString) {
                at = variables.FindStringElement(rtl::WideToAnsi(converted.Str), slot);
            } else {
                at = variables.FindIntegerElement(slot, converted.Value);
            }
            // The search gives the element's position, or a negative number if there is none. The
            // program learns just whether the value occurs.
            result.SetInteger(at >= 0 ? 1 : 0);
            return;
        }
        case kClrArray: {
            uint16_t array = 0;
            if (!args.Array(kOpOpenParen, array) || !CloseArgs()) return;
            result.Clear();
            if (!evaluating || NoAssign != 0) return;
            const int16_t r = Variables().ClearArray(array);
            if (r < 0) SetError(static_cast<int16_t>(-r));
            return;
        }
        case kNetId:
            // The connection name is given only while evaluating; a checking pass gets an empty
            // string. PrivDir below answers in each mode.
            result.SetString(evaluating && services_ != nullptr
                                 ? rtl::AnsiToWide(services_->ConnectionName)
                                 : WideString());
            return;
        case kPrivDir:
            result.SetString(services_ != nullptr ? rtl::AnsiToWide(services_->PrivateDirectory)
                                                  : WideString());
            return;
        case kMemoStr:
        case kMemoLen: {
            int64_t length = kDefaultMemoStrLength;
            if (!args.Column(kOpOpenParen, false, table, column)) return;
            // MemoLen takes no second argument, and the short circuit keeps it from reading one.
            if (number == kMemoStr && !ArgInteger(length, kOpComma, kDefaultMemoStrLength, false)) {
                return;
            }
            if (!CloseArgs()) return;
            // Set before the mode is asked, so a checking pass sees the type the function will
            // return: a string for MemoStr, an integer for MemoLen.
            if (number == kMemoStr) {
                result.SetString(u"");
            } else {
                result.SetInteger(0);
            }
            if (!evaluating) {
                NotAvailable();
                return;
            }
            IZadAccessor* accessor = GetAccessor(table);
            TZadRelation* relation = accessor != nullptr ? accessor->GetRelation() : nullptr;
            if (relation == nullptr) return;
            const bool wide = relation->GetColumnType(column) == kColumnWideMemo;
            if (number == kMemoLen) {
                const int32_t size = accessor->GetBlobSize(column);
                if (size < 0) {
                    args.Status(static_cast<int16_t>(size));
                    return;
                }
                // The stored size is in bytes. A wide memo uses two per character, so 200 bytes
                // count as 100.
                result.SetInteger(wide ? size / 2 : size);
                return;
            }
            WideString text;
            int16_t r = 0;
            if (wide) {
                r = accessor->GetWideMemoString(column, text);
            } else {
                AnsiString ansi;
                // The limit is handed to the accessor so that a long memo need not be fetched
                // whole. A length of 0 or less is passed as -1, and the text is then not shortened
                // below either.
                r = accessor->GetMemoString(
                    column, ansi,
                    length > 0 ? static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX)) : -1);
                text = rtl::AnsiToWide(ansi);
            }
            if (r < 0) {
                args.Status(r);
                return;
            }
            // Wide memos arrive uncut, so this is where MemoStr's length takes effect for them:
            // with the default of 255, a memo of 1000 characters returns its first 255.
            if (length > 0 && text.size() > static_cast<uint64_t>(length)) {
                text.resize(static_cast<size_t>(length));
            }
            result.SetString(text);
            return;
        }
        case kMemo2Html: {
            std::array<WideString, 5> texts;
            if (!args.Column(kOpOpenParen, false, table, column)) return;
            // All five strings are required, and they are consumed one after the other, so their
            // order in the array is that of the call.
            for (WideString& text : texts) {
                if (!ArgString(text, kOpComma, u"", true)) return;
            }
            if (!CloseArgs()) return;
            result.SetInteger(0);
            if (!executing || args.Refused("Memo2Html")) return;
            // Tested after the sandbox, so a refused program gets the sandbox error even when the
            // host has no HTML export.
            if (!Host.MemoToHtml) {
                SetError(kErrNotSupported, u"Memo2Html");
                return;
            }
            result.SetInteger(Host.MemoToHtml(table, column, args.Text(texts[0]), "",
                                              args.Text(texts[1]), args.Text(texts[2]),
                                              args.Text(texts[3]), args.Text(texts[4])));
            return;
        }
        case kBlobSize: {
            if (!args.Column(kOpOpenParen, true, table, column) || !CloseArgs()) return;
            result.SetInteger(0);
            NotAvailable();
            if (!evaluating) return;
            IZadAccessor* accessor = GetAccessor(table);
            const int32_t size = accessor != nullptr ? accessor->GetBlobSize(column) : 0;
            // Leaves out the kind word: a stored size of 102 gives 100. An empty blob or a
            // negative status from the accessor would fall below 0 and gives 0 instead.
            result.SetInteger(std::max<int64_t>(int64_t{size} - 2, 0));
            return;
        }
        case kGetLinkedFile: {
            if (!args.Column(kOpOpenParen, true, table, column) || !CloseArgs()) return;
            result.SetString(u"");
            if (!evaluating) return;
            AnsiString name;
            // On failure name is empty, because GetLinkedFileName clears it first. The assignment
            // below then returns an empty string beside the error.
            args.Status(GetLinkedFileName(table, column, name));
            result.SetString(rtl::AnsiToWide(name));
            return;
        }
        case kDbfToDat: {
            WideString dbase;
            WideString target;
            if (!ArgString(dbase, kOpOpenParen, u"", true) ||
                !ArgString(target, kOpComma, u"", true) || !CloseArgs()) {
                return;
            }
            result.SetInteger(0);
            if (!executing || args.Refused("DbfToDat")) return;
            constexpr int32_t kImportMode = 3;
            const int16_t r =
                session != nullptr
                    ? session->ImportDbfTable(args.Text(dbase), args.Text(target), kImportMode)
                    : int16_t{kErrNotSupported};
            // The import recorded its error itself.
            if (r != 0) Error = kSilentStop;
            return;
        }
        case kMarkRel: {
            int16_t master = 0;
            int16_t relationTable = 0;
            int64_t mask = 0;
            int64_t mode = 0;
            if (!ArgTable(master, kOpOpenParen, 0, true) ||
                !ArgTable(relationTable, kOpComma, 0, true) ||
                !ArgInteger(mask, kOpComma, 0, false) || !ArgInteger(mode, kOpComma, 0, false) ||
                !CloseArgs()) {
                return;
            }
            result.SetInteger(MarkRelated(master, relationTable, static_cast<int32_t>(mask),
                                          static_cast<int32_t>(mode)));
            return;
        }
        case kRelIndex: {
            int16_t relationTable = 0;
            int64_t index = 0;
            int64_t option = 0;
            if (!ArgTable(relationTable, kOpOpenParen, 0, true) ||
                !ArgInteger(index, kOpComma, 0, true) || !ArgInteger(option, kOpComma, 0, false) ||
                !CloseArgs()) {
                return;
            }
            // The index is clamped to 16 bits before the cast, so 70000 becomes 32767 and not
            // 4464, which could be taken for a real index.
            result.SetInteger(RelationIndex(
                relationTable,
                static_cast<int16_t>(std::clamp<int64_t>(index, INT16_MIN, INT16_MAX)),
                static_cast<int32_t>(option)));
            return;
        }
        case kExecProg:
            // Nothing has been read from the byte code for this call yet. This function and the
            // four after it get no arguments from here, just the place for the result.
            MiscExecProg(result);
            return;
        case kCreateObject:
            MiscCreateObject(result);
            return;
        case kCreateOleObject:
            MiscCreateOleObject(result);
            return;
        case kIsUndef:
            MiscIsUndef(result);
            return;
        case kAssigned:
            MiscAssigned(result);
            return;
        default:
            SetError(kErrNotSupported, u"MiscFunctions");
            return;
    }
}

void TZadCoreSolver::PrintFunctions(TZadVariant& result) {
    const uint8_t number = NextByte();
    if (Error > 0) return;
    int64_t value = 0;
    // The argument is consumed before the number is examined, so an unknown print function is
    // reported after its whole call has been read.
    if (!ArgInteger(value, kOpOpenParen, 0, true) || !CloseArgs()) return;
    char16_t control = 0;
    if (number == kBold) {
        // Every value but 0 switches on: Bold(1) and Bold(-3) give character 6, Bold(0) gives 7.
        control = value != 0 ? kBoldOn : kBoldOff;
    } else if (number == kItalic) {
        control = value != 0 ? kItalicOn : kItalicOff;
    } else {
        SetError(kErrNotSupported, u"PrintFunctions");
        return;
    }
    // The view is given its length of 1 explicitly, because control is a single character without
    // a terminator behind it.
    result.SetString(std::u16string_view(&control, 1));
}

}  // namespace zad
