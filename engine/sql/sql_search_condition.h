#pragma once
// Predicates and search conditions.
//
//   TZadSearchCondition  terms joined by OR:   Term [OR Rest]
//   TZadBooleanTerm      predicates joined by AND: Factor [AND Next]
//   TZadBooleanFactor    one predicate, or a bracketed condition
//
// Truth values: 0 false, 1 true, 2 unknown. An evaluation fills levels, one
// int16 per truth value: the lowest status (see sql_expression.h) met on the
// way to that outcome. AND and OR stop at the first outcome that decides.
//
// Predicate kinds (NegateOperator and MirrorOperator read the last two
// columns; 0 means none):
//
//   kind  meaning                     SQL            negated  mirrored
//    1    IS NULL                     IS NULL           2        0
//    2    IS NOT NULL                 IS NOT NULL       1        0
//    3    =                           =                 5        3
//    4    =, two NULLs equal          (none)            0        4
//    5    <>                          <>                3        5
//    6    <                           <                 9        8
//    7    <=                          <=                8        9
//    8    >                           >                 7        6
//    9    >=                          >=                6        7
//   10    IN                          IN                0        0
//   11    BETWEEN                     BETWEEN           0        0
//   12    LIKE                        LIKE              0        0
//   13    HAS (contains the text)     HAS               0        0
//   14    CONTAINS (full text)        CONTAINS          0        0
//   15    FULLTEXTRANK                FULLTEXTRANK      0        0
//   16    EXISTS                      (none)            0        0

#include <array>
#include <cstdint>
#include <memory>

#include "engine/sql/sql_expression.h"

namespace zad {

class TZadSearchCondition;

constexpr uint8_t kSqlFalse = 0;
constexpr uint8_t kSqlTrue = 1;
constexpr uint8_t kSqlUnknown = 2;
using TZadSqlLevels = std::array<int16_t, 3>;

// Predicate kinds.
constexpr uint8_t kPredIsNull = 1;
constexpr uint8_t kPredIsNotNull = 2;
constexpr uint8_t kPredEqual = 3;
constexpr uint8_t kPredNullSafeEqual = 4;
constexpr uint8_t kPredNotEqual = 5;
constexpr uint8_t kPredLess = 6;
constexpr uint8_t kPredLessEqual = 7;
constexpr uint8_t kPredGreater = 8;
constexpr uint8_t kPredGreaterEqual = 9;
constexpr uint8_t kPredIn = 10;
constexpr uint8_t kPredBetween = 11;
constexpr uint8_t kPredLike = 12;
constexpr uint8_t kPredHas = 13;
constexpr uint8_t kPredContains = 14;
constexpr uint8_t kPredFulltextRank = 15;
constexpr uint8_t kPredExists = 16;

// The SQL spelling of a kind; empty for kinds 4 and 16.
std::u16string_view PredicateSpelling(uint8_t kind);

class TZadBooleanFactor : public TzfObject {
public:
    TZadBooleanFactor() = default;
    TZadBooleanFactor(const TZadBooleanFactor& other);  // deep
    ~TZadBooleanFactor() override;

    // 44 when a comparison with an empty (parameter) side has no core text.
    virtual WideString GetCoreText() const;
    virtual WideString GetSqlText() const;
    // 9999 when the solver cannot compare the two values.
    virtual void Evaluate(TZadSqlLevels& levels, uint8_t& truth);
    virtual std::unique_ptr<TZadBooleanFactor> Clone() const;
    virtual void ReplaceName(std::u16string_view oldName, std::u16string_view newName);
    // 44 when the operands' types are not compatible.
    virtual void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
                      TZadSqlCommand* command);
    virtual void AfterParse();

    void AcceptVisitor(TZadSyntaxNodeVisitor& visitor);
    // BooleanFactor; the full-text predicate and the subquery comparison
    // give their own.
    virtual TZadSqlNodeKind NodeKind() const { return TZadSqlNodeKind::BooleanFactor; }
    bool IsTextSearch() const { return Kind == kPredContains || Kind == kPredFulltextRank; }

    static uint8_t NegateOperator(uint8_t kind);
    static uint8_t MirrorOperator(uint8_t kind);
    // The truth of a comparison of that kind given the solver's answer (0
    // when a side is NULL, 1 less, 2 equal, 3 greater); for kind 4 whether
    // both values are NULL decides an answer of 0.
    static uint8_t ComparisonTruth(uint8_t kind, int16_t answer, bool bothNull);

    TZadSolver* Solver = nullptr;  // not owned
    std::unique_ptr<TZadExpression> Left;
    std::unique_ptr<TZadExpression> Right;
    std::unique_ptr<TZadExpression> Lower;
    std::unique_ptr<TZadSqlValueSet> Values;
    std::unique_ptr<TZadSearchCondition> Nested;
    TZadVariant LeftValue;
    TZadVariant RightValue;
    uint8_t Mode = 0;
    bool Negated = false;
    uint8_t Kind = kPredEqual;
    char16_t Escape = 0;

protected:
    // The solver's comparison under the bind mode; 9999 when it fails.
    int16_t Compare(const TZadVariant& left, const TZadVariant& right);
};

class TZadBooleanTerm : public TzfObject {
public:
    TZadBooleanTerm() = default;
    explicit TZadBooleanTerm(std::unique_ptr<TZadBooleanFactor> factor)
        : Factor(std::move(factor)) {}
    TZadBooleanTerm(const TZadBooleanTerm& other);  // the whole chain
    ~TZadBooleanTerm() override;

    std::unique_ptr<TZadBooleanFactor> Factor;
    std::unique_ptr<TZadBooleanTerm> Next;
};

// What a consumer of a condition needs of it.
class IZadTruthTest {
public:
    virtual ~IZadTruthTest() = default;
    virtual bool IsTrue() = 0;
};

class TZadSearchCondition : public TzfObjectWithInterfaces, public IZadTruthTest {
public:
    TZadSearchCondition() = default;
    explicit TZadSearchCondition(std::unique_ptr<TZadBooleanTerm> term) : Term(std::move(term)) {}
    TZadSearchCondition(const TZadSearchCondition& other);  // the whole chain
    ~TZadSearchCondition() override;
    // One term holding one predicate.
    static std::unique_ptr<TZadSearchCondition> OfFactor(std::unique_ptr<TZadBooleanFactor> factor);

    std::unique_ptr<TZadSearchCondition> Clone() const;
    void Evaluate(TZadSqlLevels& levels, uint8_t& truth);
    // -1 when true; otherwise the lowest level met on the way to the
    // outcome, over every OR term read.
    int16_t LevelTest();
    bool IsTrue() override { return LevelTest() < 0; }
    WideString GetSqlText() const;
    WideString GetCoreText() const;
    void AfterParse();
    void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
              TZadSqlCommand* command);
    void ReplaceName(std::u16string_view oldName, std::u16string_view newName);
    void AcceptVisitor(TZadSyntaxNodeVisitor& visitor);

    // One term with one factor, no AND and no OR.
    bool IsSinglePredicate() const;

    std::unique_ptr<TZadBooleanTerm> Term;
    std::unique_ptr<TZadSearchCondition> Rest;
};

}  // namespace zad
