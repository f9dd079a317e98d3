// Files written in folders others can write to: a file or link planted at
// any name the write uses is never written through.

#include "platform/rtl/file_replace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Inhalt(const fs::path& datei) {
    std::ifstream in(datei, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int Eintraege(const fs::path& ordner) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(ordner)) ++n;
    return n;
}

// Another user's file that a link planted in the shared folder points at.
struct Geplant : ::testing::Test {
    Geplant() {
        fs::create_directories(geteilt);
        std::ofstream(opfer, std::ios::binary) << "fremd";
    }
    testsupport::TempDir dir;
    const fs::path geteilt = dir.path() / "geteilt";
    const fs::path opfer = dir.path() / "opfer.txt";
};

TEST_F(Geplant, ReplaceFileWritesWholeAndReplacesALinkAtTheTargetInsteadOfFollowingIt) {
    const fs::path ziel = geteilt / "rechner.txt";
    ASSERT_EQ(rtl::ReplaceFile(ziel.string(), "alt\n"), 0);
    // A link at the name the old program wrote its temporary file under,
    // and one at the target itself.
    fs::create_symlink(opfer, ziel.string() + ".neu");
    ASSERT_EQ(rtl::ReplaceFile(ziel.string(), "neu\n"), 0);
    EXPECT_EQ(Inhalt(ziel), "neu\n");
    fs::remove(ziel);
    fs::create_symlink(opfer, ziel);
    ASSERT_EQ(rtl::ReplaceFile(ziel.string(), "ersetzt\n"), 0);
    EXPECT_FALSE(fs::is_symlink(ziel));
    EXPECT_EQ(Inhalt(ziel), "ersetzt\n");
    EXPECT_EQ(Inhalt(opfer), "fremd");
    // No temporary file stays: the target and the old link only.
    EXPECT_EQ(Eintraege(geteilt), 2);

    // A folder that cannot be written: the error, the old file kept.
    if (geteuid() != 0) {
        fs::permissions(geteilt, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(rtl::ReplaceFile(ziel.string(), "nie\n"), EACCES);
        fs::permissions(geteilt, fs::perms::owner_all);
        EXPECT_EQ(Inhalt(ziel), "ersetzt\n");
    }
}

// The temporary file is made by WriteNewFile's open: a link (or a file) at
// its name is refused, not followed.
TEST_F(Geplant, ANewFileIsNeverWrittenThroughALinkOrOverAFile) {
    const fs::path name = geteilt / ".rechner.txt.0123456789abcdef.neu";
    fs::create_symlink(opfer, name);
    EXPECT_EQ(rtl::WriteNewFile(name.string(), "boese"), EEXIST);
    fs::remove(name);
    fs::create_symlink(dir.path() / "fehlt.txt", name);
    EXPECT_EQ(rtl::WriteNewFile(name.string(), "boese"), EEXIST);
    EXPECT_FALSE(fs::exists(dir.path() / "fehlt.txt"));
    EXPECT_EQ(Inhalt(opfer), "fremd");
    fs::remove(name);
    EXPECT_EQ(rtl::WriteNewFile(name.string(), "gut"), 0);
    EXPECT_EQ(rtl::WriteNewFile(name.string(), "nochmal"), EEXIST);
    EXPECT_EQ(Inhalt(name), "gut");
}

TEST_F(Geplant, AppendingRefusesALinkAndAFifoWithoutBlocking) {
    const fs::path log = geteilt / "error.log";
    ASSERT_EQ(rtl::AppendToFile(log.string(), "eins\r\n"), 0);
    ASSERT_EQ(rtl::AppendToFile(log.string(), "zwei\r\n"), 0);
    EXPECT_EQ(Inhalt(log), "eins\r\nzwei\r\n");
    fs::remove(log);
    fs::create_symlink(opfer, log);
    EXPECT_EQ(rtl::AppendToFile(log.string(), "boese"), ELOOP);
    EXPECT_EQ(Inhalt(opfer), "fremd");
    fs::remove(log);
    ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    EXPECT_NE(rtl::AppendToFile(log.string(), "boese"), 0);
    int fd = -1;
    EXPECT_NE(rtl::OpenForAppend(log.string(), fd), 0);
    EXPECT_EQ(fd, -1);
}

}  // namespace
