/*
 * Checks that ReadBoundedFile returns 0 and the content up to a byte limit, and otherwise an errno
 * value that tells the cases apart.
 */
#include "platform/rtl/bounded_read.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

TEST(BoundedRead, ReadsUpToTheLimitAndRefusesMoreAndWhatIsNoFile) {
    testsupport::TempDir dir;
    const std::string datei = dir.File("liste.csv");
    std::ofstream(datei, std::ios::binary) << "0123456789";
    std::string bytes;
    EXPECT_EQ(rtl::ReadBoundedFile(datei, 10, bytes), 0);
    EXPECT_EQ(bytes, "0123456789");
    // Ten bytes exceed nine; the refusal also clears what the call before had left in bytes.
    EXPECT_EQ(rtl::ReadBoundedFile(datei, 9, bytes), EFBIG);
    EXPECT_TRUE(bytes.empty());

    EXPECT_EQ(rtl::ReadBoundedFile(dir.path().string(), 100, bytes), EISDIR);
    EXPECT_EQ(rtl::ReadBoundedFile(dir.File("fehlt.csv"), 100, bytes), ENOENT);
    // A FIFO would block a plain open until a writer comes.
    const std::string fifo = dir.File("fifo.csv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(rtl::ReadBoundedFile(fifo, 100, bytes), EINVAL);
    // Endless, but no regular file: it is refused for its type, not its size.
    EXPECT_EQ(rtl::ReadBoundedFile("/dev/zero", 100, bytes), EINVAL);
}

}  // namespace
