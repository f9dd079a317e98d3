#pragma once
// Tables exchanged with dBase files: a relation written to a dBase III table
// file (".dbf", with a ".dbt" memo file when memo columns go out), and a
// dBase file (versions 03h, 83h, 8Bh, F5h) read into a new engine table.
//
// Table file (numbers little-endian):
//
//   0    1   version: 03h, 83h with a dBase III memo, 8Bh with a dBase IV
//            memo, F5h with a FoxPro memo (".fpt")
//   1    3   date of last change: year - 1900, month, day
//   4    4   record count (unsigned)
//   8    2   header length = 32 x field count + 33
//   10   2   record length = 1 + the sum of the field lengths
//   12   20  zero
//   32 x i   field descriptor i (i = 1..n), 32 bytes:
//              0   11  name, zero-padded
//              11  1   type letter C, N, F, L, D or M
//              12  4   position of the field in the record (from 1)
//              16  1   length
//              17  1   decimals
//              18  14  zero
//   hl - 1   1   0Dh, the end of the descriptors (an earlier 0Dh ends them too)
//   hl + (k - 1) x rl   record k: a flag byte (blank valid, "*" deleted),
//                       then the fields as text in descriptor order
//   at the end          1Ah
//
// Memo files, one memo in consecutive blocks from its first block on (the
// record's M field holds that block number in decimal):
//
//   dBase III  blocks of 512; block 0: the next free block (uint32 LE);
//              a memo's text runs to 00h or 1Ah, the rest of its last block
//              is 1Ah
//   dBase IV   blocks of 512; a memo block starts with 8 bytes whose bytes
//              4..7 give the length (uint32 LE)
//   FoxPro     block size in the file header's bytes 6..7 (big-endian; 0
//              means 64); a memo block starts with its type (bytes 0..3) and
//              its length (bytes 4..7, big-endian)
//
// Both directions go through the session's directory file system (the
// folder of the database, the folder beside a single-file database); the
// memo file lies beside its table file. Results are 0 or a positive engine
// message code, recorded in the session's services with its argument:
//   1    the dBase file cannot be opened (its name)
//   2    the dBase file cannot be read: a damaged header, or fewer records
//        than its count (its name)
//   3    a dBase file or the new table cannot be written or created (its name)
//   72   the table file exists already (its name)
//   114  stopped by the progress function (no argument)
//   129  the dBase version is none of the four
//   152  the table's columns do not fit a dBase III file
// and the session's own code when the table cannot be opened.

#include <cstdint>
#include <functional>
#include <string_view>

namespace zad {

class TZadLocalSession;

// Progress of an exchange: called with (records done, records in all) every
// (total / 20, at least 1) records and once more with (total, total) at the
// end. An answer of 1 stops it: an export erases its files, an import
// deletes its new table, and the result is 114.
using TZadDbaseProgress = std::function<int16_t(int32_t done, int32_t total)>;

// Writes the relation of that name (opened read-only for the export when it
// is not open) to fileName with the extension ".dbf". columnCount 0, a
// negative count or one above the relation's columns: every column;
// otherwise the first columnCount. Text of a level-1 table goes out in code
// page 850.
int16_t DatToDbf(TZadLocalSession& session, std::string_view tableName,
                 std::string_view fileName, int32_t columnCount,
                 const TZadDbaseProgress& progress = {});

// Makes a new table of that name (the extension ".dat") at the level from the
// dBase file (the extension ".DBF") and fills it; below level 2 the dBase
// texts are read as code page 850. After a failure no new table is left.
// The table is made and filled as "~<name>~" beside it and takes its name
// (memo file first, data file last) only once it is whole, so a process
// killed during the import leaves no table of the name or the whole one; a
// work table a killed import left is deleted by the next import of the name.
// Raises EZadException "Unknown field type in table: <letter>" for a field
// type other than C, N, F, L, D, M, before the table is made.
int16_t DbfToDat(TZadLocalSession& session, std::string_view dbaseFile,
                 std::string_view tableName, int16_t level,
                 const TZadDbaseProgress& progress = {});

}  // namespace zad
