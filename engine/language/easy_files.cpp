/*
 * Gives language code numbered handles for text files, with one special name and handle that lead
 * to an in-memory text instead. The free functions at the end test for that text first; otherwise
 * they lock a shared table, turn the handle into a TZadEasyFile and call its method. Each file
 * object keeps one byte position, used by reads and writes alike, and converts between the file's
 * character set and UTF-16. Failures surface as engine errors. A handle has to come from
 * OpenTextFile and stops being valid once CloseText has taken it.
 */
#include "engine/language/easy_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "engine/storage/code_page_850.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/os_path.h"
#include "engine/storage/ram_text.h"
#include "engine/storage/text_lines.h"

namespace zad {
namespace {

constexpr int16_t kMsgCloseError = 10;
constexpr int16_t kMsgInvalidTextHandle = 18;

constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';
constexpr char16_t kEndOfFileMark = 26;
constexpr std::u16string_view kCRLF = u"\r\n";

// Bytes read ahead in one call.
constexpr int32_t kReadAhead = 4096;
// A line grows in steps of this many characters.
constexpr size_t kLineGrowth = 100;
// The largest piece handed to the file system in one write.
constexpr int32_t kWriteChunk = 1 << 30;
// The slot that stays empty, so that no file gets the in-memory text's handle.
constexpr size_t kReservedSlot = 254;

// The files reach the disk through one file system of the operating system
// without a root: names are taken as given (relative to the current folder).
TzfOSFileSystem& Files() {
    static TzfOSFileSystem files;
    return files;
}

// The file in slots[i] has handle i + 1, and a null slot is a closed file or the reserved one. The
// lock also covers the files' own state, since TZadEasyFile has no lock of its own and is used
// while the table is locked.
struct TFileTable {
    std::mutex lock;
    std::vector<std::unique_ptr<TZadEasyFile>> slots;
};

TFileTable& Table() {
    static TFileTable table;
    return table;
}

using TGuard = std::lock_guard<std::mutex>;

bool IsRamTextHandle(int64_t handle) {
    return handle == kRamTextHandle;
}

// The in-memory text reports failures by the error state its operation
// answered (not one read afterwards, which another session may have reset).
void CheckRamText(int error) {
    // Zero and negative values pass as success.
    if (error > 0) RaiseEngineError(static_cast<int16_t>(error), AnsiString(kRamTextName));
}

// REQUIRES: the table's lock is held.
TZadEasyFile& FileOf(TFileTable& table, int64_t handle) {
    // Handles start at 1, so 0, negative numbers, numbers past the table and handles already
    // closed all end in the same engine error.
    if (handle < 1 || handle > static_cast<int64_t>(table.slots.size()) ||
        table.slots[static_cast<size_t>(handle - 1)] == nullptr) {
        RaiseEngineError(kMsgInvalidTextHandle, AnsiString());
    }
    return *table.slots[static_cast<size_t>(handle - 1)];
}

// REQUIRES: the table's lock is held.
int64_t Enter(TFileTable& table, std::unique_ptr<TZadEasyFile> file) {
    auto& slots = table.slots;
    // While the table is still short, files are only appended, so a closed handle's number is not
    // given out again at once. Freed slots are searched only after the table has reached its full
    // length.
    if (slots.size() < kTextFileTableGrowth) {
        // Index 254 would become handle 255. At size 254 an empty slot is added first, so the new
        // file lands at index 255 and gets handle 256.
        if (slots.size() == kReservedSlot) slots.push_back(nullptr);
        slots.push_back(std::move(file));
        return static_cast<int64_t>(slots.size());
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        if (i == kReservedSlot || slots[i] != nullptr) continue;
        slots[i] = std::move(file);
        return static_cast<int64_t>(i + 1);
    }
    // Every slot is taken: the file cannot be given a handle.
    const AnsiString name = file->FileName();
    // The name is taken before this, because the reset destroys the file object, which closes its
    // system handle.
    file.reset();
    RaiseEngineError(kMsgCannotOpenFile, name);
}

}  // namespace

TZadEasyFile::TZadEasyFile(const AnsiString& fileName, uint8_t charSet, uint8_t mode)
    : file_name_(fileName), char_set_(charSet), handle_(kInvalidFileHandle) {
    TzfOSFileSystem& files = Files();
    switch (mode) {
        case kTextModeCreate:
            handle_ = files.CreateFile(fileName);
            break;
        case kTextModeRead:
            handle_ = files.OpenFile(fileName, kOpenRead | kShareDenyWrite);
            break;
        case kTextModeAppend:
            handle_ = files.OpenFile(fileName, kOpenReadWrite | kShareDenyWrite);
            break;
        // An unknown mode leaves the handle invalid and so fails below like a file that cannot be
        // opened.
        default:
            break;
    }
    if (handle_ == kInvalidFileHandle) RaiseEngineError(kMsgCannotOpenFile, fileName);
    if (mode == kTextModeAppend) {
        try {
            position_ = files.GetFileSize(handle_);
        } catch (const rtl::Exception&) {
            // The destructor does not run for an object whose constructor throws, so the open
            // handle has to be closed here.
            files.CloseFile(handle_);
            handle_ = kInvalidFileHandle;
            RaiseEngineError(kMsgCannotOpenFile, fileName);
        }
    }
}

TZadEasyFile::~TZadEasyFile() {
    if (handle_ != kInvalidFileHandle) Files().CloseFile(handle_);
}

int32_t TZadEasyFile::UnitSize() const {
    return char_set_ == kCharSetUtf16 || char_set_ == kCharSetUtf16Alt ? 2 : 1;
}

void TZadEasyFile::RaiseRead() const {
    RaiseEngineError(kMsgReadError, file_name_);
}

// The size is asked anew on each call, so growth or shrinkage of the file is noticed. A file
// system exception becomes the engine's read error.
int64_t TZadEasyFile::Size() {
    try {
        return Files().GetFileSize(handle_);
    } catch (const rtl::Exception&) {
        RaiseRead();
    }
}

// Serves bytes from a window of the file that starts at buffer_start_. With 4096 bytes buffered
// from 0, position 4096 lies outside and loads the next window from there. Returns false at the
// end of the file, leaving the position unchanged.
bool TZadEasyFile::NextByte(uint8_t& byte) {
    const int64_t at = position_ - buffer_start_;
    if (at < 0 || at >= static_cast<int64_t>(buffer_.size())) {
        buffer_.resize(kReadAhead);
        const int32_t got = Files().ReadAt(handle_, buffer_.data(), position_, kReadAhead);
        if (got < 0) {
            // The buffer was already enlarged for the read; left that way, its filler bytes could
            // later pass for file content.
            buffer_.clear();
            RaiseRead();
        }
        buffer_.resize(static_cast<size_t>(got));
        buffer_start_ = position_;
        if (got == 0) return false;
    }
    byte = buffer_[static_cast<size_t>(position_ - buffer_start_)];
    ++position_;
    return true;
}

bool TZadEasyFile::NextChar(char16_t& ch) {
    uint8_t low = 0;
    if (UnitSize() == 2) {
        // A lone last byte is no character; it is left unread.
        const int64_t start = position_;
        uint8_t high = 0;
        if (!NextByte(low)) return false;
        if (!NextByte(high)) {
            // Stepping back can put the position before the window, which the failed read has just
            // moved to the file's end. NextByte's test for a negative offset then reloads it.
            position_ = start;
            return false;
        }
        // The low byte comes first: bytes 0x41 0x04 give 0x0441. Write stores them in the same
        // order.
        ch = static_cast<char16_t>(low | high << 8);
        return true;
    }
    if (!NextByte(low)) return false;
    // OEM bytes take two steps, first to the ANSI code page and then to Unicode.
    if (char_set_ == kCharSetOem) low = static_cast<uint8_t>(OemToAnsiChar(static_cast<char>(low)));
    ch = rtl::Cp1252ToUnicode(low);
    return true;
}

// Counts characters, not bytes: with 10 bytes in a UTF-16 file and the position at 4, three are
// left. A count below 1 or beyond the rest means everything left, and a position past the end
// yields an empty text.
WideString TZadEasyFile::Read(int64_t count) {
    const int64_t left = std::max<int64_t>(Size() - position_, 0) / UnitSize();
    if (count < 1 || count > left) count = left;
    WideString text;
    // The size is the file's own, but a file may shrink while it is read:
    // the text grows as characters arrive.
    text.reserve(static_cast<size_t>(std::min<int64_t>(count, kReadAhead)));
    char16_t ch = 0;
    for (int64_t i = 0; i < count && NextChar(ch); ++i) {
        // A skipped mark still uses up one of the count, so the text can be shorter than asked
        // for.
        if (char_set_ == kCharSetAnsi && ch == kEndOfFileMark) continue;
        text.push_back(ch);
    }
    return text;
}

// An empty result may be a blank line or the end of the file; IsEnd tells them apart beforehand.
WideString TZadEasyFile::ReadLine() {
    WideString line;
    char16_t ch = 0;
    while (NextChar(ch)) {
        if (ch == kCR) {
            // The character after a CR is taken as its LF, whatever it is.
            char16_t next = 0;
            NextChar(next);
            break;
        }
        if (ch == kLF) break;
        if (char_set_ == kCharSetAnsi && ch == kEndOfFileMark) continue;
        if (line.size() == line.capacity()) line.reserve(line.size() + kLineGrowth);
        line.push_back(ch);
    }
    return line;
}

void TZadEasyFile::Write(std::u16string_view text) {
    if (UnitSize() == 2) {
        scratch_.resize(text.size() * 2);
        for (size_t i = 0; i < text.size(); ++i) {
            scratch_[2 * i] = static_cast<char>(text[i] & 0xFF);
            scratch_[2 * i + 1] = static_cast<char>(text[i] >> 8);
        }
    } else {
        scratch_ = rtl::WideToAnsi(text);
        if (char_set_ == kCharSetOem) AnsiToOemStr(scratch_);
    }
    // What was read ahead may be overwritten now.
    buffer_.clear();
    size_t done = 0;
    while (done < scratch_.size()) {
        const auto piece =
            static_cast<int32_t>(std::min<size_t>(scratch_.size() - done, kWriteChunk));
        // A short write counts as a failure. The position moves only after a complete piece, so it
        // stays at the start of the one that failed.
        if (Files().WriteAt(handle_, scratch_.data() + done, position_, piece) != piece) {
            RaiseEngineError(kMsgWriteError, file_name_);
        }
        position_ += piece;
        done += static_cast<size_t>(piece);
    }
}

bool TZadEasyFile::IsEnd() {
    // Agrees with NextChar about a lone last byte: in a 7-byte UTF-16 file at position 6, 1 < 2
    // holds and the end is reported.
    return Size() - position_ < UnitSize();
}

void TZadEasyFile::Close() {
    if (handle_ == kInvalidFileHandle) return;
    TzfOSFileSystem& files = Files();
    // The outcome of closing is read from the error state, so an older error has to be cleared
    // first.
    files.SetError(0);
    files.CloseFile(handle_);
    // Marked closed before any error is raised, so that neither the destructor nor a second Close
    // closes the handle again.
    handle_ = kInvalidFileHandle;
    if (files.GetLastErrorCode() != 0) RaiseEngineError(kMsgCloseError, file_name_);
}

int64_t OpenTextFile(const AnsiString& name, uint8_t charSet, uint8_t mode) {
    if (IsRamTextName(name)) {
        // Every mode other than reading starts the in-memory text afresh, appending included. The
        // character set plays no part for it.
        if (mode == kTextModeRead) {
            RamTextReset();
        } else {
            RamTextRewrite();
        }
        return kRamTextHandle;
    }
    // The file is opened before the lock is taken, so a slow open does not hold up work on other
    // files.
    auto file = std::make_unique<TZadEasyFile>(name, charSet, mode);
    TFileTable& table = Table();
    TGuard guard(table.lock);
    return Enter(table, std::move(file));
}

void ReadText(int64_t handle, int64_t count, WideString& text) {
    if (IsRamTextHandle(handle)) {
        constexpr int64_t kAll = std::numeric_limits<int32_t>::max();
        // The count is limited before the cast to 32 bits, and anything below 1 asks for the
        // largest possible count.
        CheckRamText(
            RamTextRead(text, static_cast<int32_t>(count < 1 ? kAll : std::min(count, kAll))));
        return;
    }
    TFileTable& table = Table();
    // Held for the whole read, so CloseText cannot remove the file from another thread meanwhile.
    TGuard guard(table.lock);
    text = FileOf(table, handle).Read(count);
}

void ReadLine(int64_t handle, WideString& text) {
    if (IsRamTextHandle(handle)) {
        int error = 0;
        RamTextReadLn(text, std::numeric_limits<int32_t>::max(), &error);
        CheckRamText(error);
        return;
    }
    TFileTable& table = Table();
    TGuard guard(table.lock);
    text = FileOf(table, handle).ReadLine();
}

void WriteText(int64_t handle, std::u16string_view text) {
    if (IsRamTextHandle(handle)) {
        CheckRamText(RamTextWrite(text));
        return;
    }
    TFileTable& table = Table();
    TGuard guard(table.lock);
    FileOf(table, handle).Write(text);
}

void WriteLine(int64_t handle, std::u16string_view text) {
    if (IsRamTextHandle(handle)) {
        CheckRamText(RamTextWriteLn(text));
        return;
    }
    TFileTable& table = Table();
    TGuard guard(table.lock);
    TZadEasyFile& file = FileOf(table, handle);
    file.Write(text);
    // Both writes happen under one lock, so no other thread's text can come between a line and its
    // line end.
    file.Write(kCRLF);
}

bool IsEndOfText(int64_t handle) {
    if (IsRamTextHandle(handle)) {
        int error = 0;
        const bool end = RamTextEof(&error);
        CheckRamText(error);
        return end;
    }
    TFileTable& table = Table();
    TGuard guard(table.lock);
    return FileOf(table, handle).IsEnd();
}

void CloseText(int64_t handle) {
    if (IsRamTextHandle(handle)) {
        CheckRamText(RamTextClose());
        return;
    }
    std::unique_ptr<TZadEasyFile> file;
    {
        TFileTable& table = Table();
        TGuard guard(table.lock);
        // Called only for its check: a bad handle raises here, before the slot is indexed.
        FileOf(table, handle);
        file = std::move(table.slots[static_cast<size_t>(handle - 1)]);
    }
    // Runs outside the lock. The slot is already empty, so the handle is gone even if closing
    // raises an error.
    file->Close();
}

int32_t FreeHandleCount() {
    TFileTable& table = Table();
    TGuard guard(table.lock);
    // Counts occupied slots rather than the table's length, so closed files and the reserved slot
    // use up none of the quota.
    const auto open = std::count_if(table.slots.begin(), table.slots.end(),
                                    [](const auto& slot) { return slot != nullptr; });
    return kTextFileHandleQuota - static_cast<int32_t>(open);
}

// Returns the size in bytes of the first match that is not a folder, or -1 when there is none or
// its size cannot be read. For the in-memory text the answer is its own length.
int64_t GetFileSize(const AnsiString& path) {
    if (IsRamTextName(path)) return RamTextLength();
    TzfOSFileSystem& files = Files();
    TzfFindFileRec rec;
    bool found = files.FindFirst(path, kFindAttrSpecial, rec);
    while (found && (rec.Attr & kFindAttrDirectory) != 0) found = files.FindNext(rec);
    files.FindClose(rec);
    if (!found) return -1;
    // The search record holds only the low 32 bits of the size.
    const AnsiString slashed = WithSlashes(path);
    const size_t cut = slashed.rfind('/');
    // The record's name is joined to the folder part of the path: "docs/a.txt" is cut at index 4,
    // giving "docs/". Without a slash the folder is empty and the name stands alone.
    const AnsiString folder = cut == AnsiString::npos ? AnsiString() : slashed.substr(0, cut + 1);
    struct stat st {};
    if (stat(NativePath(folder + rec.Name).c_str(), &st) != 0) return -1;
    return st.st_size;
}

}  // namespace zad
