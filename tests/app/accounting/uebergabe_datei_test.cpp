// The transfer file: qualifier and separator rules, a qualifier inside a
// value doubled, and a file that is replaced whole or not at all.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/accounting/uebergabe_datei.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

using namespace rtl::literals;
using accounting::UebergabeTrenner;
using accounting::UebergabeZeile;

TEST(UebergabeDatei, QualifierAndSeparatorRules) {
    struct Fall {
        const char *feld, *text;
        std::vector<rtl::AnsiString> werte;
        rtl::AnsiString zeile;
    };
    // "Tab" stands for the tab character and "keiner" for no qualifier. Without a qualifier a
    // separator inside a value is written as it is. In the last case the qualifier is two
    // characters long: the pair inside the value is doubled to four, while the single quote before
    // c stays.
    const Fall faelle[] = {
        {";", "\"", {"G", "17", "M\xfcller & S\xf6hne"}, "\"G\";\"17\";\"M\xfcller & S\xf6hne\""},
        {"Tab", "keiner", {"G", "17", "12.11.2026"}, "G\t17\t12.11.2026"},
        {"||", "keiner", {"a", "b"}, "a||b"},
        {"", "", {"a", "b", "c"}, "abc"},
        {";", "'", {"O'Neill", "IE"}, "'O''Neill';'IE'"},
        {";", "\"", {"Fa. \"Blitz\"; Nord", "x"}, "\"Fa. \"\"Blitz\"\"; Nord\";\"x\""},
        {";", "keiner", {"O'Neill; \"x\""}, "O'Neill; \"x\""},
        {";", "''", {"a''b'c"}, "''a''''b'c''"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.feld) + " " + f.text);
        EXPECT_EQ(UebergabeZeile(f.werte, UebergabeTrenner(f.feld, f.text)), f.zeile);
    }
    // Every line ends with CR LF, the last one too, and lines may differ in their number of
    // values.
    accounting::TUebergabeText text(UebergabeTrenner(";", "\""));
    text.Zeile({"a"});
    text.Zeile({"b", "c"});
    EXPECT_EQ(text.Text(), "\"a\"\r\n\"b\";\"c\"\r\n");
}

std::string Inhalt(const std::filesystem::path& p) {
    // Opened in binary so that line ends and the byte \xe4 are compared exactly as written.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(UebergabeDatei, ReplacedWholeOrLeftAsItWas) {
    testsupport::TempDir dir;
    const std::filesystem::path datei = dir.path() / "RABuch-Muster.txt";
    accounting::UebergabedateiSchreiben(datei.string(), "alt\r\n");
    accounting::UebergabedateiSchreiben(datei.string(), "neu\r\n\xe4\r\n");
    EXPECT_EQ(Inhalt(datei), "neu\r\n\xe4\r\n");

    // A folder nobody may write to: told, the old file unchanged, no
    // temporary left.
    if (geteuid() != 0) {
        // Mode 0555 forbids creating entries in the folder. Root is not bound by it, so this part
        // is left out for root.
        ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
        testsupport::ScriptedMessages messages;
        // Only the start of the message is compared. The literal is split after \xdc because the b
        // and e that follow would be read as further hex digits.
        messages.ExpectStart("Fehler ...", "\xdc" "bergabedatei konnte nicht geschrieben werden!\r\n");
        EXPECT_FALSE(accounting::UebergabedateiSpeichern(datei.string(), "anders\r\n"));
        messages.Verify();
        // Made writable again, because the steps below create entries in the folder.
        chmod(dir.path().c_str(), 0755);
        EXPECT_EQ(Inhalt(datei), "neu\r\n\xe4\r\n");
    }
    // UebergabedateiSchreiben throws, whereas UebergabedateiSpeichern shows a message and returns
    // false.
    EXPECT_THROW(accounting::UebergabedateiSchreiben((dir.path() / "fehlt" / "x.txt").string(), "x"), std::runtime_error);
    // The rename fails (the target is a folder that holds a file): told,
    // the temporary written so far removed.
    std::filesystem::create_directories(dir.path() / "ordner");
    accounting::UebergabedateiSchreiben((dir.path() / "ordner" / "drin.txt").string(), "x");
    {
        testsupport::ScriptedMessages messages;
        messages.ExpectStart("Fehler ...", "\xdc" "bergabedatei konnte nicht geschrieben werden!\r\n");
        EXPECT_FALSE(accounting::UebergabedateiSpeichern((dir.path() / "ordner").string(), "anders\r\n"));
        messages.Verify();
    }
    // Removed before the count below, so that only the target file may be left.
    std::filesystem::remove_all(dir.path() / "ordner");
    int dateien = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++dateien;
    // A temporary left in this folder by one of the failed writes would make the count larger than
    // 1.
    EXPECT_EQ(dateien, 1);
}

}  // namespace
