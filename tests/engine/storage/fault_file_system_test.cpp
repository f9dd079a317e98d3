// The file system that crash and failure tests run on (tests/support): what
// it counts, what it fails, and that it dies where it is told to.

#include "tests/support/fault_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/os_error.h"
#include "engine/storage/os_file_system.h"
#include "platform/rtl/exceptions.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

using namespace zad;
using testsupport::FaultFileSystem;
using testsupport::FsCall;
using testsupport::FsCallInfo;

namespace {

// Path of the helper program, supplied by the build as a macro; the crash test runs it as a child
// process.
const std::string kHelper = JOURNAL_CRASH_HELPER;

// Gives each test a fresh directory and a fault file system wrapped around the real one. dir_ is
// declared before fs_, so it exists when the constructor asks for its path and is removed only
// after the file system is gone.
class FaultFileSystemTest : public ::testing::Test {
protected:
    FaultFileSystemTest() {
        auto os = std::make_unique<TzfOSFileSystem>();
        // With the root set, tests pass bare file names. This must come before the move, which
        // hands the object to the wrapper.
        os->SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string()));
        fs_ = std::make_unique<FaultFileSystem>(std::move(os));
    }
    // Reads through a plain stream and not through fs_, so looking at a file is neither counted
    // nor made to fail. A missing file reads as an empty string.
    std::string Bytes(const std::string& name) const {
        std::ifstream in(dir_.File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testsupport::TempDir dir_;
    std::unique_ptr<FaultFileSystem> fs_;
};

}  // namespace

TEST_F(FaultFileSystemTest, CountsTheCallsThatChangeFiles) {
    fs_->SetRecording(true);
    const int32_t h = fs_->CreateFile("a.bin");
    ASSERT_GE(h, 0);
    char byte = 'x';
    fs_->WriteAt(h, &byte, 0, 1);
    fs_->ReadAt(h, &byte, 0, 1);  // not counted
    fs_->SetFileSize(h, 0);
    fs_->SyncFile(h, false);
    fs_->CloseFile(h);
    fs_->RenameFile("a.bin", "b.bin");
    const int32_t o = fs_->OpenFile("b.bin", kOpenReadWrite | kShareDenyNone);  // not counted
    fs_->DeleteHeldFile(o, "b.bin");
    fs_->CloseFile(o);
    // Create, write, set-size, sync, rename and delete make six; the read, the open and both
    // closes take no number.
    EXPECT_EQ(fs_->ChangingCalls(), 6);
    EXPECT_EQ(fs_->Recorded(),
              (std::vector<std::string>{"1 create a.bin", "2 write a.bin", "3 set-size a.bin",
                                        "4 sync a.bin", "5 rename a.bin", "6 delete b.bin"}));
}

TEST_F(FaultFileSystemTest, FailsTheChosenCallsAsTheFileSystemWould) {
    const int32_t h = fs_->CreateFile("a.bin");
    // The predicate sees each call's kind and offset, so the write at offset 0 passes while the
    // one at offset 1 fails. Each failure takes the form that call normally uses: -1 for reads and
    // writes, an exception for set-size, an invalid handle for open.
    fs_->FailWhen(
        [](const FsCallInfo& call) {
            return call.Kind == FsCall::kOpen || (call.Kind == FsCall::kWrite && call.Offset > 0) ||
                   call.Kind == FsCall::kSetSize || call.Kind == FsCall::kRead;
        },
        kWinErrorDiskFull);
    char bytes[2] = {'x', 'y'};
    EXPECT_EQ(fs_->WriteAt(h, bytes, 0, 1), 1);
    EXPECT_EQ(fs_->WriteAt(h, bytes, 1, 1), -1);
    EXPECT_EQ(fs_->GetLastErrorCode(), kWinErrorDiskFull);
    EXPECT_EQ(fs_->ReadAt(h, bytes, 0, 1), -1);
    EXPECT_THROW(fs_->SetFileSize(h, 0), rtl::EInOutError);
    EXPECT_EQ(fs_->OpenFile("a.bin", kOpenRead | kShareDenyNone), kInvalidFileHandle);
    // An empty function ends the failures, so the file can be opened again.
    fs_->FailWhen({});
    fs_->CloseFile(h);
    const int32_t o = fs_->OpenFile("a.bin", kOpenRead | kShareDenyNone);
    EXPECT_GE(o, 0);
    fs_->CloseFile(o);
    // Just the first write got through: the failed write added no byte, and the failed set-size
    // did not cut the file to 0.
    EXPECT_EQ(Bytes("a.bin"), "x");
}

// Killed before call 3 (the second write), or halfway through it: the file
// holds what a crash at that point leaves.
TEST_F(FaultFileSystemTest, DiesBeforeOrHalfwayThroughTheChosenCall) {
    struct Case {
        int k;
        int halfway;
        std::string left;
    };
    // Call 1 creates the file and call 2 writes 1000 times 'a'. Dying halfway through call 3
    // leaves 500 of its 1000 bytes, so the file holds 1500.
    const Case cases[] = {
        {3, 0, std::string(1000, 'a')},
        {3, 1, std::string(1000, 'a') + std::string(500, 'b')},
        {1, 1, "(none)"},  // the create: no half of it
    };
    for (const Case& c : cases) {
        // Without this the file of the previous case would remain, and the case that expects none
        // would find it.
        std::filesystem::remove(dir_.path() / "w.bin");
        // The death ends the whole process, so it has to happen in a child while the test looks at
        // the files afterwards.
        testsupport::ChildProcess child(kHelper, {"writes", dir_.path().string(),
                                                  std::to_string(c.k), std::to_string(c.halfway)});
        // The child reports its call count at the end, so an empty line shows that it died before
        // getting there.
        EXPECT_EQ(child.ReadLine(), "");
        EXPECT_EQ(child.Wait(), -1) << c.k;
        const bool exists = std::filesystem::exists(dir_.path() / "w.bin");
        EXPECT_EQ(exists ? Bytes("w.bin") : "(none)", c.left) << c.k << "/" << c.halfway;
    }
    // With k = 0 nothing is killed: the same run completes, reports its calls and leaves all 4000
    // bytes.
    testsupport::ChildProcess whole(kHelper, {"writes", dir_.path().string(), "0", "0"});
    EXPECT_EQ(whole.ReadLine(), "calls 5");
    EXPECT_EQ(whole.Wait(), 0);
    EXPECT_EQ(Bytes("w.bin").size(), 4000u);
}
