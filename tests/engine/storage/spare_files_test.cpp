#include "engine/storage/spare_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/os_file_system.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

class SpareFilesTest : public ::testing::Test {
protected:
    SpareFilesTest() { NewFileSystem(); }

    void NewFileSystem() {
        fs_ = std::make_unique<TzfOSFileSystem>();
        fs_->SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string()));
    }
    std::string Get(const std::string& name) {
        std::ifstream in(dir_.File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> Spares() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (IsSpareFileName(entry.path().filename().string()))
                names.push_back(entry.path().filename());
        }
        return names;
    }
    static ino_t Inode(int fd) {
        struct stat st {};
        return fstat(fd, &st) == 0 ? st.st_ino : 0;
    }
    // A journal's life at a commit: written unnamed, named with its bytes
    // synced, deleted at the commit point, closed.
    int32_t Journal(const char* name, const std::string& bytes, bool closeIt = true) {
        const int32_t h = fs_->CreateUnnamedFile(name);
        EXPECT_GE(h, 0);
        EXPECT_EQ(fs_->WriteAt(h, bytes.data(), 0, static_cast<int32_t>(bytes.size())),
                  static_cast<int32_t>(bytes.size()));
        EXPECT_TRUE(fs_->PublishFile(h, name, static_cast<int64_t>(bytes.size()), true, true));
        EXPECT_EQ(Get(name), bytes);
        if (closeIt) {
            EXPECT_TRUE(fs_->DeleteHeldFile(h, name));
            fs_->CloseFile(h);
        }
        return h;
    }

    testsupport::TempDir dir_;
    std::unique_ptr<TzfOSFileSystem> fs_;
};

}  // namespace

TEST(SpareFileNames, OnlyTheSparePatternCounts) {
    EXPECT_TRUE(IsSpareFileName("Spare_0123456789abcdef.zsp"));
    for (const char* other :
         {"Spare_0123456789ABCDEF.zsp", "Spare_0123456789abcde.zsp", "Spare_0123456789abcdef.jnl",
          "Kunden.zsp", "Commit_0123456789abcdef.cmt", "Spare_0123456789abcdeg.zsp"}) {
        EXPECT_FALSE(IsSpareFileName(other)) << other;
    }
}

TEST_F(SpareFilesTest, AJournalGoesToASpareAndComesBackOnlyOnceItsRenameIsDurable) {
    const int32_t first = fs_->CreateUnnamedFile("A.jnl");
    const ino_t inode = Inode(first);
    ASSERT_EQ(fs_->WriteAt(first, "old images", 0, 10), 10);
    ASSERT_TRUE(fs_->PublishFile(first, "A.jnl", 10, true, true));
    ASSERT_TRUE(fs_->DeleteHeldFile(first, "A.jnl"));
    fs_->CloseFile(first);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("A.jnl")));
    const std::vector<std::string> spares = Spares();
    ASSERT_EQ(spares.size(), 1u);
    EXPECT_EQ(Get(spares[0]), "old images");

    // No sync of the folder since the rename: the disk may still show the
    // spare at "A.jnl", so the next journal is a new file.
    const int32_t second = fs_->CreateUnnamedFile("A.jnl");
    EXPECT_NE(Inode(second), inode);
    EXPECT_EQ(Get(spares[0]), "old images");
    ASSERT_EQ(fs_->WriteAt(second, "second", 0, 6), 6);
    ASSERT_TRUE(fs_->PublishFile(second, "A.jnl", 6, true, true));  // syncs the folder

    // Now the spare is taken, written over, cut to the new bytes when named,
    // and renamed to its new name.
    const int32_t third = fs_->CreateUnnamedFile("B.jnl");
    EXPECT_EQ(Inode(third), inode);
    ASSERT_EQ(fs_->WriteAt(third, "new", 0, 3), 3);
    // Never over a file at the name.
    EXPECT_FALSE(fs_->PublishFile(third, "A.jnl", 3, true, true));
    ASSERT_TRUE(fs_->PublishFile(third, "B.jnl", 3, true, true));
    EXPECT_EQ(Get("B.jnl"), "new");
    EXPECT_EQ(Get("A.jnl"), "second");
    EXPECT_TRUE(Spares().empty());

    // A journal left at its name (a failed commit) is closed, not kept.
    fs_->CloseFile(third);
    EXPECT_EQ(Get("B.jnl"), "new");
    EXPECT_TRUE(fs_->DeleteHeldFile(second, "A.jnl"));
    fs_->CloseFile(second);
    ASSERT_TRUE(fs_->SyncFolder(-1, "A.jnl"));
    const int32_t fourth = fs_->CreateUnnamedFile("C.jnl");
    EXPECT_NE(Inode(fourth), inode);
    fs_->CloseFile(fourth);

    // The file system takes its spares with it; the journal stays.
    fs_.reset();
    EXPECT_TRUE(Spares().empty());
    EXPECT_EQ(Get("B.jnl"), "new");
}

TEST_F(SpareFilesTest, ASpareIsCutToWhatItsNewUseWroteWhateverEarlierUsesLeft) {
    Journal("A.jnl", "0123456789");
    ASSERT_TRUE(fs_->SyncFolder(-1, "A.jnl"));
    // A use that ended before its journal was named (a failed commit) wrote
    // more than the spare's last journal held.
    int32_t h = fs_->CreateUnnamedFile("A.jnl");
    ASSERT_EQ(fs_->WriteAt(h, "abcdefghijklmnop", 0, 16), 16);
    fs_->CloseFile(h);
    ASSERT_EQ(Spares().size(), 1u);
    // The next journal has the length of the last one named, yet its file
    // holds only its own bytes; then a shorter one, then a longer one.
    for (const std::string bytes : {"ABCDEFGHIJ", "xyz", "0123456789abcdefghij"}) {
        SCOPED_TRACE(bytes);
        const ino_t before = Inode(h);
        h = Journal("A.jnl", bytes, false);
        EXPECT_EQ(Inode(h), before);
        EXPECT_EQ(fs_->GetFileSize(h), static_cast<int64_t>(bytes.size()));
        ASSERT_TRUE(fs_->DeleteHeldFile(h, "A.jnl"));
        fs_->CloseFile(h);
        ASSERT_TRUE(fs_->SyncFolder(-1, "A.jnl"));
    }
    // A file that grew after it was named (a creation mark appends to
    // itself); the next use of its spare names as many bytes as it first
    // had, and holds none of the appended ones.
    h = Journal("A.zcr", "mark", false);
    ASSERT_EQ(fs_->WriteAt(h, "+appended", 4, 9), 9);
    ASSERT_TRUE(fs_->DeleteHeldFile(h, "A.zcr"));
    fs_->CloseFile(h);
    ASSERT_TRUE(fs_->SyncFolder(-1, "A.zcr"));
    h = Journal("B.zcr", "next", false);
    EXPECT_EQ(Get("B.zcr"), "next");
    fs_->CloseFile(h);
}

TEST_F(SpareFilesTest, ACommitOfSeveralFilesReusesItsSparesEveryOtherCommit) {
    // Journals and a record per commit, the folder synced once the journals
    // have their names: the files of one commit are free for the next but one.
    std::vector<ino_t> made;
    for (int commit = 0; commit < 6; ++commit) {
        std::vector<int32_t> handles;
        for (const char* name : {"T1.jnl", "T2.jnl", "Commit_1.cmt"}) {
            const int32_t h = fs_->CreateUnnamedFile(name);
            ASSERT_GE(h, 0);
            const std::string bytes = std::string(name) + std::to_string(commit);
            ASSERT_EQ(fs_->WriteAt(h, bytes.data(), 0, static_cast<int32_t>(bytes.size())),
                      static_cast<int32_t>(bytes.size()));
            ASSERT_TRUE(fs_->PublishFile(h, name, static_cast<int64_t>(bytes.size()), true, false));
            handles.push_back(h);
            if (std::find(made.begin(), made.end(), Inode(h)) == made.end())
                made.push_back(Inode(h));
        }
        ASSERT_TRUE(fs_->SyncFolder(handles[0], "T1.jnl"));
        EXPECT_EQ(Get("T2.jnl"), "T2.jnl" + std::to_string(commit));
        for (size_t i = 0; i < handles.size(); ++i) {
            ASSERT_TRUE(fs_->DeleteHeldFile(
                handles[i], i == 2 ? "Commit_1.cmt" : (i == 0 ? "T1.jnl" : "T2.jnl")));
            fs_->CloseFile(handles[i]);
        }
    }
    EXPECT_EQ(made.size(), 6u);
    EXPECT_EQ(Spares().size(), 6u);
}

TEST_F(SpareFilesTest, SparesOfADeadProcessAreDeletedAndALiveOnesKept) {
    const std::string dead = "Spare_00000000000000aa.zsp";
    const std::string live = "Spare_00000000000000bb.zsp";
    std::ofstream(dir_.File(dead)) << "dead";
    std::ofstream(dir_.File(live)) << "live";
    std::ofstream(dir_.File("Kunden.zsq")) << "other";
    // A live process holds its spares' sharing marks.
    const int holder = open(dir_.File(live).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    struct flock mark {};
    mark.l_type = F_RDLCK;
    mark.l_whence = SEEK_SET;
    mark.l_start = kShareLockBase;
    mark.l_len = 4;
    ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &mark), 0);

    Journal("A.jnl", "images");
    EXPECT_FALSE(std::filesystem::exists(dir_.File(dead)));
    EXPECT_TRUE(std::filesystem::exists(dir_.File(live)));
    EXPECT_TRUE(std::filesystem::exists(dir_.File("Kunden.zsq")));
    // The folder is swept once: a spare left later stays until the next
    // file system comes.
    std::ofstream(dir_.File(dead)) << "dead";
    Journal("B.jnl", "images");
    EXPECT_TRUE(std::filesystem::exists(dir_.File(dead)));
    close(holder);
    NewFileSystem();
    Journal("C.jnl", "images");
    EXPECT_FALSE(std::filesystem::exists(dir_.File(dead)));
    EXPECT_FALSE(std::filesystem::exists(dir_.File(live)));
    EXPECT_EQ(Spares().size(), 1u);  // C's
}
