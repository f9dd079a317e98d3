// A commit whose file writes fail, seen through the database and query
// components: the journal write at commit, and every page write of the
// table. Commit raises, and the rows are as before the transaction, in the
// session and in a fresh one.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "engine/access/zad_query.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/spare_files.h"
#include "tests/engine/access/component_fixture.h"
#include "tests/support/fault_file_system.h"

namespace componenttest {
namespace {

using testsupport::FaultFileSystem;
using testsupport::FsCall;
using testsupport::FsCallInfo;

std::string FileOf(const std::string& name) {
    const size_t cut = name.find_last_of("\\/");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

class CommitFaultTest : public ComponentTest {
protected:
    using Contents = std::map<std::string, std::string>;

    CommitFaultTest() {
        Sql({u"CREATE TABLE Dokumente LEVEL 5 (ID INTEGER, PosAnker INTEGER)",
             u"INSERT INTO Dokumente VALUES (1, 0)", u"INSERT INTO Dokumente VALUES (2, 0)",
             u"INSERT INTO Dokumente VALUES (3, 0)"});
    }

    // Puts a fault file system under the folder before the database is
    // connected: the session takes the folder's file system from the page
    // manager, and it goes with the last session that holds it.
    FaultFileSystem& PlaceFaultFileSystem() {
        auto inner = std::make_unique<zad::TzfOSFileSystem>();
        inner->SetRootDirectory(root);
        auto owned = std::make_unique<FaultFileSystem>(std::move(inner));
        FaultFileSystem& fs = *owned;
        zad::GetPageManager().AddFileSystem(rtl::AnsiToWide(root), std::move(owned));
        return fs;
    }

    std::unique_ptr<TZadQuery> Query(const AnsiString& sql) {
        auto query = std::make_unique<TZadQuery>(nullptr);
        query->SetDatabaseName("Datenbank");
        query->SQL().SetText(sql);
        return query;
    }
    // PosAnker of rows 1..3, joined: "000" as created.
    std::string Anchors() {
        auto query = Query("SELECT ID, PosAnker FROM Dokumente ORDER BY ID");
        query->Open();
        std::string anchors;
        for (query->First(); !query->Eof(); query->Next()) {
            anchors += std::to_string(query->FieldByName("PosAnker")->AsInteger());
        }
        return anchors;
    }
    // The table's own files, without lock, moves, undo and journal files.
    Contents TableFiles() const {
        Contents files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (zad::IsSpareFileName(entry.path().filename().string())) continue;
            const std::string name = entry.path().filename().string();
            if (!name.starts_with("Dokumente") || name.ends_with(".net") || name.ends_with(".mov") ||
                name.ends_with(".tra") || name.ends_with(".jnl")) {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            files[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }
};

// The journal write at commit fails, or every write into the table's data
// file fails (so putting the journal back fails too and the journal stays
// until the files can be written again). Either way Commit raises and the
// three updated rows read back as before, in the session once the files
// can be written and in a fresh session, and nothing is left behind.
TEST_F(CommitFaultTest, AFailedWriteAtCommitRaisesAndLeavesTheRowsAsBefore) {
    struct Case {
        const char* name;
        const char* file;
        // Putting the journal back failed too: it stays until it can.
        bool journalLeft;
    };
    for (const Case& c : {Case{"journal", "Dokumente.jnl", false},
                          Case{"data file", "Dokumente.dat", true}}) {
        SCOPED_TRACE(c.name);
        const Contents before = TableFiles();
        {
            FaultFileSystem& fs = PlaceFaultFileSystem();
            auto database = Connect();
            int failed = 0;
            fs.FailWhen([&](const FsCallInfo& call) {
                const bool fail = call.Kind == FsCall::kWrite && FileOf(call.Name) == c.file;
                failed += fail ? 1 : 0;
                return fail;
            });
            database->StartTransaction();
            auto update = Query("UPDATE Dokumente SET PosAnker=1 WHERE ID=:ID");
            for (int id = 1; id <= 3; ++id) {
                update->Params().ParamByName("ID")->SetAsInteger(id);
                update->ExecSQL();
                EXPECT_EQ(update->RowsAffected(), 1);
            }
            update.reset();
            int16_t code = 0;
            try {
                database->Commit();
            } catch (const EZezarADError& e) {
                code = e.ErrorCode;
            }
            EXPECT_GT(failed, 0) << "the fault file system is not under the session";
            EXPECT_EQ(code, -3);
            EXPECT_EQ(std::filesystem::exists(dir.File("Dokumente.jnl")), c.journalLeft);
            fs.FailWhen({});
            EXPECT_EQ(Anchors(), "000");
            // The transaction is over: the next one goes through.
            database->StartTransaction();
            database->Rollback();
        }
        EXPECT_FALSE(std::filesystem::exists(dir.File("Dokumente.jnl")));
        EXPECT_TRUE(TableFiles() == before);
        auto fresh = Connect();
        EXPECT_EQ(Anchors(), "000");
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace componenttest
