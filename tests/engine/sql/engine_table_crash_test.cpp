// A writer killed at any instant: a process runs a scenario of writes on a
// shared level-5 table with a memo, a blob and two indexes (in a folder, or
// in a single-file database whose background thread writes it) and is
// killed with SIGKILL before each of its changing file calls in turn, and
// for a write also halfway through it. Whenever it died, the next process
// that opens the table (or a survivor that had it open all along, without
// opening it again) finds the table's files as they were before, after one
// of the scenario's commits, or after it, byte for byte, a sound table, and
// no journal or undo log left behind.
//
// Each sweep takes every kill point in the suite when it has few, else
// every n-th; BELVORA_CRASH_STRIDE=1 takes every kill point of each, by hand.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/compound_file.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/spare_files.h"
#include "engine/storage/zf_memory.h"
#include "tests/engine/sql/engine_table_fixture.h"
#include "tests/engine/sql/table_check.h"
#include "tests/support/child_process.h"
#include "tests/support/fuzz_run.h"

namespace tabletest {
namespace {

const std::string kHelper = TABLE_CRASH_HELPER;
// Kill points a sweep takes in the suite at most (0: all of them); a longer
// one takes every n-th.
constexpr int64_t kSuitePoints = 8;
constexpr const char* kDatabase = "Firma.zdb";

using Snapshot = std::map<std::string, std::string>;

struct CrashCase {
    const char* Scenario;
    uint16_t Flags = kAllRights;
    bool Single = false;    // in a single-file database
    bool Survivor = false;  // a session of this process has the table open
    int64_t SuitePoints = kSuitePoints;
};

std::string Name(const CrashCase& c) {
    return std::string(c.Scenario) + (c.Flags & 0x200 ? "Synced" : "") +
           (c.Single ? "InOneFile" : "") + (c.Survivor ? "WithSurvivor" : "");
}

// The names of the files where now differs from every state.
std::string Differing(const Snapshot& now, const std::vector<Snapshot>& states) {
    std::string names;
    for (const auto& [name, bytes] : now) {
        bool known = false;
        for (const Snapshot& state : states) {
            const auto it = state.find(name);
            known = known || (it != state.end() && it->second == bytes);
        }
        if (!known) names += name + " ";
    }
    for (const auto& [name, bytes] : states.front()) {
        if (now.find(name) == now.end()) names += "-" + name + " ";
    }
    return names;
}

class CrashSweep : public TableFixture {
protected:
    ~CrashSweep() override {
        CloseTables();
        CloseDatabase();
    }

    // "Kunden.dat": the rows of table_check.h and a blob column, the
    // primary key on Nr and the index NachName on Name, rows 1..10.
    void MakeTable(bool single) {
        single_ = single;
        if (single_) zad::TzfCompoundFileIntf::CreateCompoundFile(dir.File(kDatabase));
        OpenDatabase();
        ASSERT_EQ(CreateCustomers(true), 0);
        TZadTable* table = Open(1, "Kunden.dat");
        ASSERT_NE(table, nullptr);
        ASSERT_GE(table->CreateIndex("NachName", u"Name", {}), 0);
        for (int i = 1; i <= 10; ++i) {
            ASSERT_EQ(
                AppendRow(*table, {i, "Name" + std::to_string(i), "Notiz " + std::to_string(i)}),
                i);
        }
        CloseTables();
        session.Detach(1);
        CloseDatabase();
    }

    void OpenDatabase() {
        if (!single_ || compound_ != nullptr) return;
        compound_ = std::make_unique<zad::TzfCompoundFileIntf>();
        compound_->SetFileName(rtl::Utf8ToCp1252(dir.File(kDatabase)));
        compound_->Open();
        services.SetDatabaseFileSystem(compound_.get());
        services.SetSingleFile(true);
    }
    void CloseDatabase() {
        if (compound_ == nullptr) return;
        services.SetDatabaseFileSystem(&fs);
        services.SetSingleFile(false);
        compound_->Close();
        compound_.reset();
    }
    zad::TzfFileSystem& Database() {
        if (single_) return *compound_;
        return fs;
    }

    // Every file of the folder, as bytes.
    Snapshot FolderFiles() const {
        Snapshot files;
        for (const std::string& name : Files()) {
            std::ifstream in(dir.File(name), std::ios::binary);
            files[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }
    // The table's own files (no lock or moves file), read through the
    // database's file system. REQUIRES: the database open.
    Snapshot TableFiles() {
        zad::TzfFileSystem& database = Database();
        std::vector<std::string> names;
        zad::TzfFindFileRec rec;
        for (bool found = database.FindFirst(single_ ? "\\*" : "*", 0, rec); found;
             found = database.FindNext(rec)) {
            if (zad::IsSpareFileName(rec.Name)) continue;
            names.push_back(rec.Name);
        }
        database.FindClose(rec);
        Snapshot files;
        for (const std::string& name : names) {
            if (name.ends_with(".net") || name.ends_with(".mov") || name.ends_with(".zdb") ||
                name.ends_with(".cjl")) {
                continue;
            }
            const int32_t h = database.OpenFile(name, zad::kOpenRead | zad::kShareDenyNone);
            if (h < 0) {
                files[name] = "(refused)";
                continue;
            }
            std::string bytes(static_cast<size_t>(database.GetFileSize(h)), '\0');
            database.ReadAt(h, bytes.data(), 0, static_cast<int32_t>(bytes.size()));
            database.CloseFile(h);
            files[name] = bytes;
        }
        return files;
    }
    // The states a checkpoint folder holds, 1, 2, ...
    static std::vector<Snapshot> Checkpoints(const std::filesystem::path& folder) {
        std::vector<Snapshot> states;
        for (int n = 1; std::filesystem::exists(folder / std::to_string(n)); ++n) {
            Snapshot state;
            for (const auto& entry :
                 std::filesystem::directory_iterator(folder / std::to_string(n))) {
                std::ifstream in(entry.path(), std::ios::binary);
                state[entry.path().filename().string()] =
                    std::string(std::istreambuf_iterator<char>(in), {});
            }
            states.push_back(std::move(state));
        }
        return states;
    }
    void PutBack(const Snapshot& files) {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (zad::IsSpareFileName(entry.path().filename().string())) continue;
            std::filesystem::remove_all(entry.path());
        }
        for (const auto& [name, bytes] : files) {
            std::ofstream(dir.File(name), std::ios::binary) << bytes;
        }
    }
    bool DatabaseHas(const std::string& name) {
        return zad::FileSystemFileExists(Database(), single_ ? "\\" + name : name);
    }

    // The helper's output lines; none when it was killed.
    std::vector<std::string> Run(const CrashCase& c, int64_t k, bool halfway,
                                 const std::string& checkpoints = {}) {
        std::vector<std::string> args = {dir.path().string(), c.Scenario, std::to_string(k),
                                         halfway ? "1" : "0", std::to_string(c.Flags)};
        if (c.Single) args.push_back("single");
        if (!checkpoints.empty()) {
            args.push_back("checkpoints");
            args.push_back(checkpoints);
        }
        testsupport::ChildProcess child(kHelper, args);
        std::vector<std::string> lines;
        for (std::string line = child.ReadLine(); !line.empty(); line = child.ReadLine()) {
            lines.push_back(line);
        }
        exit_code_ = child.Wait();
        return lines;
    }
    // The calls a run to its end made, from its output; 0 on a failure.
    int64_t Calls(const std::vector<std::string>& lines) {
        EXPECT_EQ(exit_code_, 0) << (lines.empty() ? "" : lines[0]);
        if (lines.empty() || lines[0].rfind("calls ", 0) != 0) return 0;
        const int64_t calls = std::stoll(lines[0].substr(6));
        EXPECT_EQ(static_cast<int64_t>(lines.size()), calls + 1);
        return calls;
    }
    // The kill points a sweep takes: every one up to the suite's number, or
    // as BELVORA_CRASH_STRIDE says.
    static int64_t Stride(int64_t points, int64_t suitePoints) {
        bool bad = false;
        const auto given = testsupport::EnvironmentNumber("BELVORA_CRASH_STRIDE", 1 << 20, bad);
        if (given.has_value() && *given > 0) return static_cast<int64_t>(*given);
        if (suitePoints == 0) return 1;
        return std::max<int64_t>(1, (points + suitePoints - 1) / suitePoints);
    }

    bool single_ = false;
    std::unique_ptr<zad::TzfCompoundFileIntf> compound_;
    int exit_code_ = 0;
};

class TableCrashTest : public CrashSweep, public ::testing::WithParamInterface<CrashCase> {};

INSTANTIATE_TEST_SUITE_P(
    Writes, TableCrashTest,
    ::testing::Values(CrashCase{"transaction", kAllRights, false, false, 0},
                      CrashCase{"transaction", kAllRights | 0x200, false, false, 0},
                      CrashCase{"append", kAllRights, false, false, 0},
                      CrashCase{"delete", kAllRights, false, false, 0}, CrashCase{"transactions"},
                      CrashCase{"grow"}, CrashCase{"transaction", kAllRights, false, true},
                      CrashCase{"transaction", kAllRights, true},
                      CrashCase{"transactions", kAllRights, true},
                      CrashCase{"grow", kAllRights, true},
                      CrashCase{"transaction", kAllRights, true, true}),
    [](const auto& info) { return Name(info.param); });

TEST_P(TableCrashTest, EveryKillLeavesTheTableBeforeOrAfterACommit) {
    const CrashCase& c = GetParam();
    MakeTable(c.Single);
    const Snapshot setup = FolderFiles();
    OpenDatabase();
    const Snapshot before = TableFiles();
    CloseDatabase();

    // One run to its end: its calls, and the states its commits leave.
    const std::filesystem::path checkpoints =
        dir.path().parent_path() / (dir.path().filename().string() + "-states");
    std::filesystem::remove_all(checkpoints);
    OpenDatabase();
    if (c.Survivor) {
        ASSERT_NE(Open(1, "Kunden.dat"), nullptr);
    }
    const std::vector<std::string> counted = Run(c, 0, false, checkpoints.string());
    const int64_t calls = Calls(counted);
    ASSERT_GT(calls, 0);
    std::vector<Snapshot> states = {before};
    for (Snapshot& state : Checkpoints(checkpoints)) states.push_back(std::move(state));
    std::filesystem::remove_all(checkpoints);
    states.push_back(TableFiles());
    ASSERT_NE(states.front(), states.back());
    CloseTables();
    session.Detach(1);
    CloseDatabase();

    const int64_t stride = Stride(calls, c.SuitePoints);
    int rounds = 0;
    int asBefore = 0;
    int asAfter = 0;
    // Every stride-th kill point, and the last one, after which only the
    // end of the run remains.
    for (int64_t k = 1; k <= calls; k = k == calls ? calls + 1 : std::min(k + stride, calls)) {
        const std::string& call = counted[static_cast<size_t>(k)];
        for (const bool halfway : {false, true}) {
            if (halfway && call.rfind("call write ", 0) != 0) continue;
            PutBack(setup);
            OpenDatabase();
            TZadTable* table = nullptr;
            if (c.Survivor) {
                table = Open(1, "Kunden.dat");
                ASSERT_NE(table, nullptr);
            }
            Run(c, k, halfway);
            const std::string at =
                "killed at " + std::to_string(k) + (halfway ? " halfway: " : ": ") + call;
            // A single-file database's background thread writes when it
            // finds time: a run may make fewer calls than the counted one.
            if (!c.Single || exit_code_ != 0) {
                ASSERT_EQ(exit_code_, -1) << "not " << at;
            }
            ++rounds;
            if (table != nullptr) {
                // The survivor finds the dead writer and recovers the table
                // as it stands, without opening it again.
                ASSERT_EQ(table->LockTable(), 0) << at;
                EXPECT_EQ(table->UnlockTable(), 0) << at;
            } else {
                table = Open(1, "Kunden.dat");
                ASSERT_NE(table, nullptr) << at << ": " << lastOpen << " " << LastArgument();
            }
            EXPECT_EQ(CheckTable(*table), "") << at;
            const Snapshot now = TableFiles();
            bool known = false;
            for (const Snapshot& state : states) known = known || now == state;
            EXPECT_TRUE(known) << at << "; " << Differing(now, states);
            asBefore += now == states.front() ? 1 : 0;
            asAfter += known && now != states.front() ? 1 : 0;
            if (!c.Single && !c.Survivor) {
                // A deletion's move is there exactly when its flush
                // committed (unless the writer's close removed the file as
                // the last session).
                const size_t moved =
                    Exists("Kunden.mov") ? FolderFiles().at("Kunden.mov").size() : 0;
                EXPECT_EQ(moved % 8, 0u) << at;
                if (now == states.front()) {
                    EXPECT_EQ(moved, 0u) << at;
                }
            }
            EXPECT_FALSE(DatabaseHas("Kunden.jnl")) << at;
            EXPECT_FALSE(DatabaseHas("Kunden.tra")) << at;
            EXPECT_FALSE(Exists(std::string(kDatabase) + ".cjl")) << at;
            CloseTables();
            session.Detach(1);
            CloseDatabase();
            if (HasFailure()) return;
        }
    }
    std::cout << "[ sweep    ] " << Name(c) << ": " << calls << " kill points, every " << stride
              << ", " << rounds << " rounds (" << asBefore << " before, " << asAfter
              << " after a commit)\n";
    // The sweep reached both sides of the commit point. In a single-file
    // database the commit reaches the file with the container's next step
    // (its background thread's, or the close's). With the run's one commit
    // at its end that step is the run's last call: a kill at any counted call
    // leaves the file as before, and a round ends after the commit only when
    // its thread wrote early and the run made fewer calls than the counted
    // one, which is a matter of timing. There the counted run's end (checked
    // above to differ from the start) stands for the after side.
    EXPECT_GT(asBefore, 0);
    if (!(c.Single && std::string(c.Scenario) == "transaction")) {
        EXPECT_GT(asAfter, 0);
    }
}

}  // namespace
}  // namespace tabletest

namespace tabletest {
namespace {

// The index of the first recorded call after from (1-based, as KillAt
// counts) of that kind ("write", "delete") whose file name ends with name
// (any file when name is empty) and not with other; 0 when there is none.
int64_t FindCall(const std::vector<std::string>& counted, int64_t from, const std::string& kind,
                 const std::string& name, const std::string& other = {}) {
    for (int64_t k = from + 1; k < static_cast<int64_t>(counted.size()); ++k) {
        const std::string& call = counted[static_cast<size_t>(k)];
        if (call.rfind("call " + kind + " ", 0) != 0) continue;
        if (!name.empty() && !call.ends_with(name)) continue;
        if (!other.empty() && call.ends_with(other)) continue;
        return k;
    }
    return 0;
}

class RecoveryCrashTest : public CrashSweep, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Recovery, RecoveryCrashTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InOneFile" : "InAFolder"; });

// A writer killed with every page of its flush written and its journal
// (the table's, or the single-file database's) still there; the opener that
// puts it back is killed at each of its own changing calls in turn. The
// recovery runs again from the start as often as it is cut short, and the
// next opener finds the table before or after, byte for byte.
TEST_P(RecoveryCrashTest, AKilledRecoveryIsFinishedByTheNextOpener) {
    const CrashCase c{"transaction", kAllRights, GetParam()};
    MakeTable(c.Single);
    const Snapshot setup = FolderFiles();
    OpenDatabase();
    const Snapshot before = TableFiles();
    CloseDatabase();
    const std::vector<std::string> counted = Run(c, 0, false);
    ASSERT_GT(Calls(counted), 0);
    OpenDatabase();
    const Snapshot after = TableFiles();
    CloseDatabase();

    // Killed just before the journal goes: every page of that step is
    // written, and the recovery has the most to put back.
    const std::string journal =
        c.Single ? std::string(kDatabase) + ".cjl" : std::string("Kunden.jnl");
    int64_t deletion = 0;
    for (int64_t k = FindCall(counted, 0, "delete", journal); k > 0;
         k = FindCall(counted, k, "delete", journal)) {
        deletion = k;
    }
    ASSERT_GT(deletion, 0);
    // A single-file database's background thread may write a step more or
    // less from run to run: the kill point is moved back until a run leaves
    // a journal.
    for (int64_t k = deletion; k > 0 && k > deletion - 40; --k) {
        PutBack(setup);
        Run(c, k, false);
        if (exit_code_ == -1 && Exists(journal)) break;
    }
    ASSERT_EQ(exit_code_, -1);
    ASSERT_TRUE(Exists(journal));
    const Snapshot left = FolderFiles();

    const CrashCase recovery{"open", kAllRights, c.Single};
    const std::vector<std::string> recovering = Run(recovery, 0, false);
    const int64_t calls = Calls(recovering);
    ASSERT_GT(calls, 0);
    const int64_t stride = Stride(calls, kSuitePoints);
    int rounds = 0;
    for (int64_t k = 1; k <= calls; k += stride) {
        for (const bool halfway : {false, true}) {
            const std::string& call = recovering[static_cast<size_t>(k)];
            if (halfway && call.rfind("call write ", 0) != 0) continue;
            PutBack(left);
            Run(recovery, k, halfway);
            const std::string at =
                "killed at " + std::to_string(k) + (halfway ? " halfway: " : ": ") + call;
            if (!c.Single || exit_code_ != 0) {
                ASSERT_EQ(exit_code_, -1) << "not " << at;
            }
            ++rounds;
            OpenDatabase();
            TZadTable* table = Open(1, "Kunden.dat");
            ASSERT_NE(table, nullptr) << at << ": " << lastOpen << " " << LastArgument();
            EXPECT_EQ(CheckTable(*table), "") << at;
            const Snapshot now = TableFiles();
            EXPECT_TRUE(now == before || now == after)
                << at << "; " << Differing(now, {before, after});
            EXPECT_FALSE(Exists(journal)) << at;
            EXPECT_FALSE(DatabaseHas("Kunden.jnl")) << at;
            CloseTables();
            session.Detach(1);
            CloseDatabase();
            if (HasFailure()) return;
        }
    }
    std::cout << "[ sweep    ] recovery " << (c.Single ? "in one file" : "in a folder") << ": "
              << calls << " kill points, every " << stride << ", " << rounds << " rounds\n";
}

// A writer killed after its first page write leaves a whole journal. With
// a byte of one of its images changed, what would put the files back is
// gone: the next opener reports the table defective (2, naming the journal)
// and keeps the journal as it is, and so does a survivor that had the table
// open; nothing is written back half.
TEST_F(CrashSweep, ADamagedJournalIsReportedAndKept) {
    const CrashCase c{"transaction"};
    MakeTable(false);
    const Snapshot setup = FolderFiles();
    const std::vector<std::string> counted = Run(c, 0, false);
    ASSERT_GT(Calls(counted), 0);
    const int64_t journalWrite = FindCall(counted, 0, "write", "Kunden.jnl");
    ASSERT_GT(journalWrite, 0);
    const int64_t firstPage = FindCall(counted, journalWrite, "write", "", "Kunden.jnl");
    ASSERT_GT(firstPage, 0);
    PutBack(setup);
    Run(c, firstPage + 1, false);
    ASSERT_EQ(exit_code_, -1);
    const Snapshot torn = FolderFiles();
    const std::string whole = torn.at("Kunden.jnl");
    ASSERT_GT(whole.size(), 40u);
    // The images lie from byte 40 to the file table, whose place the
    // header keeps at byte 16.
    const auto tableAt = static_cast<size_t>(
        zad::TzfMemory::ReadInt64(reinterpret_cast<const uint8_t*>(whole.data()), 16));
    ASSERT_GT(tableAt, 60u);
    ASSERT_LE(tableAt, whole.size());

    for (int i = 0; i < 8; ++i) {
        const size_t at = 40 + 14 + (tableAt - 60) * static_cast<size_t>(i) / 8;
        SCOPED_TRACE(at);
        Snapshot damaged = torn;
        damaged["Kunden.jnl"][at] = static_cast<char>(damaged["Kunden.jnl"][at] ^ 0x01);
        PutBack(damaged);
        EXPECT_EQ(Open(1, "Kunden.dat"), nullptr);
        EXPECT_EQ(lastOpen, -2);
        EXPECT_TRUE(LastArgument().ends_with("Kunden.jnl")) << LastArgument();
        // A second opener meets the same.
        EXPECT_EQ(Open(1, "Kunden.dat"), nullptr);
        EXPECT_EQ(lastOpen, -2);
        Snapshot now = FolderFiles();
        now.erase("Kunden.net");
        now.erase("Kunden.mov");
        Snapshot expected = damaged;
        expected.erase("Kunden.net");
        expected.erase("Kunden.mov");
        EXPECT_EQ(now, expected);
    }

    // A survivor: it sweeps the dead writer away, finds the journal damaged
    // and refuses to read the table.
    PutBack(setup);
    TZadTable* survivor = Open(1, "Kunden.dat");
    ASSERT_NE(survivor, nullptr);
    const CrashCase beside{"transaction", kAllRights, false, true};
    const std::vector<std::string> besideCalls = Run(beside, 0, false);
    ASSERT_GT(Calls(besideCalls), 0);
    CloseTables();
    session.Detach(1);
    PutBack(setup);
    survivor = Open(1, "Kunden.dat");
    ASSERT_NE(survivor, nullptr);
    const int64_t besideJournal = FindCall(besideCalls, 0, "write", "Kunden.jnl");
    const int64_t besidePage = FindCall(besideCalls, besideJournal, "write", "", "Kunden.jnl");
    ASSERT_GT(besidePage, 0);
    Run(beside, besidePage + 1, false);
    ASSERT_EQ(exit_code_, -1);
    {
        std::fstream file(dir.File("Kunden.jnl"), std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(60);
        const char byte = static_cast<char>(file.get() ^ 0x01);
        file.seekp(60);
        file.put(byte);
    }
    EXPECT_EQ(survivor->LockTable(), 0);
    EXPECT_EQ(survivor->UnlockTable(), 0);
    std::vector<uint8_t> record(static_cast<size_t>(survivor->GetRecordSize()));
    EXPECT_EQ(survivor->ReadRecord(1, record.data()), -2);
    EXPECT_TRUE(LastArgument().ends_with("Kunden.jnl")) << LastArgument();
    EXPECT_EQ(survivor->BeginWrite(), -2);
    EXPECT_TRUE(Exists("Kunden.jnl"));
}

}  // namespace
}  // namespace tabletest
