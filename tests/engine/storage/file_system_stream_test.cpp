/*
 * Checks what a file stream's reads, writes, locks and creations return, and when it gives up or
 * regains its handle. ScriptedFileSystem sits between the stream and a real temporary folder, so a
 * test can make one kind of call fail until it resets the field. StreamTest gives each test a new
 * folder holding s.net, ten digits long. Failures come back as negated kStream codes. Locks decide
 * what follows a failed transfer: a stream without them closes and reopens at its next call, while
 * one that holds any keeps its handle.
 */
#include "engine/storage/file_system_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/storage/encryption.h"
#include "engine/storage/os_error.h"
#include "engine/storage/os_file_system.h"
#include "platform/rtl/exceptions.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

// Denies nothing to others, so several streams can have s.net open at once, as the lock tests
// need.
constexpr uint8_t kShared = kOpenReadWrite | kShareDenyNone;  // 66

// The folder's files, with failures injected on request.
class ScriptedFileSystem : public TzfOSFileSystem {
public:
    int32_t ReadAt(int32_t handle, void* buffer, int64_t offset, int32_t count) override {
        // A count of 0 alone would look like the end of the file; the error set with it is what
        // lets the stream answer kStreamLocked instead of kStreamReadFailed.
        if (failReadWith != 0) {
            SetError(failReadWith);
            return 0;
        }
        return TzfOSFileSystem::ReadAt(handle, buffer, offset, count);
    }
    int32_t WriteAt(int32_t handle, const void* buffer, int64_t offset, int32_t count) override {
        if (failWriteWith != 0) {
            SetError(failWriteWith);
            return -1;
        }
        return TzfOSFileSystem::WriteAt(handle, buffer, offset, count);
    }
    void SetFileSize(int32_t handle, int64_t size) override {
        // This failure is thrown, not returned; SetSize has to turn it into a code for its caller.
        if (failSetSize) throw rtl::EInOutError("Cannot set end of of file");
        TzfOSFileSystem::SetFileSize(handle, size);
    }
    int32_t LockRegion(int32_t handle, bool exclusive, int64_t from, int64_t to) override {
        // Counted before the scripted answer, so refused tries are included and retries can be
        // seen.
        ++lockCalls;
        if (lockAnswer != 1) return lockAnswer;
        return TzfOSFileSystem::LockRegion(handle, exclusive, from, to);
    }

    // Zero passes the call on to the folder; another value becomes the reported error and stays in
    // force until the test sets it back.
    int32_t failReadWith = 0;
    int32_t failWriteWith = 0;
    bool failSetSize = false;
    int32_t lockAnswer = 1;  // 1: ask the folder
    int lockCalls = 0;
};

class StreamTest : public ::testing::Test {
protected:
    StreamTest() {
        // With the root set, the tests can open files by bare names, while Get and the exists
        // checks use full paths.
        fs_.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string()));
        std::ofstream(dir_.File("s.net"), std::ios::binary) << "0123456789";
    }
    // Reads past the stream, straight from the disk. A missing file gives an empty string, just as
    // an empty one does.
    std::string Get(const std::string& name) {
        std::ifstream in(dir_.File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // True when another handle can take byte 0.
    bool Byte0Free() {
        // A stream of its own, because the question is what another user of the file meets. Byte 0
        // is the one Lock() takes.
        TzfFileSystemStream probe(&fs_);
        probe.Open("s.net", kShared);
        const bool locked = probe.IsRegionLocked(0, 1);
        probe.Close();
        return !locked;
    }

    // Declared before fs_, so it is destroyed after it and the folder outlives the file system
    // working in it.
    testsupport::TempDir dir_;
    ScriptedFileSystem fs_;
};

}  // namespace

TEST_F(StreamTest, ShortReadClosesTheHandleAndTheNextCallReopens) {
    TzfFileSystemStream s(&fs_);
    ASSERT_EQ(s.Open("s.net", kShared), 0);
    char buf[32] = {};
    // Twenty bytes are asked of a file of ten: a short read counts as a failure, not as a partial
    // success.
    EXPECT_EQ(s.Read(20, buf, 0, false), -kStreamReadFailed);
    EXPECT_EQ(s.ErrorCode(), kStreamReadFailed);
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(s.GetSize(), 10);  // opened again by name and mode
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(s.Read(4, buf, 6, false), 0);
    EXPECT_EQ(std::string(buf, 4), "6789");
    s.Close();
}

TEST_F(StreamTest, ReadOrWriteMeetingALockGivesNineAndKeepsTheHandle) {
    TzfFileSystemStream s(&fs_);
    ASSERT_EQ(s.Open("s.net", kShared), 0);
    const int32_t handle = s.Handle();
    char buf[4];
    fs_.failReadWith = kWinErrorLockViolation;
    EXPECT_EQ(s.Read(4, buf, 0, false), -kStreamLocked);
    fs_.failReadWith = 0;
    fs_.failWriteWith = kWinErrorLockViolation;
    EXPECT_EQ(s.Write(4, "abcd", 0, false), -kStreamLocked);
    EXPECT_EQ(s.Handle(), handle);
    // Unlike a lock, a full disk makes this stream, which holds no locks, drop its handle.
    fs_.failWriteWith = kWinErrorDiskFull;
    EXPECT_EQ(s.Write(4, "abcd", 0, false), -kStreamWriteFailed);
    EXPECT_FALSE(s.IsOpen());
    fs_.failWriteWith = 0;
    EXPECT_EQ(s.Write(4, "abcd", 0, false), 0);  // reopened
    s.Close();
    // The digits from offset 4 on survive, so reopening did not empty the file.
    EXPECT_EQ(Get("s.net"), "abcd456789");
}

// A lock file's stream holds the header mutex and the session's life-sign
// byte. Closing the handle after a failed read or write would drop both, and
// other processes would take the session for dead.
TEST_F(StreamTest, AStreamHoldingLocksNeverClosesItself) {
    TzfFileSystemStream s(&fs_);
    ASSERT_EQ(s.Open("s.net", kShared), 0);
    ASSERT_TRUE(s.LockRegion(true, 5, 1));  // a life sign
    const int32_t handle = s.Handle();
    char buf[32];
    EXPECT_EQ(s.Read(20, buf, 0, false), -kStreamReadFailed);
    fs_.failWriteWith = kWinErrorDiskFull;
    EXPECT_EQ(s.Write(4, "abcd", 0, false), -kStreamWriteFailed);
    fs_.failWriteWith = 0;
    EXPECT_EQ(s.Handle(), handle);
    TzfFileSystemStream other(&fs_);
    other.Open("s.net", kShared);
    // Asked through a second stream: it shows that the lock itself outlived both failures, not
    // just the handle number.
    EXPECT_TRUE(other.IsRegionLocked(5, 1));

    ASSERT_EQ(s.Lock(), 1);
    // With the life sign released, the lock on byte 0 alone must now keep the handle.
    EXPECT_EQ(s.UnlockRegion(true, 5, 1), 1);
    EXPECT_EQ(s.Read(20, buf, 0, false), -kStreamReadFailed);
    EXPECT_EQ(s.Handle(), handle);  // byte 0 still hangs on it
    EXPECT_FALSE(Byte0Free());
    s.Unlock();
    EXPECT_TRUE(Byte0Free());
    EXPECT_EQ(s.Read(20, buf, 0, false), -kStreamReadFailed);
    EXPECT_FALSE(s.IsOpen());  // no locks left: closed as before
    other.Close();
}

TEST_F(StreamTest, NestedLockTouchesTheFileOnce) {
    TzfFileSystemStream s(&fs_);
    ASSERT_EQ(s.Open("s.net", kShared), 0);
    EXPECT_EQ(s.Lock(), 1);
    EXPECT_EQ(s.Lock(), 1);
    // The second Lock only raised the count; byte 0 is given back when the count returns to 0.
    EXPECT_EQ(fs_.lockCalls, 1);
    EXPECT_EQ(s.LockCount(), 2);
    s.Unlock();
    EXPECT_FALSE(Byte0Free());
    s.Unlock();
    EXPECT_TRUE(Byte0Free());
    s.Close();
}

TEST_F(StreamTest, TwoStreamsOfOneProcessExcludeEachOther) {
    TzfFileSystemStream a(&fs_);
    TzfFileSystemStream b(&fs_);
    ASSERT_EQ(a.Open("s.net", kShared), 0);
    // The other spelling reaches the same file, so both streams compete for the same byte 0.
    ASSERT_EQ(b.Open("S.NET", kShared), 0);
    ASSERT_EQ(a.Lock(), 1);
    // The holder does not let go during this call, so the number of tries is kept small.
    b.SetLockAttempts(2);
    EXPECT_EQ(b.Lock(), -kStreamLocked);
    EXPECT_EQ(b.ErrorCode(), kStreamLocked);
    EXPECT_EQ(b.LockCount(), 1);  // raised; the caller balances it
    // Brings the count back to 0, so that b's next Lock is a first one that asks for the byte, not
    // a nested one.
    b.Unlock();
    a.Unlock();
    EXPECT_EQ(b.Lock(), 1);
    b.Unlock();
    a.Close();
    b.Close();
}

TEST_F(StreamTest, ALockErrorGivesSix) {
    TzfFileSystemStream s(&fs_);
    ASSERT_EQ(s.Open("s.net", kShared), 0);
    fs_.lockAnswer = -1;
    EXPECT_EQ(s.Lock(), -kStreamLockError);
    EXPECT_EQ(fs_.lockCalls, 1);  // no retries
    s.Unlock();
    fs_.lockAnswer = 0;
    s.SetLockAttempts(3);
    EXPECT_EQ(s.Lock(), -kStreamLocked);
    // One call from the error above plus three refused tries: an answer of 0 is retried, -1 is
    // not.
    EXPECT_EQ(fs_.lockCalls, 4);
    s.Close();
}

TEST_F(StreamTest, CreateOpenAndDeleteReportTheirCodes) {
    TzfFileSystemStream s(&fs_);
    EXPECT_EQ(s.Open("fehlt.net", kShared), -kStreamOpenFailed);
    EXPECT_FALSE(s.IsOpen());
    // A missing folder gives the write code here, while opening a missing file gave the open code.
    EXPECT_EQ(s.CreateNew("fehlt/neu.tra", kShared), -kStreamWriteFailed);
    EXPECT_EQ(s.CreateNew("s.net", 0x50), -kStreamOpenFailed);  // created, not reopened
    // The ten digits are gone although CreateNew reported a failure.
    EXPECT_EQ(Get("s.net"), "");
    ASSERT_EQ(s.CreateNew("neu.tra", kOpenReadWrite | kShareDenyWrite), 0);
    EXPECT_EQ(s.WriteUnencrypted(3, "abc", 0), 0);
    EXPECT_EQ(s.GetSize(), 3);
    EXPECT_EQ(s.SetSize(1), 0);
    fs_.failSetSize = true;
    EXPECT_EQ(s.SetSize(0), -kStreamWriteFailed);
    fs_.failSetSize = false;
    EXPECT_EQ(s.Delete(), -kStreamWriteFailed);  // its own handle still holds the file
    s.Close();
    // SetSize(1) left one of the three bytes, and the failed SetSize(0) changed nothing.
    EXPECT_EQ(Get("neu.tra"), "a");
    EXPECT_EQ(s.Delete(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "neu.tra"));
    // The closed stream tries to reopen by name, and the file no longer exists.
    EXPECT_EQ(s.GetSize(), -kStreamOpenFailed);
}

TEST_F(StreamTest, EncryptedWritesLeaveTheCallersBytesAlone) {
    // Declared before the stream, which is handed its address, so it is destroyed after it.
    TZadFastEncryption encryption(0x1234);
    TzfFileSystemStream s(&fs_);
    s.SetEncryption(&encryption);
    ASSERT_EQ(s.CreateNew("e.dat", kShared), 0);
    char plain[] = "Kontonummer 4711";
    const int32_t n = static_cast<int32_t>(std::strlen(plain));
    EXPECT_EQ(s.Write(n, plain, 0, true), 0);
    EXPECT_STREQ(plain, "Kontonummer 4711");
    EXPECT_NE(Get("e.dat"), plain);
    char back[32] = {};
    EXPECT_EQ(s.Read(n, back, 0, true), 0);
    EXPECT_STREQ(back, plain);
    // The last argument chooses decryption for each call: the same stream now hands out the bytes
    // as stored.
    EXPECT_EQ(s.Read(n, back, 0, false), 0);
    EXPECT_NE(std::string(back, n), plain);
    s.Close();
}

// Creating anew through an open stream gives up its handle first: kept open,
// the handle would leak, and its open would refuse the creation as another
// user of the file.
TEST_F(StreamTest, CreateNewOnAnOpenStreamReleasesItsHandle) {
    TzfFileSystemStream s(&fs_);
    ASSERT_EQ(s.Open("s.net", kShared), 0);
    EXPECT_EQ(s.CreateNew("s.net", kShared), 0);
    EXPECT_EQ(Get("s.net"), "");
    EXPECT_TRUE(s.IsOpen());
    s.Close();
}
