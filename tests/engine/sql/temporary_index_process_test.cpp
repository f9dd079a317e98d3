// Temporary indexes between workstations: two processes on one folder each
// run a query that needs an index its table lacks, while the other holds
// the table open. Whatever the order they leave in, no temporary index file
// stays in the folder after both ended normally, and the table keeps every
// lasting index listed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statement.h"
#include "engine/storage/index_file.h"
#include "tests/engine/sql/local_session_fixture.h"
#include "tests/support/child_process.h"

namespace sessiontest {
namespace {

constexpr int kAnswerTimeoutMs = 120000;
constexpr int kRows = 5000;
constexpr const char* kFolderVariable = "BELVORA_TEMP_INDEX_FOLDER";

// A workstation: a local session on the folder named by the environment,
// reading one command a line and answering each with one line:
//
//   open <sql>    prepares and runs the query and keeps it prepared
//                 (a list shown on a form)             "open <result>"
//   close         unprepares every kept query          "closed"
//   run <sql>     prepares, runs and unprepares        "run <result>"
//
// The end of input closes the database and ends the program.
TEST(TemporaryIndexProcess, DISABLED_Workstation) {
    const char* folder = std::getenv(kFolderVariable);
    ASSERT_NE(folder, nullptr);
    TZadLocalSession session;
    session.Open(static_cast<int16_t>(100 + getpid() % 100));
    session.SetLocation(rtl::Utf8ToCp1252(folder));
    ASSERT_EQ(session.OpenDatabase(), 0);
    std::vector<std::unique_ptr<zad::TZadStatement>> kept;
    const auto execute = [&](zad::TZadStatement& statement, const std::string& sql) {
        statement.SetResultModeFromArgument(2);
        int32_t r = statement.SetSqlText(rtl::AnsiToWide(rtl::Utf8ToCp1252(sql)));
        if (r >= 0) r = statement.Prepare();
        if (r >= 0) r = statement.Execute();
        return r;
    };
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        const size_t space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string sql = space == std::string::npos ? "" : line.substr(space + 1);
        if (command == "open") {
            kept.push_back(std::make_unique<zad::TZadStatement>(&session));
            std::cout << "open " << execute(*kept.back(), sql) << std::endl;
        } else if (command == "close") {
            kept.clear();
            std::cout << "closed" << std::endl;
        } else if (command == "run") {
            zad::TZadStatement statement(&session);
            std::cout << "run " << execute(statement, sql) << std::endl;
        }
    }
    kept.clear();
    session.CloseDatabase();
    session.Close();
}

class TemporaryIndexProcessTest : public SessionFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(OpenDatabase(), 0);
        ASSERT_EQ(Create("Projekte", {Spec("Nummer", zad::kColumnLongInt),
                                      Spec("Kunde", zad::kColumnLongInt),
                                      Spec("Name", zad::kColumnString, 20)}),
                  0)
            << Message();
        ASSERT_GE(Run(u"CREATE INDEX PNummer ON Projekte (Nummer)"), 0) << Message();
        zad::TZadStatement insert(session.get());
        ASSERT_EQ(insert.DeclareParameter(u"n", zad::kColumnLongInt), 0);
        ASSERT_EQ(insert.SetSqlText(u"INSERT INTO Projekte VALUES (:n, :n / 10, 'P')"), 0);
        ASSERT_EQ(insert.Prepare(), 0) << Message();
        ASSERT_EQ(session->StartTransaction(), 0);
        for (int n = 1; n <= kRows; ++n) {
            const std::u16string value = rtl::AnsiToWide(std::to_string(n));
            ASSERT_EQ(insert.SetParameterValue(u"n", value, static_cast<int32_t>(value.size())), 0);
            ASSERT_EQ(insert.Execute(), 1) << Message();
        }
        ASSERT_EQ(session->EndTransaction(true), 0) << Message();
        insert.Unprepare();
        session->CloseDatabase();
        setenv(kFolderVariable, dir.path().c_str(), 1);
        // A sharded run's settings would keep the helper test out of its
        // own process.
        unsetenv("GTEST_SHARD_INDEX");
        unsetenv("GTEST_TOTAL_SHARDS");
    }

    int32_t Run(std::u16string_view sql) {
        zad::TZadStatement statement(session.get());
        statement.SetResultModeFromArgument(2);
        int32_t r = statement.SetSqlText(sql);
        if (r >= 0) r = statement.Prepare();
        if (r >= 0) r = statement.Execute();
        return r;
    }

    std::unique_ptr<testsupport::ChildProcess> Workstation() {
        return testsupport::StartHelperTest("/proc/self/exe", "TemporaryIndexProcess.DISABLED_Workstation",
                                            "ready");
    }

    static std::string Ask(testsupport::ChildProcess& p, const std::string& line) {
        EXPECT_TRUE(p.WriteLine(line));
        return p.ReadLine(kAnswerTimeoutMs);
    }

    // The user indexes the table lists, sorted.
    std::vector<std::string> Indexes() {
        std::vector<std::string> names;
        EXPECT_EQ(OpenDatabase(), 0);
        const int16_t slot = Open("Projekte");
        EXPECT_GT(slot, 0) << Message();
        if (slot > 0) {
            zad::TZadRelation& table = *session->GetRelation(static_cast<uint16_t>(slot));
            for (int16_t n = 0; n <= table.GetIndexCount(); ++n) {
                const zad::TZadIndexFile* file = table.GetIndexFile(n);
                if (file != nullptr && table.GetIndexNameKind(file->IndexName()) == 1) {
                    names.push_back(file->IndexName());
                }
            }
        }
        session->CloseDatabase();
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> TemporaryFiles() const {
        std::vector<std::string> found;
        for (const std::string& name : Files()) {
            if (name.find("!tmp") != std::string::npos) found.push_back(name);
        }
        return found;
    }
};

TEST_F(TemporaryIndexProcessTest, NoTemporaryIndexFileOutlivesTwoWorkstations) {
    for (bool firstLeavesFirst : {true, false}) {
        SCOPED_TRACE(firstLeavesFirst ? "first leaves first" : "second leaves first");
        auto a = Workstation();
        auto b = Workstation();
        // Each keeps a list open over a column no index has, while the other
        // holds the table open.
        EXPECT_EQ(Ask(*a, "open SELECT Nummer FROM Projekte WHERE Kunde = 7"), "open 0");
        EXPECT_EQ(Ask(*b, "open SELECT Nummer FROM Projekte WHERE Kunde = 9"), "open 0");
        auto& first = firstLeavesFirst ? a : b;
        auto& second = firstLeavesFirst ? b : a;
        // The one leaving first makes a temporary index and a lasting one
        // that the other never looks at.
        EXPECT_EQ(Ask(*first, "run SELECT p.Nummer FROM Projekte p, Projekte q WHERE q.Nummer < 3 AND "
                              "p.Name = q.Name AND p.Kunde = q.Kunde"),
                  "run 0");
        EXPECT_EQ(TemporaryFiles().size(), 3u);
        const std::string lasting = firstLeavesFirst ? "PName" : "PKunde";
        EXPECT_EQ(Ask(*first, "run CREATE INDEX " + lasting + " ON Projekte (" +
                                  (firstLeavesFirst ? "Name" : "Kunde") + ")")
                      .rfind("run -", 0),
                  std::string::npos);
        EXPECT_EQ(Ask(*first, "close"), "closed");
        first->CloseInput();
        EXPECT_EQ(first->Wait(), 0);
        EXPECT_EQ(Ask(*second, "close"), "closed");
        second->CloseInput();
        EXPECT_EQ(second->Wait(), 0);
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
        EXPECT_EQ(Indexes(), firstLeavesFirst ? (std::vector<std::string>{"PName", "PNummer"})
                                              : (std::vector<std::string>{"PKunde", "PName", "PNummer"}));
    }
}

}  // namespace
}  // namespace sessiontest
