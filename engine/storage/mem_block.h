#pragma once
// Memory blocks: a whole file held in memory and read sequentially, or a
// buffer filled sequentially and written to a file when it is closed.
//
// Strings in a block are an int32 byte count (little-endian) followed by the
// bytes:
//
//   +----------------+---------------------+
//   | length (int32) | length bytes (ANSI) |
//   +----------------+---------------------+
//
// Errors go to MemBlockError, which callers look at after an operation:
//   0  none
//   1  the file (or the buffer asked for) is larger than kMaxMemBlockSize
//   2  a read beyond the data, a write beyond the buffer, or a string whose
//      length does not fit the data left
//   EACCES also for a name that is no regular file (a folder, a FIFO, a
//      device): it is refused as a file that cannot be opened
//   other values: the operating system's error code (errno)
// Open and create set it (0 on success), as does closing with write-back;
// reads and writes only set it on failure, so one check after a sequence of
// them tells whether all went through.

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/storage/engine_error.h"
#include "engine/storage/text_lines.h"

namespace zad {

constexpr int32_t kMaxMemBlockSize = 2000000;

constexpr int kMemBlockTooLarge = 1;
constexpr int kMemBlockOutOfRange = 2;
constexpr int kMemBlockNotAFile = EACCES;

// The error state of the calling thread's memory-block operations.
extern thread_local int MemBlockError;

// One block per use.
// Invariants: while Open, 0 <= Position <= Size == Buffer.size(); the next byte
// to read or write is Buffer[Position]. While closed, Buffer is empty, Position
// and Size are 0 and there is no WriteBackName.
struct TMemBlock {
    TMemBlock() = default;
    TMemBlock(const TMemBlock&) = delete;
    TMemBlock& operator=(const TMemBlock&) = delete;
    TMemBlock(TMemBlock&&) = default;
    TMemBlock& operator=(TMemBlock&&) = default;

    std::vector<uint8_t> Buffer;
    int32_t Position = 0;
    int32_t Size = 0;
    bool Open = false;
    // The file that receives the bytes written when the block is closed.
    std::optional<AnsiString> WriteBackName;
};

// Reads the whole file (read-only) into a new buffer. The open never waits;
// anything but a regular file is refused with kMemBlockNotAFile. A file
// larger than kMaxMemBlockSize is not read: error 1. A refused block stays
// closed. Any block held before is dropped unwritten.
void MemBlockOpen(TMemBlock& block, std::string_view name);
// A zero-filled buffer of size bytes for writing, to be written to
// writeBackName when closed (an empty name: kept in memory only). A size
// below 0 or above kMaxMemBlockSize is refused: error 1, the block stays
// closed. Any block held before is dropped unwritten.
void MemBlockCreate(TMemBlock& block, std::string_view writeBackName, int32_t size);

// Copies n bytes to dst as they are and advances; with fewer than n bytes left
// (or n below 0) error 2 and nothing is copied.
void MemBlockRead(TMemBlock& block, void* dst, int32_t n);
// A string as drawn above. A length below 0 or beyond the bytes left gives
// error 2 and an empty string; the block stands after the length.
AnsiString MemBlockReadString(TMemBlock& block);

// Copies n bytes from src and advances; with less than n bytes of room (or n
// below 0) error 2 and nothing is written.
void MemBlockWrite(TMemBlock& block, const void* src, int32_t n);
// A string as drawn above; when length and bytes do not both fit, error 2
// and nothing is written.
void MemBlockWriteString(TMemBlock& block, std::string_view text);

// Reads one line of at most limit - 1 characters (limit held within 2..256)
// into line and returns its kind:
// - a CR, or the end of the data, within limit characters: the characters
//   before it, kind 0; the CR and an LF right after it are consumed;
// - otherwise, with a blank among those characters after the first: the
//   characters before the last such blank, kind 1; the blank is consumed;
// - otherwise the first limit - 1 characters, kind 2.
// A lone LF is an ordinary character. At the end of the data (or on a closed
// block) line is empty and the kind 0.
TTextLineKind MemBlockReadLine(TMemBlock& block, AnsiString& line, int limit);

// True when the block is not open or everything has been read.
bool MemBlockEof(const TMemBlock& block);

// For an open block: with write set and a write-back name, the file is
// created (replacing an old one) and the Position bytes written so far are
// written to it; MemBlockError is then the result. The block is closed and
// its buffer freed.
void MemBlockClose(TMemBlock& block, bool write);

// Creates the file (replacing an old one) and writes the bytes; 0 or the
// operating system's error code. name is Windows-1252.
int WriteFileBytes(std::string_view name, const void* data, size_t n);

}  // namespace zad
