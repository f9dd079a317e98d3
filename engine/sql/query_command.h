#pragma once
// The query command: the executable form of one SQL query, also of every
// subquery split off a statement.
//
// At prepare time it opens a private alias relation ("AliasFor" and the
// table's name) for every table reference, decides the kind of its result
// relation, creates that relation with its columns and builds the plan. At
// execution time it fills the result.
//
//   result          when                                filled by
//   KeySetResult    TABLE t (or SELECT * FROM t) and     the plan, first
//                   ResultMode 1 or 3                    execution only
//   TableResultSet  the same with ResultMode 4           nothing: the table
//   SimpleResultSet a plain SELECT (kind 3); the         the plan, sorted
//                   intermediate of kind 4
//   GroupResultSet  GROUP BY, aggregates or DISTINCT     grouping pass or
//                   (kind 4): a temporary table          DISTINCT copy
//   SetOpResult     UNION, EXCEPT, INTERSECT             copying rows
//
// Every result relation is temporary: the session closes it once nothing
// uses it. The holders keep the result and the intermediate in use while
// the command lives.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sql/command.h"
#include "engine/sql/temporary_indexes.h"

namespace zad {

class TZadAccessor;
class TZadQueryExecutionPlan;
class TZadRelation;
class TZadResultSet;
class TZadSqlSelectExpression;

// Result kinds.
constexpr uint8_t kQueryUndecided = 0;  // also EXCEPT
constexpr uint8_t kQueryUnion = 1;
constexpr uint8_t kQueryIntersect = 2;
constexpr uint8_t kQueryPlain = 3;
constexpr uint8_t kQueryGrouped = 4;

// OrderIndex without an order index.
constexpr uint8_t kNoOrderIndex = 255;

class TZadQuery : public TZadDmlCommand {
public:
    // The command registers itself in the query node with its
    // recalculation hook.
    TZadQuery(TZadLocalSession* session, std::unique_ptr<TZadSqlCommand> sqlCommand);
    ~TZadQuery() override;

    IZadDbContext* GetContext() override;
    int16_t SplitSubqueries() override;
    void RenameSubqueryResults() override;
    int16_t BuildResult() override;
    int16_t OpenTables() override;
    // The common bind, then the plan of the result set (kinds 3 and 4).
    int16_t Bind() override;
    int32_t Execute() override;
    void Unprepare() override;

    // The relation number of Result; 0 without one.
    uint16_t GetResultRelationNo() const;
    TZadSqlQuery& GetSqlQuery() const;

    uint8_t Kind = kQueryUndecided;
    uint8_t ResultMode = 4;
    TZadRelation* Intermediate = nullptr;  // the session's
    TZadRelation* Result = nullptr;        // the session's
    std::unique_ptr<TZadAccessor> IntermediateHolder;
    std::unique_ptr<TZadAccessor> ResultHolder;
    uint8_t OrderIndex = kNoOrderIndex;

private:
    TZadSqlSelectExpression* SingleSelect() const;
    int16_t OpenTableReference(std::u16string_view tableName, WideString& aliasName);
    int16_t ExpandStars(TZadSqlSelectExpression& select);
    int16_t BuildSelectResult(TZadSqlSelectExpression& select);
    int16_t BuildTableResult();
    int16_t BuildSetOperation(bool intersect);
    int16_t FillResultSet(TZadResultSet& resultSet);
    int32_t ExecuteSetOperation();
    int32_t GroupingPass();
    int32_t DistinctCopy();
    void ReleaseResults();

    // The set operation's operands (relation numbers) and their column maps
    // (1-based source column per result position).
    uint16_t leftOperand_ = 0;
    uint16_t rightOperand_ = 0;
    std::vector<int16_t> leftColumns_;
    std::vector<int16_t> rightColumns_;
    bool setAll_ = false;
    bool setIsUnion_ = false;
    bool setIsExcept_ = false;
    // A key-set result is filled on the first execution only.
    bool keySetFilled_ = false;
    // The plan of the result set this query fills (owned by that result
    // set); its fetch error tells a short fill.
    TZadQueryExecutionPlan* plan_ = nullptr;
    // The temporary indexes this query made on the tables it reads; they
    // go at Unprepare.
    TZadTemporaryIndexes temporaryIndexes_;
};

}  // namespace zad
