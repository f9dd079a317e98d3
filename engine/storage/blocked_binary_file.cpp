#include "engine/storage/blocked_binary_file.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/storage_length.h"
#include "engine/storage/zf_memory.h"

namespace zad {

TZadBlockedBinaryFile::TZadBlockedBinaryFile(std::unique_ptr<TZadClientStorage> storage)
    : storage_(std::move(storage)) {}

TZadBlockedBinaryFile::TZadBlockedBinaryFile(std::unique_ptr<TZadClientStorage> storage,
                                             int32_t fixedBlockSize)
    : block_size_(fixedBlockSize), storage_(std::move(storage)), fixed_block_size_(true) {}

TZadBlockedBinaryFile::~TZadBlockedBinaryFile() {
    Close();
}

int32_t TZadBlockedBinaryFile::LinkOf(const uint8_t* block) {
    return TzfMemory::ReadInteger(block, 0);
}

void TZadBlockedBinaryFile::SetLink(uint8_t* block, int32_t link) {
    TzfMemory::WriteInteger(block, 0, link);
}

bool TZadBlockedBinaryFile::IsUsableBlockSize(int32_t size) const {
    if (size < kBlockedFileHeaderSize || size > kMaxBlockSize) return false;
    const int32_t tile = storage_->FileSystem()->GetTileSize();
    if (tile <= 0) return false;
    return tile % size == 0 || size % tile == 0;
}

int16_t TZadBlockedBinaryFile::CreateFile() {
    if (!IsUsableBlockSize(block_size_)) return kBlockWriteFailed;
    try {
        storage_->SetPageSize(block_size_);
        storage_->CreateStorage();
        site_ = storage_->Site();
        first_buffer_.assign(static_cast<size_t>(block_size_), 0);
        second_buffer_.assign(static_cast<size_t>(block_size_), 0);
        first_free_ = 1;
        blocks_used_ = 0;
        file_blocks_ = 1;
        damaged_ = false;
        readable_ = true;
        // Block 0 is written whole, so the file starts with its full header
        // block and a data block never lands inside it.
        std::vector<uint8_t> header(static_cast<size_t>(block_size_), 0);
        TzfMemory::WriteInteger(header.data(), kBlockedFileFirstFreeOffset, first_free_);
        TzfMemory::WriteInteger(header.data(), kBlockedFileBlocksUsedOffset, blocks_used_);
        TzfMemory::WriteInteger(header.data(), kBlockedFileBlockSizeOffset, block_size_);
        site_->Allocate(0);
        site_->Write(header.data(), 0, 0, block_size_);
        return 0;
    } catch (const rtl::Exception&) {
        Close();
        return kBlockWriteFailed;
    }
}

int16_t TZadBlockedBinaryFile::Open(bool readOnly, bool exclusive) {
    try {
        // Any page size holds the 12 header bytes; the header's block size
        // then decides the real one.
        storage_->SetPageSize(fixed_block_size_ ? block_size_ : kDefaultBlobBlockSize);
        site_ = storage_->Open(readOnly, exclusive);
        damaged_ = false;
        if (!ReadHeader()) {
            Close();
            return kBlockReadFailed;
        }
        return 0;
    } catch (const rtl::Exception&) {
        Close();
        return kBlockReadFailed;
    }
}

bool TZadBlockedBinaryFile::ReadHeader() {
    uint8_t header[kBlockedFileHeaderSize];
    // The storage reads the rest of its last tile as zeros; the file's own
    // end decides which blocks are there.
    int64_t length = 0;
    try {
        length = StorageFileLength(*storage_);
        if (length < kBlockedFileHeaderSize) return false;
        site_->Load(0);
        site_->Read(0, header, 0, kBlockedFileHeaderSize);
    } catch (const rtl::Exception&) {
        return false;
    }
    first_free_ = TzfMemory::ReadInteger(header, kBlockedFileFirstFreeOffset);
    blocks_used_ = TzfMemory::ReadInteger(header, kBlockedFileBlocksUsedOffset);
    if (!fixed_block_size_) {
        block_size_ = TzfMemory::ReadInteger(header, kBlockedFileBlockSizeOffset);
        if (block_size_ == 0) block_size_ = kDefaultBlobBlockSize;
    }
    readable_ = IsUsableBlockSize(block_size_);
    if (!readable_) {
        // Beyond the stored limit, or blocks the page cache cannot lay out:
        // nothing of the file can be read safely.
        damaged_ = true;
        first_buffer_.clear();
        second_buffer_.clear();
        return true;
    }
    if (storage_->PageSize() != block_size_) {
        site_->Release();
        storage_->SetPageSize(block_size_);
    }
    first_buffer_.assign(static_cast<size_t>(block_size_), 0);
    second_buffer_.assign(static_cast<size_t>(block_size_), 0);
    file_blocks_ = length / block_size_;
    if (first_free_ < 0 || first_free_ > file_blocks_) damaged_ = true;
    // A value that would make allocation run into the header or past the
    // largest block number is damage, and so are blocks in use that the file
    // does not hold: it was cut short (ScanBlocks still reports what is
    // there).
    if (blocks_used_ < 0 || blocks_used_ > kMaxBlockNo || blocks_used_ >= file_blocks_) {
        damaged_ = true;
    }
    return true;
}

void TZadBlockedBinaryFile::Close() {
    if (!storage_->IsOpen()) return;
    first_buffer_.clear();
    second_buffer_.clear();
    site_ = nullptr;
    storage_->Close();
}

void TZadBlockedBinaryFile::Flush() {
    if (storage_->IsOpen()) storage_->Flush();
}

int16_t TZadBlockedBinaryFile::Clear() {
    if (!readable_) return kFileDamaged;
    try {
        site_->Release();
        storage_->SetPageCount(1);
        std::vector<uint8_t> header(static_cast<size_t>(block_size_), 0);
        site_->Allocate(0);
        site_->Write(header.data(), 0, 0, block_size_);
    } catch (const rtl::Exception&) {
        return kBlockWriteFailed;
    }
    first_free_ = 1;
    blocks_used_ = 0;
    file_blocks_ = 1;
    return WriteHeader();
}

int16_t TZadBlockedBinaryFile::Refresh() {
    try {
        site_->Release();
        storage_->Refresh();
    } catch (const rtl::Exception&) {
        return kBlockReadFailed;
    }
    return ReadHeader() ? 0 : kBlockReadFailed;
}

int16_t TZadBlockedBinaryFile::DiscardChanges() {
    try {
        site_->Release();
        storage_->DiscardChanges();
    } catch (const rtl::Exception&) {
        return kBlockReadFailed;
    }
    return ReadHeader() ? 0 : kBlockReadFailed;
}

void TZadBlockedBinaryFile::ReopenFile() {
    site_->Release();
    storage_->ReopenShared();
}

int16_t TZadBlockedBinaryFile::ReadBlock(int32_t n, uint8_t* buffer) {
    if (!readable_ || n < 0) return kBlockReadFailed;
    if (n >= file_blocks_) {
        // The header or a link names a block the file was cut before.
        MarkDamaged();
        return kFileDamaged;
    }
    try {
        site_->Load(n);
        site_->Read(0, buffer, 0, block_size_);
    } catch (const rtl::Exception&) {
        return kBlockReadFailed;
    }
    if (encryption_ != nullptr && n > 0) {
        encryption_->Decrypt(buffer, static_cast<size_t>(block_size_));
    }
    return 0;
}

int16_t TZadBlockedBinaryFile::WriteBlock(int32_t n, uint8_t* buffer) {
    if (!readable_ || n < 1) return kBlockWriteFailed;
    if (encryption_ != nullptr) encryption_->Encrypt(buffer, static_cast<size_t>(block_size_));
    int16_t result = 0;
    try {
        site_->Allocate(n);
        site_->Write(buffer, 0, 0, block_size_);
        file_blocks_ = std::max<int64_t>(file_blocks_, int64_t{n} + 1);
    } catch (const rtl::Exception&) {
        result = kBlockWriteFailed;
    }
    if (encryption_ != nullptr) encryption_->Decrypt(buffer, static_cast<size_t>(block_size_));
    return result;
}

int16_t TZadBlockedBinaryFile::WriteHeader() {
    if (!readable_) return kBlockWriteFailed;
    uint8_t header[kBlockedFileHeaderSize];
    TzfMemory::WriteInteger(header, kBlockedFileFirstFreeOffset, first_free_);
    TzfMemory::WriteInteger(header, kBlockedFileBlocksUsedOffset, blocks_used_);
    TzfMemory::WriteInteger(header, kBlockedFileBlockSizeOffset, block_size_);
    try {
        site_->Allocate(0);
        site_->Write(header, 0, 0, kBlockedFileHeaderSize);
    } catch (const rtl::Exception&) {
        return kBlockWriteFailed;
    }
    return 0;
}

int32_t TZadBlockedBinaryFile::AllocateBlock(uint8_t* buffer, bool last, TChainWalk& chain) {
    const int32_t f = first_free_;
    if (f > kMaxBlockNo) return kFileFull;
    if (f > blocks_used_) {
        // Free list empty: append. The chain's next block is the one after.
        const int32_t n = blocks_used_ + 1;
        if (!last && n + 1 > kMaxBlockNo) return kFileFull;
        SetLink(buffer, last ? kLastBlockLink : n + 1);
        const int16_t written = WriteBlock(n, buffer);
        if (written < 0) return written;
        blocks_used_ = n;
        first_free_ = blocks_used_ + 1;
        return n;
    }
    if (f < 1) {
        // A free list that leads into the header would overwrite it.
        MarkDamaged();
        return kFileDamaged;
    }
    if (!chain.Enter(f)) {
        // Block f went to this chain already; writing it again would lose
        // what it holds.
        MarkDamaged();
        return kFileDamaged;
    }
    const int16_t read = ReadBlock(f, SecondBuffer());
    if (read < 0) return read;
    const int32_t nextFree = LinkOf(SecondBuffer());
    if (nextFree == f) {
        // The next allocation would take this block again, from whichever
        // chain, and write over it.
        MarkDamaged();
        return kFileDamaged;
    }
    SetLink(buffer, last ? kLastBlockLink : nextFree);
    const int16_t written = WriteBlock(f, buffer);
    if (written < 0) return written;
    if (nextFree < 1) {
        first_free_ = blocks_used_ + 1;
        MarkDamaged();
        return kFileDamaged;
    }
    first_free_ = nextFree;
    return f;
}

int16_t TZadBlockedBinaryFile::ScanBlocks(std::vector<TZadBlockInfo>& records, int32_t& firstFree) {
    records.clear();
    firstFree = first_free_;
    if (!readable_) return kBlockReadFailed;
    const int32_t n =
        static_cast<int32_t>(std::min<int64_t>(std::max(blocks_used_, 0), file_blocks_ - 1));
    std::vector<TZadBlockInfo> scanned;
    scanned.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int32_t block = 1; block <= n; ++block) {
        const int16_t read = ReadBlock(block, FirstBuffer());
        if (read < 0) return read;
        TZadBlockInfo info;
        info.Link = LinkOf(FirstBuffer());
        GetBlockInfo(info);
        scanned.push_back(info);
    }
    records = std::move(scanned);
    return n < blocks_used_ ? 1 : 0;
}

}  // namespace zad
