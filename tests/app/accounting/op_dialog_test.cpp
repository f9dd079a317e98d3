// The two posting dialogs driven through their widgets: what they show,
// what "Buchen" writes, and that a card's "Buchen" reaches them.

#include <QPushButton>
#include <QStackedWidget>

#include "app/accounting/accounting_forms.h"
#include "app/accounting/op_dialog.h"
#include "app/masterdata/customer_card.h"
#include "app/masterdata/master_forms.h"
#include "app/masterdata/supplier_card.h"
#include "tests/app/accounting/op_client.h"
#include "ui_TFLieferantenstamm.h"
#include "ui_TKundenstamm.h"

namespace {

using namespace rtl::literals;
using testsupport::Child;
using testsupport::Click;
using testsupport::SetText;

const std::string kEuro = "\xE2\x82\xAC";  // UTF-8, as the labels hold it
// Message texts are compared in Windows-1252, so the tests append the euro sign as \x80 here,
// while label texts use the UTF-8 bytes of kEuro.
const std::string kFrage = "Es verbleibt ein offener Betrag:\r\n";

// Shows the dialogs with show() instead of running them modally, so a test can work on the widgets
// in plain sequence. Formular() hands out the same dialog object again, which is why a reference
// taken from the first Kunde() or Oeffnen() stays in use after later calls put another item into
// it.
class OPDialogTest : public testsupport::OPClientTest {
protected:
    template <typename D>
    D& Oeffnen(int nummer, char art) {
        D& d = h_.Formular<D>();
        // The query has to stand on the item before show(), because showing the dialog fills its
        // fields from that row.
        d.Posten = &Posten(nummer, art);
        d.show();
        return d;
    }
    accounting::TFOPBearbeiten& Kunde(int nummer, char art = 'R') {
        return Oeffnen<accounting::TFOPBearbeiten>(nummer, art);
    }
    static std::string S(const QString& q) { return q.toStdString(); }
};

TEST_F(OPDialogTest, CustomerCardBuchenOpensTheDialogOnItsRowAndPostsWithPercentDiscount) {
    masterdata::KundenformulareAnmelden(h_);
    // Registers the accounting forms so that the card's command can reach the posting dialog; the
    // tests that fetch the dialog directly do without it.
    accounting::BuchhaltungsformulareAnmelden(h_);
    testsupport::ScriptedDialogs dialoge;
    masterdata::TKundenstamm& karte = h_.Formular<masterdata::TKundenstamm>();
    karte.show();
    karte.Controls().PageControl1->setCurrentIndex(masterdata::tsOffenePosten);
    ASSERT_TRUE(karte.Controls().Buchung->isEnabled());
    // Leaves the table's cursor on invoice 1041, the row the card's command then works on.
    // Reaching Eof would mean that the invoice is not in the card's list.
    for (karte.OPTable.First(); !karte.OPTable.Eof(); karte.OPTable.Next()) {
        if (karte.OPTable.FieldByName("Nummer")->AsInteger() == 1041) break;
    }
    ASSERT_FALSE(karte.OPTable.Eof());
    // Scripted before the command is given, because the dialog opens and closes inside
    // OPbearbeiten1Click().
    dialoge.Expect(QStringLiteral("TFOPBearbeiten"), [&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("OP ausbuchen"));
        EXPECT_EQ(S(Text(d, "LBrutto")), "119,00 " + kEuro);
        EXPECT_EQ(S(Text(d, "Zahlbetrag")), "119,00");
        EXPECT_EQ(S(Text(d, "Skontobetrag")), "0,00");
        EXPECT_EQ(S(Text(d, "LOffen")), "0,00 " + kEuro);
        EXPECT_EQ(S(Text(d, "Panel1")), "Ausbuchen der Rechnung Nr.:1041");
        EXPECT_EQ(S(Text(d, "Buchungstext")), "ZE zu Rechnung: 1041");
        EXPECT_EQ(S(Text(d, "Buchungsdatum")), "10.12.2026");
        EXPECT_EQ(Child<QCalendarWidget>(d, "Kalender").selectedDate(), QDate(2026, 12, 10));
        // 2 % of 119,00 is 2,38, and the payment drops to 119,00 - 2,38 = 116,62. Together they
        // still cover the item, so the open amount stays 0,00 and "Buchen" asks nothing.
        QTest::keyClicks(&Child<QLineEdit>(d, "EdSkonto"), "2");
        EXPECT_EQ(S(Text(d, "Skontobetrag")), "2,38");
        EXPECT_EQ(S(Text(d, "Zahlbetrag")), "116,62");
        EXPECT_EQ(S(Text(d, "LOffen")), "0,00 " + kEuro);
        EXPECT_EQ(S(Text(d, "LBez")), "116,62 " + kEuro);
        EXPECT_EQ(S(Text(d, "LBezSkonto")), "2,38 " + kEuro);
        testsupport::SaveScreenshot(d, "TFOPBearbeiten.png");
        Click(d, "BBuchen");
        EXPECT_FALSE(d.isVisible());
    });
    karte.OPbearbeiten1Click();
    dialoge.Verify();
    // The discount is kept apart from the payment: 116,62 + 2,38 = 119,00 brings the open amount
    // to 0.
    EXPECT_EQ(Item(1041, 'R'), "0;116,62;2,38;10.12.2026");
    EXPECT_EQ(Journal(), "ZE;ZE zu Rechnung: 1041;1041;R;10.12.2026;116,62;2,38");
    karte.done(0);
}

TEST_F(OPDialogTest, PartialPaymentAsksAndTheNextPostingStartsFromTheNewAmounts) {
    auto& d = Kunde(1041);
    SetText(d, "Zahlbetrag", "50");
    EXPECT_EQ(S(Text(d, "LOffen")), "69,00 " + kEuro);
    EXPECT_EQ(S(Text(d, "LBez")), "50,00 " + kEuro);
    // Answering No closes the dialog as well, but neither the item nor the journal is touched. The
    // amount typed before is gone when the dialog is shown again.
    messages_.Expect("Achtung...", kFrage + "69,00 \x80\r\n\r\nTrotzdem weiter?", ui::mrNo);
    Click(d, "BBuchen");
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(Item(1041, 'R'), "119;0;0;");
    EXPECT_EQ(Journal(), "");

    Kunde(1041);
    SetText(d, "Zahlbetrag", "50");
    messages_.Expect("Achtung...", kFrage + "69,00 \x80\r\n\r\nTrotzdem weiter?", ui::mrYes);
    Click(d, "BBuchen");
    // 119 - 50 leaves 69 open, and the item carries the posting date although it is only partly
    // paid.
    EXPECT_EQ(Item(1041, 'R'), "69;50;0;10.12.2026");

    Kunde(1041);
    // The proposed payment is what is still open, not the invoice's gross amount of 119,00.
    EXPECT_EQ(S(Text(d, "Zahlbetrag")), "69,00");
    SetText(d, "Zahlbetrag", "67,62");
    // "Rest" moves the remainder into the discount: 69,00 - 67,62 = 1,38.
    Click(d, "Rest");
    EXPECT_EQ(S(Text(d, "Skontobetrag")), "1,38");
    EXPECT_EQ(S(Text(d, "LOffen")), "0,00 " + kEuro);
    Click(d, "BBuchen");
    // The item adds its payments up, 50 + 67,62 = 117,62, while the journal keeps one row for each
    // posting with that posting's own amounts.
    EXPECT_EQ(Item(1041, 'R'), "0;117,62;1,38;10.12.2026");
    EXPECT_EQ(Journal(), "ZE;ZE zu Rechnung: 1041;1041;R;10.12.2026;50;0|"
                         "ZE;ZE zu Rechnung: 1041;1041;R;10.12.2026;67,62;1,38");
}

TEST_F(OPDialogTest, OverpaymentRestAndSmallPayments) {
    auto& d = Kunde(1041);
    SetText(d, "Zahlbetrag", "100");
    Click(d, "Rest");
    EXPECT_EQ(S(Text(d, "Skontobetrag")), "19,00");
    EXPECT_EQ(S(Text(d, "LOffen")), "0,00 " + kEuro);
    // The discount is cleared first, because it counts towards the open amount: with 19,00 left in
    // it a payment of 120 would show -20,00 instead of -1,00.
    SetText(d, "Skontobetrag", "0,00");
    SetText(d, "Zahlbetrag", "120");
    EXPECT_EQ(S(Text(d, "LOffen")), "-1,00 " + kEuro);
    // An overpayment is a remainder too: the question comes for any open amount other than zero,
    // here 119 - 120 = -1.
    messages_.Expect("Achtung...", kFrage + "-1,00 \x80\r\n\r\nTrotzdem weiter?", ui::mrYes);
    Click(d, "BBuchen");
    EXPECT_EQ(Item(1041, 'R'), "-1;120;0;10.12.2026");

    // Three payments of 0,10 settle 0,30 exactly: the last asks nothing.
    for (int i = 0; i < 3; ++i) {
        Kunde(1042);
        SetText(d, "Zahlbetrag", "0,10");
        // The open amount runs 0,30, 0,20, 0,10, 0,00. Binary floating point would leave a tiny
        // residue after the third subtraction, and the question would come once more.
        if (i < 2) {
            messages_.Expect("Achtung...", kFrage + (i == 0 ? "0,20" : "0,10") + " \x80\r\n\r\nTrotzdem weiter?",
                             ui::mrYes);
        }
        Click(d, "BBuchen");
    }
    EXPECT_EQ(Item(1042, 'R'), "0;0,3;0;10.12.2026");
    // Compares the stored value in SQL, since a tiny residue could vanish when the amount is
    // formatted as text.
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Dokumente WHERE Nummer = 1042 AND Offen = 0"), "1");

    // 3 % of 16,50: the payment is what is left after the cent discount.
    Kunde(1043);
    // 3 % of 16,50 is 0,495, rounded to 0,50, and 16,50 - 0,50 gives 16,00. Rounding 97 % on its
    // own could turn 16,005 into 16,01 and put the sum a cent over the invoice.
    QTest::keyClicks(&Child<QLineEdit>(d, "EdSkonto"), "3");
    EXPECT_EQ(S(Text(d, "Skontobetrag")), "0,50");
    EXPECT_EQ(S(Text(d, "Zahlbetrag")), "16,00");
    EXPECT_EQ(S(Text(d, "LOffen")), "0,00 " + kEuro);
    Click(d, "BBuchen");
    EXPECT_EQ(Item(1043, 'R'), "0;16;0,5;10.12.2026");
}

TEST_F(OPDialogTest, RecurringInvoiceAndCreditNote) {
    auto& d = Kunde(1050);
    EXPECT_EQ(S(Text(d, "Buchungstext")), "ZE zu Dauerrechnung: 1050");
    messages_.Expect("Achtung!", "Dauerrechnung -> OP bleibt offen.");
    Click(d, "BBuchen");
    // A recurring invoice gets its journal row for the full 59,50, but the item keeps its open
    // amount, its paid amounts and its empty payment date.
    EXPECT_EQ(Item(1050, 'R'), "59,5;0;0;");
    EXPECT_EQ(Journal(), "ZE;ZE zu Dauerrechnung: 1050;1050;R;10.12.2026;59,5;0");

    Kunde(2001, 'G');
    EXPECT_EQ(S(Text(d, "Panel1")), "Ausbuchen der Gutschrift Nr.:2001");
    EXPECT_EQ(S(Text(d, "Buchungstext")), "ZA zu Gutschrift: 2001");
    // A credit note allows no discount: amount, percentage and "Rest" are disabled, and the two
    // fields are greyed by style sheet.
    for (const char* name : {"Skontobetrag", "EdSkonto"}) {
        EXPECT_FALSE(Child<QLineEdit>(d, name).isEnabled()) << name;
        EXPECT_TRUE(Child<QLineEdit>(d, name).styleSheet().contains(QStringLiteral("#808080"))) << name;
    }
    EXPECT_FALSE(Child<QPushButton>(d, "Rest").isEnabled());
    Click(d, "BBuchen");
    EXPECT_EQ(Item(2001, 'G'), "0;50;0;10.12.2026");
    // The journal files a paid credit note under "EM", although its posting text begins with "ZA".
    EXPECT_EQ(Werte("SELECT Buchungsart, DokArt, BetragSkonto FROM Journal WHERE Rechnungsnummer = 2001"), "EM;G;0");

    // Opening an invoice afterwards enables the discount again.
    Kunde(1043);
    // It is the same dialog object that just showed the credit note, so showing an invoice has to
    // undo the disabling.
    EXPECT_TRUE(Child<QLineEdit>(d, "Skontobetrag").isEnabled());
    EXPECT_TRUE(Child<QPushButton>(d, "Rest").isEnabled());
}

TEST_F(OPDialogTest, UnreadableAmountKeepsTheDialogOpenAndWritesNothing) {
    auto& d = Kunde(1041);
    SetText(d, "Zahlbetrag", "50");
    // Nothing is said while it is typed; the values stay where it reads as
    // no number.
    SetText(d, "Zahlbetrag", "12,3x");
    // Still the figures of the last readable entry: 119,00 - 50,00 = 69,00.
    EXPECT_EQ(S(Text(d, "LOffen")), "69,00 " + kEuro);
    EXPECT_EQ(S(Text(d, "LBez")), "50,00 " + kEuro);
    messages_.Expect("Achtung!!!", "Eingabe fehlerhaft\r\nZahlbetrag: '12,3x' ist keine Zahl.");
    Click(d, "BBuchen");
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(S(Text(d, "Zahlbetrag")), "12,3x");
    // A bad discount is caught at "Buchen" too.
    SetText(d, "Zahlbetrag", "10");
    SetText(d, "Skontobetrag", "1;5");
    messages_.Expect("Achtung!!!", "Eingabe fehlerhaft\r\nSkontobetrag: '1;5' ist keine Zahl.");
    Click(d, "BBuchen");
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(Item(1041, 'R'), "119;0;0;");
    EXPECT_EQ(Journal(), "");
    d.close();
    EXPECT_EQ(Item(1041, 'R'), "119;0;0;");
}

TEST_F(OPDialogTest, CalendarDateIsThePostingDateAndTheCloseBoxWritesNothing) {
    auto& d = Kunde(1041);
    TagKlicken(Child<QCalendarWidget>(d, "Kalender"), 1);
    EXPECT_EQ(S(Text(d, "Buchungsdatum")), "01.12.2026");
    // Closing drops the chosen day as well: shown again, the dialog starts from today, 10.12.2026.
    d.close();
    EXPECT_EQ(Journal(), "");
    Kunde(1041);
    EXPECT_EQ(S(Text(d, "Buchungsdatum")), "10.12.2026");
    TagKlicken(Child<QCalendarWidget>(d, "Kalender"), 1);
    Click(d, "BBuchen");
    // The chosen day goes into both places, the item's payment date and the date of the journal
    // row.
    EXPECT_EQ(Item(1041, 'R'), "0;119;0;01.12.2026");
    EXPECT_EQ(Werte("SELECT Datum FROM Journal"), "01.12.2026");
}

TEST_F(OPDialogTest, ShownWithoutAnItemTheDialogPostsNothing) {
    auto& d = Kunde(1041);
    d.close();
    // The dialog has just shown 1041. Values left over from it must not be posted now that the
    // query has no row.
    Kunde(9999);  // the card's list is empty
    Click(d, "BBuchen");
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(Item(1041, 'R'), "119;0;0;");
    EXPECT_EQ(Journal(), "");
}

TEST_F(OPDialogTest, SupplierDialogPostsWithoutQuestion) {
    auto& d = Oeffnen<accounting::TFREBuchen>(7, 'S');
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Eingangsrechnung ausbuchen"));
    // This dialog has no percentage field; a discount is entered only as an amount.
    EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("EdSkonto")), nullptr);
    EXPECT_EQ(Child<QStackedWidget>(d, "Kontenstapel").currentWidget()->objectName(), QStringLiteral("PKonten"));
    // The supplier's own invoice number follows ours in brackets, here and in the posting text.
    EXPECT_EQ(S(Text(d, "Panel1")), "Ausbuchen der Rechnung Nr.:7(RE-4711-A)");
    EXPECT_EQ(S(Text(d, "Buchungstext")), "ZA zu Rechnung: 7(RE-4711-A)");
    testsupport::SaveScreenshot(d, "TFREBuchen.png");
    SetText(d, "Zahlbetrag", "200");
    Click(d, "BBuchen");
    EXPECT_FALSE(d.isVisible());
    // 238 - 200 leaves 38 open, and no message is scripted, because this dialog posts a remainder
    // without asking.
    EXPECT_EQ(Item(7, 'S'), "38;200;0;10.12.2026");
    EXPECT_EQ(Journal(), "ZA;ZA zu Rechnung: 7(RE-4711-A);7;S;10.12.2026;200;0");

    Oeffnen<accounting::TFREBuchen>(8, 'T');
    EXPECT_EQ(S(Text(d, "Buchungstext")), "EE durch Gutschrift: 8(998)");
    // As with the customer's credit note, a supplier credit note takes no discount.
    EXPECT_FALSE(Child<QLineEdit>(d, "Skontobetrag").isEnabled());
    Click(d, "BBuchen");
    EXPECT_EQ(Item(8, 'T'), "0;23,8;0;10.12.2026");
    EXPECT_EQ(Werte("SELECT Buchungsart, DokArt FROM Journal WHERE Rechnungsnummer = 8"), "EE;T");
}

TEST_F(OPDialogTest, SupplierCardAusbuchenPaysTheOneSelectedItem) {
    masterdata::StammformulareAnmelden(h_);
    accounting::BuchhaltungsformulareAnmelden(h_);
    testsupport::ScriptedDialogs dialoge;
    auto& karte = h_.Formular<masterdata::TFLieferantenstamm>();
    karte.show();
    // The card has to stand on supplier 70001 first, since its list shows that supplier's items.
    ASSERT_TRUE(karte.Lieferanten1.Locate("Nummer", db::TVariant(70001), {}));
    karte.Controls().PageControl1->setCurrentIndex(masterdata::TFLieferantenstamm::tsOffenePosten);
    ASSERT_TRUE(karte.Controls().Buchung->isEnabled());
    ASSERT_TRUE(karte.OPTable.Locate("Nummer", db::TVariant(7), {}));
    // Locate() only moves the cursor. This card works on the rows selected in the grid, so the
    // current row is selected as well.
    karte.Controls().DBGridOPs->selectRow(karte.Controls().DBGridOPs->currentIndex().row());
    dialoge.Expect(QStringLiteral("TFREBuchen"), [&](QDialog& d) {
        EXPECT_EQ(S(Text(d, "Panel1")), "Ausbuchen der Rechnung Nr.:7(RE-4711-A)");
        SetText(d, "Zahlbetrag", "238");
        Click(d, "BBuchen");
    });
    karte.OPbearbeiten1Click();
    dialoge.Verify();
    EXPECT_EQ(Item(7, 'S'), "0;238;0;10.12.2026");
    EXPECT_EQ(Journal(), "ZA;ZA zu Rechnung: 7(RE-4711-A);7;S;10.12.2026;238;0");
    // The list was read again: the paid invoice has left it.
    EXPECT_FALSE(karte.OPTable.Locate("Nummer", db::TVariant(7), {}));
    karte.done(0);
}

TEST_F(OPDialogTest, AFailingJournalAppendLeavesTheItemAsItWas) {
    // The item's row is written before the journal row, so a failing append shows whether the
    // first write is taken back. Both belong to one transaction.
    Sql("DROP TABLE Journal");
    auto& d = Kunde(1041);
    // The empty start accepts whatever text the database error brings; only the title and the
    // number of messages are checked.
    messages_.ExpectStart(ui::ApplicationTitle(), "");
    Click(d, "BBuchen");
    EXPECT_EQ(messages_.Shown().size(), 1u);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(Item(1041, 'R'), "119;0;0;");
}

}  // namespace
