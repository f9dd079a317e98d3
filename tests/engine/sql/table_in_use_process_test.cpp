// ALTER TABLE, DROP TABLE and a rename beside another workstation (a process
// of its own) that has the table open, in a folder and in a single-file
// database: while the other holds a cursor on it, has a row of it in an open
// transaction or has just written it, the change is refused, every row the
// other was answered as committed stays and the table opens; once the other
// has gone the change goes through.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/sql/accessor.h"
#include "engine/sql/local_session.h"
#include "engine/sql/statement.h"
#include "engine/storage/compound_file.h"
#include "engine/storage/page_manager.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kAnswerTimeoutMs = 120000;
constexpr int kRows = 20;
constexpr const char* kDatabase = "Firma.zdb";
constexpr const char* kLocationVariable = "BELVORA_TABLE_IN_USE_LOCATION";

int32_t Execute(zad::TZadStatement& statement, const std::string& sql) {
    statement.SetResultModeFromArgument(2);
    int32_t r = statement.SetSqlText(rtl::AnsiToWide(rtl::Utf8ToCp1252(sql)));
    if (r >= 0) r = statement.Prepare();
    if (r >= 0) r = statement.Execute();
    return r;
}

// The other workstation: a local session on the database the environment
// names, reading one command a line and answering each with one line:
//
//   sql <text>   runs the statement and keeps it (a SELECT keeps its
//                cursor open)                               "sql <result>"
//   begin        starts a transaction                       "begin <result>"
//   commit       ends it                                    "commit <result>"
//   inserts <first> <count> <pause>
//                count times: INSERT INTO T (k) VALUES (first + i) through
//                a session of its own, opened and closed around it, then a
//                pause of that many milliseconds; the values answered 1, in
//                order
//                                              "inserted <k>,<k>,...,"
//   close        lets go of every kept statement, closes the database and
//                the session; the pages the page manager dropped unwritten
//                                                           "closed <pages>"
TEST(TableInUseProcess, DISABLED_Workstation) {
    const char* location = std::getenv(kLocationVariable);
    ASSERT_NE(location, nullptr);
    zad::StartEngineLanguages();
    auto session = std::make_unique<zad::TZadLocalSession>();
    session->Open(static_cast<int16_t>(100 + getpid() % 100));
    session->SetLocation(rtl::Utf8ToCp1252(location));
    ASSERT_EQ(session->OpenDatabase(), 0);
    std::vector<std::unique_ptr<zad::TZadStatement>> kept;
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        const size_t space = line.find(' ');
        const std::string command = line.substr(0, space);
        if (command == "sql") {
            kept.push_back(std::make_unique<zad::TZadStatement>(session.get()));
            std::cout << "sql " << Execute(*kept.back(), line.substr(space + 1)) << std::endl;
        } else if (command == "begin") {
            std::cout << "begin " << session->StartTransaction() << std::endl;
        } else if (command == "commit") {
            std::cout << "commit " << session->EndTransaction(true) << std::endl;
        } else if (command == "inserts") {
            std::istringstream words(line.substr(space + 1));
            int first = 0;
            int count = 0;
            int pauseMs = 0;
            words >> first >> count >> pauseMs;
            std::string answered;
            for (int k = first; k < first + count; ++k) {
                zad::TZadLocalSession brief;
                brief.Open(static_cast<int16_t>(1 + getpid() % 90));
                brief.SetLocation(rtl::Utf8ToCp1252(location));
                if (brief.OpenDatabase() == 0) {
                    zad::TZadStatement insert(&brief);
                    const int32_t r =
                        Execute(insert, "INSERT INTO T (k) VALUES (" + std::to_string(k) + ")");
                    if (r == 1) answered += std::to_string(k) + ",";
                }
                brief.Close();
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
            std::cout << "inserted " << answered << std::endl;
        } else if (command == "close") {
            kept.clear();
            session->CloseDatabase();
            session->Close();
            session.reset();
            std::cout << "closed " << zad::GetPageManager().AbandonedPageCount() << std::endl;
        }
    }
}

// What the other workstation holds on T while this one changes it.
enum class Hold { kCursor, kTransaction, kWrites };
enum class Change { kAlter, kDrop, kRename };

class TableInUseProcessTest : public ::testing::TestWithParam<std::tuple<bool, Hold, Change>> {
protected:
    bool Single() const { return std::get<0>(GetParam()); }
    Hold Holds() const { return std::get<1>(GetParam()); }
    Change Changes() const { return std::get<2>(GetParam()); }

    // T (k INTEGER) with the rows 1..20, made through this workstation's
    // session, which stays open.
    void SetUp() override {
        zad::StartEngineLanguages();
        std::string location = dir_.path().string();
        if (Single()) {
            location = dir_.File(kDatabase);
            zad::TzfCompoundFileIntf::CreateCompoundFile(rtl::Utf8ToCp1252(location));
        }
        setenv(kLocationVariable, location.c_str(), 1);
        // A sharded run's settings would keep the helper test out of its
        // own process.
        unsetenv("GTEST_SHARD_INDEX");
        unsetenv("GTEST_TOTAL_SHARDS");
        session_ = std::make_unique<zad::TZadLocalSession>();
        session_->Open(41);
        session_->SetLocation(rtl::Utf8ToCp1252(location));
        ASSERT_EQ(session_->OpenDatabase(), 0);
        ASSERT_EQ(Run("CREATE TABLE T (k INTEGER)"), 0) << Message();
        for (int k = 1; k <= kRows; ++k) {
            ASSERT_EQ(Run("INSERT INTO T (k) VALUES (" + std::to_string(k) + ")"), 1) << Message();
        }
        expected_.clear();
        for (int k = 1; k <= kRows; ++k) expected_.push_back(k);
    }
    void TearDown() override {
        if (session_ != nullptr) session_->Close();
    }

    int32_t Run(const std::string& sql) {
        zad::TZadStatement statement(session_.get());
        return Execute(statement, sql);
    }
    // The change under test, on T; renamed to U.
    int32_t ChangeTable() {
        switch (Changes()) {
            case Change::kAlter:
                return Run("ALTER TABLE T ADD w INTEGER");
            case Change::kDrop:
                return Run("DROP TABLE T");
            case Change::kRename:
                return session_->RenameTable("T", "U", {});
        }
        return 0;
    }
    // The values of k in the table, in their order; a failure as one
    // negative value.
    std::vector<int> Keys(const std::string& table) {
        zad::TZadStatement statement(session_.get());
        const int32_t r = Execute(statement, "SELECT k FROM " + table + " ORDER BY k");
        if (r < 0) return {r};
        std::vector<int> keys;
        zad::TZadAccessor reader(*session_, "Test_Reader", statement.GetResultRelationNo());
        for (int16_t s = reader.First(); s >= 0; s = reader.Next()) {
            zad::TZadVariant value;
            reader.GetFieldValue(1, value);
            keys.push_back(std::stoi(rtl::Cp1252ToUtf8(value.ToText())));
        }
        return keys;
    }
    std::string Message() const {
        return rtl::Cp1252ToUtf8(rtl::WideToAnsi(session_->GetServices()->GetErrorMessage()));
    }

    static std::string Ask(testsupport::ChildProcess& other, const std::string& line) {
        EXPECT_TRUE(other.WriteLine(line));
        return other.ReadLine(kAnswerTimeoutMs);
    }

    testsupport::TempDir dir_;
    std::unique_ptr<zad::TZadLocalSession> session_;
    std::vector<int> expected_;  // the rows answered as committed
};

TEST_P(TableInUseProcessTest, IsRefusedWhileAnotherHoldsTheTableAndGoesThroughOnceItLeft) {
    auto other = testsupport::StartHelperTest("/proc/self/exe",
                                              "TableInUseProcess.DISABLED_Workstation", "ready");
    switch (Holds()) {
        case Hold::kCursor:
            ASSERT_EQ(Ask(*other, "sql SELECT * FROM T"), "sql 0");
            break;
        case Hold::kTransaction:
            ASSERT_EQ(Ask(*other, "begin"), "begin 0");
            ASSERT_EQ(Ask(*other, "sql INSERT INTO T (k) VALUES (1001)"), "sql 1");
            break;
        case Hold::kWrites:
            ASSERT_EQ(Ask(*other, "sql INSERT INTO T (k) VALUES (1001)"), "sql 1");
            expected_.push_back(1001);
            break;
    }

    // The change runs here while the other goes on writing and ends its
    // transaction: refused at once, or after waiting for the other's lock.
    int32_t refused = 0;
    std::thread change([&] { refused = ChangeTable(); });
    EXPECT_EQ(Ask(*other, "sql INSERT INTO T (k) VALUES (1004)"), "sql 1");
    if (Holds() == Hold::kTransaction) {
        EXPECT_EQ(Ask(*other, "commit"), "commit 0");
        expected_.push_back(1001);
    }
    change.join();
    EXPECT_LT(refused, 0) << "while the other holds T";
    // Refused as in use at the other workstation.
    EXPECT_NE(Message().find("noch benutzt"), std::string::npos) << Message();
    expected_.push_back(1004);
    // Nothing the other wrote was dropped unwritten.
    EXPECT_EQ(Ask(*other, "close"), "closed 0");
    other->CloseInput();
    EXPECT_EQ(other->Wait(), 0);

    EXPECT_EQ(Keys("T"), expected_) << Message();
    ASSERT_EQ(ChangeTable(), 0) << Message();
    switch (Changes()) {
        case Change::kAlter:
            EXPECT_EQ(Keys("T"), expected_) << Message();
            EXPECT_EQ(Run("UPDATE T SET w = k WHERE k = 1004"), 1) << Message();
            break;
        case Change::kDrop: {
            const std::vector<int> gone = Keys("T");
            ASSERT_EQ(gone.size(), 1u);
            EXPECT_LT(gone[0], 0);
            break;
        }
        case Change::kRename:
            EXPECT_EQ(Keys("U"), expected_) << Message();
            break;
    }
}

// In a single-file database the other workstation opens the database,
// inserts a row and closes it again and again while this one rebuilds T
// again and again: each insert and each rebuild goes through or is refused, and every
// row answered as inserted is in T.
class TableInUseRaceTest : public TableInUseProcessTest {};

TEST_P(TableInUseRaceTest, RebuildsBesideInsertsLoseNoRow) {
    constexpr int kInserts = 40;
    constexpr int kMostRebuilds = 50;
    auto other = testsupport::StartHelperTest("/proc/self/exe",
                                              "TableInUseProcess.DISABLED_Workstation", "ready");
    ASSERT_TRUE(other->WriteLine("inserts 1001 " + std::to_string(kInserts) + " 5"));
    std::atomic<bool> inserting{true};
    int rebuilt = 0;
    std::thread rebuilds([&] {
        for (int n = 0; inserting && n < kMostRebuilds; ++n) {
            if (Run("ALTER TABLE T ADD w" + std::to_string(n) + " INTEGER") == 0) ++rebuilt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const std::string inserted = other->ReadLine(kAnswerTimeoutMs);
    inserting = false;
    rebuilds.join();
    ASSERT_EQ(inserted.rfind("inserted ", 0), 0u) << inserted;
    std::istringstream answered(inserted.substr(9));
    for (std::string k; std::getline(answered, k, ',');) expected_.push_back(std::stoi(k));
    EXPECT_EQ(Ask(*other, "close"), "closed 0");
    other->CloseInput();
    EXPECT_EQ(other->Wait(), 0);
    EXPECT_EQ(Keys("T"), expected_) << Message();
    RecordProperty("rebuilt", rebuilt);
    RecordProperty("inserted", static_cast<int>(expected_.size()) - kRows);
}

INSTANTIATE_TEST_SUITE_P(InOneFile, TableInUseRaceTest,
                         ::testing::Values(std::make_tuple(true, Hold::kWrites, Change::kAlter)));

std::string CaseName(const ::testing::TestParamInfo<std::tuple<bool, Hold, Change>>& info) {
    static const char* const holds[] = {"Cursor", "Transaction", "Writes"};
    static const char* const changes[] = {"Alter", "Drop", "Rename"};
    return std::string(std::get<0>(info.param) ? "InOneFile" : "InAFolder") +
           holds[static_cast<int>(std::get<1>(info.param))] +
           changes[static_cast<int>(std::get<2>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableInUseProcessTest,
    ::testing::Combine(::testing::Bool(),
                       ::testing::Values(Hold::kCursor, Hold::kTransaction, Hold::kWrites),
                       ::testing::Values(Change::kAlter, Change::kDrop, Change::kRename)),
    CaseName);

}  // namespace
