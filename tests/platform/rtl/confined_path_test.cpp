/*
 * Checks the functions that keep a file name inside a folder. IsConfinedName looks at the text of
 * the name alone, while OpenConfined and ResolveConfined go to the file system and follow links,
 * so they notice a link that leads out. OpenConfined also refuses what is not a regular file. Its
 * answers are errno values, with 0 for success.
 */
#include "platform/rtl/confined_path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>

#include "tests/support/temp_dir.h"

namespace {

TEST(ConfinedName, OnlyNamesThatStayInsideTheirFolder) {
    // Both slashes separate components, and a component .. is refused even where the path would
    // stay inside, as in a/..; ..Logo.png merely begins with dots. The length 3 in the last entry
    // keeps the zero byte and what follows it in the string.
    const std::pair<std::string, bool> faelle[] = {
        {"Logo.png", true},
        {"Bilder\\Logo.bmp", true},
        {"Bilder/Logo.bmp", true},
        {"..Logo.png", true},
        {"..\\..\\x.png", false},
        {"../x.png", false},
        {"Bilder\\..\\..\\x.png", false},
        {"a/..", false},
        {"/etc/passwd", false},
        {"\\Windows\\x.bmp", false},
        {"\\\\server\\teil\\x.bmp", false},
        {"C:\\Bilder\\logo.bmp", true},
        {"", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [name, erlaubt] : faelle) EXPECT_EQ(rtl::IsConfinedName(name), erlaubt) << name;
}

// A client folder whose pictures folder someone replaced by a link out of
// it: the name passes the check, the file actually opened must not.
TEST(ConfinedName, TheFileOpenedStaysInsideItsFolderThroughEveryLink) {
    namespace fs = std::filesystem;
    testsupport::TempDir dir;
    const fs::path mandant = dir.path() / "Mandant1";
    const fs::path aussen = dir.path() / "aussen";
    fs::create_directories(mandant / "Logos");
    fs::create_directories(aussen);
    std::ofstream(mandant / "Logos" / "logo.png", std::ios::binary) << "innen";
    std::ofstream(aussen / "geheim.png", std::ios::binary) << "geheim";
    fs::create_symlink("../aussen", mandant / "Bilder");
    fs::create_symlink(aussen / "geheim.png", mandant / "geheim.png");
    fs::create_symlink("Logos", mandant / "Firmenlogos");
    // A way out and a device at once: the answer is EXDEV, so leaving the folder is what counts,
    // while the FIFO inside gets EINVAL.
    fs::create_symlink("/dev/zero", mandant / "null.png");
    ASSERT_EQ(mkfifo((mandant / "fifo.png").c_str(), 0600), 0);

    // name, the answer of OpenConfined, and whether ResolveConfined finds it inside.
    const std::tuple<std::string, int, bool> faelle[] = {
        {"Logos/logo.png", 0, true},
        {"Bilder/geheim.png", EXDEV, false},
        {"geheim.png", EXDEV, false},
        {"Firmenlogos/logo.png", 0, true},
        {"Logos/../Bilder/geheim.png", EXDEV, false},
        {"../aussen/geheim.png", EXDEV, false},
        {aussen.string() + "/geheim.png", EXDEV, false},
        {"null.png", EXDEV, false},
        {"fifo.png", EINVAL, true},
        {"Logos", EISDIR, true},
        {"fehlt.png", ENOENT, false},
    };
    for (const auto& [name, antwort, innen] : faelle) {
        int fd = -1;
        EXPECT_EQ(rtl::OpenConfined(mandant.string(), name, fd), antwort) << name;
        if (antwort == 0) {
            // Zeroed and larger than the five bytes read, so the content ends as a C string.
            char c[8] = {};
            EXPECT_EQ(::read(fd, c, sizeof c), 5) << name;
            EXPECT_EQ(std::string(c), "innen") << name;
            ::close(fd);
        } else {
            EXPECT_EQ(fd, -1) << name;
        }
        std::string echt;
        EXPECT_EQ(rtl::ResolveConfined(mandant.string(), name, echt) == 0, innen) << name;
        if (innen) {
            // The slash at the end keeps a sibling such as Mandant10 from matching, and canonical
            // covers a temporary path that itself contains links.
            EXPECT_EQ(echt.rfind(fs::canonical(mandant).string() + "/", 0), 0u) << echt;
        }
    }
}

}  // namespace
