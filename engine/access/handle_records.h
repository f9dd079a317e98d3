#pragma once
// The fixed-layout records the handle interface passes, as byte offsets.
// ANSI texts are Windows-1252, zero-terminated, in fields one byte longer
// than their maximum; wide texts are zero-terminated UTF-16 (little-endian
// code units). Integers are little-endian. Records are written zeroed first,
// so bytes nothing fills go out as zeros.
//
// Check constraint (556 bytes):
//     0   2  int16, not set
//     2  41  constraint name (40 characters)
//    44 512  wide condition text (255 characters)
//
// Full-text index (1106 bytes):
//     0   41  index name
//    41 1024  indexed column names joined by ","
//  1065   41  dictionary table name
//
// Foreign key (604 bytes):
//     0  41  constraint name
//    41  45  parent table name (44 characters)
//    86 256  parent column names joined by ","
//   342 256  child column names joined by ","
//   598   2  update action (a copy; readers use 600)
//   600   2  update action
//   602   2  delete action: 0 reject, 1 set null, 2 set default, 3 cascade
//
// Table information (268 bytes):
//     0 256  the table's data file name
//   256   2  table level
//   258   4  language driver name (3 characters)
//   262   1  flag byte of the data file header
//   263   1  not set
//   264   4  int32 capacity of the data file header
//
// Column information (568 bytes): TZadColumnDescription (field_values.h).
//
// Session information (692 bytes):
//     0 257  session text (default "AUTO")
//   257 128  private directory (127 characters)
//   385   3  not set
//   388   4  int32 session identifier
//   392  41  user name (default "Undefined")
//   433 257  second session text
//   690   2  not set
//
// Keyword filter (1636 bytes, all wide):
//     0  90  relation name (44 characters): the Relation column through
//            which the keyword table is linked
//    90 512  names of linked tables, each zero-terminated, ended by an
//            empty name
//   602 512  the search words
//  1114 512  the characters that count as word characters besides letters
//  1626   8  empty
//  1634   2  int16 0

#include <cstddef>

namespace zad {

// Check constraint.
constexpr size_t kCheckRecordSize = 556;
constexpr size_t kCheckNameOffset = 2;
constexpr size_t kCheckNameLength = 40;
constexpr size_t kCheckConditionOffset = 44;
constexpr size_t kCheckConditionLength = 255;  // wide characters

// Full-text index.
constexpr size_t kFulltextRecordSize = 1106;
constexpr size_t kFulltextNameOffset = 0;
constexpr size_t kFulltextNameLength = 40;
constexpr size_t kFulltextColumnsOffset = 41;
constexpr size_t kFulltextColumnsLength = 1023;
constexpr size_t kFulltextDictionaryOffset = 1065;
constexpr size_t kFulltextDictionaryLength = 40;

// Foreign key.
constexpr size_t kForeignKeyRecordSize = 604;
constexpr size_t kForeignKeyNameOffset = 0;
constexpr size_t kForeignKeyNameLength = 40;
constexpr size_t kForeignKeyParentOffset = 41;
constexpr size_t kForeignKeyParentLength = 44;
constexpr size_t kForeignKeyParentColumnsOffset = 86;
constexpr size_t kForeignKeyChildColumnsOffset = 342;
constexpr size_t kForeignKeyColumnsLength = 255;
constexpr size_t kForeignKeyUpdateCopyOffset = 598;
constexpr size_t kForeignKeyUpdateOffset = 600;
constexpr size_t kForeignKeyDeleteOffset = 602;

// Table information.
constexpr size_t kTableInfoSize = 268;
constexpr size_t kTableInfoFileOffset = 0;
constexpr size_t kTableInfoFileLength = 255;
constexpr size_t kTableInfoLevelOffset = 256;
constexpr size_t kTableInfoDriverOffset = 258;
constexpr size_t kTableInfoDriverLength = 3;
constexpr size_t kTableInfoFlagOffset = 262;
constexpr size_t kTableInfoCapacityOffset = 264;

// Column information.
constexpr size_t kColumnInfoSize = 568;

// Session information.
constexpr size_t kSessionInfoSize = 692;
constexpr size_t kSessionInfoTextOffset = 0;
constexpr size_t kSessionInfoTextLength = 256;
constexpr size_t kSessionInfoDirectoryOffset = 257;
constexpr size_t kSessionInfoDirectoryLength = 127;
constexpr size_t kSessionInfoIdOffset = 388;
constexpr size_t kSessionInfoUserOffset = 392;
constexpr size_t kSessionInfoUserLength = 40;
constexpr size_t kSessionInfoText2Offset = 433;
constexpr size_t kSessionInfoText2Length = 256;

// Keyword filter (lengths in wide characters).
constexpr size_t kKeywordFilterSize = 1636;
constexpr size_t kKeywordRelationOffset = 0;
constexpr size_t kKeywordRelationLength = 44;
constexpr size_t kKeywordTablesOffset = 90;
constexpr size_t kKeywordTablesLength = 255;
constexpr size_t kKeywordWordsOffset = 602;
constexpr size_t kKeywordWordsLength = 255;
constexpr size_t kKeywordCharactersOffset = 1114;
constexpr size_t kKeywordCharactersLength = 255;
constexpr size_t kKeywordTailOffset = 1634;

}  // namespace zad
