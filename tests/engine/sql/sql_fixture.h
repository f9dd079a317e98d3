#pragma once
// What the SQL tests share: a solver that compares and converts values as the
// core solver does, an accessor that reads column values from its record,
// and a session with two level-4 tables in its evaluation context.
//
//   t (relation 1): a LongInt, b LongInt, f Float, s string(20),
//                   w WideString(20), d Date, tm Time, ts TimeStamp,
//                   bo Boolean, e Enum (Rot, Gruen, Blau), c Char, g Guid;
//                   all nullable
//   u (relation 2): a LongInt, x string(20)

#include <memory>
#include <string>

#include "engine/language/services.h"
#include "engine/sql/sql_expression.h"
#include "engine/sql/sql_search_condition.h"
#include "tests/support/fake_solver.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace sqltest {

using zad::TZadVariant;
using zad::WideString;

// Value comparison and the conversion table of the core solver, over the
// session's string comparison.
class StandInSolver : public testsupport::FakeSolver {
public:
    explicit StandInSolver(zad::TZadServices& services) : services_(services) {}

    int16_t CompareVariants(const TZadVariant& left, const TZadVariant& right,
                            uint8_t flags) override;
    bool CanConvert(uint16_t target, uint16_t source, bool strict) override;
    bool AreCompatible(uint16_t a, uint16_t b) override {
        return CanConvert(a, b, true) || CanConvert(b, a, true);
    }

    // The sandbox flag at the last comparison.
    uint8_t SandboxSeen = 0;

private:
    int16_t Mismatch(const TZadVariant& left, const TZadVariant& right);
    zad::TZadServices& services_;
};

// Reads column values from the current record (memo and blob columns are
// not read).
class ValueAccessor : public testsupport::FakeAccessor {
public:
    using FakeAccessor::FakeAccessor;
    int16_t FetchFieldValue(int32_t mode, int32_t column, TZadVariant& value) override;
    int16_t SetFieldValue(int32_t column, const TZadVariant& value) override;
};

// Reads a field of a record as the accessor does.
void ReadField(zad::TZadRelation& relation, const uint8_t* record, int32_t column,
               TZadVariant& value);

class SqlSession {
public:
    SqlSession();
    ~SqlSession();

    // Appends a record of t; texts as SQL writes them ("NULL" for none).
    void AddRow(const char* a, const char* b, const char* f, const char* s);
    // Moves t (and u) to record n.
    void GotoRow(int32_t n);

    zad::IZadDbContext& Context() { return session.Context(); }

    zad::TZadServices services{1};
    testsupport::MemRelation t{&services, 4, "t.dat"};
    testsupport::MemRelation u{&services, 4, "u.dat"};
    testsupport::FakeLocalSession session{1, &services};
    std::unique_ptr<ValueAccessor> at;
    std::unique_ptr<ValueAccessor> au;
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
