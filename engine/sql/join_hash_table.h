#pragma once
// The rows of a join's inner relation, read once in their own order and
// found by the value of an expression over them: for a join whose condition
// compares an expression over the outer rows with one over the inner
// relation by "=" (such as a text column with CAST(number AS VARCHAR(n))),
// which gives the inner relation no key to be read by. Without the table the
// inner relation is read whole for every outer row.
//
// The values are texts (an operand is a text column or a CAST to text). A
// value's bucket holds every row whose value the condition's "=" can call
// equal to it: texts go by their folded form (CollateFoldW), which is at
// least as coarse as the collation's equality, with or without case. A NULL
// never equals anything and has no bucket. The rows of a bucket come in the order
// the inner relation gave them, and the join still tests its whole
// condition on each: the rows and their order stay those of the full read,
// less the rows the "=" fails.

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/storage/zad_variant.h"

namespace zad {

class TZadBooleanFactor;
class TZadExpression;
class TZadSimpleFactor;

class TZadJoinHashTable {
public:
    // What the values of both sides are.
    enum class TKind : uint8_t { kNone, kText };

    // Most rows a table holds, and most characters of their keys: a larger
    // inner relation is read whole for every outer row.
    static constexpr int32_t kMaxRows = 2000000;
    static constexpr size_t kMaxKeyUnits = 32000000;

    // An empty table for values of the kind.
    void Start(TKind kind);
    // Adds the row of the value after the rows added before; false (and the
    // table unusable) for a value not of the table's kind or past a limit.
    bool Add(const TZadVariant& value, int32_t recNo);
    // The buckets from the rows added; the table is then usable.
    void Finish();
    bool Usable() const { return usable_; }
    int32_t RowCount() const { return static_cast<int32_t>(recNos_.size()); }
    // The record numbers that may match the value, in their added order;
    // false when the value is not of the table's kind (its "=" may fail
    // with an error, so every row must be read).
    bool Find(const TZadVariant& value, std::span<const int32_t>& rows);

    // The kind of the values an expression of that result type gives, when
    // it is one the table holds.
    static TKind KindOf(uint8_t resultType);

private:
    // The value's key into key_; false for a value not of the table's kind.
    bool KeyOf(const TZadVariant& value);

    TKind kind_ = TKind::kNone;
    bool usable_ = false;
    size_t keyUnits_ = 0;
    std::u16string key_;
    std::unordered_map<std::u16string, int32_t> buckets_;
    // While adding: each row's bucket and record number; when finished,
    // the record numbers ordered by bucket (each bucket's in added order),
    // bucket b from starts_[b] to starts_[b + 1].
    std::vector<int32_t> rowBuckets_;
    std::vector<int32_t> recNos_;
    std::vector<int32_t> starts_;
};

// The column factor an operand of a hashed join reads: a bare column, or a
// CAST of a bare integer or text column to a text type (which cannot fail);
// null for any other operand. cast tells which.
const TZadSimpleFactor* HashJoinColumn(const TZadExpression& operand, bool& cast);

// The comparison can be hashed: a plain "=" of two operands whose values are
// of one kind the table holds, compared by the engine's own collation (no
// language driver, no partial compare). The kind, or kNone.
TZadJoinHashTable::TKind HashJoinKind(const TZadBooleanFactor& factor);

}  // namespace zad
