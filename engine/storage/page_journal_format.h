#pragma once
// The page journal's file: the bytes a flush will overwrite or cut off,
// kept so that a flush cut short can be put back (page_journal.h says how
// it is used). A table's journal is "<table>.jnl" (".rjl" for the variant
// tables) in the table's folder; a single-file database's own journal is
// "<file>.cjl" beside the file. All integers little-endian.
//
//   two slots, 64 bytes each, at 0 and at 64, each
//   +0   u32  magic 0x4C4E4A5A
//   +4   u16  version 3
//   +6   u16  state: 0 idle (no flush in progress), 1 sealed
//   +8   u16  flags: 1 = written with sync (a restore syncs as well),
//             2 = names a commit record
//   +10  u16  file count F, at least 1 (0 when idle)
//   +12  u32  image count I
//   +16  i64  where the file table starts (T)
//   +24  i64  where the journal ends (L); the file may be longer
//   +32  u32  CRC-32 of bytes T .. L-1 (the file table and record name)
//   +36  24   zeros
//   +60  u32  CRC-32 of the slot's bytes 0..59
//
//   I images, from byte 128 to T, in the order the flush writes
//   +0     u16  file number, 0..F-1
//   +2     i64  offset in that file
//   +10    u32  length n, 1..kBeforeImagePiece
//   +14    n    the bytes as they were
//   +14+n  u32  CRC-32 of bytes +0 .. +13+n
//   Each image lies inside its file's old length.
//
//   file table, F entries, from T
//   +0     u8   name length n, 1..255
//   +1     n    the file's name in the journal's folder (Windows-1252; no
//               folder part, so a journal can touch nothing outside its
//               folder)
//   +1+n   i64  the file's length before the flush
//
//   with flag 2, after the file table: the commit record the journal
//   defers to (commit_record_format.h)
//   +0     u8   name length n, 1..255
//   +1     n    the record's name in the journal's folder
//
// A journal at its name was finished. It reaches its name in one of two
// ways, and in both no page is written before it is whole:
// - written whole, slots sealed, into a file that has no name yet
//   (TzfFileSystem::CreateUnnamedFile; a file system without such files
//   uses the work name, the name with its last character made "~") and
//   named only then (PublishFile; with sync its bytes reach the disk before
//   the name, and the name before the first page); deleted at the commit
//   point. So a flush that died before the name left nothing at it.
// - kept (a table's flush without sync, while the table is open): made
//   once, named with idle slots; each flush writes its images and table
//   from byte 128, then both slots sealed in one write, then its pages;
//   the commit point writes both slots idle in one write. A flush that died
//   before the sealed slots left them idle: its journal never began.
// The slots are read together: one whose CRC checks out is valid. Sealed
// when any valid slot says sealed (a write of the two that was cut leaves
// the first new and the second old; whichever way it went, the body was
// written before), idle when every valid slot says idle, damaged when none
// is valid. A sealed journal that fails any check (a CRC, a count, a name,
// a length, the file shorter than L) is damage, never an unfinished write.
// The CRCs together cover every byte of the journal.
//
// Versions 1 and 2, written in place by earlier versions of the program,
// are still read: a 40-byte header (magic, version, flags, file count, 0,
// image count, T, L, CRC of T..L-1, CRC of bytes 0..35) with the images
// from byte 40, version 2 naming a commit record. Whole, they are put
// back; one that fails a check counts as damaged too.

#include <cstdint>

namespace zad {

constexpr uint32_t kPageJournalMagic = 0x4C4E4A5A;
constexpr uint16_t kPageJournalVersion = 3;
constexpr uint16_t kPageJournalSynced = 1;
constexpr uint16_t kPageJournalNamesRecord = 2;
constexpr uint16_t kPageJournalIdle = 0;
constexpr uint16_t kPageJournalSealed = 1;

constexpr int32_t kPageJournalSlotSize = 64;
constexpr int32_t kPageJournalHeaderSize = 2 * kPageJournalSlotSize;
constexpr int32_t kPageJournalMagicAt = 0;
constexpr int32_t kPageJournalVersionAt = 4;
constexpr int32_t kPageJournalStateAt = 6;
constexpr int32_t kPageJournalFlagsAt = 8;
constexpr int32_t kPageJournalFileCountAt = 10;
constexpr int32_t kPageJournalImageCountAt = 12;
constexpr int32_t kPageJournalTableAt = 16;
constexpr int32_t kPageJournalLengthAt = 24;
constexpr int32_t kPageJournalTableCrcAt = 32;
constexpr int32_t kPageJournalSlotCrcAt = 60;

// Versions 1 and 2 (read only).
constexpr uint16_t kPageJournalOldVersion = 1;
constexpr uint16_t kPageJournalOldRecordVersion = 2;
constexpr int32_t kPageJournalOldHeaderSize = 40;
constexpr int32_t kPageJournalOldFlagsAt = 6;
constexpr int32_t kPageJournalOldFileCountAt = 8;
constexpr int32_t kPageJournalOldImageCountAt = 12;
constexpr int32_t kPageJournalOldTableAt = 16;
constexpr int32_t kPageJournalOldLengthAt = 24;
constexpr int32_t kPageJournalOldTableCrcAt = 32;
constexpr int32_t kPageJournalOldHeaderCrcAt = 36;

constexpr int32_t kPageJournalImageHead = 14;
constexpr int32_t kPageJournalImageFileAt = 0;
constexpr int32_t kPageJournalImageOffsetAt = 2;
constexpr int32_t kPageJournalImageLengthAt = 10;
constexpr int32_t kPageJournalImageTrailer = 4;

constexpr int32_t kPageJournalMaxNameLength = 255;
constexpr int32_t kPageJournalMaxFiles = 0xFFFF;

// A kept journal longer than this after its commit is cut back to its
// slots: one large flush does not hold its size while the table is open.
constexpr int64_t kPageJournalKeptLimit = int64_t{1} << 20;

}  // namespace zad
