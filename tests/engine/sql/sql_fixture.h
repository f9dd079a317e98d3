#pragma once
// What the SQL tests share: a session whose language is open (the core
// language's compiler and interpreter) with two level-4 tables in its
// evaluation context, each read through the fake accessor.
//
//   t (relation 1): a LongInt, b LongInt, f Float, s string(20),
//                   w WideString(20), d Date, tm Time, ts TimeStamp,
//                   bo Boolean, e Enum (Rot, Gruen, Blau), c Char, g Guid;
//                   all nullable
//   u (relation 2): a LongInt, x string(20)

#include <memory>
#include <string>

#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/sql/sql_expression.h"
#include "engine/sql/sql_search_condition.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace sqltest {

using zad::TZadVariant;
using zad::WideString;

// The session's interpreter with a probe: the sandbox flag at the last
// comparison of values.
class ProbedSolver : public zad::TZadCoreSolver {
public:
    using TZadCoreSolver::TZadCoreSolver;
    int16_t CompareVariants(const TZadVariant& left, const TZadVariant& right,
                            uint8_t flags) override {
        SandboxSeen = Sandbox;
        return TZadCoreSolver::CompareVariants(left, right, flags);
    }

    uint8_t SandboxSeen = 0;
};

class SqlSession {
public:
    SqlSession();
    ~SqlSession();

    // Appends a record of t; texts as SQL writes them ("NULL" for none).
    void AddRow(const char* a, const char* b, const char* f, const char* s);
    // Moves t (and u) to record n.
    void GotoRow(int32_t n);

    zad::IZadDbContext& Context() { return session.Context(); }
    ProbedSolver& Solver() { return static_cast<ProbedSolver&>(*services.Solver()); }

    zad::TZadServices services{1};
    testsupport::MemRelation t{&services, 4, "t.dat"};
    testsupport::MemRelation u{&services, 4, "u.dat"};
    testsupport::FakeLocalSession session{1, &services};
    std::unique_ptr<testsupport::FakeAccessor> at;
    std::unique_ptr<testsupport::FakeAccessor> au;
    zad::TZadSqlVariableList variables;
};

// Parses, binds and evaluates; the parser's and the engine's errors travel on.
std::unique_ptr<zad::TZadExpression> ParseExpression(const std::u16string& text);
std::unique_ptr<zad::TZadSearchCondition> ParseCondition(const std::u16string& text);
// Gives every parameter factor of the tree the variable list.
void SetVariables(zad::TZadExpression& expression, zad::TZadSqlVariableList& variables);
void SetVariables(zad::TZadSearchCondition& condition, zad::TZadSqlVariableList& variables);

// The value as text for comparisons in tests: "NULL", integers and floats
// (shortest form), texts in single quotes.
std::string Show(const TZadVariant& value);
std::string Narrow(const WideString& text);
WideString Wide(const std::string& text);

// The engine code of the exception the function raises (EZadEngine and
// ESqlParser), 0 when it raises nothing.
template <class F>
int ErrorCode(F&& f);

}  // namespace sqltest

#include "tests/engine/sql/sql_fixture_inl.h"
