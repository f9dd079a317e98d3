/*
 * Keeps long texts as chains of 256-byte blocks, each starting with the number of the next one.
 * Reading, measuring and freeing share WalkChain, which loads one block at a time into the first
 * buffer and passes on only its number and text length, so a visitor takes the bytes from that
 * buffer. Write frees the old chain before it builds the new blocks in that same buffer. Failures
 * are negative and share the return value with block numbers and lengths.
 */
#include "engine/storage/memo_file.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/code_page_850.h"

namespace zad {
namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr int16_t kOemLevelBelow = 2;

bool IsTerminator(uint8_t b) {
    return b == 0 || b == kEndOfFile;
}

// The text bytes of a memo block before its terminator; kMemoTextSize when
// it has none.
int32_t TextLength(const uint8_t* block) {
    const uint8_t* text = block + kBlockLinkSize;
    for (int32_t i = 0; i < kMemoTextSize; ++i) {
        if (IsTerminator(text[i])) return i;
    }
    return kMemoTextSize;
}

}  // namespace

TZadMemoFile::TZadMemoFile(std::unique_ptr<TZadClientStorage> storage)
    : TZadBlockedBinaryFile(std::move(storage), kMemoBlockSize) {}

// Judges the block already in the first buffer, so the caller must have put it there.
void TZadMemoFile::GetBlockInfo(TZadBlockInfo& info) {
    info.Value = -1;
    info.Terminated = TextLength(FirstBuffer()) < kMemoTextSize;
}

template <class Visit>
int32_t TZadMemoFile::WalkChain(int32_t entry, Visit visit) {
    // A bad entry gives the same code as a bad link but does not mark the file damaged, since no
    // stored link has been followed yet.
    if (!IsUsedBlock(entry)) return kChainOutsideFile;
    TChainWalk walk;
    walk.Enter(entry);
    for (int32_t block = entry;;) {
        const int16_t read = ReadBlock(block, FirstBuffer());
        if (read < 0) return read;
        const int32_t length = TextLength(FirstBuffer());
        visit(block, length);
        if (length < kMemoTextSize) return block;
        // The terminator alone ends a chain, so the link of the last block is not looked at. The
        // mask would turn its -1 into 268435455, which is no end mark here.
        const int32_t next = LinkOf(FirstBuffer()) & kMemoLinkMask;
        // Enter refuses once the walk has taken more blocks than are in use; without it a chain
        // that loops back would never end.
        if (!IsUsedBlock(next) || !walk.Enter(next)) {
            MarkDamaged();
            return kChainOutsideFile;
        }
        block = next;
    }
}

int16_t TZadMemoFile::Read(int32_t entry, AnsiString& value) {
    return ReadText(entry, value, false, -1);
}

int16_t TZadMemoFile::ReadText(int32_t entry, AnsiString& value, bool singleLine,
                               int32_t maxLength) {
    value.clear();
    if (entry == 0) return 0;
    const bool oem = table_level_ < kOemLevelBelow;
    const auto limit = static_cast<size_t>(maxLength);
    bool full = false;
    AnsiString text;
    // Reaching the limit stops the copying but not the walk, so a bad link further on still fails
    // the call and leaves value empty.
    const int32_t last = WalkChain(entry, [&](int32_t, int32_t length) {
        const uint8_t* bytes = FirstBuffer() + kBlockLinkSize;
        for (int32_t i = 0; i < length && !full; ++i) {
            if (maxLength >= 0 && text.size() >= limit) {
                full = true;
                break;
            }
            const uint8_t b = bytes[i];
            if (b == kCarriageReturn) {
                if (singleLine) {
                    text += ' ';
                } else if (maxLength >= 0 && text.size() + 2 > limit) {
                    // With maxLength 5 and "abcd" collected, a line end would make 6 characters,
                    // so the text stays "abcd" and nothing after it is taken.
                    full = true;
                } else {
                    text += "\r\n";
                }
            } else if (b == kLineFeed) {
                text += ' ';
            } else {
                const char c = static_cast<char>(b);
                text += oem ? OemToAnsiChar(c) : c;
            }
        }
    });
    if (last < 0) return static_cast<int16_t>(last);
    value = std::move(text);
    return 0;
}

int32_t TZadMemoFile::MemoLength(int32_t entry) {
    if (entry == 0) return 0;
    int64_t total = 0;
    const int32_t last = WalkChain(entry, [&](int32_t, int32_t length) {
        const uint8_t* bytes = FirstBuffer() + kBlockLinkSize;
        total += length + std::count(bytes, bytes + length, kCarriageReturn);
    });
    if (last < 0) return last;
    // The cap keeps a huge total from turning negative, which callers would take for a failure
    // code.
    return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

int16_t TZadMemoFile::FreeChain(int32_t entry) {
    if (IsDamaged()) return kFileDamaged;
    if (entry <= 0) return 0;
    const int32_t last = WalkChain(entry, [](int32_t, int32_t) {});
    if (last < 0) return static_cast<int16_t>(last);
    // WalkChain left the last block in the first buffer, so one block write splices the whole
    // chain in. With chain 5, 9, 7 and first_free_ 3, block 7 now links to 3 and 5 becomes the
    // head. The head moves only after that write succeeded.
    SetLink(FirstBuffer(), first_free_);
    const int16_t written = WriteBlock(last, FirstBuffer());
    if (written < 0) return written;
    first_free_ = entry;
    return WriteHeader();
}

// Returns the first block of the new chain, or 0 for an empty text. The caller must keep this
// number in place of entry, whose chain has been freed.
int32_t TZadMemoFile::Write(int32_t entry, const AnsiString& value) {
    if (IsDamaged()) return kFileDamaged;
    if (entry > 0) {
        const int16_t freed = FreeChain(entry);
        if (freed < 0) return freed;
    }
    if (value.empty()) {
        const int16_t header = WriteHeader();
        return header < 0 ? header : 0;
    }
    const bool oem = table_level_ < kOemLevelBelow;
    uint8_t* block = FirstBuffer();
    std::memset(block, 0, kMemoBlockSize);
    int32_t used = 0;
    int32_t first = 0;
    int32_t failure = 0;
    TChainWalk chain;
    // Stores one byte; a full block goes out first, as a block that has a
    // successor (at least the terminator follows).
    auto put = [&](uint8_t b) {
        if (failure < 0) return;
        // The block goes out only when one more byte arrives. For 300 plain characters, byte 253
        // sends the first block, and the second holds 48 characters and the 0.
        if (used == kMemoTextSize) {
            const int32_t n = AllocateBlock(block, false, chain);
            if (n < 0) {
                failure = n;
                return;
            }
            if (first == 0) first = n;
            std::memset(block, 0, kMemoBlockSize);
            used = 0;
        }
        block[kBlockLinkSize + used++] = b;
    };
    for (size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<uint8_t>(value[i]);
        if (c == kLineFeed) {
            put(kCarriageReturn);
        } else if (c == kCarriageReturn) {
            put(kCarriageReturn);
            if (i + 1 < value.size() && static_cast<uint8_t>(value[i + 1]) == kLineFeed) ++i;
        } else {
            put(oem ? static_cast<uint8_t>(AnsiToOemChar(static_cast<char>(c))) : c);
        }
    }
    put(0);
    if (failure == 0) {
        // The last block is still in the buffer here, since put sends only full ones. For a text
        // that fits one block this is the first allocation, so it also sets first.
        const int32_t n = AllocateBlock(block, true, chain);
        if (n < 0) {
            failure = n;
        } else if (first == 0) {
            first = n;
        }
    }
    // The free list changed whatever happened.
    const int16_t header = WriteHeader();
    if (failure < 0) return failure;
    return header < 0 ? header : first;
}

}  // namespace zad
