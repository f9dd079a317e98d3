#pragma once
// The classic full-text index: two ordinary tables of the session that the
// core language builds and searches.
//
//   keyword table   column 1 the keyword (string or WideString; longer words
//                   are cut to it); column 2, when the table has more than two
//                   columns and column 2 is a SmallInt, the number of main
//                   records holding the word; a RecordId column, the
//                   keyword's number; index 1 on the keyword.
//   relation table  one record per (main record, keyword): two Link columns,
//                   column 1 the main record's RecordId, column 2 the
//                   keyword's number (a search takes them in either order, by
//                   the links' targets); an index on each link column. Its
//                   keyword-link index has the relation-table key layout:
//
//                     0  int32  the key buffer's record number
//                     4  Link   the keyword's RecordId (4 bytes, 5 with a null byte)
//                     +  int32  key type 25: the record number of the other side
//                     +  int16  the posting's mask (when the index has a third field)
//
// A build (ScanRecs) splits the texts of the field list's columns of every
// main record into words, collects them with their postings in a balanced
// tree, and writes both tables; adding one record (ScanRec) looks each word
// up in the keyword table directly. A search marks main record n as bit n - 1.
//
// Words. Wide texts (building, searching): a word character is a name
// character (letters, umlauts and ß, digits, "-", "_", "@") or one of the
// extra letters. Eight-bit texts (adding one record): a letter is a code
// 65..90, 97..122, 138, 140, 154, 156, 159, 181, 192..214, 216..246 or
// 248..255, or one of the extra letters. With HTML on, tags are skipped and
// entities decoded; an entity that decodes to a letter continues its word.
// The end of a column's text and of each of a memo's lines ends a word; the
// HTML state survives from one column and line to the next within a record.
// A string value that begins with "#" names a text file whose lines are
// scanned instead.
//
// Field lists are byte code: column references (185, u8 table, u16 column)
// and link paths (254, u8 n, n + 1 column triples) separated by 44. A list
// that does not follow this form stops the build where it stands: -14.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/engine_error.h"

namespace zad {

class IZadAccessor;
class TZadBitArray;
class TZadServices;

// Flags of a build or a record addition.
constexpr int32_t kFullTextIncremental = 1;    // load the existing keywords first
constexpr int32_t kFullTextKnownWords = 2;     // only words already keywords
constexpr int32_t kFullTextDirectIndex = 4;    // postings into the relation index, not records
constexpr int32_t kFullTextHtml = 8;           // tags skipped, entities decoded
constexpr int32_t kFullTextKeywordsOnly = 16;  // no scan: rewrite the keyword table

// Answers besides the engine's message codes.
constexpr int16_t kFullTextLocked = -104;          // a lock refused, or nothing to add
constexpr int16_t kFullTextNoRecordId = -201;      // the keyword table has no RecordId column
constexpr int16_t kFullTextBadRelation = -202;     // not open, or no relation table
constexpr int16_t kFullTextMissingBracket = -203;  // "(" without ")"
constexpr int16_t kFullTextTrailingText = -204;    // text after the expression
constexpr int16_t kFullTextBadFieldList = -14;
// A "#" file or a stop-word file asked for where files may not be read.
constexpr int16_t kFullTextFileRefused = -82;

constexpr int32_t kFullTextDefaultMemory = 1000000;
constexpr int32_t kFullTextPostingBytes = 16;
constexpr int32_t kFullTextRelationTables = 10;
// The engine's own full-text search takes digits and "_" as letters.
inline constexpr char kFullTextEngineLetters[] = "_0123456789";

// Progress of a build: (done, total).
using TFullTextProgress = std::function<void(int32_t done, int32_t total)>;

struct TFullTextOptions {
    int32_t Flags = 0;
    // A word in more main records than this is dropped; 0 or less: no limit.
    int32_t MaxFrequency = 0;
    // Characters that count as word characters besides the built-in ones.
    AnsiString ExtraLetters;
    // Sorted (StopWordLess), never indexed.
    std::vector<AnsiString> StopWords;
    // Postings are written out when their bytes exceed it; 0 or less: 1000000.
    int32_t MemoryLimit = 0;
    // The main table's SmallInt column whose value becomes each posting's
    // mask; 0 none.
    int32_t MaskColumn = 0;
    // Whether "#" files may be read (not inside stored expressions).
    bool AllowFiles = true;
};

// Builds the index of the main table: the relation table's record count, or
// a negative code.
int32_t FullTextBuild(TZadServices& services, int16_t mainTable, std::string_view fieldCode,
                      const TFullTextProgress& progress, std::string_view stopFieldCode,
                      const TFullTextOptions& options, int16_t keywordTable, int16_t relationTable);

// Adds the main accessor's current record: 0 or a negative code.
int16_t FullTextAddRecord(TZadServices& services, IZadAccessor& main, std::string_view fieldCode,
                          std::string_view stopFieldCode, const TFullTextOptions& options,
                          int16_t keywordTable, int16_t relationTable);

// Searches the text: the number of bits set, or a negative code. operators:
// empty, or AND, OR and NOT in this order (default ",", "+", "-").
int32_t FullTextSearch(TZadServices& services, int16_t mainTable, int16_t keywordTable,
                       std::u16string_view text, TZadBitArray& bits, int16_t mask,
                       std::span<const int16_t> relationTables, std::u16string_view operators,
                       std::string_view extraLetters);

// The order of stop-word lists: by the collation, letter case ignored.
bool StopWordLess(std::string_view a, std::string_view b);
// The file's lines (each at most 255 characters), sorted and without
// duplicates; empty for an empty name or a file that cannot be read.
std::vector<AnsiString> ReadStopWords(std::string_view fileName);

}  // namespace zad
