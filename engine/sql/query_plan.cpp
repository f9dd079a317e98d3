/*
 * Runs the table-reading part of a query as a binary tree: leaves read one relation each through
 * its accessor, and operator nodes join a left and a right subtree as nested loops. The plan
 * builds the tree bottom-up on a stack, and Finish takes the root, opens its indexes and numbers
 * the leaves by nesting depth. Rewind must run before the first Next; it finds the join indexes
 * again and resets every node. Next then pulls rows from the root and tests them against the
 * filter, whose answer names the level that has to move before the result can change. That level
 * travels down through Fetch, so inner loops are cut short.
 */
#include "engine/sql/query_plan.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "engine/language/easy_types.h"
#include "engine/language/field_values.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/solver.h"
#include "engine/language/table_sets.h"
#include "engine/sql/accessor.h"
#include "engine/sql/adl_model.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/index_key_table.h"
#include "engine/sql/join_hash_table.h"
#include "engine/sql/relation_lock.h"
#include "engine/sql/sql_expression.h"
#include "engine/sql/sql_query.h"
#include "engine/sql/sql_search_condition.h"
#include "engine/sql/virtual_relation.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/index_file.h"
#include "engine/storage/zf_memory.h"

namespace zad {

namespace {

// The accessor's answer for "no further record". Fetch takes it as a normal end of rows, and every
// other non-zero result as an error.
constexpr int16_t kNoRecord = -19;
// The key layout starts with the record number, so keys built with these two enclose every record
// that shares the same field values.
constexpr int32_t kLowestRecNo = 1;
constexpr int32_t kHighestRecNo = 0x7FFFFFFF;
// A leaf reads its index into a key table once it has searched the tree for
// at least this many keys, and for an eighth of the index's entries: a walk
// of the whole tree costs about what that many searches cost.
constexpr int64_t kSearchesBeforeKeyTable = 32;
// With 10,000 entries the table is loaded at the 1,250th search (1,250 * 8 = 10,000); with 100
// entries the minimum of 32 searches decides.
constexpr int64_t kEntriesPerSearch = 8;

// One entry of a key-field list: column (bit 15 descending), length, type.
struct TKeyEntry {
    // Both numbers are stored low byte first. The bytes 03 80 give 0x8003, which is column 3 in
    // descending order. A zero column ends the list.
    uint16_t RawColumn = 0;
    uint16_t Length = 0;
    uint8_t Type = 0;
    bool IsEnd() const { return RawColumn == 0; }
    bool Descending() const { return (RawColumn & kKeyFieldDescending) != 0; }
    int32_t Column() const { return RawColumn & ~kKeyFieldDescending; }
};

// An index past the end of the list yields the default entry, whose column is 0. Loops over a
// completely filled list therefore stop in the same way as at an end mark.
TKeyEntry KeyEntryAt(std::span<const uint8_t> list, int i) {
    const size_t at = static_cast<size_t>(i) * kKeyFieldEntrySize;
    TKeyEntry e;
    if (at + kKeyFieldEntrySize > list.size()) return e;
    e.RawColumn = static_cast<uint16_t>(list[at] | (list[at + 1] << 8));
    e.Length = static_cast<uint16_t>(list[at + 2] | (list[at + 3] << 8));
    e.Type = list[at + 4];
    return e;
}

// The usable index file of slot n; null otherwise.
TZadIndexFile* UsableIndex(TZadRelation& relation, int16_t n) {
    // Negative plan values such as the physical order fall out here, so callers may pass a leaf's
    // IndexNo without testing it first.
    if (n < 0 || n >= kIndexSlotTableSize || !relation.EnsureIndexLoaded(n)) return nullptr;
    return relation.GetIndexFile(n);
}

// Stores the value into the column of the record, converted to the column's
// value type: false when it does not convert or does not fit (the field is
// then unchanged). Link columns take numbers only: a text would name a
// record, which a key range must never look up or make.
bool StoreValue(TZadRelation& relation, std::span<uint8_t> record, int32_t column,
                const TZadVariant& value) {
    // Empty and NULL differ: an empty value means that there is nothing to store and fails, while
    // NULL skips the conversion below and is written as NULL.
    if (column < 1 || column > relation.GetColumnCount() || value.IsEmpty()) return false;
    const TZadColumnDef* def = relation.GetColumnDef(column);
    // A value of the column's own kind is written as it is.
    const TZadVariant* stored = &value;
    TZadVariant converted;
    if (!value.IsNull()) {
        if (def->Type == kColumnLink && value.Kind == kVariantString) return false;
        const auto target = static_cast<uint16_t>(ColumnTypeToEasyType(def->Type));
        if (value.Kind != target) {
            TZadSolver* solver =
                relation.Services != nullptr ? relation.Services->Solver() : nullptr;
            if (solver == nullptr) return false;
            // The conversion works on a copy, because BuildRangeKeys may store the same value a
            // second time for the other bound.
            converted = value;
            try {
                if (solver->Convert(converted, value, true, target) != 0) return false;
            } catch (const rtl::Exception&) {
                return false;
            }
            stored = &converted;
        }
    }
    // WriteFieldValue also reports a value that does not fit. The caller then has to choose
    // between an extreme and giving up the range.
    return WriteFieldValue({record.data(), record.size()}, def->Type,
                           static_cast<size_t>(def->Offset), *stored, relation.GetTableLevel(),
                           def->HasNullIndicator(), def->Size) == 0;
}

// Stores the smallest or largest value of the column's type (NULL is the
// smallest of a column with a null byte above level 3); false for a type
// without extremes. Floats reach the whole double range.
bool StoreExtreme(TZadRelation& relation, std::span<uint8_t> record, int32_t column, bool upper) {
    if (column < 1 || column > relation.GetColumnCount()) return false;
    const TZadColumnDef* def = relation.GetColumnDef(column);
    const auto* text = dynamic_cast<const TZadStringColumnDef*>(def);
    // Only string columns carry a character count; for other types 0 is passed on.
    const int32_t characters = text != nullptr ? text->GetLength() : 0;
    TZadVariant value;
    if (upper) {
        relation.GetMaxValue(def->Type, characters, value, def->HasNullIndicator());
    } else {
        relation.GetMinValue(def->Type, characters, value, def->HasNullIndicator());
    }
    // The relation's own extremes for floats are replaced, so that a bound left open excludes no
    // finite value. A NULL minimum stays, as it sorts below all numbers.
    if (def->Type == kColumnFloat && !value.IsNull()) value.SetFloat(upper ? DBL_MAX : -DBL_MAX);
    if (value.IsEmpty()) return false;
    return WriteFieldValue({record.data(), record.size()}, def->Type,
                           static_cast<size_t>(def->Offset), value, relation.GetTableLevel(),
                           def->HasNullIndicator(), def->Size) == 0;
}

// Both expressions are the same bare column of the same accessor: within
// one row they give the same value.
bool SameColumnRead(const TZadExpression* a, const TZadExpression* b) {
    if (a == nullptr || b == nullptr || !a->IsBareColumn() || !b->IsBareColumn()) return false;
    const TZadSimpleFactor* x = a->SingleSimpleFactor();
    const TZadSimpleFactor* y = b->SingleSimpleFactor();
    // ReadFromKey has to agree too, because a column read from the index key is a different read
    // from one taken from the record.
    return x->Accessor != nullptr && x->Accessor == y->Accessor && x->ColumnNo == y->ColumnNo &&
           x->ReadFromKey == y->ReadFromKey;
}

// These kinds still give a left row when no right row matched it. The right rows that RIGHT and
// FULL keep are handled separately, through the match marks.
bool IsOuterKeeping(uint8_t kind) {
    return kind == kPlanLeft || kind == kPlanFull;
}

}  // namespace

// ---- TZadQueryExecNode -------------------------------------------------------

void TZadQueryExecNode::SetMode(uint8_t mode) {
    Mode = mode;
    Current = 0;
    // Changing to kModeUnmatched returns here with the marks untouched, since that pass reads the
    // marks collected before. Only a new marking run clears them.
    if (mode != kModeMarkRows) return;
    if (MatchMarks == nullptr) {
        MatchMarks = std::make_unique<TZadBitArray>(kInitialMarks, true);
    } else {
        MatchMarks->ClearAll();
    }
}

// ---- TZadQueryRelationNode ---------------------------------------------------

TZadQueryRelationNode::TZadQueryRelationNode(TZadQueryExecutionPlan& plan, uint16_t relation,
                                             IZadAccessor& accessor)
    : TZadQueryExecNode(plan),
      Relation(relation),
      Accessor(&accessor),
      keyStepper_(dynamic_cast<TZadAccessor*>(&accessor)) {}

TZadQueryRelationNode::~TZadQueryRelationNode() = default;

TZadQueryRelationNode* TZadQueryRelationNode::FindNode(uint16_t relation) {
    return relation == Relation ? this : nullptr;
}

// The index is looked up by name before it is tested, because its slot may have changed. A leaf
// that reads without an index has nothing to open and succeeds.
int16_t TZadQueryRelationNode::OpenIndexes() {
    FollowIndex();
    if (IndexNo < 0) return 0;
    return UsableIndex(*Accessor->GetRelation(), IndexNo) != nullptr ? int16_t{0} : int16_t{-1};
}

// The false answer for a foreign relation lets the operator nodes offer the call to one subtree
// after the other. IndexName stays as it is: the slot of a link index is found again by
// PrepareJoins in every Reset, not by FollowIndex.
bool TZadQueryRelationNode::SetLinkJoin(uint16_t relation, int16_t index,
                                        const TZadShortKeyFieldList& leftFields,
                                        uint16_t leftRelation) {
    if (relation != Relation) return false;
    IndexNo = index;
    LinkFields = leftFields;
    LinkRelation = leftRelation;
    return true;
}

bool TZadQueryRelationNode::SetFixedRecNo(uint16_t relation, int32_t recNo) {
    if (relation != Relation) return false;
    FixedRecNo = recNo;
    return true;
}

// Refuses a leaf that already has an index, so the first choice stands. On success the leaf owns
// the expressions, which are laid out in pairs: the lower bound of key field i at 2 * i and the
// upper bound at 2 * i + 1.
bool TZadQueryRelationNode::SetKeyRanges(uint16_t relation, int16_t index,
                                         TZadRangeExpressions& expressions) {
    if (relation != Relation || IndexNo >= 0) return false;
    IndexNo = index;
    const TZadIndexFile* file = Accessor->GetRelation()->GetIndexFile(index);
    // The name is remembered next to the slot number, so that FollowIndex can find the index when
    // it has moved to another slot.
    IndexName = file != nullptr ? file->IndexName() : AnsiString();
    RangeExpressions = std::move(expressions);
    // A moved-from vector has no promised content; clearing it gives the caller a definite empty
    // list.
    expressions.clear();
    return true;
}

// Keeps IndexNo pointing at the index chosen at planning time. Slots can be renumbered between
// runs, so the name decides: first in the old slot, then in all the others.
void TZadQueryRelationNode::FollowIndex() {
    if (IndexNo < 0 || IndexName.empty()) return;
    TZadRelation& relation = *Accessor->GetRelation();
    const TZadIndexFile* file = relation.GetIndexFile(IndexNo);
    if (file != nullptr && file->IndexName() == IndexName) return;
    for (int16_t n = 0; n < kIndexSlotTableSize; ++n) {
        file = relation.GetIndexFile(n);
        if (file != nullptr && file->IndexName() == IndexName) {
            IndexNo = n;
            return;
        }
    }
    // The index is gone. The leaf falls back to physical order and drops its bounds, which only
    // made sense for that index's fields; the rows are then narrowed by the filter alone.
    IndexNo = kPlanPhysical;
    IndexName.clear();
    RangeExpressions.clear();
}

void TZadQueryRelationNode::CollectRelations(std::vector<uint16_t>& relations) const {
    relations.push_back(Relation);
}

// Returns the highest number used, so the operator above can continue with the next one for its
// right side.
int32_t TZadQueryRelationNode::NumberLevels(int32_t first) {
    Level = first;
    return first;
}

// Sets the accessor to the order the plan chose. It must run before a range is set, because a
// range belongs to the index order that is active.
void TZadQueryRelationNode::ApplyAccessOrder() {
    if (IndexNo >= 0) {
        // A leaf read once per outer row keeps its order; only its range is
        // new.
        if (Accessor->GetAccessKind() == IZadAccessor::kIndexOrder &&
            Accessor->GetIndexNumber() == IndexNo) {
            Accessor->ClearRange();
            return;
        }
        Accessor->SetAccess(IZadAccessor::kIndexOrder, IndexNo);
    } else if (IndexNo == kPlanPhysical) {
        Accessor->SetAccess(0, 255);
    } else if (IndexNo == kPlanMarks) {
        Accessor->SetAccess(1, 254);
    }
}

// Turns the bounds into two key buffers by filling two record images field by field and having the
// relation build keys from them. False means that no range can be expressed; Rewind then reads the
// whole index.
bool TZadQueryRelationNode::BuildRangeKeys() {
    TZadRelation& relation = *Accessor->GetRelation();
    TZadIndexFile* index = UsableIndex(relation, IndexNo);
    if (index == nullptr) return false;
    const TZadKeyFieldList& list = index->KeyFields();
    // A key over an expression has no column to store a bound in.
    if (KeyEntryAt(list, 0).RawColumn == kExpressionKeyColumn) return false;
    const size_t recordSize = static_cast<size_t>(std::max(relation.GetRecordSize(), 0));
    std::vector<uint8_t>& lower = lowerRecord_;
    std::vector<uint8_t>& upper = upperRecord_;
    lower.assign(recordSize, 0);
    upper.assign(recordSize, 0);
    for (int i = 0; i < kMaxKeyFields; ++i) {
        const TKeyEntry e = KeyEntryAt(list, i);
        if (e.IsEnd()) break;
        const int32_t column = e.Column();
        // The value of the side before, and whether it was computed: the
        // other side reads it again when it reads the same column alone.
        TZadVariant value;
        bool computed = false;
        const TZadExpression* before = nullptr;
        // A descending field sorts its largest value first: the range's
        // lower key takes the upper bound.
        for (int side = 0; side < 2; ++side) {
            const bool upperSide = side == 1;
            // For an ascending field the lower key (side 0) takes the lower bound. For a
            // descending one "between 10 and 20" puts 20 into the lower key and 10 into the upper,
            // since 20 comes first in the index.
            const bool upperBound = upperSide != e.Descending();
            std::vector<uint8_t>& record = upperSide ? upper : lower;
            // For the second key field (i = 1) the lower bound is in slot 2 and the upper bound in
            // slot 3. A slot beyond the list counts as a missing bound.
            const size_t slot = static_cast<size_t>(i) * 2 + (upperBound ? 1 : 0);
            TZadExpression* expression =
                slot < RangeExpressions.size() ? RangeExpressions[slot].get() : nullptr;
            bool stored = false;
            if (expression != nullptr && SameColumnRead(before, expression)) {
                // An equality has the same column on both sides, so the value is stored again
                // without a second evaluation. If the first evaluation failed, this side takes its
                // extreme as well.
                stored = computed && StoreValue(relation, record, column, value);
            } else if (expression != nullptr) {
                // A bound that cannot be computed or stored leaves the
                // field's whole range: the filter decides the row then.
                try {
                    // Reset before the call, so an exception leaves it false and the other side
                    // does not pick up a half-made value.
                    computed = false;
                    value.Clear();
                    expression->EvaluateValue(value);
                    computed = true;
                    stored = StoreValue(relation, record, column, value);
                } catch (const rtl::Exception&) {
                    stored = false;
                }
            }
            before = expression;
            if (!stored && !StoreExtreme(relation, record, column, upperBound)) {
                // A type without extremes cannot leave its range open in a
                // key: read without a range.
                return false;
            }
        }
    }
    const size_t keySize = static_cast<size_t>(index->KeyBufferSize());
    LowerKey.assign(keySize, 0);
    UpperKey.assign(keySize, 0);
    // The smallest record number in the lower key and the largest in the upper one keep all
    // duplicates inside the range, whatever their record numbers are.
    relation.BuildKey(lower.data(), list, LowerKey.data(), kLowestRecNo);
    if (lower == upper) {
        // One key (an equality on every field): the same fields.
        UpperKey = LowerKey;
        // Only the record number at the front of the key is replaced. FindKeyRun recognises an
        // equality by exactly this: the two keys agree in everything behind the first four bytes.
        TzfMemory::WriteInteger(UpperKey.data(), 0, kHighestRecNo);
    } else {
        relation.BuildKey(upper.data(), list, UpperKey.data(), kHighestRecNo);
    }
    return true;
}

// Builds the range of right rows that match the current left row. With an index on (A, B), a link
// on A alone and a left value of 7, the range runs from (7, lowest B) to (7, highest B).
bool TZadQueryRelationNode::BuildLinkKeys() {
    TZadRelation& relation = *Accessor->GetRelation();
    TZadIndexFile* index = UsableIndex(relation, IndexNo);
    if (index == nullptr) return false;
    const TZadKeyFieldList& list = index->KeyFields();
    IZadDbContext* context = Plan.GetContext();
    IZadAccessor* left = context != nullptr ? context->GetAccessor(LinkRelation) : nullptr;
    const size_t recordSize = static_cast<size_t>(std::max(relation.GetRecordSize(), 0));
    std::vector<uint8_t> lower(recordSize, 0);
    std::vector<uint8_t> upper(recordSize, 0);
    // Without a left row to read from, such as after SetNullRow on the left side, there is nothing
    // to match and the range has to be empty.
    bool failed = left == nullptr || !left->HasCurrentRecord();
    int i = 0;
    for (; !failed && i < kMaxShortKeyFields; ++i) {
        const TKeyEntry field = KeyEntryAt(list, i);
        const TKeyEntry link = KeyEntryAt(LinkFields, i);
        if (field.IsEnd() || link.IsEnd()) break;
        TZadVariant value;
        // The value goes into both records, which makes the linked fields an equality. One that
        // cannot be read or stored matches no right row and ends the loop as failed.
        if (left->FetchFieldValue(3, link.Column(), value) < 0 ||
            !StoreValue(relation, lower, field.Column(), value) ||
            !StoreValue(relation, upper, field.Column(), value)) {
            failed = true;
        }
    }
    // Continues at the first key field without a link and leaves it unrestricted. The bounds
    // change places for a descending field, as in BuildRangeKeys.
    for (; !failed && i < kMaxKeyFields; ++i) {
        const TKeyEntry field = KeyEntryAt(list, i);
        if (field.IsEnd()) break;
        if (!StoreExtreme(relation, lower, field.Column(), field.Descending()) ||
            !StoreExtreme(relation, upper, field.Column(), !field.Descending())) {
            failed = true;
        }
    }
    const size_t keySize = static_cast<size_t>(index->KeyBufferSize());
    LowerKey.assign(keySize, 0);
    UpperKey.assign(keySize, 0);
    relation.BuildKey(lower.data(), list, LowerKey.data(), kLowestRecNo);
    relation.BuildKey(upper.data(), list, UpperKey.data(), kHighestRecNo);
    // Swapping is needed even when both records are equal: the keys still differ in the record
    // number, so the larger one comes first and nothing lies between them.
    if (failed) {
        // The left row gives no key: [upper, lower] is empty.
        std::swap(LowerKey, UpperKey);
    }
    return true;
}

// Prepares one pass over the relation. In a join this happens for each left row, and the range is
// computed from the values that row has now. The order matters: index slot, access order, range,
// and last the position before the first record.
void TZadQueryRelationNode::Rewind() {
    Accessor->ResetPosition();
    Current = 0;
    keyRun_ = -1;
    onlyActive_ = false;
    // A pass given up in the middle has not shown all right rows, so the hash table being filled
    // from it is dropped.
    if (Recorder != nullptr) Recorder->EndRightRows(false);
    // The pass over unmatched rows needs every record. An index range would hide rows that match
    // no left row, which are just the ones wanted here.
    if (Mode == kModeUnmatched) {
        Accessor->SetAccess(0, 255);
        Accessor->ResetPosition();
        return;
    }
    FollowIndex();
    ApplyAccessOrder();
    // Bounds from the filter take precedence over a link; the leaf uses one kind of range or the
    // other.
    if (IndexNo >= 0 && !RangeExpressions.empty()) {
        if (BuildRangeKeys()) {
            Accessor->SetRange(IndexNo, LowerKey.data(), UpperKey.data());
            FindKeyRun();
        } else {
            Accessor->ClearRange();
        }
    } else if (IndexNo >= 0 && LinkRelation > 0) {
        // The range is set only if the accessor really took the index order; otherwise the pass
        // runs without one and the join condition or filter has to sort the rows out.
        if (BuildLinkKeys() && Accessor->GetAccessKind() == IZadAccessor::kIndexOrder &&
            Accessor->GetIndexNumber() == IndexNo) {
            Accessor->SetRange(IndexNo, LowerKey.data(), UpperKey.data());
        }
    }
    Accessor->ResetPosition();
}

// Replaces stepping through the index by a run of entries in an in-memory key table when the range
// is a single key. Each early return leaves keyRun_ at -1, and Fetch then uses the accessor's
// ordinary Next.
void TZadQueryRelationNode::FindKeyRun() {
    constexpr size_t kRecNoBytes = 4;
    if (keyStepper_ == nullptr || FixedRecNo > 0 || Mode == kModeUnmatched ||
        Accessor->GetAccessKind() != IZadAccessor::kIndexOrder ||
        Accessor->GetIndexNumber() != IndexNo || LowerKey.size() != UpperKey.size() ||
        LowerKey.size() <= kRecNoBytes ||
        !std::equal(LowerKey.begin() + kRecNoBytes, LowerKey.end(),
                    UpperKey.begin() + kRecNoBytes)) {
        return;
    }
    TZadRelation& relation = *Accessor->GetRelation();
    // A write of another process shows inside the lock.
    TRelationLock read(relation, TRelationLock::TKind::kRead);
    if (!read.Held()) return;
    if (keyTable_ == nullptr || !keyTable_->IsCurrent(relation, IndexNo)) {
        ++treeSearches_;
        const int32_t count = relation.GetRecordCount();
        // An unknown record count is taken as the largest size, so loading is put off as long as
        // possible.
        const int64_t entries = count >= 0 ? count : TZadIndexKeyTable::kMaxEntries;
        if (treeSearches_ < kSearchesBeforeKeyTable ||
            treeSearches_ * kEntriesPerSearch < entries) {
            return;
        }
        // The count starts again, so a table that becomes outdated must first earn its reload with
        // new searches. This avoids reloading for each key while the index is being changed.
        treeSearches_ = 0;
        if (keyTable_ == nullptr) keyTable_ = std::make_unique<TZadIndexKeyTable>();
        keyTable_->Load(relation, IndexNo);
    }
    int32_t first = 0;
    int32_t end = 0;
    // Entries of another key length cannot be handed to the accessor, so the run is not used.
    if (keyTable_->KeySize() != Accessor->GetKeySize() ||
        !keyTable_->Find(LowerKey.data(), first, end)) {
        return;
    }
    keyRun_ = first;
    keyRunEnd_ = end;
    // Rewind resets the accessor after this call, and -1 is the position NextInKeyRun expects to
    // find at the first step. Any other position makes it drop the run.
    keyRunRecNo_ = -1;
}

// Steps along the entries from keyRun_ up to, but not including, keyRunEnd_: a run from 10 to 13
// hands out entries 10, 11 and 12. The checks are repeated at every step, because code outside
// this leaf can move the same accessor.
int16_t TZadQueryRelationNode::NextInKeyRun() {
    // The accessor moved or set to another order by someone else, or the
    // index changed since the run was found: the accessor steps on from
    // where it stands, as it would have without the run.
    if (Accessor->GetRecNo() != keyRunRecNo_ ||
        Accessor->GetAccessKind() != IZadAccessor::kIndexOrder ||
        Accessor->GetIndexNumber() != IndexNo ||
        !keyTable_->IsCurrent(*Accessor->GetRelation(), IndexNo)) {
        keyRun_ = -1;
        return Accessor->Next();
    }
    // A null key tells the stepper that the run is used up.
    const uint8_t* key = keyRun_ < keyRunEnd_ ? keyTable_->Entry(keyRun_++) : nullptr;
    const int16_t result = keyStepper_->NextToKey(key);
    // Remembered after the step, so the next call can tell whether the accessor still stands where
    // this leaf left it.
    keyRunRecNo_ = Accessor->GetRecNo();
    return result;
}

// Limits the current pass to the given records, in the given order. It must follow Rewind, which
// turns it off again. The list is not copied, so its storage has to stay alive and unchanged until
// the pass ends.
void TZadQueryRelationNode::ReadOnly(std::span<const int32_t> recNos) {
    only_ = recNos;
    onlyAt_ = 0;
    onlyActive_ = true;
}

// True when each Rewind gives the same rows whatever the left row is. Only then may one pass of
// this leaf be kept in a hash table for later left rows; a link or a range can depend on the left
// row.
bool TZadQueryRelationNode::ReadsAlike() const {
    return FixedRecNo == 0 && LinkRelation == 0 && RangeExpressions.empty() &&
           Mode == kModeNormal;
}

// Puts the accessor on no record, so the columns of this relation read as NULL. Run, list and
// recording all belong to a pass that is now over.
void TZadQueryRelationNode::SetNullRow() {
    onlyActive_ = false;
    if (Recorder != nullptr) Recorder->EndRightRows(false);
    keyRun_ = -1;
    Accessor->SetAccess(0, 255);
    Accessor->ResetPosition();
    Current = 0;
}

// Gives the next row of this relation. An advanceLevel below this leaf's level means that no
// further row here can help, so the leaf reports its end and the join above moves its left side.
// With levels 0, 1 and 2, an advance to 0 ends leaves 2 and 1 and lets leaf 0 step.
uint8_t TZadQueryRelationNode::Fetch(int16_t advanceLevel) {
    if (FixedRecNo > 0) {
        // A fixed record gives one row per pass: the second call finds the accessor already there
        // and ends. A record that cannot be reached counts as no row, not as an error.
        if (Accessor->GetRecNo() == FixedRecNo) return kFetchEnd;
        if (Accessor->GotoRecord(FixedRecNo) != 0) return kFetchEnd;
        Current = FixedRecNo;
        ++RowsRead;
        return kFetchRow;
    }
    if (onlyActive_) {
        if (advanceLevel != kNoAdvance && advanceLevel < Level) return kFetchEnd;
        // An empty list ends the pass at once: no right row has the wanted value.
        if (onlyAt_ >= only_.size()) return kFetchEnd;
        const int32_t recNo = only_[onlyAt_++];
        const int16_t result = Accessor->GotoRecord(recNo);
        if (result != 0) {
            // These records were seen earlier in the same run, so failing to reach one is an error
            // here, unlike with a fixed record.
            Plan.RecordFetchError(result);
            return kFetchError;
        }
        Current = recNo;
        ++RowsRead;
        return kFetchRow;
    }
    if ((advanceLevel != kNoAdvance && advanceLevel < Level) || Accessor->GetRecNo() == 0) {
        // Cut short by the advance, the pass has shown only some of the rows and must not become a
        // complete hash table.
        if (Recorder != nullptr) Recorder->EndRightRows(false);
        return kFetchEnd;
    }
    int16_t result = keyRun_ >= 0 ? NextInKeyRun() : Accessor->Next();
    if (Mode == kModeUnmatched) {
        // The rows a RIGHT or FULL join never matched, by their own record
        // numbers: bit r - 1 stands for record r.
        while (result == 0 && MatchMarks != nullptr &&
               MatchMarks->GetBit(Accessor->GetRecNo() - 1)) {
            result = Accessor->Next();
        }
    }
    if (result == 0) {
        Current = Accessor->GetRecNo();
        ++RowsRead;
        // Called with the accessor still on the row, because the recorder evaluates its expression
        // from the current record.
        if (Recorder != nullptr) Recorder->RecordRightRow(Current);
        return kFetchRow;
    }
    // Only a regular end proves that all rows were seen; an error discards what was collected.
    if (Recorder != nullptr) Recorder->EndRightRows(result == kNoRecord);
    if (result == kNoRecord) return kFetchEnd;
    Plan.RecordFetchError(result);
    return kFetchError;
}

// ---- TZadQueryOperatorNode ---------------------------------------------------

TZadQueryOperatorNode::TZadQueryOperatorNode(TZadQueryExecutionPlan& plan,
                                             std::unique_ptr<TZadQueryExecNode> left,
                                             std::unique_ptr<TZadQueryExecNode> right, uint8_t kind)
    : TZadQueryExecNode(plan), Left(std::move(left)), Right(std::move(right)), JoinKind(kind) {}

TZadQueryOperatorNode::~TZadQueryOperatorNode() = default;

// Looks for an "=" between the left side and the right leaf that a hash table can answer. The
// result is kept in hashEquality_: 0 undecided, 1 none, 2 found. The search is made once per node,
// not once per run.
bool TZadQueryOperatorNode::FindHashEquality() {
    if (hashEquality_ != 0) return hashEquality_ == 2;
    // Set in advance, so that every early return below leaves the answer "none" behind.
    hashEquality_ = 1;
    if (!Right->IsLeaf()) return false;
    auto& leaf = static_cast<TZadQueryRelationNode&>(*Right);
    // The terms tested before the "=" on a row: a row the table leaves out
    // is never tested, so none of them may raise an error.
    std::vector<TZadBooleanFactor*> order;
    if (JoinCondition != nullptr) {
        if ((JoinKind != kPlanInner && JoinKind != kPlanLeft) || JoinCondition->Rest != nullptr) {
            return false;
        }
        for (TZadBooleanTerm* t = JoinCondition->Term.get(); t != nullptr; t = t->Next.get()) {
            if (t->Factor == nullptr) return false;
            order.push_back(t->Factor.get());
        }
    } else if (JoinKind == kPlanCross && Plan.Root() == this) {
        // WHERE filters the rows of the whole plan, this join's last.
        order = Plan.WhereTestOrder();
    }
    for (TZadBooleanFactor* factor : order) {
        const TZadJoinHashTable::TKind kind = HashJoinKind(*factor);
        if (kind != TZadJoinHashTable::TKind::kNone) {
            bool leftCast = false;
            bool rightCast = false;
            const TZadSimpleFactor* a = HashJoinColumn(*factor->Left, leftCast);
            const TZadSimpleFactor* b = HashJoinColumn(*factor->Right, rightCast);
            // An "=" of two bare columns finds its key through an index.
            if (a != nullptr && b != nullptr && (leftCast || rightCast)) {
                // The accessor is compared as well as the relation number: a column of an
                // enclosing query could carry the same number and still belong to a different
                // reader.
                const auto onLeft = [&](const TZadSimpleFactor* column) {
                    const TZadQueryRelationNode* node =
                        Left->FindNode(column->Accessor->GetRelationNumber());
                    return node != nullptr && node->Accessor == column->Accessor;
                };
                // The equality may be written either way round. The side that reads the right leaf
                // gives the value stored in the table, and the other gives the value looked up.
                if (b->Accessor == leaf.Accessor && onLeft(a)) {
                    hashLeftSide_ = factor->Left.get();
                    hashRightSide_ = factor->Right.get();
                } else if (a->Accessor == leaf.Accessor && onLeft(b)) {
                    hashLeftSide_ = factor->Right.get();
                    hashRightSide_ = factor->Left.get();
                }
                if (hashRightSide_ != nullptr) {
                    hashKind_ = static_cast<uint8_t>(kind);
                    hashEquality_ = 2;
                    return true;
                }
            }
        }
        // The search goes on only past plain terms. Any other term standing before the "=" might
        // raise an error on a row that the table would leave out, and that error would be lost.
        if (!IsPlainTerm(*factor)) return false;
    }
    return false;
}

// Fetches the change stamp of the data file behind the relation. False means that there is none,
// and then HashTableCurrent has only the record count to go by.
bool TZadQueryOperatorNode::DataStamp(TZadRelation& relation, uint64_t& stamp) {
    auto* table = dynamic_cast<TZadTable*>(&TZadVirtualRelation::Underlying(relation));
    if (table == nullptr || table->DataFile() == nullptr ||
        table->DataFile()->ClientStorage() == nullptr) {
        return false;
    }
    stamp = table->DataFile()->ClientStorage()->ChangeStamp();
    return true;
}

// Called by the right leaf for each row of the recorded pass. After a value that fails or that the
// table does not accept, hashing stays off until the next Rewind of this node, while the leaf goes
// on reading normally.
void TZadQueryOperatorNode::RecordRightRow(int32_t recNo) {
    try {
        hashRightSide_->EvaluateValue(hashValue_);
    } catch (const rtl::Exception&) {
        // The condition meets the error itself where it tests the row.
        hashRefused_ = true;
    }
    if (hashRefused_ || !hash_->Add(hashValue_, recNo)) {
        hashRefused_ = true;
        EndRightRows(false);
    }
}

// Ends the recording in either case. The table is kept only if the pass was complete and the
// relation has not changed since its start; otherwise starting it with kNone makes it unusable.
void TZadQueryOperatorNode::EndRightRows(bool complete) {
    auto& leaf = static_cast<TZadQueryRelationNode&>(*Right);
    leaf.Recorder = nullptr;
    if (complete) {
        hash_->Finish();
        // Changed while it was read: the table may hold a mix.
        if (HashTableCurrent(leaf)) return;
    }
    hash_->Start(TZadJoinHashTable::TKind::kNone);
}

bool TZadQueryOperatorNode::HashTableCurrent(TZadQueryRelationNode& leaf) {
    TZadRelation& relation = *leaf.Accessor->GetRelation();
    TRelationLock read(relation, TRelationLock::TKind::kRead);
    // Without the lock no statement about other writers is possible, so the table counts as
    // outdated.
    if (!read.Held() || relation.GetRecordCount() != hashRecordCount_) return false;
    uint64_t stamp = 0;
    return !hashHasStamp_ || (DataStamp(relation, stamp) && stamp == hashStamp_);
}

// Decides how the right leaf is read for the current left row. Left row 1 reads everything, left
// row 2 reads everything and fills the table, and from left row 3 on only the records with the
// same value are read. It must follow Right->Rewind, which would undo the choice.
void TZadQueryOperatorNode::SelectRightRows() {
    if (!FindHashEquality()) return;
    auto& leaf = static_cast<TZadQueryRelationNode&>(*Right);
    if (!leaf.ReadsAlike() || hashRefused_) return;
    ++hashLeftRows_;
    // One left row reads the right side once: a table would not pay.
    if (hashLeftRows_ < 2) return;
    if (hash_ == nullptr) hash_ = std::make_unique<TZadJoinHashTable>();
    if (!hash_->Usable()) {
        // This left row's read of the right leaf fills the table, in the
        // order and with the reads (and errors) it has anyway.
        hash_->Start(static_cast<TZadJoinHashTable::TKind>(hashKind_));
        TZadRelation& relation = *leaf.Accessor->GetRelation();
        // A write of another process shows inside the lock.
        TRelationLock read(relation, TRelationLock::TKind::kRead);
        if (!read.Held()) return;
        // Count and stamp are taken before the first row is read, so a change during the pass
        // shows up when EndRightRows compares them.
        hashHasStamp_ = DataStamp(relation, hashStamp_);
        hashRecordCount_ = relation.GetRecordCount();
        leaf.Recorder = this;
        return;
    }
    // After a change this left row takes the full read, and a later one may fill the table again.
    if (!HashTableCurrent(leaf)) {
        hash_->Start(TZadJoinHashTable::TKind::kNone);
        return;
    }
    try {
        hashLeftSide_->EvaluateValue(hashValue_);
    } catch (const rtl::Exception&) {
        // The full read meets the error where the condition tests it.
        return;
    }
    std::span<const int32_t> rows;
    // When the table cannot answer for this value, the leaf keeps its full pass. The join
    // condition or filter is tested on the chosen rows as well, so the table only has to leave out
    // rows that cannot match.
    if (hash_->Find(hashValue_, rows)) leaf.ReadOnly(rows);
}

TZadQueryRelationNode* TZadQueryOperatorNode::FindNode(uint16_t relation) {
    TZadQueryRelationNode* node = Left->FindNode(relation);
    return node != nullptr ? node : Right->FindNode(relation);
}

// Both sides are opened even if the left one fails, so each leaf gets to follow its index.
int16_t TZadQueryOperatorNode::OpenIndexes() {
    const int16_t left = Left->OpenIndexes();
    const int16_t right = Right->OpenIndexes();
    return left != 0 ? left : right;
}

bool TZadQueryOperatorNode::SetLinkJoin(uint16_t relation, int16_t index,
                                        const TZadShortKeyFieldList& leftFields,
                                        uint16_t leftRelation) {
    return Left->SetLinkJoin(relation, index, leftFields, leftRelation) ||
           Right->SetLinkJoin(relation, index, leftFields, leftRelation);
}

bool TZadQueryOperatorNode::SetFixedRecNo(uint16_t relation, int32_t recNo) {
    return Left->SetFixedRecNo(relation, recNo) || Right->SetFixedRecNo(relation, recNo);
}

bool TZadQueryOperatorNode::SetKeyRanges(uint16_t relation, int16_t index,
                                         TZadRangeExpressions& expressions) {
    return Left->SetKeyRanges(relation, index, expressions) ||
           Right->SetKeyRanges(relation, index, expressions);
}

// Finds the index that each linked join reads its right side by, from the innermost joins
// outwards. This happens at every Reset, because slots may have changed since the last run. Cross
// joins and joins without link fields keep the order their leaves have.
void TZadQueryOperatorNode::PrepareJoins() {
    Left->PrepareJoins();
    Right->PrepareJoins();
    if (JoinKind == kPlanCross || KeyEntryAt(RightLinkFields, 0).IsEnd()) return;
    TZadQueryRelationNode* leaf = Right->FindNode(RightRelation);
    if (leaf == nullptr) throw rtl::Exception("Could not create index.");
    TZadRelation& relation = *leaf->Accessor->GetRelation();
    const int16_t index = relation.FindIndexByShortFields(RightLinkFields, false, true);
    if (index < 0) throw rtl::Exception("Could not create index.");
    Right->SetLinkJoin(RightRelation, index, LeftLinkFields, LeftRelation);
}

void TZadQueryOperatorNode::CollectRelations(std::vector<uint16_t>& relations) const {
    Left->CollectRelations(relations);
    Right->CollectRelations(relations);
}

// The left side is numbered first, so outer loops get lower levels. For ((A, B), C) this gives A =
// 0, B = 1, C = 2, and an operator carries the level of its deepest leaf.
int32_t TZadQueryOperatorNode::NumberLevels(int32_t first) {
    Level = Right->NumberLevels(Left->NumberLevels(first) + 1);
    return Level;
}

void TZadQueryOperatorNode::Rewind() {
    Current = 0;
    nullRowGiven_ = false;
    // The table is built again in every run: the right side may have
    // changed between them.
    hashLeftRows_ = 0;
    hashRefused_ = false;
    if (Right->IsLeaf()) static_cast<TZadQueryRelationNode&>(*Right).Recorder = nullptr;
    if (hash_ != nullptr) hash_->Start(TZadJoinHashTable::TKind::kNone);
    // The mode is set before the right side is rewound, because a leaf's Rewind depends on it.
    // This also ends the kModeUnmatched state that an earlier run may have left behind.
    Right->SetMode(JoinKind == kPlanRight || JoinKind == kPlanFull ? kModeMarkRows : kModeNormal);
    Left->Rewind();
    Right->Rewind();
}

void TZadQueryOperatorNode::SetNullRow() {
    Left->SetNullRow();
    Right->SetNullRow();
    Current = 0;
}

// Gives the next right row that satisfies the join condition. In the unmatched pass the condition
// is not tested, since there is no left row to compare with.
uint8_t TZadQueryOperatorNode::FetchRight(int16_t advanceLevel) {
    for (;;) {
        const uint8_t result = Right->Fetch(advanceLevel);
        if (result != kFetchRow || Right->Mode == kModeUnmatched || JoinCondition == nullptr ||
            JoinCondition->IsTrue()) {
            return result;
        }
        // The advance took place with the row just read: the rows after it
        // are read normally.
        advanceLevel = kNoAdvance;
    }
}

// One step of the nested loop: further right rows for the current left row, then the next left row
// with a fresh right pass. LEFT and FULL add a row for a left row without a partner; RIGHT and
// FULL append the unmatched right rows at the end.
uint8_t TZadQueryOperatorNode::Fetch(int16_t advanceLevel) {
    uint8_t result;
    if (Right->Mode == kModeUnmatched) {
        result = FetchRight(advanceLevel);
    } else {
        // False before the first left row and after a row filled up with NULLs; in both cases the
        // left side has to move first.
        const bool onLeftRow = Left->Current > 0 && !nullRowGiven_;
        if (onLeftRow && Right->Mode == kModeMarkRows && advanceLevel != kNoAdvance &&
            advanceLevel < Right->Level) {
            // The advance skips the rest of this left row's partners, yet
            // they matched it: they are marked, or they would come again
            // as right rows that never matched.
            while (FetchRight(kNoAdvance) == kFetchRow) MarkRightRow();
        }
        result = onLeftRow ? FetchRight(advanceLevel) : kFetchEnd;
        while (result == kFetchEnd) {
            nullRowGiven_ = false;
            result = Left->Fetch(advanceLevel);
            // Either the left side is exhausted or it failed; an error goes up unchanged and does
            // not start the unmatched pass.
            if (result != kFetchRow) break;
            // The left side advanced: a further left row, when this one
            // finds no partner, is the normal next one.
            advanceLevel = kNoAdvance;
            // Only after the left side has moved, because the right leaf computes its link keys or
            // bounds from the new left row.
            Right->Rewind();
            SelectRightRows();
            result = FetchRight(kNoAdvance);
            if (result == kFetchEnd && IsOuterKeeping(JoinKind)) {
                // The left row without a partner: the right side stands on
                // no record, so its columns read NULL.
                Right->Rewind();
                nullRowGiven_ = true;
                result = kFetchRow;
            }
        }
        if (result == kFetchEnd && Right->Mode == kModeMarkRows) {
            // The left side is exhausted: now the right rows that never
            // matched, with the left side on no record.
            Right->SetMode(kModeUnmatched);
            Right->Rewind();
            Left->SetNullRow();
            // An advance asked of the left side ended it: it is spent, and
            // must not cut the unmatched right rows that follow.
            result = FetchRight(kNoAdvance);
        }
    }
    if (result == kFetchRow) {
        ++Current;
        // Marks the partner just used. On a row filled up with NULLs the right side's Current is 0
        // and nothing is marked.
        MarkRightRow();
    }
    return result;
}

// The number r is kept as bit r - 1, the same mapping that the unmatched pass of a leaf uses to
// skip records.
void TZadQueryOperatorNode::MarkRightRow() {
    if (Right->Mode == kModeMarkRows && Right->Current > 0 && Right->MatchMarks != nullptr) {
        Right->MatchMarks->IncludeBit(Right->Current - 1);
    }
}

// ---- TZadQueryExecutionPlan --------------------------------------------------

TZadQueryExecutionPlan::TZadQueryExecutionPlan(IZadLocalSession* session, TZadAdlModel* model)
    : session_(session), model_(model) {}

TZadQueryExecutionPlan::~TZadQueryExecutionPlan() = default;

// Starts a new plan: the old tree and anything left on the build stack are destroyed, and with
// them the pointers to nodes handed out before.
void TZadQueryExecutionPlan::SetContext(IZadDbContext* context) {
    context_ = context;
    root_.reset();
    buildStack_.clear();
    relationOrder_.clear();
}

// Pushes a leaf. The accessor belongs to the context, which therefore has to outlive the tree.
void TZadQueryExecutionPlan::AddRelation(uint16_t relation) {
    IZadAccessor* accessor = context_ != nullptr ? context_->GetAccessor(relation) : nullptr;
    if (accessor == nullptr) throw rtl::Exception("Invalid relation");
    buildStack_.push_back(std::make_unique<TZadQueryRelationNode>(*this, relation, *accessor));
}

// The stack must not be empty; the join builders check for two entries before they call this
// twice.
std::unique_ptr<TZadQueryExecNode> TZadQueryExecutionPlan::PopNode() {
    std::unique_ptr<TZadQueryExecNode> node = std::move(buildStack_.back());
    buildStack_.pop_back();
    return node;
}

bool TZadQueryExecutionPlan::Contains(TZadQueryExecNode& node, uint16_t relation) {
    return node.FindNode(relation) != nullptr;
}

// Joins the two top entries of the stack through link fields. The relations may be named in either
// order. The field lists are crossed: fieldsA holds columns of relationB, and fieldsB holds
// columns of relationA.
void TZadQueryExecutionPlan::AddLinkJoin(uint8_t kind, uint16_t relationA,
                                         const TZadShortKeyFieldList& fieldsA,
                                         const TZadShortKeyFieldList& fieldsB, uint16_t relationB) {
    if (buildStack_.size() < 2) throw rtl::Exception("Invalid link");
    TZadQueryExecNode& left = *buildStack_[buildStack_.size() - 2];
    TZadQueryExecNode& right = *buildStack_.back();
    uint16_t leftRelation;
    uint16_t rightRelation;
    const TZadShortKeyFieldList* leftFields;
    const TZadShortKeyFieldList* rightFields;
    // Two zeros stand for a join without a link, as used for cross joins; the lists are then empty
    // and the side they go to does not matter.
    if ((relationA == 0 && relationB == 0) ||
        (Contains(left, relationA) && Contains(right, relationB))) {
        leftRelation = relationA;
        rightRelation = relationB;
        leftFields = &fieldsB;
        rightFields = &fieldsA;
    } else if (Contains(left, relationB) && Contains(right, relationA)) {
        leftRelation = relationB;
        rightRelation = relationA;
        leftFields = &fieldsA;
        rightFields = &fieldsB;
    } else {
        throw rtl::Exception("Invalid link");
    }
    // The right side was pushed last and so comes off first. The sides were checked before, so a
    // wrong link throws with the stack still intact.
    std::unique_ptr<TZadQueryExecNode> rightNode = PopNode();
    std::unique_ptr<TZadQueryExecNode> leftNode = PopNode();
    auto node = std::make_unique<TZadQueryOperatorNode>(*this, std::move(leftNode),
                                                        std::move(rightNode), kind);
    node->LeftRelation = leftRelation;
    node->RightRelation = rightRelation;
    node->LeftLinkFields = *leftFields;
    node->RightLinkFields = *rightFields;
    buildStack_.push_back(std::move(node));
}

// Joins the two top entries under a condition. The node keeps only the pointer, so the condition
// has to live as long as the plan.
void TZadQueryExecutionPlan::AddConditionJoin(uint8_t kind, TZadSearchCondition* condition) {
    if (buildStack_.size() < 2) throw rtl::Exception("Invalid join");
    std::unique_ptr<TZadQueryExecNode> rightNode = PopNode();
    std::unique_ptr<TZadQueryExecNode> leftNode = PopNode();
    auto node = std::make_unique<TZadQueryOperatorNode>(*this, std::move(leftNode),
                                                        std::move(rightNode), kind);
    node->JoinCondition = condition;
    buildStack_.push_back(std::move(node));
}

// Takes the bottom entry of the stack as the root, so the builder must have joined everything into
// that one entry. Levels are available only after this call, which is why NumberConditionLevels
// has to come later.
int32_t TZadQueryExecutionPlan::Finish() {
    if (buildStack_.empty()) throw rtl::Exception("Could not open indexes.");
    root_ = std::move(buildStack_.front());
    buildStack_.erase(buildStack_.begin());
    if (root_->OpenIndexes() != 0) throw rtl::Exception("Could not open indexes.");
    relationOrder_.clear();
    root_->CollectRelations(relationOrder_);
    if (relationOrder_.size() > static_cast<size_t>(kMaxRelations)) {
        relationOrder_.resize(static_cast<size_t>(kMaxRelations));
    }
    lastLevel_ = root_->NumberLevels(0);
    return lastLevel_;
}

int32_t TZadQueryExecutionPlan::BuildSingle(IZadDbContext& context, uint16_t relation) {
    SetContext(&context);
    AddRelation(relation);
    return Finish();
}

// Builds the tree from the model's parent and child links, beginning at its primary relation. With
// 1 as primary, 2 and 3 as its children and 5 without a link, the result is (((1, 2), 3), 5), the
// last join being a cross join.
IZadDbContext& TZadQueryExecutionPlan::BuildFromLinkModel(TZadAdlModel& model,
                                                          IZadDbContext& context,
                                                          const TZadTableSet& relations) {
    TZadTableSet set;
    model.CollectRelations(relations, set);
    SetContext(&context);
    const uint16_t root = model.GetPrimary();
    // Depth-first from the model's root; the depth is bounded by the 254
    // relations, each visited once.
    std::function<void(uint16_t)> place = [&](uint16_t r) {
        AddRelation(r);
        // Taken out before its children are placed, so a relation cannot be placed twice even if
        // the links form a circle.
        TableSetExclude(set, r);
        for (int32_t i = kFirstTableNumber; i <= kLastTableNumber; ++i) {
            // The set is asked anew at each step, because placing one child also removes that
            // child's own descendants.
            if (!TableSetContains(set, i) || model.GetParent(static_cast<uint16_t>(i)) != r) {
                continue;
            }
            const auto child = static_cast<uint16_t>(i);
            place(child);
            // Each side of the join takes the fields of the other: the
            // child's leaf reads by its own fields, keyed by the parent's.
            AddLinkJoin(kPlanInner, child, model.GetParentLinkFields(child),
                        model.GetChildLinkFields(child), r);
        }
    };
    // Without a usable primary relation nothing is placed here, and all relations are cross joined
    // below.
    if (root != 0 && TableSetContains(set, root)) place(root);
    const TZadShortKeyFieldList none{};
    for (int32_t i = kFirstTableNumber; i <= kLastTableNumber; ++i) {
        if (!TableSetContains(set, i)) continue;
        AddRelation(static_cast<uint16_t>(i));
        TableSetExclude(set, i);
        // The first relation has nothing to be joined with when the linked part above is empty.
        if (buildStack_.size() >= 2) AddLinkJoin(kPlanCross, 0, none, none, 0);
    }
    Finish();
    context.SetTableOrder(relationOrder_);
    return context;
}

void TZadQueryExecutionPlan::Build(IZadDbContext& context, const TZadTableSet& tables) {
    if (model_ == nullptr) throw rtl::Exception("Invalid link");
    BuildFromLinkModel(*model_, context, tables);
}

// Prepares the indexes for a run: leaves follow their index first, then the joins look up theirs.
// It does not position anything; that is left to Rewind.
void TZadQueryExecutionPlan::Reset() {
    rowCount_ = 0;
    if (root_ == nullptr) return;
    root_->OpenIndexes();
    root_->PrepareJoins();
}

// Has to be called before each run of Next. Indexes come first, because the nodes build their
// ranges from them. The remembered filter results are discarded at the end, as they belong to rows
// of the previous run.
void TZadQueryExecutionPlan::Rewind() {
    Reset();
    advanceLevel_ = kNoAdvance;
    fetchError_ = 0;
    if (root_ != nullptr) root_->Rewind();
    PrepareWhereMemo();
}

// Moves to the next row that passes the filter. False means the end as well as an error; the
// recorded fetch error tells them apart.
bool TZadQueryExecutionPlan::Next() {
    if (root_ == nullptr) return false;
    for (;;) {
        if (root_->Fetch(advanceLevel_) != kFetchRow) return false;
        // Counts the rows the joins deliver, including those the filter rejects.
        ++rowCount_;
        // Runs before the filter, so that whatever depends on the outer row is up to date when the
        // conditions are tested.
        if (SqlQuery != nullptr) SqlQuery->UpdateOuterReferences();
        if (OnRow) OnRow();
        // The filter answers -1 for a row that passes, else the level to
        // advance.
        int16_t level = -1;
        if (Where != nullptr) {
            // The lowest status is the deepest relation read (see
            // NumberConditionLevels); a test that read none advances
            // normally.
            const int16_t status = whereOrder_.empty() ? Where->LevelTest() : OrderedWhereTest();
            if (status >= 0) {
                // The condition counts levels from the deepest leaf upwards and the tree from the
                // outermost downwards. With lastLevel_ = 2, status 2 becomes level 0, so the
                // outermost relation moves next and all inner rows are skipped; status 0 becomes
                // level 2, a normal step.
                level = status <= lastLevel_ ? static_cast<int16_t>(lastLevel_ - status)
                                             : int16_t{kSqlNoLevel};
            }
        } else if (Filter) {
            level = Filter();
        }
        if (level < 0) {
            advanceLevel_ = kNoAdvance;
            return true;
        }
        // Takes effect at the next Fetch. Without a level the row is simply rejected and the
        // innermost loop moves on.
        advanceLevel_ = level == kSqlNoLevel ? kNoAdvance : level;
    }
}

// Gives each column in the condition its level, counted backwards: the deepest leaf gets 0 and the
// outermost gets lastLevel_. Next turns the number round again when a test fails.
void TZadQueryExecutionPlan::NumberConditionLevels() {
    if (Where == nullptr) return;
    class TLeveller : public TZadSyntaxNodeVisitor {
    public:
        explicit TLeveller(TZadQueryExecutionPlan& plan) : plan_(plan) {}
        bool Visit(TzfObject& node, TZadSqlNodeKind kind) override {
            if (kind != TZadSqlNodeKind::SimpleFactor) return true;
            auto* factor = static_cast<TZadSimpleFactor*>(&node);
            if (factor->Kind != TZadSimpleFactor::kColumn || factor->Accessor == nullptr) {
                return true;
            }
            const uint16_t relation = factor->Accessor->GetRelationNumber();
            // A column that belongs to another query's accessor keeps its level, even if the
            // relation numbers agree.
            if (plan_.GetAccessor(relation) != factor->Accessor) return true;
            factor->Level = static_cast<int16_t>(plan_.lastLevel_ - plan_.GetLevel(relation));
            return true;
        }

    private:
        TZadQueryExecutionPlan& plan_;
    };
    TLeveller leveller(*this);
    Where->AcceptVisitor(leveller);
}

// Decides whether terms found true may be skipped while the relations they read stand still. This
// pays in joins: a term on the outer table need not be tested again for every inner row.
void TZadQueryExecutionPlan::PrepareWhereMemo() {
    whereMemo_ = false;
    whereLeaves_.clear();
    // A depth of -1 marks a term that is tested on each row; it stays for terms that are not plain
    // or that read a column outside the plan.
    whereDepth_.assign(whereOrder_.size(), -1);
    whereTrue_.assign(whereOrder_.size(), 0);
    if (whereOrder_.empty() || root_ == nullptr) return;
    for (const TZadBooleanFactor* factor : whereOrder_) {
        // One derived, nested or negated factor turns the memory off for the whole filter, because
        // the reasoning about levels in OrderedWhereTest needs a simple chain of terms.
        if (typeid(*factor) != typeid(TZadBooleanFactor) || factor->Nested != nullptr ||
            factor->Negated) {
            return;
        }
    }
    // Every leaf of the tree is watched, also one past the relation order's
    // limit.
    std::vector<uint16_t> relations;
    root_->CollectRelations(relations);
    for (uint16_t relation : relations) {
        const TZadQueryRelationNode* node = FindNode(relation);
        if (node == nullptr || node->Accessor == nullptr) return;
        whereLeaves_.push_back({node->Accessor, node->Level, 0});
    }
    // The deepest level of the plan's columns a plain term reads; a column
    // of a relation outside the plan leaves the term tested on every row.
    class TDepth : public TZadSyntaxNodeVisitor {
    public:
        explicit TDepth(const TZadQueryExecutionPlan& plan) : plan_(plan) {}
        bool Visit(TzfObject& node, TZadSqlNodeKind kind) override {
            if (kind != TZadSqlNodeKind::SimpleFactor) return true;
            const auto* column = static_cast<TZadSimpleFactor*>(&node);
            if (column->Kind != TZadSimpleFactor::kColumn) return true;
            const TZadQueryRelationNode* leaf =
                column->Accessor != nullptr ? plan_.FindNode(column->Accessor->GetRelationNumber())
                                            : nullptr;
            if (leaf == nullptr || leaf->Accessor != column->Accessor) {
                Outside = true;
            } else {
                Depth = std::max(Depth, leaf->Level);
            }
            return true;
        }
        // A term that reads no column of the plan keeps depth 0 and is tested again when the
        // outermost leaf moves.
        int32_t Depth = 0;
        bool Outside = false;

    private:
        const TZadQueryExecutionPlan& plan_;
    };
    // Worth it only where a term stops short of the deepest leaf, which
    // moves on nearly every row (a single table: never).
    int32_t deepest = 0;
    for (const TWhereLeaf& leaf : whereLeaves_) deepest = std::max(deepest, leaf.Level);
    bool skippable = false;
    for (size_t i = 0; i < whereOrder_.size(); ++i) {
        TZadBooleanFactor& factor = *whereOrder_[i];
        if (!IsPlainTerm(factor)) continue;
        TDepth depth(*this);
        factor.AcceptVisitor(depth);
        if (depth.Outside) continue;
        whereDepth_[i] = depth.Depth;
        // With leaves at levels 0, 1 and 2, a term of depth 1 can be skipped while only leaf 2
        // moves. A term of depth 2 gains nothing.
        skippable |= depth.Depth < deepest;
    }
    if (!skippable) return;
    // No accessor stands on this number: the first test moves every leaf.
    for (TWhereLeaf& leaf : whereLeaves_) leaf.RecNo = std::numeric_limits<int32_t>::min();
    whereMemo_ = true;
}

// Tests the terms in the chosen order and stops at the first that is not true, returning the level
// collected for that outcome. -1 means that the row passes.
int16_t TZadQueryExecutionPlan::OrderedWhereTest() {
    TZadSqlLevels levels = {kSqlNoLevel, kSqlNoLevel, kSqlNoLevel};
    uint8_t truth = kSqlTrue;
    if (!whereMemo_) {
        for (TZadBooleanFactor* factor : whereOrder_) {
            factor->Evaluate(levels, truth);
            if (truth != kSqlTrue) return levels[truth];
        }
        return -1;
    }
    // The shallowest level whose record moved since the last test: a term
    // over shallower levels only reads what it read then.
    int32_t moved = std::numeric_limits<int32_t>::max();
    for (TWhereLeaf& leaf : whereLeaves_) {
        const int32_t recNo = leaf.Accessor->GetRecNo();
        if (recNo != leaf.RecNo) {
            leaf.RecNo = recNo;
            moved = std::min(moved, leaf.Level);
        }
    }
    for (size_t i = 0; i < whereOrder_.size(); ++i) {
        // If the leaf at level 1 moved, results of depth 1 and deeper are dropped and those of
        // depth 0 stay. This needs its own loop before the tests: the loop below may return early,
        // and the leaves' new record numbers are already noted, so a stale result further back
        // would go unnoticed on the next row.
        if (whereDepth_[i] < 0 || whereDepth_[i] >= moved) whereTrue_[i] = 0;
    }
    // A term skipped as true would only have lowered the level of "true",
    // which no term of a chain without negation hands on.
    for (size_t i = 0; i < whereOrder_.size(); ++i) {
        if (whereTrue_[i] != 0) continue;
        whereOrder_[i]->Evaluate(levels, truth);
        if (truth != kSqlTrue) return levels[truth];
        // Only a true result is remembered. A false one rejects the row, and the term is tested
        // again on the next.
        whereTrue_[i] = whereDepth_[i] >= 0 ? 1 : 0;
    }
    return -1;
}

// Reports the code to the session's services, if there are any, and returns it negated: code 5
// comes back as -5.
int16_t TZadQueryExecutionPlan::RecordError(int16_t code) {
    TZadServices* services = session_ != nullptr ? session_->GetServices() : nullptr;
    if (services != nullptr) services->SetError(code);
    return static_cast<int16_t>(-code);
}

// Keeps the error, so that a run that ended early can be told from a complete one. Either sign is
// accepted, and a zero is replaced so that it still counts as an error.
void TZadQueryExecutionPlan::RecordFetchError(int16_t result) {
    const auto code = static_cast<int16_t>(result < 0 ? -result : result);
    fetchError_ = code != 0 ? code : kErrorAlreadyReported;
    TZadServices* services = session_ != nullptr ? session_->GetServices() : nullptr;
    // An error that is already set is more specific, so it is not overwritten.
    if (services != nullptr && services->ErrorState == kErrorNone) services->SetError(fetchError_);
}

TZadQueryRelationNode* TZadQueryExecutionPlan::FindNode(uint16_t relation) const {
    return root_ != nullptr ? root_->FindNode(relation) : nullptr;
}

IZadAccessor* TZadQueryExecutionPlan::GetAccessor(uint16_t relation) const {
    TZadQueryRelationNode* node = FindNode(relation);
    return node != nullptr ? node->Accessor : nullptr;
}

// -1 says that the relation is not in the tree; 0 is a valid level, that of the outermost leaf.
int32_t TZadQueryExecutionPlan::GetLevel(uint16_t relation) const {
    TZadQueryRelationNode* node = FindNode(relation);
    return node != nullptr ? node->Level : -1;
}

// Works on the finished tree, so it has no effect before Finish. A record number of 0 gives the
// leaf its normal reading back.
void TZadQueryExecutionPlan::SetFixedRecNo(uint16_t relation, int32_t recNo) {
    if (root_ != nullptr) root_->SetFixedRecNo(relation, recNo);
}

// Also needs the finished tree. If no leaf accepts the expressions, they are destroyed with the
// parameter and the relation is read as before.
void TZadQueryExecutionPlan::SetKeyRanges(uint16_t relation, int16_t index,
                                          TZadRangeExpressions expressions) {
    if (root_ != nullptr) root_->SetKeyRanges(relation, index, expressions);
}

// Describes the access path as text, one line per relation in join order, for example "T: index I
// (A, B), range on A". A fixed record is named first, because Fetch ignores the index in that
// case.
AnsiString TZadQueryExecutionPlan::Describe() const {
    // GetIndexNameKind's answer for a temporary index's name.
    constexpr int32_t kTemporaryIndexName = 2;
    AnsiString text;
    for (uint16_t relation : relationOrder_) {
        const TZadQueryRelationNode* leaf = FindNode(relation);
        if (leaf == nullptr || leaf->Accessor == nullptr) continue;
        TZadRelation& rel = *leaf->Accessor->GetRelation();
        if (!text.empty()) text += "\n";
        text += rel.GetTableName() + ": ";
        TZadIndexFile* file = leaf->IndexNo >= 0 ? rel.GetIndexFile(leaf->IndexNo) : nullptr;
        if (leaf->FixedRecNo > 0) {
            text += "record " + std::to_string(leaf->FixedRecNo);
        } else if (file != nullptr && leaf->LinkRelation != 0) {
            text += "linked by index " + file->IndexName();
        } else if (file != nullptr) {
            text += "index " + file->IndexName() + " (";
            AnsiString range;
            const TZadKeyFieldList& list = file->KeyFields();
            for (int i = 0; i < kMaxKeyFields; ++i) {
                const size_t at = static_cast<size_t>(i) * kKeyFieldEntrySize;
                const int32_t column = (list[at] | (list[at + 1] << 8)) & 0x7FFF;
                if (column == 0) break;
                // A column number beyond the table's columns has no name and is shown as "#" and
                // the number.
                const AnsiString name = column <= rel.GetColumnCount()
                                            ? rel.GetColumnName(column)
                                            : "#" + std::to_string(column);
                text += (i > 0 ? ", " : "") + name;
                const size_t lower = static_cast<size_t>(i) * 2;
                // One bound is enough: a field limited only from above or below counts as ranged
                // too.
                const bool ranged =
                    lower + 1 < leaf->RangeExpressions.size() &&
                    (leaf->RangeExpressions[lower] != nullptr || leaf->RangeExpressions[lower + 1] != nullptr);
                if (ranged) range += (range.empty() ? "" : ", ") + name;
            }
            text += ")";
            if (rel.GetIndexNameKind(file->IndexName()) == kTemporaryIndexName) text += " temporary";
            if (!range.empty()) text += ", range on " + range;
        } else if (leaf->IndexNo == kPlanMarks) {
            text += "marks";
        } else {
            text += "physical order";
        }
    }
    return text;
}

// Counts the context's relations, not the leaves of the tree.
int32_t TZadQueryExecutionPlan::GetRelationCount() const {
    return context_ != nullptr ? context_->GetItemCount() : 0;
}

uint16_t TZadQueryExecutionPlan::GetRelationNo(int32_t index) const {
    return context_ != nullptr ? context_->GetItemRelation(index) : uint16_t{0};
}

}  // namespace zad
