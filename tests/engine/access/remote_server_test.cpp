// The client against a real zad-server over both transports.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <chrono>
#include <set>
#include <thread>
#include <signal.h>

#include "engine/access/handle_records.h"
#include "engine/access/remote_session.h"
#include "engine/access/server_address.h"
#include "engine/storage/compound_file.h"
#include "engine/storage/spare_files.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/cp1252.h"
#include "tests/engine/access/server_fixture.h"

namespace zadtest {
namespace {

using namespace zad;

// The column's place in the record buffer, from its information record.
struct ColumnPlace {
    int16_t Offset = 0;
    int16_t Size = 0;
    bool NullByte = false;
};

ColumnPlace PlaceOf(int16_t cursor, int16_t column) {
    uint8_t info[kColumnInfoSize] = {};
    EXPECT_EQ(ZadGetColumnInfo(cursor, column, info), 0);
    ColumnPlace place;
    place.Offset = zf_memory_detail::LoadLE<int16_t>(info, 564);
    place.Size = zf_memory_detail::LoadLE<int16_t>(info, 566);
    place.NullByte = (info[43] & 8) != 0;
    return place;
}

std::vector<uint8_t> Record(int16_t cursor) {
    const int16_t size = ZadGetRecordSize(cursor);
    std::vector<uint8_t> record(static_cast<size_t>(std::max<int16_t>(size, 0)));
    EXPECT_EQ(ZadGetRecord(cursor, record.data(), size), 0);
    return record;
}

void PutInteger(std::vector<uint8_t>& record, const ColumnPlace& place, int32_t value) {
    zf_memory_detail::StoreLE<int32_t>(record.data(), static_cast<size_t>(place.Offset), value);
    if (place.NullByte) record[static_cast<size_t>(place.Offset + place.Size - 1)] = 1;
}

// Appends a Kunden row with the value through the cursor: the post's result.
int16_t PostValue(int16_t cursor, const ColumnPlace& wert, int32_t value) {
    if (const int16_t r = ZadInsert(cursor); r != 0) return r;
    // The server may die between any two calls: each answer is the post's.
    const int16_t size = ZadGetRecordSize(cursor);
    if (size < 0) return size;
    std::vector<uint8_t> record(static_cast<size_t>(size));
    if (const int16_t r = ZadGetRecord(cursor, record.data(), size); r != 0) return r;
    PutInteger(record, wert, value);
    if (const int16_t r = ZadPutRecord(cursor, record.data(), static_cast<int32_t>(record.size()));
        r != 0)
        return r;
    return ZadPostInsert(cursor);
}

class RemoteServerTest : public ServerFixture, public ::testing::WithParamInterface<bool> {
protected:
    std::string Location() const { return GetParam() ? TcpLocation() : UnixLocation(); }
};

INSTANTIATE_TEST_SUITE_P(Transports, RemoteServerTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tcp" : "Unix"; });

TEST_P(RemoteServerTest, ReadsWhatALocalSessionReads) {
    const int16_t remote = Connect(Location());
    ASSERT_GT(remote, 0);
    const int16_t local = ConnectLocal();
    ASSERT_GT(local, 0);
    char names[256] = {};
    EXPECT_GT(ZadGetTableNames(remote, names, 255), 0);
    EXPECT_NE(std::string(names).find("Kunden"), std::string::npos) << names;

    const int16_t r = Cursor(remote, u"Kunden");
    const int16_t l = Cursor(local, u"Kunden");
    ASSERT_GE(r, 256);
    ASSERT_GT(l, 0);
    EXPECT_EQ(ZadGetRecordCount(r), 3);
    EXPECT_EQ(ZadSetIndex(r, "KName"), 0);
    EXPECT_EQ(ZadSetIndex(l, "KName"), 0);
    ASSERT_EQ(ZadFirst(r), ZadFirst(l));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Record(r), Record(l)) << i;
        EXPECT_EQ(ZadGetRecordId(r), ZadGetRecordId(l));
        EXPECT_EQ(ZadMoveBy(r, 1), ZadMoveBy(l, 1));
    }
    uint8_t rInfo[kColumnInfoSize];
    uint8_t lInfo[kColumnInfoSize];
    EXPECT_EQ(ZadGetColumnInfo(r, 1, rInfo), ZadGetColumnInfo(l, 1, lInfo));
    EXPECT_EQ(std::memcmp(rInfo, lInfo, sizeof rInfo), 0);

    // A remote relation handle belongs to the client's session.
    const int16_t relation = ZadGetCursorRelation(r);
    EXPECT_EQ((relation >> 8) + 1, remote);
    char table[64] = {};
    EXPECT_EQ(ZadGetRelationName(relation, table, 63, 0), 0);
    EXPECT_STREQ(table, "Kunden");

    // SQL and its result cursor.
    const int16_t statement = ZadCreateStatement(remote);
    ASSERT_GE(statement, 256);
    EXPECT_EQ(ZadSetSql(statement, u"SELECT Name FROM Kunden WHERE Wert > 15 ORDER BY Name"), 0);
    EXPECT_EQ(ZadPrepare(statement, 0), 0);
    EXPECT_GE(ZadExecute(statement), 0);
    const int16_t result = ZadOpenResultCursor(statement);
    ASSERT_GE(result, 256);
    EXPECT_EQ(ZadGetRecordCount(result), 2);
    EXPECT_EQ(ZadFreeCursor(result), 0);
    EXPECT_EQ(ZadSetSql(statement, u"SELEKT"), -59);
    int32_t line = 0;
    int32_t column = 0;
    EXPECT_EQ(ZadGetErrorPosition(statement, &line, &column), 0);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(ZadFreeStatement(statement), 0);

    EXPECT_EQ(ZadFreeSession(local), 0);
    EXPECT_EQ(ZadFreeSession(remote), 0);
}

TEST_P(RemoteServerTest, WritesBlobsRecordIdsAndWideRecords) {
    const int16_t session = Connect(Location());
    ASSERT_GT(session, 0);
    const int16_t cursor = Cursor(session, u"Kunden");
    ASSERT_GE(cursor, 256);
    const ColumnPlace wert = PlaceOf(cursor, 5);

    // A RecordId above 16 bits set after the insert reads back whole.
    ASSERT_EQ(ZadInsert(cursor), 0);
    std::vector<uint8_t> record = Record(cursor);
    PutInteger(record, wert, 99);
    ASSERT_EQ(ZadPutRecord(cursor, record.data(), static_cast<int32_t>(record.size())), 0);
    ASSERT_EQ(ZadSetRecordId(cursor, 70000), 0);
    EXPECT_EQ(ZadGetRecordId(cursor), 70000);
    // A memo of 70,000 characters (a memo's text ends at a zero byte).
    std::vector<uint8_t> blob(70000);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>('a' + i % 26);
    EXPECT_EQ(ZadWriteBlob(cursor, 3, blob.data(), static_cast<int32_t>(blob.size())), 0);
    ASSERT_EQ(ZadPostInsert(cursor), 0);

    ASSERT_EQ(ZadLast(cursor), 1);
    EXPECT_EQ(ZadGetRecordId(cursor), 70000);
    uint16_t header = 0;
    ASSERT_EQ(ZadGetBlobSize(cursor, 3, -1, &header), 70000);
    std::vector<uint8_t> read(70000);
    EXPECT_EQ(ZadReadBlob(cursor, read.data(), 70000), 0);
    EXPECT_EQ(read, blob);
    // A read with no transfer running.
    EXPECT_EQ(ZadReadBlob(cursor, read.data(), 10), kZadNoTransfer);

    // A record above 10,000 bytes, written and read back.
    const int16_t documents = Cursor(session, u"Dokumente", "Dokumente");
    ASSERT_GE(documents, 256);
    const int16_t size = ZadGetRecordSize(documents);
    ASSERT_GT(size, 10000);
    ASSERT_EQ(ZadInsert(documents), 0);
    std::vector<uint8_t> wide = Record(documents);
    for (int16_t column = 2; column <= 4; ++column) {
        const ColumnPlace text = PlaceOf(documents, column);
        const std::string value(3990, static_cast<char>('a' + column));
        zf_memory_detail::StoreLE<uint16_t>(wide.data(), static_cast<size_t>(text.Offset), 3990);
        std::memcpy(wide.data() + text.Offset + 2, value.data(), value.size());
        if (text.NullByte) wide[static_cast<size_t>(text.Offset + text.Size - 1)] = 1;
    }
    ASSERT_EQ(ZadPutRecord(documents, wide.data(), size), 0);
    ASSERT_EQ(ZadPostInsert(documents), 0);
    ASSERT_EQ(ZadFirst(documents), 1);
    EXPECT_EQ(Record(documents), wide);
    EXPECT_EQ(ZadFreeSession(session), 0);
}

TEST_P(RemoteServerTest, TransactionsTravelAsTheirOwnCodes) {
    const int16_t session = Connect(Location());
    ASSERT_GT(session, 0);
    const int16_t cursor = Cursor(session, u"Kunden");
    const ColumnPlace wert = PlaceOf(cursor, 5);
    ASSERT_EQ(ZadStartTransaction(session), 0);
    EXPECT_EQ(ZadStartTransaction(session), -183);
    ASSERT_EQ(PostValue(cursor, wert, 500), 0);
    EXPECT_EQ(ZadGetRecordCount(cursor), 4);
    ASSERT_EQ(ZadEndTransaction(session, 0), 0);
    EXPECT_EQ(ZadGetRecordCount(cursor), 3);
    EXPECT_EQ(ZadFreeSession(session), 0);
}

TEST_P(RemoteServerTest, RefusesNamesOutsideTheDataFolder) {
    for (const char* database : {"../x", "/etc", "a/../../b", "C:\\x", "..", ""}) {
        const std::string location = std::string(database) + (GetParam() ? TcpLocation().substr(5) : "@.");
        EXPECT_EQ(ZadCreateSession(location.c_str()), kZadDatabaseNotFound) << database;
    }
    // A table beside the database, one folder up, that an unconfined name
    // would reach.
    for (const char* extension : {".dat", ".net"}) {
        const std::string from = DatabaseFolder() + "/Kunden" + extension;
        if (std::filesystem::exists(from))
            std::filesystem::copy_file(from, DataFolder() + "/Kunden" + extension);
    }
    const int16_t session = Connect(Location());
    ASSERT_GT(session, 0);
    for (const char16_t* table : {u"..\\Kunden", u"../Kunden", u"/Kunden", u"sub\\Kunden", u"C:Kunden", u".."}) {
        EXPECT_EQ(ZadOpenRelation(session, table, u"", kOpenAll, 0, 0), kZadOpenFailed);
        EXPECT_EQ(ZadFindRelation(session, table), 0);
        EXPECT_EQ(ZadTableFileExists(session, rtl::WideToAnsi(table).c_str()), 0);
    }
    EXPECT_EQ(ZadTableFileExists(session, "Kunden"), 1);
    // Names inside SQL text: a table outside that a local session reads, and
    // tables made outside.
    const std::string outside = dir_.File("fremd");
    std::filesystem::create_directories(outside);
    for (const auto& entry : std::filesystem::directory_iterator(DatabaseFolder())) {
        if (zad::IsSpareFileName(entry.path().filename().string())) continue;
        if (entry.path().stem() == "Kunden") std::filesystem::copy_file(entry.path(), outside + "/" + entry.path().filename().string());
    }
    const std::u16string foreign = rtl::Utf8ToWide(outside + "/Kunden.dat");
    const int16_t local = ConnectLocal();
    EXPECT_EQ(Sql(local, u"SELECT * FROM \"" + foreign + u"\""), 0);
    EXPECT_EQ(ZadFreeSession(local), 0);
    EXPECT_LT(Sql(session, u"SELECT * FROM \"" + foreign + u"\""), 0);
    EXPECT_LT(Sql(session, u"CREATE TABLE \"" + rtl::Utf8ToWide(dir_.File("neu")) + u"\" (a INTEGER)"), 0);
    EXPECT_LT(Sql(session, u"CREATE TABLE \"../../neu2\" (a INTEGER)"), 0);
    EXPECT_LT(Sql(session, u"DROP TABLE \"" + foreign + u"\""), 0);
    EXPECT_TRUE(std::filesystem::exists(outside + "/Kunden.dat"));
    std::filesystem::remove_all(outside);
    // The private folder of the session information is the server's.
    uint8_t info[kSessionInfoSize] = {};
    ASSERT_EQ(ZadGetDefaultSessionInfo(session, info), 0);
    const std::string privat = dir_.File("privat");
    std::memcpy(info + kSessionInfoDirectoryOffset, privat.c_str(), privat.size() + 1);
    EXPECT_EQ(ZadSetSessionInfo(session, info), 0);
    EXPECT_EQ(ZadFreeSession(session), 0);
    EXPECT_EQ(FilesOutside(), std::vector<std::string>{});
}

// Every file below folder with its length and a hash of its bytes, by path.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        contents[entry.path().string()] =
            std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
    }
    return contents;
}

// Whoever can write into the data folder can plant links there: none leads
// a remote session out. Databases and a table outside, reached through a
// link to a folder, to a database file, to a table's file, through a link
// leading nowhere, and the data folder itself as ".": every database open
// and every statement is refused, and nothing outside is read, written or
// made. A local session reaches the same table through the same link.
TEST_P(RemoteServerTest, LinksInTheDataFolderLeadNowhereOutside) {
    const std::string outside = dir_.File("outside");
    std::filesystem::create_directories(outside);
    const AnsiString single = rtl::Utf8ToCp1252(dir_.File("outside/Einzel.zdb"));
    zad::TzfCompoundFileIntf::CreateCompoundFile(single);
    for (const AnsiString& database : {rtl::Utf8ToCp1252(outside), single}) {
        const int16_t owner = Connect(database);
        ASSERT_GT(owner, 0);
        ASSERT_EQ(Sql(owner, u"CREATE TABLE GEHEIM (X INTEGER)"), 0);
        ASSERT_EQ(Sql(owner, u"INSERT INTO GEHEIM VALUES (42)"), 1);
        EXPECT_EQ(ZadFreeSession(owner), 0);
    }
    const auto plant = [&](const std::string& link, const std::string& target) {
        std::filesystem::create_symlink(target, DataFolder() + "/" + link);
    };
    plant("lnk", "../outside");
    plant("einzel.zdb", "../outside/Einzel.zdb");
    plant("nirgends", "../nowhere");
    plant("Firma/unter", "../../outside");
    plant("Firma/Geheim.dat", "../../outside/GEHEIM.dat");
    const int16_t local = ConnectLocal();
    ASSERT_GT(local, 0);
    EXPECT_EQ(Sql(local, u"SELECT * FROM \"../lnk/GEHEIM\""), 0);
    EXPECT_EQ(ZadFreeSession(local), 0);
    const std::map<std::string, std::string> before = FolderContents(outside);

    const std::string server = GetParam() ? TcpLocation().substr(5) : "@.";
    const auto dataEntries = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(DataFolder()))
            names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> entries = dataEntries();
    for (const char* database : {"lnk", "einzel.zdb", "nirgends", ".", "./Firma", "Firma/.", "lnk/"}) {
        SCOPED_TRACE(database);
        EXPECT_LE(Connect(database + server), 0);
    }
    const int16_t session = Connect(Location());
    ASSERT_GT(session, 0);
    for (const char16_t* sql : {u"SELECT * FROM \"../lnk/GEHEIM\"", u"INSERT INTO \"../lnk/GEHEIM\" VALUES (666)",
                                u"DELETE FROM \"../lnk/GEHEIM\"", u"DROP TABLE \"../lnk/GEHEIM\"",
                                u"CREATE TABLE \"../lnk/NEU\" (X INTEGER)", u"SELECT * FROM \"unter/GEHEIM\"",
                                u"INSERT INTO \"unter/GEHEIM\" VALUES (666)", u"CREATE TABLE \"unter/NEU\" (X INTEGER)",
                                u"SELECT * FROM Geheim", u"INSERT INTO Geheim VALUES (666)",
                                u"SELECT * FROM \"../einzel.zdb\"", u"CREATE TABLE \"../nirgends/NEU\" (X INTEGER)"}) {
        SCOPED_TRACE(rtl::WideToAnsi(sql));
        EXPECT_LT(Sql(session, sql), 0);
    }
    EXPECT_LT(ZadOpenRelation(session, u"Geheim", u"", kOpenAll, 0, 0), 0);
    // The database's own tables are served as before.
    EXPECT_EQ(Sql(session, u"INSERT INTO Kunden (Name, Wert) VALUES ('Lehmann', 5)"), 1);
    EXPECT_EQ(ZadFreeSession(session), 0);
    EXPECT_EQ(FolderContents(outside), before);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("nowhere")));
    EXPECT_EQ(dataEntries(), entries);
}

TEST_P(RemoteServerTest, ClientTextRunsInTheSandbox) {
    // Reading a file's size outside the database: a local session's search
    // does it, the server's refuses.
    const std::u16string outside = rtl::Utf8ToWide(DataFolder() + "/Firma/Kunden.dat");
    const std::u16string reads = u"GetSize('" + outside + u"') > 0";
    const int16_t local = ConnectLocal();
    EXPECT_EQ(ZadSearch(Cursor(local, u"Kunden"), reads.c_str(), 0, nullptr), 3);
    EXPECT_EQ(ZadFreeSession(local), 0);

    const std::string target = dir_.File("geschrieben.txt");
    const std::u16string writes = u"Rewrite('" + rtl::Utf8ToWide(target) + u"') > 0";
    const std::u16string deletes = u"DelFile('" + outside + u"') > 0";
    const int16_t session = Connect(Location());
    ASSERT_GT(session, 0);
    const int16_t cursor = Cursor(session, u"Kunden");
    EXPECT_EQ(ZadSearch(cursor, reads.c_str(), 0, nullptr), kZadBadCondition);
    EXPECT_EQ(ZadSetFilter(cursor, reads.c_str(), 0), kZadBadCondition);
    for (const std::u16string& condition : {writes, deletes}) {
        ZadSetFilter(cursor, condition.c_str(), 0);
        ZadSetFilterActive(cursor, 1);
        ZadFirst(cursor);
        ZadSearch(cursor, condition.c_str(), 0, nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(std::filesystem::exists(DataFolder() + "/Firma/Kunden.dat"));
    EXPECT_EQ(ZadFreeSession(session), 0);
    EXPECT_EQ(FilesOutside(), std::vector<std::string>{});
}

TEST_P(RemoteServerTest, SessionCallsThatSendNothing) {
    const int16_t session = Connect(Location());
    ASSERT_GT(session, 0);
    const int16_t cursor = Cursor(session, u"Kunden");
    EXPECT_EQ(ZadSetLogLevel(session, 3), 0);
    EXPECT_EQ(ZadSetPasswordCallback(session, nullptr), 0);
    EXPECT_EQ(ZadSetRecordMovedCallback(cursor, nullptr), kZadBadCursorHandle);
    EXPECT_EQ(ZadFreeSession(session), 0);
}

// The descriptors of a process: their link targets.
std::multiset<std::string> Descriptors(pid_t pid) {
    std::multiset<std::string> links;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (zad::IsSpareFileName(entry.path().filename().string())) continue;
        std::error_code error;
        links.insert(std::filesystem::read_symlink(entry.path(), error).string());
    }
    return links;
}

// Inodes of the TCP sockets of the machine.
std::set<std::string> TcpInodes() {
    std::set<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i < 10 && fields >> field; ++i) {
            }
            inodes.insert(field);
        }
    }
    return inodes;
}

TEST_F(ServerFixture, WithoutListenOnlyTheUnixSocket) {
    EXPECT_EQ(server_->Stop(), 0);
    StartServer(false);
    EXPECT_EQ(server_->Lines(), "listening unix " + dir_.File("run/ZezarADServer"));
    const std::set<std::string> tcp = TcpInodes();
    for (const std::string& link : Descriptors(server_->Pid())) {
        if (link.rfind("socket:[", 0) != 0) continue;
        EXPECT_EQ(tcp.count(link.substr(8, link.size() - 9)), 0u) << link;
    }
    EXPECT_EQ(std::filesystem::status(server_->SocketPath()).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const int16_t session = Connect(UnixLocation());
    EXPECT_GT(session, 0);
    ZadFreeSession(session);
}

// Each connection is a server process of its own, whose start and leak
// check cost a sanitized build about 0.4 s: the suite runs 30 cycles,
// BELVORA_REMOTE_CYCLES=1000 the full run by hand.
TEST_F(ServerFixture, RemoteCyclesLeaveNothingOpen) {
    const char* given = std::getenv("BELVORA_REMOTE_CYCLES");
    const int cycles = given != nullptr ? std::atoi(given) : 30;
    const std::multiset<std::string> before = Descriptors(getpid());
    for (int i = 0; i < cycles; ++i) {
        const int16_t session = Connect(UnixLocation());
        ASSERT_GT(session, 0) << i;
        const int16_t cursor = Cursor(session, u"Kunden");
        ASSERT_GE(cursor, 256);
        const int16_t statement = ZadCreateStatement(session);
        ASSERT_GE(statement, 256);
        ASSERT_EQ(ZadSetSql(statement, u"SELECT * FROM Kunden"), 0);
        ASSERT_EQ(ZadPrepare(statement, 0), 0);
        ASSERT_GE(ZadExecute(statement), 0);
        const int16_t result = ZadOpenResultCursor(statement);
        ASSERT_GE(result, 256);
        ZadFreeCursor(result);
        ZadFreeCursor(cursor);
        ZadUnprepare(statement);
        ZadFreeStatement(statement);
        ZadCloseDatabase(session);
        ASSERT_EQ(ZadFreeSession(session), 0);
    }
    EXPECT_EQ(Descriptors(getpid()), before);
}

}  // namespace
}  // namespace zadtest

namespace zadtest {
namespace {

// The processes a process started, from its /proc entry.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(task.path() / "children");
        pid_t child;
        while (in >> child) children.push_back(child);
    }
    return children;
}

// The Wert values of every Kunden row, read by a local session through the
// index and in physical order (both must agree on an undamaged table).
std::multiset<int32_t> StoredValues(int16_t session, bool byIndex) {
    std::multiset<int32_t> values;
    const int16_t relation = ZadOpenRelation(session, u"Kunden", u"", kOpenAll, 0, 0);
    const int16_t cursor = ZadCreateCursor(relation > 0 ? relation : ZadFindRelation(session, u"Kunden"), "Pruefen");
    EXPECT_GT(cursor, 0);
    if (byIndex) {
        EXPECT_EQ(ZadSetIndex(cursor, "KName"), 0);
    }
    const ColumnPlace wert = PlaceOf(cursor, 5);
    for (int32_t at = ZadFirst(cursor); at >= 0; at = ZadMoveBy(cursor, 1)) {
        const std::vector<uint8_t> record = Record(cursor);
        values.insert(zf_memory_detail::LoadLE<int32_t>(record.data(), static_cast<size_t>(wert.Offset)));
    }
    ZadFreeCursor(cursor);
    return values;
}

TEST_P(RemoteServerTest, ServerKilledWhilePostingLosesNoPostedRow) {
    const int16_t session = Connect(Location());
    ASSERT_GT(session, 0);
    const int16_t cursor = Cursor(session, u"Kunden");
    const ColumnPlace wert = PlaceOf(cursor, 5);
    std::set<int32_t> posted;
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The process that writes first, then the listener: a crash, with
        // no chance to clean up.
        for (const pid_t child : ChildrenOf(server_->Pid())) kill(child, SIGKILL);
        server_->Kill();
    });
    int16_t result = 0;
    for (int32_t value = 1000; value < 1000000 && result != kZadServerUnavailable; ++value) {
        result = PostValue(cursor, wert, value);
        if (result == 0) posted.insert(value);
    }
    killer.join();
    server_.reset();
    EXPECT_GT(posted.size(), 0u);
    EXPECT_EQ(ZadGetRecordCount(cursor), kZadServerUnavailable);
    EXPECT_EQ(ZadFirst(cursor), kZadServerUnavailable);
    EXPECT_EQ(ZadFreeSession(session), kZadServerUnavailable);

    const int16_t local = ConnectLocal();
    ASSERT_GT(local, 0);
    const std::multiset<int32_t> physical = StoredValues(local, false);
    EXPECT_EQ(StoredValues(local, true), physical);
    for (const int32_t value : posted) EXPECT_EQ(physical.count(value), 1u) << value;
    EXPECT_LE(physical.size(), posted.size() + 3 + 1);
    EXPECT_EQ(ZadFreeSession(local), 0);
}

TEST_P(RemoteServerTest, ClientKilledWhileEditingReleasesItsRecord) {
    testsupport::ChildProcess helper(REMOTE_CLIENT_HELPER, {Location(), "5000", "20"});
    EXPECT_EQ(helper.ReadLine(30000), "posted 20");
    ASSERT_EQ(helper.ReadLine(30000), "editing");
    helper.Kill(SIGKILL);
    helper.Wait();

    const int16_t session = Connect(Location());
    ASSERT_GT(session, 0);
    EXPECT_EQ(ZadSetSessionOptions(session, 0, 0, 10000), 0);
    const int16_t cursor = Cursor(session, u"Kunden");
    ASSERT_EQ(ZadSetFilter(cursor, u"Name = 'Meier'", 1), 0);
    ASSERT_EQ(ZadSetFilterActive(cursor, 1), 0);
    ASSERT_EQ(ZadFirst(cursor), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZadEdit(cursor), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(ZadCancelEdit(cursor), 0);
    EXPECT_EQ(ZadSetFilterActive(cursor, 0), 0);
    std::multiset<int32_t> values = StoredValues(session, false);
    for (int32_t value = 5000; value < 5020; ++value) EXPECT_EQ(values.count(value), 1u) << value;
    EXPECT_EQ(ZadFreeSession(session), 0);
}

}  // namespace
}  // namespace zadtest

namespace zadtest {
namespace {

// A plain TCP connection to 127.0.0.1:port (the server's child serves it
// from the accept on, logged in or not); -1 when it cannot be made.
int ConnectTcp(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// A listening TCP socket on 127.0.0.1:port; -1 when the port is taken.
int ListenTcp(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(s, 4) != 0) {
        if (s >= 0) close(s);
        return -1;
    }
    return s;
}

// Connects until a session opens, for at most 10 s: the server notes a
// child's end a moment after it.
int16_t ConnectWithin10s(const std::function<int16_t()>& connect) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int16_t session = connect();
    while (session <= 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        session = connect();
    }
    return session;
}

// 64 connections at once through each socket by default: the 65th is
// answered with its own error and closed, and once one of the 64 ends a new
// one is served. TCP connections that send nothing never take the Unix
// socket's places: its user logs in beside them. (The login time is long
// here, so that it is not what frees a place.)
TEST_F(ServerFixture, TheSixtyFifthConnectionIsRefused) {
    EXPECT_EQ(server_->Stop(), 0);
    StartServer(true, {"--login-timeout", "600"});
    std::vector<int> sockets;
    for (int i = 0; i < 64; ++i) {
        const int s = ConnectTcp(server_->Port());
        ASSERT_GE(s, 0) << i;
        sockets.push_back(s);
    }
    EXPECT_EQ(ZadCreateSession(TcpLocation().c_str()), kZadServerBusy);
    char text[100] = {};
    EXPECT_EQ(ZadGetErrorText(kZadServerBusy, text, sizeof text), 0);
    EXPECT_STREQ(text, "Der Datenbank-Server nimmt keine weiteren Verbindungen an");
    const int16_t own = Connect(UnixLocation());
    ASSERT_GT(own, 0);
    EXPECT_EQ(Sql(own, u"INSERT INTO Kunden (Name, Wert) VALUES ('Lehmann', 5)"), 1);
    EXPECT_EQ(ZadFreeSession(own), 0);

    close(sockets.back());
    sockets.pop_back();
    const int16_t session = ConnectWithin10s([&] { return Connect(TcpLocation()); });
    EXPECT_GT(session, 0);
    EXPECT_EQ(ZadFreeSession(session), 0);
    for (const int s : sockets) close(s);
}

// A connection that sends nothing for the idle time-out is closed and its
// place is free again; the session on it then finds no server.
TEST_F(ServerFixture, AnIdleConnectionIsDropped) {
    EXPECT_EQ(server_->Stop(), 0);
    StartServer(true, {"--idle-timeout", "1", "--max-connections", "1"});
    const int16_t idle = Connect(TcpLocation());
    ASSERT_GT(idle, 0);
    EXPECT_EQ(ZadCreateSession(TcpLocation().c_str()), kZadServerBusy);
    const auto start = std::chrono::steady_clock::now();
    const int16_t next = ConnectWithin10s([&] { return Connect(TcpLocation()); });
    EXPECT_GT(next, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(ZadIsSingleFileDatabase(idle), kZadServerUnavailable);
    EXPECT_EQ(ZadFreeSession(next), 0);
    ZadFreeSession(idle);
}

// One request as its frame: the request marker, the code, then the fields.
std::string RequestFrame(int16_t code, const std::string& fields = {}) {
    std::string message(4, '\0');
    zf_memory_detail::StoreLE<int16_t>(reinterpret_cast<uint8_t*>(message.data()), 0, 1);
    zf_memory_detail::StoreLE<int16_t>(reinterpret_cast<uint8_t*>(message.data()), 2, code);
    message += fields;
    std::string frame(4, '\0');
    zf_memory_detail::StoreLE<uint32_t>(reinterpret_cast<uint8_t*>(frame.data()), 0,
                                        static_cast<uint32_t>(message.size()));
    return frame + message;
}

std::string LoginFrame() {
    std::string fields(4, '\0');
    zf_memory_detail::StoreLE<int32_t>(reinterpret_cast<uint8_t*>(fields.data()), 0, 5);
    fields += "Firma";
    std::string versions(4, '\0');
    zf_memory_detail::StoreLE<int16_t>(reinterpret_cast<uint8_t*>(versions.data()), 0, 7100);
    zf_memory_detail::StoreLE<int16_t>(reinterpret_cast<uint8_t*>(versions.data()), 2, 7100);
    return RequestFrame(1, fields + versions);
}

// Waits until the server serves no connection, at most the time given.
bool NoChildWithin(pid_t server, std::chrono::seconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (!ChildrenOf(server).empty()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Clients that send requests and never read the replies: each fills its
// connection until the process serving it cannot write. A reply not written
// within the idle time-out ends the connection, so 70 such clients (more
// than the 64 served at once) give every place back, and a normal client is
// then served.
TEST_F(ServerFixture, ClientsThatReadNoRepliesLoseTheirPlaces) {
    EXPECT_EQ(server_->Stop(), 0);
    StartServer(false, {"--idle-timeout", "2"});
    const std::string login = LoginFrame();
    // A code nobody serves: answered without a session, a few bytes each.
    std::string requests;
    for (int i = 0; i < 512; ++i) requests += RequestFrame(9999);
    std::vector<int> clients;
    // Through the Unix socket, whose buffers hold a few hundred replies: the
    // requests a client sends before its own buffer is full make far more.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(server_->SocketPath().size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, server_->SocketPath().c_str(), server_->SocketPath().size() + 1);
    for (int i = 0; i < 70; ++i) {
        const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(s, 0);
        ASSERT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << i;
        ASSERT_EQ(send(s, login.data(), login.size(), MSG_NOSIGNAL), static_cast<ssize_t>(login.size()));
        fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
        clients.push_back(s);
    }
    // Requests until no client's connection takes more for a while (or the
    // server closed it: those beyond the 64, after their grace).
    std::vector<bool> done(clients.size(), false);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t open = clients.size();
    while (open > 0 && std::chrono::steady_clock::now() < until) {
        std::vector<pollfd> waiting;
        std::vector<size_t> which;
        for (size_t i = 0; i < clients.size(); ++i) {
            if (done[i]) continue;
            ssize_t n = 0;
            while ((n = send(clients[i], requests.data(), requests.size(), MSG_NOSIGNAL)) > 0) {
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                waiting.push_back({clients[i], POLLOUT, 0});
                which.push_back(i);
            } else {
                done[i] = true;
                --open;
            }
        }
        if (waiting.empty()) break;
        // Full: a connection that finds no room within a while is stuck.
        if (poll(waiting.data(), waiting.size(), 500) < 0) break;
        for (size_t k = 0; k < waiting.size(); ++k) {
            if (waiting[k].revents != 0) continue;
            done[which[k]] = true;
            --open;
        }
    }
    EXPECT_EQ(open, 0u) << "clients whose connections still took requests";
    // Each serving process ends about two seconds after it got stuck; the
    // wait is long only because 64 processes ending at once under a
    // sanitizer (which checks each for leaks) take their time.
    EXPECT_TRUE(NoChildWithin(server_->Pid(), std::chrono::seconds(120)))
        << ChildrenOf(server_->Pid()).size() << " connections still served";
    const int16_t session = ConnectWithin10s([&] { return Connect(UnixLocation()); });
    EXPECT_GT(session, 0);
    EXPECT_EQ(ZadFreeSession(session), 0);
    for (const int s : clients) close(s);
}

// Every row of a sixteenfold product of Kunden (3 rows) is tested and none
// is kept: minutes of work, and no memory.
std::string LongQuery() {
    std::string from;
    std::string sum;
    for (int i = 0; i < 16; ++i) {
        const std::string alias = "k" + std::to_string(i);
        from += (i > 0 ? ", Kunden " : "Kunden ") + alias;
        sum += (i > 0 ? " + " : "") + alias + ".Wert";
    }
    return "SELECT COUNT(*) FROM " + from + " WHERE " + sum + " < 0";
}

// A request that runs long does not outlive its client: once the client is
// gone, the process that serves it ends, though its reply is not ready.
TEST_P(RemoteServerTest, AServingProcessEndsWithItsClient) {
    const std::string sql = LongQuery();
    testsupport::ChildProcess helper(REMOTE_CLIENT_HELPER, {Location(), "query", sql});
    ASSERT_EQ(helper.ReadLine(30000), "running");
    // Half a second later it still runs: no answer came.
    ASSERT_EQ(helper.ReadLine(500), "");
    ASSERT_EQ(ChildrenOf(server_->Pid()).size(), 1u);
    helper.Kill(SIGKILL);
    helper.Wait();
    EXPECT_TRUE(NoChildWithin(server_->Pid(), std::chrono::seconds(60)));
    const int16_t session = Connect(Location());
    EXPECT_GT(session, 0);
    EXPECT_GE(Sql(session, u"SELECT * FROM Kunden"), 0);
    EXPECT_EQ(ZadFreeSession(session), 0);
}

// A database name with "@" from the wire would be a location of another
// server: the server would connect there (to the default port) and send it
// the path of its data folder. Where this test can hold that port on this
// machine, it also sees that nobody knocked.
TEST_P(RemoteServerTest, ADatabaseNameWithAnAtIsRefused) {
    const int listener = ListenTcp(kDefaultServerPort);
    const std::string server = GetParam() ? TcpLocation().substr(5) : "@.";
    for (const char* database : {"x@127.0.0.1", "Firma@.", "Firma@localhost"}) {
        const std::string location = database + server;
        EXPECT_EQ(ZadCreateSession(location.c_str()), kZadDatabaseNotFound) << location;
    }
    if (listener < 0) return;
    pollfd waiting{listener, POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 200), 0) << "the server connected to the name's host";
    close(listener);
}

}  // namespace
}  // namespace zadtest

namespace zadtest {
namespace {

// A plain connection to the server through the Unix socket or TCP; -1 when
// it cannot be made.
int ConnectRaw(const ServerProcess& server, bool tcp) {
    if (tcp) return ConnectTcp(server.Port());
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, server.SocketPath().c_str(), server.SocketPath().size() + 1);
    if (s >= 0 && connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Reads and drops what comes until the server ends the connection; false
// when it is still open at the time given.
bool ClosedWithin(int s, std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd waiting{s, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
        char bytes[4096];
        const ssize_t n = recv(s, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
}

// Waits until the server serves count connections, at most 60 s.
bool ServingWithin60s(pid_t server, size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ChildrenOf(server).size() != count) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A connection that has not logged in gets the login time, whatever it does
// meanwhile: send nothing, send half a frame, or send requests the server
// answers without a login. A connection that logged in is then served on.
TEST_P(RemoteServerTest, AConnectionThatDoesNotLogInIsClosedAfterTheLoginTime) {
    EXPECT_EQ(server_->Stop(), 0);
    StartServer(true, {"--login-timeout", "1"});
    const int16_t session = Connect(Location());
    ASSERT_GT(session, 0);
    const std::string unknown = RequestFrame(9999);
    struct Case {
        const char* Name;
        std::string Sends;
        bool Again;  // every 100 ms until closed
    };
    const Case cases[] = {{"silent", "", false},
                          {"half a header", std::string(2, '\x10'), false},
                          {"requests without a login", unknown, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const int s = ConnectRaw(*server_, GetParam());
        ASSERT_GE(s, 0);
        const auto start = std::chrono::steady_clock::now();
        if (!c.Sends.empty()) send(s, c.Sends.data(), c.Sends.size(), MSG_NOSIGNAL);
        bool closed = false;
        while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
            closed = ClosedWithin(s, std::chrono::milliseconds(100));
            if (!closed && c.Again) send(s, c.Sends.data(), c.Sends.size(), MSG_NOSIGNAL);
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(closed);
        EXPECT_GE(took, std::chrono::milliseconds(900));
        EXPECT_LT(took, std::chrono::seconds(30));
        close(s);
    }
    // The logged-in session outlived the login time of the others.
    EXPECT_EQ(Sql(session, u"SELECT * FROM Kunden"), 0);
    EXPECT_EQ(ZadFreeSession(session), 0);
}

// The proportional memory of the server: its listener and every serving
// process, in bytes (each page shared by n processes counts 1/n in each).
int64_t ServerMemory(pid_t server) {
    std::vector<pid_t> processes = ChildrenOf(server);
    processes.push_back(server);
    int64_t total = 0;
    for (const pid_t pid : processes) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("Pss:", 0) == 0) total += std::atoll(line.c_str() + 4) * 1024;
        }
    }
    return total;
}

// Six bytes announcing a frame of 16 MiB make the serving process wait for
// the rest, not make room for it: 64 such connections keep the whole server
// under 200 MB (1 GB and more when each made room for its frame).
TEST_P(RemoteServerTest, AFrameHeaderClaimsNoMemoryBeforeItsBody) {
    EXPECT_EQ(server_->Stop(), 0);
    StartServer(true, {"--login-timeout", "600"});
    std::string header(6, '\0');
    zf_memory_detail::StoreLE<uint32_t>(reinterpret_cast<uint8_t*>(header.data()), 0,
                                        16u * 1024 * 1024);
    header[4] = 1;
    std::vector<int> sockets;
    for (int i = 0; i < 64; ++i) {
        const int s = ConnectRaw(*server_, GetParam());
        ASSERT_GE(s, 0) << i;
        ASSERT_EQ(send(s, header.data(), header.size(), MSG_NOSIGNAL), 6);
        sockets.push_back(s);
    }
    ASSERT_TRUE(ServingWithin60s(server_->Pid(), 64));
    // Each process reads its header as soon as it runs; the most memory
    // seen over a second counts.
    int64_t most = 0;
    for (int i = 0; i < 10; ++i) {
        most = std::max(most, ServerMemory(server_->Pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    RecordProperty("ServerMemoryBytes", std::to_string(most));
    EXPECT_LT(most, 200 * 1000 * 1000) << "64 waiting frame headers";
    for (const int s : sockets) close(s);
    // The connections that ended mid-frame are gone, and the server serves.
    EXPECT_TRUE(NoChildWithin(server_->Pid(), std::chrono::seconds(60)));
    const int16_t session = Connect(Location());
    EXPECT_GT(session, 0);
    EXPECT_EQ(ZadFreeSession(session), 0);
}

// The server's own folder in the temporary folder ("zad-server-<pid>-..."),
// empty when there is none.
std::string RunFolderOf(const std::string& temp, pid_t server) {
    const std::string prefix = "zad-server-" + std::to_string(server) + "-";
    for (const auto& entry : std::filesystem::directory_iterator(temp)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) return entry.path().string();
    }
    return {};
}

// The paths below a folder, each relative to it.
std::set<std::string> Below(const std::string& folder) {
    std::set<std::string> paths;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        paths.insert(it->path().lexically_relative(folder).string());
    return paths;
}

bool EmptyWithin10s(const std::string& folder) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Below(folder).empty()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A client that goes while its query writes work files: the process serving
// it ends through its fast exit, and its private folder goes with it. A
// client that ends in order leaves none either.
TEST_P(RemoteServerTest, AClientGoneMidQueryLeavesNoPrivateFolder) {
    const int16_t local = ConnectLocal();
    ASSERT_GT(local, 0);
    ASSERT_EQ(Sql(local, u"CREATE TABLE Zahlen (N INTEGER)"), 0);
    for (int i = 0; i < 1024; i += 64) {
        std::u16string inserts;
        for (int k = i; k < i + 64; ++k)
            inserts += u"INSERT INTO Zahlen VALUES (" + rtl::Utf8ToWide(std::to_string(k)) + u");";
        ASSERT_EQ(Sql(local, inserts), 64);
    }
    EXPECT_EQ(ZadFreeSession(local), 0);
    const std::string run = RunFolderOf(TempFolder(), server_->Pid());
    ASSERT_FALSE(run.empty());

    testsupport::ChildProcess helper(
        REMOTE_CLIENT_HELPER,
        {Location(), "query", "SELECT DISTINCT a.N + b.N + c.N FROM Zahlen a, Zahlen b, Zahlen c"});
    ASSERT_EQ(helper.ReadLine(30000), "running");
    // Its work files (the distinct values' table) appear in its private
    // folder.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool working = false;
    while (!working && std::chrono::steady_clock::now() < until) {
        for (const std::string& path : Below(run))
            working = working || std::filesystem::is_regular_file(run + "/" + path);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(working) << "no work file in " << run;
    helper.Kill(SIGKILL);
    helper.Wait();
    EXPECT_TRUE(NoChildWithin(server_->Pid(), std::chrono::seconds(60)));
    EXPECT_TRUE(EmptyWithin10s(run)) << *Below(run).begin();

    const int16_t session = Connect(Location());
    ASSERT_GT(session, 0);
    EXPECT_EQ(Below(run).size(), 1u);
    EXPECT_EQ(Sql(session, u"SELECT * FROM Zahlen WHERE N < 10"), 0);
    EXPECT_EQ(ZadFreeSession(session), 0);
    EXPECT_TRUE(EmptyWithin10s(run)) << *Below(run).begin();
}

// Whether the process has ended (gone, or a zombie nobody waited for yet).
bool EndedWithin10s(pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        std::getline(in, stat);
        const size_t close = stat.rfind(')');
        if (!in || close == std::string::npos || stat.compare(close, 3, ") Z") == 0) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A server killed with its connections leaves its folder; the next start
// removes it. It leaves alone what is not its kind or not its to judge: the
// folder of another server that runs (locked by it), a connection folder of
// the earlier kind, a link and a file of such names.
TEST_F(ServerFixture, AServerStartRemovesWhatAKilledServerLeftAndNothingElse) {
    ServerProcess other(DataFolder(), dir_.File("sanitizer"), TempFolder(), true,
                        {"--socket", dir_.File("run/Anderer")});
    ASSERT_GT(other.Port(), 0) << other.Lines();
    const int16_t kept = Connect("Firma@127.0.0.1:" + std::to_string(other.Port()));
    ASSERT_GT(kept, 0);
    const std::string otherFolder = RunFolderOf(TempFolder(), other.Pid());
    ASSERT_FALSE(otherFolder.empty());
    const std::set<std::string> otherFiles = Below(otherFolder);
    EXPECT_EQ(otherFiles.size(), 1u);

    const int16_t lost = Connect(UnixLocation());
    ASSERT_GT(lost, 0);
    const std::string killedFolder = RunFolderOf(TempFolder(), server_->Pid());
    ASSERT_FALSE(killedFolder.empty());
    EXPECT_EQ(Below(killedFolder).size(), 1u);
    const std::vector<pid_t> killed = ChildrenOf(server_->Pid());
    for (const pid_t child : killed) kill(child, SIGKILL);
    server_->Kill();
    server_.reset();
    EXPECT_EQ(ZadFreeSession(lost), kZadServerUnavailable);
    ASSERT_TRUE(std::filesystem::exists(killedFolder));
    // A killed process lets its files go only once its memory is gone.
    for (const pid_t child : killed) EXPECT_TRUE(EndedWithin10s(child)) << child;

    const std::string elsewhere = dir_.File("elsewhere");
    std::filesystem::create_directories(elsewhere);
    std::ofstream(elsewhere + "/bleibt") << "x";
    std::filesystem::create_directories(TempFolder() + "/zad-server-Ab12Cd");
    std::ofstream(TempFolder() + "/zad-server-Ab12Cd/bleibt") << "x";
    std::filesystem::create_directory_symlink(elsewhere, TempFolder() + "/zad-server-1-abcdef");
    std::ofstream(TempFolder() + "/zad-server-2-abcdef") << "x";
    const std::set<std::string> planted = {"zad-server-Ab12Cd", "zad-server-Ab12Cd/bleibt",
                                           "zad-server-1-abcdef", "zad-server-2-abcdef"};

    StartServer();
    EXPECT_FALSE(std::filesystem::exists(killedFolder));
    EXPECT_EQ(Below(otherFolder), otherFiles);
    const std::set<std::string> left = Below(TempFolder());
    for (const std::string& name : planted)
        EXPECT_EQ(left.count(name), 1u) << name << " in " << testing::PrintToString(left);
    EXPECT_TRUE(std::filesystem::exists(elsewhere + "/bleibt"));
    // The other server's session goes on.
    const int16_t cursor = Cursor(kept, u"Kunden");
    ASSERT_GE(cursor, 256);
    EXPECT_EQ(ZadGetRecordCount(cursor), 3);
    EXPECT_EQ(ZadFreeSession(kept), 0);
    EXPECT_EQ(other.Stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(otherFolder));
    for (const char* name : {"zad-server-Ab12Cd", "zad-server-1-abcdef", "zad-server-2-abcdef"})
        std::filesystem::remove_all(TempFolder() + "/" + name);
}

// A server killed with SIGKILL in the middle of a long request: the process
// serving it ends within moments, though its client waits on, and takes its
// private folder with it; the next start removes the server's own.
TEST_F(ServerFixture, AKilledListenersChildrenEndAndTakeTheirFolders) {
    const std::string sql = LongQuery();
    const int16_t waiting = Connect(UnixLocation());
    ASSERT_GT(waiting, 0);
    testsupport::ChildProcess helper(REMOTE_CLIENT_HELPER, {UnixLocation(), "query", sql});
    ASSERT_EQ(helper.ReadLine(30000), "running");
    ASSERT_EQ(helper.ReadLine(500), "");
    const std::string run = RunFolderOf(TempFolder(), server_->Pid());
    ASSERT_FALSE(run.empty());
    const std::vector<pid_t> serving = ChildrenOf(server_->Pid());
    ASSERT_EQ(serving.size(), 2u);
    for (const pid_t child : serving)
        EXPECT_TRUE(std::filesystem::exists(run + "/" + std::to_string(child))) << child;

    server_->Kill();
    server_.reset();
    // The one in the middle of the query and the one waiting for a request.
    for (const pid_t child : serving) EXPECT_TRUE(EndedWithin10s(child)) << child;
    EXPECT_TRUE(Below(run).empty()) << *Below(run).begin();
    helper.Kill(SIGKILL);
    helper.Wait();
    EXPECT_EQ(ZadFreeSession(waiting), kZadServerUnavailable);

    StartServer();
    EXPECT_FALSE(std::filesystem::exists(run));
}

// The session's last error text (Windows-1252).
std::string LastError(int16_t session) {
    uint16_t code = 0;
    char text[1024] = {};
    EXPECT_EQ(ZadGetLastError(session, &code, text, sizeof text - 1), 0);
    return text;
}

// A table name with a character Windows-1252 lacks would turn into "?" in
// its file name, which the folder lookup reads as a wildcard ("??" finds
// "AB"). Every statement and open naming such a table is refused at once
// with its own message, on the server as in a local session, and nothing in
// the database changes.
TEST_P(RemoteServerTest, TableNamesTheDatabaseCannotStoreAreRefused) {
    using namespace rtl::literals;
    const std::string message{"Der Tabellenname enthält ein Zeichen, das die Datenbank nicht speichern kann"_ansi};
    const int16_t local = ConnectLocal();
    ASSERT_GT(local, 0);
    ASSERT_EQ(Sql(local, u"CREATE TABLE AB (X INTEGER)"), 0);
    ASSERT_EQ(Sql(local, u"INSERT INTO AB VALUES (7)"), 1);
    EXPECT_EQ(ZadFreeSession(local), 0);
    const std::map<std::string, std::string> before = FolderContents(DatabaseFolder());

    const char16_t* const statements[] = {
        u"CREATE TABLE \"数据\" (X INTEGER)",
        u"INSERT INTO \"数据\" VALUES (1)",
        u"SELECT * FROM \"数据\"",
        u"UPDATE \"数据\" SET X = 2",
        u"DELETE FROM \"数据\"",
        u"DROP TABLE \"数据\"",
        u"DROP TABLE \"日\"",
        u"DROP TABLE 'ĀB'",
        u"DROP TABLE \"A\U0001F600\"",
        u"CREATE INDEX IX ON \"日\" (X)",
        u"DROP INDEX \"日\".IX",
        u"SELECT * FROM AB, \"日\"",
        u"SELECT * FROM AB JOIN \"日\" ON AB.X = 1",
        u"CREATE TABLE T2 (X INTEGER, FOREIGN KEY (X) REFERENCES \"日\")",
    };
    for (const bool remote : {true, false}) {
        SCOPED_TRACE(remote ? "server" : "local");
        const int16_t session = remote ? Connect(Location()) : ConnectLocal();
        ASSERT_GT(session, 0);
        for (const char16_t* sql : statements) {
            SCOPED_TRACE(rtl::WideToUtf8(sql));
            EXPECT_LT(Sql(session, sql), 0);
            EXPECT_EQ(LastError(session), message);
        }
        // "?" and "*" in a name are wildcards to the folder lookup ("A?"
        // and "*" find "AB"): refused the same way.
        for (const char16_t* table : {u"数据", u"日", u"A\U0001F600", u"A?", u"*"}) {
            EXPECT_EQ(ZadOpenRelation(session, table, u"", kOpenAll, 0, 0), kZadOpenFailed);
            EXPECT_EQ(LastError(session), message);
            EXPECT_EQ(ZadFindRelation(session, table), 0);
        }
        for (const char* table : {"A?", "A*", "*"})
            EXPECT_EQ(ZadTableFileExists(session, table), 0);
        EXPECT_EQ(ZadTableFileExists(session, "AB"), 1);
        EXPECT_EQ(ZadFreeSession(session), 0);
    }
    EXPECT_EQ(FolderContents(DatabaseFolder()), before);
    const int16_t session = Connect(Location());
    const int16_t cursor = Cursor(session, u"AB");
    ASSERT_GE(cursor, 256);
    EXPECT_EQ(ZadGetRecordCount(cursor), 1);
    EXPECT_EQ(ZadFreeSession(session), 0);
}

// An error text the server sends names the database's files as within the
// database: the server's data folder stays on the server. A local session
// names the whole path.
TEST_P(RemoteServerTest, ARemoteErrorTextNamesNoPathOfTheServer) {
    const AnsiString data = rtl::Utf8ToCp1252(DataFolder());
    const int16_t local = ConnectLocal();
    ASSERT_GT(local, 0);
    EXPECT_LT(Sql(local, u"CREATE TABLE Kunden (X INTEGER)"), 0);
    EXPECT_NE(LastError(local).find(data), std::string::npos) << LastError(local);
    EXPECT_EQ(ZadFreeSession(local), 0);

    const int16_t session = Connect(Location());
    ASSERT_GT(session, 0);
    EXPECT_LT(Sql(session, u"CREATE TABLE Kunden (X INTEGER)"), 0);
    const std::string text = LastError(session);
    EXPECT_EQ(text.find(data), std::string::npos) << text;
    EXPECT_NE(text.find("\"Kunden.dat\""), std::string::npos) << text;
    EXPECT_EQ(ZadFreeSession(session), 0);
}

// The table information names the data file within the database, as the
// server's error texts do: nothing of the server's data path reaches the
// client. A local session names the whole path.
TEST_P(RemoteServerTest, TheTableInformationNamesTheFileWithinTheDatabase) {
    const AnsiString data = rtl::Utf8ToCp1252(DataFolder());
    for (const bool remote : {false, true}) {
        SCOPED_TRACE(remote ? "server" : "local");
        const int16_t session = remote ? Connect(Location()) : ConnectLocal();
        ASSERT_GT(session, 0);
        const int16_t relation = ZadOpenRelation(session, u"Kunden", u"", kOpenAll, 0, 0);
        ASSERT_GT(relation, 0);
        uint8_t info[kTableInfoSize] = {};
        ASSERT_EQ(ZadGetTableInfo(relation, info), 0);
        const std::string file(reinterpret_cast<const char*>(info + kTableInfoFileOffset));
        EXPECT_EQ(file, remote ? AnsiString("Kunden.dat") : data + "/Firma/Kunden.dat");
        const std::string whole(reinterpret_cast<const char*>(info), sizeof info);
        EXPECT_EQ(whole.find(data) == std::string::npos, remote);
        EXPECT_EQ(ZadFreeSession(session), 0);
    }
}

}  // namespace
}  // namespace zadtest
