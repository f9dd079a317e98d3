#pragma once
// Three level-5 tables in one session, each with its real default accessor in
// a real evaluation context, for the query plan's tests:
//
//   slots 1 a, 2 b, 3 c, 4 d: k LongInt, x LongInt, z LongInt,
//                             s string(20); k, x and z nullable
//
// Rows are appended straight into the relations. A relation can be made to
// fail its record reads after a number of them.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/sql/accessor.h"
#include "engine/sql/db_context.h"
#include "engine/sql/query_plan.h"
#include "engine/sql/sql_query.h"
#include "engine/sql/sql_search_condition.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace plantest {

constexpr uint16_t kA = 1, kB = 2, kC = 3, kD = 4;
constexpr int32_t kK = 1, kX = 2, kZ = 3, kS = 4;

// A row of a table: k, x, z (empty: NULL) and s.
struct Row {
    std::optional<int32_t> K;
    std::optional<int32_t> X;
    std::optional<int32_t> Z;
    std::string S;
};

// A relation whose steps to the next record fail with a code once a number
// of them succeeded.
class FailingRelation : public testsupport::MemRelation {
public:
    using MemRelation::MemRelation;
    int32_t NextRecNo(int32_t recNo) override {
        if (failAfter_ >= 0 && reads_++ >= failAfter_) {
            SetError(failCode_);
            return -failCode_;
        }
        return MemRelation::NextRecNo(recNo);
    }
    // Steps after the next n fail with code; -1 never.
    void FailReadsAfter(int32_t n, int16_t code) {
        failAfter_ = n;
        failCode_ = code;
        reads_ = 0;
    }

private:
    int32_t failAfter_ = -1;
    int32_t reads_ = 0;
    int16_t failCode_ = 0;
};

class PlanTest : public ::testing::Test {
protected:
    PlanTest() {
        session.OpenLanguage(std::make_unique<zad::TZadCoreCoder>(services),
                             std::make_unique<zad::TZadCoreSolver>(&services));
        for (size_t i = 0; i < tables.size(); ++i) {
            FailingRelation& t = *tables[i];
            t.AddColumn("k", zad::kColumnLongInt, 0x20);
            t.AddColumn("x", zad::kColumnLongInt, 0x20);
            t.AddColumn("z", zad::kColumnLongInt, 0x20);
            t.AddColumn("s", zad::kColumnString, 0, 20);
            t.Activate(0);
            const auto slot = static_cast<uint16_t>(i + 1);
            session.Attach(slot, &t);
            accessors[i] =
                std::make_unique<zad::TZadAccessor>(session, zad::kDefaultAccessorName, slot);
            session.Attach(slot, &t, accessors[i].get());
            context.AddAccessor(*accessors[i]);
        }
        session.SetDbContext(&context);
    }

    FailingRelation& Table(uint16_t slot) { return *tables[slot - 1]; }
    zad::TZadAccessor& Accessor(uint16_t slot) { return *accessors[slot - 1]; }

    void AddRows(uint16_t slot, const std::vector<Row>& rows) {
        FailingRelation& t = Table(slot);
        for (const Row& row : rows) {
            std::vector<uint8_t> record(static_cast<size_t>(t.GetRecordSize()), 0);
            t.SetLongInt(record.data(), kK, row.K.value_or(0), !row.K.has_value());
            t.SetLongInt(record.data(), kX, row.X.value_or(0), !row.X.has_value());
            t.SetLongInt(record.data(), kZ, row.Z.value_or(0), !row.Z.has_value());
            t.SetString(record.data(), kS, row.S);
            ASSERT_GT(t.AppendRecord(record.data(), nullptr), 0);
        }
    }

    int16_t Index(uint16_t slot, std::string_view name, std::u16string_view fields) {
        const int16_t n = Table(slot).CreateIndexFromText(name, fields, {}, 1000, false);
        EXPECT_GE(n, 0) << name;
        return n;
    }

    // Parsed and bound in the context.
    std::unique_ptr<zad::TZadSearchCondition> Condition(const std::u16string& text);
    // Every row of the plan after a rewind, each as the record numbers of
    // the relations (0 for no record) joined by "-", e.g. "1-0".
    std::vector<std::string> Rows(zad::TZadQueryExecutionPlan& plan,
                                  const std::vector<uint16_t>& relations);
    // Parses, checks and binds the query in the context and builds its plan
    // (query, plan) over accessors in physical order; the plan's result.
    int16_t Prepare(std::u16string_view text, uint8_t bindMode = 0);
    // The leaf's records read.
    static int64_t Visits(zad::TZadQueryExecutionPlan& plan, uint16_t relation) {
        return plan.FindNode(relation)->RowsRead;
    }

    zad::TZadServices services{1};
    std::array<std::unique_ptr<FailingRelation>, 4> tables{
        std::make_unique<FailingRelation>(&services, 5, "a.dat"),
        std::make_unique<FailingRelation>(&services, 5, "b.dat"),
        std::make_unique<FailingRelation>(&services, 5, "c.dat"),
        std::make_unique<FailingRelation>(&services, 5, "d.dat")};
    testsupport::FakeLocalSession session{1, &services};
    std::array<std::unique_ptr<zad::TZadAccessor>, 4> accessors;
    zad::TZadDbContext context{&session, uint8_t{0}};
    std::vector<std::unique_ptr<zad::TZadSearchCondition>> conditions;
    std::unique_ptr<zad::TZadSqlQuery> query;
    std::unique_ptr<zad::TZadQueryExecutionPlan> plan;
};

}  // namespace plantest
