#pragma once
// The page journal's file: the bytes a flush will overwrite or cut off,
// kept so that a flush cut short can be put back (page_journal.h says how
// it is used). A table's journal is "<table>.jnl" (".rjl" for the variant
// tables) in the table's folder; a single-file database's own journal is
// "<file>.cjl" beside the file. All integers little-endian.
//
//   header, 40 bytes
//   +0   u32  magic 0x4C4E4A5A
//   +4   u16  version: 1, or 2 when the journal names a commit record
//   +6   u16  flags: 1 = written with sync (a restore syncs as well)
//   +8   u16  file count F, at least 1
//   +10  u16  0
//   +12  u32  image count I
//   +16  i64  where the file table starts (T)
//   +24  i64  the journal's length L: the file is exactly this long
//   +32  u32  CRC-32 of bytes T .. L-1 (the file table and record name)
//   +36  u32  CRC-32 of bytes 0..35
//
//   I images, from byte 40 to T, in the order the flush writes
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
//   version 2 only, after the file table: the commit record the journal
//   defers to (commit_record_format.h)
//   +0     u8   name length n, 1..255
//   +1     n    the record's name in the journal's folder
//
// Whole or damaged, never half written. The journal is written into a file
// that has no name yet (TzfFileSystem::CreateUnnamedFile; a file system
// without unnamed files uses the work name "<name>~" in place of the name's
// last character; the folder's file system may give a spare of its own,
// spare_files.h), and only once every byte above is in it does the file get
// its name (PublishFile; with sync the bytes reach the disk before the name,
// and the name before the first page). The name is the completion mark: a
// flush that died before it left nothing at the name, and no page of it was
// written, since pages are written only after the journal got its name. So
// a journal found at its name was finished, and pages may have been written
// after it: when any check fails (a CRC, a count, a name, a length, a file
// cut short or longer than it says) it is damage, never an unfinished write.
// The CRCs together cover every byte of the file.

#include <cstdint>

namespace zad {

constexpr uint32_t kPageJournalMagic = 0x4C4E4A5A;
constexpr uint16_t kPageJournalVersion = 1;
// A journal that names a commit record.
constexpr uint16_t kPageJournalRecordVersion = 2;
constexpr uint16_t kPageJournalSynced = 1;

constexpr int32_t kPageJournalHeaderSize = 40;
constexpr int32_t kPageJournalMagicAt = 0;
constexpr int32_t kPageJournalVersionAt = 4;
constexpr int32_t kPageJournalFlagsAt = 6;
constexpr int32_t kPageJournalFileCountAt = 8;
constexpr int32_t kPageJournalImageCountAt = 12;
constexpr int32_t kPageJournalTableAt = 16;
constexpr int32_t kPageJournalLengthAt = 24;
constexpr int32_t kPageJournalTableCrcAt = 32;
constexpr int32_t kPageJournalHeaderCrcAt = 36;

constexpr int32_t kPageJournalImageHead = 14;
constexpr int32_t kPageJournalImageFileAt = 0;
constexpr int32_t kPageJournalImageOffsetAt = 2;
constexpr int32_t kPageJournalImageLengthAt = 10;
constexpr int32_t kPageJournalImageTrailer = 4;

constexpr int32_t kPageJournalMaxNameLength = 255;
constexpr int32_t kPageJournalMaxFiles = 0xFFFF;

}  // namespace zad
