// The journal deletion between real processes: a workstation that fills
// the journal and deletes it up to a day, over and over, killed at random
// moments, leaves every row up to the day or none, and never a later one
// gone.

#include <QCoreApplication>

#include <string>

#include "app/shell/main_form.h"
#include "platform/db/params.h"
#include "tests/app/accounting/kasse_client.h"
#include "tests/app/accounting/test_helfer.h"
#include "tests/support/child_process.h"
#include "tests/support/kill_rounds.h"

namespace {

constexpr int kZeilen = 400;

// One workstation on JOURNAL_ORDNER: the menu's deletion up to 12.11.2026,
// then kZeilen rows up to that day in one transaction, until killed.
TEST(JournalLoeschenProzess, DISABLED_Arbeitsplatz) {
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, std::getenv("JOURNAL_ORDNER"), false);
    h.IstAdmin = true;
    h.Rechte = rtl::AnsiString(80, 'J');
    shell::RegisterForm("TFBuchungsjurnalloeschen", [&h] {
        h.JournalLoeschDatum = rtl::EncodeDate(2026, 11, 12);
        h.JournalLoeschenOk = true;
    });
    h.MenuesFreigeben();
    testsupport::Melden("los");
    for (;;) {
        {
            testsupport::ScriptedMessages meldungen;
            meldungen.Expect("Hinweis!", "Journal wurde bis zum 12.11.2026 gel\xF6scht.");
            ASSERT_TRUE(h.Kommando("Buchungsjurnalloeschen1"));
        }
        h.Datenbank.StartTransaction();
        for (int i = 0; i < kZeilen; ++i) {
            dac::TZadQuery& q = h.TmpQuery;
            q.Close();
            q.SQL().Clear();
            q.SQL().Add("INSERT INTO Journal (Buchungsart, Rechnungsnummer, Datum, BetragBrutto) VALUES "
                        "('ZE', :Nr, :Datum, 1)");
            q.Params().ParamByName("Nr")->SetAsInteger(i);
            q.Params().ParamByName("Datum")->SetAsDate(rtl::EncodeDate(2026, 11, 1 + i % 12));
            q.ExecSQL();
        }
        h.TmpQuery.Close();
        h.Datenbank.Commit();
    }
}

class JournalLoeschenProzessTest : public testsupport::KasseClientTest {};

// BELVORA_CRASH_ROUNDS kills (4 in the suite) at moments drawn from
// BELVORA_FUZZ_SEED.
TEST_F(JournalLoeschenProzessTest, KilledAtRandomMomentsDeletesAllUpToTheDayOrNone) {
    Sql("INSERT INTO Journal (Buchungsart, Rechnungsnummer, Datum, BetragBrutto) VALUES ('ZE', 9001, '13.11.2026', 5)");
    Sql("INSERT INTO Journal (Buchungsart, Rechnungsnummer, Datum, BetragBrutto) VALUES ('ZA', 9002, '01.12.2026', 7)");
    setenv("JOURNAL_ORDNER", dir_.path().c_str(), 1);
    testsupport::SeededKillRounds(
        200, 1500,
        [&] {
            h_.qreadonly.Close();
            h_.TmpQuery.Close();
            h_.Datenbank.Close();
            return testsupport::StartHelper(QCoreApplication::applicationFilePath().toStdString(),
                                            "JournalLoeschenProzess.DISABLED_Arbeitsplatz");
        },
        "los",
        [&](int) {
            h_.Datenbank.Open();
            const rtl::AnsiString bis = Werte("SELECT COUNT(*) FROM Journal WHERE Datum <= '12.11.2026'");
            EXPECT_TRUE(bis == "0" || bis == std::to_string(kZeilen)) << bis;
            EXPECT_EQ(
                Werte("SELECT Rechnungsnummer FROM Journal WHERE Datum > '12.11.2026' ORDER BY Rechnungsnummer"),
                "9001|9002");
        });
}

}  // namespace
