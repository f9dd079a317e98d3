#pragma once
// RAMTEXT: one text file per process, held in memory, that the procedural
// language opens by the name "RAMTEXT" like a file on disk, and that can be
// exchanged with the clipboard.
//
// Invariants: 0 <= count <= the text's room; 1 <= position <= count + 1 after
// every operation except a read that runs into the end; mode is 0 (open for
// reading), 1 (open for writing) or 2 (closed). Reading and writing do not
// look at the mode: it only records how the text was last opened.
//
// At program start the text is empty, position 1, open for writing.
//
// Sessions run on several threads, so every operation takes the text's lock
// for its whole run; one session's read or write never interleaves with
// another's. Each operation answers the error state as it left it, read
// under the same lock: RamTextError read afterwards may already show
// another session's reset. A sequence of operations is not atomic: two sessions that use
// the text at once share one file position, as they always did.

#include <cstdint>
#include <string_view>

#include "engine/storage/engine_error.h"
#include "engine/storage/text_lines.h"

namespace zad {

constexpr int16_t kRamTextRead = 0;
constexpr int16_t kRamTextWrite = 1;
constexpr int16_t kRamTextClosed = 2;

// The error a read that reached the end leaves in RamTextError.
constexpr int kRamTextEnd = 2;

// 0, or 2 once a read has reached the end.
int RamTextError();
int16_t RamTextMode();

// Empties the text and opens it for writing (position 1, error 0).
void RamTextRewrite();
// Opens the text for reading from the start (position 1, error 0).
void RamTextReset();
// Mode 2; the content stays. The error state.
int RamTextClose();

// Appends s; the room grows to count + length of s + 255 when too small.
// Raises EZadEngine 99 when the text would pass 2^31 - 1 characters. The
// error state.
int RamTextWrite(std::u16string_view s);
// RamTextWrite (s), then CR LF unless RamTextError is set. The error state.
int RamTextWriteLn(std::u16string_view s);

// With characters left: s = the next min(n, left) of them, and the position
// advances. Without: RamTextError = 2, s unchanged. The error state.
int RamTextRead(WideString& s, int32_t n);
// Reads a line of at most n characters into s. Returns 0 when a CR LF ended
// it (the pair is consumed, not part of s); 2 when it ended at the end of the
// text or after n characters (the position stands after them). A CR without
// an LF is an ordinary character. With no characters left: RamTextError = 2,
// result 2, s unchanged. error (when given): the error state.
int RamTextReadLn(WideString& s, int32_t n, int* error = nullptr);

// True when RamTextError is 2 or every character has been read. error
// (when given): the error state.
bool RamTextEof(int* error = nullptr);
// The characters in use (count).
int32_t RamTextLength();

// Replaces the first occurrence of oldText among the characters in use by
// newText (HTML-encoded first when htmlEncode is set). 0 when replaced, 1
// when oldText (or an empty oldText) does not occur.
int RamTextReplace(std::u16string_view oldText, std::u16string_view newText, bool htmlEncode);

// Puts the text in use on the installed clipboard (clipboard_hook.h) as
// Unicode text. Nothing happens when the clipboard cannot be opened or set.
void RamTextToClipboard();
// When the clipboard can be opened and holds Unicode text: the text becomes
// that text, position 1, mode 2. Otherwise nothing changes.
void RamTextFromClipboard();

// Replaces chain by the text in use, cut into lines: a CR ends a kind-0 line
// (an LF right after it is skipped); an LF ends a kind-1 line; a NUL or
// Ctrl-Z (26) ends the walk, the text before it a kind-2 line; a line that
// reaches 255 characters is cut as kind 2; what is left at the end is a
// kind-2 line. Characters outside Windows-1252 become '?'. Returns 0.
int RamTextToLines(TTextLines& chain);
// Rewrites the text from chain: a kind-0 line without its trailing blanks
// followed by CR LF, a kind-1 line followed by one blank, a kind-2 line
// alone; then mode 2. Returns RamTextError.
int RamTextFromLines(const TTextLine* chain);

}  // namespace zad
