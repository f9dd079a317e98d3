// The plan of a SELECT: the join order and the index and key range of every
// relation, chosen from the FROM list's ON conditions and the WHERE
// condition.
//
// Each comparison of a column with a value that does not depend on the row
// (a constant, a parameter, an outer reference), or with a column of another
// relation, becomes an entry of the column's relation: the column, the
// relation of the other column (0 for a value), a weight and the bound
// expressions:
//
//   operator        weight   bounds
//   =               4        lower and upper
//   LIKE            3        the pattern's literal prefix .. prefix + 127s
//   a lower and an upper bound merged: 3
//   <=  >=          2        upper, lower
//   <   >           1        upper, lower (0, no entry, for a text value)
//
// A condition with OR at its top level gives no entries, nor does a
// bracketed one that is negated or has OR at its top level. An entry
// remembers the join whose ON condition gave it; entries of different
// origins never merge, and one from the ON condition of an outer join serves
// only a relation of that join's right side, so that the rows the join must
// keep are all read.
//
// The FROM list is read in an order where each table after the first is
// joined by a comparison to one read before it, while there is one (see
// ConnectedOrder), so that a join of many tables costs about the sum of its
// steps, never their product. Each relation then takes the index that
// binds the most of its fields: its leading fields compared by "=", in
// whatever order and nesting of AND the terms stand, and then one field
// with a range (ranges only from relations read before it). Among indexes
// that bind as many, the score decides (the first field's weight times
// 100, the next times 50, ...). The two heaviest entries make a candidate
// field list; an index of the relation that binds as many fields as the
// candidate (or scores higher) is taken, and only where none does, a
// temporary index is made for the candidate when the relation is read
// often or is large enough for that to pay (the statement drops it again,
// see temporary_indexes.h).

#include <algorithm>
#include <map>
#include <typeinfo>

#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/sql/query_plan.h"
#include "engine/sql/sql_errors.h"
#include "engine/sql/sql_expression.h"
#include "engine/sql/sql_name_list.h"
#include "engine/sql/sql_query.h"
#include "engine/sql/sql_search_condition.h"
#include "engine/sql/sql_select_expression.h"
#include "engine/sql/sql_std_function.h"
#include "engine/sql/sql_table_reference.h"
#include "engine/sql/temporary_indexes.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/index_file.h"
#include "platform/rtl/cp1252.h"

namespace zad {

namespace {

constexpr int kCandidateFields = 2;
constexpr int16_t kEqualityWeight = 4;
// Records read (the relation's own times the rows before it) below which a
// relation without a fitting index is read whole rather than through a
// temporary index made for it.
constexpr double kTemporaryIndexWork = 4096;
// Estimates stop growing here.
constexpr double kManyRows = 1e12;
// A name that is no table of the context.
// The score of a key field list's first field, halved for every further
// field.
constexpr int32_t kFirstFieldScore = 100;

struct TEntry {
    int16_t Column = 0;
    uint16_t ValueRelation = 0;
    int16_t Weight = 0;
    std::unique_ptr<TZadExpression> Lower;
    std::unique_ptr<TZadExpression> Upper;
    // The join whose ON condition gave the entry; null for WHERE.
    const TZadSqlTableReference* Origin = nullptr;
};

bool IsTextType(uint8_t type) {
    return type == kColumnString || type == kColumnWideString || type == kColumnChar ||
           type == kColumnMemo || type == kColumnWideMemo;
}

// A LIKE bound over a copy of the pattern: the pattern's literal prefix
// (lower), or the prefix followed by the highest key characters (upper).
std::unique_ptr<TZadExpression> LikeBound(uint8_t code, const TZadExpression& pattern,
                                          char16_t escape) {
    auto function = std::make_unique<TSqlStdFunction>(code);
    function->Solver = pattern.Solver;
    function->Session = pattern.Session;
    function->ResultType = kColumnWideString;
    function->AddArgument(pattern.Clone());
    if (escape != 0) {
        auto constant =
            TZadSimpleFactor::MakeConstant(std::u16string(1, escape), kColumnWideString);
        constant->Value.SetString(std::u16string(1, escape));
        auto expression = TZadExpression::OfFactor(std::move(constant));
        expression->Solver = pattern.Solver;
        expression->Session = pattern.Session;
        function->AddArgument(std::move(expression));
    }
    auto factor = std::make_unique<TZadSimpleFactor>();
    factor->SetFunction(std::move(function));
    factor->ResultType = kColumnWideString;
    auto expression = TZadExpression::OfFactor(std::move(factor));
    expression->Solver = pattern.Solver;
    expression->Session = pattern.Session;
    expression->ResultType = kColumnWideString;
    if (expression->Term != nullptr) expression->Term->Solver = pattern.Solver;
    return expression;
}

class TSelectPlanner {
public:
    TSelectPlanner(TZadQueryExecutionPlan& plan, IZadDbContext& context)
        : plan_(plan), context_(context) {}

    int16_t Build(TZadSqlSelectExpression& select);

private:
    uint16_t RelationOfReference(const TZadSqlTableReference& reference) const;
    // The relation and column a bare column expression reads in this
    // context; false otherwise.
    bool ColumnOf(const TZadExpression* expression, uint16_t& relation, int16_t& column) const;
    void ReadReferenceConditions(TZadSqlTableReference& reference);
    void ReadCondition(TZadSearchCondition* condition, const TZadSqlTableReference* origin);
    void ReadFactor(TZadBooleanFactor& factor, const TZadSqlTableReference* origin);
    void AddEntry(uint16_t relation, int16_t column, uint8_t op, const TZadExpression& value,
                  uint16_t valueRelation, char16_t escape, const TZadSqlTableReference* origin);
    int32_t Score(const TZadSqlTableReference& reference) const;
    void CollectRelations(const TZadSqlTableReference& reference,
                          std::vector<uint16_t>& relations) const;
    int16_t OrderJoins(TZadSqlTableReference& reference);
    void AddTree(TZadSqlTableReference& reference);
    // Marks the relations of each outer join's right side as served by the
    // join's ON entries.
    void NoteOuterRightSides(const TZadSqlTableReference& reference);
    // The index and key range of the relation, read outerRows times (an
    // estimate); keyed tells whether a comparison with = serves it. False
    // when the index choice ends for every relation after this one.
    bool ChooseIndex(uint16_t relation, double outerRows, bool& keyed);
    // The FROM list's references in reading order (see ConnectedOrder's
    // comment).
    std::vector<TZadSqlTableReference*> ConnectedOrder(TZadSqlTableReferenceList& references);

    TZadQueryExecutionPlan& plan_;
    IZadDbContext& context_;
    std::map<uint16_t, std::vector<TEntry>> entries_;
    // Per outer join, the relations of its right side.
    std::map<const TZadSqlTableReference*, std::vector<uint16_t>> outerRightSides_;
};

uint16_t TSelectPlanner::RelationOfReference(const TZadSqlTableReference& reference) const {
    const WideString name = reference.GetOpenName();
    for (int32_t i = 0; i < context_.GetItemCount(); ++i) {
        IZadAccessor* accessor = context_.GetItemAccessor(i);
        if (accessor == nullptr || accessor->GetRelation() == nullptr) continue;
        if (SameTableName(rtl::AnsiToWide(accessor->GetRelation()->GetTableName()), name)) {
            return context_.GetItemRelation(i);
        }
    }
    RaiseEngineError(kMsgUnknownName, name);
}

bool TSelectPlanner::ColumnOf(const TZadExpression* expression, uint16_t& relation,
                              int16_t& column) const {
    if (expression == nullptr || !expression->IsBareColumn()) return false;
    const TZadSimpleFactor* factor = expression->SingleSimpleFactor();
    if (factor == nullptr || factor->Accessor == nullptr || factor->Sign == kSignMinus) {
        return false;
    }
    relation = factor->Accessor->GetRelationNumber();
    column = factor->ColumnNo;
    return context_.GetAccessor(relation) == factor->Accessor;
}

void TSelectPlanner::AddEntry(uint16_t relation, int16_t column, uint8_t op,
                              const TZadExpression& value, uint16_t valueRelation, char16_t escape,
                              const TZadSqlTableReference* origin) {
    TEntry entry;
    entry.Column = column;
    entry.ValueRelation = valueRelation;
    entry.Origin = origin;
    switch (op) {
        case kPredEqual:
        case kPredNullSafeEqual:
            entry.Weight = 4;
            entry.Lower = value.Clone();
            entry.Upper = value.Clone();
            break;
        case kPredLess:
        case kPredGreater:
            if (IsTextType(value.ResultType)) return;
            entry.Weight = 1;
            (op == kPredLess ? entry.Upper : entry.Lower) = value.Clone();
            break;
        case kPredLessEqual:
        case kPredGreaterEqual:
            entry.Weight = 2;
            (op == kPredLessEqual ? entry.Upper : entry.Lower) = value.Clone();
            break;
        case kPredLike:
            entry.Weight = 3;
            entry.Lower = LikeBound(kFnLikeLower, value, escape);
            entry.Upper = LikeBound(kFnLikeUpper, value, escape);
            break;
        default:
            return;
    }
    std::vector<TEntry>& list = entries_[relation];
    for (TEntry& old : list) {
        if (old.Column != column || old.ValueRelation != valueRelation || old.Origin != origin) {
            continue;
        }
        const bool oldOnlyUpper = old.Lower == nullptr && old.Upper != nullptr;
        const bool oldOnlyLower = old.Upper == nullptr && old.Lower != nullptr;
        if (oldOnlyUpper && entry.Lower != nullptr && entry.Upper == nullptr) {
            old.Lower = std::move(entry.Lower);
            old.Weight = 3;
        } else if (oldOnlyLower && entry.Upper != nullptr && entry.Lower == nullptr) {
            old.Upper = std::move(entry.Upper);
            old.Weight = 3;
        } else if (entry.Weight > old.Weight) {
            old = std::move(entry);
        }
        return;
    }
    list.push_back(std::move(entry));
}

void TSelectPlanner::ReadFactor(TZadBooleanFactor& factor, const TZadSqlTableReference* origin) {
    if (factor.Nested != nullptr) {
        if (!factor.Negated) ReadCondition(factor.Nested.get(), origin);
        return;
    }
    if (factor.Left == nullptr || factor.Right == nullptr) return;
    uint8_t op = factor.Kind;
    if (factor.Negated) op = TZadBooleanFactor::NegateOperator(op);
    if (op == 0) return;
    uint16_t leftRelation = 0;
    uint16_t rightRelation = 0;
    int16_t leftColumn = 0;
    int16_t rightColumn = 0;
    const bool leftIsColumn = ColumnOf(factor.Left.get(), leftRelation, leftColumn);
    const bool rightIsColumn = ColumnOf(factor.Right.get(), rightRelation, rightColumn);
    // Texts compared without case or partially match keys outside the
    // range the index order gives them.
    if ((factor.Mode & (kBindIgnoreCase | kBindPartialCompare)) != 0 &&
        (IsTextType(factor.Left->ResultType) || IsTextType(factor.Right->ResultType))) {
        return;
    }
    if (op == kPredBetween) {
        // Lower holds the smaller value, Right the larger.
        if (!leftIsColumn || factor.Lower == nullptr || !factor.Lower->IsBindable() ||
            !factor.Right->IsBindable()) {
            return;
        }
        AddEntry(leftRelation, leftColumn, kPredGreaterEqual, *factor.Lower, 0, 0, origin);
        AddEntry(leftRelation, leftColumn, kPredLessEqual, *factor.Right, 0, 0, origin);
        return;
    }
    if (leftIsColumn && rightIsColumn) {
        if (leftRelation == rightRelation) return;
        AddEntry(leftRelation, leftColumn, op, *factor.Right, rightRelation, factor.Escape, origin);
        if (op != kPredLike) {
            AddEntry(rightRelation, rightColumn, TZadBooleanFactor::MirrorOperator(op),
                     *factor.Left, leftRelation, 0, origin);
        }
    } else if (leftIsColumn && factor.Right->IsBindable()) {
        AddEntry(leftRelation, leftColumn, op, *factor.Right, 0, factor.Escape, origin);
    } else if (rightIsColumn && factor.Left->IsBindable() && op != kPredLike) {
        AddEntry(rightRelation, rightColumn, TZadBooleanFactor::MirrorOperator(op), *factor.Left, 0,
                 0, origin);
    }
}

void TSelectPlanner::ReadCondition(TZadSearchCondition* condition,
                                   const TZadSqlTableReference* origin) {
    if (condition == nullptr || condition->Rest != nullptr) return;
    for (TZadBooleanTerm* term = condition->Term.get(); term != nullptr; term = term->Next.get()) {
        if (term->Factor != nullptr) ReadFactor(*term->Factor, origin);
    }
}

void TSelectPlanner::ReadReferenceConditions(TZadSqlTableReference& reference) {
    if (!reference.IsJoin) return;
    if (reference.Left != nullptr) ReadReferenceConditions(*reference.Left);
    if (reference.Right != nullptr) ReadReferenceConditions(*reference.Right);
    ReadCondition(reference.JoinCondition.get(), &reference);
}

void TSelectPlanner::CollectRelations(const TZadSqlTableReference& reference,
                                      std::vector<uint16_t>& relations) const {
    if (!reference.IsJoin) {
        relations.push_back(RelationOfReference(reference));
        return;
    }
    if (reference.Left != nullptr) CollectRelations(*reference.Left, relations);
    if (reference.Right != nullptr) CollectRelations(*reference.Right, relations);
}

int32_t TSelectPlanner::Score(const TZadSqlTableReference& reference) const {
    std::vector<uint16_t> relations;
    CollectRelations(reference, relations);
    int32_t score = 0;
    for (uint16_t relation : relations) {
        const auto found = entries_.find(relation);
        if (found == entries_.end()) continue;
        for (const TEntry& entry : found->second) score += entry.Weight;
    }
    return score;
}

int16_t TSelectPlanner::OrderJoins(TZadSqlTableReference& reference) {
    if (!reference.IsJoin || reference.Left == nullptr || reference.Right == nullptr) return 0;
    for (TZadSqlTableReference* side : {reference.Left.get(), reference.Right.get()}) {
        const int16_t result = OrderJoins(*side);
        if (result != 0) return result;
    }
    const bool leftJoined = reference.Left->IsJoin;
    const bool rightJoined = reference.Right->IsJoin;
    // The right side of a RIGHT or FULL join is read once more for its
    // unmatched rows, by its own record numbers: it must be one relation.
    if (reference.JoinKind == kJoinRightOuter && rightJoined) {
        reference.SwapSides();
        return 0;
    }
    if (reference.JoinKind == kJoinFullOuter && (leftJoined || rightJoined)) {
        if (leftJoined && rightJoined) return plan_.RecordError(kMsgNotSupported);
        if (rightJoined) reference.SwapSides();
        return 0;
    }
    const int32_t left = Score(*reference.Left);
    const int32_t right = Score(*reference.Right);
    if ((left < right && reference.JoinKind != kJoinLeftOuter) ||
        (left == right && reference.JoinKind == kJoinRightOuter)) {
        reference.SwapSides();
    }
    return 0;
}

void TSelectPlanner::AddTree(TZadSqlTableReference& reference) {
    if (!reference.IsJoin) {
        plan_.AddRelation(RelationOfReference(reference));
        return;
    }
    AddTree(*reference.Left);
    AddTree(*reference.Right);
    plan_.AddConditionJoin(reference.JoinKind, reference.JoinCondition.get());
}

void TSelectPlanner::NoteOuterRightSides(const TZadSqlTableReference& reference) {
    if (!reference.IsJoin) return;
    NoteOuterRightSides(*reference.Left);
    NoteOuterRightSides(*reference.Right);
    if (reference.JoinKind == kJoinInner) return;
    CollectRelations(*reference.Right, outerRightSides_[&reference]);
}

bool TSelectPlanner::ChooseIndex(uint16_t relation, double outerRows, bool& keyed) {
    keyed = false;
    auto found = entries_.find(relation);
    if (found == entries_.end()) return true;
    std::vector<TEntry>& all = found->second;
    const int32_t ownLevel = plan_.GetLevel(relation);
    std::vector<TEntry*> entries;
    for (TEntry& entry : all) {
        if (entry.ValueRelation != 0 && plan_.GetLevel(entry.ValueRelation) >= ownLevel) continue;
        if (entry.Origin != nullptr) {
            const auto side = outerRightSides_.find(entry.Origin);
            if (side != outerRightSides_.end() &&
                std::find(side->second.begin(), side->second.end(), relation) ==
                    side->second.end()) {
                continue;
            }
        }
        entries.push_back(&entry);
    }
    // One entry per column, the heavier (the first on a tie).
    std::vector<TEntry*> kept;
    for (TEntry* entry : entries) {
        auto same = std::find_if(kept.begin(), kept.end(),
                                 [&](TEntry* k) { return k->Column == entry->Column; });
        if (same == kept.end()) {
            kept.push_back(entry);
        } else if (entry->Weight > (*same)->Weight) {
            *same = entry;
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const TEntry* a, const TEntry* b) { return a->Weight > b->Weight; });
    if (kept.empty()) return true;
    keyed = kept.front()->Weight >= kEqualityWeight;

    IZadAccessor* accessor = plan_.GetAccessor(relation);
    TZadRelation& rel = *accessor->GetRelation();
    const auto entryOf = [&](int32_t column) -> TEntry* {
        for (TEntry* entry : kept) {
            if (entry->Column == column) return entry;
        }
        return nullptr;
    };
    const auto fieldsOf = [](const TZadKeyFieldList& list) {
        std::vector<int32_t> columns;
        for (int i = 0; i < kMaxKeyFields; ++i) {
            const size_t at = static_cast<size_t>(i) * kKeyFieldEntrySize;
            const int32_t raw = list[at] | (list[at + 1] << 8);
            if (raw == 0) break;
            columns.push_back(raw & 0x7FFF);
        }
        return columns;
    };
    const auto score = [&](const TZadKeyFieldList& list) {
        int32_t total = 0;
        int32_t factor = kFirstFieldScore;
        for (int32_t column : fieldsOf(list)) {
            TEntry* entry = entryOf(column);
            if (entry == nullptr) break;
            total += factor * entry->Weight;
            factor /= 2;
        }
        return total;
    };
    // The fields a key range over the list narrows: its leading fields
    // bound by "=" (in whatever order the terms were written), then one
    // more with a range or a LIKE prefix. Keys after a range follow the
    // range's own order, so a bound there narrows nothing.
    const auto bound = [&](const TZadKeyFieldList& list) {
        int32_t fields = 0;
        for (int32_t column : fieldsOf(list)) {
            const TEntry* entry = entryOf(column);
            if (entry == nullptr) break;
            ++fields;
            if (entry->Weight < kEqualityWeight) break;
        }
        return fields;
    };

    TZadKeyFieldList candidate{};
    int fields = 0;
    for (TEntry* entry : kept) {
        if (fields >= kCandidateFields) break;
        if (entry->Column < 1 || entry->Column > rel.GetColumnCount() ||
            !TZadRelation::IsKeyableType(rel.GetColumnType(entry->Column))) {
            continue;
        }
        const size_t at = static_cast<size_t>(fields) * kKeyFieldEntrySize;
        const auto column = static_cast<uint16_t>(entry->Column);
        const auto length = static_cast<uint16_t>(rel.GetColumnSize(entry->Column));
        candidate[at] = static_cast<uint8_t>(column & 0xFF);
        candidate[at + 1] = static_cast<uint8_t>(column >> 8);
        candidate[at + 2] = static_cast<uint8_t>(length & 0xFF);
        candidate[at + 3] = static_cast<uint8_t>(length >> 8);
        candidate[at + 4] = static_cast<uint8_t>(rel.GetColumnType(entry->Column));
        ++fields;
    }
    const int32_t candidateScore = fields > 0 ? score(candidate) : 0;
    const int32_t candidateBound = fields > 0 ? bound(candidate) : 0;
    // Of the relation's indexes the one that binds the most fields, the
    // higher score among those (the lower number on a tie).
    int16_t bestIndex = -1;
    int32_t bestBound = 0;
    int32_t bestScore = 0;
    TZadTemporaryIndexes* temporary = plan_.TemporaryIndexes;
    for (int16_t n = 0; n <= rel.GetIndexCount() && n < kIndexSlotTableSize; ++n) {
        if (!rel.EnsureIndexLoaded(n)) continue;
        if (temporary != nullptr && temporary->IsForeign(rel, n)) continue;
        const TZadKeyFieldList& list = rel.GetIndexFile(n)->KeyFields();
        const int32_t s = score(list);
        if (s < 1) continue;
        const int32_t b = bound(list);
        if (b > bestBound || (b == bestBound && s > bestScore)) {
            bestIndex = n;
            bestBound = b;
            bestScore = s;
        }
    }
    // An index that binds as many fields as the candidate would serves as
    // well as one made for it; one that scores higher serves better. So
    // does any index that narrows a relation read only once: making one
    // would read the whole relation first.
    if (bestIndex >= 0 && bestBound < candidateBound && bestScore <= candidateScore &&
        outerRows > 1) {
        bestIndex = -1;
    }
    const int32_t best = bestIndex >= 0 ? bestScore : candidateScore;
    // No key serves this relation; the next ones may have one.
    if (best < 1) return true;
    if (bestIndex < 0) {
        // An index whose fields begin with the candidate's.
        bestIndex = rel.FindIndexByFields(candidate, false, false);
        if (bestIndex >= 0 && temporary != nullptr && temporary->IsForeign(rel, bestIndex)) {
            bestIndex = -1;
        }
    }
    if (bestIndex < 0) {
        // A relation read seldom or small is read whole: making an index
        // file costs more than reading its records.
        if (outerRows * std::max(rel.GetRecordCount(), 0) < kTemporaryIndexWork) return true;
        bestIndex = temporary != nullptr ? temporary->FindOrMake(rel, candidate, false)
                                         : rel.FindIndexByFields(candidate, false, true);
        if (bestIndex < 0) return false;
    }
    const TZadKeyFieldList& list = rel.GetIndexFile(bestIndex)->KeyFields();
    TZadRangeExpressions ranges;
    for (int i = 0; i < kMaxKeyFields; ++i) {
        const size_t at = static_cast<size_t>(i) * kKeyFieldEntrySize;
        const int32_t raw = list[at] | (list[at + 1] << 8);
        if (raw == 0) break;
        TEntry* entry = entryOf(raw & 0x7FFF);
        ranges.push_back(entry != nullptr && entry->Lower ? entry->Lower->Clone() : nullptr);
        ranges.push_back(entry != nullptr && entry->Upper ? entry->Upper->Clone() : nullptr);
    }
    plan_.SetKeyRanges(relation, bestIndex, std::move(ranges));
    return true;
}

// The highest score first (the earliest written on a tie); then, again and
// again, the reference that a comparison joins to what is read already, the
// highest score first among those. A reference joined to nothing read yet
// waits while another is joined: read next, it would repeat the whole of
// what follows for each of its rows (a cross product), where a joined one
// is read by its key or filtered at once for each row before it. Only
// when no remaining reference is joined does the highest score come next.
std::vector<TZadSqlTableReference*> TSelectPlanner::ConnectedOrder(
    TZadSqlTableReferenceList& references) {
    struct TItem {
        TZadSqlTableReference* Reference;
        std::vector<uint16_t> Relations;
        int32_t Score;
    };
    std::vector<TItem> items;
    for (const auto& reference : references.Items) {
        TItem item{reference.get(), {}, Score(*reference)};
        CollectRelations(*reference, item.Relations);
        items.push_back(std::move(item));
    }
    std::vector<uint16_t> read;
    // A comparison of a column of the item with a column read already.
    const auto joined = [&](const TItem& item) {
        for (uint16_t relation : item.Relations) {
            const auto found = entries_.find(relation);
            if (found == entries_.end()) continue;
            for (const TEntry& entry : found->second) {
                if (entry.ValueRelation != 0 &&
                    std::find(read.begin(), read.end(), entry.ValueRelation) != read.end()) {
                    return true;
                }
            }
        }
        return false;
    };
    std::vector<TZadSqlTableReference*> order;
    while (!items.empty()) {
        size_t best = 0;
        bool bestJoined = !read.empty() && joined(items[0]);
        for (size_t i = 1; i < items.size(); ++i) {
            const bool isJoined = !read.empty() && joined(items[i]);
            if ((isJoined && !bestJoined) ||
                (isJoined == bestJoined && items[i].Score > items[best].Score)) {
                best = i;
                bestJoined = isJoined;
            }
        }
        order.push_back(items[best].Reference);
        read.insert(read.end(), items[best].Relations.begin(), items[best].Relations.end());
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(best));
    }
    return order;
}

int16_t TSelectPlanner::Build(TZadSqlSelectExpression& select) {
    TZadSqlTableReferenceList& references = select.References;
    for (const auto& reference : references.Items) ReadReferenceConditions(*reference);
    ReadCondition(select.Where.get(), nullptr);
    for (const auto& reference : references.Items) {
        const int16_t result = OrderJoins(*reference);
        if (result != 0) return result;
    }
    const std::vector<TZadSqlTableReference*> order = ConnectedOrder(references);
    plan_.SetContext(&context_);
    for (size_t i = 0; i < order.size(); ++i) {
        AddTree(*order[i]);
        if (i > 0) plan_.AddConditionJoin(kPlanCross, nullptr);
    }
    plan_.Finish();
    for (TZadSqlTableReference* reference : order) NoteOuterRightSides(*reference);
    // In reading order, with the rows read before each relation estimated:
    // a relation read by = adds a few rows for each row before it, any
    // other all of its own.
    double rows = 1;
    for (uint16_t relation : plan_.RelationOrder()) {
        bool keyed = false;
        if (!ChooseIndex(relation, rows, keyed)) break;
        if (!keyed) {
            IZadAccessor* accessor = plan_.GetAccessor(relation);
            const int32_t count = accessor != nullptr && accessor->GetRelation() != nullptr
                                      ? accessor->GetRelation()->GetRecordCount()
                                      : 0;
            rows = std::min(rows * std::max(count, 1), kManyRows);
        }
    }
    return 0;
}

}  // namespace

// A term that can be tested out of its written order: its operands are
// bare columns and constants, whose reading and comparing raise nothing, so
// testing it first never stops a statement that its written order lets
// run.
bool IsPlainTerm(const TZadBooleanFactor& factor) {
    if (typeid(factor) != typeid(TZadBooleanFactor) || factor.Nested != nullptr ||
        factor.Left == nullptr || factor.IsTextSearch()) {
        return false;
    }
    const auto plain = [](const TZadExpression* expression) {
        return expression == nullptr || expression->IsBareColumn() || expression->IsConstantValue();
    };
    if (!plain(factor.Left.get()) || !plain(factor.Right.get()) || !plain(factor.Lower.get())) {
        return false;
    }
    if (factor.Values != nullptr) {
        for (const auto& item : factor.Values->Items) {
            if (!item->IsConstantValue()) return false;
        }
    }
    return true;
}

namespace {

// The lowest status of the columns a term reads: the deepest relation.
int16_t DeepestStatus(TZadBooleanFactor& factor) {
    class TLowest : public TZadSyntaxNodeVisitor {
    public:
        bool Visit(TzfObject& node, TZadSqlNodeKind kind) override {
            if (kind != TZadSqlNodeKind::SimpleFactor) return true;
            const auto* column = static_cast<TZadSimpleFactor*>(&node);
            if (column->Kind == TZadSimpleFactor::kColumn) {
                Status = std::min(Status, column->Level);
            }
            return true;
        }
        int16_t Status = kSqlNoLevel;
    };
    TLowest lowest;
    factor.AcceptVisitor(lowest);
    return lowest.Status;
}

}  // namespace

// A row fails at the first term of the chain that fails it, and the plan
// then advances the deepest relation that term read. Tested as written, a
// term over deep relations may fail a row first while another one, over
// shallow relations only, fails it too: the plan would then go through
// every row of the relations between them. So the plain terms go first,
// the shallowest first (written order among equals), and the others follow
// in written order; a term that is not plain is tested only where its
// written order would test it too.
void TZadQueryExecutionPlan::OrderWhereTerms() {
    whereOrder_.clear();
    if (Where == nullptr || Where->Rest != nullptr || Where->Term == nullptr ||
        Where->Term->Next == nullptr) {
        return;
    }
    std::vector<std::pair<int16_t, TZadBooleanFactor*>> plain;
    std::vector<TZadBooleanFactor*> others;
    for (TZadBooleanTerm* term = Where->Term.get(); term != nullptr; term = term->Next.get()) {
        TZadBooleanFactor* factor = term->Factor.get();
        if (factor == nullptr) return;
        if (IsPlainTerm(*factor)) {
            plain.emplace_back(DeepestStatus(*factor), factor);
        } else {
            others.push_back(factor);
        }
    }
    std::stable_sort(plain.begin(), plain.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& entry : plain) whereOrder_.push_back(entry.second);
    whereOrder_.insert(whereOrder_.end(), others.begin(), others.end());
}

std::vector<TZadBooleanFactor*> TZadQueryExecutionPlan::WhereTestOrder() const {
    if (!whereOrder_.empty()) return whereOrder_;
    std::vector<TZadBooleanFactor*> order;
    if (Where == nullptr || Where->Rest != nullptr) return order;
    for (TZadBooleanTerm* term = Where->Term.get(); term != nullptr; term = term->Next.get()) {
        if (term->Factor == nullptr) return {};
        order.push_back(term->Factor.get());
    }
    return order;
}

int16_t TZadQueryExecutionPlan::BuildForSelect(TZadSqlQuery& query, IZadDbContext& context) {
    TZadSqlSelectExpression* select =
        query.TableExpression != nullptr ? query.TableExpression->SingleSelect() : nullptr;
    if (select == nullptr) return RecordError(kMsgNotSupported);
    TSelectPlanner planner(*this, context);
    const int16_t result = planner.Build(*select);
    if (result != 0) return result;
    SqlQuery = &query;
    Where = select->Where.get();
    NumberConditionLevels();
    OrderWhereTerms();
    return 0;
}

}  // namespace zad
