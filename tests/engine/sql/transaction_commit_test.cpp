// A transaction over several tables reaches the files in one step: the
// order of its file calls around the commit record, failures before the
// commit point (every table as before, the next transaction goes through),
// a write-back that fails too (the record stays for whoever restores), and
// journals and records planted in the folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/local_session.h"
#include "engine/storage/commit_record.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_journal.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/spare_files.h"
#include "tests/engine/sql/document_rows.h"
#include "tests/engine/storage/helper/journal_scenario.h"
#include "tests/support/child_process.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::FaultFileSystem;
using testsupport::FsCall;
using testsupport::FsCallInfo;
using zad::TZadLocalSession;

const std::string kHelper = TABLE_CRASH_HELPER;

std::string FileOf(const std::string& name) {
    const size_t cut = name.find_last_of("\\/");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// A write into one of the table's own files (not its journal, undo log,
// lock or moves file).
bool IsPageWrite(const FsCallInfo& call, const std::string& table) {
    const std::string file = FileOf(call.Name);
    return call.Kind == FsCall::kWrite && file.rfind(table, 0) == 0 && !file.ends_with(".jnl") &&
           !file.ends_with(".tra") && !file.ends_with(".net") && !file.ends_with(".mov");
}

class TransactionCommitTest : public ::testing::Test {
protected:
    using Contents = std::map<std::string, std::string>;

    void SetUp() override {
        root_ = rtl::Utf8ToCp1252(dir_.path().string());
        TZadLocalSession maker;
        maker.Open(44);
        maker.SetLocation(root_);
        ASSERT_EQ(maker.OpenDatabase(), 0);
        ASSERT_EQ(documents::MakeTables(maker, 2), 0);
        maker.Close();
    }
    void TearDown() override { CloseSession(); }

    // A session of the two tables over a file system that fails what a
    // test chooses.
    void OpenSession(uint16_t flags = TZadLocalSession::kSystemFlags, size_t opened = 2) {
        auto inner = std::make_unique<zad::TzfOSFileSystem>();
        inner->SetRootDirectory(root_);
        auto owned = std::make_unique<FaultFileSystem>(std::move(inner));
        fs_ = owned.get();
        zad::GetPageManager().AddFileSystem(rtl::AnsiToWide(root_), std::move(owned));
        session_ = std::make_unique<TZadLocalSession>();
        session_->Open(45);
        session_->SetLocation(root_);
        ASSERT_EQ(session_->OpenDatabase(), 0);
        tables_ = documents::OpenTables(*session_, 2, flags);
        ASSERT_EQ(tables_.List.size(), opened);
    }
    // The file system goes with the session.
    void CloseSession() {
        if (session_ != nullptr) session_->Close();
        session_.reset();
        fs_ = nullptr;
    }

    int Documents() {
        int n = -1;
        EXPECT_EQ(documents::CheckDocuments(tables_, n), "");
        return n;
    }
    // Journals and commit records in the folder.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (zad::IsSpareFileName(entry.path().filename().string())) continue;
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".jnl") || name.ends_with(".cmt")) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The tables' own files, without lock, moves and undo files.
    Contents TableFiles() const {
        Contents files;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (zad::IsSpareFileName(entry.path().filename().string())) continue;
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".net") || name.ends_with(".mov") || name.ends_with(".tra") ||
                name.ends_with(".jnl") || name.ends_with(".cmt")) {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            files[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }

    testsupport::TempDir dir_;
    zad::AnsiString root_;
    FaultFileSystem* fs_ = nullptr;
    std::unique_ptr<TZadLocalSession> session_;
    documents::Tables tables_;
};

}  // namespace

// The changing calls of a commit over two tables, in order: both journals,
// then the record naming them, then the pages, then the record's deletion
// (the commit point), then the journals. With secure flush or without, the
// journals and the record are synced (the record with its folder) before
// the first page, every file before the commit point, the folder after it:
// a commit survives a loss of power whole. A transaction over one table
// writes no record.
TEST_F(TransactionCommitTest, ACommitOverTwoTablesTurnsOnTheRecordsDeletion) {
    for (const bool synced : {false, true}) {
        SCOPED_TRACE(synced ? "synced" : "plain");
        OpenSession(TZadLocalSession::kSystemFlags | (synced ? 0x200 : 0));
        const int n = Documents() + 1;
        fs_->SetRecording(true);
        ASSERT_EQ(documents::SaveDocument(*session_, tables_, n), 0);
        fs_->SetRecording(false);
        std::vector<std::string> calls;
        for (const std::string& line : fs_->Recorded()) {
            const size_t kind = line.find(' ') + 1;
            const size_t name = line.find(' ', kind) + 1;
            std::string file = FileOf(line.substr(name));
            if (file.starts_with("Commit_")) file = "record";
            calls.push_back(line.substr(kind, name - kind) + file);
        }
        const auto at = [&](const std::string& call) {
            return std::find(calls.begin(), calls.end(), call) - calls.begin();
        };
        const auto last = [&](const std::string& prefix) {
            ptrdiff_t found = -1;
            for (size_t i = 0; i < calls.size(); ++i) {
                if (calls[i].rfind(prefix, 0) == 0) found = static_cast<ptrdiff_t>(i);
            }
            return found;
        };
        const ptrdiff_t end = static_cast<ptrdiff_t>(calls.size());
        ASSERT_LT(at("write record"), end);
        EXPECT_LT(at("write Dokumente.jnl"), at("create record"));
        EXPECT_LT(at("write Positionen.jnl"), at("create record"));
        EXPECT_LT(at("write record"), at("write Dokumente.dat"));
        EXPECT_LT(at("write record"), at("write Positionen.dat"));
        EXPECT_LT(last("write Positionen!"), at("delete record"));
        EXPECT_LT(last("write Dokumente!"), at("delete record"));
        EXPECT_LT(at("delete record"), at("delete Dokumente.jnl"));
        EXPECT_LT(at("delete record"), at("delete Positionen.jnl"));
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "write record"), 1);
        EXPECT_LT(at("sync Dokumente.jnl"), at("write record"));
        EXPECT_LT(at("sync Positionen.jnl"), at("write record"));
        EXPECT_LT(at("sync record"), at("write Dokumente.dat"));
        EXPECT_LT(last("sync Positionen!"), at("delete record"));
        // The folder, synced through a journal still open.
        EXPECT_LT(at("delete record"), last("sync Dokumente.jnl"));
        EXPECT_LT(last("sync Dokumente.jnl"), at("delete Dokumente.jnl"));
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
        EXPECT_EQ(Documents(), n);

        // One table written: its own flush, as ever.
        const int64_t start = fs_->ChangingCalls();
        fs_->SetRecording(true);
        ASSERT_EQ(session_->StartTransaction(), 0);
        ASSERT_EQ(tabletest::UpdateRow(tables_.At(0), 1, documents::DocumentRow(1)), 0);
        ASSERT_EQ(session_->EndTransaction(true), 0);
        fs_->SetRecording(false);
        for (const std::string& line : fs_->Recorded()) {
            if (std::stoll(line) > start) {
                EXPECT_EQ(line.find("Commit_"), std::string::npos) << line;
            }
        }
        CloseSession();
    }
}

// A page write of the second table fails, at every one in turn: the commit
// answers the failure and both tables, in the session and in the files, are
// as before the transaction; nothing is left behind, and the next
// transaction goes through.
TEST_F(TransactionCommitTest, AFailedPageWriteLeavesEveryTableAsBefore) {
    OpenSession();
    for (int k = 1;; ++k) {
        SCOPED_TRACE("page write " + std::to_string(k));
        const int n = Documents();
        const Contents before = TableFiles();
        int writes = 0;
        fs_->FailWhen([&](const FsCallInfo& call) {
            return IsPageWrite(call, "Positionen") && ++writes == k;
        });
        const int16_t saved = documents::SaveDocument(*session_, tables_, n + 1);
        fs_->FailWhen({});
        if (writes < k) {
            // Past the last page write: the commit went through.
            EXPECT_EQ(saved, 0);
            EXPECT_EQ(Documents(), n + 1);
            EXPECT_GT(k, 2);
            break;
        }
        EXPECT_EQ(saved, -3);
        EXPECT_EQ(session_->GetServices()->LastErrorCode, -3);
        EXPECT_EQ(Documents(), n);
        EXPECT_TRUE(TableFiles() == before);
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
        ASSERT_EQ(documents::SaveDocument(*session_, tables_, n + 1), 0);
        EXPECT_EQ(Documents(), n + 1);
        if (HasFailure()) return;
    }
}

// The same failure, and putting the first table back fails too: its
// journal and the record stay, and its brackets fail while the files are in
// doubt. Whoever puts the journal back finds both tables as before: the
// session itself once the files can be written again, or (the session gone
// first) a fresh process.
TEST_F(TransactionCommitTest, AFailedWriteBackKeepsTheRecordForWhoeverRestores) {
    for (int k = 1;; ++k) {
        SCOPED_TRACE("page write " + std::to_string(k));
        OpenSession();
        const int n = Documents();
        const Contents before = TableFiles();
        int writes = 0;
        bool failed = false;
        fs_->FailWhen([&](const FsCallInfo& call) {
            if (IsPageWrite(call, "Positionen") && ++writes == k) return failed = true;
            return failed && IsPageWrite(call, "Dokumente");
        });
        const int16_t saved = documents::SaveDocument(*session_, tables_, n + 1);
        if (!failed) {
            EXPECT_EQ(saved, 0);
            fs_->FailWhen({});
            EXPECT_GT(k, 2);
            break;
        }
        EXPECT_EQ(saved, -3);
        const std::vector<std::string> left = Leftovers();
        ASSERT_EQ(left.size(), 2u);
        EXPECT_TRUE(left[0].starts_with("Commit_")) << left[0];
        EXPECT_EQ(left[1], "Dokumente.jnl");
        EXPECT_EQ(tables_.At(0).BeginRead(), -3);

        if (k % 2 == 1) {
            fs_->FailWhen({});
            EXPECT_EQ(Documents(), n);
            CloseSession();
        } else {
            CloseSession();
            testsupport::ChildProcess reader(kHelper,
                                             {dir_.path().string(), "reader", "0", "0", "15", "2"});
            ASSERT_EQ(reader.ReadLine(), "ready");
            reader.WriteLine("check");
            EXPECT_EQ(reader.ReadLine(), "ok " + std::to_string(n));
        }
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
        EXPECT_TRUE(TableFiles() == before);
        if (HasFailure()) return;
    }
}

// Files planted in the folder: a journal naming a commit record of another
// folder, a record naming a journal whose image fails its CRC, a record
// without any journal. The tables refuse to open with the damage error,
// nothing outside the folder is touched, and no planted journal is
// followed: both are damage, kept for inspection with the record one of
// them names. The record no journal names decides nothing and goes at the
// database's open. (Records naming journals outside their folder are the
// storage tests'.)
TEST_F(TransactionCommitTest, PlantedRecordsAndJournalsTouchNothingOutside) {
    const std::string other = dir_.path().filename().string() + "_x";
    const std::filesystem::path outside = dir_.path().parent_path() / other;
    std::filesystem::create_directory(outside);
    std::ofstream(outside / "x.cmt") << "outside record";
    const Contents before = TableFiles();
    const std::string image(16, 'X');
    const auto size = static_cast<int64_t>(before.at("Dokumente.dat").size());

    zad::TzfOSFileSystem fs;
    fs.SetRootDirectory(root_);
    // Written and closed.
    const auto plant = [&](const char* journal) {
        zad::TZadCommitRecord record(&fs, "");
        record.AddJournal(journal);
        record.Write(false);
        return record.Name();
    };
    const zad::AnsiString named = plant("Positionen.jnl");
    const zad::AnsiString alone = plant("Weg.jnl");
    std::ofstream(dir_.File("Dokumente.jnl"), std::ios::binary)
        << storagetest::BuildJournal(zad::kPageJournalRecordVersion, "Dokumente.dat", size, 0,
                                     image, "..\\" + other + "\\x.cmt");
    std::string damaged = storagetest::BuildJournal(zad::kPageJournalRecordVersion,
                                                    "Positionen.dat", size, 0, image, named);
    damaged[zad::kPageJournalHeaderSize + zad::kPageJournalImageHead] ^= 0x10;
    std::ofstream(dir_.File("Positionen.jnl"), std::ios::binary) << damaged;

    // Both journals are damage (a record outside the folder, an image that
    // fails its check): the first table reports it and does not open, and
    // nothing is written back.
    OpenSession(TZadLocalSession::kSystemFlags, 0);
    EXPECT_EQ(session_->GetServices()->LastErrorCode, -2);
    CloseSession();
    EXPECT_TRUE(TableFiles() == before);
    std::vector<std::string> kept = {"Dokumente.jnl", "Positionen.jnl", named};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Leftovers(), kept);
    EXPECT_FALSE(std::filesystem::exists(dir_.File(alone)));
    std::ifstream record(outside / "x.cmt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(record), {}), "outside record");
    std::filesystem::remove_all(outside);
}

// A transaction over tables of two folders commits folder by folder, each
// as one step. A page write failing in the second folder is told by the
// commit itself (it was told by the table's next write bracket): that
// folder's table is as before and takes the next transaction at once, while
// the first folder's stays committed.
TEST_F(TransactionCommitTest, AFailureInTheSecondFolderIsToldAtTheCommit) {
    std::filesystem::create_directory(dir_.path() / "Archiv");
    OpenSession();
    zad::TZadNamedDefs keys;
    keys.Add(std::make_unique<zad::TZadCandidateKeyDef>("", 1, "Nr"));
    zad::TZadFieldSpecList specs(3);
    const char* names[] = {"Nr", "Name", "Notiz"};
    const int16_t types[] = {zad::kColumnLongInt, zad::kColumnString, zad::kColumnMemo};
    for (size_t c = 0; c < 3; ++c) {
        specs[c].Name = names[c];
        specs[c].Type = types[c];
    }
    specs[1].Parameter = 20;
    ASSERT_EQ(session_->CreateTable("Archiv\\Weiter", "", nullptr, 1, &keys, nullptr, nullptr,
                                    specs, 1000, 5, {}, 1),
              0);
    const int16_t slot = session_->OpenTable("Archiv\\Weiter", zad::WideString(), 0,
                                             TZadLocalSession::kSystemFlags);
    ASSERT_GT(slot, 0);
    auto& archive =
        *dynamic_cast<zad::TZadTable*>(session_->GetRelation(static_cast<uint16_t>(slot)));
    zad::TZadTable& documents = tables_.At(0);
    const int n = documents.GetRecordCount();

    for (const bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "failing" : "again");
        int writes = 0;
        fs_->FailWhen([&](const FsCallInfo& call) {
            return fail && IsPageWrite(call, "Weiter") && ++writes == 1;
        });
        ASSERT_EQ(session_->StartTransaction(), 0);
        const int m = documents.GetRecordCount() + 1;
        ASSERT_EQ(tabletest::AppendRow(documents, documents::DocumentRow(m)), m);
        ASSERT_EQ(tabletest::AppendRow(archive, documents::DocumentRow(1)), 1);
        EXPECT_EQ(session_->EndTransaction(true), fail ? -3 : 0);
        if (fail) EXPECT_EQ(session_->GetServices()->LastErrorCode, -3);
        fs_->FailWhen({});
        EXPECT_EQ(archive.GetRecordCount(), fail ? 0 : 1);
        EXPECT_EQ(documents.GetRecordCount(), m);
        // Nothing left to tell later.
        ASSERT_EQ(archive.BeginWrite(), 0);
        archive.EndWrite();
    }
    EXPECT_EQ(documents.GetRecordCount(), n + 2);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}
