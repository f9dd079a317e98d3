// "Änderung starten" of the article price change killed at any moment:
// every article keeps its old price or every one has the new one.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/masterdata/article_forms.h"
#include "app/masterdata/price_calculation.h"
#include "app/shell/main_form.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/child_process.h"
#include "tests/support/kill_rounds.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

using namespace rtl::literals;

// The parent test fills a client folder with articles priced 10 and hands KillWithinOneRun three
// callbacks: one rebuilds that state, one starts this same executable again as the writer, one
// reads the state back. The folder reaches the writer through an environment variable, and the
// writer's progress comes back as the two lines it prints. The writer is a disabled test, so an
// ordinary run skips it and the helper has to name it.
constexpr const char* kOrdner = "BELVORA_PREISAENDERUNG_ORDNER";
constexpr int kArtikel = 2000;

// The writer: this program started again raises VK of every article of
// the client in the folder by 10 %.
TEST(PriceChangeKill, DISABLED_Schreiber) {
    const char* ordner = std::getenv(kOrdner);
    ASSERT_NE(ordner, nullptr);
    testsupport::ScriptedMessages meldungen;
    meldungen.Expect("Fertig ...", std::string("Preisänderung an "_ansi) +
                                       std::to_string(kArtikel) +
                                       std::string(" Artikeln durchgeführt"_ansi));
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, ordner, false);
    masterdata::TFKalkulation& k = h.Formular<masterdata::TFKalkulation>();
    k.show();
    testsupport::SetText(k, "EdProzent", "10");
    std::printf("laeuft\n");
    // Stdout into a pipe is fully buffered; without the flush the marker would stay in the process
    // and be lost when it is killed.
    std::fflush(stdout);
    testsupport::Click(k, "SBStart");
    std::printf("fertig\n");
    std::fflush(stdout);
    k.done(0);
}

TEST(PriceChangeKill, KilledAtAnyMomentLeavesAllOldOrAllNewPrices) {
    testsupport::TempDir dir;
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, dir.path());
    auto alteAnlegen = [&] {
        testsupport::ClientVerbinden(h, dir.path(), false);
        // The delete and the 2000 inserts form one transaction, so the old state appears as a
        // whole.
        h.Datenbank.StartTransaction();
        testsupport::Ausfuehren(h, "DELETE FROM Artikel");
        for (int i = 0; i < kArtikel; ++i) {
            testsupport::Ausfuehren(h, "INSERT INTO Artikel (Nummer, Bezeichnung, VK) VALUES ('" +
                                           std::to_string(100000 + i) + "', 'Artikel', 10)");
        }
        h.Datenbank.Commit();
        // Closed again because the writer process opens the same folder next.
        h.Datenbank.Close();
    };
    // Must be set before the first helper starts, as the writer asserts that it is there.
    setenv(kOrdner, dir.path().c_str(), 1);
    // "alt": every price 10; "neu": every price 11; else what there is.
    auto stand = [&] {
        testsupport::ClientVerbinden(h, dir.path(), false);
        const rtl::AnsiString alt =
            testsupport::Zeilen(h, "SELECT COUNT(*) FROM Artikel WHERE VK = 10");
        const rtl::AnsiString neu =
            testsupport::Zeilen(h, "SELECT COUNT(*) FROM Artikel WHERE VK = 11");
        h.Datenbank.Close();
        // A price list caught halfway matches neither count: 1200 old and 800 new prices come back
        // as "alt 1200, neu 800".
        if (alt == std::to_string(kArtikel)) return std::string("alt");
        if (neu == std::to_string(kArtikel)) return std::string("neu");
        return "alt " + alt + ", neu " + neu;
    };

    // The callbacks open and close their own connection, so none may be left open here.
    h.Datenbank.Close();
    const testsupport::KillsWithinRun lauf = testsupport::KillWithinOneRun(
        3, 161, alteAnlegen,
        [] {
            return testsupport::StartHelper(QCoreApplication::applicationFilePath().toStdString(),
                                            "PriceChangeKill.DISABLED_Schreiber");
        },
        "laeuft", "fertig", stand);
    std::printf("price change of %d articles: %lld ms; killed before its end: %d of 3\n", kArtikel,
                lauf.runMs, lauf.killedBeforeEnd);
}

}  // namespace
