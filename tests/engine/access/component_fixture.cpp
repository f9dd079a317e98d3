/*
 * Prepares data and opens components for the tests. Sql runs statements through direct engine
 * calls in a session of its own, while Connect opens a database component on the same root. Open
 * then takes that component's name and returns an open dataset, whose cursor is built on a
 * relation looked up by table name.
 */
#include "tests/engine/access/component_fixture.h"

namespace componenttest {

void TableDataSet::OpenCursorHandle() {
    TZadDatabase* database = GetDatabase();
    const int16_t relation = database->CheckRelationOpen(
        TableName, u"", 0, database->GetOpenMode(false, 0x0F, tfmDefault));
    // Zero counts as failure too: only positive values are usable handles.
    if (relation <= 0) RaiseZadErrorFmt(database->SessionNumber(), "Opening table \"%s\"", {TableName}, relation);
    const int16_t cursor = ZadCalls().ZadCreateCursor(relation, "Test");
    if (cursor <= 0) RaiseZadError(database->SessionNumber(), "Cursor", cursor);
    SetCursorHandle(cursor);
}

void ComponentTest::Sql(std::initializer_list<std::u16string_view> texts) {
    Sql(std::vector<std::u16string>(texts.begin(), texts.end()));
}

void ComponentTest::Sql(const std::vector<std::u16string>& texts) {
    const int16_t session = zad::ZadCreateSession(root.c_str());
    ASSERT_GT(session, 0);
    ASSERT_EQ(zad::ZadOpenDatabase(session, root.c_str(), u"", u"", 40960, 0), 0);
    for (const std::u16string& sql : texts) {
        const int16_t statement = zad::ZadCreateStatement(session);
        int32_t result = zad::ZadSetSql(statement, sql.c_str());
        // Each step runs only after a 0, so result keeps the first failing code.
        if (result == 0) result = zad::ZadPrepare(statement, 0);
        if (result == 0) result = zad::ZadExecute(statement);
        zad::ZadFreeStatement(statement);
        uint16_t code = 0;
        char message[256] = {};
        // The limit of 255 leaves the last byte of the zeroed buffer as terminator.
        zad::ZadGetLastError(session, &code, message, 255);
        EXPECT_GE(result, 0) << rtl::WideToUtf8(sql) << ": " << code << " " << message;
    }
    zad::ZadFreeSession(session);
}

std::unique_ptr<TZadDatabase> ComponentTest::Connect(const AnsiString& name) {
    auto database = std::make_unique<TZadDatabase>(nullptr);
    database->SetDatabaseName(name);
    database->SetLocation(root);
    database->SetConnected(true);
    return database;
}

std::unique_ptr<TableDataSet> ComponentTest::Open(const AnsiString& table, const AnsiString& database) {
    auto ds = std::make_unique<TableDataSet>();
    ds->SetName(table + "Set");
    ds->SetDatabaseName(database);
    // Set before Open, because OpenCursorHandle reads it.
    ds->TableName = table;
    ds->Open();
    return ds;
}

}  // namespace componenttest
