/*
 * Checks how a file name is resolved against a base folder and how a "database@server" name is
 * told from a local path. The expansion tests compare strings only, once with backslash and drive
 * syntax and once with the default syntax. The name and folder tests depend on what exists on
 * disk, so they create their files and folders in a temporary directory before asking.
 */
#include "engine/storage/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "tests/support/temp_dir.h"

using namespace zad;

TEST(ExpandRelativePath, WindowsNames) {
    const TPathSyntax windows{'\\', true};
    struct Case {
        const char* base;
        const char* name;
        const char* expected;
    };
    // Leading ".." steps stop at the root: from C:\data the first one leaves C:\, the second has
    // nothing left to remove, and the result is C:\x.dat. An empty name yields the base with a
    // closing delimiter.
    const Case cases[] = {
        {"C:\\data", "..\\..\\x.dat", "C:\\x.dat"},
        {"C:\\data", ".\\sub\\y.dat", "C:\\data\\sub\\y.dat"},
        {"C:\\data", "D:\\z.dat", "D:\\z.dat"},
        {"C:\\data\\", "kunden.dat", "C:\\data\\kunden.dat"},
        {"C:\\data\\a\\b", "..\\x.dat", "C:\\data\\a\\x.dat"},
        {"C:\\data", "\\\\server\\share\\t.dat", "\\\\server\\share\\t.dat"},
        {"C:\\data", "", "C:\\data\\"},
        {"C:\\", "..\\x.dat", "C:\\x.dat"},
        {"C:\\data", ".\\.\\x.dat", "C:\\data\\.\\x.dat"},                   // one "./" only
        {"C:\\data", "sub\\..\\..\\x.dat", "C:\\data\\sub\\..\\..\\x.dat"},  // inner ".." passes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpandRelativePath(c.base, c.name, windows), c.expected)
            << c.base << " + " << c.name;
    }
}

TEST(ExpandRelativePath, LinuxNames) {
    struct Case {
        const char* base;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"/srv/data", "../../x.dat", "/x.dat"},
        {"/srv/data", "../../../x.dat", "/x.dat"},
        {"/srv/data/", "./sub/y.dat", "/srv/data/sub/y.dat"},
        {"/srv/data", "/etc/z.dat", "/etc/z.dat"},
        {"/srv/data", "C:\\z.dat", "/srv/data/C:\\z.dat"},  // no drives here
        {"/srv/data", "", "/srv/data/"},
        {"/", "x.dat", "/x.dat"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpandRelativePath(c.base, c.name), c.expected) << c.base << " + " << c.name;
    }
}

TEST(DatabaseNames, LocalAndRemote) {
    // "database@server": a server name holds no folder delimiter, so a path
    // with "@" before its last folder is local; so is any folder or file of
    // this machine whose name holds "@".
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.File("Mandant@2"));
    std::ofstream(dir.File("Firma@Alt.zad")) << "x";
    const std::pair<std::string, bool> cases[] = {
        {"firma@server", true},
        {"Firma@.", true},
        {"Firma@127.0.0.1:47100", true},
        {"Firma@[::1]:47100", true},
        {"Mandanten/Firma@server", true},
        {"../x@.", true},
        {"/srv/firma", false},
        {"/home/max@example/Daten/Mandant1", false},
        {"Daten@Server/Mandant1", false},
        {"..\\Kunde@Firma\\Daten", false},
        {dir.File("Mandant@2"), false},
        {dir.File("Firma@Alt.zad"), false},
        {dir.File("Mandant@3"), true},
        {"firma", false},
    };
    for (const auto& [name, remote] : cases) EXPECT_EQ(IsRemoteDatabaseName(name), remote) << name;
    // The split is at the first "@", so later ones stay in the server part.
    EXPECT_EQ(ExtractServerName("firma@server@x"), "server@x");
    EXPECT_EQ(ExtractServerName("firma"), "");
    EXPECT_EQ(ExtractDatabaseName("firma@server"), "firma");
    EXPECT_EQ(ExtractDatabaseName("firma"), "firma");
}

TEST(IsDirectory, FoldersOnly) {
    testsupport::TempDir dir;
    EXPECT_TRUE(IsDirectory(dir.path().string()));
    EXPECT_FALSE(IsDirectory(dir.File("missing")));
    // The temporary stream closes at the end of this statement, so the file is complete when it is
    // checked.
    std::ofstream(dir.File("file.dat")) << "x";
    EXPECT_FALSE(IsDirectory(dir.File("file.dat")));
    EXPECT_FALSE(IsDirectory(""));
}
