// The text modules that come with the program: a client gets the ones it
// lacks in sound German, its own ones stay and none is doubled; a writer
// killed in the middle leaves all of them or none.

#include "app/shell/standard_texts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/rtl/ansi_literal.h"
#include "platform/ui/rich_text.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace rtl::literals;
using shell::TStandardtexte;

constexpr const char* kOrdner = "BELVORA_TEXTE_ORDNER";
constexpr const char* kHalt = "BELVORA_TEXTE_HALT";

std::string Text(shell::TFormHaupt& h, const char* kurz) {
    return ui::RtfToPlainText(
        testsupport::Zeilen(h, std::string("SELECT Text FROM Textbausteine WHERE KurzBez='") + kurz + "'"));
}

TEST(Standardtexte, ANewClientGetsEveryModuleTheDocumentsAndTheDunningAskFor) {
    testsupport::TempDir dir;
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, dir.path());
    EXPECT_EQ(shell::TextbausteineErgaenzen(h.Datenbank, TStandardtexte::Alle), 18);
    for (const char* art : {"Angebot", "Auftrag", "Lieferschein", "Rechnung", "Gutschrift", "Bestellung"}) {
        for (const char* teil : {"Vortext ", "Endtext "}) {
            const std::string kurz = std::string(teil) + art;
            EXPECT_FALSE(Text(h, kurz.c_str()).empty()) << kurz;
        }
    }
    // Every letter greets with the customer's salutation (the placeholder
    // stands in "Sehr geehrte Damen und Herren," where he has none).
    const std::string anrede = "@Briefanrede@";
    EXPECT_EQ(Text(h, "Vortext Rechnung"),
              anrede + std::string("\r\n\r\nfür unsere Lieferungen und Leistungen berechnen wir Ihnen:"_ansi));
    for (const char* art : {"Angebot", "Auftrag", "Lieferschein", "Rechnung", "Gutschrift", "Bestellung",
                            "Mahnung1", "Mahnung2", "Mahnung3"}) {
        const std::string kurz = std::string("Vortext ") + art;
        EXPECT_NE(Text(h, kurz.c_str()).find(anrede + "\r\n"), std::string::npos) << kurz;
        EXPECT_EQ(Text(h, kurz.c_str()).find("Sehr geehrte"), std::string::npos) << kurz;
    }
    EXPECT_EQ(Text(h, "Vortext Mahnung1").rfind("Zahlungserinnerung\r\n\r\n" + anrede + "\r\n\r\n", 0), 0u);
    EXPECT_EQ(Text(h, "Vortext Mahnung2").rfind("1. Mahnung\r\n", 0), 0u);
    EXPECT_EQ(Text(h, "Vortext Mahnung3").rfind("2. Mahnung\r\n", 0), 0u);
    // The payment target of a dunning letter is the settings' one, as a
    // date; no number of days of its own.
    for (const char* kurz : {"Endtext Mahnung1", "Endtext Mahnung2", "Endtext Mahnung3"}) {
        const std::string text = Text(h, kurz);
        EXPECT_NE(text.find("bis zum @Mahnziel@"), std::string::npos) << kurz;
        EXPECT_EQ(text.find("Tage"), std::string::npos) << kurz;
        EXPECT_NE(text.find("@SummeMahnung@ \x80"), std::string::npos) << kurz;
        EXPECT_NE(text.find(std::string("Mit freundlichen Grüßen"_ansi)), std::string::npos) << kurz;
        EXPECT_EQ(text.find("xyz"), std::string::npos) << kurz;
    }
    // The heading of a dunning letter is bold.
    EXPECT_NE(testsupport::Zeilen(h, "SELECT Text FROM Textbausteine WHERE KurzBez='Vortext Mahnung2'")
                  .find("\\b 1. Mahnung"),
              std::string::npos);
    EXPECT_EQ(shell::TextbausteineErgaenzen(h.Datenbank, TStandardtexte::Alle), 0);
    EXPECT_EQ(testsupport::Zeilen(h, "SELECT COUNT(*) FROM Textbausteine"), "18");
    // The target those texts print: 14 days in a new client's settings.
    EXPECT_EQ(testsupport::Zeilen(h, "SELECT Mahnziel FROM Globals"), "14");
}

TEST(Standardtexte, TheClientsOwnModulesStayAndTheDunningGroupAddsOnlyItsOwn) {
    testsupport::TempDir dir;
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, dir.path());
    testsupport::Ausfuehren(h, "INSERT INTO Textbausteine (KurzBez, Text) VALUES ('vortext mahnung1', 'eigen')");
    testsupport::Ausfuehren(h, "INSERT INTO Textbausteine (KurzBez, Text) VALUES ('Vortext Rechnung', 'meins')");
    EXPECT_EQ(shell::TextbausteineErgaenzen(h.Datenbank, TStandardtexte::Mahnungen), 5);
    EXPECT_EQ(testsupport::Zeilen(h, "SELECT COUNT(*) FROM Textbausteine WHERE KurzBez LIKE '%Rechnung'"), "1");
    EXPECT_EQ(shell::TextbausteineErgaenzen(h.Datenbank, TStandardtexte::Alle), 11);
    EXPECT_EQ(testsupport::Zeilen(h, "SELECT COUNT(*) FROM Textbausteine"), "18");
    EXPECT_EQ(testsupport::Zeilen(h, "SELECT Text FROM Textbausteine WHERE KurzBez='vortext mahnung1'"), "eigen");
    EXPECT_EQ(testsupport::Zeilen(h, "SELECT Text FROM Textbausteine WHERE KurzBez='Vortext Rechnung'"), "meins");
}

// The writer: this program again with the disabled helper; it stops before
// the module of number BELVORA_TEXTE_HALT and waits to be killed.
TEST(StandardtexteAbbruch, DISABLED_Schreiber) {
    const char* ordner = std::getenv(kOrdner);
    ASSERT_NE(ordner, nullptr);
    const int halt = std::atoi(std::getenv(kHalt) ? std::getenv(kHalt) : "0");
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, ordner, false);
    int n = 0;
    shell::TextbausteinSchreibt = [&](const rtl::AnsiString&) {
        if (++n != halt) return;
        std::printf("mitten\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(60));
    };
    shell::TextbausteineErgaenzen(h.Datenbank, TStandardtexte::Alle);
    std::printf("fertig\n");
    std::fflush(stdout);
}

TEST(StandardtexteAbbruch, AWriterKilledInTheMiddleLeavesNoneAndTheNextOneAll) {
    testsupport::TempDir dir;
    {
        shell::TFormHaupt h;
        testsupport::ClientVerbinden(h, dir.path());
        h.Datenbank.Close();
    }
    setenv(kOrdner, dir.path().c_str(), 1);
    const std::string programm = QCoreApplication::applicationFilePath().toStdString();
    const std::vector<std::string> args = {"--gtest_also_run_disabled_tests",
                                           "--gtest_filter=StandardtexteAbbruch.DISABLED_Schreiber"};
    for (const char* halt : {"10", "0"}) {
        SCOPED_TRACE(halt);
        setenv(kHalt, halt, 1);
        testsupport::ChildProcess schreiber(programm, args);
        const std::string erwartet = std::string(halt) == "0" ? "fertig" : "mitten";
        EXPECT_EQ(schreiber.ReadLineUntil(erwartet, 60000), erwartet);
        schreiber.Kill(SIGKILL);
        schreiber.Wait();
        shell::TFormHaupt h;
        testsupport::ClientVerbinden(h, dir.path(), false);
        EXPECT_EQ(testsupport::Zeilen(h, "SELECT COUNT(*) FROM Textbausteine"), std::string(halt) == "0" ? "18" : "0");
    }
}

}  // namespace
