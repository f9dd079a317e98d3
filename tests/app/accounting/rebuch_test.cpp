// The incoming invoice journal: the opener's right, the selection of both
// dialogs, the transfer file and the options it shares with the outgoing
// journal, and the report's rows, tax lines and sums.

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>
#include <variant>

#include "app/accounting/accounting_forms.h"
#include "app/accounting/rabuch_start.h"
#include "app/accounting/rebuch.h"
#include "app/accounting/rechnungseingang.h"
#include "app/masterdata/supplier_card.h"
#include "tests/app/accounting/bericht_texte.h"
#include "tests/app/accounting/eingang_client.h"
#include "ui_TFLieferantenstamm.h"
#include "ui_TFRABuchStart.h"
#include "ui_TFREBuchStart.h"
#include "ui_TFREBuchStartKred.h"

namespace {

using accounting::TFREBuchStart;
using accounting::TFREBuchStartKred;
using rtl::Currency;
using testsupport::Click;
using testsupport::ScriptedDialogs;

using testsupport::Enthaelt;
using testsupport::Folge;
using testsupport::Texte;

// S 5001 (03.11., 100 at 19 % + 50 at 7 %), T 5002 "GS-12" (14.11., 20 at
// 19 %), S 5003 "998" of 70002 (10 tax-free, paid 15.11.2026); dated
// 01.12.: S 5004 of 79999 (no supplier row), S 5005 paid 31.12.1999.
class REBuchTest : public testsupport::EingangClientTest {
protected:
    // Saves five documents through the program's own function and then adjusts their dates by SQL.
    // They get the numbers 5001 to 5005 in table order, which the tests below rely on, so new rows
    // belong at the end.
    void SetUp() override {
        EingangClientTest::SetUp();
        accounting::BuchhaltungsformulareAnmelden(h_);
        struct Beleg {
            char art;
            const char* nr;
            int lieferant;
            const char* kurz;
            int code;
            int netto;
            const char* datum;
        };
        // code is the index of the net amount in Netto, that is the tax code. Supplier 79999 is
        // there on purpose without a supplier row.
        const Beleg belege[] = {{'S', "RE-4711-A", 70001, "Meier GmbH", 1, 100, "03.11.2026"},
                                {'T', "GS-12", 70001, "Meier GmbH", 1, 20, "14.11.2026"},
                                {'S', "998", 70002, "O'Brien KG", 0, 10, "10.11.2026"},
                                {'S', "X1", 79999, "Unbekannt", 1, 1, "01.12.2026"},
                                {'S', "X2", 70001, "Meier GmbH", 1, 2, "01.12.2026"}};
        for (const Beleg& b : belege) {
            accounting::TEingangsbeleg e;
            e.DokArt = b.art;
            e.KopfFeld1 = b.nr;
            e.Lieferant = b.lieferant;
            e.Kurzbez = b.kurz;
            e.Netto[b.code] = Currency::FromInt(b.netto);
            // The condition fits only the first row: it gives 5001 a second net amount under code
            // 2, so that one document carries two tax rates.
            if (b.lieferant == 70001 && b.art == 'S' && b.netto == 100) e.Netto[2] = Currency::FromInt(50);
            const int nummer = accounting::EingangsrechnungSpeichern(h_.Datenbank, e);
            // Invoice and service date start out equal. A test that wants to tell them apart
            // changes one of them itself.
            Sql("UPDATE Dokumente SET Datum = '" + std::string(b.datum) + "', Leistungsdatum = '" + b.datum +
                "' WHERE Nummer = " + std::to_string(nummer));
        }
        Sql("UPDATE Dokumente SET BezahltAm = '15.11.2026' WHERE Nummer = 5003");
        Sql("UPDATE Dokumente SET BezahltAm = '31.12.1999' WHERE Nummer = 5005");
    }
    // Either pointer may be null, as a test uses one of the dialogs or none.
    void TearDown() override {
        if (f_ != nullptr) f_->hide();
        if (k_ != nullptr) k_->hide();
        EingangClientTest::TearDown();
    }

    // Has to run before C() is used, because that works through f_. The period is set after
    // show(), so it replaces the one the dialog starts with.
    TFREBuchStart& Dialog() {
        f_ = &h_.Formular<TFREBuchStart>();
        f_->show();
        f_->Controls().DateVon1->setDate(QDate(2026, 11, 1));
        f_->Controls().DateBis1->setDate(QDate(2026, 11, 30));
        return *f_;
    }
    Ui::TFREBuchStart& C() { return f_->Controls(); }

    // Takes the common base of both dialogs, so the general and the supplier journal are read the
    // same way. The order of the numbers is the order of the query, which stands at its end
    // afterwards.
    static rtl::AnsiString Auswahl(accounting::TREBuchDialog& d) {
        d.Auswahl();
        rtl::AnsiString out;
        for (; !d.REBuchSQL.Eof(); d.REBuchSQL.Next())
            out += (out.empty() ? "" : "|") + d.REBuchSQL.FieldByName("Nummer")->AsString();
        return out;
    }

    QString Datei() const { return QString::fromStdString((dir_.path() / "REBuch-Muster.txt").string()); }

    // The script comes from the caller, who can then look at the file questions asked and use the
    // same script for a second preview.
    std::string Vorschau(ScriptedDialogs& dialoge) {
        C().CBErzeugen->setChecked(true);
        dialoge.ExpectFile(Datei());
        dialoge.Expect("Vorschau", {}, ui::mrOk);
        Click(*C().SpeedButton3);
        dialoge.Verify();
        // Opened without text mode, so the \r\n of the file arrives unchanged and can be compared
        // byte for byte.
        QFile f(Datei());
        if (!f.open(QIODevice::ReadOnly)) return "<fehlt>";
        return f.readAll().toStdString();
    }

    TFREBuchStart* f_ = nullptr;
    // Set from inside the scripted dialog in the supplier test, since the card opens that dialog
    // itself.
    TFREBuchStartKred* k_ = nullptr;
};

TEST_F(REBuchTest, OpenerAsksForTheRight) {
    h_.IstAdmin = false;
    // Rechte[12] guards this journal, while the outgoing one asks for Rechte[11]. IstAdmin is off
    // so that the letter counts.
    h_.Rechte[12] = 'N';
    ScriptedDialogs dialoge;  // no dialog may show
    messages_.Expect("Fehler", "Berechtigung fehlt! Weiter mit OK");
    EXPECT_TRUE(h_.Kommando("Rechnungseingangsbuch1"));
    messages_.Verify();
    h_.Rechte[12] = 'J';
    // Runs while the dialog is open. The click at the end closes it, so that the command can
    // return.
    dialoge.Expect("TFREBuchStart", [](QDialog& d) {
        testsupport::SaveScreenshot(d, "TFREBuchStart.png");
        Click(d, "SpeedButton1");
    });
    EXPECT_TRUE(h_.Kommando("Rechnungseingangsbuch1"));
    dialoge.Verify();
}

TEST_F(REBuchTest, SelectionByPeriodDateKindAndOrderWithoutJoin) {
    Dialog();
    EXPECT_EQ(C().Edit1->text().toStdString(), "Firma: Muster von: 01.11.2026  bis: 30.11.2026");
    EXPECT_EQ(Auswahl(*f_), "5001|5002|5003");
    C().CBSort->setEditText(QStringLiteral("Datum"));
    // Sorted by date, 5003 of 10.11. moves ahead of 5002 of 14.11.
    EXPECT_EQ(Auswahl(*f_), "5001|5003|5002");
    C().CBSort->setEditText(QStringLiteral("Nummer"));
    C().DateVon1->setDate(QDate(2026, 12, 1));
    C().DateBis1->setDate(QDate(2026, 12, 31));
    // 5004 is chosen although its supplier has no row. The outgoing journal leaves out an invoice
    // without customer row in the same situation.
    EXPECT_EQ(Auswahl(*f_), "5004|5005");
    // By service date: the service dates decide.
    Sql("UPDATE Dokumente SET Leistungsdatum = '30.11.2026' WHERE Nummer = 5004");
    C().RBLeistungsdatum->setChecked(true);
    EXPECT_EQ(Auswahl(*f_), "5005");
}

TEST_F(REBuchTest, SupplierJournalFromTheCard) {
    auto& karte = h_.Formular<masterdata::TFLieferantenstamm>();
    karte.show();
    // The card must stand on the supplier before the journal is opened, since the journal takes
    // its supplier from there.
    ASSERT_TRUE(karte.Lieferanten1.Locate("Nummer", db::TVariant(70001), {}));
    karte.Controls().PageControl1->setCurrentIndex(masterdata::TFLieferantenstamm::tsDokumente);
    ScriptedDialogs dialoge;
    dialoge.Expect("TFREBuchStartKred", [&](QDialog& d) {
        k_ = static_cast<TFREBuchStartKred*>(&d);
        EXPECT_EQ(k_->Controls().Edit1->text().toStdString(),
                  "Firma: Muster von: 30.11.2026  bis: 30.11.2026 Kreditor: Meier GmbH");
        testsupport::SaveScreenshot(d, "TFREBuchStartKred.png");
        k_->Controls().DateVon1->setDate(QDate(2026, 11, 1));
        // Only the start date had to be moved, as the end already stands at 30.11. Document 5003
        // lies in the period too, but belongs to supplier 70002.
        EXPECT_EQ(Auswahl(*k_), "5001|5002");
        // No transfer file, straight to the preview.
        ScriptedDialogs vorschau;
        vorschau.Expect("Vorschau", {}, ui::mrOk);
        Click(d, "SpeedButton3");
        vorschau.Verify();
        // The report carries the dialog's heading with the changed date, not the one from opening.
        EXPECT_EQ(k_->REBuch.Label("QRLabel3").text.toStdString(),
                  "Firma: Muster von: 01.11.2026  bis: 30.11.2026 Kreditor: Meier GmbH");
        Click(d, "SpeedButton1");
    });
    ASSERT_TRUE(karte.Controls().BitBtn1->isEnabled());
    Click(*karte.Controls().BitBtn1);
    dialoge.Verify();
    EXPECT_FALSE(QFile::exists(Datei()));
    karte.done(0);
}

TEST_F(REBuchTest, TransferFileAndSharedOptions) {
    Dialog();
    ScriptedDialogs dialoge;
    std::string text = Vorschau(dialoge);
    ASSERT_EQ(dialoge.FileQuestions().size(), 1u);
    EXPECT_EQ(dialoge.FileQuestions()[0].caption.toStdString(), "RE-Buch speichern ...");
    // Only the end of the proposal is of interest, so the name is searched for and a folder in
    // front of it does no harm.
    EXPECT_EQ(dialoge.FileQuestions()[0].proposal.toStdString().find("REBuch-Muster.txt") != std::string::npos, true);
    // 26 fields, namely six fixed ones and ten each for net and tax. Unlike the outgoing file
    // there are no UStID and Land columns.
    std::string kopf = "\"DokArt\";\"DokNummer\";\"Datum\";\"KundenNr\";\"KundenBez\";\"Brutto\"";
    for (int k = 0; k < 10; ++k) kopf += ";\"Netto" + std::to_string(k) + "\"";
    for (int k = 0; k < 10; ++k) kopf += ";\"Ust" + std::to_string(k) + "\"";
    kopf += "\r\n";
    ASSERT_EQ(text.substr(0, kopf.size()), kopf);
    // DokNummer holds the supplier's own number from KopfFeld1, not 5002. The credit note is
    // written unsigned: 20,00 net under code 1 and 3,80 tax make 23,80.
    std::string t5002 = "\"T\";\"GS-12\";\"14.11.2026\";\"70001\";\"Meier GmbH\";\"23,80\";\"0,00\";\"20,00\"";
    for (int k = 2; k < 10; ++k) t5002 += ";\"0,00\"";
    t5002 += ";\"0,00\";\"3,80\"";
    for (int k = 2; k < 10; ++k) t5002 += ";\"0,00\"";
    t5002 += "\r\n";
    // With the line break in front and its own at the end, the text must be one complete line and
    // not part of a longer one.
    EXPECT_NE(text.find("\r\n" + t5002), std::string::npos) << text;
    EXPECT_NE(text.find("\"S\";\"998\";\"10.11.2026\";\"70002\";\"O'Brien KG\";\"10,00\";\"10,00\""), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);

    // A quote inside a value is doubled: still 26 fields.
    Sql("UPDATE Dokumente SET KopfFeld1 = 'A\"1;2' WHERE Nummer = 5001");
    text = Vorschau(dialoge);
    EXPECT_NE(text.find("\"S\";\"A\"\"1;2\";"), std::string::npos) << text;

    // Separator "Tab" set here is the outgoing journal's too.
    C().CBFeld->setEditText(QStringLiteral("Tab"));
    // Closing is what writes the separator to the settings, so it has to happen before the other
    // dialog is shown.
    f_->close();
    EXPECT_EQ(h_.GlobEinst.Feldtrenner, "Tab");
    auto& ra = h_.Formular<accounting::TFRABuchStart>();
    ra.show();
    EXPECT_EQ(ra.Controls().CBFeld->currentText().toStdString(), "Tab");
    // TearDown knows only f_ and k_, so this form is hidden here.
    ra.hide();
}

TEST_F(REBuchTest, ReportRowsTaxLinesAndSums) {
    Dialog();
    {
        // The click makes the selection and fills in the report's heading; the second Prepare()
        // below builds on both.
        ScriptedDialogs dialoge;
        dialoge.Expect("Vorschau", {}, ui::mrOk);
        Click(*C().SpeedButton3);
        dialoge.Verify();
    }
    accounting::TFREBuch& r = f_->REBuch;
    r.Prepare();
    EXPECT_EQ(r.PageOrientation, report::Orientation::Landscape);
    EXPECT_EQ(r.Title.toStdString(), "RA-Buch");
    const std::vector<QString> t = Texte(r);
    EXPECT_TRUE(Folge(t, {"Rechnungseingangsbuch", "Firma: Muster von: 01.11.2026  bis: 30.11.2026", "Art", "Nummer",
                          "RE/GS-Nr.", "Lieferant", "Datum", "Ges. Netto", "Ges. Brutto", "bezahlt am"}));
    EXPECT_TRUE(Folge(t, {"S", "5001", "RE-4711-A", "Meier GmbH (70001)", "03.11.2026", "150,00", "172,50",
                          "Netto SC1[19%]=100,00; Netto SC2[7%]=50,00; "}));
    EXPECT_TRUE(Folge(t, {"T", "5002", "GS-12", "Meier GmbH (70001)", "14.11.2026", "-20,00", "-23,80",
                          "Netto SC1[19%]=-20,00; "}));
    // The paid date comes before the tax line. Code 0 is listed here because it has an amount,
    // even though its rate is 0 %.
    EXPECT_TRUE(Folge(t, {"S", "5003", "998", "O'Brien KG (70002)", "10.11.2026", "10,00", "10,00", "15.11.2026",
                          "Netto SC0[0%]=10,00; "}));
    // Net 140,00 is 150 - 20 + 10 and gross 158,70 is 172,50 - 23,80 + 10. Code 1 gives 100 - 20 =
    // 80,00 with 15,20 tax; the code with 0 % gets no tax in brackets.
    EXPECT_TRUE(Folge(t, {"Gesamt:",
                          "Netto ges. =140,00; Netto SC0[0%]=10,00; Netto SC1[19%]=80,00 (USt=15,20); Netto "
                          "SC2[7%]=50,00 (USt=3,50); ",
                          "Brutto ges. =158,70"}));
    testsupport::BerichtBild(r, QStringLiteral("TFREBuch"), true);
}

TEST_F(REBuchTest, PaidDatesUpToTheYear2000PrintEmpty) {
    Dialog();
    C().DateVon1->setDate(QDate(2026, 12, 1));
    C().DateBis1->setDate(QDate(2026, 12, 31));
    f_->Auswahl();
    // Without the click on the preview button the heading has to be put into the report by hand.
    f_->REBuch.Label("QRLabel3").text = C().Edit1->text();
    f_->REBuch.Prepare();
    const std::vector<QString> t = Texte(f_->REBuch);
    EXPECT_TRUE(Folge(t, {"5005", "X2", "Meier GmbH (70001)", "01.12.2026", "2,00", "2,38", "Netto SC1[19%]=2,00; "}));
    // The run above would also pass with a date in between, so the absence needs its own check.
    EXPECT_FALSE(Enthaelt(t, "31.12.1999"));
    // There is no supplier row to take a name from, so the text comes from the Kurzbez saved with
    // the document.
    EXPECT_TRUE(Enthaelt(t, "Unbekannt (79999)"));
}

}  // namespace
