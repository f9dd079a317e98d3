#include "engine/storage/os_path.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/rtl/cp1252.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

class OsPathTest : public ::testing::Test {
protected:
    void Touch(const std::string& utf8Name) { std::ofstream(dir_.File(utf8Name)) << "x"; }
    // The folder as an engine name with a trailing "/".
    AnsiString Dir() const { return rtl::Utf8ToCp1252(dir_.path().string()) + "/"; }

    testsupport::TempDir dir_;
};

}  // namespace

TEST_F(OsPathTest, ComponentsMatchExactlyFirstThenWithoutCase) {
    Touch("Kunden.dat");
    Touch("Müller.dat");
    std::filesystem::create_directories(dir_.path() / "Daten" / "Sub");
    struct Case {
        const char* asked;     // engine name below the folder (Windows-1252)
        const char* expected;  // native name below the folder (UTF-8)
    };
    const Case cases[] = {
        {"Kunden.dat", "Kunden.dat"},
        {"KUNDEN.DAT", "Kunden.dat"},
        {"kunden.DAT", "Kunden.dat"},
        {"M\xDCLLER.DAT", "Müller.dat"},  // Ü
        {"m\xFCller.dat", "Müller.dat"},  // ü
        {"DATEN\\SUB\\Neu.dat", "Daten/Sub/Neu.dat"},
        {"daten/sub/", "Daten/Sub/"},
        {"Fehlt/KUNDEN.DAT", "Fehlt/KUNDEN.DAT"},  // nothing below a missing folder
        {"Neu.dat", "Neu.dat"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NativePath(Dir() + c.asked), dir_.path().string() + "/" + c.expected) << c.asked;
    }
    EXPECT_EQ(ResolvedName(Dir() + "KUNDEN.DAT"), Dir() + "Kunden.dat");
}

TEST_F(OsPathTest, AnExactSpellingWinsOverOtherCases) {
    Touch("abc.dat");
    Touch("ABC.dat");
    const std::string base = dir_.path().string() + "/";
    EXPECT_EQ(NativePath(Dir() + "abc.dat"), base + "abc.dat");
    EXPECT_EQ(NativePath(Dir() + "ABC.dat"), base + "ABC.dat");
    // No exact match: the smallest in byte order, the same in every process.
    EXPECT_EQ(NativePath(Dir() + "Abc.DAT"), base + "ABC.dat");
}

TEST_F(OsPathTest, NamesWithoutAWindows1252FormAreNeverMatched) {
    Touch("日本.dat");
    // "??" is what the converted name would read.
    EXPECT_EQ(NativePath(Dir() + "??.dat"), dir_.path().string() + "/??.dat");
}

TEST(OsPath, ExpandsAgainstTheCurrentFolderByText) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const AnsiString here = rtl::Utf8ToCp1252(cwd);
    EXPECT_EQ(ExpandOSFileName("a/./b/../c.dat"), (here == "/" ? "" : here) + "/a/c.dat");
    EXPECT_EQ(ExpandOSFileName("\\x\\y\\..\\z.dat"), "/x/z.dat");
    EXPECT_EQ(ExpandOSFileName("/x/y/"), "/x/y/");
    EXPECT_EQ(ExpandOSFileName("/../.."), "/");
}

TEST(OsPath, FileMasks) {
    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    };
    const Case cases[] = {
        {"Kunden.dat", "*.dat", true},
        {"Kunden.dat", "*.DAT", true},
        {"Kunden.dat", "K?nden.*", true},
        {"Kunden.dat", "*.*", true},
        {"Kunden", "*.*", true},
        {"Kunden", "*", true},
        {"Kunden.dat", "*.ind", false},
        {"Kunden.dat", "Kunden.da", false},
        {"Kunden.dat", "?", false},
        {"M\xFCller.dat", "M\xDC*", true},
        {"a.b.c", "*.c", true},
        {"abc", "a*b*c", true},
        {"", "*", true},
        {"Kunden!Name.ind", "Kunden!*.ind", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesFileMask(c.name, c.mask), c.matches) << c.name << " " << c.mask;
    }
}
