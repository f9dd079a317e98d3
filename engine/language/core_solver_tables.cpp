// The interpreter's table, record and bookmark built-ins (family 0xCB) and
// the table operations behind them: finding records through an index,
// access orders, column descriptions, the RecordId counter, bookmark sets
// exchanged with array variables, the classic full-text marking, relation
// tables, and the bit-array operation of the misc family.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/language/array_variable.h"
#include "engine/language/byte_code.h"
#include "engine/language/column_defs.h"
#include "engine/language/core_solver.h"
#include "engine/language/easy_object_classes.h"
#include "engine/language/engine_table.h"
#include "engine/language/full_text_scanner.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/variable_store.h"
#include "engine/storage/bit_array.h"
#include "engine/storage/bookmark_list.h"
#include "engine/storage/collation.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/index_file.h"
#include "engine/storage/zf_memory.h"

namespace zad {

namespace {

// SetAccessByName passes 255 with flag 0 for physical order and 254 with flag 1 for bookmark
// order. A real index goes with kIndexOrderFlag and its own slot number.
constexpr int16_t kPhysicalAccessIndex = 255;
constexpr int16_t kBookmarkAccessIndex = 254;
constexpr int32_t kIndexOrderFlag = 2;
// Both values are negative, so they can't collide with index slots, which count from 0 up.
// SetAccessByName takes other negative results as negated message numbers.
constexpr int16_t kAccessNumber = -1;     // "Nummer": physical order
constexpr int16_t kAccessBookmarks = -2;  // "Markierung": bookmark order
constexpr int16_t kMsgIndexNotFound = 6;  // "Index "%s" nicht vorhanden"
constexpr int16_t kMsgTableMissing = 88;  // "Tabelle "%s" nicht gefunden"
constexpr int16_t kRecordReferenceKey = 25;
// Indexed directly by the column type. The string must hold a letter for each type number up to
// kLastColumnType, because ColumnTypeText checks that bound and not the string's length.
constexpr char kColumnTypeLetters[] = "CSIFBJDMANLPRZ??GTWYHU";

// Error text for a table that has no usable name: 7 becomes "#7".
WideString NumberText(int64_t n) {
    return rtl::AnsiToWide("#" + std::to_string(n));
}

bool IsMarkArrayType(uint16_t type) {
    return type == kVariantInteger || type == kVariantReal || type == kVarTypeMarks;
}

// The language's name of a value type; Bit is the mark arrays' type.
WideString ValueTypeName(uint16_t type) {
    if (type == kVarTypeMarks) return u"Bit";
    return EasyTypeName(static_cast<int16_t>(type));
}

// The places of a relation-table key in an index: the link (master
// RecordId), the record number of the other side (key type 25), the mask.
struct TRelationKeyPlaces {
    int32_t Link = 0;
    int32_t Other = 0;
    int32_t Mask = -1;

    // Works out byte offsets from the field lengths. Bytes 0 to 3 of a key hold the index entry's
    // own record number, so the first field starts at 4. With lengths 5, 4 and 2 the places are
    // Link 4, Other 9 and Mask 13. False means that the index doesn't have the expected shape and
    // the offsets must not be used.
    bool Read(const TZadIndexFile& index) {
        const int l1 = index.KeyFieldLength(1);
        const int l2 = index.KeyFieldLength(2);
        if (l1 < 4 || l2 < 4 || index.KeyFieldType(2) != kRecordReferenceKey) return false;
        Link = 4;
        Other = 4 + l1;
        if (Other + l2 > index.KeyBufferSize()) return false;
        const int l3 = index.KeyFieldLength(3);
        // The mask field is optional. Without it Mask stays -1, and MarkRelated then treats each
        // link as having kind 0.
        if (l3 >= 2 && index.KeyFieldNumber(3) != 0 && Other + l2 + l3 <= index.KeyBufferSize()) {
            Mask = Other + l2;
        }
        return true;
    }
};

}  // namespace

// ---- Operations on tables ------------------------------------------------------------

IZadAccessor* TZadCoreSolver::TableAccessor(int16_t table) {
    // Reports kErrBadTable itself when the accessor or its relation is absent, so callers return
    // on null without setting another error. A non-null answer has a relation that can be
    // dereferenced.
    IZadAccessor* accessor = GetAccessor(table);
    if (accessor == nullptr || accessor->GetRelation() == nullptr) {
        SetError(kErrBadTable, NumberText(table));
        return nullptr;
    }
    return accessor;
}

// Turns the comma-separated search text into an index key and looks that key up. The answer is the
// record number, 0 when nothing is found, or -1 with a silent stop when the text can't be made
// into a key. An empty index name means the index of the current access.
int32_t TZadCoreSolver::FindRecordByIndex(int16_t table, std::u16string_view searched, int32_t mode,
                                          std::u16string_view indexName) {
    IZadAccessor* accessor = TableAccessor(table);
    if (accessor == nullptr) return 0;
    TZadRelation& relation = *accessor->GetRelation();
    int16_t n = -1;
    if (!indexName.empty()) {
        const AnsiString name = rtl::WideToAnsi(indexName);
        // The upper limit is inclusive. Slots without an index file are skipped, and names are
        // compared by collation, not byte by byte.
        for (int16_t slot = relation.GetFirstIndexNumber(); slot <= relation.GetIndexCount();
             ++slot) {
            TZadIndexFile* file = relation.GetIndexFile(slot);
            if (file != nullptr && CollateCompare(file->IndexName(), name) == 0) {
                n = slot;
                break;
            }
        }
        if (n < 0) {
            SetError(kMsgIndexNotFound, indexName);
            return 0;
        }
    } else {
        n = accessor->GetIndexNumber();
    }
    if (!relation.EnsureIndexLoaded(n)) return 0;
    TZadIndexFile* file = relation.GetIndexFile(n);
    if (file == nullptr) return 0;
    std::vector<uint8_t> search(static_cast<size_t>(file->KeyBufferSize()));
    if (relation.KeyFromText(n, searched, search.data(), u',', 0) < 0) {
        SetError(kSilentStop);
        return -1;
    }
    // FindKey writes the entry it lands on into the buffer it is given. It gets a copy so that the
    // searched key is still there for the IsKeyHit comparison.
    std::vector<uint8_t> found = search;
    if (accessor->GetRecordCount() <= 0 || file->FindKey(found.data()) != 0) return 0;
    // With mode 0 the entry FindKey lands on is accepted as it is. In other modes its key fields
    // must also match the searched ones, or the answer is 0.
    if (mode != 0 && !relation.IsKeyHit(search.data(), found.data(), file->KeyFields())) return 0;
    // The first four bytes of an index key are the record number.
    return TzfMemory::ReadInteger(found.data(), 0);
}

// Resolves the text to one number and then switches the accessor by its sign: 0 and above is an
// index slot, -1 physical order, -2 bookmark order. The return value is read back from the
// accessor after the switch.
int16_t TZadCoreSolver::SetAccessByName(int16_t table, std::u16string_view access) {
    IZadAccessor* accessor = TableAccessor(table);
    if (accessor == nullptr) return 0;
    TZadRelation& relation = *accessor->GetRelation();
    const AnsiString text = rtl::WideToAnsi(access);
    int16_t n;
    // Engine tables parse the access text themselves. For other relations the two reserved words
    // are tried before the text is taken as an index file name, so an index with one of those
    // names can't be reached here.
    if (IZadEngineTable* engine = AsEngineTable(&relation)) {
        n = engine->ParseAccessText(text);
    } else if (CollateCompare(text, "Markierung") == 0) {
        n = kAccessBookmarks;
    } else if (CollateCompare(text, "Nummer") == 0) {
        n = kAccessNumber;
    } else {
        n = relation.IndexNumberOfFile(text);
    }
    if (n >= 0) {
        accessor->SetAccess(kIndexOrderFlag, n);
    } else if (n == kAccessNumber) {
        accessor->SetAccess(0, kPhysicalAccessIndex);
    } else if (n == kAccessBookmarks) {
        accessor->SetAccess(1, kBookmarkAccessIndex);
    } else {
        // What is left is a negated message number: -6 is reported as message 6, with the access
        // text as its argument. The accessor keeps its former order.
        SetError(static_cast<int16_t>(-n), access);
    }
    return accessor->GetIndexNumber();
}

// Builds the type text in steps chosen by options: below 2 the letter alone, from 2 on with the
// length, digits or precision, above 4 also ",N" for a column with a null indicator. A column of
// length 30 with options 5 gives its letter followed by " 30,N". An unknown table or column gives
// an empty text, not an error.
int16_t TZadCoreSolver::ColumnTypeText(int16_t table, int32_t column, TZadVariant& result,
                                       int32_t options) {
    TZadRelation* relation = GetRelation(table);
    if (relation == nullptr || column < 1 || column > relation->GetColumnCount()) {
        result.SetString(u"");
        return 0;
    }
    const TZadColumnDef& def = *relation->GetColumnDef(column);
    AnsiString text(
        1, def.Type >= 0 && def.Type <= kLastColumnType ? kColumnTypeLetters[def.Type] : '?');
    if (options >= 2) {
        // Stays -1 for column types without a size, and then no number is appended. A size of 0 is
        // still written.
        int32_t number = -1;
        if (const auto* s = dynamic_cast<const TZadStringColumnDef*>(&def);
            s != nullptr && (def.Type == kColumnString || def.Type == kColumnWideString)) {
            number = s->GetLength();
        } else if (const auto* f = dynamic_cast<const TZadNumberColumnDef*>(&def);
                   f != nullptr && def.Type == kColumnFloat) {
            number = f->Digits;
        } else if (const auto* t = dynamic_cast<const TZadTimeColumnDef*>(&def);
                   t != nullptr && def.Type == kColumnTime) {
            number = t->Precision;
        }
        if (number >= 0) {
            AnsiString digits = std::to_string(number);
            // Pads with blanks on the left to three places, so 5 becomes "  5". Longer numbers are
            // kept whole.
            if (digits.size() < 3) digits.insert(0, 3 - digits.size(), ' ');
            text += digits;
        }
    }
    if (options > 4 && relation->ColumnHasNullIndicator(column)) text += ",N";
    result.SetString(rtl::AnsiToWide(text));
    return 0;
}

// A nonzero value sets the RecordId counter and answers 0; value 0 reads the counter. Tables that
// aren't engine tables or have no RecordId column answer 0 without an error.
int32_t TZadCoreSolver::AutoIncValue(int16_t table, int32_t value, bool evaluate) {
    if (!evaluate) return 0;
    TZadRelation* relation = GetRelation(table);
    if (relation == nullptr || AsEngineTable(relation) == nullptr ||
        !relation->HasRecordIdColumn()) {
        return 0;
    }
    // Reading the counter is bracketed by BeginWrite and EndWrite just like setting it. After a
    // successful BeginWrite both branches must reach EndWrite, so don't return between them.
    if (relation->BeginWrite() < 0) return 0;
    int32_t answer = 0;
    if (value != 0) {
        // The counter is given the number before the requested one: 100 is passed on as 99.
        relation->AdjustNextRecordId(value - 1);
    } else {
        answer = relation->GetNextRecordId();
    }
    relation->EndWrite();
    return answer;
}

int32_t TZadCoreSolver::LastRecordId(int16_t table) {
    TZadRelation* relation = GetRelation(table);
    if (relation == nullptr) return 0;
    // The counter names the next id, so the last one is one less. The clamp turns a counter of 0
    // into 0 instead of -1.
    return std::max(relation->GetNextRecordId() - 1, 0);
}

// ---- Bookmarks and arrays ------------------------------------------------------------

int16_t TZadCoreSolver::CheckMarkArray(int32_t variable) {
    TZadVariables& variables = Variables();
    if (!variables.IsArray(variable)) return kErrArrayExpected;
    const uint16_t type = variables.GetSlotType(variables.Resolve(variable));
    if (IsMarkArrayType(type)) return 0;
    LastErrorText = ValueTypeName(type) + u" -> " + ValueTypeName(kVariantInteger) + u"/" +
                    ValueTypeName(kVariantReal) + u"/" + ValueTypeName(kVarTypeMarks);
    return kErrTypeMismatch;
}

namespace {

// Null when the variable isn't an array variable, so callers must test the result.
TZadArrayVariable* MarkArray(TZadVariables& variables, int32_t variable) {
    return dynamic_cast<TZadArrayVariable*>(variables.GetVariable(variable));
}

}  // namespace

int16_t TZadCoreSolver::PutMarksFromArray(int32_t variable, int16_t table, bool evaluate) {
    if (const int16_t status = CheckMarkArray(variable); status != 0 || !evaluate) return status;
    IZadAccessor* accessor = GetAccessor(table);
    if (accessor == nullptr || !IsValidTable(table)) {
        LastErrorText = NumberText(table);
        return kMsgTableMissing;
    }
    TZadArrayVariable* array = MarkArray(Variables(), variable);
    if (array == nullptr) return kErrArrayExpected;
    TZadBookmarkList& bookmarks = accessor->GetBookmarks();
    // A bit array replaces the bookmarks. For integer and real arrays the list isn't emptied
    // first, so the existing bookmarks stay in it.
    if (array->Type == kVarTypeMarks) bookmarks.Clear();
    return array->ExportMarks(bookmarks);
}

// The opposite direction to PutMarksFromArray: the array takes over the table's bookmarks, and the
// bookmark list is the source.
int16_t TZadCoreSolver::GetMarksToArray(int32_t variable, int16_t table, bool evaluate) {
    const int16_t status = CheckMarkArray(variable);
    if (status != 0) return status;
    if (!evaluate) return 0;
    IZadAccessor* accessor = GetAccessor(table);
    if (accessor == nullptr || !IsValidTable(table)) return kMsgTableMissing;
    TZadArrayVariable* array = MarkArray(Variables(), variable);
    if (array == nullptr) return kErrArrayExpected;
    return array->ImportMarks(accessor->GetBookmarks());
}

// Keeps the bookmarks that the array also holds. With bookmarks 3, 5, 9 and an array of 5 and 9,
// record 3 is dropped. The array itself isn't changed.
int16_t TZadCoreSolver::AndMarksWithArray(int32_t variable, int16_t table, bool evaluate) {
    if (const int16_t status = CheckMarkArray(variable); status != 0 || !evaluate) return status;
    IZadAccessor* accessor = GetAccessor(table);
    if (accessor == nullptr || !IsValidTable(table)) {
        LastErrorText = NumberText(table);
        return kMsgTableMissing;
    }
    TZadArrayVariable* array = MarkArray(Variables(), variable);
    if (array == nullptr) return kErrArrayExpected;
    TZadBookmarkList held;
    array->ExportMarks(held);
    TZadBookmarkList& bookmarks = accessor->GetBookmarks();
    // Runs from the top down because Delete closes the gap: going upwards would skip the item that
    // moves into the freed slot. Slots with values of 0 or less are left alone.
    for (int32_t slot = bookmarks.Top() - 1; slot >= 0; --slot) {
        const int32_t r = bookmarks.GetItem(slot);
        if (r > 0 && held.IndexOf(r) < 0) bookmarks.Delete(slot);
    }
    return 0;
}

// Takes the bookmarked records out of the array, then makes what is left the new bookmarks. With
// 2, 4, 6 in the array and 4, 9 bookmarked, 2 and 6 remain. Both the array and the bookmark list
// are changed.
int16_t TZadCoreSolver::NotMarksWithArray(int16_t table, int32_t variable, bool evaluate) {
    if (const int16_t status = CheckMarkArray(variable); status != 0 || !evaluate) return status;
    IZadAccessor* accessor = GetAccessor(table);
    if (accessor == nullptr || !IsValidTable(table)) {
        LastErrorText = NumberText(table);
        return kMsgTableMissing;
    }
    TZadArrayVariable* array = MarkArray(Variables(), variable);
    if (array == nullptr || array->Value() == nullptr) return kErrArrayExpected;
    TZadBookmarkList& bookmarks = accessor->GetBookmarks();
    std::vector<uint8_t>& data = array->Value()->Data();
    // The range test comes before the narrowing cast. Without it an array value of 4294967297
    // would become 1 and match record 1.
    const auto bookmarked = [&bookmarks](int64_t r) {
        return r > 0 && r <= std::numeric_limits<int32_t>::max() &&
               bookmarks.IndexOf(static_cast<int32_t>(r)) >= 0;
    };
    if (array->Type == kVarTypeMarks) {
        // The set bits that were bookmarked go; the rest become the bookmarks.
        const int64_t last = std::min<int64_t>(array->GetBound(1), int64_t{8} * data.size() - 1);
        for (int64_t r = 1; r <= last; ++r) {
            if (bookmarked(r))
                data[static_cast<size_t>(r / 8)] &= static_cast<uint8_t>(~(1u << (r % 8)));
        }
    } else {
        // Entries up to the first 0 that are bookmarked become -1.
        for (size_t at = 0; at + 8 <= data.size(); at += 8) {
            if (array->Type == kVariantInteger) {
                int64_t value = 0;
                std::memcpy(&value, data.data() + at, 8);
                if (value == 0) break;
                if (bookmarked(value)) {
                    value = -1;
                    std::memcpy(data.data() + at, &value, 8);
                }
            } else {
                double value = 0;
                std::memcpy(&value, data.data() + at, 8);
                if (value == 0.0) break;
                // Real entries are matched by their rounded value, so 3.6 stands for record 4.
                const double rounded = std::round(value);
                if (std::isfinite(rounded) && bookmarked(static_cast<int64_t>(rounded))) {
                    value = -1.0;
                    std::memcpy(data.data() + at, &value, 8);
                }
            }
        }
    }
    // Cleared only now, because the loops above still look records up in this list.
    bookmarks.Clear();
    return array->ExportMarks(bookmarks);
}

// Copies the raw bytes of the current record into a Real array, or back from it. The type check
// comes before the executing test, so a wrong variable is reported without a run.
int16_t TZadCoreSolver::RecordVariableCopy(bool executing, int32_t variable, bool toVariable,
                                           int16_t table) {
    TZadVariables& variables = Variables();
    const int32_t slot = variables.Resolve(variable);
    if (variables.GetSlotType(slot) != kVariantReal) return kErrTypeMismatch;
    if (!executing) return 0;
    IZadAccessor* accessor = GetAccessor(table);
    TZadRelation* relation = accessor != nullptr ? accessor->GetRelation() : nullptr;
    if (relation == nullptr || !relation->IsOpen()) return kErrSyntax;
    const auto size = static_cast<size_t>(std::max(relation->GetRecordSize(), 0));
    std::vector<uint8_t> record(size);
    accessor->CopyRecordTo(record.data());
    if (toVariable)
        return static_cast<int16_t>(
            std::max<int32_t>(variables.CopyBufferToArray(slot, record), INT16_MIN));
    // Starts as a copy of the current record, so bytes the array doesn't overwrite keep their
    // value. The untouched original is needed below to restore the memo and blob fields.
    std::vector<uint8_t> bytes = record;
    const int16_t copied = variables.CopyArrayToBuffer(slot, bytes);
    // Returning here leaves the accessor's record as it was, since the buffer is handed over only
    // at the end.
    if (copied < 0) return copied;
    // Memo, blob and wide-memo fields hold references to chains the record
    // owns: they keep their values, or two records would share one chain.
    for (int32_t column = 1; column <= relation->GetColumnCount(); ++column) {
        const int16_t type = relation->GetColumnType(column);
        if (type != kColumnMemo && type != kColumnBlob && type != kColumnWideMemo) continue;
        const TZadColumnDef& def = *relation->GetColumnDef(column);
        const auto from = static_cast<size_t>(def.Offset);
        // The end is cut to the record size, and a field starting beyond it is skipped by the next
        // test, so the copy stays inside both buffers.
        const size_t to = std::min(size, from + static_cast<size_t>(def.Size));
        if (from < to) std::copy(record.begin() + from, record.begin() + to, bytes.begin() + from);
    }
    accessor->SetRecordBuffer(bytes.data());
    return copied;
}

void TZadCoreSolver::CopyRecordBetween(int16_t source, int16_t target) {
    IZadAccessor* from = TableAccessor(source);
    // The target is looked up only when the source was found, so a bad source yields one error and
    // not two.
    IZadAccessor* to = from != nullptr ? TableAccessor(target) : nullptr;
    IZadLocalSession* session = services_ != nullptr ? services_->LocalSession : nullptr;
    if (to == nullptr || session == nullptr) return;
    std::vector<int16_t> mapping;
    session->BuildColumnMapping(static_cast<uint16_t>(source), static_cast<uint16_t>(target), true,
                                mapping);
    // Blanking comes before the mapped copy, so target fields without a source column end up blank
    // instead of keeping old contents.
    to->BlankRecord(false);
    const int16_t copied = to->CopyMappedFields(*from, mapping);
    if (copied < 0) SetError(static_cast<int16_t>(-copied));
}

// ---- Full-text marking and relation tables -------------------------------------------

int32_t TZadCoreSolver::MarkTableFullText(int16_t table, int16_t indexTable,
                                          const TZadFullTextArguments& arguments) {
    IZadAccessor* accessor = TableAccessor(table);
    if (accessor == nullptr) return 0;
    TZadBitArray bits(accessor->GetRelation()->GetRecordCount(), false);
    const int32_t found =
        FullTextSearch(*services_, table, indexTable, arguments.Text, bits, arguments.Mask,
                       arguments.RelationTables, arguments.Operators, arguments.ExtraLetters);
    // A failed search returns before the list is cleared, so the former bookmarks survive.
    if (found < 0) return found;
    TZadBookmarkList& bookmarks = accessor->GetBookmarks();
    bookmarks.Clear();
    for (int32_t r = 1; r <= bits.BitCount(); ++r) {
        // Bit n - 1 stands for record n, so bit 0 becomes bookmark 1.
        if (bits.GetBit(r - 1)) bookmarks.Add(r);
    }
    return found;
}

// Same search as MarkTableFullText, but the hits go into a bit array variable and the table's
// bookmarks stay untouched. Any other variable type answers the negated error code.
int32_t TZadCoreSolver::MarkArrayFullText(int16_t table, int16_t indexTable, int32_t variable,
                                          const TZadFullTextArguments& arguments) {
    TZadVariables& variables = Variables();
    TZadArrayVariable* array = MarkArray(variables, variable);
    if (array == nullptr || array->Type != kVarTypeMarks || array->Value() == nullptr) {
        return -kErrArrayExpected;
    }
    if (TableAccessor(table) == nullptr) return 0;
    // The search marks record n as bit n - 1; a mark array holds record n in
    // bit n. Each hit is set where the array keeps that record.
    std::vector<uint8_t>& data = array->Value()->Data();
    // Highest record number that fits the array's bound and bytes. The search gets a bit array of
    // this size, so hits beyond it are not stored.
    const int32_t bound = std::min<int64_t>(array->GetBound(1), int64_t{8} * data.size() - 1);
    TZadBitArray bits(std::max(bound, 0), false);
    const int32_t found =
        FullTextSearch(*services_, table, indexTable, arguments.Text, bits, arguments.Mask,
                       arguments.RelationTables, arguments.Operators, arguments.ExtraLetters);
    if (found < 0) return found;
    // Misses are cleared as well as hits set, so earlier marks from 1 to bound don't linger.
    // Record 10 is read from bit 9 and stored in byte 1, bit 2.
    for (int32_t r = 1; r <= bound; ++r) {
        const auto byte = static_cast<size_t>(r / 8);
        const auto bit = static_cast<uint8_t>(1u << (r % 8));
        if (bits.GetBit(r - 1)) {
            data[byte] |= bit;
        } else {
            data[byte] &= static_cast<uint8_t>(~bit);
        }
    }
    return found;
}

// Follows a relation table from the current record of table to the linked records and changes the
// bookmarks on that other side. Mode 0 adds them, 1 keeps only bookmarks that are linked, 2
// removes linked ones. With bookmarks 3, 5, 8 and links to 5, 8, 11 the results are 3, 5, 8, 11
// (answer 1), then 5, 8 (answer 2), then 3 (answer 0), as only added bookmarks are counted.
int32_t TZadCoreSolver::MarkRelated(int16_t table, int16_t relationTable, int32_t mask,
                                    int32_t mode) {
    if (!IsEvaluating()) return 0;
    TZadRelation* relations = GetRelation(relationTable);
    IZadEngineTable* engine = AsEngineTable(relations);
    IZadAccessor* master = GetAccessor(table);
    IZadAccessor* accessor = GetAccessor(relationTable);
    if (!IsValidTable(table) || !IsValidTable(relationTable) || engine == nullptr ||
        !engine->IsRelationTable() || master == nullptr || accessor == nullptr ||
        relations->GetColumnCount() < 2) {
        SetError(kErrBadTable, NumberText(relationTable));
        return 0;
    }
    int32_t masterId = 0;
    master->GetRecordId(masterId);
    const auto linkTarget = [relations](int32_t column) -> int16_t {
        const auto* def = dynamic_cast<const TZadAdlColumnDef*>(relations->GetColumnDef(column));
        return def != nullptr ? static_cast<int16_t>(def->LinkedRelation) : int16_t{0};
    };
    // Column 1 is tested first, so when both columns link to the same table the walk goes from
    // column 1 to column 2. The index must be the one whose key starts with the master's column,
    // hence 1 or 2.
    const bool first = linkTarget(1) == table;
    const int16_t detailTable = linkTarget(first ? 2 : 1);
    const int16_t slot = relations->ResolveIndexNumber(first ? 1 : 2);
    if (slot < 0 || !relations->EnsureIndexLoaded(slot)) return 0;
    TZadIndexFile* index = relations->GetIndexFile(slot);
    IZadAccessor* detail = GetAccessor(detailTable);
    TRelationKeyPlaces places;
    if (index == nullptr || detail == nullptr || !places.Read(*index)) return 0;

    // Must stand before SetAccess and SetRange, which change the state of this accessor for the
    // scan.
    TZadAccessorStateScope saved(*accessor);
    TZadBookmarkList& bookmarks = detail->GetBookmarks();
    // Snapshot of the bookmarks for modes 1 and 2, which test against the former set while the
    // list itself is being changed. Mode 1 empties the list and adds back the records found in the
    // snapshot.
    TZadBookmarkList copy;
    if (mode != 0) {
        for (int32_t s = 0; s < bookmarks.Top(); ++s) {
            if (bookmarks.GetItem(s) > 0) copy.Add(bookmarks.GetItem(s));
        }
        if (mode == 1) bookmarks.Clear();
    }
    const auto size = static_cast<size_t>(index->KeyBufferSize());
    std::vector<uint8_t> lower(size, 0);
    std::vector<uint8_t> upper(size, 0xFF);
    // Writes one end of the range. Both ends carry the same masterId, so the scan covers this
    // master's links only, from other record 1 to the largest integer and from kind 0 to 65535,
    // which is -1 as a word.
    const auto bound = [&](std::vector<uint8_t>& key, int32_t recNo, int32_t other, int16_t kind) {
        TzfMemory::WriteInteger(key.data(), 0, recNo);
        TzfMemory::WriteInteger(key.data(), static_cast<size_t>(places.Link), masterId);
        // A link field longer than four bytes has a flag byte just before the next field: with
        // length 5 that is byte 8. It must say that a value is present.
        if (places.Other - places.Link > 4)
            key[static_cast<size_t>(places.Other - 1)] = kNullFlagHasValue;
        TzfMemory::WriteInteger(key.data(), static_cast<size_t>(places.Other), other);
        if (places.Mask >= 0) {
            TzfMemory::WriteWord(key.data(), static_cast<size_t>(places.Mask),
                                 static_cast<uint16_t>(kind));
        }
    };
    // A bound whose record number is 0 is no bound: the lower one starts at
    // record 1.
    bound(lower, 1, 1, 0);
    bound(upper, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), -1);
    accessor->SetAccess(kIndexOrderFlag, slot);
    accessor->SetRange(slot, lower.data(), upper.data());
    int32_t count = 0;
    for (int16_t r = accessor->First(); r == 0; r = accessor->Next()) {
        const uint8_t* key = accessor->GetCurrentKey();
        if (key == nullptr) break;
        const int16_t kind =
            places.Mask >= 0
                ? static_cast<int16_t>(TzfMemory::ReadWord(key, static_cast<size_t>(places.Mask)))
                : int16_t{0};
        // One common bit is enough: kind 6 passes mask 2 but not mask 1. Mask 0 accepts each link,
        // while a nonzero mask accepts none when the index has no mask field.
        if (mask != 0 && (kind & mask) == 0) continue;
        const int32_t recNo = TzfMemory::ReadInteger(key, static_cast<size_t>(places.Other));
        if (recNo < 1) continue;
        switch (mode) {
            case 0:
                // A record linked more than once is added and counted once.
                if (bookmarks.IndexOf(recNo) < 0) {
                    bookmarks.Add(recNo);
                    ++count;
                }
                break;
            case 1:
                if (copy.IndexOf(recNo) >= 0 && bookmarks.IndexOf(recNo) < 0) {
                    bookmarks.Add(recNo);
                    ++count;
                }
                break;
            case 2:
                if (copy.IndexOf(recNo) >= 0) bookmarks.Remove(recNo);
                break;
            default:
                break;
        }
    }
    return count;
}

// Passes the request to the engine table. Outside evaluation, or for a table that isn't a relation
// table, it answers 0 and sets no error.
int16_t TZadCoreSolver::RelationIndex(int16_t relationTable, int16_t index, int32_t option) {
    if (!IsEvaluating()) return 0;
    TZadRelation* relation = GetRelation(relationTable);
    IZadEngineTable* engine = AsEngineTable(relation);
    if (!IsValidTable(relationTable) || engine == nullptr || !engine->IsRelationTable()) return 0;
    return engine->PrepareRelIndex(index, option);
}

// ---- The bit-array operation ---------------------------------------------------------

int32_t BitArrayOperation(TZadVariables& variables, char16_t operation, int32_t variable,
                          int32_t second) {
    // An empty span covers both a variable of another type and an array without data, so both end
    // in the type mismatch answer.
    const auto bitsOf = [&variables](int32_t number) -> std::span<uint8_t> {
        if (variables.GetSlotType(variables.Resolve(number)) != kVarTypeMarks) return {};
        return variables.GetArrayData(number);
    };
    const std::span<uint8_t> data = bitsOf(variable);
    if (data.empty()) return -kErrTypeMismatch;
    const auto over = [](std::span<uint8_t> bytes) {
        const int64_t bits =
            std::min<int64_t>(int64_t{8} * bytes.size(), TZadBitArray::kMaxByteSize * int64_t{8});
        // The size is passed as the highest bit number, not the bit count: 4 bytes give 31. The
        // bits are laid over the variable's own bytes.
        return TZadBitArray::CreateOnBuffer(static_cast<int32_t>(bits - 1), bytes.data());
    };
    TZadBitArray first = over(data);
    switch (operation) {
        case u'L':
            // Only the low four bits count, which keeps the slot between 0 and 15; 17 means slot
            // 1.
            first.SaveToSlot(second & 0x0F);
            break;
        case u'M':
            first.LoadFromSlot(second & 0x0F);
            break;
        case u'D':
        case u'F':
        case u'G': {
            const std::span<uint8_t> other = bitsOf(second);
            if (other.empty()) return -kErrTypeMismatch;
            const TZadBitArray b = over(other);
            // With bits 1, 2, 3 in the first array and 2, 5 in the second, D leaves 2, F leaves 1
            // and 3, and G gives 1, 2, 3, 5. The second array is only read.
            if (operation == u'D') {
                TZadBitArray::AndBits(first, b);
            } else if (operation == u'F') {
                TZadBitArray::AndNot(first, b);
            } else {
                TZadBitArray::OrBits(first, b);
            }
            break;
        }
        default:
            break;
    }
    return first.CountBits();
}

}  // namespace zad
