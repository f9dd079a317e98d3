// The commit record and the journals that name it: the record's format and
// its damage, how the record decides a journal's restore, when the record
// goes, and names read from planted files that must reach nothing outside
// the folder.

#include "engine/storage/commit_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/os_file_system.h"
#include "engine/storage/page_journal.h"
#include "tests/engine/storage/helper/journal_scenario.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

using Files = std::map<std::string, std::string>;

std::string ReadAll(TzfFileSystem& fs, const AnsiString& name) {
    const int32_t h = fs.OpenFile(name, kOpenRead | kShareDenyNone);
    if (h < 0) return "(missing)";
    std::string bytes(static_cast<size_t>(fs.GetFileSize(h)), '\0');
    fs.ReadAt(h, bytes.data(), 0, static_cast<int32_t>(bytes.size()));
    fs.CloseFile(h);
    return bytes;
}

void WriteAll(TzfFileSystem& fs, const AnsiString& name, const std::string& bytes) {
    storagetest::PutFile(fs, name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::string ReadOutside(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "(missing)";
}

class CommitRecordTest : public ::testing::Test {
protected:
    CommitRecordTest() {
        std::filesystem::create_directory(dir_.path() / "db");
        root_ = rtl::Utf8ToCp1252(dir_.path().string()) + "/";
        fs_.SetRootDirectory(root_ + "db/");
        manager_.IncreaseCacheLimit(1, 4096);
        storagetest::WriteScenarioFiles(fs_);
        // A second table's file, and a file beside the folder.
        storagetest::PutFile(fs_, "u.dat", storagetest::Pages(4, 2, storagetest::kScenarioTile));
        std::ofstream(dir_.File("outside.dat")) << "outside";
        before_ = Snapshot();
    }

    Files Snapshot() {
        Files files;
        for (const char* name : {"t.dat", "t.idx", "t.mmo", "t.mov", "u.dat"}) {
            files[name] = ReadAll(fs_, name);
        }
        files["outside.dat"] = ReadOutside(dir_.File("outside.dat"));
        return files;
    }
    bool Exists(const AnsiString& name) { return FileSystemFileExists(fs_, name); }

    // The flushes of two tables of one commit, killed after their pages:
    // "t.jnl" over the scenario's storages, "u.jnl" over "u.dat", both
    // naming the record, which is left as well.
    AnsiString DieAfterThePages() {
        scenario_ = storagetest::ChangeScenario(manager_, fs_);
        auto u = std::make_unique<TZadClientStorage>(&manager_, &fs_, 1);
        u->SetName(u"u.dat");
        u->SetPageSize(storagetest::kScenarioTile);
        u->Open(false, false);
        storagetest::Overwrite(*u, 1, 31);
        scenario_.clients.push_back(std::move(u));
        std::vector<TZadClientStorage*> tStorages = scenario_.Storages();
        tStorages.pop_back();
        TZadJournaledFlush t(fs_, "t.jnl", tStorages, {{"t.mov", 16}}, false);
        TZadJournaledFlush u2(fs_, "u.jnl", {scenario_.clients.back().get()}, {}, false);
        TZadCommitRecord record(&fs_, "");
        for (TZadJournaledFlush* flush : {&t, &u2}) {
            flush->Capture();
            flush->Journal().NameCommitRecord(record.Name());
            record.AddJournal(flush->Journal().Name());
            flush->Seal();
        }
        record.Write(false);
        t.WritePages();
        u2.WritePages();
        written_ = Snapshot();
        return record.Name();
    }

    testsupport::TempDir dir_;
    AnsiString root_;
    TzfOSFileSystem fs_;
    TZadPageManager manager_;
    storagetest::Scenario scenario_;
    Files before_;
    Files written_;
};

}  // namespace

// A record reads back whole; held by its writer, cut short at any byte or
// with any byte changed it is still there (damaged), and only once deleted
// is it gone.
TEST_F(CommitRecordTest, ARecordReadsBackAndDamageStillCountsAsThere) {
    AnsiString name;
    {
        TZadCommitRecord record(&fs_, "");
        record.AddJournal("Dokumente.jnl");
        record.AddJournal(root_ + "db/Positionen.jnl");
        record.Write(true);
        name = record.Name();
        EXPECT_EQ(ReadCommitRecord(fs_, name).State, TZadCommitRecordState::kDamaged);
        EXPECT_FALSE(CommitRecordGone(fs_, name));
    }
    EXPECT_TRUE(name.starts_with("Commit_") && name.ends_with(".cmt")) << name;
    TZadCommitRecordContents read = ReadCommitRecord(fs_, name);
    EXPECT_EQ(read.State, TZadCommitRecordState::kWhole);
    EXPECT_EQ(read.Journals, (std::vector<AnsiString>{"Dokumente.jnl", "Positionen.jnl"}));

    const std::string whole = ReadAll(fs_, name);
    for (size_t at = 0; at < whole.size(); ++at) {
        WriteAll(fs_, name, whole.substr(0, at));
        ASSERT_EQ(ReadCommitRecord(fs_, name).State, TZadCommitRecordState::kDamaged) << at;
        std::string flipped = whole;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
        WriteAll(fs_, name, flipped);
        ASSERT_EQ(ReadCommitRecord(fs_, name).State, TZadCommitRecordState::kDamaged) << at;
    }
    TZadCommitRecord deleted(&fs_, "");
    deleted.AddJournal("t.jnl");
    deleted.Write(false);
    deleted.Delete();
    EXPECT_TRUE(deleted.IsDeleted());
    EXPECT_EQ(ReadCommitRecord(fs_, deleted.Name()).State, TZadCommitRecordState::kGone);
    EXPECT_TRUE(CommitRecordGone(fs_, deleted.Name()));

    // Journals elsewhere are refused before anything is written.
    TZadCommitRecord other(&fs_, "");
    for (const char* journal : {"..\\t.jnl", "sub\\t.jnl", "/tmp/t.jnl", "C:t.jnl", ".."}) {
        EXPECT_THROW(other.AddJournal(journal), EZadPageManager) << journal;
    }
    TZadPageJournal journal(&fs_, "t.jnl");
    EXPECT_THROW(journal.NameCommitRecord("..\\x.cmt"), EZadPageManager);
}

// The commit record decides a journal that names it: there, whole or
// damaged, the journal is put back; gone, the commit point was passed and
// the journal is deleted unread. The record goes with the last journal
// that names it, also when it is damaged and cannot tell its journals.
TEST_F(CommitRecordTest, TheRecordDecidesAndGoesWithItsLastJournal) {
    enum class Record { kWhole, kDamaged, kGone };
    for (const Record state : {Record::kWhole, Record::kDamaged, Record::kGone}) {
        SCOPED_TRACE(static_cast<int>(state));
        storagetest::WriteScenarioFiles(fs_);
        storagetest::PutFile(fs_, "u.dat", storagetest::Pages(4, 2, storagetest::kScenarioTile));
        const AnsiString record = DieAfterThePages();
        scenario_.clients.clear();
        if (state == Record::kDamaged) {
            WriteAll(fs_, record, ReadAll(fs_, record).substr(0, 10));
        } else if (state == Record::kGone) {
            ASSERT_TRUE(fs_.DeleteFile(record));
        }

        if (state == Record::kGone) {
            EXPECT_EQ(RestorePageJournal(fs_, "t.jnl"), TZadJournalRestore::kDiscarded);
            EXPECT_EQ(RestorePageJournal(fs_, "u.jnl"), TZadJournalRestore::kDiscarded);
            EXPECT_EQ(Snapshot(), written_);
        } else {
            EXPECT_EQ(RestorePageJournal(fs_, "t.jnl"), TZadJournalRestore::kRestored);
            EXPECT_TRUE(Exists(record)) << "u.jnl still needs it";
            EXPECT_EQ(RestorePageJournal(fs_, "u.jnl"), TZadJournalRestore::kRestored);
            EXPECT_EQ(Snapshot(), before_);
        }
        EXPECT_FALSE(Exists(record));
        EXPECT_FALSE(Exists("t.jnl"));
        EXPECT_FALSE(Exists("u.jnl"));
    }
}

// A loss of power may keep a record whose journals lost their names (none
// of its pages had been written). No table's recovery meets it; a look at
// the folder's records deletes it, whole or damaged, and leaves a record
// that a journal still names.
TEST_F(CommitRecordTest, ARecordNoJournalNamesGoesAtALookAtTheFolder) {
    const AnsiString record = DieAfterThePages();
    scenario_.clients.clear();
    ReleaseCommitRecords(fs_, "");
    EXPECT_TRUE(Exists(record)) << "its journals name it";

    ASSERT_TRUE(fs_.DeleteFile("t.jnl"));
    ReleaseCommitRecords(fs_, "");
    EXPECT_TRUE(Exists(record)) << "u.jnl names it";
    ASSERT_TRUE(fs_.DeleteFile("u.jnl"));
    ReleaseCommitRecords(fs_, "");
    EXPECT_FALSE(Exists(record));

    AnsiString damaged;
    {
        TZadCommitRecord left(&fs_, "");
        left.AddJournal("t.jnl");
        left.Write(false);
        damaged = left.Name();
    }
    WriteAll(fs_, damaged, ReadAll(fs_, damaged).substr(0, 10));
    ReleaseCommitRecords(fs_, "");
    EXPECT_FALSE(Exists(damaged));
    EXPECT_EQ(Snapshot(), written_);
}

// Names in planted files: a journal naming a record outside its folder is
// damaged (kept, nothing written back); a record naming journals outside
// its folder is damaged, and deciding about it reads the folder's own
// journals only. Nothing outside the folder is read for a decision,
// written or deleted.
TEST_F(CommitRecordTest, PlantedNamesReachNothingOutsideTheFolder) {
    std::ofstream(dir_.File("x.cmt")) << "outside record";
    const std::string image(16, 'X');
    for (const std::string& record :
         {std::string("..\\x.cmt"), root_ + "x.cmt", std::string("..")}) {
        SCOPED_TRACE(record);
        WriteAll(
            fs_, "t.jnl",
            storagetest::BuildJournal(kPageJournalRecordVersion, "t.dat", 32768, 0, image, record));
        EXPECT_EQ(RestorePageJournal(fs_, "t.jnl"), TZadJournalRestore::kDamaged);
        EXPECT_TRUE(Exists("t.jnl"));
        EXPECT_EQ(Snapshot(), before_);
        EXPECT_EQ(ReadOutside(dir_.File("x.cmt")), "outside record");
    }

    // A record listing a journal outside the folder (its CRC right), and
    // the record's journal in the folder with a flipped image byte: the
    // record is damaged, so it counts as there; the journal is damaged and
    // kept, and so is the record it names. Once that journal is gone (taken
    // away by hand), the record goes with the next decision.
    AnsiString plain;
    {
        TZadCommitRecord planted(&fs_, "");
        planted.AddJournal("t.jnl");
        planted.Write(false);
        plain = planted.Name();
    }
    std::string bytes = ReadAll(fs_, plain);
    const std::string own = "\x05t.jnl";
    const std::string foreign = "\x05..\\tj";
    bytes.replace(bytes.find(own), own.size(), foreign);
    const size_t covered = bytes.size() - 4;
    TzfMemory::WriteInteger(bytes.data(), covered,
                            static_cast<int32_t>(Crc32(bytes.data(), covered)));
    WriteAll(fs_, plain, bytes);
    std::ofstream(dir_.File("tj")) << "outside journal";
    EXPECT_EQ(ReadCommitRecord(fs_, plain).State, TZadCommitRecordState::kDamaged);
    std::string journal =
        storagetest::BuildJournal(kPageJournalRecordVersion, "t.dat", 32768, 0, image, plain);
    journal[kPageJournalHeaderSize + kPageJournalImageHead] ^= 0x10;
    WriteAll(fs_, "t.jnl", journal);
    EXPECT_EQ(RestorePageJournal(fs_, "t.jnl"), TZadJournalRestore::kDamaged);
    EXPECT_TRUE(Exists(plain));
    ASSERT_TRUE(fs_.DeleteFile("t.jnl"));
    ReleaseCommitRecord(fs_, plain);
    EXPECT_FALSE(Exists(plain));
    EXPECT_EQ(ReadOutside(dir_.File("tj")), "outside journal");
    EXPECT_EQ(Snapshot(), before_);
}
