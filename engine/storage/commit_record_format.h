#pragma once
// The commit record's file (commit_record.h says how it is used):
// "Commit_<16 hex digits>.cmt" in the folder of the journals it names, made
// new for every commit. All integers little-endian.
//
//   +0     u32  magic 0x52435A5A
//   +4     u16  version 1
//   +6     u16  flags: 1 = written with sync
//   +8     u16  journal count J, at least 1
//   +10    u16  0
//   +12    u32  the record's length L, the CRC included
//   +16         J names, each
//               +0  u8  name length n, 1..255
//               +1  n   the journal's name in the record's folder
//                       (Windows-1252; no folder part)
//   +L-4   u32  CRC-32 of bytes 0 .. L-5
//
// It goes out in one write into a file without a name, which gets the
// record's name once it is whole (as a page journal does,
// page_journal_format.h), after every journal it names got its own: a
// record at its name was finished, and so were its journals. With sync the
// record reaches the disk before its name, and its folder (which holds the
// journals' names too) before the first page is written.

#include <cstdint>

namespace zad {

constexpr uint32_t kCommitRecordMagic = 0x52435A5A;
constexpr uint16_t kCommitRecordVersion = 1;
constexpr uint16_t kCommitRecordSynced = 1;
constexpr int32_t kCommitRecordHeadSize = 16;
constexpr int32_t kCommitRecordMagicAt = 0;
constexpr int32_t kCommitRecordVersionAt = 4;
constexpr int32_t kCommitRecordFlagsAt = 6;
constexpr int32_t kCommitRecordCountAt = 8;
constexpr int32_t kCommitRecordLengthAt = 12;
constexpr int32_t kCommitRecordCrcSize = 4;
constexpr int32_t kCommitRecordMaxNameLength = 255;
constexpr uint16_t kCommitRecordMaxJournals = 0xFFFF;
// Journals are named ".jnl" (".rjl" for the variant tables).
constexpr const char* kCommitRecordPrefix = "Commit_";
constexpr const char* kCommitRecordExtension = ".cmt";

}  // namespace zad
