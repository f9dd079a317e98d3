#pragma once
// Chains of text lines: a text cut into lines of at most 255 characters, each
// remembering what followed it, so the chain joins back to the text.
//
//   kind  what followed the line                     joined back as
//   0     a line end (CR, LF or CR LF)               CR LF
//   1     a blank at which a long line was wrapped   one blank
//   2     nothing: the line was cut, or it ends the  nothing
//         text without a line end
//
// The name "RAMTEXT" (compared by collation, so in any letter case) stands for
// the process's in-memory text (ram_text.h) instead of a file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/storage/engine_error.h"

namespace zad {

enum TTextLineKind : uint8_t {
    kLineEnd = 0,
    kLineWrapped = 1,
    kLineCut = 2,
};

// The longest line a chain holds (a short string).
constexpr size_t kMaxTextLineLength = 255;

// One line of a chain; it owns the rest of the chain.
// Invariant: Text holds at most kMaxTextLineLength characters.
struct TTextLine {
    TTextLine() = default;
    TTextLine(AnsiString text, TTextLineKind kind) : Text(std::move(text)), Kind(kind) {}
    // Frees the rest of the chain line by line, so a chain of any length goes
    // without deep recursion.
    ~TTextLine();
    TTextLine(const TTextLine&) = delete;
    TTextLine& operator=(const TTextLine&) = delete;

    AnsiString Text;
    TTextLineKind Kind = kLineEnd;
    std::unique_ptr<TTextLine> Next;
};

// A chain is its first line; empty for an empty text.
using TTextLines = std::unique_ptr<TTextLine>;

// The name of the in-memory text.
constexpr std::string_view kRamTextName = "RAMTEXT";
// True when name stands for the in-memory text.
bool IsRamTextName(std::string_view name);

// Cuts text into lines: each takes characters up to a CR or LF, the end of the
// text, or 255 characters. A line end (CR LF, lone CR, lone LF) is consumed
// and gives kind 0; a blank right after 255 characters is consumed and gives
// kind 1; otherwise the line is kind 2 and the next one starts right after it.
TTextLines SplitTextLines(std::string_view text);

// The length of the joined text: every line, plus 2 after kind 0 and 1 after
// kind 1.
size_t TextLinesLength(const TTextLine* chain);
// The lines joined: CR LF after kind 0, a blank after kind 1.
AnsiString TextLinesToString(const TTextLine* chain);
// Writes the joined text into buffer, at most max characters; a line that
// does not fit is cut, and a CR LF is written only when both characters fit.
// No terminating NUL. Returns the characters written.
size_t TextLinesToBuffer(const TTextLine* chain, char* buffer, size_t max);

void FreeTextLines(TTextLines& chain);

// Replaces chain by the lines of a file (or of the in-memory text, see
// RamTextToLines). A file is read whole through a memory block and cut by
// MemBlockReadLine with lineLimit (lines of at most lineLimit - 1 characters;
// the limit is held within 2..256). Returns 0, or kMsgFileNotFound (37) when
// the file cannot be read or is larger than a memory block may be; the chain
// is then empty.
int16_t ReadTextLines(std::string_view name, TTextLines& chain, int lineLimit);

// Writes text to a file, creating it or replacing an old one, bytes unchanged;
// returns 0 or the operating system's error code. For the in-memory text the
// text is cut by SplitTextLines and stored by RamTextFromLines, and the result
// is RamTextError.
int WriteTextFile(std::string_view name, std::string_view text);

}  // namespace zad
