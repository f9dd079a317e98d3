/*
 * Collects rows under the collation-folded text of a value and answers, for a probe value, which
 * record numbers fold to the same text. Start empties the table, Add takes the rows one by one,
 * and Finish turns the collected pairs into a single array grouped by bucket; until then Find
 * answers false. Add and Find fold into the same member buffer, so even a look-up changes the
 * object. The two free functions at the end work on the parsed condition before a table is filled:
 * one finds the column an operand reads, the other decides whether the comparison may be hashed.
 */
#include "engine/sql/join_hash_table.h"

#include <typeinfo>

#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/sql/sql_expression.h"
#include "engine/sql/sql_search_condition.h"
#include "engine/sql/sql_std_function.h"
#include "engine/storage/collation.h"

namespace zad {

namespace {

bool IsTextResult(uint8_t type) {
    return type == kColumnString || type == kColumnWideString;
}

}  // namespace

TZadJoinHashTable::TKind TZadJoinHashTable::KindOf(uint8_t resultType) {
    return SqlValueKind(resultType) == kVariantString ? TKind::kText : TKind::kNone;
}

void TZadJoinHashTable::Start(TKind kind) {
    kind_ = kind;
    usable_ = false;
    keyUnits_ = 0;
    buckets_.clear();
    rowBuckets_.clear();
    recNos_.clear();
    starts_.clear();
}

// The folded text goes into key_, which Add and Find read straight afterwards; its content lasts
// only until the next call.
bool TZadJoinHashTable::KeyOf(const TZadVariant& value) {
    if (kind_ != TKind::kText || value.Kind != kVariantString) return false;
    CollateFoldW(value.Str, key_);
    return true;
}

bool TZadJoinHashTable::Add(const TZadVariant& value, int32_t recNo) {
    // A NULL row is accepted but not stored, so RowCount can be lower than the number of rows
    // offered.
    if (value.IsNull()) return true;
    if (!KeyOf(value) || static_cast<int32_t>(recNos_.size()) >= kMaxRows) {
        // Start frees the gathered rows but sets the kind again, so kNone has to come after it.
        // With kNone, KeyOf refuses later values and Finish leaves the table unusable.
        Start(kind_);
        kind_ = TKind::kNone;
        return false;
    }
    const auto next = static_cast<int32_t>(buckets_.size());
    const auto [at, added] = buckets_.try_emplace(key_, next);
    if (added) {
        // Only a text seen for the first time counts towards the limit, as a repeated one shares
        // the stored key.
        keyUnits_ += key_.size();
        if (keyUnits_ > kMaxKeyUnits) {
            Start(kind_);
            kind_ = TKind::kNone;
            return false;
        }
    }
    rowBuckets_.push_back(at->second);
    recNos_.push_back(recNo);
    return true;
}

void TZadJoinHashTable::Finish() {
    if (kind_ == TKind::kNone) return;
    // A counting sort by bucket keeps each bucket's rows in added order.
    starts_.assign(buckets_.size() + 1, 0);
    // Rows 5, 6, 9 in buckets 0, 1, 0 give counts {0, 2, 1}, summed to starts {0, 2, 3}. The rows
    // then come out as 5, 9, 6: bucket 0 is [0, 2) and bucket 1 is [2, 3).
    for (const int32_t bucket : rowBuckets_) ++starts_[static_cast<size_t>(bucket) + 1];
    for (size_t b = 1; b < starts_.size(); ++b) starts_[b] += starts_[b - 1];
    std::vector<int32_t> ordered(recNos_.size());
    std::vector<int32_t> fill(starts_.begin(), starts_.end() - 1);
    for (size_t i = 0; i < rowBuckets_.size(); ++i) {
        ordered[static_cast<size_t>(fill[static_cast<size_t>(rowBuckets_[i])]++)] = recNos_[i];
    }
    recNos_ = std::move(ordered);
    rowBuckets_.clear();
    rowBuckets_.shrink_to_fit();
    usable_ = true;
}

bool TZadJoinHashTable::Find(const TZadVariant& value, std::span<const int32_t>& rows) {
    rows = {};
    if (!usable_) return false;
    if (value.IsNull()) return true;
    if (!KeyOf(value)) return false;
    const auto found = buckets_.find(key_);
    // True with an empty span means that no row can match, while false means that the table cannot
    // tell.
    if (found == buckets_.end()) return true;
    const auto bucket = static_cast<size_t>(found->second);
    rows = std::span<const int32_t>(recNos_).subspan(
        static_cast<size_t>(starts_[bucket]),
        static_cast<size_t>(starts_[bucket + 1] - starts_[bucket]));
    return true;
}

const TZadSimpleFactor* HashJoinColumn(const TZadExpression& operand, bool& cast) {
    cast = false;
    const auto bare = [](const TZadExpression& e) -> const TZadSimpleFactor* {
        if (e.Minus || !e.IsBareColumn()) return nullptr;
        const TZadSimpleFactor* column = e.SingleSimpleFactor();
        return column != nullptr && column->Accessor != nullptr && column->Sign != kSignMinus
                   ? column
                   : nullptr;
    };
    if (const TZadSimpleFactor* column = bare(operand)) return column;
    const TZadSimpleFactor* factor = operand.Minus ? nullptr : operand.SingleSimpleFactor();
    // The exact class is asked for, so a class derived from the cast is turned away as well.
    if (factor == nullptr || factor->Kind != TZadSimpleFactor::kFunction ||
        factor->Sign == kSignMinus || factor->Function == nullptr ||
        typeid(*factor->Function) != typeid(TSqlCastFunction)) {
        return nullptr;
    }
    const TZadFunction& function = *factor->Function;
    if (!IsTextResult(function.ResultType) || !IsTextResult(operand.ResultType) ||
        function.ArgumentCount() != 1) {
        return nullptr;
    }
    const TZadExpression& argument = function.Argument(0);
    const uint16_t from = SqlValueKind(argument.ResultType);
    if (from != kVariantInteger && from != kVariantString) return nullptr;
    const TZadSimpleFactor* column = bare(argument);
    cast = column != nullptr;
    return column;
}

TZadJoinHashTable::TKind HashJoinKind(const TZadBooleanFactor& factor) {
    using TKind = TZadJoinHashTable::TKind;
    if (typeid(factor) != typeid(TZadBooleanFactor) || factor.Nested != nullptr ||
        factor.Negated || factor.Kind != kPredEqual || factor.Left == nullptr ||
        factor.Right == nullptr || factor.Lower != nullptr || factor.Values != nullptr ||
        (factor.Mode & kBindPartialCompare) != 0) {
        return TKind::kNone;
    }
    // Texts compare through the engine's collation only without a language
    // driver.
    const auto* solver = dynamic_cast<const TZadCoreSolver*>(factor.Solver);
    if (solver == nullptr) return TKind::kNone;
    const TZadServices* services = solver->GetServices();
    if (services != nullptr && services->LanguageDriverName != kNoLanguageDriver) {
        return TKind::kNone;
    }
    const TKind left = TZadJoinHashTable::KindOf(factor.Left->ResultType);
    const TKind right = TZadJoinHashTable::KindOf(factor.Right->ResultType);
    // Two operands of kind kNone also compare as equal here, and the answer is then kNone.
    return left == right ? left : TKind::kNone;
}

}  // namespace zad
