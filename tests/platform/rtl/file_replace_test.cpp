// Files written in folders others can write to: a file or link planted at
// any name the write uses is never written through.

#include "platform/rtl/file_replace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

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

TEST_F(Geplant, ReplaceFileWritesWholeThroughATemporaryFileOfItsOwn) {
    const fs::path ziel = geteilt / "rechner.txt";
    ASSERT_EQ(rtl::ReplaceFile(ziel.string(), "alt\n"), 0);
    // A link at the name the old program wrote its temporary file under.
    fs::create_symlink(opfer, ziel.string() + ".neu");
    ASSERT_EQ(rtl::ReplaceFile(ziel.string(), "neu\n"), 0);
    EXPECT_EQ(Inhalt(ziel), "neu\n");
    EXPECT_EQ(Inhalt(opfer), "fremd");
    // No temporary file stays: the target and the old link only.
    EXPECT_EQ(Eintraege(geteilt), 2);

    // A folder that cannot be written: the error, the old file kept.
    if (geteuid() != 0) {
        fs::permissions(geteilt, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(rtl::ReplaceFile(ziel.string(), "nie\n"), EACCES);
        fs::permissions(geteilt, fs::perms::owner_all);
        EXPECT_EQ(Inhalt(ziel), "neu\n");
    }
}

// The data folder of a workstation: a client folder below it whose folders
// or files someone replaced by links. Every writer refuses them with
// ELOOP, names the link, and leaves the link and what it points to as they
// were; no temporary file stays.
struct Datenordner : Geplant {
    Datenordner() {
        fs::create_directories(daten / "Mandant1" / "Formulare");
        fs::create_directories(aussen);
        std::ofstream(aussen / "Standard.frmx", std::ios::binary) << "fremd";
        std::ofstream(quelle, std::ios::binary) << "kopie";
        rtl::SetDataFolder(daten.string());
    }
    ~Datenordner() override { rtl::SetDataFolder({}); }
    const fs::path daten = dir.path() / "Daten";
    const fs::path aussen = dir.path() / "aussen";
    const fs::path quelle = dir.path() / "quelle.txt";
};

TEST_F(Datenordner, EveryWriterRefusesALinkAtTheTargetOrOnItsWayInsideTheDataFolder) {
    using Schreiber = std::function<int(const std::string& ziel, std::string* link)>;
    const std::pair<const char*, Schreiber> schreiber[] = {
        {"ReplaceFile", [](const std::string& z, std::string* l) { return rtl::ReplaceFile(z, "neu", l); }},
        {"CopyRegularFile Replace",
         [this](const std::string& z, std::string* l) {
             return rtl::CopyRegularFile(quelle.string(), z, rtl::CopyMode::Replace, l);
         }},
        {"OpenForAppend",
         [](const std::string& z, std::string* l) {
             int fd = -1;
             const int e = rtl::OpenForAppend(z, fd, l);
             if (fd >= 0) ::close(fd);
             return e;
         }},
    };
    // name: the link below the data folder; ziel: the file written, below it.
    struct Fall {
        const char* name;
        fs::path link;
        fs::path ziel;
        fs::path zeigtAuf;
    };
    const Fall faelle[] = {
        {"the target a link to a file", daten / "Mandant1" / "Standard.frmx", daten / "Mandant1" / "Standard.frmx",
         aussen / "Standard.frmx"},
        {"the target a dangling link", daten / "Mandant1" / "Standard.frmx", daten / "Mandant1" / "Standard.frmx",
         aussen / "neu.frmx"},
        {"the target's folder a link", daten / "Mandant1" / "Bilder", daten / "Mandant1" / "Bilder" / "Standard.frmx",
         aussen},
        {"a client folder a link", daten / "Mandant2", daten / "Mandant2" / "Formulare" / "Standard.frmx", dir.path()},
    };
    fs::create_directories(dir.path() / "Formulare");
    for (const auto& [wer, schreiben] : schreiber) {
        for (const Fall& f : faelle) {
            SCOPED_TRACE(std::string(wer) + ": " + f.name);
            fs::create_symlink(f.zeigtAuf, f.link);
            std::string link;
            EXPECT_EQ(schreiben(f.ziel.string(), &link), ELOOP);
            EXPECT_EQ(link, f.link.string());
            EXPECT_TRUE(fs::is_symlink(f.link));
            EXPECT_EQ(fs::read_symlink(f.link), f.zeigtAuf);
            EXPECT_EQ(Inhalt(aussen / "Standard.frmx"), "fremd");
            EXPECT_FALSE(fs::exists(aussen / "neu.frmx"));
            EXPECT_FALSE(fs::exists(dir.path() / "Formulare" / "Standard.frmx"));
            EXPECT_EQ(Eintraege(aussen), 1);
            EXPECT_EQ(Eintraege(daten / "Mandant1"), f.link.parent_path() == daten / "Mandant1" ? 2 : 1);
            const rtl::AnsiString text = rtl::WriteErrorText(ELOOP, f.ziel.string(), link);
            EXPECT_NE(text.find(f.link.string()), std::string::npos) << text;
            EXPECT_EQ(text.rfind(f.link == f.ziel ? "Die Datei \"" : "Der Ordner \"", 0), 0u) << text;
            fs::remove(f.link);
        }
    }
    // WriteNewFile takes a link at its name as a name taken; one on the way
    // is refused like the others.
    fs::create_symlink(aussen / "neu.frmx", daten / "Mandant1" / "Neu.frmx");
    EXPECT_EQ(rtl::WriteNewFile((daten / "Mandant1" / "Neu.frmx").string(), "neu"), EEXIST);
    fs::create_symlink(aussen, daten / "Mandant1" / "Bilder");
    std::string link;
    EXPECT_EQ(rtl::WriteNewFile((daten / "Mandant1" / "Bilder" / "x.frmx").string(), "neu", &link), ELOOP);
    EXPECT_EQ(link, (daten / "Mandant1" / "Bilder").string());
    EXPECT_EQ(rtl::CopyRegularFile(quelle.string(), (daten / "Mandant1" / "Bilder" / "x.txt").string(),
                                   rtl::CopyMode::New),
              ELOOP);
    EXPECT_EQ(Eintraege(aussen), 1);
}

TEST_F(Datenordner, LinksAboveTheDataFolderAndOutsideItAreTheProgramsOwnChoice) {
    // The data folder itself reached through a link: followed.
    const fs::path ueber = dir.path() / "ueber";
    fs::create_symlink(daten, ueber);
    rtl::SetDataFolder(ueber.string());
    EXPECT_EQ(rtl::ReplaceFile((ueber / "Mandant1" / "Formulare" / "Standard.frmx").string(), "neu"), 0);
    EXPECT_EQ(Inhalt(daten / "Mandant1" / "Formulare" / "Standard.frmx"), "neu");
    // A folder the user picked outside the data folder, reached through a
    // link: followed; only a link at the target's name is refused.
    fs::create_symlink(aussen, dir.path() / "export");
    EXPECT_EQ(rtl::ReplaceFile((dir.path() / "export" / "Kunden.csv").string(), "a;b"), 0);
    EXPECT_EQ(Inhalt(aussen / "Kunden.csv"), "a;b");
    fs::create_symlink(opfer, aussen / "Artikel.csv");
    EXPECT_EQ(rtl::ReplaceFile((dir.path() / "export" / "Artikel.csv").string(), "a;b"), ELOOP);
    EXPECT_EQ(Inhalt(opfer), "fremd");
    // The backup's root counts like the data folder.
    fs::create_directories(dir.path() / "Sicherung");
    fs::create_symlink(aussen, dir.path() / "Sicherung" / "Mandant1");
    std::string link;
    EXPECT_EQ(rtl::CopyRegularFile(quelle.string(), (dir.path() / "Sicherung" / "Mandant1" / "Kunden.dat").string(),
                                   rtl::CopyMode::Replace, &link, (dir.path() / "Sicherung").string()),
              ELOOP);
    EXPECT_EQ(link, (dir.path() / "Sicherung" / "Mandant1").string());
    EXPECT_FALSE(fs::exists(aussen / "Kunden.dat"));
}

TEST_F(Geplant, ACopyIsWholeAndReadsOnlyARegularFile) {
    const fs::path quelle = dir.path() / "Kunden.dat";
    std::string bytes;
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>('a' + i % 26);
    std::ofstream(quelle, std::ios::binary) << bytes;
    const fs::path ziel = geteilt / "Kunden.dat";
    ASSERT_EQ(rtl::CopyRegularFile(quelle.string(), ziel.string(), rtl::CopyMode::New), 0);
    EXPECT_EQ(Inhalt(ziel), bytes);
    EXPECT_EQ(rtl::CopyRegularFile(opfer.string(), ziel.string(), rtl::CopyMode::New), EEXIST);
    ASSERT_EQ(rtl::CopyRegularFile(opfer.string(), ziel.string(), rtl::CopyMode::Replace), 0);
    EXPECT_EQ(Inhalt(ziel), "fremd");
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(rtl::CopyRegularFile(fifo.string(), ziel.string(), rtl::CopyMode::Replace), EINVAL);
    EXPECT_EQ(rtl::CopyRegularFile("/dev/zero", ziel.string(), rtl::CopyMode::Replace), EINVAL);
    EXPECT_EQ(rtl::CopyRegularFile(dir.path().string(), ziel.string(), rtl::CopyMode::Replace), EISDIR);
    EXPECT_EQ(Inhalt(ziel), "fremd");
    EXPECT_EQ(Eintraege(geteilt), 1);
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
