/*
 * Checks that TzfOSFileSystem keeps Windows file rules on Linux: sharing modes, byte locks, error
 * numbers, and names that ignore case and take either slash. The fixture roots a file system in a
 * temporary folder, while Put and Get reach the same files through standard streams, so the bytes
 * are checked independently. Most calls report failure by their return value and leave the reason
 * in GetLastErrorCode; the size calls throw. Later tests confine the file system to folders or
 * plant symbolic links, and check what is refused, logged and left untouched.
 */
#include "engine/storage/os_file_system.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/engine_log.h"
#include "engine/storage/os_error.h"
#include "platform/rtl/exceptions.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

class OsFileSystemTest : public ::testing::Test {
protected:
    // Names handed to the file system are in code page 1252, while the path of the temporary
    // folder is UTF-8, so the root has to be converted.
    OsFileSystemTest() { fs_.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string())); }

    void Put(const std::string& name, const std::string& bytes) {
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before the next call looks at the file.
        std::ofstream(dir_.File(name), std::ios::binary) << bytes;
    }
    std::string Get(const std::string& name) {
        // A missing file also yields an empty string. Where the difference matters, a test has to
        // check for the file's existence as well.
        std::ifstream in(dir_.File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Declared before fs_, so the folder exists when the constructor sets the root and outlives
    // the file system.
    testsupport::TempDir dir_;
    TzfOSFileSystem fs_;
};

}  // namespace

TEST_F(OsFileSystemTest, ReadsAndWritesAtOffsets) {
    const int32_t h = fs_.CreateFile("data.dat");
    ASSERT_GE(h, 0);
    // The offset comes before the count. Writing at 6 into an empty file leaves a gap of six
    // bytes, which the next write fills.
    EXPECT_EQ(fs_.WriteAt(h, "world", 6, 5), 5);
    EXPECT_EQ(fs_.WriteAt(h, "hello ", 0, 6), 6);
    EXPECT_EQ(fs_.GetFileSize(h), 11);
    char buf[16] = {};
    EXPECT_EQ(fs_.ReadAt(h, buf, 0, 11), 11);
    EXPECT_STREQ(buf, "hello world");
    EXPECT_EQ(fs_.ReadAt(h, buf, 6, 16), 5);  // short at the end of the file
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorSuccess);
    // A position that cannot be set gives 0 bytes and an error code, not -1.
    EXPECT_EQ(fs_.ReadAt(h, buf, -1, 4), 0);  // the position cannot be set
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorNegativeSeek);
    EXPECT_EQ(fs_.WriteAt(h, buf, -1, 4), 0);
    // The end is reached when the offset equals the size: 10 of 11 is still inside, 11 is not.
    EXPECT_FALSE(fs_.IsEndOfFile(h, 10));
    EXPECT_TRUE(fs_.IsEndOfFile(h, 11));

    fs_.SetFileSize(h, 100);  // never grows the file
    EXPECT_EQ(fs_.GetFileSize(h), 11);
    fs_.SetFileSize(h, 5);
    EXPECT_EQ(fs_.GetFileSize(h), 5);
    fs_.CloseFile(h);
    EXPECT_EQ(Get("data.dat"), "hello");

    // A file that another handle holds is not emptied by a new CreateFile.
    const int32_t held = fs_.OpenFile("data.dat", kOpenRead | kShareDenyNone);
    // Another spelling of the same file. Sharing has to be checked before the file is emptied, or
    // "hello" would be lost although the call fails.
    EXPECT_EQ(fs_.CreateFile("DATA.DAT"), -1);
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorSharingViolation);
    EXPECT_EQ(Get("data.dat"), "hello");
    fs_.CloseFile(held);
    const int32_t again = fs_.CreateFile("DATA.DAT");  // resolves to data.dat and empties it
    ASSERT_GE(again, 0);
    fs_.CloseFile(again);
    EXPECT_EQ(Get("data.dat"), "");
    // On a file system that tells case apart, a second file would show that the name had not been
    // resolved.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "DATA.DAT"));
}

TEST_F(OsFileSystemTest, ARunOfPiecesLandsAsItsJoinedBytes) {
    // More pieces than one call of the system takes, of many lengths, one empty.
    std::vector<std::string> texts;
    std::vector<TzfWritePiece> pieces;
    std::string joined;
    // Lengths run from 0 to 16 and start over, so pieces 0, 17, 34 and so on are empty. The
    // letters change from piece to piece, so a lost or misplaced piece alters the joined text.
    for (int i = 0; i < 2500; ++i) {
        texts.emplace_back(static_cast<size_t>(i % 17), static_cast<char>('a' + i % 26));
    }
    // A loop of its own, because the pieces point into the strings: while texts was still growing,
    // it could move short strings and leave those pointers dangling.
    for (const std::string& text : texts) {
        pieces.push_back({text.data(), static_cast<int32_t>(text.size())});
        joined += text;
    }
    const int32_t h = fs_.CreateFile("run.dat");
    ASSERT_GE(h, 0);
    // Puts three bytes in front, so that the run has to honour its start offset of 3.
    ASSERT_EQ(fs_.WriteAt(h, "xyz", 0, 3), 3);
    EXPECT_EQ(fs_.WriteRunAt(h, pieces.data(), static_cast<int32_t>(pieces.size()), 3),
              static_cast<int32_t>(joined.size()));
    EXPECT_EQ(fs_.WriteRunAt(h, pieces.data(), 1, -1), 0);
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorNegativeSeek);
    fs_.CloseFile(h);
    EXPECT_EQ(Get("run.dat"), "xyz" + joined);

    const int32_t reading = fs_.OpenFile("run.dat", kOpenRead | kShareDenyNone);
    ASSERT_GE(reading, 0);
    // A handle open for reading only fails with -1, unlike the negative position above, which
    // gives 0.
    EXPECT_EQ(fs_.WriteRunAt(reading, pieces.data(), 3, 0), -1);
    fs_.CloseFile(reading);

    // A file system that only knows single writes (the compound file) takes
    // the base's run: every piece a write of its own, the run stopping at
    // the first that fails.
    class Watched : public TzfOSFileSystem {
    public:
        int32_t WriteAt(int32_t handle, const void* buffer, int64_t offset,
                        int32_t count) override {
            // The third write fails, and the counter shows afterwards whether a fourth was tried.
            if (++writes == 3) return -1;
            return TzfOSFileSystem::WriteAt(handle, buffer, offset, count);
        }
        int32_t WriteRunAt(int32_t handle, const TzfWritePiece* pieces, int32_t count,
                           int64_t offset) override {
            // Names the base class to get past the override in TzfOSFileSystem. The base's run
            // then comes back to the counting WriteAt above.
            return TzfFileSystem::WriteRunAt(handle, pieces, count, offset);
        }
        int writes = 0;
    };
    Watched watched;
    watched.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string()));
    const int32_t w = watched.OpenFile("run.dat", kOpenReadWrite | kShareDenyNone);
    ASSERT_GE(w, 0);
    const TzfWritePiece four[] = {{"AB", 2}, {"CD", 2}, {"EF", 2}, {"GH", 2}};
    // "AB" and "CD" are written, "EF" fails and "GH" is not tried. The run reports the 4 bytes
    // that got through, not an error.
    EXPECT_EQ(watched.WriteRunAt(w, four, 4, 0), 4);
    EXPECT_EQ(watched.writes, 3);
    watched.CloseFile(w);
    // The file began with "xyzbccdd": three leading bytes, then pieces of one, two and three
    // letters. The first four bytes are replaced and the rest stay.
    EXPECT_EQ(Get("run.dat").substr(0, 8), "ABCDccdd");
}

TEST_F(OsFileSystemTest, ARunOfPiecesIsReadAsItsJoinedBytes) {
    std::string joined;
    for (int i = 0; i < 3000; ++i) joined += static_cast<char>('a' + i % 26);
    Put("run.dat", joined);
    // More pieces than one call of the system takes, the last reaching past
    // the file's end: the bytes as far as the file goes, in order.
    std::vector<std::string> buffers(1500, std::string(2, '-'));
    // 1499 buffers of 2 bytes take the 2998 bytes that follow offset 2, so the last buffer starts
    // right at the file's end and has to keep its dashes.
    buffers.back().assign(10, '-');
    std::vector<TzfReadPiece> pieces;
    for (std::string& buffer : buffers) {
        pieces.push_back({buffer.data(), static_cast<int32_t>(buffer.size())});
    }
    const int32_t h = fs_.OpenFile("run.dat", kOpenRead | kShareDenyNone);
    ASSERT_GE(h, 0);
    EXPECT_EQ(fs_.ReadRunAt(h, pieces.data(), static_cast<int32_t>(pieces.size()), 2), 2998);
    std::string read;
    for (const std::string& buffer : buffers) read += buffer;
    EXPECT_EQ(read.substr(0, 2998), joined.substr(2));
    EXPECT_EQ(read.substr(2998), std::string(10, '-'));
    // Starting past the end of the 3000 bytes is no error, just 0 bytes.
    EXPECT_EQ(fs_.ReadRunAt(h, pieces.data(), 2, 5000), 0);
    fs_.CloseFile(h);

    // A file system that only knows single reads takes the base's run:
    // every piece a read of its own; one that fails fails the run (never a
    // short read, which would stand for the file's end).
    class Watched : public TzfOSFileSystem {
    public:
        int32_t ReadAt(int32_t handle, void* buffer, int64_t offset, int32_t count) override {
            // Counting starts at 1, so the default fail of 0 matches no read.
            if (++reads == fail) return -1;
            return TzfOSFileSystem::ReadAt(handle, buffer, offset, count);
        }
        int32_t ReadRunAt(int32_t handle, const TzfReadPiece* pieces, int32_t count,
                          int64_t offset) override {
            return TzfFileSystem::ReadRunAt(handle, pieces, count, offset);
        }
        int reads = 0;
        int fail = 0;
    };
    Watched watched;
    watched.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string()));
    const int32_t w = watched.OpenFile("run.dat", kOpenRead | kShareDenyNone);
    ASSERT_GE(w, 0);
    EXPECT_EQ(watched.ReadRunAt(w, pieces.data(), 3, 0), 6);
    EXPECT_EQ(watched.reads, 3);
    EXPECT_EQ(buffers[2], "ef");
    // The first run used reads 1 to 3, so read 5 is the second piece of the next run. The whole
    // run gives -1 although its first piece succeeded, whereas a write run reports the bytes
    // already done.
    watched.fail = 5;
    EXPECT_EQ(watched.ReadRunAt(w, pieces.data(), 3, 0), -1);
    watched.CloseFile(w);
}

TEST_F(OsFileSystemTest, SizeFailuresRaiseTheirMessages) {
    const int32_t h = fs_.CreateFile("x.dat");
    // Closed on purpose, so that the number names no open file. The 6 in the message is the
    // Windows code for an invalid handle.
    fs_.CloseFile(h);
    try {
        fs_.GetFileSize(h);
        // Reached only if the call did not throw.
        FAIL();
    } catch (const rtl::EOSError& e) {
        EXPECT_EQ(e.Message(), "Windows cannot determine file size (6).");
    }
    try {
        fs_.SetFileSize(h, 0);
        FAIL();
    } catch (const rtl::EInOutError& e) {
        EXPECT_EQ(e.Message(), "Cannot set end of of file");
    }
}

TEST_F(OsFileSystemTest, EveryHandleIsCloseOnExec) {
    const int32_t created = fs_.CreateFile("a.dat");
    ASSERT_GE(created, 0);
    // The handle is the descriptor itself, so fcntl can ask about it directly. Without the flag, a
    // program started by this process would inherit the open file.
    EXPECT_NE(fcntl(created, F_GETFD) & FD_CLOEXEC, 0);
    // Created files are held exclusively, as Windows creates them.
    EXPECT_EQ(fs_.OpenFile("a.dat", kOpenRead | kShareDenyNone), -1);
    fs_.CloseFile(created);
    const int32_t opened = fs_.OpenFile("a.dat", kOpenRead | kShareDenyNone);
    ASSERT_GE(opened, 0);
    EXPECT_NE(fcntl(opened, F_GETFD) & FD_CLOEXEC, 0);
    fs_.CloseFile(opened);
}

TEST_F(OsFileSystemTest, SharingModesAsWindowsKeepsThem) {
    Put("t.dat", "x");
    struct Case {
        int32_t first;
        int32_t second;
        bool secondOpens;
    };
    const int32_t rw = kOpenReadWrite, r = kOpenRead;
    // Both opens have to agree: the second may ask only for what the first shares, and the first
    // must not already have what the second denies. Read with deny-write, then read-write, fails
    // on the first rule; read-write, then read with deny-write, fails on the second. Two
    // write-only handles get along with deny-read because neither reads.
    const Case cases[] = {
        {rw | kShareDenyNone, rw | kShareDenyNone, true},
        {rw | kShareDenyNone, r | kShareDenyNone, true},
        {r | kShareExclusive, r | kShareDenyNone, false},
        {r | kShareDenyNone, r | kShareExclusive, false},
        {rw | kShareExclusive, r | kShareDenyNone, false},
        {r | kShareDenyWrite, r | kShareDenyNone, true},
        {r | kShareDenyWrite, rw | kShareDenyNone, false},
        {rw | kShareDenyNone, r | kShareDenyWrite, false},
        {r | kShareDenyNone, r | kShareDenyWrite, true},
        {r | kShareDenyWrite, r | kShareDenyWrite, true},
        {rw | kShareDenyWrite, r | kShareDenyNone, true},
        {rw | kShareDenyWrite, rw | kShareDenyWrite, false},
        {r | kShareDenyRead, rw | kShareDenyNone, false},
        {kOpenWrite | kShareDenyRead, kOpenWrite | kShareDenyNone, true},
    };
    for (const Case& c : cases) {
        const int32_t a = fs_.OpenFile("t.dat", c.first);
        ASSERT_GE(a, 0) << c.first;
        const int32_t b = fs_.OpenFile("t.dat", c.second);
        EXPECT_EQ(b >= 0, c.secondOpens) << c.first << " then " << c.second;
        if (b >= 0) {
            fs_.CloseFile(b);
        } else {
            EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorSharingViolation);
        }
        fs_.CloseFile(a);
        // Closing the first handle drops its marks.
        const int32_t after = fs_.OpenFile("t.dat", c.second);
        // The second mode opens on its own, so a refusal above came from the first handle and not
        // from the mode itself.
        EXPECT_GE(after, 0);
        fs_.CloseFile(after);
    }
}

TEST_F(OsFileSystemTest, OpenFailuresInWindowsNumbering) {
    std::filesystem::create_directory(dir_.path() / "folder");
    struct Case {
        const char* name;
        int32_t mode;
        int32_t error;
    };
    // A missing file and a missing folder on the way have different codes. The last two rows name
    // a folder on purpose: a valid mode would give access denied there, so invalid parameter shows
    // that the mode is judged first.
    const Case cases[] = {
        {"missing.dat", kOpenRead | kShareDenyNone, kWinErrorFileNotFound},
        {"nofolder/missing.dat", kOpenRead | kShareDenyNone, kWinErrorPathNotFound},
        {"folder", kOpenRead | kShareDenyNone, kWinErrorAccessDenied},
        {"folder", kOpenReadWrite | kShareDenyNone, kWinErrorAccessDenied},
        {"folder", 3, kWinErrorInvalidParameter},
        {"folder", 0x50, kWinErrorInvalidParameter},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fs_.OpenFile(c.name, c.mode), -1) << c.name;
        EXPECT_EQ(fs_.GetLastErrorCode(), c.error) << c.name << " " << c.mode;
    }
    EXPECT_EQ(fs_.CreateFile("nofolder/new.dat"), -1);
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorPathNotFound);
}

TEST_F(OsFileSystemTest, ByteLocksBetweenHandles) {
    Put("l.dat", "x");
    // Both handles belong to one process, yet their locks have to conflict. Classic POSIX record
    // locks are held per process and would let the second one through.
    const int32_t a = fs_.OpenFile("l.dat", kOpenReadWrite | kShareDenyNone);
    const int32_t b = fs_.OpenFile("l.dat", kOpenReadWrite | kShareDenyNone);
    EXPECT_EQ(fs_.LockRegion(a, true, 0, 4), 1);
    // Starts at 3, inside the region held from 0. A conflict returns 0, while a handle that may
    // not take the lock gives a negative result further down.
    EXPECT_EQ(fs_.LockRegion(b, true, 3, 4), 0);
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorLockViolation);
    EXPECT_EQ(fs_.LockRegion(a, true, 0, 4), 0);  // the same handle twice, as on Windows
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorLockViolation);
    EXPECT_EQ(fs_.UnlockRegion(a, true, 0, 4), 1);
    // Unlocking a region that is no longer held is an error of its own.
    EXPECT_EQ(fs_.UnlockRegion(a, true, 0, 4), 0);
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorNotLocked);
    EXPECT_EQ(fs_.LockRegion(b, true, 3, 4), 1);

    // Only the low 32 bits of each bound count.
    const int64_t high = int64_t{1} << 32;
    EXPECT_EQ(fs_.LockRegion(a, true, high + 10, high + 11), 1);
    // 4294967306 keeps only its low 32 bits, which is 10, so this lock meets the one just taken,
    // and the small numbers release it as well.
    EXPECT_EQ(fs_.LockRegion(b, true, 10, 11), 0);
    EXPECT_EQ(fs_.UnlockRegion(a, true, 10, 11), 1);

    // An exclusive lock needs a handle open for writing; a shared one does
    // not, and shared locks exclude only exclusive ones.
    const int32_t reader = fs_.OpenFile("l.dat", kOpenRead | kShareDenyNone);
    EXPECT_LT(fs_.LockRegion(reader, true, 100, 101), 0);
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorInvalidHandle);
    EXPECT_EQ(fs_.LockRegion(reader, false, 100, 101), 1);
    EXPECT_EQ(fs_.LockRegion(b, false, 100, 101), 1);
    // Two handles hold the region shared, and both have to let go before the exclusive lock
    // succeeds further down.
    EXPECT_EQ(fs_.LockRegion(a, true, 100, 101), 0);
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorLockViolation);
    EXPECT_EQ(fs_.LockRegion(reader, false, 100, 101), 0);  // the same handle twice
    EXPECT_EQ(fs_.UnlockRegion(reader, false, 100, 101), 1);
    EXPECT_EQ(fs_.UnlockRegion(b, false, 100, 101), 1);
    EXPECT_EQ(fs_.LockRegion(a, true, 100, 101), 1);
    for (const int32_t h : {a, b, reader}) fs_.CloseFile(h);
}

TEST_F(OsFileSystemTest, FindsFilesByMask) {
    Put("Kunden.dat", "12345");
    Put("Lieferanten.dat", "1");
    Put("Kunden.ind", "1");
    std::filesystem::create_directory(dir_.path() / "Ordner.dat");

    // Runs a complete search. Names go into a set because the order in which a folder lists its
    // entries is not part of the check.
    auto findAll = [&](const AnsiString& pattern, int32_t attributes) {
        std::set<std::string> names;
        TzfFindFileRec rec;
        for (bool found = fs_.FindFirst(pattern, attributes, rec); found;
             found = fs_.FindNext(rec)) {
            names.insert(rec.Name);
        }
        // The code after the loop tells two endings apart: nothing matched at all, or the matches
        // ran out.
        EXPECT_EQ(fs_.GetLastErrorCode(),
                  names.empty() ? kWinErrorFileNotFound : kWinErrorNoMoreFiles);
        fs_.FindClose(rec);
        return names;
    };
    // Without the directory attribute the folder Ordner.dat is left out. With it, folders are
    // added to the files rather than replacing them.
    EXPECT_EQ(findAll("*.dat", 0), (std::set<std::string>{"Kunden.dat", "Lieferanten.dat"}));
    EXPECT_EQ(findAll("*.DAT", kFindAttrDirectory),
              (std::set<std::string>{"Kunden.dat", "Lieferanten.dat", "Ordner.dat"}));
    EXPECT_EQ(findAll("KUNDEN.*", 0), (std::set<std::string>{"Kunden.dat", "Kunden.ind"}));
    EXPECT_EQ(findAll("*.txt", 0), std::set<std::string>{});

    TzfFindFileRec rec;
    ASSERT_TRUE(fs_.FindFirst("kunden.dat", 0, rec));
    EXPECT_EQ(rec.Name, "Kunden.dat");
    EXPECT_EQ(rec.Size, 5);
    EXPECT_EQ(rec.Attr & kFindAttrDirectory, 0);
    // The top seven bits count years from 1980, so 2020 is 40. The cast to unsigned matters from
    // 2044 on, when the count reaches 64 and sets the sign bit.
    EXPECT_GE(static_cast<uint32_t>(rec.Time) >> 25, 2020u - 1980u);  // the year field
    fs_.FindClose(rec);

    EXPECT_FALSE(fs_.FindFirst("Fehlt/*.dat", 0, rec));
    // The folder in the pattern is missing, which is a different code from a folder without a
    // match.
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorPathNotFound);
    fs_.FindClose(rec);

    EXPECT_TRUE(FileSystemFileExists(fs_, "KUNDEN.DAT"));
    EXPECT_FALSE(FileSystemFileExists(fs_, "Ordner.dat"));  // a folder
    EXPECT_FALSE(FileSystemFileExists(fs_, "Fehlt.dat"));
}

TEST_F(OsFileSystemTest, FoldersCreateAndRemove) {
    EXPECT_TRUE(fs_.CreateDir("Neu"));
    EXPECT_FALSE(fs_.CreateDir("NEU"));  // resolves to the existing one
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorAlreadyExists);
    EXPECT_FALSE(fs_.CreateDir("Fehlt/Neu"));
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorPathNotFound);
    Put("Neu/x.dat", "x");
    // The folder still holds x.dat, so it is refused and stays.
    EXPECT_FALSE(fs_.RemoveDir("neu"));
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorDirNotEmpty);
    // Backslash, folder case and file case all differ from the disk, and the name still resolves
    // to Neu/x.dat.
    EXPECT_TRUE(fs_.DeleteFile("neu\\X.DAT"));
    EXPECT_TRUE(fs_.RemoveDir("neu"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "Neu"));
}

TEST_F(OsFileSystemTest, OpenFilesAreNeitherDeletedNorRenamed) {
    Put("a.dat", "a");
    Put("b.dat", "b");
    const int32_t h = fs_.OpenFile("a.dat", kOpenRead | kShareDenyNone);
    // Even a handle that denies nothing to others blocks deleting and renaming.
    EXPECT_FALSE(fs_.DeleteFile("a.dat"));
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorSharingViolation);
    EXPECT_FALSE(fs_.RenameFile("a.dat", "c.dat"));
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorSharingViolation);
    fs_.CloseFile(h);

    EXPECT_FALSE(fs_.RenameFile("a.dat", "b.dat"));  // never replaces
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorAlreadyExists);
    EXPECT_EQ(Get("b.dat"), "b");
    // The new name resolves to the file itself, which must not count as an existing target.
    EXPECT_TRUE(fs_.RenameFile("a.dat", "A.DAT"));  // a change of case only
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "A.DAT"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "a.dat"));
    // The file is now A.DAT on disk; the old spelling still finds it.
    EXPECT_TRUE(fs_.RenameFile("a.dat", "c.dat"));
    EXPECT_EQ(Get("c.dat"), "a");
    EXPECT_TRUE(fs_.DeleteFile("C.dat"));
    EXPECT_FALSE(fs_.DeleteFile("c.dat"));
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorFileNotFound);
}

TEST_F(OsFileSystemTest, NamesResolveBelowTheRoot) {
    std::filesystem::create_directories(dir_.path() / "db" / "Tabellen");
    Put("db/Tabellen/Kunden.dat", "k");
    Put("top.dat", "t");
    // A file system of its own, rooted two folders below the temporary one, so that names can
    // climb above the root.
    TzfOSFileSystem fs;
    const AnsiString root = rtl::Utf8ToCp1252((dir_.path() / "db" / "Tabellen").string());
    fs.SetRootDirectory(root);
    EXPECT_EQ(fs.GetRootPath(), root);
    EXPECT_EQ(fs.FullName("Kunden.dat"), root + "/Kunden.dat");
    // The leading dot is dropped and the backslash turned, so both spellings give one full name.
    EXPECT_EQ(fs.FullName(".\\Kunden.dat"), root + "/Kunden.dat");
    // Two steps up from db/Tabellen reach top.dat; a root alone does not keep names below it.
    EXPECT_TRUE(FileSystemFileExists(fs, "..\\..\\TOP.DAT"));
    EXPECT_EQ(fs.FullName("/abs/x.dat"), "/abs/x.dat");

    // Sibling files are named from the spelling on disk.
    EXPECT_EQ(fs.ResolveFileName("KUNDEN.DAT"), root + "/Kunden.dat");
    // No such file exists, so the spelling asked for is kept.
    EXPECT_EQ(fs.ResolveFileName("kunden.net"), root + "/kunden.net");

    // The operating system's expansion ignores the root.
    EXPECT_EQ(fs.ExpandFileName("/x/../y.dat"), "/y.dat");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // A relative name is completed from the working directory of the process, not from the root
    // set above.
    EXPECT_EQ(fs.ExpandFileName("y.dat"), rtl::Utf8ToCp1252(cwd) + "/y.dat");
}

TEST_F(OsFileSystemTest, IsSameFileNoticesAReplacedFile) {
    const int32_t h = fs_.CreateFile("k.net");
    EXPECT_TRUE(fs_.IsSameFile(h, "K.NET"));
    // Goes straight to the system, because the file system's own DeleteFile refuses a file that is
    // open.
    ASSERT_EQ(unlink(dir_.File("k.net").c_str()), 0);  // as another process may
    EXPECT_FALSE(fs_.IsSameFile(h, "k.net"));
    Put("k.net", "new");
    // The handle still holds the old file, so the new one under the same name has to be told apart
    // by identity and not by name.
    EXPECT_FALSE(fs_.IsSameFile(h, "k.net"));
    fs_.CloseFile(h);
}

TEST_F(OsFileSystemTest, AnUnnamedFileIsLinkedOnceAndItsHandleForgottenAtClose) {
    const int32_t journal = fs_.CreateUnnamedFile("A.jnl");
    ASSERT_GE(journal, 0);
    // The six bytes written here are the length passed to PublishFile below. Until then the file
    // has no name in the folder.
    ASSERT_EQ(fs_.WriteAt(journal, "images", 0, 6), 6);
    ASSERT_TRUE(fs_.PublishFile(journal, "A.jnl", 6, true, true));
    EXPECT_EQ(Get("A.jnl"), "images");
    // Named now: a second name would need it at its work name.
    EXPECT_FALSE(fs_.PublishFile(journal, "B.jnl", 6, false, false));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("B.jnl")));
    EXPECT_TRUE(fs_.SyncFolder(journal, "A.jnl"));
    EXPECT_TRUE(fs_.SyncFolder(journal, "A.jnl"));  // the folder kept open
    // Removes the name while the handle is still open, which DeleteFile would refuse.
    ASSERT_TRUE(fs_.DeleteHeldFile(journal, "A.jnl"));
    fs_.CloseFile(journal);

    // The number of a closed unnamed file, given to a file at a work name,
    // is renamed (not linked beside its work name).
    const int32_t unnamed = fs_.CreateUnnamedFile("C.jnl");
    ASSERT_GE(unnamed, 0);
    fs_.CloseFile(unnamed);
    const int32_t work = fs_.CreateFile("C.jn~");
    // The system gives out the lowest free descriptor, so the number just closed comes back.
    // Without this match, the steps below would not show whether the mark of an unnamed file
    // outlives its handle.
    ASSERT_EQ(work, unnamed);
    ASSERT_EQ(fs_.WriteAt(work, "work", 0, 4), 4);
    ASSERT_TRUE(fs_.PublishFile(work, "C.jnl", 4, false, true));
    EXPECT_EQ(Get("C.jnl"), "work");
    // A rename takes the work name away; linking would have left both names.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("C.jn~")));
    fs_.CloseFile(work);
}

TEST_F(OsFileSystemTest, ConfinedNamesStayInTheirFolders) {
    std::filesystem::create_directories(dir_.File("daten/Firma"));
    std::filesystem::create_directories(dir_.File("privat"));
    Put("daten/Firma/a.dat", "a");
    Put("fremd.dat", "f");
    const std::string root = rtl::Utf8ToCp1252(dir_.path().string());
    fs_.SetRootDirectory(root + "/daten/Firma");
    // The second call adds a folder and does not replace the first: files are created below both
    // of them.
    fs_.ConfineTo(root + "/daten");
    fs_.ConfineTo(root + "/privat");

    // Inside: relative, absolute, another spelling of the folder.
    int32_t h = fs_.OpenFile("a.dat", kOpenRead);
    EXPECT_GE(h, 0);
    fs_.CloseFile(h);
    // Differs in case from the confined folder and still counts as inside, since the name resolves
    // to daten.
    h = fs_.CreateFile(root + "/DATEN/neu.dat");
    EXPECT_GE(h, 0);
    fs_.CloseFile(h);
    h = fs_.CreateFile(root + "/privat/t.dat");
    EXPECT_GE(h, 0);
    fs_.CloseFile(h);

    // Outside, or climbing: refused with 5 whatever the operation.
    TzfFindFileRec rec;
    // "daten/../fremd.dat" begins inside and climbs out, "sub/.." passes through a folder that
    // does not exist, and "privatx" merely starts with the same letters as "privat", so the
    // comparison has to end at a folder boundary.
    for (const std::string& name : {root + "/fremd.dat", std::string("../../fremd.dat"),
                                    std::string("sub/../../../fremd.dat"), root + "/daten/../fremd.dat",
                                    std::string("/etc/passwd"), root + "/privatx/t.dat"}) {
        SCOPED_TRACE(name);
        EXPECT_LT(fs_.OpenFile(name, kOpenRead), 0);
        EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorAccessDenied);
        EXPECT_LT(fs_.CreateFile(name), 0);
        EXPECT_FALSE(fs_.DeleteFile(name));
        // The source lies inside, so the refusal comes from the target alone; a.dat must still be
        // there afterwards.
        EXPECT_FALSE(fs_.RenameFile("a.dat", name));
        EXPECT_FALSE(fs_.CreateDir(name + "d"));
        EXPECT_FALSE(fs_.FindFirst(name, 0, rec));
    }
    EXPECT_EQ(Get("fremd.dat"), "f");
    EXPECT_TRUE(std::filesystem::exists(dir_.File("daten/Firma/a.dat")));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("privatx")));
}

// A link inside a confined folder leads nowhere: not to a folder or a file
// outside, not where it leads nowhere, not even to a file inside. Every
// operation through it or at it is refused with 5, RefusedLink names it,
// and nothing outside is read, made, renamed or deleted. Deleting or
// renaming the link itself takes the link.
TEST_F(OsFileSystemTest, AConfinedFileSystemFollowsNoLink) {
    std::filesystem::create_directories(dir_.File("daten/Firma"));
    std::filesystem::create_directories(dir_.File("fremd"));
    Put("daten/Firma/a.dat", "a");
    Put("fremd/geheim.dat", "geheim");
    // A relative target counts from the folder that holds the link, so "../../fremd" leads from
    // daten/Firma to the fremd folder beside daten.
    const auto plant = [&](const std::string& name, const std::string& target) {
        std::filesystem::create_symlink(target, dir_.File("daten/Firma/" + name));
    };
    plant("aussen", "../../fremd");
    plant("geheim.dat", "../../fremd/geheim.dat");
    plant("weg", "../../nirgends");
    plant("innen.dat", "a.dat");
    const std::string root = rtl::Utf8ToCp1252(dir_.path().string());
    fs_.SetRootDirectory(root + "/daten/Firma");
    fs_.ConfineTo(root + "/daten");
    std::vector<std::string> logged;
    // The call returns the former sink, which is put back at the end of the test because the
    // lambda refers to a local vector.
    const TEngineLogSink saved =
        SetEngineLogSink([&](std::string_view line) { logged.emplace_back(line); });

    struct Case {
        const char* name;
        const char* link;  // the link met on the way, or at the name
    };
    // "AUSSEN" is asked for in another case, yet the link is reported as spelled on disk. "weg"
    // leads nowhere, and "innen.dat" points at a file inside and is refused all the same.
    const Case cases[] = {
        {"aussen/geheim.dat", "aussen"}, {"aussen/neu.dat", "aussen"}, {"AUSSEN/geheim.dat", "aussen"},
        {"weg/neu.dat", "weg"},          {"geheim.dat", "geheim.dat"}, {"weg", "weg"},
        {"innen.dat", "innen.dat"},
    };
    TzfFindFileRec rec;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnsiString link = root + "/daten/Firma/" + c.link;
        EXPECT_LT(fs_.OpenFile(c.name, kOpenRead | kShareDenyNone), 0);
        EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorAccessDenied);
        EXPECT_EQ(fs_.RefusedLink(), link);
        EXPECT_LT(fs_.CreateFile(c.name), 0);
        EXPECT_EQ(fs_.RefusedLink(), link);
        // With something appended, even a link to a plain file is met on the way and not at the
        // end of the name.
        EXPECT_LT(fs_.CreateUnnamedFile(std::string(c.name) + "/x.jnl"), 0);
        EXPECT_FALSE(fs_.Reaches(c.name));
        EXPECT_FALSE(fs_.CreateDir(std::string(c.name) + "/d"));
        EXPECT_FALSE(fs_.FindFirst(std::string(c.name) + "/*.*", 0, rec));
        EXPECT_FALSE(fs_.RenameFile("a.dat", std::string(c.name) + "/a.dat"));
        EXPECT_FALSE(fs_.DeleteFile(std::string(c.name) + "/geheim.dat"));
        // Searches the lines of earlier rows too, since three rows share the link aussen and the
        // list is not cleared between them.
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const std::string& line) {
            return line.find(link) != std::string::npos && line.find("symbolic link") != std::string::npos;
        }));
    }
    EXPECT_EQ(Get("fremd/geheim.dat"), "geheim");
    // One entry, the file put there at the start, means that nothing was created through a link.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.File("fremd")),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("nirgends")));
    EXPECT_TRUE(std::filesystem::exists(dir_.File("daten/Firma/a.dat")));

    // What lies inside without a link is reached; a link itself is renamed
    // and deleted, not what it leads to.
    EXPECT_TRUE(fs_.Reaches("a.dat"));
    const int32_t h = fs_.OpenFile("a.dat", kOpenRead | kShareDenyNone);
    EXPECT_GE(h, 0);
    fs_.CloseFile(h);
    // After a successful open the name of the last refused link is gone.
    EXPECT_EQ(fs_.RefusedLink(), "");
    // A search in a folder that contains links still works; it is refused only when the way to the
    // folder passes through one.
    ASSERT_TRUE(fs_.FindFirst("*.dat", 0, rec));
    fs_.FindClose(rec);
    EXPECT_TRUE(fs_.RenameFile("geheim.dat", "verweis.dat"));
    EXPECT_TRUE(fs_.DeleteFile("verweis.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("daten/Firma/verweis.dat")));
    EXPECT_EQ(Get("fremd/geheim.dat"), "geheim");
    SetEngineLogSink(saved);
}

// The folders on a name's way are entered once, by descriptor: a folder
// that another process swaps for a link to a folder outside while the
// confined file system opens, makes and deletes files in it is never
// followed. The swap runs beside every call (an exchange of the folder
// and the link in one rename).
TEST_F(OsFileSystemTest, AFolderSwappedForALinkIsNeverFollowed) {
    std::filesystem::create_directories(dir_.File("daten/unter"));
    std::filesystem::create_directories(dir_.File("fremd"));
    Put("daten/unter/t.dat", "innen");
    Put("fremd/t.dat", "GEHEIM");
    // The target counts from daten, so it is the fremd folder. The exchange below puts this link
    // under the name "unter" and the real folder under "tausch".
    std::filesystem::create_symlink("../fremd", dir_.File("daten/tausch"));
    const std::string root = rtl::Utf8ToCp1252(dir_.path().string());
    fs_.SetRootDirectory(root + "/daten");
    fs_.ConfineTo(root + "/daten");
    // Discards log lines, since rounds that meet the link are expected to be refused.
    const TEngineLogSink saved = SetEngineLogSink([](std::string_view) {});

    // Swaps until the rounds are over, however they end.
    struct TSwapper {
        std::atomic<bool> stop{false};
        std::atomic<int> swaps{0};
        std::thread thread;
        // Called at the end of the rounds and again by the destructor; the joinable test makes the
        // second call harmless. The destructor is needed because a failed ASSERT leaves the test
        // early, and destroying a running std::thread ends the program.
        void Stop() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
        ~TSwapper() { Stop(); }
    } swapper;
    std::atomic<int>& swaps = swapper.swaps;
    swapper.thread = std::thread([&] {
        const std::string a = dir_.File("daten/unter");
        const std::string b = dir_.File("daten/tausch");
        while (!swapper.stop.load()) {
            // The exchange is one step for the system, so "unter" is at any moment either the
            // folder or the link and not missing in between.
            if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
        }
    });
    int opened = 0;
    int made = 0;
    constexpr int kRounds = 2000;
    for (int i = 0; i < kRounds; ++i) {
        // A failed open is a normal outcome, as the link may stand there at that moment. Only a
        // successful one is checked, and it has to show the inner file.
        const int32_t h = fs_.OpenFile("unter/t.dat", kOpenRead | kShareDenyNone);
        if (h >= 0) {
            char bytes[8] = {};
            // Asks for 6 bytes and expects 5: "innen" has five letters and "GEHEIM" six, so the
            // wrong file would already show in the count.
            EXPECT_EQ(fs_.ReadAt(h, bytes, 0, 6), 5);
            EXPECT_STREQ(bytes, "innen");
            fs_.CloseFile(h);
            ++opened;
        }
        const int32_t c = fs_.CreateFile("unter/neu.dat");
        if (c >= 0) {
            fs_.CloseFile(c);
            // The result is not checked, because a swap may have come in between. A leftover
            // neu.dat is simply emptied by a later CreateFile.
            fs_.DeleteFile("unter/neu.dat");
            ++made;
        }
        // Stops at the first round in which a file was created on the far side of the link.
        ASSERT_FALSE(std::filesystem::exists(dir_.File("fremd/neu.dat"))) << i;
    }
    swapper.Stop();
    SetEngineLogSink(saved);
    RecordProperty("swaps", swaps.load());
    RecordProperty("opened", opened);
    RecordProperty("made", made);
    // If no open, no creation or no swap had succeeded, the checks above would have passed without
    // testing anything.
    EXPECT_GT(opened, 0);
    EXPECT_GT(made, 0);
    EXPECT_GT(swaps.load(), 0);
    EXPECT_EQ(Get("fremd/t.dat"), "GEHEIM");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.File("fremd")),
                            std::filesystem::directory_iterator()),
              1);
}

// Whoever can write a shared data folder can put a link where the engine
// will write: the engine never opens a link for writing, so it never
// empties, writes or creates the file the link leads to; it can remove the
// link itself. Reading through a link is left as it was.
TEST_F(OsFileSystemTest, NoWriteGoesThroughALink) {
    std::filesystem::create_directories(dir_.File("db"));
    std::filesystem::create_directories(dir_.File("outside"));
    Put("outside/victim", "victim");
    const std::string victim = dir_.File("outside/victim");
    const std::string never = dir_.File("outside/never");
    // No ConfineTo here: refusing to write through a link does not depend on confinement.
    fs_.SetRootDirectory(rtl::Utf8ToCp1252(dir_.File("db")));
    const auto plant = [&](const std::string& name, const std::string& target) {
        // The old entry has to go first, because a link cannot be created under an existing name.
        // Removing a link leaves its target alone.
        std::filesystem::remove(dir_.File("db/" + name));
        std::filesystem::create_symlink(target, dir_.File("db/" + name));
    };
    const auto isLink = [&](const std::string& name) {
        return std::filesystem::is_symlink(dir_.File("db/" + name));
    };
    std::vector<std::string> logged;
    const TEngineLogSink saved =
        SetEngineLogSink([&](std::string_view line) { logged.emplace_back(line); });

    struct Case {
        const char* what;
        std::function<int32_t(const AnsiString&)> open;
    };
    const Case opens[] = {
        {"create", [&](const AnsiString& n) { return fs_.CreateFile(n); }},
        {"read and write", [&](const AnsiString& n) { return fs_.OpenFile(n, kOpenReadWrite | kShareDenyNone); }},
        {"write only", [&](const AnsiString& n) { return fs_.OpenFile(n, kOpenWrite | kShareExclusive); }},
    };
    int n = 0;
    for (const Case& c : opens) {
        // A dangling link matters as well: creating a file through it would bring "never" into
        // being.
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (dangling ? ", dangling link" : ", link"));
            // Three ways of opening times two kinds of link give T1.tra to T6.tra. A fresh name
            // per round means that each link is new to the log.
            const std::string name = "T" + std::to_string(++n) + ".tra";
            plant(name, dangling ? never : victim);
            logged.clear();
            EXPECT_EQ(c.open(name), kInvalidFileHandle);
            EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorAccessDenied);
            EXPECT_EQ(Get("outside/victim"), "victim");
            EXPECT_FALSE(std::filesystem::exists(never));
            // The link itself must not have been replaced by a new file either.
            EXPECT_TRUE(isLink(name));
            // Named once, however often it is tried.
            EXPECT_EQ(c.open(name), kInvalidFileHandle);
            // Two attempts, one line; the list was cleared at the start of the round.
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_NE(logged[0].find(dir_.File("db/" + name)), std::string::npos) << logged[0];
        }
    }

    // An unnamed file is never named over a link.
    plant("T.jnl", never);
    const int32_t unnamed = fs_.CreateUnnamedFile("T.jnl");
    // Succeeds although a link stands at that name, because the name is not taken before
    // PublishFile, which then refuses.
    ASSERT_GE(unnamed, 0);
    EXPECT_EQ(fs_.WriteAt(unnamed, "journal", 0, 7), 7);
    EXPECT_FALSE(fs_.PublishFile(unnamed, "T.jnl", 7, false, false));
    fs_.CloseFile(unnamed);
    EXPECT_FALSE(std::filesystem::exists(never));

    // Reading follows the link, as it always did.
    plant("T.dat", victim);
    const int32_t reader = fs_.OpenFile("T.dat", kOpenRead | kShareDenyNone);
    ASSERT_GE(reader, 0);
    char bytes[6] = {};
    EXPECT_EQ(fs_.ReadAt(reader, bytes, 0, 6), 6);
    EXPECT_EQ(std::string(bytes, 6), "victim");
    // Deleting or renaming the link takes the link, never its target, even
    // while the target is open.
    EXPECT_TRUE(fs_.RenameFile("T.dat", "U.dat"));
    // The new name is still a link, so the rename moved the link itself and did not turn it into a
    // copy of the target.
    EXPECT_TRUE(isLink("U.dat"));
    EXPECT_TRUE(fs_.DeleteFile("U.dat"));
    fs_.CloseFile(reader);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("db/U.dat")));
    // Left over from the first round of the loop: a link that was refused for writing can still be
    // removed.
    EXPECT_TRUE(fs_.DeleteFile("T1.tra"));
    EXPECT_FALSE(isLink("T1.tra"));
    EXPECT_EQ(Get("outside/victim"), "victim");
    SetEngineLogSink(saved);
}
