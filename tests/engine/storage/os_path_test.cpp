#include "engine/storage/os_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/storage/os_file_system.h"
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

// The folder's entries are read for a name not there as spelt, and kept:
// further such names, and the names there as spelt, read nothing while the
// folder stays as it was.
TEST_F(OsPathTest, AFolderIsReadOnceForTheNamesMissingInIt) {
    Touch("Kunden.dat");
    Touch("KUNDEN.NET");
    const std::string base = dir_.path().string() + "/";
    const uint64_t before = FolderReadings();
    EXPECT_EQ(NativePath(Dir() + "Kunden.net"), base + "KUNDEN.NET");
    EXPECT_EQ(FolderReadings(), before + 1);
    for (const char* missing : {"Kunden.zcr", "Kunden.zci", "Kunden!sys_Primary.ind", "kunden.NET"}) {
        NativePath(Dir() + missing);
    }
    EXPECT_EQ(NativePath(Dir() + "kunden.dat"), base + "Kunden.dat");
    EXPECT_EQ(NativePath(Dir() + "Kunden.dat"), base + "Kunden.dat");
    EXPECT_EQ(NativePath(Dir() + "Neu.dat"), base + "Neu.dat");
    EXPECT_EQ(FolderReadings(), before + 1);
}

namespace {

// What another process (another workstation) does to the folder: plain
// calls of the system, not the engine's file layer.
struct OtherProcessChange {
    const char* what;
    std::function<void(const std::filesystem::path&)> change;
    const char* asked;     // looked up afterwards
    const char* expected;  // found as
    uint64_t readings = 1;  // of folders, by that look
};

}  // namespace

TEST_F(OsPathTest, KeptEntriesSeeWhatAnotherProcessChanges) {
    const auto touch = [](const std::filesystem::path& file) { std::ofstream(file) << "x"; };
    const OtherProcessChange cases[] = {
        {"makes a variant", [&](const auto& d) { touch(d / "KUNDEN.NET"); }, "Kunden.net", "KUNDEN.NET"},
        {"renames it", [](const auto& d) { std::filesystem::rename(d / "KUNDEN.NET", d / "kunden.NET"); },
         "Kunden.net", "kunden.NET"},
        {"makes a smaller one", [&](const auto& d) { touch(d / "KUNDEN.net"); }, "Kunden.net", "KUNDEN.net"},
        {"deletes both", [](const auto& d) {
             std::filesystem::remove(d / "kunden.NET");
             std::filesystem::remove(d / "KUNDEN.net");
         }, "Kunden.net", "Kunden.net"},
        {"makes a folder's variant", [](const auto& d) { std::filesystem::create_directory(d / "DATEN"); },
         "daten/Neu.dat", "DATEN/Neu.dat", 2},  // and the new folder's
    };
    const std::string base = dir_.path().string() + "/";
    for (const OtherProcessChange& c : cases) {
        // Read under an old modification time: whatever the clock's steps,
        // the other's change gives the folder a new one.
        const timespec old[2] = {{978307200, 0}, {978307200, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, dir_.path().c_str(), old, 0), 0);
        NativePath(Dir() + "Fehlt.dat");
        const uint64_t read = FolderReadings();
        NativePath(Dir() + "Fehlt2.dat");
        EXPECT_EQ(FolderReadings(), read) << c.what;
        c.change(dir_.path());
        EXPECT_EQ(NativePath(Dir() + c.asked), base + c.expected) << c.what;
        EXPECT_EQ(FolderReadings(), read + c.readings) << c.what;
    }
}

// Names the engine's own file layer makes, renames and deletes are carried
// into the kept entries: the searches after them read nothing, and answer as
// a fresh reading would.
TEST_F(OsPathTest, TheEnginesOwnChangesAreCarriedIntoTheKeptEntries) {
    TzfOSFileSystem fs;
    fs.SetRootDirectory(Dir());
    const std::string base = dir_.path().string() + "/";
    Touch("Kunden.dat");
    NativePath(Dir() + "Kunden.net");
    const uint64_t read = FolderReadings();

    const int32_t made = fs.CreateFile("KUNDEN.NET");
    ASSERT_GE(made, 0);
    fs.CloseFile(made);
    EXPECT_EQ(NativePath(Dir() + "Kunden.net"), base + "KUNDEN.NET");
    ASSERT_TRUE(fs.RenameFile("KUNDEN.NET", "kunden.NET"));
    EXPECT_EQ(NativePath(Dir() + "Kunden.net"), base + "kunden.NET");
    // Another spelling finds the file as renamed, and makes no second one.
    const int32_t again = fs.CreateFile("KUNDEN.net");
    ASSERT_GE(again, 0);
    fs.CloseFile(again);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "KUNDEN.net"));
    ASSERT_TRUE(fs.DeleteFile("KUNDEN.net"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "kunden.NET"));
    EXPECT_EQ(NativePath(Dir() + "Kunden.net"), base + "Kunden.net");
    ASSERT_TRUE(fs.CreateDir("DATEN"));
    EXPECT_EQ(NativePath(Dir() + "daten/"), base + "DATEN/");
    // A file named once written (a journal, a creation mark).
    const int32_t unnamed = fs.CreateUnnamedFile("Kunden.ZCR");
    ASSERT_GE(unnamed, 0);
    ASSERT_TRUE(fs.PublishFile(unnamed, "Kunden.ZCR", 0, false, false));
    EXPECT_EQ(NativePath(Dir() + "Kunden.zcr"), base + "Kunden.ZCR");
    ASSERT_TRUE(fs.DeleteHeldFile(unnamed, "Kunden.ZCR"));
    fs.CloseFile(unnamed);
    EXPECT_EQ(NativePath(Dir() + "Kunden.zcr"), base + "Kunden.zcr");
    EXPECT_EQ(FolderReadings(), read);

    // A change the layer was not told of is seen all the same.
    Touch("KUNDEN.ZCR");
    EXPECT_EQ(NativePath(Dir() + "Kunden.zcr"), base + "KUNDEN.ZCR");
    EXPECT_EQ(FolderReadings(), read + 1);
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
