// The document header dialog over a fresh client with a customer, two of
// its delivery addresses, two surcharges and one payment term.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "app/shell/header_dialog.h"
#include "app/shell/main_form.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/rich_text.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFRechkopf.h"

namespace {

using namespace rtl::literals;
using shell::TFRechkopf;
using testsupport::ScriptedDialogs;
using testsupport::ScriptedMessages;
using testsupport::SetText;

// Scripted twice in one test, answered No and then Yes, so both expectations share one text.
const std::string kGeaendert(rtl::AnsiString("Rechnungsnummer wurde gändert! Trotzdem weiter?"_ansi));

// The tests work on a real client with its own database. SetUp hands the dialog pointers to d_ and
// kopf_, each test changes these before Zeigen, and what the dialog wrote on closing is read from
// them afterwards. A second Zeigen in the same test starts from what the first one left there.
class HeaderDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Connects h_ first, because each Sql call below runs through it.
        testsupport::ClientVerbinden(h_, dir_.path());
        // Two different captions for the first free field, so a test can tell which one the dialog
        // took: L1 reads "Lieferzeit" on a purchase order ('C') and "Farbe" on an invoice ('R').
        Sql("UPDATE Globals SET KunZus1='Farbe', LiefZus1='Lieferzeit'");
        // The suffix after the last piece applies to the whole joined literal, so the umlaut in
        // the note reaches the database in the ANSI code page. The town "Ulm" is stored only here,
        // not in d_, which lets the address test prove that it was read from this record.
        Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Strasse, PLZ, Ort, Hinweis) VALUES "
            "(10001, 'Meier', 'Malerei Meier', 'Hauptstr. 1', '89073', 'Ulm', 'zahlt spät')"_ansi);
        // Both addresses hang on customer 10001. It takes two of them to try the take-over with no
        // row, two rows and one row marked.
        Sql("INSERT INTO Lieferadressen (Kunde, Lieferort, Name1, Name2, Ort) VALUES "
            "(10001, 1, 'Baustelle Nord', 'Halle 2', 'Neu-Ulm')");
        Sql("INSERT INTO Lieferadressen (Kunde, Lieferort, Name1, Name2, Ort) VALUES "
            "(10001, 2, 'Lager', '', 'Senden')");
        // TRUE in ZuschlagAbsolut makes the 25 an amount, shown with "Euro"; tax code 1 is shown
        // as "voll".
        Sql("INSERT INTO Zuschlaege (Bezeichnung, Fuer, Prozent, ZuschlagAbsolut, ZuschlagSteuer) "
            "VALUES ('Anfahrt', 'Anfahrtspauschale', 25, TRUE, 1)");
        // The placeholder @TageNetto@ has to survive the dialog: the tests expect it unreplaced in
        // the text the document receives.
        Sql("INSERT INTO Zahlungsbedingungen (KurzBez, Skonto, SkontoTage, NettoTage, Text) VALUES "
            "('14 Tage', 2, 14, 30, '{\\rtf1\\ansi Zahlbar in @TageNetto@ Tagen\\par}')");
        // Starting values that differ from what the tables and the tests enter, so a field that
        // was written can be told from one left alone. Tax code 3 lies above the highest code that
        // is kept, 2.
        d_.Kopf.DokArt = 'R';
        d_.Kopf.Neu = true;
        d_.Kopf.Kundennummer = "10001";
        d_.Kopf.Name1 = "Malerei Meier";
        d_.Kopf.Steuer[1] = rtl::Currency::FromInt(19);
        d_.Zuschlag.Zuschlag = "Alt";
        d_.Zuschlag.ZuschlagProzent = rtl::Currency::FromInt(5);
        d_.Zuschlag.ZuschlagSteuer = 3;
        // In order: document number, date, customer number, short name and project. Tests that
        // leave the number at "neu" expect no number message on closing.
        kopf_ = {"neu", "02.03.2026", "10001", "Meier", 0};
        TFRechkopf& f = h_.Formular<TFRechkopf>();
        // The form keeps plain pointers, so both have to be set before the first Zeigen.
        f.Dokument = &d_;
        f.Kopf = &kopf_;
    }

    void Sql(std::string_view sql) { testsupport::Ausfuehren(h_, sql); }

    // Shows the dialog; fill works on it; then it is closed.
    void Zeigen(std::function<void(TFRechkopf&)> fill) {
        ScriptedDialogs dialogs;
        // The cast relies on the expected dialog name. Once fill returns, the script closes the
        // dialog, and that runs the same checks as a call of done inside fill: a message raised
        // then must be scripted too, and input that is still refused would keep the dialog open.
        dialogs.Expect("TFRechkopf", [&](QDialog& d) { fill(static_cast<TFRechkopf&>(d)); }, ui::mrNone);
        ui::Dialogs().ShowModal(h_.Formular<TFRechkopf>());
        dialogs.Verify();
    }

    // Declared before h_ and so destroyed after it: the client's directory is still there while
    // the client is taken down.
    testsupport::TempDir dir_;
    shell::TFormHaupt h_;
    shell::TDokument d_;
    shell::THauptKopf kopf_;
};

// A purchase order hides the second and third tab, and what stands in their fields must not reach
// the document, even if it was changed.
TEST_F(HeaderDialogTest, PurchaseOrderWritesNoCalculationFields) {
    d_.Kopf.DokArt = 'C';
    Zeigen([](TFRechkopf& f) {
        Ui::TFRechkopf& c = f.Controls();
        EXPECT_FALSE(c.PageControl1->isTabVisible(1));
        EXPECT_FALSE(c.PageControl1->isTabVisible(2));
        EXPECT_EQ(c.L1->text(), QStringLiteral("Lieferzeit"));
        SetText(f, "EdSC1", "7");
        SetText(f, "Z1", "2 Wochen");
    });
    // Raw counts ten-thousandths: 19 is 190000. The 7 put into EdSC1 would have given 70000.
    EXPECT_EQ(d_.Kopf.Steuer[1].Raw(), 190000);
    EXPECT_EQ(d_.Zuschlag.Zuschlag, "Alt");
    EXPECT_EQ(d_.Zuschlag.ZuschlagSteuer, 3);
    // The free field is written for a purchase order as well; only the calculation fields are left
    // out.
    EXPECT_EQ(d_.Kopf.Zusatz[0], "2 Wochen");

    // The same form is shown again as an invoice, so showing it has to bring the hidden tabs back
    // and change the caption, not only hide and set them once.
    d_.Kopf.DokArt = 'R';
    Zeigen([](TFRechkopf& f) {
        EXPECT_TRUE(f.Controls().PageControl1->isTabVisible(1));
        EXPECT_EQ(f.Controls().L1->text(), QStringLiteral("Farbe"));
        EXPECT_EQ(f.Controls().Hinweis->toPlainText(), QStringLiteral("zahlt spät"));
        testsupport::SaveScreenshot(f, "TFRechkopf.png");
    });
}

TEST_F(HeaderDialogTest, NumberChecksKeepTheDialogOpenAndWriteNothing) {
    ScriptedMessages messages;
    // Four attempts to close, in this order: the empty number, "abc", "1043" answered No, all from
    // the loop, and then "1043" answered Yes when Zeigen closes the dialog.
    messages.Expect("Fehler ...", "Rechnungsnummer ist leer!")
        .Expect("Fehler ...", "Rechnungsnummer ist keine Zahl!")
        .Expect("Warnung...", kGeaendert, ui::mrNo)
        .Expect("Warnung...", kGeaendert, ui::mrYes);
    Zeigen([](TFRechkopf& f) {
        // The number can be edited only while the document is new; the end of this test shows it
        // locked otherwise.
        EXPECT_FALSE(f.Controls().rn->isReadOnly());
        SetText(f, "n1", "Neuer Name");
        for (const char* rn : {"", "abc", "1043"}) {
            SetText(f, "rn", rn);
            f.done(ui::mrNone);
            EXPECT_TRUE(f.isVisible()) << rn;
        }
    });
    // Only the close answered Yes goes through, and it writes the number and the name together.
    messages.Verify();
    EXPECT_EQ(kopf_.ReNr, "1043");
    EXPECT_EQ(d_.Kopf.Name1.str(), "Neuer Name");

    d_.Kopf.Neu = false;
    kopf_.ReNr = "1043";
    Zeigen([](TFRechkopf& f) { EXPECT_TRUE(f.Controls().rn->isReadOnly()); });
}

TEST_F(HeaderDialogTest, TextsAreCutAndTheSurchargeIsRemovedOrKeptAsCodeZero) {
    Zeigen([](TFRechkopf& f) {
        Ui::TFRechkopf& c = f.Controls();
        // A code without a name is shown as its number; code 1 would read "voll".
        EXPECT_EQ(c.ESteuer->text(), QStringLiteral("3"));
        // Set in one go rather than typed: 45 characters arrive in the document as 40, and the
        // postcode 123456 as 12345.
        SetText(f, "n1", std::string(45, 'N'));
        SetText(f, "kbez", std::string(45, 'K'));
        SetText(f, "plz", "123456");
        // Typed, a text stops at its column's width where the user sees it.
        QTest::keyClicks(c.EdLiefBauvorhaben, QString(85, QLatin1Char('B')));
        EXPECT_EQ(c.EdLiefBauvorhaben->text(), QString(80, QLatin1Char('B')));
        QTest::keyClicks(c.asp, QString(41, QLatin1Char('A')));
        EXPECT_EQ(c.asp->text(), QString(40, QLatin1Char('A')));
    });
    EXPECT_EQ(d_.Kopf.Bauvorhaben, std::string(80, 'B'));
    EXPECT_EQ(d_.Kopf.Name1.str(), std::string(40, 'N'));
    EXPECT_EQ(kopf_.KKBez, std::string(40, 'K'));
    EXPECT_EQ(d_.Kopf.PLZ.str(), "12345");
    // Closing keeps the surcharge itself; only its tax code 3 turns into 0.
    EXPECT_EQ(d_.Zuschlag.Zuschlag, "Alt");
    EXPECT_EQ(d_.Zuschlag.ZuschlagSteuer, 0) << "a code above 2 is stored as 0";

    // Removing empties the whole surcharge, not just its name: the 5 percent, the absolute flag
    // and the tax code go too.
    Zeigen([](TFRechkopf& f) { testsupport::Click(f, "SBloesch"); });
    EXPECT_EQ(d_.Zuschlag.Zuschlag, "");
    EXPECT_EQ(d_.Zuschlag.ZuschlagProzent.Raw(), 0);
    EXPECT_FALSE(d_.Zuschlag.ZuschlagAbsolut);
    EXPECT_EQ(d_.Zuschlag.ZuschlagSteuer, 0);
}

TEST_F(HeaderDialogTest, SurchargeAndPaymentTermsComeFromTheirTables) {
    ScriptedMessages messages;
    // Only the unknown name may raise a message. The test calls the change handler itself after
    // each text it sets, so the lookup has to run once for each pick.
    messages.Expect("Fehler", "Zuschlag nicht gefunden! Weiter mit OK");
    Zeigen([](TFRechkopf& f) {
        Ui::TFRechkopf& c = f.Controls();
        c.CB1->setCurrentText(QStringLiteral("Gibtsnicht"));
        f.CB1Change();
        c.CB1->setCurrentText(QStringLiteral("Anfahrt"));
        f.CB1Change();
        EXPECT_EQ(c.LAbsolut->text(), QStringLiteral("Euro"));
        EXPECT_EQ(c.ESteuer->text(), QStringLiteral("voll"));
        c.CBZB->setCurrentText(QStringLiteral("14 Tage"));
        f.CBZBChange();
        EXPECT_EQ(c.SkontoTage->text(), QStringLiteral("14"));
    });
    messages.Verify();
    // The values come from the table row, in ten-thousandths where they are Currency: 25 is
    // 250000, and the discount of 2 is 20000. The document keeps the short name as well as the
    // longer text meant for print.
    EXPECT_EQ(d_.Zuschlag.Zuschlag, "Anfahrt");
    EXPECT_EQ(d_.Zuschlag.ZuschlagText.str(), "Anfahrtspauschale");
    EXPECT_EQ(d_.Zuschlag.ZuschlagProzent.Raw(), 250000);
    EXPECT_TRUE(d_.Zuschlag.ZuschlagAbsolut);
    EXPECT_EQ(d_.Zuschlag.ZuschlagSteuer, 1);
    EXPECT_EQ(d_.Kopf.Zahlungsbedingungen, "14 Tage");
    EXPECT_EQ(d_.Kopf.Skonto.Raw(), 20000);
    EXPECT_EQ(d_.Kopf.NettoTage, 30);
    EXPECT_EQ(ui::RtfToPlainText(d_.ZB), "Zahlbar in @TageNetto@ Tagen");
}

TEST_F(HeaderDialogTest, AddressTakeOverNeedsExactlyOneMarkedRow) {
    ScriptedMessages messages;
    // One message for the click with no row marked, one for the click with two.
    messages.Expect("Achtung", "Bitte eine Adresse markieren!")
        .Expect("Achtung", "Bitte eine Adresse markieren!");
    Zeigen([](TFRechkopf& f) {
        QTableWidget& g = *f.Controls().DBGrid1;
        // A failed ASSERT leaves only this lambda; the dialog is still closed and the messages are
        // still verified.
        ASSERT_EQ(g.rowCount(), 2);
        testsupport::Click(f, "SpeedButton2");
        g.selectRow(0);
        g.selectRow(1);
        testsupport::Click(f, "SpeedButton2");
        // The refused clicks have left the address as it was.
        EXPECT_EQ(f.Controls().n1->text(), QStringLiteral("Malerei Meier"));
        g.clearSelection();
        g.selectRow(0);
        testsupport::Click(f, "SpeedButton2");
        EXPECT_EQ(f.Controls().n1->text(), QStringLiteral("Baustelle Nord"));
        EXPECT_EQ(f.Controls().ort->text(), QStringLiteral("Neu-Ulm"));
        // Brings back the address from the customer's record: d_ was never given a town, so "Ulm"
        // can only come from there.
        testsupport::Click(f, "SBOrigAdresse");
        EXPECT_EQ(f.Controls().ort->text(), QStringLiteral("Ulm"));
    });
    messages.Verify();
}

TEST_F(HeaderDialogTest, PickersChangeCustomerAddressDeliveryAndProject) {
    // The customer change rebuilds the payment text from these terms; without them there would be
    // nothing to look up.
    d_.Kopf.Zahlungsbedingungen = "14 Tage";
    d_.Vortext = "{\\rtf1\\ansi Ihr Auftrag @Kundenzusatz@\\par}";
    TFRechkopf& form = h_.Formular<TFRechkopf>();
    // The pickers are callbacks on the form, so the test answers in place of the selection
    // dialogs; true means something was chosen.
    form.KundeWaehlen = [](shell::TKundenwahl& k) {
        k.Nummer = "20002345";  // longer than the field: cut to 7
        k.Kurzbez = "Schulz";
        k.Name1 = "Schulz GmbH";
        k.Ort = "Ulm";
        k.Zusatz = {"Z1", "Z2", "Z3", "Z4", "Z5", "Z6"};
        return true;
    };
    form.LieferadresseWaehlen = [](int kunde, shell::TLieferadresswahl& a) {
        // The number is already cut when the address picker asks: "20002345" has become 2000234.
        EXPECT_EQ(kunde, 2000234);
        a = {3, "Baustelle", "", "Herr Kurz", "Weg 1", "89231", "Neu-Ulm", "b@x.de", "0731"};
        return true;
    };
    form.ProjektWaehlen = [](int& p) {
        p = 17;
        return true;
    };
    form.KundenzusatzEinfuegen = [](const rtl::AnsiString& rtf) {
        return ui::ReplacePlaceholderInRtf(rtf, "@Kundenzusatz@", "Kd. 4711");
    };
    ScriptedMessages messages;
    messages.Expect(ui::ApplicationTitle(),
                    rtl::AnsiString("Der Kunde wurde gewechselt. Bitte überprüfen Sie alle weiteren "
                                    "Einstellungen."_ansi));
    Zeigen([](TFRechkopf& f) {
        // "Kundenzusatz" shows the record's free fields again: before the change.
        testsupport::Click(f, "SBZusatz");
        // Has to come before SpeedButton3, whose picker expects the new customer's number.
        testsupport::Click(f, "SpeedButton1");
        EXPECT_TRUE(f.ZBGewaehlt);
        EXPECT_EQ(f.Controls().n1->text(), QStringLiteral("Schulz GmbH"));
        EXPECT_EQ(f.Controls().Z6->text(), QStringLiteral("Z6"));
        testsupport::Click(f, "SpeedButton3");
        // The name parts are joined with commas and the empty second one is skipped, so no double
        // comma appears.
        EXPECT_EQ(f.Controls().EdLiefName->text(), QStringLiteral("Baustelle, Herr Kurz"));
        testsupport::Click(f, "SBPrj");
    });
    messages.Verify();
    EXPECT_EQ(d_.Kopf.Kundennummer.str(), "2000234");
    EXPECT_EQ(kopf_.KNr, "2000234");
    EXPECT_EQ(kopf_.KKBez, "Schulz");
    EXPECT_EQ(d_.Kopf.Name1.str(), "Schulz GmbH");
    EXPECT_EQ(d_.Kopf.Zusatz[0], "Z1");
    EXPECT_EQ(d_.Kopf.LieferOrt, 3);
    // The place of supply follows the town of the chosen delivery address.
    EXPECT_EQ(d_.Kopf.LeistungOrt, "Neu-Ulm");
    EXPECT_EQ(kopf_.AktProjekt, 17);
    EXPECT_EQ(ui::RtfToPlainText(d_.Vortext), "Ihr Auftrag Kd. 4711");
    // The customer change rebuilds the payment-terms text from its terms.
    EXPECT_EQ(ui::RtfToPlainText(d_.ZB), "Zahlbar in @TageNetto@ Tagen");
}

// The header's date boxes take a date as typed (over the shown one, at
// the day's start, where none was) and refuse one that does not exist.
TEST_F(HeaderDialogTest, DatesAreTakenAsTyped) {
    ScriptedMessages messages;
    messages.Expect("Fehler...", std::string("'31.02.2026' ist kein gültiges Datum."_ansi));
    Zeigen([](TFRechkopf& f) {
        // Focus changes and the checks tied to them need an active window.
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        Ui::TFRechkopf& c = f.Controls();
        // Enters the field as Tab would, so the typed date goes over the shown one; moving on to
        // the next field is what makes the previous one read its text.
        const auto tippen = [](QWidget* feld, const char* text) {
            feld->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(feld, QString::fromLatin1(text));
        };
        tippen(c.ReDat, "05.10.2026");
        tippen(c.DTPLDatum, "07.10.2026");
        // Refused when the next call takes the focus away; the end date typed there must still be
        // accepted.
        tippen(c.RechnungszeitraumVon, "31.02.2026");
        tippen(c.RechnungszeitraumBis, "31.10.2026");
        c.RechnungszeitraumVon->setFocus(Qt::TabFocusReason);
        // Puts the cursor on the first digit, so the corrected date is typed from the start.
        QTest::keyClick(c.RechnungszeitraumVon, Qt::Key_Home);
        QTest::keyClicks(c.RechnungszeitraumVon, QStringLiteral("01.10.2026"));
        // Leaves the last date field, so its text is read like the others.
        c.n1->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(c.ReDat->text(), QStringLiteral("05.10.2026"));
    });
    messages.Verify();
    EXPECT_EQ(kopf_.ReDat, "05.10.2026");
    // EncodeDate gives a whole day, so equality also proves that no time of day was stored.
    EXPECT_EQ(d_.Kopf.Leistungsdatum, rtl::EncodeDate(2026, 10, 7));
    EXPECT_EQ(d_.Kopf.RechnungszeitraumVon, rtl::EncodeDate(2026, 10, 1));
    EXPECT_EQ(d_.Kopf.RechnungszeitraumBis, rtl::EncodeDate(2026, 10, 31));
}

// "31.02.2026" in Leistungsdatum and Tab: after the message the keys stay
// in Leistungsdatum, so the corrected date typed next is the date of
// supply, not the period's start. Closing with a date typed that is none
// is refused with the same message and writes nothing.
TEST_F(HeaderDialogTest, ARefusedDateKeepsTheFocusAndTheDialog) {
    const std::string falsch("'31.02.2026' ist kein gültiges Datum."_ansi);
    ScriptedMessages messages;
    Zeigen([&](TFRechkopf& f) {
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        Ui::TFRechkopf& c = f.Controls();
        c.DTPLDatum->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(c.DTPLDatum, QStringLiteral("31.02.2026"));
        // Scripted only after the typing, so the message has to come from the Tab and not from a
        // key before it.
        messages.Expect("Fehler...", falsch);
        // From here on the keys go to whichever widget has the focus, as a user's would; a focus
        // that had moved on would send the correction into the wrong field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Lets queued events run before the focus is looked at.
        QApplication::processEvents();
        messages.Verify();
        EXPECT_EQ(QApplication::focusWidget(), c.DTPLDatum);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("15.12.2026"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), c.RechnungszeitraumVon);
        EXPECT_EQ(c.DTPLDatum->date(), QDate(2026, 12, 15));
        // Still empty: none of the corrected digits landed in the next field.
        EXPECT_EQ(c.RechnungszeitraumVon->text(), QString());

        // Typed, not left, then the dialog closed: refused, still open.
        QTest::keyClicks(c.RechnungszeitraumVon, QStringLiteral("30.02.2026"));
        messages.Expect("Fehler...", std::string("'30.02.2026' ist kein gültiges Datum."_ansi));
        // The field was not left, so done itself has to read the typed text.
        f.done(ui::mrNone);
        messages.Verify();
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(QApplication::focusWidget(), c.RechnungszeitraumVon);
        // The corrected date of supply is already in its box but not in the document: one refused
        // date holds back the others as well.
        EXPECT_EQ(d_.Kopf.Leistungsdatum, 0);
        // A valid date, so that the close made by Zeigen goes through.
        QTest::keyClicks(c.RechnungszeitraumVon, QStringLiteral("01.12.2026"));
    });
    messages.Verify();
    EXPECT_EQ(d_.Kopf.Leistungsdatum, rtl::EncodeDate(2026, 12, 15));
    EXPECT_EQ(d_.Kopf.RechnungszeitraumVon, rtl::EncodeDate(2026, 12, 1));
    // A date never entered stays 0.
    EXPECT_EQ(d_.Kopf.RechnungszeitraumBis, 0);
}

// For the other kinds the box is shown unticked and disabled, yet closing must leave the stored
// flag alone: it is still true after 'A', 'L' and 'G'. Only the invoice writes the box back, here
// as false. 'R' comes last because it clears the flag the other rounds start from.
TEST_F(HeaderDialogTest, RecurringInvoiceOnlyForInvoices) {
    d_.Kopf.IstDauerrechnung = true;
    for (char art : {'A', 'L', 'G', 'R'}) {
        SCOPED_TRACE(art);
        d_.Kopf.DokArt = art;
        Zeigen([art](TFRechkopf& f) {
            QCheckBox& cb = *f.Controls().CBDauerrechnung;
            EXPECT_EQ(cb.isEnabled(), art == 'R');
            EXPECT_EQ(cb.isChecked(), art == 'R');
            if (art == 'R') cb.setChecked(false);
        });
        EXPECT_EQ(d_.Kopf.IstDauerrechnung, art != 'R');
    }
}

}  // namespace
