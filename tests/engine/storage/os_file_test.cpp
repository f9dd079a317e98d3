/*
 * Checks file-region locks, file sizing, the per-thread error code and the tick counter against
 * real descriptors in a temporary folder. The lock tests open one path twice, because two opens in
 * the same process then stand in for two users of the file. Ranges are half-open, so 10, 20 covers
 * bytes 10 to 19. Each test opens its own descriptors and closes them itself.
 */
#include "engine/storage/os_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/rtl/exceptions.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

class OsFileTest : public ::testing::Test {
protected:
    int Open() {
        // The first call creates the file and later ones open the same one, each with an open file
        // description of its own.
        const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        return fd;
    }

    testsupport::TempDir dir_;
    // Built from dir_, so it must stay declared after it.
    std::string path_ = dir_.File("locks.dat");
};

}  // namespace

TEST_F(OsFileTest, TwoOpensOfOneFileExcludeEachOther) {
    const int a = Open();
    const int b = Open();
    ASSERT_TRUE(LockFileRegion(a, 10, 20));
    EXPECT_FALSE(LockFileRegion(b, 10, 20));
    EXPECT_FALSE(LockFileRegion(b, 19, 21));  // overlaps the last byte
    EXPECT_TRUE(LockFileRegion(b, 20, 21));   // the range ends before byte 20
    EXPECT_TRUE(UnlockFileRegion(a, 10, 20));
    EXPECT_TRUE(LockFileRegion(b, 10, 20));
    EXPECT_FALSE(LockFileRegion(a, 15, 16));
    EXPECT_TRUE(CloseFileHandle(b));  // closing drops b's locks
    EXPECT_TRUE(LockFileRegion(a, 15, 16));
    EXPECT_TRUE(CloseFileHandle(a));
}

TEST_F(OsFileTest, OneHandleCannotLockARangeTwice) {
    const int a = Open();
    ASSERT_TRUE(LockFileRegion(a, 0, 4));
    EXPECT_FALSE(LockFileRegion(a, 0, 4));
    EXPECT_FALSE(LockFileRegion(a, 2, 3));
    EXPECT_FALSE(UnlockFileRegion(a, 0, 2));  // unlock names the range as locked
    // Bytes 4 to 7 begin just past the held range, so there is no lock to release.
    EXPECT_FALSE(UnlockFileRegion(a, 4, 8));
    EXPECT_TRUE(UnlockFileRegion(a, 0, 4));
    EXPECT_FALSE(UnlockFileRegion(a, 0, 4));
    EXPECT_TRUE(LockFileRegion(a, 0, 4));
    EXPECT_TRUE(CloseFileHandle(a));
}

TEST_F(OsFileTest, EmptyRangeIsRefusedNotTakenAsWholeFile) {
    const int a = Open();
    const int b = Open();
    EXPECT_FALSE(LockFileRegion(a, 5, 5));
    EXPECT_EQ(GetLastOSError(), EINVAL);
    EXPECT_FALSE(LockFileRegion(a, 6, 5));
    // Succeeds only if neither refused call left a lock behind; in fcntl a length of 0 would reach
    // to the end of the file.
    EXPECT_TRUE(LockFileRegion(b, 0, 100));
    CloseFileHandle(a);
    CloseFileHandle(b);
}

TEST_F(OsFileTest, LocksHeldAcrossThreads) {
    const int a = Open();
    const int b = Open();
    ASSERT_TRUE(LockFileRegion(a, 768, 778));
    // Starts as true, so the check passes only if the thread stored a refusal.
    bool grantedElsewhere = true;
    std::thread([&] { grantedElsewhere = LockFileRegion(b, 770, 771); }).join();
    EXPECT_FALSE(grantedElsewhere);
    CloseFileHandle(a);
    CloseFileHandle(b);
}

TEST_F(OsFileTest, SizeAndTruncate) {
    const int fd = Open();
    ASSERT_EQ(write(fd, "0123456789", 10), 10);
    EXPECT_EQ(GetFileSize64(fd), 10);
    EXPECT_TRUE(TruncateFileAt(fd, 4));
    EXPECT_EQ(GetFileSize64(fd), 4);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 4);  // the position stays at the new end
    EXPECT_TRUE(TruncateFileAt(fd, 5000));
    EXPECT_EQ(GetFileSize64(fd), 5000);
    EXPECT_FALSE(TruncateFileAt(fd, -1));
    EXPECT_TRUE(CloseFileHandle(fd));

    try {
        GetFileSize64(fd);  // closed
        // Returns from the test when nothing was thrown.
        FAIL();
    } catch (const rtl::EOSError& e) {
        EXPECT_EQ(GetLastOSError(), EBADF);
        EXPECT_EQ(e.Message(),
                  "Windows cannot determine file size (" + std::to_string(EBADF) + ").");
    }
}

TEST(LastOSError, BelongsToTheThread) {
    SetLastOSError(42);
    // Neither 0 nor 42, so a 0 seen later came from the new thread.
    int seen = -1;
    std::thread([&] { seen = GetLastOSError(); }).join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(GetLastOSError(), 42);
    SetLastOSError(0);
}

TEST(TickCount, AdvancesWithSleep) {
    const uint32_t before = TickCount();
    SleepMilliseconds(20);
    Delay(1);
    // Unsigned subtraction survives a counter wrap: from 4294967290 to 15 gives 21.
    EXPECT_GE(static_cast<uint32_t>(TickCount() - before), 20u);
}
