// A client of a database server in a process of its own:
//
//   remote_client_helper <location> <first value> <count>
//
// opens "Kunden", appends <count> rows whose Wert runs from <first value>
// (printing "posted <n>"), then starts editing the row "Meier" and prints
// "editing"; it then waits for its input to end (or to be killed).
//
//   remote_client_helper <location> query <SQL text>
//
// prepares the statement, prints "running" and runs it (printing
// "ran <result>" should it ever end).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/access/handle_interface.h"
#include "engine/access/handle_records.h"
#include "engine/storage/zf_memory.h"

namespace {

using namespace zad;

int Fail(const char* what, int code) {
    std::printf("failed %s %d\n", what, code);
    std::fflush(stdout);
    return 1;
}

int RunQuery(const std::string& location, const std::string& sql) {
    const int16_t session = ZadCreateSession(location.c_str());
    if (session <= 0) return Fail("session", session);
    if (const int16_t r = ZadOpenDatabase(session, location.c_str(), u"", u"", 40960, 0); r != 0)
        return Fail("open", r);
    const int16_t statement = ZadCreateStatement(session);
    if (statement <= 0) return Fail("statement", statement);
    const std::u16string text(sql.begin(), sql.end());
    if (const int32_t r = ZadSetSql(statement, text.c_str()); r != 0) return Fail("sql", r);
    if (const int32_t r = ZadPrepare(statement, 0); r != 0) return Fail("prepare", r);
    std::printf("running\n");
    std::fflush(stdout);
    std::printf("ran %d\n", static_cast<int>(ZadExecute(statement)));
    std::fflush(stdout);
    ZadFreeSession(session);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string location = argv[1];
    if (std::string(argv[2]) == "query") return RunQuery(location, argv[3]);
    const int first = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    const int16_t session = ZadCreateSession(location.c_str());
    if (session <= 0) return Fail("session", session);
    if (const int16_t r = ZadOpenDatabase(session, location.c_str(), u"", u"", 40960, 0); r != 0)
        return Fail("open", r);
    const int16_t relation = ZadOpenRelation(session, u"Kunden", u"", static_cast<int16_t>(0xF8FF), 0, 0);
    if (relation <= 0) return Fail("relation", relation);
    const int16_t cursor = ZadCreateCursor(relation, "Kunden");
    if (cursor <= 0) return Fail("cursor", cursor);
    uint8_t info[kColumnInfoSize] = {};
    ZadGetColumnInfo(cursor, 5, info);
    const int16_t offset = zf_memory_detail::LoadLE<int16_t>(info, 564);
    const int16_t size = zf_memory_detail::LoadLE<int16_t>(info, 566);
    std::vector<uint8_t> record(static_cast<size_t>(ZadGetRecordSize(cursor)));
    for (int i = 0; i < count; ++i) {
        if (const int16_t r = ZadInsert(cursor); r != 0) return Fail("insert", r);
        ZadGetRecord(cursor, record.data(), static_cast<int32_t>(record.size()));
        zf_memory_detail::StoreLE<int32_t>(record.data(), static_cast<size_t>(offset), first + i);
        record[static_cast<size_t>(offset + size - 1)] = 1;
        ZadPutRecord(cursor, record.data(), static_cast<int32_t>(record.size()));
        if (const int16_t r = ZadPostInsert(cursor); r != 0) return Fail("post", r);
    }
    std::printf("posted %d\n", count);
    if (const int16_t r = ZadSetFilter(cursor, u"Name = 'Meier'", 1); r != 0) return Fail("filter", r);
    ZadSetFilterActive(cursor, 1);
    if (const int32_t r = ZadFirst(cursor); r != 1) return Fail("first", r);
    if (const int16_t r = ZadEdit(cursor); r != 0) return Fail("edit", r);
    std::printf("editing\n");
    std::fflush(stdout);
    int c;
    while ((c = std::getchar()) != EOF) {
    }
    ZadFreeSession(session);
    return 0;
}
