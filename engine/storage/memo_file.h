#pragma once
// The memo file: the texts of a table's Memo columns, in chains of 256-byte
// blocks (blocked_binary_file.h has the header and the free list).
//
// Memo block:
//
//   +0   i32  link: the next block, or -1 (readers mask it with 0x0FFFFFFF)
//   +4   252  text bytes
//
// A text ends at its first 0 or 0x1A byte; a block whose 252 bytes hold no
// terminator continues in the linked block, so a text of exactly 252
// characters takes a second block that holds only its 0. Line ends are
// stored as one carriage return: a line feed, and a carriage return
// followed by a line feed, both become a carriage return, and reading turns
// it back into carriage return and line feed. Below table level 2 the text
// is kept in code page 850.

#include <cstdint>

#include "engine/storage/blocked_binary_file.h"

namespace zad {

constexpr int32_t kMemoBlockSize = 256;
constexpr int32_t kMemoTextSize = kMemoBlockSize - kBlockLinkSize;  // 252
constexpr int32_t kMemoLinkMask = 0x0FFFFFFF;

class TZadMemoFile : public TZadBlockedBinaryFile {
public:
    explicit TZadMemoFile(std::unique_ptr<TZadClientStorage> storage);

    void GetBlockInfo(TZadBlockInfo& info) override;
    // ReadText(entry, value, false, -1).
    int16_t Read(int32_t entry, AnsiString& value) override;
    int32_t Write(int32_t entry, const AnsiString& value) override;
    int16_t FreeChain(int32_t entry) override;

    // The text of an entry (empty for entry 0). singleLine: a line end reads
    // as one blank. maxLength >= 0 stops the text at that many characters; a
    // line end whose two characters would cross it is left out. 0 or a
    // negative code.
    int16_t ReadText(int32_t entry, AnsiString& value, bool singleLine, int32_t maxLength);
    // The length Read would give (each stored carriage return counts twice);
    // 0 for entry 0, or a negative code.
    int32_t MemoLength(int32_t entry);

private:
    // Walks the chain of entry, calling visit(block, text length) for each
    // block; the last block stays in the first buffer. Its number, or -112
    // (a link outside the used blocks, or more blocks than are in use) or a
    // read failure.
    template <class Visit>
    int32_t WalkChain(int32_t entry, Visit visit);
};

}  // namespace zad
