// The import of a dBase file into a new table, killed at any moment in a
// process of its own (fork and exec): the folder then holds no table of the
// name or the whole table, never a part of it, and the next import runs.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/sql/accessor.h"
#include "engine/sql/dbase_exchange.h"
#include "engine/sql/local_session.h"
#include "tests/engine/sql/dbase_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/kill_rounds.h"
#include "tests/support/temp_dir.h"

namespace dbasetest {
namespace {

constexpr const char* kFolderVariable = "BELVORA_DBASE_IMPORT_FOLDER";
constexpr int kRecords = 4000;

std::string ThisProgram() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

std::string NoteOf(int i) {
    return "Notiz " + std::to_string(i);
}

// The importer: this program started again imports "kunden.DBF" of the
// folder into the new table "Kunden".
TEST(DbaseImportKill, DISABLED_Importer) {
    const char* folder = std::getenv(kFolderVariable);
    ASSERT_NE(folder, nullptr);
    zad::TZadLocalSession session;
    session.Open(45);
    session.SetLocation(rtl::Utf8ToCp1252(folder));
    ASSERT_EQ(session.OpenDatabase(), 0);
    std::printf("ready\n");
    std::fflush(stdout);
    ASSERT_EQ(zad::DbfToDat(session, "kunden", "Kunden", 3, {}), 0);
    std::printf("done\n");
    std::fflush(stdout);
    session.Close();
}

// "alt": no table Kunden; "neu": every record with its memo; else what.
std::string StateOf(const std::filesystem::path& folder) {
    zad::TZadLocalSession session;
    session.Open(46);
    session.SetLocation(rtl::Utf8ToCp1252(folder.string()));
    if (session.OpenDatabase() != 0) return "no database";
    std::string state;
    if (!session.TableFileExists("Kunden.dat")) {
        state = "alt";
    } else {
        const int16_t slot = session.OpenTableFile("Kunden.dat", {}, false, 0, true, 0);
        if (slot <= 0) {
            state = "table does not open: " + std::to_string(slot);
        } else {
            zad::TZadAccessor reader(session, "Check", static_cast<uint16_t>(slot));
            int rows = 0;
            bool notes = true;
            for (int16_t moved = reader.First(); moved == 0; moved = reader.Next()) {
                ++rows;
                zad::AnsiString number;
                zad::AnsiString note;
                reader.GetFieldAsString(1, number);
                reader.GetMemoString(2, note, -1);
                notes = notes && note == NoteOf(std::atoi(number.c_str()));
            }
            state = rows == kRecords && notes ? "neu" : "part of " + std::to_string(rows);
        }
    }
    session.Close();
    return state;
}

TEST(DbaseImportKill, AKilledImportLeavesNoTableOrTheWholeTable) {
    testsupport::TempDir dir;
    {
        Table table;
        table.Version = 0x83;
        table.Fields = {{"NR", 'N', 8}, {"NOTIZ", 'M', 10}, {"NAME", 'C', 30}};
        Memo memo(Memo::kDbase3);
        for (int i = 1; i <= kRecords; ++i) {
            const uint32_t block = memo.Add(NoteOf(i));
            table.Row({std::to_string(i), std::to_string(block), "Kunde " + std::to_string(i)});
        }
        std::ofstream(dir.File("kunden.DBF"), std::ios::binary) << table.Bytes();
        std::ofstream(dir.File("kunden.DBT"), std::ios::binary) << memo.Bytes();
    }
    setenv(kFolderVariable, dir.path().c_str(), 1);
    // The table goes before each run; what a killed run left beside it
    // stays for the next run to find.
    const auto withoutTable = [&] {
        for (const char* extension : {".dat", ".mmo", ".net", ".mov", ".jnl"}) {
            std::filesystem::remove(dir.path() / ("Kunden" + std::string(extension)));
        }
    };
    const testsupport::KillsWithinRun run = testsupport::KillWithinOneRun(
        4, 20271, withoutTable,
        [] {
            return testsupport::StartHelper(ThisProgram(), "DbaseImportKill.DISABLED_Importer");
        },
        "ready", "done", [&] { return StateOf(dir.path()); });
    std::printf("import of %d records: %lld ms; killed before its end: %d of 4\n", kRecords,
                run.runMs, run.killedBeforeEnd);

    // After the kills an import runs to its end.
    withoutTable();
    auto last = testsupport::StartHelper(ThisProgram(), "DbaseImportKill.DISABLED_Importer");
    EXPECT_EQ(last->ReadLineUntil("done", 120000), "done");
    EXPECT_EQ(last->Wait(), 0);
    EXPECT_EQ(StateOf(dir.path()), "neu");
    unsetenv(kFolderVariable);
}

}  // namespace
}  // namespace dbasetest
