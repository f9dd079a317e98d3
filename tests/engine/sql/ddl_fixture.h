#pragma once
// A folder database whose tables SQL text makes: each data-definition
// statement of a text opens its table, then runs, as a statement does.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/language/sql_services.h"
#include "engine/sql/ddl_execution.h"
#include "engine/sql/sql_command.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/statement.h"
#include "engine/storage/os_file_system.h"
#include "tests/engine/sql/local_session_fixture.h"
#include "tests/support/table_rows.h"

namespace sessiontest {

class DdlFixture : public SessionFixture {
protected:
    explicit DdlFixture(int16_t number = 47) : SessionFixture(number) { fs.SetRootDirectory(root); }
    void SetUp() override {
        zad::StartEngineLanguages();
        ASSERT_EQ(OpenDatabase(), 0);
    }

    // The text as one statement: set, prepared, executed, freed (a
    // prepared statement keeps its tables in use). The execution's result,
    // or the first failing step's.
    int32_t Sql(std::u16string_view text) {
        zad::TZadStatement statement(session.get());
        int32_t r = statement.SetSqlText(text);
        if (r >= 0) r = statement.Prepare();
        if (r >= 0) r = statement.Execute();
        return r;
    }

    // Every statement of the text in turn; the first negative result ends
    // it. The last result otherwise.
    int16_t Ddl(std::u16string_view text) {
        zad::TSqlParser parser;
        parser.SqlText = zad::WideString(text);
        int16_t result = 0;
        for (auto statement = parser.FirstStatement(session.get()); statement != nullptr;
             statement = parser.NextStatement(session.get())) {
            result = zad::OpenDdlTable(*session, *statement);
            if (result < 0) return result;
            result = zad::ExecuteDdl(*session, *statement);
            if (result < 0) return result;
        }
        return result;
    }

    zad::TZadTable* Table(const std::string& name) {
        int16_t slot = session->FindRelation(name);
        if (slot <= 0) slot = Open(name);
        if (slot <= 0) return nullptr;
        return dynamic_cast<zad::TZadTable*>(session->GetRelation(static_cast<uint16_t>(slot)));
    }
    zad::IZadAccessor* Rows(const std::string& name) {
        if (Table(name) == nullptr) return nullptr;
        return session->GetAccessor(static_cast<uint16_t>(session->FindRelation(name)));
    }
    void Close(const std::string& name) {
        const int16_t slot = session->FindRelation(name);
        if (slot > 0) session->CloseRelation(static_cast<uint16_t>(slot), true, true);
    }
    std::vector<std::string> ColumnNames(const std::string& name) {
        std::vector<std::string> names;
        zad::TZadTable* table = Table(name);
        for (int32_t c = 1; table != nullptr && c <= table->GetColumnCount(); ++c) {
            names.push_back(table->GetColumnName(c));
        }
        return names;
    }
    // Column c of every record in physical order, as text.
    std::vector<std::string> Column(const std::string& name, int32_t column) {
        std::vector<std::string> values;
        zad::IZadAccessor* rows = Rows(name);
        if (rows == nullptr) return values;
        rows->SetAccess(0, 255);
        for (int16_t step = rows->First(); step == 0; step = rows->Next()) {
            zad::AnsiString text;
            rows->GetFieldAsString(column, text);
            values.push_back(text);
        }
        return values;
    }

    zad::TzfOSFileSystem fs;
};

}  // namespace sessiontest
