/*
 * Stores variable-length values as chains of fixed-size blocks, where the stored length, not a
 * terminator, tells how far a chain goes. Reading and freeing both start in ReadFirstBlock, which
 * checks that length before anything depends on it. Writing frees the old chain, allocates a new
 * one and returns its first block as the entry to keep. The methods share the one buffer from
 * FirstBuffer, so each block read replaces the previous one.
 */
#include "engine/storage/blob_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/storage/zf_memory.h"

namespace zad {

TZadBlobFile::TZadBlobFile(std::unique_ptr<TZadClientStorage> storage)
    : TZadBlockedBinaryFile(std::move(storage)) {}

void TZadBlobFile::GetBlockInfo(TZadBlockInfo& info) {
    info.Value = TzfMemory::ReadInteger(FirstBuffer(), kBlobLengthOffset);
    info.Terminated = false;
}

// Leaves the first block in the shared buffer for the caller and returns the length, or a negative
// error.
int64_t TZadBlobFile::ReadFirstBlock(int32_t entry) {
    if (!IsUsedBlock(entry)) return kChainOutsideFile;
    const int16_t read = ReadBlock(entry, FirstBuffer());
    if (read < 0) return read;
    const int32_t length = TzfMemory::ReadInteger(FirstBuffer(), kBlobLengthOffset);
    // The most a chain of distinct blocks can carry: blocks in use that the
    // file holds. The header's count alone proves nothing, and the length
    // decides how much memory a read takes.
    const int64_t blocks = std::min<int64_t>(blocks_used_, FileBlocks() - 1);
    // The first block has its own data offset because it also holds the length. With three usable
    // blocks the limit is one first-block share plus two later-block shares.
    const int64_t capacity = int64_t{block_size_ - kBlobFirstDataOffset} +
                             (blocks - 1) * (block_size_ - kBlobDataOffset);
    if (length < 0 || length > capacity) {
        MarkDamaged();
        return kFileDamaged;
    }
    return length;
}

int32_t TZadBlobFile::BlobLength(int32_t entry) {
    if (entry == 0) return 0;
    return static_cast<int32_t>(ReadFirstBlock(entry));
}

int32_t TZadBlobFile::ReadBlobPrefix(int32_t entry) {
    if (entry == 0) return 0;
    const int64_t length = ReadFirstBlock(entry);
    if (length < 0) return static_cast<int32_t>(length);
    // A value shorter than two bytes has no complete word to read.
    if (length < 2) return 0;
    return TzfMemory::ReadWord(FirstBuffer(), kBlobFirstDataOffset);
}

int16_t TZadBlobFile::Read(int32_t entry, AnsiString& value) {
    value.clear();
    if (entry == 0) return 0;
    const int64_t length = ReadFirstBlock(entry);
    if (length < 0) return static_cast<int16_t>(length);
    // Collected in a local string, so value stays empty when the chain breaks off midway.
    AnsiString bytes;
    try {
        bytes.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        MarkDamaged();
        return kFileDamaged;
    }
    int64_t done = std::min<int64_t>(length, block_size_ - kBlobFirstDataOffset);
    std::memcpy(bytes.data(), FirstBuffer() + kBlobFirstDataOffset, static_cast<size_t>(done));
    TChainWalk walk;
    walk.Enter(entry);
    while (done < length) {
        // The link must be taken before ReadBlock overwrites the buffer. A link to an unused
        // block, or one the walk refuses, marks the file damaged.
        const int32_t next = LinkOf(FirstBuffer());
        if (!IsUsedBlock(next) || !walk.Enter(next)) {
            MarkDamaged();
            return kChainOutsideFile;
        }
        const int16_t read = ReadBlock(next, FirstBuffer());
        if (read < 0) return read;
        const int64_t part = std::min<int64_t>(length - done, block_size_ - kBlobDataOffset);
        std::memcpy(bytes.data() + done, FirstBuffer() + kBlobDataOffset,
                    static_cast<size_t>(part));
        done += part;
    }
    value = std::move(bytes);
    return 0;
}

// Puts a whole chain at the head of the free list by changing one link, without rewriting the
// blocks between. An entry of 0 or less has nothing to free.
int16_t TZadBlobFile::FreeChain(int32_t entry) {
    if (IsDamaged()) return kFileDamaged;
    if (entry <= 0) return 0;
    const int64_t length = ReadFirstBlock(entry);
    if (length < 0) return static_cast<int16_t>(length);
    int32_t block = entry;
    int64_t covered = block_size_ - kBlobFirstDataOffset;
    TChainWalk walk;
    walk.Enter(entry);
    while (covered < length) {
        const int32_t next = LinkOf(FirstBuffer());
        if (!IsUsedBlock(next) || !walk.Enter(next)) {
            MarkDamaged();
            return kChainOutsideFile;
        }
        const int16_t read = ReadBlock(next, FirstBuffer());
        if (read < 0) return read;
        block = next;
        covered += block_size_ - kBlobDataOffset;
    }
    // The buffer now holds the chain's last block. With free head 9 and chain 4 to 7, block 7 is
    // linked to 9 and the head becomes 4.
    SetLink(FirstBuffer(), first_free_);
    const int16_t written = WriteBlock(block, FirstBuffer());
    if (written < 0) return written;
    first_free_ = entry;
    return WriteHeader();
}

int32_t TZadBlobFile::Write(int32_t entry, const AnsiString& value) {
    return WriteBlob(entry, value.data(), static_cast<int64_t>(value.size()));
}

// Returns the new entry, or 0 for an empty value. Callers must store it, since the chain at the
// old entry has been freed.
int32_t TZadBlobFile::WriteBlob(int32_t entry, const void* bytes, int64_t length) {
    if (IsDamaged()) return kFileDamaged;
    if (length < 0) return kBlockWriteFailed;
    // The length field is an i32.
    if (length > INT32_MAX) return kFileFull;
    if (entry > 0) {
        const int16_t freed = FreeChain(entry);
        if (freed < 0) return freed;
    }
    if (length == 0) {
        const int16_t header = WriteHeader();
        return header < 0 ? header : 0;
    }
    const auto* data = static_cast<const uint8_t*>(bytes);
    uint8_t* block = FirstBuffer();
    std::memset(block, 0, static_cast<size_t>(block_size_));
    TzfMemory::WriteInteger(block, kBlobLengthOffset, static_cast<int32_t>(length));
    // Later blocks carry no length, so after the first round the offset changes to
    // kBlobDataOffset.
    int32_t offset = kBlobFirstDataOffset;
    int64_t done = 0;
    int32_t first = 0;
    int32_t failure = 0;
    TChainWalk chain;
    while (done < length) {
        const int64_t part = std::min<int64_t>(length - done, block_size_ - offset);
        std::memcpy(block + offset, data + done, static_cast<size_t>(part));
        done += part;
        const int32_t n = AllocateBlock(block, done == length, chain);
        if (n < 0) {
            failure = n;
            break;
        }
        if (first == 0) first = n;
        // Clearing keeps bytes of the previous part out of the unused end of a shorter last block.
        std::memset(block, 0, static_cast<size_t>(block_size_));
        offset = kBlobDataOffset;
    }
    // Written even after a failed allocation, because earlier rounds may already have taken
    // blocks. The allocation error takes precedence in the result.
    const int16_t header = WriteHeader();
    if (failure < 0) return failure;
    return header < 0 ? header : first;
}

}  // namespace zad
