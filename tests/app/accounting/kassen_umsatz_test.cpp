// "Kassenumsatz": the choice form and the turnover report over February
// 2026 with the telephone factor and with and without private rows.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <algorithm>
#include <variant>

#include "app/accounting/kassen_berichte.h"
#include "app/accounting/kassen_umsatz.h"
#include "tests/app/accounting/test_helfer.h"
#include "tests/app/accounting/kasse_client.h"
#include "ui_TFKassenumsatzStart.h"

namespace {

using report::Band;
using report::BandKind;

// Checks the cash turnover report and the form that starts it against rows stored by
// FebruarSpeichern. The report tests build TFKassenumsatz directly with year, months, heading,
// telephone factor and private switch, then compare printed rows and sums. Zeilen collects the
// rows by wrapping the detail band's BeforePrint handler while the report is prepared. The form
// test works on the choice fields and goes on to the preview and to a year that does not read.
class KassenUmsatzTest : public testsupport::KasseClientTest {
protected:
    // The printed rows: date;receipt;payment.
    static std::vector<std::string> Zeilen(accounting::TFKassenumsatz& r) {
        std::vector<std::string> out;
        Band& detail = *r.FindBand(BandKind::Detail);
        auto original = detail.BeforePrint;
        detail.BeforePrint = [&out, original](Band& b) {
            // The report's own handler runs first, because it decides whether the row prints. A
            // row it turns down is not recorded.
            const bool gedruckt = original(b);
            if (gedruckt) {
                out.push_back(b.elements[0].text.toStdString() + ";" + b.elements[4].text.toStdString() + ";" +
                              b.elements[5].text.toStdString());
            }
            return gedruckt;
        };
        r.Prepare();
        // The wrapper holds a reference to the local out, and the report lives on after this call,
        // so the old handler has to go back before returning.
        detail.BeforePrint = original;
        return out;
    }
};

TEST_F(KassenUmsatzTest, TelephoneFactorAndPrivateRows) {
    FebruarSpeichern();
    accounting::TFKassenumsatz ohne(h_.Datenbank, 2026, 2, 2, "Kopf", "0,8", false, shell::Today());
    EXPECT_EQ(Zeilen(ohne), (std::vector<std::string>{"02.02.2026;850,40;", "03.02.2026;;45,99", "03.02.2026;;12,50",
                                                       "15.02.2026;;100,00"}));
    EXPECT_EQ(ohne.Title, QStringLiteral("Kasse"));
    EXPECT_EQ(ohne.Einnahmen(), rtl::Currency::Parse("850,4"));
    // The factor works on the sum and not on the printed row: the 100,00 row still shows in full
    // but counts as 100 × 0,8 = 80, and 45,99 + 12,50 + 80 = 138,49.
    EXPECT_EQ(ohne.Ausgaben(), rtl::Currency::Parse("138,49"));
    const std::vector<QString> t = testsupport::SeitenTexte(ohne);
    for (const char* s : {"Kassenumsatz", "Kopf", "Gesamt:", "850,40", "138,49", "711,91", "Seite: 1",
                          "gedruckt am: 13.12.2026"}) {
        EXPECT_NE(std::find(t.begin(), t.end(), QString::fromUtf8(s)), t.end()) << s;
    }
    testsupport::SeiteSpeichern(ohne, "TFKassenumsatz");

    accounting::TFKassenumsatz mit(h_.Datenbank, 2026, 1, 2, "Kopf", "0,8", true, shell::Today());
    // Starting at month 1 and with the private switch on, two more rows print. They add 200 to the
    // receipts (850,40 to 1050,40) and 300 to the payments (138,49 to 438,49).
    EXPECT_EQ(Zeilen(mit).size(), 6u);
    EXPECT_EQ(mit.Einnahmen(), rtl::Currency::Parse("1050,4"));
    EXPECT_EQ(mit.Ausgaben(), rtl::Currency::Parse("438,49"));
    EXPECT_EQ(mit.Einnahmen() - mit.Ausgaben(), rtl::Currency::Parse("611,91"));

    // Only the exact texts are private; a factor that does not read is 1;
    // the opening row never shows.
    Sql("INSERT INTO Kasse ($Jahr, $Monat, $Tag, BelegNr, BelegNrZusatz, Buchungstext, Betrag, MwSt) VALUES "
        "(2026, 3, 5, 12, '', 'Privatentnahme Bank', -50, 0)");
    Sql("INSERT INTO Kasse ($Jahr, $Monat, $Tag, BelegNr, BelegNrZusatz, Buchungstext, Betrag, MwSt) VALUES "
        "(2026, 3, 6, 13, '', 'TELEFONKOSTEN', -10, 19)");
    // Neither new text matches exactly, so the switch must make no difference: 50 + 10 = 60 both
    // times.
    for (bool privat : {false, true}) {
        accounting::TFKassenumsatz r(h_.Datenbank, 2026, 3, 3, "", "x", privat, shell::Today());
        EXPECT_EQ(Zeilen(r), (std::vector<std::string>{"05.03.2026;;50,00", "06.03.2026;;10,00"}));
        EXPECT_EQ(r.Ausgaben(), rtl::Currency::FromInt(60));
    }
    // A period of zeros matches no row, and the report still has to prepare without one.
    accounting::TFKassenumsatz leer(h_.Datenbank, 0, 0, 0, "", "1", true, shell::Today());
    EXPECT_TRUE(Zeilen(leer).empty());
}

TEST_F(KassenUmsatzTest, ChoiceFormSetsThePeriodAndRefusesABadYear) {
    FebruarSpeichern();
    accounting::TFKassenumsatzStart& f = h_.Formular<accounting::TFKassenumsatzStart>();
    f.show();
    Ui::TFKassenumsatzStart& c = f.Controls();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Kassenumsatz"));
    EXPECT_EQ(c.EdJahr->text(), QStringLiteral("2026"));
    EXPECT_EQ(c.ETelefon->text(), QStringLiteral("1,0"));
    EXPECT_EQ(c.Edit1->text(), QStringLiteral("Firma: Muster GmbH von: 01  bis: 01  2026"));
    c.CBvon->setCurrentIndex(2);
    // Qt sends activated for a user's choice and not for setCurrentIndex, so the test emits it to
    // make the form react. The end month then follows the start month: index 2 gives "03" in both
    // boxes.
    emit c.CBvon->activated(2);
    EXPECT_EQ(c.CBbis->currentText(), QStringLiteral("03"));
    EXPECT_EQ(c.Edit1->text(), QStringLiteral("Firma: Muster GmbH Zeitraum: 03 bis 03 / 2026"));
    // Back to February, the month the stored rows belong to, before the preview is opened.
    c.CBvon->setCurrentIndex(1);
    emit c.CBvon->activated(1);
    c.ETelefon->setText(QStringLiteral("0,8"));
    testsupport::KasseClientTest::Bild(f, "TFKassenumsatzStart");

    dialogs_.Expect(QStringLiteral("Vorschau"), [](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Kasse"));
    });
    c.Drucken1->click();
    dialogs_.Verify();

    c.EdJahr->setText(QStringLiteral("20x6"));
    // The expected text is in code page 1252, where \xFC is "ü".
    messages_.Expect(ui::ApplicationTitle(), "'20x6' ist kein g\xFCltiger Integerwert");
    c.Drucken1->click();
    c.Abbruch1->click();
    EXPECT_FALSE(f.isVisible());
}

}  // namespace
