#pragma once
// A file of chained fixed-size blocks: the common machinery of a table's
// memo file (memo_file.h) and blob file (blob_file.h).
//
// Block n occupies bytes n x BlockSize .. (n + 1) x BlockSize - 1 and is one
// page of the file's client storage. Block 0 is the header, never encrypted:
//
//   +0   i32  first free block: the block the next allocation takes
//   +4   i32  blocks used: the highest block number in use
//   +8   i32  block size in bytes (memo files write it, but always use 256)
//   +12       zeros up to BlockSize
//
// A new file has first free block 1 and blocks used 0. Every data block
// (1 .. blocks used) passes through the table's encryption as a whole and
// begins with an i32 link: the next block of the same chain, or -1 in the
// last block of a chain. The free list runs from the first free block
// through the links of free blocks and ends at a number above blocks used,
// where allocation appends. An entry number is the number of the entry's
// first block; block numbers are at most kMaxBlockNo.
//
// A chain is written front to back: when a block is allocated, its link
// already names the block the following allocation will take, so every
// block is written once. Freeing a chain rewrites only its last block.
//
// Invariants:
// - While open, the header fields mirror block 0 after every change of the
//   free list.
// - A damaged file (a check found it inconsistent) refuses every write with
//   -113 until it is closed. A block size the page cache cannot hold makes
//   the file damaged and unreadable: every block read fails with -2.
// - A chain walk follows only links to blocks in use and never passes a
//   block twice: a chain that loops is damage (-112), never a hang.
// - Blocks end where the file ends, not where the page cache's last tile
//   does: a header that counts blocks beyond the file's end opens damaged,
//   and a block read beyond it is damage (-113), never a block of zeros.
//
// Results: 0 or a positive value for success, negative engine codes for
// failures: -2 read or open failure, -3 write or create failure, -112 a
// chain leaves the used blocks, -113 damaged file, -156 the file has reached
// its highest block number.
//
// The file has no lock of its own: the owning table serialises its use and
// shares it with other processes through its lock file (lock_file.h);
// Refresh makes their changes visible.

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/storage/client_storage.h"
#include "engine/storage/encryption.h"

namespace zad {

// Header layout of block 0.
constexpr int32_t kBlockedFileFirstFreeOffset = 0;
constexpr int32_t kBlockedFileBlocksUsedOffset = 4;
constexpr int32_t kBlockedFileBlockSizeOffset = 8;
constexpr int32_t kBlockedFileHeaderSize = 12;
// Every data block begins with its link.
constexpr int32_t kBlockLinkSize = 4;
constexpr int32_t kLastBlockLink = -1;
constexpr int32_t kMaxBlockNo = 0x0FFFFFFF;
// A stored block size of 0 means this; one above kMaxBlockSize marks the
// file damaged (the limit is the stored files' own, not 65,536).
constexpr int32_t kDefaultBlobBlockSize = 4096;
constexpr int32_t kMaxBlockSize = 65768;

// Result codes of this file family.
constexpr int16_t kBlockReadFailed = -2;
constexpr int16_t kBlockWriteFailed = -3;
constexpr int16_t kChainOutsideFile = -112;
constexpr int16_t kFileDamaged = -113;
constexpr int16_t kFileFull = -156;

// What a consistency check learns of one data block (ScanBlocks).
struct TZadBlockInfo {
    // Memo: -1; blob: the block's second i32 (the length field of a first
    // block).
    int32_t Value = 0;
    int32_t Link = 0;
    int32_t Mark = 0;
    int32_t State = 0;
    // Memo: the block's text holds a 0 or 0x1A; blob: false.
    bool Terminated = false;
};

class TZadBlockedBinaryFile {
public:
    // REQUIRES: storage is named and not open. The file owns it.
    explicit TZadBlockedBinaryFile(std::unique_ptr<TZadClientStorage> storage);
    // Closes the file.
    virtual ~TZadBlockedBinaryFile();
    TZadBlockedBinaryFile(const TZadBlockedBinaryFile&) = delete;
    TZadBlockedBinaryFile& operator=(const TZadBlockedBinaryFile&) = delete;

    // Fills info's Value and Terminated from the block in the first buffer.
    virtual void GetBlockInfo(TZadBlockInfo& info) = 0;
    // The whole value of an entry; 0 or a negative code.
    virtual int16_t Read(int32_t entry, AnsiString& value) = 0;
    // Stores a value; an entry above 0 is freed first. The new entry number
    // (0 for an empty value) or a negative code.
    virtual int32_t Write(int32_t entry, const AnsiString& value) = 0;
    // Returns every block of an entry to the free list; 0 or a negative code.
    virtual int16_t FreeChain(int32_t entry) = 0;
    // 0: no caller needs more; the owner's check works from ScanBlocks.
    virtual int16_t CheckChains() { return 0; }

    // Before CreateFile; the owner passes the database's blob block size.
    void SetBlockSize(int32_t size) { block_size_ = size; }
    // Not owned; none means the blocks are stored as they are.
    void SetEncryption(TZadEncryption* encryption) { encryption_ = encryption; }
    // Below 2 memo text is kept in code page 850.
    void SetTableLevel(int16_t level) { table_level_ = level; }

    // Creates the storage with block 0 = (1, 0, block size); 0 or -3.
    int16_t CreateFile();
    // Opens the storage and reads the header; -2 on failure (the storage is
    // closed again). A damaged header opens, and the file refuses writes.
    int16_t Open(bool readOnly, bool exclusive);
    void Close();
    // Writes the storage's changed pages. Raises EZadPageManager on failure.
    void Flush();
    // Back to an empty file of one header block; 0 or -3.
    int16_t Clear();
    // Drops the cached pages and reads the size and the header again, so that
    // other processes' changes show; 0 or -2.
    int16_t Refresh();
    // Drops the changes not yet flushed and reads the header again; 0 or -2.
    int16_t DiscardChanges();
    // Closes and reopens the operating-system file handle.
    void ReopenFile();

    // One record per data block 1..n, n = the smaller of blocks used and the
    // file's block count - 1. 1 when n is below blocks used (the file is
    // shorter than its header says), else 0; a read failure gives its code
    // and no records.
    int16_t ScanBlocks(std::vector<TZadBlockInfo>& records, int32_t& firstFree);

    bool IsOpen() const { return storage_->IsOpen(); }
    bool IsDamaged() const { return damaged_; }
    int32_t BlockSize() const { return block_size_; }
    int32_t FirstFreeBlock() const { return first_free_; }
    int32_t BlocksUsed() const { return blocks_used_; }
    // Whole blocks from the file's start to its end (the header's block
    // included), as read at the last open, refresh or discard and grown by
    // the blocks written since.
    int64_t FileBlocks() const { return file_blocks_; }
    int16_t TableLevel() const { return table_level_; }
    TZadClientStorage& Storage() const { return *storage_; }

protected:
    // Memo files: the header's block size is not read; the size stays fixed.
    TZadBlockedBinaryFile(std::unique_ptr<TZadClientStorage> storage, int32_t fixedBlockSize);

    // Reads and decrypts block n into buffer; 0, -2, or -113 (and the file
    // marked damaged) for a block beyond the file's end.
    int16_t ReadBlock(int32_t n, uint8_t* buffer);
    // Encrypts buffer, writes it as block n and decrypts it again (also when
    // the write fails); 0 or -3.
    int16_t WriteBlock(int32_t n, uint8_t* buffer);
    // The blocks a chain walk has passed: a block that comes round again
    // means the chain loops. A walk is thus bounded by the blocks in use.
    class TChainWalk {
    public:
        // False when the block was passed before.
        bool Enter(int32_t block) { return seen_.insert(block).second; }

    private:
        std::unordered_set<int32_t> seen_;
    };
    // Writes the buffer, whose data is filled, as the next block of a chain
    // and sets its link (see the class comment). chain holds the blocks the
    // chain took so far: a free list that leads back to one of them, or to
    // the block it starts from, loops, and is damage. The block number, or
    // -113 or -156 or a block-write failure.
    int32_t AllocateBlock(uint8_t* buffer, bool last, TChainWalk& chain);
    // The three header fields into block 0; 0 or -3.
    int16_t WriteHeader();
    // A link that may be followed: a block in use.
    bool IsUsedBlock(int32_t n) const { return n >= 1 && n <= blocks_used_; }

    void MarkDamaged() { damaged_ = true; }

    uint8_t* FirstBuffer() { return first_buffer_.data(); }
    uint8_t* SecondBuffer() { return second_buffer_.data(); }
    static int32_t LinkOf(const uint8_t* block);
    static void SetLink(uint8_t* block, int32_t link);

    int32_t block_size_ = 0;
    int32_t first_free_ = 1;
    int32_t blocks_used_ = 0;
    int16_t table_level_ = 0;

private:
    // Reads the header fields and checks them; false when block 0 cannot be
    // read.
    bool ReadHeader();
    // A block size whose blocks the page cache can lay out: a divisor or a
    // multiple of the file system's tile.
    bool IsUsableBlockSize(int32_t size) const;

    std::unique_ptr<TZadClientStorage> storage_;
    TZadStoragePageSite* site_ = nullptr;
    TZadEncryption* encryption_ = nullptr;
    bool fixed_block_size_ = false;
    bool damaged_ = false;
    // False while the header's block size is one no block can be read with.
    bool readable_ = false;
    int64_t file_blocks_ = 0;
    std::vector<uint8_t> first_buffer_;
    std::vector<uint8_t> second_buffer_;
};

}  // namespace zad
