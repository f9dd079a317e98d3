/*
 * Pins how the path helpers cut, join, expand and classify names with Windows or Unix separators,
 * and what the disk helpers do to real files. The text helpers run through tables of inputs and
 * expected parts. The disk helpers run in FileNamesOnDisk, where gtest builds a new fixture, and
 * so a new temporary folder, for each test. Files are created there under UTF-8 names but passed
 * to the code under test as Windows-1252 paths.
 */
#include "engine/storage/file_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/cp1252.h"
#include "tests/support/temp_dir.h"

using namespace zad;
using namespace rtl::literals;

namespace {

TEST(FileNames, SplitFileName) {
    struct Case {
        std::string_view path, dir, name, ext;
    };
    // The extension starts at the last dot after the folder, so dir.x\name has none. It is cut to
    // 16 characters, dot included: .verylongextension123 becomes .verylongextensi. A colon ends
    // the folder in C:name.txt but belongs to the name in /srv/a:b.dat.
    const Case cases[] = {
        {"C:\\data\\kunden.old.dat", "C:\\data\\", "kunden.old", ".dat"},
        {"/home/anna/rechnung.pdf", "/home/anna/", "rechnung", ".pdf"},
        {"README", "", "README", ""},
        {"dir.x\\name", "dir.x\\", "name", ""},
        {"C:name.txt", "C:", "name", ".txt"},
        {"/srv/a:b.dat", "/srv/", "a:b", ".dat"},
        {"a.verylongextension123", "", "a", ".verylongextensi"},
        {".profile", "", "", ".profile"},
        {"trailing.", "", "trailing", "."},
        {"C:\\", "C:\\", "", ""},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that a part left unset shows: README must turn dir and ext from x
        // to empty.
        AnsiString dir = "x", name = "x", ext = "x";
        SplitFileName(c.path, dir, name, ext);
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
        EXPECT_EQ(ExtractNameOnly(c.path), c.name) << c.path;
    }
}

TEST(FileNames, ChangeFileExtAndExtractFileDir) {
    struct Case {
        const char* name;
        const char* changed;
        const char* dir;
    };
    // Unlike SplitFileName, ExtractFileDir drops the closing separator, and gives nothing for a
    // bare drive as in C:x.dat. The dot in /daten/a.b belongs to a folder, so .net is appended
    // there, not put in its place.
    const Case cases[] = {
        {"C:\\data\\Kunden.dat", "C:\\data\\Kunden.net", "C:\\data"},
        {"/daten/a.b/Kunden", "/daten/a.b/Kunden.net", "/daten/a.b"},
        {"Kunden.old.dat", "Kunden.old.net", ""},
        {"C:x.dat", "C:x.net", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChangeFileExt(c.name, ".net"), c.changed) << c.name;
        EXPECT_EQ(ExtractFileDir(c.name), c.dir) << c.name;
    }
}

TEST(FileNames, GraphicFileKind) {
    // Case is ignored, and only the last extension of the name itself counts: logo.bmp.bak and a
    // file inside a folder called bilder.bmp both give 0.
    const std::pair<std::string_view, int> cases[] = {
        {"bild.jpeg", 6},    {"bild.Bmp", 1}, {"bild.png", 0}, {"x.DIB", 1},
        {"a.pcx", 2},        {"s.wav", 3},    {"m.wmf", 4},    {"m.EMF", 4},
        {"g.gif", 5},        {"P.JPG", 6},    {"noext", 0},    {"C:\\bilder.bmp\\datei", 0},
        {"logo.bmp.bak", 0},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(GraphicFileKind(name), kind) << name;
}

TEST(FileNames, ComposeFileName) {
    // Any folder in the second argument is dropped and only its last extension replaced. The
    // separator added follows the style of the first argument, is not doubled after /srv/db/, and
    // is left out when that argument is empty.
    EXPECT_EQ(ComposeFileName("C:\\data", "x\\kunden.old.dat", ".ind"), "C:\\data\\kunden.old.ind");
    EXPECT_EQ(ComposeFileName("/srv/db", "kunden", ".dat"), "/srv/db/kunden.dat");
    EXPECT_EQ(ComposeFileName("/srv/db/", "kunden.dat", ".mem"), "/srv/db/kunden.mem");
    EXPECT_EQ(ComposeFileName("daten", "kunden", ".dat"), "daten/kunden.dat");
    EXPECT_EQ(ComposeFileName("", "a\\b.txt", ".bak"), "b.bak");
}

TEST(FileNames, ExpandFileNameShort) {
    EXPECT_EQ(ExpandFileNameShort("/tmp/a/../b/./c.txt"), "/tmp/b/c.txt");
    EXPECT_EQ(ExpandFileNameShort("\\tmp\\x.dat"), "/tmp/x.dat");
    EXPECT_EQ(ExpandFileNameShort("x.dat"),
              rtl::Utf8ToCp1252((std::filesystem::current_path() / "x.dat").string()));
    EXPECT_EQ(ExpandFileNameShort(""), "");
    // 301 characters go in; the result is cut to 255 without an error.
    EXPECT_EQ(ExpandFileNameShort("/" + std::string(300, 'x')).size(), 255u);
}

class FileNamesOnDisk : public testing::Test {
protected:
    // The Windows-1252 name of a new file in the folder, created from its UTF-8 name.
    AnsiString CreateFile(const std::string& utf8Name) {
        std::ofstream(dir_.path() / utf8Name) << "x";
        return rtl::Utf8ToCp1252(dir_.File(utf8Name));
    }
    AnsiString PathOf(const std::string& utf8Name) {
        return rtl::Utf8ToCp1252(dir_.File(utf8Name));
    }
    // If stat fails, the zeroed struct gives mode 0, which would pass a check for missing write
    // bits; the expectation inside still fails the test.
    mode_t ModeOf(const std::string& utf8Name) {
        struct stat info {};
        EXPECT_EQ(stat(dir_.File(utf8Name).c_str(), &info), 0);
        return info.st_mode;
    }

    testsupport::TempDir dir_;
};

TEST_F(FileNamesOnDisk, IsExistingFile) {
    const AnsiString file = CreateFile("B\u00E4r.txt");
    // Seven bytes only hold after the conversion: the umlaut is one byte in Windows-1252 but two
    // in UTF-8.
    EXPECT_EQ(file.substr(file.size() - 7), "Bär.txt"_ansi);
    EXPECT_TRUE(IsExistingFile(file));
    std::filesystem::create_directory(dir_.path() / "sub");
    EXPECT_FALSE(IsExistingFile(PathOf("sub")));
    EXPECT_FALSE(IsExistingFile(PathOf("fehlt.txt")));
}

TEST_F(FileNamesOnDisk, SetFileAttrOf) {
    TFileBinding f;
    AssignFileShort(f, CreateFile("kunden.dat"));
    EXPECT_EQ(SetFileAttrOf(f, kFileAttrReadOnly), 0);
    EXPECT_EQ(ModeOf("kunden.dat") & (S_IWUSR | S_IWGRP | S_IWOTH), 0u);
    EXPECT_EQ(SetFileAttrOf(f, 0), 0);
    EXPECT_NE(ModeOf("kunden.dat") & S_IWUSR, 0u);

    AssignFileShort(f, PathOf("fehlt.dat"));
    // Failure is negative here, whereas ForceEraseFile below reports positive codes.
    EXPECT_EQ(SetFileAttrOf(f, 0), -3);

    AssignFileShort(f, std::string(300, 'x'));
    EXPECT_EQ(f.Name.size(), 255u);
}

TEST_F(FileNamesOnDisk, ForceEraseFile) {
    TFileBinding f;
    AssignFileShort(f, CreateFile("alt.dat"));
    // Made read-only first, since the attribute must not stop the erasing.
    ASSERT_EQ(SetFileAttrOf(f, kFileAttrReadOnly), 0);
    EXPECT_EQ(ForceEraseFile(f.Name), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "alt.dat"));

    // The codes tell the cases apart: 2 for a missing file in an existing folder, 3 for a missing
    // folder, 5 for a path that is itself a folder.
    EXPECT_EQ(ForceEraseFile(PathOf("alt.dat")), 2);
    EXPECT_EQ(ForceEraseFile(PathOf("fehlt/alt.dat")), 3);
    std::filesystem::create_directory(dir_.path() / "ordner");
    EXPECT_EQ(ForceEraseFile(PathOf("ordner")), 5);
}

TEST(FileNames, ProgramFileParts) {
    const TProgramFileParts& parts = ProgramFileParts();
    // Tied to the name of the test executable; renaming that target means changing this line.
    EXPECT_EQ(parts.Name, "test_engine_storage");
    EXPECT_EQ(parts.Extension, "");
    ASSERT_FALSE(parts.Directory.empty());
    EXPECT_EQ(parts.Directory.back(), '/');
    EXPECT_EQ(&parts, &ProgramFileParts());
}

}  // namespace
