#pragma once
// A folder database made through the handle interface in a fresh temporary
// folder, and the tables most handle tests read:
//
//   Gruppe   Name VARCHAR(20), Nr AUTOINC shown by Name
//            rows A, B, C (Nr 1, 2, 3)
//   Kunde    Name VARCHAR(20), Nr AUTOINC shown by Name, Gruppen RELATION
//            (Gruppe), Notiz LONGVARCHAR, Bild LONGVARBINARY, Text
//            LONGVARWCHAR, Status ENUM(offen, bezahlt), Umsatz INTEGER,
//            check klein (Umsatz < 1000), unique Umsatz, index KName on Name, full-text
//            index KText on Notiz with the dictionary Woerter
//            rows Meier 30, Schulz 10, Koch 20 (Nr 1, 2, 3)
//   Auftrag  Betrag INTEGER, Kunde LINK(Kunde), Nr AUTOINC, KWert INTEGER,
//            foreign key zumKunden (KWert) onto Kunde (Umsatz)
//            rows 30 and 10 of Meier, 20 of Koch
//   Gruppen  the relation table of Kunde.Gruppen: Meier in A and C, Koch in
//            B
//   Woerter  Wort VARCHAR(30), Id AUTOINC, index Wort: the dictionary
//
// Tables are opened with every right.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/access/error_table.h"
#include "engine/access/handle_interface.h"
#include "engine/access/handle_records.h"
#include "platform/rtl/cp1252.h"
#include "tests/support/temp_dir.h"

namespace handletest {

using namespace zad;

// Open flags with every right.
constexpr int16_t kOpenAll = static_cast<int16_t>(0xF8F0 | 0x000F);
constexpr int16_t kOpenReadOnly = static_cast<int16_t>(0xF8F0);

class HandleTest : public ::testing::Test {
protected:
    HandleTest() : root(rtl::Utf8ToCp1252(dir.path().string())) {
        session = ZadCreateSession(root.c_str());
        EXPECT_GT(session, 0);
        EXPECT_EQ(ZadOpenDatabase(session, root.c_str(), u"", u"", 40960, 0), 0);
    }
    ~HandleTest() override {
        if (session > 0) ZadFreeSession(session);
    }

    // Runs one SQL text: the rows affected, or the first failure.
    int32_t Sql(std::u16string_view text) {
        const int16_t statement = ZadCreateStatement(session);
        if (statement < 1) return statement;
        const std::u16string sql(text);
        int32_t result = ZadSetSql(statement, sql.c_str());
        if (result == 0) result = ZadPrepare(statement, 0);
        if (result == 0) result = ZadExecute(statement);
        ZadFreeStatement(statement);
        return result;
    }
    // Runs a query (mode: ZadPrepare's) and opens its result: the
    // statement and the result cursor.
    std::pair<int16_t, int16_t> Query(std::u16string_view text, int16_t mode = 0);
    int16_t OpenTable(std::u16string_view name, int16_t mode = kOpenAll) {
        const std::u16string text(name);
        const int16_t found = ZadFindRelation(session, text.c_str());
        if (found > 0) return found;
        return ZadOpenRelation(session, text.c_str(), u"", mode, 0, 0);
    }
    int16_t Cursor(std::u16string_view table, const char* name = "Cursor") {
        const int16_t relation = OpenTable(table);
        EXPECT_GT(relation, 0) << Message();
        return ZadCreateCursor(relation, name);
    }
    // The session's last error as UTF-8, with its code.
    std::string Message() {
        uint16_t code = 0;
        char text[512] = {};
        ZadGetLastError(session, &code, text, 511);
        return std::to_string(static_cast<int16_t>(code)) + " " +
               rtl::Cp1252ToUtf8(std::string(text));
    }
    int16_t LastCode() {
        uint16_t code = 0;
        char text[8] = {};
        ZadGetLastError(session, &code, text, 7);
        return static_cast<int16_t>(code);
    }

    // The tables of the header comment with their rows.
    void MakeTables();
    // Fields of the cursor's current record, read and written through the
    // record buffer (ZadGetRecord, ZadPutRecord) and the relation's field
    // codec.
    std::string Text(int16_t cursor, int16_t column);
    int32_t Integer(int16_t cursor, int16_t column);
    int16_t SetText(int16_t cursor, int16_t column, std::string_view text);
    int16_t SetInteger(int16_t cursor, int16_t column, int32_t value);
    // The record numbers the cursor shows, in its order.
    std::vector<int32_t> Shown(int16_t cursor);

    testsupport::TempDir dir;
    std::string root;
    int16_t session = 0;
};

}  // namespace handletest
