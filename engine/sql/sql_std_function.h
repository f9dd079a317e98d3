#pragma once
// The SQL functions and aggregates (TSqlStdFunction and its PICK and CAST
// forms) and calls of user aggregates of the classic language.
//
// Function codes (the low byte of the token table's entries; 14 and 32 are
// EXTRACT and TRIM while parsing, which take their final code at once):
//    1 MAX   2 MIN   3 MAXN   4 MINN   5 FIRST   6 LAST   7 AVG   8 SUM
//    9 CEILING  10 COUNT  11 PICK  12 UPPER  13 LOWER
//   15..24 EXTRACT YEAR, MONTH, DAY, WEEKDAY, WEEKDAYNAME, HOUR, MILLISECOND,
//          MINUTE, SECOND, WEEK
//   25 FLOOR  26 FULLTEXTRANK  27 LOG  28 MAKEDATEX  29 MAKEDATETIMEX
//   30 MAKETIMEX  31 SUBSTRING  33..35 TRIM BOTH, LEADING, TRAILING  36 CAST
//   37 LEN  38 SIN  39 COS  40 ARCTAN  41 EXP  42 FRAC  43 INT  44 SQRT
//   45, 46 the lower and upper bound of a LIKE pattern's literal prefix
//   47 CHAR_LENGTH  48 CURRENT_DATE  49 CURRENT_TIME  50 CURRENT_TIMESTAMP
//
// Aggregates (1..8, 10, 11) are reset before each group, take in each row
// (Accumulate) and then evaluate. MAXN, MINN, FIRST, LAST, PICK and user
// aggregates are neither accumulated nor evaluated here: they yield no value,
// which the expression reports as 161.

#include <cstdint>
#include <memory>

#include "engine/sql/sql_column_definition.h"
#include "engine/sql/sql_function.h"

namespace zad {

class TZadSearchCondition;

enum TSqlFunctionCode : uint8_t {
    kFnMax = 1,
    kFnMin = 2,
    kFnMaxN = 3,
    kFnMinN = 4,
    kFnFirst = 5,
    kFnLast = 6,
    kFnAvg = 7,
    kFnSum = 8,
    kFnCeiling = 9,
    kFnCount = 10,
    kFnPick = 11,
    kFnUpper = 12,
    kFnLower = 13,
    kFnExtract = 14,
    kFnExtractYear = 15,
    kFnExtractMonth = 16,
    kFnExtractDay = 17,
    kFnExtractWeekday = 18,
    kFnExtractWeekdayName = 19,
    kFnExtractHour = 20,
    kFnExtractMillisecond = 21,
    kFnExtractMinute = 22,
    kFnExtractSecond = 23,
    kFnExtractWeek = 24,
    kFnFloor = 25,
    kFnFulltextRank = 26,
    kFnLog = 27,
    kFnMakeDate = 28,
    kFnMakeDateTime = 29,
    kFnMakeTime = 30,
    kFnSubstring = 31,
    kFnTrim = 32,
    kFnTrimBoth = 33,
    kFnTrimLeading = 34,
    kFnTrimTrailing = 35,
    kFnCast = 36,
    kFnLen = 37,
    kFnSin = 38,
    kFnCos = 39,
    kFnArcTan = 40,
    kFnExp = 41,
    kFnFrac = 42,
    kFnInt = 43,
    kFnSqrt = 44,
    kFnLikeLower = 45,
    kFnLikeUpper = 46,
    kFnCharLength = 47,
    kFnCurrentDate = 48,
    kFnCurrentTime = 49,
    kFnCurrentTimeStamp = 50,
};

class TSqlStdFunction : public TZadFunction {
public:
    explicit TSqlStdFunction(uint8_t code) : FunctionCode(code) {}

    bool IsAggregate() const override;
    // A built-in's error code as EZadEngine; FULLTEXTRANK raises
    // ESqlCommand 52.
    void Evaluate(TZadVariant& value, int16_t& status) override;
    WideString GetCoreText() const override;
    WideString GetSqlText() const override;
    std::unique_ptr<TZadFunction> Clone() const override;
    // Also the same code.
    bool Equals(const TZadFunction& other) const override;
    void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
              TZadSqlCommand* command) override;
    void ResetAggregate() override;
    void Accumulate() override;
    TZadSqlNodeKind NodeKind() const override { return TZadSqlNodeKind::StdFunction; }

    // The literal prefix of a LIKE pattern: escape characters dropped, a
    // "%" or "_" after one kept, the first unescaped "%" or "_" ending it.
    static WideString LikePrefix(std::u16string_view pattern, char16_t escape);

    uint8_t FunctionCode;
    TZadVariant Accumulator;
    TZadVariant AverageCount;

protected:
    TSqlStdFunction(const TSqlStdFunction& other) = default;
    WideString ArgumentText(int i, bool sql) const;
};

class TSqlPickFunction : public TSqlStdFunction {
public:
    TSqlPickFunction();
    ~TSqlPickFunction() override;

    WideString GetCoreText() const override;
    WideString GetSqlText() const override;
    std::unique_ptr<TZadFunction> Clone() const override;
    void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
              TZadSqlCommand* command) override;
    void ReplaceName(std::u16string_view oldName, std::u16string_view newName) override;

    std::unique_ptr<TZadSearchCondition> PickCondition;

private:
    TSqlPickFunction(const TSqlPickFunction& other);
};

class TSqlCastFunction : public TSqlStdFunction {
public:
    explicit TSqlCastFunction(std::unique_ptr<TZadSqlColumnDefinition> target);
    ~TSqlCastFunction() override;

    // The solver's conversion error.
    void Evaluate(TZadVariant& value, int16_t& status) override;
    WideString GetCoreText() const override;
    WideString GetSqlText() const override;
    std::unique_ptr<TZadFunction> Clone() const override;
    // ESqlCommand 44 for the long and AUTOINC types; the solver's code when
    // the argument's type does not convert.
    void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
              TZadSqlCommand* command) override;

    std::unique_ptr<TZadSqlColumnDefinition> Target;

private:
    TSqlCastFunction(const TSqlCastFunction& other);
};

class TSqlUserAggregate : public TZadFunction {
public:
    TSqlUserAggregate(int16_t classId, uint8_t resultType) : ClassId(classId) {
        ResultType = resultType;
    }

    bool IsAggregate() const override { return true; }
    void Evaluate(TZadVariant& value, int16_t& status) override;
    WideString GetCoreText() const override;
    WideString GetSqlText() const override;
    std::unique_ptr<TZadFunction> Clone() const override;
    bool Equals(const TZadFunction& other) const override;
    void ResetAggregate() override {}
    void Accumulate() override {}

    int16_t ClassId;

private:
    TSqlUserAggregate(const TSqlUserAggregate& other) = default;
    WideString ClassName() const;
};

}  // namespace zad
