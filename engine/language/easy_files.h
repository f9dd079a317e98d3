#pragma once
// The text files of the procedural language: one open file with its character
// set (TZadEasyFile), and the process-wide table of open files through which
// the language reaches them by number.
//
// Character sets, as the file holds its text:
//
//   set   in the file                       reading                 writing
//   0     8-bit Windows-1252 text           byte 26 is dropped      Windows-1252
//   1     8-bit code page 850 (OEM)         OEM -> ANSI             ANSI -> OEM
//   2     8-bit Windows-1252 text, raw      every byte kept         Windows-1252
//   3, 4  UTF-16, little-endian             2 bytes a character     2 bytes a character
//
// A character that Windows-1252 lacks is written as "?" in the 8-bit sets, and
// code page 850 lacks some more (the euro sign becomes "_", see
// code_page_850.h). A set above 4 is read and written as set 2.
//
// Handles: the file in table slot n has the handle n + 1. Slot 254 is never
// used, so no file gets the handle 255: exactly 255 (the upper 32 bits 0)
// always names the in-memory text "RAMTEXT" (ram_text.h). Up to 1000 slots
// the table only grows, so a closed file's handle is not given out again at
// once; from 1000 slots on the first empty slot is reused.
//
// Failures raise EZadEngine with the file's name:
//   1   the file cannot be created or opened, or the table is full
//   2   reading failed
//   3   writing failed
//   10  closing failed
//   18  (with an empty text) the handle names no open file: the message
//       "Ungültiger Handle für Textdatei", made for it, which the built-ins
//       and the programs written against them know; not 37, "Datei nicht
//       gefunden oder Zugriff verweigert", which would send the user after a
//       file no one named
// After an operation on the in-memory text that leaves its error state above
// 0, EZadEngine of that number is raised with the text "RAMTEXT".
//
// Sessions may run on several threads: the table is guarded by one lock, held
// for the whole of each operation, so a file is never closed under a reader.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/engine_error.h"

namespace zad {

// Character sets.
constexpr uint8_t kCharSetAnsi = 0;
constexpr uint8_t kCharSetOem = 1;
constexpr uint8_t kCharSetRaw = 2;
constexpr uint8_t kCharSetUtf16 = 3;
constexpr uint8_t kCharSetUtf16Alt = 4;

// Open modes.
constexpr uint8_t kTextModeCreate = 0;  // created, or an existing file emptied
constexpr uint8_t kTextModeRead = 1;    // others may read, but not write
constexpr uint8_t kTextModeAppend = 2;  // read and write, positioned at the end

constexpr int64_t kRamTextHandle = 255;
// FreeHandleCount counts down from this.
constexpr int32_t kTextFileHandleQuota = 100;
// The table grows to this many slots before it reuses empty ones.
constexpr int32_t kTextFileTableGrowth = 1000;

// One open text file. Reads and writes go at the file's own position, which
// starts at 0 (at the end in append mode).
class TZadEasyFile {
public:
    // Opens or creates the file; raises EZadEngine 1 with the name when that
    // fails (also for a mode other than 0..2).
    TZadEasyFile(const AnsiString& fileName, uint8_t charSet, uint8_t mode);
    // Closes the file when Close was not called; a failure is not reported.
    ~TZadEasyFile();
    TZadEasyFile(const TZadEasyFile&) = delete;
    TZadEasyFile& operator=(const TZadEasyFile&) = delete;

    const AnsiString& FileName() const { return file_name_; }
    uint8_t CharSet() const { return char_set_; }

    // Up to count characters (all that are left for a count below 1); fewer
    // at the end of the file, and in set 0 fewer by every byte 26.
    WideString Read(int64_t count);
    // The characters up to the next line end. A CR ends the line and the
    // character after it is consumed whatever it is (normally the LF); an LF
    // alone ends the line too. Empty at the end of the file.
    WideString ReadLine();
    void Write(std::u16string_view text);
    // True when fewer bytes are left than one character takes.
    bool IsEnd();
    // Closes the file; raises EZadEngine 10 when that fails.
    void Close();

private:
    int32_t UnitSize() const;
    int64_t Size();
    // The next character by the set's rule; false at the end of the file.
    // Byte 26 of set 0 is returned too: the callers drop it.
    bool NextChar(char16_t& ch);
    bool NextByte(uint8_t& byte);
    [[noreturn]] void RaiseRead() const;

    AnsiString file_name_;
    uint8_t char_set_;
    int32_t handle_;
    int64_t position_ = 0;
    // Bytes read ahead: buffer_[i] is the file's byte buffer_start_ + i.
    std::vector<uint8_t> buffer_;
    int64_t buffer_start_ = 0;
    // The bytes of a text being written.
    std::string scratch_;
};

// Opens a text file and returns its handle. The name "RAMTEXT" (in any letter
// case) opens the in-memory text instead: mode 1 for reading from its start,
// modes 0 and 2 emptied for writing; the handle is 255.
int64_t OpenTextFile(const AnsiString& name, uint8_t charSet, uint8_t mode);

// Up to count characters; a count below 1 reads everything that is left.
void ReadText(int64_t handle, int64_t count, WideString& text);
void ReadLine(int64_t handle, WideString& text);
void WriteText(int64_t handle, std::u16string_view text);
// The text, then CR LF.
void WriteLine(int64_t handle, std::u16string_view text);
bool IsEndOfText(int64_t handle);
// Closes the file and empties its slot (also when closing fails).
void CloseText(int64_t handle);

// 100 minus the files open now; the in-memory text does not count.
int32_t FreeHandleCount();

// For "RAMTEXT" the length of the in-memory text; else the size of the first
// file that matches the path (wildcards allowed, hidden and system files too);
// -1 when none does.
int64_t GetFileSize(const AnsiString& path);

}  // namespace zad
