#pragma once
// The blob file: the values of a table's Blob and WideMemo columns, as byte
// strings in chains of blocks of the database's blob block size
// (blocked_binary_file.h has the header and the free list).
//
// First block of a value:          Further blocks:
//
//   +0   i32  link                   +0   i32  link
//   +4   i32  total length L         +4   BlockSize - 4 data bytes
//   +8   BlockSize - 8 data bytes
//
// A value of 0 bytes is entry 0 and takes no block. The stored length is
// checked against what the blocks in use can hold before anything is
// allocated for it.

#include <cstdint>

#include "engine/storage/blocked_binary_file.h"

namespace zad {

constexpr int32_t kBlobLengthOffset = 4;
constexpr int32_t kBlobFirstDataOffset = 8;
constexpr int32_t kBlobDataOffset = 4;

class TZadBlobFile : public TZadBlockedBinaryFile {
public:
    explicit TZadBlobFile(std::unique_ptr<TZadClientStorage> storage);

    void GetBlockInfo(TZadBlockInfo& info) override;
    int16_t Read(int32_t entry, AnsiString& value) override;
    int32_t Write(int32_t entry, const AnsiString& value) override;
    int16_t FreeChain(int32_t entry) override;

    // Write for a byte buffer.
    int32_t WriteBlob(int32_t entry, const void* bytes, int64_t length);
    // The stored length of an entry (0 for entry 0); -113 for a length no
    // chain of the used blocks can hold (the file is then damaged).
    int32_t BlobLength(int32_t entry);
    // The first two data bytes as a little-endian u16; 0 when the value is
    // shorter; a negative code on failure.
    int32_t ReadBlobPrefix(int32_t entry);

private:
    // Reads the first block of entry into the first buffer and answers its
    // checked length, or a negative code.
    int64_t ReadFirstBlock(int32_t entry);
};

}  // namespace zad
