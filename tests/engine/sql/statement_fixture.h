#pragma once
// A local session on a fresh folder database and statements run through it:
// text set, prepared, executed; results read back through an accessor.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/accessor.h"
#include "engine/sql/statement.h"
#include "tests/engine/sql/local_session_fixture.h"

namespace statementtest {

using sessiontest::Spec;
using zad::kColumnFloat;
using zad::kColumnLongInt;
using zad::kColumnMemo;
using zad::kColumnString;

class StatementTest : public sessiontest::SessionFixture {
protected:
    void SetUp() override {
        zad::StartEngineLanguages();
        ASSERT_EQ(OpenDatabase(), 0);
    }
    void TearDown() override { statements.clear(); }

    zad::TZadStatement& NewStatement() {
        statements.push_back(std::make_unique<zad::TZadStatement>(session.get()));
        return *statements.back();
    }

    // Text, prepare (argument 2: table results), execute: the execution's
    // result, or the first failing step's.
    int32_t Run(zad::TZadStatement& statement, std::u16string_view text, int32_t mode = 2) {
        statement.SetResultModeFromArgument(mode);
        int32_t r = statement.SetSqlText(text);
        if (r < 0) return r;
        r = statement.Prepare();
        if (r < 0) return r;
        return statement.Execute();
    }
    int32_t Run(std::u16string_view text, int32_t mode = 2) {
        return Run(NewStatement(), text, mode);
    }

    // Every row of a relation, columns joined by "|", NULL as "-".
    std::vector<std::string> Rows(uint16_t relation, int16_t index = -1) {
        std::vector<std::string> rows;
        zad::TZadAccessor reader(*session, "Test_Reader", relation);
        if (index >= 0) reader.SetAccess(zad::IZadAccessor::kIndexOrder, index);
        const int32_t columns = session->GetRelation(relation)->GetColumnCount();
        for (int16_t s = reader.First(); s >= 0; s = reader.Next()) {
            std::string row;
            for (int32_t c = 1; c <= columns; ++c) {
                zad::TZadVariant value;
                reader.GetFieldValue(c, value);
                if (c > 1) row += "|";
                row += value.IsNull() || value.IsEmpty() ? std::string("-")
                                                         : rtl::Cp1252ToUtf8(value.ToText());
            }
            rows.push_back(row);
        }
        return rows;
    }
    std::vector<std::string> Result(zad::TZadStatement& statement) {
        const uint16_t relation = statement.GetResultRelationNo();
        if (relation == 0) return {"<no result>"};
        const uint8_t order = statement.GetResultOrderIndex();
        return Rows(relation, order < 128 ? order : -1);
    }
    // The rows of a query run alone.
    std::vector<std::string> Query(std::u16string_view text, int32_t mode = 2) {
        zad::TZadStatement& statement = NewStatement();
        const int32_t r = Run(statement, text, mode);
        if (r < 0) return {"<failed " + std::to_string(r) + ": " + Message() + ">"};
        return Result(statement);
    }
    // Runs each INSERT of one row.
    void InsertRows(std::initializer_list<const char16_t*> rows) {
        for (const char16_t* row : rows) ASSERT_EQ(Run(row), 1) << Message();
    }
    // Sets a parameter's value from its text.
    static void SetParameter(zad::TZadStatement& statement, std::u16string_view name,
                             const std::string& value) {
        const std::u16string text = rtl::AnsiToWide(zad::AnsiString(value));
        ASSERT_EQ(statement.SetParameterValue(name, text, static_cast<int32_t>(text.size())), 0)
            << std::string(name.begin(), name.end());
    }
    static std::vector<std::string> Sorted(std::vector<std::string> rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // t (k LongInt, name string(20), v Float) and u (k LongInt, w LongInt),
    // every column nullable.
    void MakeTables() {
        ASSERT_EQ(Create("t", {Spec("k", kColumnLongInt, 0, {}, 0x20),
                               Spec("name", kColumnString, 20, {}, 0x20),
                               Spec("v", kColumnFloat, 2, {}, 0x20)}),
                  0)
            << Message();
        ASSERT_EQ(Create("u", {Spec("k", kColumnLongInt, 0, {}, 0x20),
                               Spec("w", kColumnLongInt, 0, {}, 0x20)}),
                  0)
            << Message();
    }

    std::vector<std::unique_ptr<zad::TZadStatement>> statements;
};

}  // namespace statementtest
