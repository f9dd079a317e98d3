// Started by the handle interface's tests in a process of its own (fork and
// exec): builds a database through the handle interface, leaves everything
// open (two sessions, tables, cursors with an edit pending, statements with
// a result cursor) and ends by returning from main.
//
//   handle_exit_helper <folder>
//
// Writes "ready" once the written record is posted, then waits for its
// input to end.

#include <iostream>
#include <string>

#include "engine/access/handle_interface.h"

using namespace zad;

namespace {

constexpr int16_t kOpenAll = static_cast<int16_t>(0xF8F0 | 0x000F);

int32_t Sql(int16_t session, const char16_t* text) {
    const int16_t statement = ZadCreateStatement(session);
    int32_t result = ZadSetSql(statement, text);
    if (result == 0) result = ZadPrepare(statement, 0);
    if (result == 0) result = ZadExecute(statement);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string folder = argv[1];
    const int16_t session = ZadCreateSession(folder.c_str());
    if (ZadOpenDatabase(session, folder.c_str(), u"", u"", 4096, 0) != 0) return 3;
    if (Sql(session, u"CREATE TABLE Notiz LEVEL 5 (Nr INTEGER, Text LONGVARCHAR)") != 0) return 4;
    const int16_t notiz = ZadOpenRelation(session, u"Notiz", u"", kOpenAll, 0, 0);
    const int16_t writer = ZadCreateCursor(notiz, "Schreiber");
    if (ZadInsert(writer) != 0 || ZadWriteBlob(writer, 2, "bleibt", 6) != 0 ||
        ZadPostInsert(writer) != 0) {
        return 5;
    }
    const int16_t editor = ZadCreateCursor(notiz, "Bearbeiter");
    if (ZadFirst(editor) != 1 || ZadEdit(editor) != 0) return 6;
    const int16_t query = ZadCreateStatement(session);
    ZadSetSql(query, u"SELECT * FROM Notiz");
    ZadPrepare(query, 0);
    ZadExecute(query);
    if (ZadOpenResultCursor(query) < 1) return 7;
    const int16_t other = ZadCreateSession(folder.c_str());
    if (ZadOpenDatabase(other, folder.c_str(), u"", u"", 4096, 0) != 0) return 8;
    const int16_t shared = ZadOpenRelation(other, u"Notiz", u"", kOpenAll, 0, 0);
    if (ZadCreateCursor(shared, "Leser") < 1) return 9;
    if (ZadStartTransaction(other) != 0) return 10;
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
