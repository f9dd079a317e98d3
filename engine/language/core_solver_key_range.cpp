// The index analysis of a condition: the key range that a comparison on the
// leading key fields of the primary table's current index allows, handed to
// its accessor (SetRange), and the score the table layer chooses an index by
// (IndexAnalysisResult; the mapping is in solver.h).

#include <array>
#include <limits>
#include <vector>

#include "engine/language/core_solver.h"
#include "engine/language/relation.h"
#include "engine/storage/index_file.h"

namespace zad {
namespace {

// The record numbers that end a key range.
constexpr int32_t kLowestRecNo = 1;
constexpr int32_t kHighestRecNo = std::numeric_limits<int32_t>::max();
// Equality on the first key field, on top of which the second narrows.
constexpr int16_t kEqualityScore = 4;

}  // namespace

void TZadCoreSolver::AnalyseKeyRange(int16_t column, const TZadVariant& left,
                                     const TZadVariant& right, const TZadVariant& third,
                                     uint8_t op) {
    IZadDbContext* context = GetContext();
    if (context == nullptr) return;
    const auto primary = static_cast<int16_t>(context->GetPrimaryTable());
    IZadAccessor* accessor = GetAccessor(primary);
    TZadRelation* relation = GetRelation(primary);
    if (accessor == nullptr || relation == nullptr ||
        accessor->GetAccessKind() != IZadAccessor::kIndexOrder) {
        return;
    }
    const int16_t n = accessor->GetIndexNumber();
    if (!relation->EnsureIndexLoaded(n)) return;
    TZadIndexFile* index = relation->GetIndexFile(n);
    if (index == nullptr || index->IsExpressionIndex()) return;

    int32_t field = 0;
    if (column == index->KeyFieldNumber(1)) {
        field = 1;
    } else if (IndexAnalysisResult == kEqualityScore && index->KeyFieldCount() >= 2 &&
               column == index->KeyFieldNumber(2)) {
        field = 2;
    } else {
        return;
    }
    TZadKeyRange range;
    const uint8_t kind =
        KeyRangeForComparison(left, right, third, op, relation->GetColumnType(column), range);
    if (field == 1) analysisFirstValue_ = range.Lower;
    if (kind != 0) {
        if (!index->IsKeyFieldAscending(field)) {
            std::swap(range.Lower, range.Upper);
            std::swap(range.HasLower, range.HasUpper);
        }
        const auto size = static_cast<size_t>(index->KeyBufferSize());
        std::vector<uint8_t> lower(size);
        std::vector<uint8_t> upper(size);
        // The key of the bound on top of the first field's value; the fields
        // after it as low or as high as their types go.
        const auto keyOf = [&](const TZadVariant* bound, bool isUpper, std::vector<uint8_t>& key) {
            std::vector<TZadVariant> values;
            if (field == 2) values.push_back(analysisFirstValue_);
            if (bound != nullptr) values.push_back(*bound);
            const int32_t recNo = isUpper ? kHighestRecNo : kLowestRecNo;
            if (relation->KeyFromValues(n, values, key.data(), recNo) < 0) return false;
            relation->CompleteKeyBound(key.data(), n, isUpper, static_cast<int32_t>(values.size()));
            return true;
        };
        const bool lowerSide = range.HasLower || field == 2;
        const bool upperSide = range.HasUpper || field == 2;
        if ((lowerSide && !keyOf(range.HasLower ? &range.Lower : nullptr, false, lower)) ||
            (upperSide && !keyOf(range.HasUpper ? &range.Upper : nullptr, true, upper))) {
            return;
        }
        accessor->SetRange(n, lowerSide ? lower.data() : nullptr,
                           upperSide ? upper.data() : nullptr);
    }
    IndexAnalysisResult = field == 1 ? kind : static_cast<int16_t>(kEqualityScore + kind);
}

}  // namespace zad
