// The backup of the client folder: rights, the missing or unusable backup
// folder, the byte-exact merging copy, a write failure in the middle of the
// copy, a backup folder inside the client folder; the connection and the
// list are back afterwards in every case.

#include "app/shell/backup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "app/shell/main_form.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/message_service.h"
#include "tests/app/shell/admin_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFormHaupt.h"

namespace {

namespace fs = std::filesystem;
using namespace rtl::literals;
using shell::TFormHaupt;

const char* const kNicht = "Datensicherung nicht erfolgreich!";

std::string Lesen(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Schreiben(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Every regular file below folder with its bytes, by relative path.
std::map<std::string, std::string> Inhalt(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = Lesen(e.path());
    }
    return files;
}

class BackupTest : public testsupport::AdminClientTest {
protected:
    void SetUp() override {
        AdminClientTest::SetUp();
        Schreiben(client_ / "Notiz.txt", std::string("Dübel Ø8\r\n"_ansi));
    }

    // Runs the backup through its menu item: nobody else works, so no
    // warning; the closing message with that caption and text (or its
    // start).
    void Sichern(const std::string& caption, const std::string& text, bool start = false) {
        if (start) {
            messages_.ExpectStart(caption, text);
        } else {
            messages_.Expect(caption, text);
        }
        haupt_->Kommando("Datensicherung1");
        messages_.Verify();
    }

    void VerbundenMitListe() {
        EXPECT_TRUE(haupt_->Datenbank.Connected());
        EXPECT_TRUE(haupt_->Rechnungen.Active());
        EXPECT_TRUE(haupt_->Controls().PStartbild->isVisible());
        EXPECT_FALSE(haupt_->Controls().PErfassungAlt->isVisible());
    }

    fs::path Ziel() const { return dir_.path() / "sich" / "a" / "b"; }
};

TEST_F(BackupTest, WithoutTheRightOrWhileEditingNothingIsCopied) {
    haupt_->SichPfad = Ziel().string() + "/";
    haupt_->IstAdmin = false;
    haupt_->Rechte = std::string(80, 'N');
    messages_.Expect("Fehler", "Berechtigung fehlt! Weiter mit OK");
    haupt_->Datensicherung1Click();

    haupt_->Rechte[0] = 'J';
    haupt_->Bearbeitung = true;
    messages_.Expect("Fehler", "Berechtigung fehlt! Weiter mit OK");
    haupt_->Datensicherung1Click();
    messages_.Verify();
    EXPECT_FALSE(fs::exists(dir_.path() / "sich"));
    EXPECT_TRUE(haupt_->Datenbank.Connected());
}

TEST_F(BackupTest, MissingOrUnusableBackupFolderEndsInAnErrorAndTheConnectionIsBack) {
    haupt_->SichPfad = "";
    Sichern("", "Sicherungspfad fehlt in den Voreinstellungen!");
    VerbundenMitListe();

    // Below a regular file no folder can be made.
    Schreiben(dir_.path() / "datei", "x");
    haupt_->SichPfad = (dir_.path() / "datei" / "sich").string() + "/";
    Sichern("", std::string(kNicht) + "\r\nKann Verzeichnis ", true);
    VerbundenMitListe();

    // Inside the client folder, and the client folder's own parent (the
    // copy would land on the client itself): refused, nothing made.
    for (const fs::path& innen : {client_ / "Sicherung", client_.parent_path()}) {
        haupt_->SichPfad = innen.string() + "/";
        Sichern("", std::string(kNicht) + "\r\nDer Sicherungsordner liegt im Mandantenordner", true);
        VerbundenMitListe();
    }
    EXPECT_FALSE(fs::exists(client_ / "Sicherung"));
}

TEST_F(BackupTest, CopiesTheClientFolderByteForByteAndMergesIntoAnEarlierBackup) {
    Schreiben(client_ / "Aenderung.txt", "alt");
    haupt_->SichPfad = Ziel().string() + "/";
    Sichern("Meldung ...", "Sicherung beendet.");
    VerbundenMitListe();
    const fs::path kopie = Ziel() / client_.filename();
    haupt_->Datenbank.CloseDataSets();
    haupt_->Datenbank.Close();
    EXPECT_EQ(Inhalt(kopie), Inhalt(client_));
    EXPECT_EQ(Lesen(kopie / "Notiz.txt"), std::string("Dübel Ø8\r\n"_ansi));
    haupt_->Datenbank.Open();

    // A changed file is updated, a file gone from the client stays.
    Schreiben(client_ / "Aenderung.txt", "geaendert");
    fs::remove(client_ / "Notiz.txt");
    Sichern("Meldung ...", "Sicherung beendet.");
    VerbundenMitListe();
    EXPECT_EQ(Lesen(kopie / "Aenderung.txt"), "geaendert");
    EXPECT_EQ(Lesen(kopie / "Notiz.txt"), std::string("Dübel Ø8\r\n"_ansi));
}

TEST_F(BackupTest, TheEndAsksWhoMayBackUpAndYesRunsTheBackup) {
    haupt_->SichPfad = Ziel().string() + "/";
    struct Fall {
        bool admin;
        char recht;
        bool nichtSichern;
        bool abbruch;
        bool gefragt;
    };
    const Fall faelle[] = {
        {true, 'N', false, false, true},  {false, 'J', false, false, true}, {false, 'N', false, false, false},
        {true, 'J', true, false, false},  {true, 'J', false, true, false},
    };
    for (const Fall& f : faelle) {
        haupt_->IstAdmin = f.admin;
        haupt_->Rechte[0] = f.recht;
        haupt_->UserEinst.NichtSichern = f.nichtSichern;
        haupt_->Abbruch = f.abbruch;
        if (f.gefragt) messages_.Expect("Achtung...", shell::Sicherungsfrage(), ui::mrNo);
        shell::SicherungAmEnde(*haupt_);
        messages_.Verify();
    }
    EXPECT_FALSE(fs::exists(Ziel()));

    haupt_->IstAdmin = true;
    haupt_->UserEinst.NichtSichern = false;
    haupt_->Abbruch = false;
    messages_.Expect("Achtung...", shell::Sicherungsfrage(), ui::mrYes).Expect("Meldung ...", "Sicherung beendet.");
    EXPECT_TRUE(haupt_->close());
    messages_.Verify();
    EXPECT_FALSE(haupt_->Datenbank.Connected());
    EXPECT_EQ(Lesen(Ziel() / client_.filename() / "Notiz.txt"), std::string("Dübel Ø8\r\n"_ansi));
}

TEST_F(BackupTest, AWriteFailureInTheMiddleNamesTheFileAndNeverReportsSuccess) {
    // A file larger than the file-size limit this process gets for the
    // backup: its write fails with "File too large" instead of a signal.
    Schreiben(client_ / "Gross.bin", std::string(256 * 1024, 'x'));
    haupt_->SichPfad = Ziel().string() + "/";
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit alt{};
    getrlimit(RLIMIT_FSIZE, &alt);
    rlimit grenze = alt;
    grenze.rlim_cur = 128 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &grenze), 0);
    Sichern("", std::string(kNicht) + "\r\n", true);
    setrlimit(RLIMIT_FSIZE, &alt);
    std::signal(SIGXFSZ, SIG_DFL);

    ASSERT_EQ(messages_.Shown().size(), 1u);
    const ui::TMessage& m = messages_.Shown()[0];
    EXPECT_EQ(m.Caption, "");
    EXPECT_EQ(m.Type, ui::mtError);
    EXPECT_EQ(m.Text.rfind(std::string(kNicht) + "\r\n", 0), 0u) << m.Text;
    EXPECT_NE(m.Text.find("Gross.bin"), std::string::npos) << m.Text;
    VerbundenMitListe();
}

TEST(BackupCopy, OnlyTheClientFolderItselfAndWhatLiesBelowItAreRefused) {
    const fs::path client = "/daten/Mandant1";
    const std::pair<const char*, bool> faelle[] = {
        {"/daten/Mandant1", true},          {"/daten/Mandant1/", true},
        {"/daten/Mandant1/sich/x", true},   {"/daten/./Mandant1/../Mandant1/a", true},
        {"/daten/Mandant10/Mandant1", false}, {"/daten/sich/Mandant1", false},
        {"/sich/Mandant1", false},
    };
    for (const auto& [ziel, refused] : faelle) {
        EXPECT_EQ(!shell::SicherungsordnerPruefen(client, ziel).empty(), refused) << ziel;
    }
}

TEST(BackupCopy, AnUnreadableClientFileNamesItself) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    testsupport::TempDir dir;
    fs::create_directories(dir.path() / "quelle");
    Schreiben(dir.path() / "quelle" / "geheim.dat", "x");
    fs::permissions(dir.path() / "quelle" / "geheim.dat", fs::perms::none);
    const rtl::AnsiString fehler = shell::OrdnerKopieren(dir.path() / "quelle", dir.path() / "ziel", {});
    EXPECT_NE(fehler.find("geheim.dat"), std::string::npos) << fehler;
}

// The backup folder may be shared: a link there, at a file or in place of
// the client's folder, is refused and named, never written through; a link
// in the client folder is no file of the client and is not copied.
TEST(BackupCopy, LinksInTheBackupFolderAreRefusedAndLinksInTheClientLeftOut) {
    testsupport::TempDir dir;
    const fs::path quelle = dir.path() / "Mandant1";
    const fs::path sicherung = dir.path() / "Sicherung";
    const fs::path aussen = dir.path() / "aussen";
    fs::create_directories(quelle / "Dokumente");
    fs::create_directories(sicherung);
    fs::create_directories(aussen);
    Schreiben(quelle / "Kunden.dat", "kunden");
    Schreiben(quelle / "Dokumente" / "brief.rtf", "brief");
    Schreiben(aussen / "opfer.txt", "fremd");
    fs::create_symlink(aussen / "opfer.txt", quelle / "verweis.dat");

    struct Fall {
        fs::path link;
        fs::path zeigtAuf;
    };
    const Fall faelle[] = {
        {sicherung / "Mandant1", aussen},
        {sicherung / "Mandant1" / "Kunden.dat", aussen / "opfer.txt"},
        {sicherung / "Mandant1" / "Dokumente", aussen},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.link.string());
        fs::remove_all(sicherung / "Mandant1");
        fs::create_directories(f.link.parent_path());
        fs::create_symlink(f.zeigtAuf, f.link);
        const rtl::AnsiString fehler = shell::OrdnerKopieren(quelle, sicherung / "Mandant1", {});
        EXPECT_NE(fehler.find("\"" + f.link.string() + "\" ist ein symbolischer Link"), std::string::npos) << fehler;
        EXPECT_EQ(Lesen(aussen / "opfer.txt"), "fremd");
        EXPECT_EQ(std::distance(fs::directory_iterator(aussen), fs::directory_iterator()), 1);
        fs::remove(f.link);
    }
    fs::remove_all(sicherung / "Mandant1");
    EXPECT_EQ(shell::OrdnerKopieren(quelle, sicherung / "Mandant1", {}), "");
    EXPECT_EQ(Lesen(sicherung / "Mandant1" / "Kunden.dat"), "kunden");
    EXPECT_EQ(Lesen(sicherung / "Mandant1" / "Dokumente" / "brief.rtf"), "brief");
    EXPECT_FALSE(fs::exists(sicherung / "Mandant1" / "verweis.dat"));
    EXPECT_FALSE(fs::is_symlink(sicherung / "Mandant1" / "verweis.dat"));
    EXPECT_EQ(shell::DateienZaehlen(quelle), 2);
}

// A file and a folder of the client swapped for links to a secret file and
// a secret folder outside, again and again (one rename exchanges the two),
// while backups run beside: the backups go through, and none ever holds a
// byte of the secrets.
TEST(BackupCopy, AFileOrFolderSwappedForALinkWhileItCopiesIsNeverFollowed) {
    testsupport::TempDir dir;
    const fs::path quelle = dir.path() / "Mandant1";
    const fs::path aussen = dir.path() / "aussen";
    const fs::path ziel = dir.path() / "Sicherung" / "Mandant1";
    fs::create_directories(quelle / "Dokumente");
    fs::create_directories(aussen / "ordner");
    fs::create_directories(ziel.parent_path());
    Schreiben(quelle / "a.txt", "harmlos");
    Schreiben(quelle / "Dokumente" / "brief.rtf", "brief");
    Schreiben(aussen / "geheim.txt", "GEHEIM");
    Schreiben(aussen / "ordner" / "brief.rtf", "GEHEIM");
    fs::create_symlink(aussen / "geheim.txt", quelle / "b.txt");
    fs::create_symlink(aussen / "ordner", quelle / "Vorlagen");

    // Swaps until the end of the test, however it ends.
    struct TTauscher {
        std::atomic<bool> stop{false};
        std::atomic<int> swaps{0};
        std::thread thread;
        ~TTauscher() {
            stop = true;
            thread.join();
        }
    } tauscher;
    tauscher.thread = std::thread([&] {
        const auto tausch = [&](const fs::path& a, const fs::path& b) {
            if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++tauscher.swaps;
        };
        while (!tauscher.stop.load()) {
            tausch(quelle / "a.txt", quelle / "b.txt");
            tausch(quelle / "Dokumente", quelle / "Vorlagen");
        }
    });
    constexpr int kSicherungen = 100;
    int kopiert = 0;
    for (int i = 0; i < kSicherungen; ++i) {
        fs::remove_all(ziel);
        ASSERT_EQ(shell::OrdnerKopieren(quelle, ziel, [&](const fs::path&) { ++kopiert; }), "") << i;
        for (const auto& [name, bytes] : Inhalt(ziel)) {
            ASSERT_EQ(bytes.find("GEHEIM"), std::string::npos) << i << ": " << name;
        }
    }
    const int swaps = tauscher.swaps.load();
    RecordProperty("swaps", swaps);
    RecordProperty("copied", kopiert);
    EXPECT_GT(swaps, 0);
    EXPECT_GT(kopiert, 0);
    EXPECT_EQ(Lesen(aussen / "geheim.txt"), "GEHEIM");
}

}  // namespace
