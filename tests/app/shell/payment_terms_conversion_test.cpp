// Payment terms built from every customer's own cash-discount values.

#include "app/shell/payment_terms_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "app/shell/admin_tools.h"
#include "tests/app/shell/admin_client.h"

namespace {

using testsupport::ScriptedDialogs;

// Each test stores customers, runs the conversion through the main form's command and reads the
// result back from the tables.
class PaymentTermsConversionTest : public testsupport::AdminClientTest {
protected:
    // skonto goes into the SQL as written, so it needs a decimal point, as in "2.5". The entry
    // 'alt' marks a customer the conversion has not touched.
    void Kunde(int nummer, const char* skonto, int skontoTage, int nettoTage) {
        Run("INSERT INTO Kunden (Nummer, Kurzbez, Skonto, SkontoTage, NettoTage, Zahlungsbedingungen) VALUES (" +
            std::to_string(nummer) + ", 'K" + std::to_string(nummer) + "', " + skonto + ", " +
            std::to_string(skontoTage) + ", " + std::to_string(nettoTage) + ", 'alt')");
    }
    std::string ZB(int nummer) {
        return Wert("SELECT Zahlungsbedingungen FROM Kunden WHERE Nummer=" + std::to_string(nummer));
    }
    // The dialog's answer is scripted before the command runs. Messages are verified here too, so
    // a test must register an expected message before calling this.
    void Konvertieren(int antwort = ui::mrOk, ScriptedDialogs::Fill fill = {}) {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFZBConvert", std::move(fill), antwort);
        haupt_->Kommando("ZBsergaenzen1");
        dialogs.Verify();
        messages_.Verify();
    }
};

TEST_F(PaymentTermsConversionTest, BuildsOneTermPerCombinationAndPointsTheCustomersToIt) {
    shell::StandardzahlungsbedingungenAnlegen(*haupt_);
    Kunde(1, "2", 14, 30);
    Kunde(2, "2", 14, 30);
    Kunde(3, "0", 0, 0);
    Kunde(4, "0", 0, 14);
    Kunde(5, "2.5", 10, 60);

    // Cancelling the dialog must leave the customers' entries as they were.
    Konvertieren(ui::mrCancel, [](QDialog& form) { testsupport::SaveScreenshot(form, "TFZBConvert.png"); });
    EXPECT_EQ(ZB(1), "alt");

    // Twice: the second run finds every name stored and appends nothing.
    for (int lauf = 0; lauf < 2; ++lauf) {
        Konvertieren();
        EXPECT_EQ(ZB(1), "14Tage2Prozent30TageNetto");
        EXPECT_EQ(ZB(2), "14Tage2Prozent30TageNetto");
        EXPECT_EQ(ZB(3), "sofort");
        EXPECT_EQ(ZB(4), "14TageNetto");
        // The name writes the discount with a comma, though the SQL value was 2.5.
        EXPECT_EQ(ZB(5), "10Tage2,5Prozent60TageNetto");
        // Customers 1 and 2 share one term, so five customers give four names; with the two
        // templates that makes six rows.
        EXPECT_EQ(Wert("SELECT COUNT(*) FROM Zahlungsbedingungen"), "6");
    }
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Zahlungsbedingungen WHERE KurzBez='14Tage2Prozent30TageNetto' AND "
                   "Skonto=2 AND SkontoTage=14 AND NettoTage=30"),
              "1");
    // The text comes from the template with a discount or the one without, depending on the
    // customer's values.
    EXPECT_EQ(Wert("SELECT Text FROM Zahlungsbedingungen WHERE KurzBez='14Tage2Prozent30TageNetto'"),
              Wert("SELECT Text FROM Zahlungsbedingungen WHERE KurzBez='Muster mit Skonto'"));
    EXPECT_EQ(Wert("SELECT Text FROM Zahlungsbedingungen WHERE KurzBez='14TageNetto'"),
              Wert("SELECT Text FROM Zahlungsbedingungen WHERE KurzBez='Muster ohne Skonto'"));
}

TEST_F(PaymentTermsConversionTest, WithoutTemplatesNothingChanges) {
    // Only one of the two templates exists, which is not enough: the message appears and neither
    // customers nor terms change.
    Run("INSERT INTO Zahlungsbedingungen (KurzBez, Text) VALUES ('Muster mit Skonto', 'mit')");
    Kunde(1, "2", 14, 30);
    messages_.Expect("Achtung ...", "Bitte erst die Musterzahlungsbedingungen anlegen!");
    Konvertieren();
    EXPECT_EQ(ZB(1), "alt");
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Zahlungsbedingungen"), "1");
}

TEST_F(PaymentTermsConversionTest, ACustomerWhoseTermsCannotBeStoredKeepsHisEntry) {
    Run("INSERT INTO Zahlungsbedingungen (KurzBez, Skonto, SkontoTage, NettoTage, Text) VALUES "
        "('Muster mit Skonto', 3, 10, 60, 'mit')");
    // The 45 net days keep this template clear of the 60 in the other one, so the unique index can
    // be created.
    Run("INSERT INTO Zahlungsbedingungen (KurzBez, Skonto, SkontoTage, NettoTage, Text) VALUES "
        "('Muster ohne Skonto', 0, 0, 45, 'ohne')");
    // Terms with 60 net days collide with the template under this index.
    Run("CREATE UNIQUE INDEX ZBNetto ON Zahlungsbedingungen (NettoTage)");
    // This customer's 60 net days are already taken by the first template, so his term is
    // rejected. The next one's 30 are free, which shows that one failure does not stop the rest.
    Kunde(1, "3", 7, 60);
    Kunde(2, "2", 14, 30);
    messages_.ExpectStart("Achtung ...", "Diese Zahlungsbedingungen konnten nicht gespeichert werden");
    Konvertieren();
    // The message lists the name of the failed term on a line of its own.
    EXPECT_NE(messages_.Shown().back().Text.find("\r\n7Tage3Prozent60TageNetto"), std::string::npos);
    EXPECT_EQ(ZB(1), "alt");
    EXPECT_EQ(ZB(2), "14Tage2Prozent30TageNetto");
    // Two templates and the term of customer 2.
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Zahlungsbedingungen"), "3");
}

TEST(PaymentTermsName, FromTheValues) {
    EXPECT_EQ(shell::ZBKurzname(rtl::Currency::FromInt(2), 14, 30), "14Tage2Prozent30TageNetto");
    // A discount with zero discount days is left out of the name, even at 5 percent.
    EXPECT_EQ(shell::ZBKurzname(rtl::Currency::FromInt(5), 0, 30), "30TageNetto");
    // Zero net days give "sofort" whatever the discount says.
    EXPECT_EQ(shell::ZBKurzname(rtl::Currency::FromInt(2), 14, 0), "sofort");
}

}  // namespace
