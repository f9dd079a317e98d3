// The page journal in one process: the atomic flush, its failures, the
// restore of a journal left behind, and journals that are torn, damaged or
// foreign. The crash sweep between processes is in journal_process_test.cpp.

#include "engine/storage/page_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/compound_file.h"
#include "engine/storage/os_file_system.h"
#include "tests/engine/storage/helper/journal_scenario.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/forwarding_file_system.h"
#include "tests/support/temp_dir.h"

using namespace zad;
using storagetest::BuildJournal;
using storagetest::kJournalFiles;
using testsupport::FaultFileSystem;
using testsupport::FsCall;
using testsupport::FsCallInfo;

namespace {

using Files = std::map<std::string, std::string>;

std::unique_ptr<TzfFileSystem> FolderFileSystem(const testsupport::TempDir& dir) {
    auto fs = std::make_unique<TzfOSFileSystem>();
    fs->SetRootDirectory(rtl::Utf8ToCp1252(dir.path().string()));
    return fs;
}

std::string ReadAll(TzfFileSystem& fs, const AnsiString& name) {
    const int32_t h = fs.OpenFile(name, kOpenRead | kShareDenyNone);
    if (h < 0) return "(missing)";
    std::string bytes(static_cast<size_t>(fs.GetFileSize(h)), '\0');
    const int32_t read = fs.ReadAt(h, bytes.data(), 0, static_cast<int32_t>(bytes.size()));
    fs.CloseFile(h);
    return read == static_cast<int32_t>(bytes.size()) ? bytes : "(short)";
}

void WriteAll(TzfFileSystem& fs, const AnsiString& name, const std::string& bytes) {
    storagetest::PutFile(fs, name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

Files Snapshot(TzfFileSystem& fs) {
    Files files;
    for (const std::string& name : kJournalFiles) files[name] = ReadAll(fs, name);
    return files;
}

// The names of the files that differ, with their lengths: binary files
// make poor failure messages.
std::string Differing(const Files& a, const Files& b) {
    std::string names;
    for (const auto& [name, bytes] : a) {
        const auto other = b.find(name);
        if (other == b.end() || other->second != bytes) {
            names += name + "(" + std::to_string(bytes.size()) + "/" +
                     (other == b.end() ? std::string("-") : std::to_string(other->second.size())) +
                     ") ";
        }
    }
    return names;
}

bool Exists(TzfFileSystem& fs, const AnsiString& name) {
    return FileSystemFileExists(fs, name);
}

// The files as the scenario's flush leaves them, made with plain flushes in
// a folder of their own.
const Files& AfterFiles() {
    static const Files after = [] {
        testsupport::TempDir dir;
        auto fs = FolderFileSystem(dir);
        storagetest::WriteScenarioFiles(*fs);
        TZadPageManager manager;
        manager.IncreaseCacheLimit(1, 4096);
        storagetest::Scenario s = storagetest::ChangeScenario(manager, *fs);
        for (auto& client : s.clients) client->Flush();
        const int32_t h = fs->OpenFile("t.mov", kOpenReadWrite | kShareDenyNone);
        const std::vector<uint8_t> move(8, 9);
        fs->WriteAt(h, move.data(), 16, 8);
        fs->CloseFile(h);
        s.clients.clear();
        return Snapshot(*fs);
    }();
    return after;
}

class PageJournalTest : public ::testing::TestWithParam<std::string> {
protected:
    PageJournalTest() {
        std::unique_ptr<TzfFileSystem> inner;
        if (GetParam() == "compound") {
            const AnsiString path = rtl::Utf8ToCp1252(dir_.File("daten.zdb"));
            TzfCompoundFileIntf::CreateCompoundFile(path);
            auto compound = std::make_unique<TzfCompoundFileIntf>();
            compound->SetFileName(path);
            compound->Open();
            inner = std::move(compound);
        } else {
            inner = FolderFileSystem(dir_);
        }
        fs_ = std::make_unique<FaultFileSystem>(std::move(inner));
        manager_.IncreaseCacheLimit(1, 4096);
        storagetest::WriteScenarioFiles(*fs_);
        before_ = Snapshot(*fs_);
    }
    ~PageJournalTest() override { scenario_.clients.clear(); }

    storagetest::Scenario& Change() {
        scenario_ = storagetest::ChangeScenario(manager_, *fs_);
        return scenario_;
    }
    int32_t ChangedPages() {
        int32_t changed = 0;
        for (const auto& c : scenario_.clients) changed += c->Storage()->ChangedPageCount();
        return changed;
    }
    // Every write but the journal's fails once the memo file is written:
    // the flush fails, and so does putting the images back.
    void FailWritesFromTheMemoOn() {
        auto failing = std::make_shared<bool>(false);
        fs_->FailWhen([failing](const FsCallInfo& call) {
            if (call.Kind == FsCall::kWrite && call.Name == "t.mmo") *failing = true;
            return *failing && call.Kind == FsCall::kWrite && call.Name != "t.jnl";
        });
    }
    std::string Message(const std::function<void()>& f) {
        try {
            f();
        } catch (const rtl::Exception& e) {
            return e.Message();
        }
        return "(no exception)";
    }

    testsupport::TempDir dir_;
    std::unique_ptr<FaultFileSystem> fs_;
    TZadPageManager manager_;
    storagetest::Scenario scenario_;
    Files before_;
};

INSTANTIATE_TEST_SUITE_P(FileSystems, PageJournalTest, ::testing::Values("folder", "compound"),
                         [](const auto& info) { return info.param; });

// The same tests over a folder only.
class PageJournalFolderTest : public PageJournalTest {};
INSTANTIATE_TEST_SUITE_P(Folder, PageJournalFolderTest, ::testing::Values("folder"),
                         [](const auto& info) { return info.param; });

}  // namespace

// The journal exists, whole, while the pages are written and the commit
// step runs; after it nothing is left but the new files.
TEST_P(PageJournalTest, AFlushWritesThePagesBetweenJournalAndCommit) {
    storagetest::Scenario& s = Change();
    bool committed = false;
    FlushThroughJournal(*fs_, storagetest::kJournalName, s.Storages(),
                        {{storagetest::kMovesName, 16}}, false, [&](TZadPageJournal& journal) {
                            EXPECT_TRUE(Exists(*fs_, "t.jnl"));
                            EXPECT_TRUE(ReadAll(*fs_, "t.dat") == AfterFiles().at("t.dat"));
                            EXPECT_TRUE(ReadAll(*fs_, "t.mmo") == AfterFiles().at("t.mmo"));
                            storagetest::CommitScenario(*fs_, journal);
                            committed = true;
                        });
    EXPECT_TRUE(committed);
    EXPECT_FALSE(Exists(*fs_, "t.jnl"));
    EXPECT_EQ(ChangedPages(), 0);
    EXPECT_EQ(Differing(Snapshot(*fs_), AfterFiles()), "");
}

// The order of the changing calls, with and without sync: the journal in
// one write into a file without a name (synced), then named (with its
// folder synced) before the first page, every file synced before the
// journal goes, and with sync its going synced (its folder) last. Only a
// file that is cut has its length set: writes lengthen the others.
TEST_P(PageJournalFolderTest, TheJournalGoesOutBeforeThePagesAndIsDeletedLast) {
    for (const bool sync : {false, true}) {
        scenario_.clients.clear();
        storagetest::WriteScenarioFiles(*fs_);
        storagetest::Scenario& s = Change();
        fs_->SetRecording(true);
        const int64_t start = fs_->ChangingCalls();
        storagetest::FlushScenario(*fs_, s, sync);
        fs_->SetRecording(false);
        std::vector<std::string> calls;
        for (const std::string& line : fs_->Recorded()) {
            if (std::stoll(line) > start) calls.push_back(line.substr(line.find(' ') + 1));
        }
        std::vector<std::string> expected = {"create t.jnl", "write t.jnl"};
        if (sync) expected.push_back("sync t.jnl");
        expected.push_back("publish t.jnl");
        expected.insert(expected.end(), {"write t.dat", "write t.dat", "write t.dat"});
        if (sync) expected.push_back("sync t.dat");
        expected.insert(expected.end(), {"write t.idx", "write t.idx"});
        if (sync) expected.push_back("sync t.idx");
        expected.insert(expected.end(), {"set-size t.mmo", "write t.mmo"});
        if (sync) expected.push_back("sync t.mmo");
        expected.insert(expected.end(), {"write t.mov", "delete t.jnl"});
        if (sync) expected.push_back("sync t.jnl");
        EXPECT_EQ(calls, expected) << sync;
        EXPECT_EQ(Differing(Snapshot(*fs_), AfterFiles()), "");
    }
}

TEST_P(PageJournalTest, AFlushThatChangesNothingWritesNoJournal) {
    auto client = std::make_unique<TZadClientStorage>(&manager_, fs_.get(), 1);
    client->SetName(u"t.dat");
    client->SetPageSize(storagetest::kScenarioTile);
    client->Open(false, false)->Load(1);
    const int64_t start = fs_->ChangingCalls();
    bool committed = false;
    FlushThroughJournal(*fs_, "t.jnl", {client.get()}, {{"t.mov", 16}}, true,
                        [&](TZadPageJournal& journal) {
                            journal.Commit();
                            committed = true;
                        });
    EXPECT_TRUE(committed);
    EXPECT_EQ(fs_->ChangingCalls(), start);

    // A cut without a page written is a change: journaled, and the file
    // cut; a restore would lengthen it again.
    client->SetPageCount(2);
    bool journaled = false;
    FlushThroughJournal(*fs_, "t.jnl", {client.get()}, {{"t.mov", 16}}, true,
                        [&](TZadPageJournal& journal) {
                            journaled = Exists(*fs_, "t.jnl");
                            journal.Commit();
                        });
    EXPECT_TRUE(journaled);
    EXPECT_EQ(ReadAll(*fs_, "t.dat"), before_.at("t.dat").substr(0, 2 * storagetest::kScenarioTile));
    // After it, nothing is left to change again.
    const int64_t cut = fs_->ChangingCalls();
    FlushThroughJournal(*fs_, "t.jnl", {client.get()}, {{"t.mov", 16}}, true, nullptr);
    EXPECT_EQ(fs_->ChangingCalls(), cut);
    client->Close();
}

// Pages written again with the bytes the file holds (a row saved with the
// values it had) are neither journaled nor written, and a file with nothing
// else changed is not synced; beside a changed page they leave the journal
// only its image, which a failed flush puts back.
TEST_P(PageJournalFolderTest, PagesWrittenWithTheirOwnBytesAreLeftAsTheyAre) {
    const auto open = [&](const char* name, int32_t pageSize) {
        auto client = std::make_unique<TZadClientStorage>(&manager_, fs_.get(), 1);
        client->SetName(rtl::AnsiToWide(name));
        client->SetPageSize(pageSize);
        client->Open(false, false);
        return client;
    };
    const auto changingCalls = [&](const std::function<void()>& flush) {
        fs_->SetRecording(true);
        const int64_t start = fs_->ChangingCalls();
        flush();
        fs_->SetRecording(false);
        std::vector<std::string> calls;
        for (const std::string& line : fs_->Recorded()) {
            if (std::stoll(line) > start) calls.push_back(line.substr(line.find(' ') + 1));
        }
        return calls;
    };
    {
        auto data = open("t.dat", storagetest::kScenarioTile);
        auto index = open("t.idx", storagetest::kIndexPage);
        storagetest::Overwrite(*data, 0, 1);
        storagetest::Overwrite(*data, 2, 1);
        storagetest::Overwrite(*index, 1, 2);
        const auto calls = changingCalls([&] {
            FlushThroughJournal(*fs_, "t.jnl", {data.get(), index.get()}, {}, true, nullptr);
        });
        EXPECT_EQ(calls, std::vector<std::string>{});
        EXPECT_EQ(data->Storage()->ChangedPageCount() + index->Storage()->ChangedPageCount(), 0);
    }
    EXPECT_EQ(Differing(Snapshot(*fs_), before_), "");

    // Pages 1 and 3 as they were around page 2 changed: one page written,
    // the index (its page as it was) untouched.
    auto data = open("t.dat", storagetest::kScenarioTile);
    auto index = open("t.idx", storagetest::kIndexPage);
    storagetest::Overwrite(*data, 1, 1);
    storagetest::Overwrite(*data, 2, 11);
    storagetest::Overwrite(*data, 3, 1);
    storagetest::Overwrite(*index, 0, 2);
    int64_t journalBytes = 0;
    const auto calls = changingCalls([&] {
        const auto refuse = [&](TZadPageJournal&) {
            journalBytes = static_cast<int64_t>(std::filesystem::file_size(dir_.File("t.jnl")));
            throw EZadPageManager("Commit", "refused");  // before the commit point: put back
        };
        EXPECT_THROW(FlushThroughJournal(*fs_, "t.jnl", {data.get(), index.get()}, {}, true, refuse),
                     EZadPageManager);
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"create t.jnl", "write t.jnl", "sync t.jnl",
                                               "publish t.jnl", "write t.dat", "sync t.dat",
                                               "write t.dat", "sync t.dat", "delete t.jnl"}));
    EXPECT_GT(journalBytes, storagetest::kScenarioTile);
    EXPECT_LT(journalBytes, 2 * storagetest::kScenarioTile);
    EXPECT_EQ(Differing(Snapshot(*fs_), before_), "");
    // The changed page is still to write, and the next flush writes it.
    EXPECT_EQ(data->Storage()->ChangedPageCount(), 1);
    FlushThroughJournal(*fs_, "t.jnl", {data.get(), index.get()}, {}, true, nullptr);
    std::string expected = before_.at("t.dat");
    const std::vector<uint8_t> page2 = storagetest::PagePattern(11, 2, storagetest::kScenarioTile);
    expected.replace(2 * storagetest::kScenarioTile, page2.size(), std::string(page2.begin(), page2.end()));
    EXPECT_TRUE(ReadAll(*fs_, "t.dat") == expected);
}

// A page write that fails after the journal: the files are put back from
// it, the pages stay changed, and the next flush writes them all.
TEST_P(PageJournalTest, AFlushFailingHalfwayLeavesTheFilesAsBefore) {
    storagetest::Scenario& s = Change();
    const int32_t changed = ChangedPages();
    int writes = 0;
    fs_->FailWhen([&](const FsCallInfo& call) {
        return call.Kind == FsCall::kWrite && call.Name == "t.idx" && ++writes == 2;
    });
    EXPECT_EQ(Message([&] { storagetest::FlushScenario(*fs_, s, false); }),
              "Saving tile: Cannot write tile to storage");
    EXPECT_EQ(Differing(Snapshot(*fs_), before_), "");
    EXPECT_FALSE(Exists(*fs_, "t.jnl"));
    EXPECT_EQ(ChangedPages(), changed);

    // So does a file whose length cannot be set (the file system raises its
    // own error for that).
    fs_->FailWhen([](const FsCallInfo& call) {
        return call.Kind == FsCall::kSetSize && call.Name == "t.mmo";
    });
    EXPECT_EQ(Message([&] { storagetest::FlushScenario(*fs_, s, false); }),
              "Saving tile: Cannot set the storage's size");
    EXPECT_EQ(Differing(Snapshot(*fs_), before_), "");
    EXPECT_FALSE(Exists(*fs_, "t.jnl"));
    EXPECT_EQ(ChangedPages(), changed);

    // A commit step that fails before the commit point undoes the same way.
    fs_->FailWhen(
        [](const FsCallInfo& call) { return call.Kind == FsCall::kWrite && call.Name == "t.mov"; });
    EXPECT_EQ(Message([&] { storagetest::FlushScenario(*fs_, s, false); }), "Moves: cannot append");
    EXPECT_EQ(Differing(Snapshot(*fs_), before_), "");
    EXPECT_FALSE(Exists(*fs_, "t.jnl"));

    fs_->FailWhen({});
    storagetest::FlushScenario(*fs_, s, false);
    EXPECT_EQ(Differing(Snapshot(*fs_), AfterFiles()), "");
    EXPECT_EQ(ChangedPages(), 0);
}

// When the files cannot be put back either, the journal stays, and a
// restore puts them back later.
TEST_P(PageJournalTest, AFailedWriteBackLeavesTheJournalForARestore) {
    storagetest::Scenario& s = Change();
    FailWritesFromTheMemoOn();
    EXPECT_NE(Message([&] { storagetest::FlushScenario(*fs_, s, false); }), "(no exception)");
    EXPECT_TRUE(Exists(*fs_, "t.jnl"));
    EXPECT_NE(Differing(Snapshot(*fs_), before_), "");
    fs_->FailWhen({});
    EXPECT_EQ(RestorePageJournal(*fs_, "t.jnl"), TZadJournalRestore::kRestored);
    EXPECT_EQ(Differing(Snapshot(*fs_), before_), "");
    EXPECT_FALSE(Exists(*fs_, "t.jnl"));
}

// Storages that hold their files exclusively (a temporary table's): no
// second handle opens them, so the write-back of a failed flush and the
// restore of its journal write through the storages' own handles. Nothing
// of the failure is left for the next flush.
TEST_P(PageJournalFolderTest, AnExclusiveTableIsPutBackThroughItsOwnHandles) {
    // The files as they are, read past the storages' sharing.
    const auto onDisk = [&] {
        Files files;
        for (const std::string& name : kJournalFiles) {
            std::ifstream in(dir_.path() / name, std::ios::binary);
            files[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    };
    scenario_ = storagetest::ChangeScenario(manager_, *fs_, true);
    storagetest::Scenario& s = scenario_;
    const int32_t changed = ChangedPages();
    ASSERT_LT(fs_->OpenFile("t.dat", kOpenReadWrite | kShareDenyNone), 0);

    // A page write fails: the files are put back at once.
    int writes = 0;
    fs_->FailWhen([&](const FsCallInfo& call) {
        return call.Kind == FsCall::kWrite && call.Name == "t.idx" && ++writes == 2;
    });
    EXPECT_EQ(Message([&] { storagetest::FlushScenario(*fs_, s, false); }),
              "Saving tile: Cannot write tile to storage");
    EXPECT_EQ(Differing(onDisk(), before_), "");
    EXPECT_FALSE(Exists(*fs_, "t.jnl"));
    EXPECT_EQ(ChangedPages(), changed);

    // The write-back fails as well: the journal stays, and only a restore
    // that is handed the storages can put it back.
    FailWritesFromTheMemoOn();
    EXPECT_NE(Message([&] { storagetest::FlushScenario(*fs_, s, false); }), "(no exception)");
    EXPECT_TRUE(Exists(*fs_, "t.jnl"));
    fs_->FailWhen({});
    EXPECT_EQ(RestorePageJournal(*fs_, "t.jnl"), TZadJournalRestore::kFailed);
    EXPECT_EQ(RestorePageJournal(*fs_, "t.jnl", s.Storages()), TZadJournalRestore::kRestored);
    EXPECT_EQ(Differing(onDisk(), before_), "");
    EXPECT_FALSE(Exists(*fs_, "t.jnl"));

    storagetest::FlushScenario(*fs_, s, false);
    EXPECT_EQ(Differing(onDisk(), AfterFiles()), "");
    EXPECT_EQ(ChangedPages(), 0);
}

// A journal left by a flush that died after its pages: restored, and
// restored again from a copy, the files come out the same.
TEST_P(PageJournalTest, ARestoreGivesTheOldBytesEveryTime) {
    storagetest::Scenario& s = Change();
    {
        TZadPageJournal journal(fs_.get(), "t.jnl");
        for (TZadClientStorage* client : s.Storages()) journal.AddStorage(*client);
        journal.AddFile("t.mov", 16);
        journal.Seal(false);
        for (TZadClientStorage* client : s.Storages()) client->WriteChanges();
        // Dies here: the journal stays.
    }
    ASSERT_TRUE(Snapshot(*fs_).at("t.dat") == AfterFiles().at("t.dat"));
    WriteAll(*fs_, "t.mov", before_.at("t.mov") + std::string(8, '\x09'));
    const std::string journal = ReadAll(*fs_, "t.jnl");

    EXPECT_EQ(RestorePageJournal(*fs_, "t.jnl"), TZadJournalRestore::kRestored);
    EXPECT_EQ(Differing(Snapshot(*fs_), before_), "");
    EXPECT_FALSE(Exists(*fs_, "t.jnl"));
    EXPECT_EQ(RestorePageJournal(*fs_, "t.jnl"), TZadJournalRestore::kNone);
    WriteAll(*fs_, "t.jnl", journal);
    EXPECT_EQ(RestorePageJournal(*fs_, "t.jnl"), TZadJournalRestore::kRestored);
    EXPECT_EQ(Differing(Snapshot(*fs_), before_), "");
}

// A journal at the name belongs to a flush that did not end: the next flush
// leaves it and writes nothing.
TEST_P(PageJournalTest, AJournalAtTheNameFailsTheFlush) {
    storagetest::Scenario& s = Change();
    WriteAll(*fs_, "t.jnl", "left over");
    EXPECT_NE(Message([&] { storagetest::FlushScenario(*fs_, s, false); }), "(no exception)");
    EXPECT_EQ(ReadAll(*fs_, "t.jnl"), "left over");
    EXPECT_EQ(Differing(Snapshot(*fs_), before_), "");
    EXPECT_GT(ChangedPages(), 0);
}

// A journal is named only once it is whole, so one at its name that is
// cut at any byte, or has any byte changed, header included, was damaged
// after it was finished (pages may have been written): it stays as it is
// for inspection and no file is touched. Whole, it is put back.
TEST_P(PageJournalFolderTest, AJournalAtItsNameFailingAnyCheckIsKeptAsDamage) {
    // One changed page: a journal of one image.
    auto client = std::make_unique<TZadClientStorage>(&manager_, fs_.get(), 1);
    client->SetName(u"t.dat");
    client->SetPageSize(storagetest::kScenarioTile);
    client->Open(false, false);
    storagetest::Overwrite(*client, 2, 21);
    {
        TZadPageJournal journal(fs_.get(), "t.jnl");
        journal.AddStorage(*client);
        journal.AddFile("t.mov", 16);
        journal.Seal(false);
    }
    const std::string whole = ReadAll(*fs_, "t.jnl");
    ASSERT_EQ(whole.size(), static_cast<size_t>(kPageJournalHeaderSize + kPageJournalImageHead +
                                                storagetest::kScenarioTile + 4 + 2 * (1 + 5 + 8)));
    // Every byte outside the image's bytes, and a sample inside them.
    const size_t imageBytes = kPageJournalHeaderSize + kPageJournalImageHead;
    const size_t imageEnd = imageBytes + storagetest::kScenarioTile;
    const auto next = [&](size_t at) {
        return at >= imageBytes && at + 211 < imageEnd ? at + 211 : at + 1;
    };
    const auto keptAsDamage = [&](const std::string& bytes) {
        WriteAll(*fs_, "t.jnl", bytes);
        return RestorePageJournal(*fs_, "t.jnl") == TZadJournalRestore::kDamaged &&
               ReadAll(*fs_, "t.jnl") == bytes;
    };
    for (size_t cut = 0; cut < whole.size(); cut = next(cut)) {
        ASSERT_TRUE(keptAsDamage(whole.substr(0, cut))) << "cut at " << cut;
    }
    for (size_t at = 0; at < whole.size(); at = next(at)) {
        std::string flipped = whole;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
        ASSERT_TRUE(keptAsDamage(flipped)) << "byte " << at;
    }
    ASSERT_TRUE(keptAsDamage(whole + '\0'));
    EXPECT_EQ(Differing(Snapshot(*fs_), before_), "");
    WriteAll(*fs_, "t.jnl", whole);
    EXPECT_EQ(RestorePageJournal(*fs_, "t.jnl"), TZadJournalRestore::kRestored);
    EXPECT_EQ(Differing(Snapshot(*fs_), before_), "");
    client->Close();
}

// A flush that fails before its journal got its name (naming it fails)
// leaves nothing behind, named or at a work name, and its files untouched;
// the next flush writes them.
TEST_P(PageJournalTest, AJournalThatNeverGotItsNameLeavesNothing) {
    storagetest::Scenario& s = Change();
    fs_->FailWhen([](const FsCallInfo& call) { return call.Kind == FsCall::kPublish; });
    EXPECT_NE(Message([&] { storagetest::FlushScenario(*fs_, s, true); }), "(no exception)");
    EXPECT_FALSE(Exists(*fs_, "t.jnl"));
    EXPECT_FALSE(Exists(*fs_, WorkFileName("t.jnl")));
    EXPECT_EQ(Differing(Snapshot(*fs_), before_), "");
    EXPECT_EQ(RestorePageJournal(*fs_, "t.jnl"), TZadJournalRestore::kNone);
    fs_->FailWhen({});
    storagetest::FlushScenario(*fs_, s, true);
    EXPECT_EQ(Differing(Snapshot(*fs_), AfterFiles()), "");
}

// A restore running beside a live flush (which holds its journal) leaves
// the journal alone.
TEST_P(PageJournalFolderTest, AHeldJournalIsLeftAlone) {
    storagetest::Scenario& s = Change();
    bool busy = false;
    FlushThroughJournal(*fs_, "t.jnl", s.Storages(), {}, false, [&](TZadPageJournal& journal) {
        busy = RestorePageJournal(*fs_, "t.jnl") == TZadJournalRestore::kBusy;
        journal.Commit();
    });
    EXPECT_TRUE(busy);
    EXPECT_FALSE(Exists(*fs_, "t.jnl"));
}

// At its commit point a flush deletes the journal it holds and only then
// lets go of it: a restore running beside it (an open of the table alone,
// which recovers without a lock file) finds the journal held or gone, never
// at its name and held by nobody. A file system that deletes only by name
// lets go first; a journal a restore took in between is no commit point of
// the flush, which fails with its pages kept for the next one.
TEST_P(PageJournalTest, ARestoreBesideTheCommitPointNeverUndoesAFlushThatReturned) {
    // The restore runs as the flush closes its journal's handle.
    struct Restoring : testsupport::ForwardingFileSystem {
        using ForwardingFileSystem::ForwardingFileSystem;
        bool DeleteHeldFile(int32_t handle, const AnsiString& name) override {
            deleting = name == storagetest::kJournalName;
            return !byNameOnly && Inner().DeleteHeldFile(handle, name);
        }
        void CloseFile(int32_t handle) override {
            Inner().CloseFile(handle);
            if (!deleting) return;
            deleting = false;
            restored = RestorePageJournal(Inner(), storagetest::kJournalName);
        }
        bool byNameOnly = false;
        bool deleting = false;
        TZadJournalRestore restored = TZadJournalRestore::kNone;
    };
    for (const bool byNameOnly : {false, true}) {
        SCOPED_TRACE(byNameOnly ? "deleted by name" : "deleted held");
        scenario_.clients.clear();
        storagetest::WriteScenarioFiles(*fs_);
        ASSERT_EQ(Differing(Snapshot(*fs_), before_), "");
        storagetest::Scenario& s = Change();
        Restoring restoring(*fs_);
        restoring.byNameOnly = byNameOnly;
        const std::string failure =
            Message([&] { storagetest::FlushScenario(restoring, s, false); });
        if (!byNameOnly) {
            EXPECT_EQ(failure, "(no exception)");
            EXPECT_EQ(restoring.restored, TZadJournalRestore::kNone);
            EXPECT_EQ(ChangedPages(), 0);
            EXPECT_EQ(Differing(Snapshot(*fs_), AfterFiles()), "");
            continue;
        }
        EXPECT_EQ(restoring.restored, TZadJournalRestore::kRestored);
        EXPECT_NE(failure, "(no exception)");
        EXPECT_GT(ChangedPages(), 0);
        EXPECT_EQ(Differing(Snapshot(*fs_), before_), "");
        storagetest::FlushScenario(*fs_, s, false);
        EXPECT_EQ(Differing(Snapshot(*fs_), AfterFiles()), "");
    }
}

// A restore opens the journal, and waits for the flush holding it to let
// go: a flush that reached its commit point meanwhile (its journal deleted
// or renamed to a spare, then closed) leaves the restore a file that lies at
// the name no more. That commit stands.
TEST_P(PageJournalFolderTest, AJournalCommittedWhileTheRestoreWaitedStands) {
    storagetest::Scenario& s = Change();
    {
        TZadPageJournal journal(fs_.get(), "t.jnl");
        for (TZadClientStorage* client : s.Storages()) journal.AddStorage(*client);
        journal.Seal(false);
        for (TZadClientStorage* client : s.Storages()) client->WriteChanges();
    }
    s.clients.clear();
    const Files committed = Snapshot(*fs_);
    ASSERT_NE(Differing(committed, before_), "");
    // Its writer's commit point, between the restore's open and its look.
    struct Committing : testsupport::ForwardingFileSystem {
        using ForwardingFileSystem::ForwardingFileSystem;
        int32_t OpenFile(const AnsiString& name, int32_t mode) override {
            const int32_t handle = Inner().OpenFile(name, mode);
            if (handle >= 0 && name == "t.jnl") std::filesystem::rename(Journal, Spare);
            return handle;
        }
        std::filesystem::path Journal;
        std::filesystem::path Spare;
    } restorer(*fs_);
    restorer.Journal = dir_.path() / "t.jnl";
    restorer.Spare = dir_.path() / "Spare_0000000000000001.zsp";

    EXPECT_EQ(RestorePageJournal(restorer, "t.jnl"), TZadJournalRestore::kNone);
    EXPECT_EQ(Differing(Snapshot(*fs_), committed), "");
}

// A journal reaches only files of its own folder; one naming another
// folder's file is damage, and that file is not touched. One of a newer
// version is not ours to apply or delete.
TEST_P(PageJournalFolderTest, JournalsThatAreWholeButNotToFollow) {
    std::filesystem::create_directory(dir_.path() / "sub");
    WriteAll(*fs_, "sub/t.jnl",
             BuildJournal(kPageJournalVersion, "..\\t.dat", 32768, 0, std::string(16, 'X')));
    EXPECT_EQ(RestorePageJournal(*fs_, "sub/t.jnl"), TZadJournalRestore::kDamaged);
    EXPECT_TRUE(Exists(*fs_, "sub/t.jnl"));
    EXPECT_EQ(Differing(Snapshot(*fs_), before_), "");

    // The same journal in the right folder is followed.
    const std::string plain =
        BuildJournal(kPageJournalVersion, "t.dat", 32768, 0, std::string(16, 'X'));
    WriteAll(*fs_, "t.jnl", plain);
    EXPECT_EQ(RestorePageJournal(*fs_, "t.jnl"), TZadJournalRestore::kRestored);
    EXPECT_EQ(ReadAll(*fs_, "t.dat").substr(0, 17), std::string(16, 'X') + before_.at("t.dat")[16]);

    // An image beyond its file's old length cannot come from a flush.
    WriteAll(*fs_, "t.jnl", BuildJournal(kPageJournalVersion, "t.dat", 8, 0, std::string(16, 'Y')));
    EXPECT_EQ(RestorePageJournal(*fs_, "t.jnl"), TZadJournalRestore::kDamaged);
    EXPECT_TRUE(Exists(*fs_, "t.jnl"));

    WriteAll(*fs_, "t.jnl", BuildJournal(kPageJournalRecordVersion + 1, "t.dat", 32768, 0, "Z"));
    EXPECT_EQ(RestorePageJournal(*fs_, "t.jnl"), TZadJournalRestore::kFailed);
    EXPECT_TRUE(Exists(*fs_, "t.jnl"));

    // The writer refuses such names from the start.
    TZadPageJournal journal(fs_.get(), "t.jnl");
    EXPECT_NE(Message([&] { journal.AddFile("..\\t.mov", 0); }), "(no exception)");
    EXPECT_NE(Message([&] { journal.AddFile("sub\\t.mov", 0); }), "(no exception)");
}

// A journal writes back only files of its own folder, and never through a
// link: a file it names that is a link (planted in the shared folder to
// lead elsewhere) fails the restore, and the journal stays; a journal that
// is itself a link is not followed either. The file led to keeps its bytes.
TEST_P(PageJournalFolderTest, ARestoreNeverWritesThroughALink) {
    std::filesystem::create_directory(dir_.path() / "outside");
    const std::string victim = dir_.File("outside/victim.dat");
    std::ofstream(victim, std::ios::binary) << std::string(100, 'v');
    const auto victimBytes = [&] {
        std::ifstream in(victim, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string journal =
        BuildJournal(kPageJournalVersion, "t.dat", 32768, 0, std::string(16, 'X'));

    // The named file is a link.
    std::filesystem::rename(dir_.File("t.dat"), dir_.File("t.dat.kept"));
    std::filesystem::create_symlink(victim, dir_.File("t.dat"));
    WriteAll(*fs_, "t.jnl", journal);
    EXPECT_EQ(RestorePageJournal(*fs_, "t.jnl"), TZadJournalRestore::kFailed);
    EXPECT_EQ(victimBytes(), std::string(100, 'v'));
    EXPECT_TRUE(Exists(*fs_, "t.jnl"));
    std::filesystem::remove(dir_.File("t.dat"));
    std::filesystem::rename(dir_.File("t.dat.kept"), dir_.File("t.dat"));
    std::filesystem::remove(dir_.File("t.jnl"));

    // The journal is a link to one kept elsewhere.
    std::ofstream(dir_.File("outside/t.jnl"), std::ios::binary) << journal;
    std::filesystem::create_symlink(dir_.File("outside/t.jnl"), dir_.File("t.jnl"));
    EXPECT_EQ(RestorePageJournal(*fs_, "t.jnl"), TZadJournalRestore::kFailed);
    EXPECT_EQ(Differing(Snapshot(*fs_), before_), "");
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("t.jnl")));
    EXPECT_TRUE(std::filesystem::exists(dir_.File("outside/t.jnl")));
}

// Over a run's worth of images the journal goes to the file in pieces
// before its seal; it restores like one written at once. A before-image
// that cannot be read fails the flush before any page is written, and what
// was written of the journal goes.
TEST_P(PageJournalTest, AJournalLongerThanARunRestoresAndAFailedCaptureLeavesNothing) {
    constexpr int32_t kPages = 300;
    WriteAll(*fs_, "big.dat", [] {
        const std::vector<uint8_t> bytes = storagetest::Pages(5, kPages, storagetest::kScenarioTile);
        return std::string(bytes.begin(), bytes.end());
    }());
    const std::string before = ReadAll(*fs_, "big.dat");
    auto client = std::make_unique<TZadClientStorage>(&manager_, fs_.get(), 1);
    client->SetName(u"big.dat");
    client->SetPageSize(storagetest::kScenarioTile);
    client->Open(false, false);
    // Every other page: one image each, together beyond a run.
    int32_t images = 0;
    for (int32_t page = 0; page < kPages; page += 2, ++images) storagetest::Overwrite(*client, page, 31);
    static_assert(kPages / 2 * storagetest::kScenarioTile > kPageJournalSpill);

    // A read failing after the journal spilled once.
    int reads = 0;
    fs_->FailWhen([&](const FsCallInfo& call) {
        return call.Kind == FsCall::kRead && call.Name == "big.dat" && ++reads == images - 5;
    });
    EXPECT_EQ(Message([&] {
                  FlushThroughJournal(*fs_, "t.jnl", {client.get()}, {}, false, {});
              }),
              "Reading before-image: Cannot read tile from storage");
    EXPECT_EQ(reads, images - 5);
    EXPECT_FALSE(Exists(*fs_, "t.jnl"));
    EXPECT_TRUE(ReadAll(*fs_, "big.dat") == before);
    EXPECT_EQ(client->Storage()->ChangedPageCount(), images);
    fs_->FailWhen({});

    {
        TZadPageJournal journal(fs_.get(), "t.jnl");
        ASSERT_TRUE(journal.AddStorage(*client));
        journal.Seal(false);
        client->WriteChanges();
        // Dies here: the journal stays.
    }
    const std::string after = ReadAll(*fs_, "big.dat");
    ASSERT_FALSE(after == before);
    EXPECT_EQ(ReadAll(*fs_, "t.jnl").size(),
              static_cast<size_t>(kPageJournalHeaderSize) +
                  static_cast<size_t>(images) * (kPageJournalImageHead +
                                                 storagetest::kScenarioTile +
                                                 kPageJournalImageTrailer) +
                  1 + 7 + 8);
    EXPECT_EQ(RestorePageJournal(*fs_, "t.jnl"), TZadJournalRestore::kRestored);
    EXPECT_TRUE(ReadAll(*fs_, "big.dat") == before);

    // The flush itself, once more, to its end.
    client->Refresh();
    for (int32_t page = 0; page < kPages; page += 2) storagetest::Overwrite(*client, page, 31);
    FlushThroughJournal(*fs_, "t.jnl", {client.get()}, {}, false, {});
    EXPECT_FALSE(Exists(*fs_, "t.jnl"));
    EXPECT_TRUE(ReadAll(*fs_, "big.dat") == after);
    client->Close();
}

// A journal's memory is kept for the next one: a small journal sealed after
// a large one holds its own image and nothing of the large one's.
TEST_P(PageJournalTest, ASmallJournalAfterALargeOneHoldsOnlyItsOwnImages) {
    constexpr int32_t kPages = 300;
    WriteAll(*fs_, "big.dat", [] {
        const std::vector<uint8_t> bytes = storagetest::Pages(5, kPages, storagetest::kScenarioTile);
        return std::string(bytes.begin(), bytes.end());
    }());
    const std::string before = ReadAll(*fs_, "big.dat");
    auto client = std::make_unique<TZadClientStorage>(&manager_, fs_.get(), 1);
    client->SetName(u"big.dat");
    client->SetPageSize(storagetest::kScenarioTile);
    client->Open(false, false);
    // Every other page: one image each.
    const auto sealAndDie = [&](int32_t images) {
        for (int32_t i = 0; i < images; ++i) storagetest::Overwrite(*client, 2 * i, 47);
        TZadPageJournal journal(fs_.get(), "t.jnl");
        ASSERT_TRUE(journal.AddStorage(*client));
        journal.Seal(false);
        client->WriteChanges();
    };
    const size_t image =
        kPageJournalImageHead + storagetest::kScenarioTile + kPageJournalImageTrailer;
    for (const int32_t images : {kPages / 2, 1}) {
        SCOPED_TRACE(images);
        sealAndDie(images);
        EXPECT_EQ(ReadAll(*fs_, "t.jnl").size(),
                  kPageJournalHeaderSize + static_cast<size_t>(images) * image + 1 + 7 + 8);
        EXPECT_EQ(RestorePageJournal(*fs_, "t.jnl"), TZadJournalRestore::kRestored);
        EXPECT_TRUE(ReadAll(*fs_, "big.dat") == before);
        client->Refresh();
    }
    client->Close();
}
