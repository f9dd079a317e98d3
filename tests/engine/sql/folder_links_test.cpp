// Links planted in a shared database folder where the engine writes its
// files: whoever can write the folder must not make the next writer empty,
// write or create the file a link leads to. The engine refuses the link
// with an error naming it and leaves the file behind it as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/storage/engine_log.h"
#include "tests/engine/sql/statement_fixture.h"

namespace statementtest {
namespace {

class FolderLinksTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        std::filesystem::create_directory(outside_.path() / "victim");
        std::ofstream(Victim(), std::ios::binary) << "whoever writes B loses this";
        ASSERT_GE(Run(u"CREATE TABLE B (X INTEGER, T VARCHAR(10), M LONGVARCHAR)"), 0) << Message();
        ASSERT_GE(Run(u"CREATE INDEX BX ON B (X)"), 0) << Message();
        ASSERT_EQ(Run(u"INSERT INTO B (X, T) VALUES (1, 'a')"), 1) << Message();
        statements.clear();
        ASSERT_EQ(session->CloseDatabase(), 0);
    }

    std::string Victim() const { return outside_.File("victim/file"); }
    std::string VictimBytes() const {
        std::ifstream in(Victim(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Plant(const std::string& name, const std::string& target) {
        std::filesystem::create_symlink(target, dir.File(name));
    }
    // BEGIN; INSERT; COMMIT in a session that opens the database afresh:
    // the insert's answer.
    int32_t WriteInATransaction() {
        if (session->OpenDatabase() != 0) return -1000;
        if (session->StartTransaction() != 0) return -1001;
        const int32_t inserted = Run(u"INSERT INTO B (X, T) VALUES (4, 'd')");
        session->EndTransaction(inserted >= 0);
        statements.clear();
        session->CloseDatabase();
        return inserted;
    }

    testsupport::TempDir outside_;
};

// The lock file, the moves file, the page journal, the data file itself,
// the memo file and an index file, each a link to a file outside the folder
// or a link leading nowhere. The write fails at once with the message of
// the step that met the link (naming the journal; the lock file, the moves
// file and the data file refuse the table's write right; the memo and the
// index file are named as links that are not followed, neither as the data
// file nor as a damaged index), and the engine log names the link. An undo
// log of an earlier version, which a writer deletes unread, is left alone
// as a link: the write needs none and goes on.
TEST_F(FolderLinksTest, AWriterNeverEmptiesOrCreatesWhatALinkLeadsTo) {
    enum class Answer { kWritten, kRefused, kRefusedNamingIt, kRefusedAsALink };
    struct Case {
        const char* Name;
        bool Dangling;
        Answer Expected;
    };
    const Case cases[] = {
        {"B.tra", false, Answer::kWritten},          {"B.tra", true, Answer::kWritten},
        {"B.net", false, Answer::kRefused},          {"B.net", true, Answer::kRefused},
        {"B.mov", false, Answer::kRefused},          {"B.mov", true, Answer::kRefused},
        {"B.jnl", false, Answer::kRefusedNamingIt},  {"B.jnl", true, Answer::kRefusedNamingIt},
        {"B.dat", false, Answer::kRefused},
        {"B.mmo", false, Answer::kRefusedAsALink},   {"B.mmo", true, Answer::kRefusedAsALink},
        {"B!BX.ind", false, Answer::kRefusedAsALink}, {"B!BX.ind", true, Answer::kRefusedAsALink},
    };
    const std::string nowhere = outside_.File("victim/nowhere");
    std::vector<std::string> logged;
    const zad::TEngineLogSink saved =
        zad::SetEngineLogSink([&](std::string_view line) { logged.emplace_back(line); });
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + (c.Dangling ? " leading nowhere" : " leading outside"));
        const std::string kept = dir.File(std::string(c.Name) + ".kept");
        if (std::filesystem::exists(dir.File(c.Name))) {
            std::filesystem::rename(dir.File(c.Name), kept);
        }
        Plant(c.Name, c.Dangling ? nowhere : Victim());
        logged.clear();
        const int32_t inserted = WriteInATransaction();
        if (c.Expected == Answer::kWritten) {
            EXPECT_EQ(inserted, 1) << Message();
        } else {
            EXPECT_LT(inserted, 0);
        }
        if (c.Expected == Answer::kRefusedNamingIt) {
            EXPECT_NE(Message().find(c.Name), std::string::npos) << Message();
        }
        if (c.Expected == Answer::kRefusedAsALink) {
            EXPECT_EQ(Message(), std::string(c.Name == std::string("B.mmo") ? "Memo-Datei" : "Indexdatei") +
                                     " \"" + dir.File(c.Name) +
                                     "\" ist ein symbolischer Link; Links werden nicht verfolgt");
        }
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& line) {
            return line.find(dir.File(c.Name)) != std::string::npos &&
                   line.find("symbolic link") != std::string::npos;
        }));
        EXPECT_EQ(VictimBytes(), "whoever writes B loses this");
        EXPECT_FALSE(std::filesystem::exists(nowhere));
        EXPECT_TRUE(std::filesystem::is_symlink(dir.File(c.Name)));
        std::filesystem::remove(dir.File(c.Name));
        if (std::filesystem::exists(kept)) std::filesystem::rename(kept, dir.File(c.Name));
    }
    zad::SetEngineLogSink(saved);
    // With the links gone the table is written as before.
    EXPECT_EQ(WriteInATransaction(), 1) << Message();
}

// The database folder's control file is written when it is missing; a
// link at its name leading nowhere is not followed to make the file.
TEST_F(FolderLinksTest, TheControlFileIsNeverMadeThroughALink) {
    const std::string control =
        dir.File(std::filesystem::path(dir.path()).filename().string() + ".zadd");
    std::filesystem::remove(control);
    const std::string nowhere = outside_.File("victim/control");
    Plant(std::filesystem::path(control).filename().string(), nowhere);
    ASSERT_EQ(session->OpenDatabase(), 0) << Message();
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    EXPECT_TRUE(std::filesystem::is_symlink(control));
    EXPECT_EQ(Query(u"SELECT X FROM B"), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace statementtest
