#pragma once
// The compound file: a whole database in one file of fixed 8192-byte pages.
// Page p occupies bytes p x 8192 .. p x 8192 + 8191; integers are
// little-endian.
//
// Page 0, the header and the start of the chain table:
//
//   +0     u32  magic 0x39E47581
//   +4     i32  format version; above 1 is refused
//   +8     i32  reserved
//   +12    i32  page count of the file
//   +16    i32  size in bytes of the root directory
//   +20    i32  head of the free-page list, -1 when empty
//   +24    i32  change counter: +1 by every process that takes the write lock
//   +28    740  reserved
//   +768   10   lock area: only ever byte-range locked, never read
//   +778   1    a waiting writer's byte: only ever byte-range locked
//   +779   245  reserved, never read
//   +1024  4 x page count  chain table: entry p is the page that follows
//               page p in its chain (-1 ends a chain); free pages are linked
//               the same way from the free-list head
//
// The header and the chain table together are the chain file, a file of its
// own whose first page is page 0, whose size is 1024 + 4 x page count and
// whose further pages are linked through their own entries. Page 0 holds the
// first 1792 entries; the chain table grows into pages taken from the end of
// the file.
//
// Page 1 is the first page of the root directory. A directory is a file of
// 109-byte entries:
//
//   +0    80  name, NUL-terminated, at most 79 characters; empty: a free entry
//   +80   u8  flags: bit 0 a directory
//   +81   i64 size in bytes
//   +89   f64 creation time (days since 30.12.1899, local time)
//   +97   f64 modification time
//   +105  i32 first page of the chain; -1 no page yet; 0x80000000 freed entry
//
// A file is the pages of its chain in chain order, cut to its entry's size
// (the root directory's size is in the header, the chain file's follows from
// the page count).
//
// Far beyond the end, from byte 2^61 on, the share marks of the files inside
// are byte-range locked (compound_file_impl.h); nothing is stored there.
//
// Crash safety: pages reach the file only in steps written through a page
// journal beside it ("<file>.cjl", compound_file_impl.h), so a crash leaves
// the file as a step left it, and the next to lock it puts back a step cut
// short. Bytes 768..1023 of page 0 are never written after the file was
// made. Whatever is read is checked before it is used (the page count
// against the file's length, every chain and free-list link against the
// pages, entry sizes against their chains, name terminators; walks are
// bounded by the page count), and a damaged file is refused.

#include <cstdint>

namespace zad {

constexpr int32_t kCompoundPageSize = 8192;
constexpr uint32_t kCompoundMagic = 0x39E47581u;
constexpr int32_t kCompoundVersion = 1;

// Header fields.
constexpr int32_t kCompoundMagicOffset = 0;
constexpr int32_t kCompoundVersionOffset = 4;
constexpr int32_t kCompoundPageCountOffset = 12;
constexpr int32_t kCompoundRootSizeOffset = 16;
constexpr int32_t kCompoundFreeHeadOffset = 20;
constexpr int32_t kCompoundChangeCounterOffset = 24;
constexpr int32_t kCompoundHeaderReadLength = 28;

// The lock area of page 0: ten bytes, one per reading process.
constexpr int32_t kCompoundLockFirstByte = 768;
constexpr int32_t kCompoundLockByteCount = 10;
constexpr int32_t kCompoundLockEnd = kCompoundLockFirstByte + kCompoundLockByteCount;
// Held by a writer while it waits for the lock area: no reader takes a byte
// of it meanwhile, so readers that come and go cannot keep a writer out.
constexpr int32_t kCompoundWriterWaitsByte = kCompoundLockEnd;
// Page 0 is read around the lock area and the reserved bytes after it.
constexpr int32_t kCompoundChainTableOffset = 1024;

// Chain-table entries.
constexpr int32_t kChainEnd = -1;
// The entry of a page taken out of the middle of the free list; also the
// first page of a freed directory entry.
constexpr int32_t kChainTakenOut = INT32_MIN;

constexpr int32_t kChainFilePage = 0;
constexpr int32_t kRootDirectoryPage = 1;
// A new file: the chain file and the root directory.
constexpr int32_t kCompoundMinPageCount = 2;

// Directory entries.
constexpr int32_t kDirEntrySize = 109;
constexpr int32_t kDirEntryNameOffset = 0;
constexpr int32_t kDirEntryNameField = 80;
constexpr int32_t kDirEntryMaxNameLength = kDirEntryNameField - 1;
constexpr int32_t kDirEntryFlagsOffset = 80;
constexpr int32_t kDirEntrySizeOffset = 81;
constexpr int32_t kDirEntryCreatedOffset = 89;
constexpr int32_t kDirEntryModifiedOffset = 97;
constexpr int32_t kDirEntryFirstPageOffset = 105;
constexpr uint8_t kDirEntryFlagDirectory = 0x01;

// The byte of page p's chain entry in the chain file.
constexpr int64_t ChainEntryOffset(int32_t page) {
    return kCompoundChainTableOffset + int64_t{4} * page;
}

}  // namespace zad
