// The booking journal: the list of a range by direction with its red,
// negated outgoing payments and totals, printing, and the deletion date
// dialog with the main form's deletion.

#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include "app/accounting/buchungsjournal.h"
#include "tests/app/accounting/buchungs_client.h"
#include "ui_TFBuchungsjurnalStart.h"
#include "ui_TFBuchungsjurnalloeschen.h"

namespace {

using accounting::TFBuchungsjurnalStart;
using report::Band;
using report::BandKind;

// Drives the start form of the booking journal with scripted dialogs and reads back what its
// report prints. Vorschau sets the range, hooks the report's detail band to note the rows, and
// clicks the preview button; the report's gross total is then checked next to its page texts. The
// fixture holds a plain pointer to the form that h_ hands out, so Zeigen must run before C or
// Vorschau. The tests of rights and of deletion go through the main form's commands and leave that
// pointer null.
class BuchungsjournalTest : public testsupport::BuchungsClientTest {
protected:
    void TearDown() override {
        // f_ is still null in the tests that never call Zeigen.
        if (f_ != nullptr) f_->hide();
        BuchungsClientTest::TearDown();
    }
    TFBuchungsjurnalStart& Zeigen() {
        f_ = &h_.Formular<TFBuchungsjurnalStart>();
        f_->show();
        return *f_;
    }
    Ui::TFBuchungsjurnalStart& C() { return f_->Controls(); }

    // "Druckvorschau" over the range; the rows printed, "Vorgang;Art".
    std::vector<std::string> Vorschau(QDate von, QDate bis) {
        C().DateVon1->setDate(von);
        C().DateBis1->setDate(bis);
        std::vector<std::string> zeilen;
        Band& detail = *f_->Buchungsjurnal.FindBand(BandKind::Detail);
        // The report's own handler is kept so that the wrapper can call it and pass on its result.
        // The row is noted first, while the query stands on the record the band is about to print.
        const auto original = detail.BeforePrint;
        detail.BeforePrint = [&zeilen, original, this](Band& b) {
            zeilen.push_back(f_->JournalSQL.FieldByName("Rechnungsnummer")->AsString() + ";" +
                             f_->JournalSQL.FieldByName("Buchungsart")->AsString());
            return original(b);
        };
        dialogs_.Expect(QStringLiteral("Vorschau"), [](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Jurnal"));
        });
        testsupport::Click(*C().Vorschau);
        dialogs_.Verify();
        // The wrapper refers to the local list zeilen, so it must be taken out before returning,
        // or a later print would write to a list that is gone.
        detail.BeforePrint = original;
        EXPECT_FALSE(f_->JournalSQL.Active());
        return zeilen;
    }

    TFBuchungsjurnalStart* f_ = nullptr;
};

TEST_F(BuchungsjournalTest, RangeAndDirectionsWithNegatedRedPaymentsOutAndTotals) {
    TFBuchungsjurnalStart& f = Zeigen();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Buchungsauswertungen"));
    EXPECT_EQ(C().DateVon1->date(), QDate(2026, 12, 13));
    EXPECT_EQ(C().DateBis1->date(), QDate(2026, 12, 13));
    EXPECT_TRUE(C().CBin->isChecked());
    EXPECT_TRUE(C().CBout->isChecked());

    const QDate nov1(2026, 11, 1), nov30(2026, 11, 30);
    struct Fall {
        bool ein, aus;
        QDate von, bis;
        std::vector<std::string> zeilen;
        const char *brutto, *skonto;
    };
    // Incoming rows of November give 116,62 + 119,00 = 235,62, outgoing ones -59,50 - 21,40 =
    // -80,90, together 154,72. A range that ends before it starts gives no rows and zero totals,
    // not an error. In the last case the payment of 10,00 on 01.12. joins the outgoing rows:
    // -70,90.
    const Fall faelle[] = {
        {true, true, nov1, nov30, {"1041;ZE", "1042;ZE", "7;ZA", "2001;EM"}, "154,72", "2,38"},
        {true, false, nov1, nov30, {"1041;ZE", "1042;ZE"}, "235,62", "2,38"},
        {false, true, nov1, nov30, {"7;ZA", "2001;EM"}, "-80,90", "0,00"},
        {false, false, nov1, nov30, {}, "0,00", "0,00"},
        {true, true, nov30, nov1, {}, "0,00", "0,00"},
        // Both ends count.
        {true, true, QDate(2026, 11, 12), QDate(2026, 12, 1), {"7;ZA", "2001;EM", "1041;ZE"}, "-70,90", "0,00"},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(std::string(fall.brutto) + " " + (fall.ein ? "ein" : "") + (fall.aus ? "aus" : ""));
        // A click toggles, and the boxes keep their state from one case to the next, so a box is
        // clicked just when it differs from what the case wants.
        if (C().CBin->isChecked() != fall.ein) testsupport::Click(*C().CBin);
        if (C().CBout->isChecked() != fall.aus) testsupport::Click(*C().CBout);
        EXPECT_EQ(Vorschau(fall.von, fall.bis), fall.zeilen);
        const std::vector<QString> t = testsupport::SeitenTexte(f.Buchungsjurnal);
        EXPECT_TRUE(Enthaelt(t, fall.brutto));
        EXPECT_TRUE(Enthaelt(t, fall.skonto));
        EXPECT_EQ(f.Buchungsjurnal.GesBrutto(), rtl::Currency::Parse(fall.brutto));
    }

    // The whole of November: outgoing payments red and negated, incoming
    // ones black as stored; the frame of every page.
    Vorschau(nov1, nov30);
    const report::ListReport& r = f.Buchungsjurnal;
    const std::vector<QString> t = testsupport::SeitenTexte(r);
    for (const char* s : {"Buchungsjournal", "vom: 13.12.2026", "Vorgang", "Gebucht", "Buchungstext", "Betrag",
                          "Skonto", "05.11.2026", "Zahlung R 1041", "Seite: 1",
                          "EM=Erlösminderung, EE=Erlöserhöhung, ZA=Zahlungsausgang, ZE=Zahlungseingang"}) {
        EXPECT_TRUE(Enthaelt(t, s)) << s;
    }
    EXPECT_EQ(Farbe(r, QStringLiteral("-59,50")), QColor(Qt::red));
    EXPECT_EQ(Farbe(r, QStringLiteral("-21,40")), QColor(Qt::red));
    EXPECT_EQ(Farbe(r, QStringLiteral("EM")), QColor(Qt::red));
    EXPECT_EQ(Farbe(r, QStringLiteral("116,62")), QColor(Qt::black));
    EXPECT_EQ(Farbe(r, QStringLiteral("ZE")), QColor(Qt::black));
    // Outgoing amounts are negated, and a discount of zero must not pick up a minus sign by that.
    EXPECT_FALSE(Enthaelt(t, "-0,00"));
    testsupport::SeiteSpeichern(f.Buchungsjurnal, "TFBuchungsjurnal");
    Bild(f, "TFBuchungsjurnalStart");
}

TEST_F(BuchungsjournalTest, PrintGoesThroughThePrinterDialog) {
    Zeigen();
    C().DateVon1->setDate(QDate(2026, 11, 1));
    C().DateBis1->setDate(QDate(2026, 11, 30));
    const QString pdf = QString::fromStdString((dir_.path() / "journal.pdf").string());
    dialogs_.Expect(QStringLiteral("Druckerauswahl"), [pdf](QDialog& d) {
        // A file name ending in .pdf makes QPrinter write a PDF, so the job needs no real printer.
        // The name is set on the dialog's printer, which the form then prints with.
        QPrinter& p = *static_cast<QPrintDialog&>(d).printer();
        EXPECT_EQ(p.docName(), QStringLiteral("Jurnal"));
        p.setOutputFileName(pdf);
    });
    testsupport::Click(*C().Drucken);
    dialogs_.Verify();
    EXPECT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(f_->Buchungsjurnal.GesBrutto(), rtl::Currency::Parse("154,72"));
    // A cancelled printer dialog prints nothing.
    QFile::remove(pdf);
    dialogs_.Expect(QStringLiteral("Druckerauswahl"), {}, ui::mrCancel);
    testsupport::Click(*C().Drucken);
    EXPECT_FALSE(QFile::exists(pdf));
    testsupport::Click(*C().Abbruch);
    EXPECT_FALSE(f_->isVisible());
}

TEST_F(BuchungsjournalTest, OpenersAskForTheirRights) {
    h_.IstAdmin = false;
    struct Fall {
        const char *kommando, *form;
        int recht;
    };
    for (const Fall& fall : {Fall{"Buchungsjurnal", "TFBuchungsjurnalStart", 13},
                             Fall{"Buchungsjurnalloeschen1", "TFBuchungsjurnalloeschen", 14}}) {
        SCOPED_TRACE(fall.kommando);
        // 'R' at the form's place in Rechte is not enough to open it, 'J' is. Kommando returns
        // true in both cases, so its result does not tell whether the form opened.
        h_.Rechte[fall.recht] = 'R';
        h_.MenuesFreigeben();
        messages_.Expect("Fehler", "Berechtigung fehlt! Weiter mit OK");
        EXPECT_TRUE(h_.Kommando(fall.kommando));
        messages_.Verify();
        h_.Rechte[fall.recht] = 'J';
        h_.MenuesFreigeben();
        dialogs_.Expect(QString::fromLatin1(fall.form), {}, ui::mrCancel);
        EXPECT_TRUE(h_.Kommando(fall.kommando));
        dialogs_.Verify();
    }
}

TEST_F(BuchungsjournalTest, DeletionDateIsLeftEitherWayAndOnlyOkDeletes) {
    // Runs the deletion command once and leaves its dialog by the named button. The dialog must
    // propose 13.12.2026 on the second run too, although the first has left 12.11.2026 in
    // JournalLoeschDatum.
    const auto loeschen = [this](const char* knopf) {
        dialogs_.Expect(QStringLiteral("TFBuchungsjurnalloeschen"), [knopf](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), QString::fromUtf8("Löschen"));
            auto& datum = testsupport::Child<QDateEdit>(d, "DateTimePicker1");
            EXPECT_EQ(datum.date(), QDate(2026, 12, 13));
            datum.setDate(QDate(2026, 11, 12));
            if (std::string(knopf) == "OK") Bild(d, "TFBuchungsjurnalloeschen");
            testsupport::Click(d, knopf);
        });
        h_.MenuesFreigeben();
        EXPECT_TRUE(h_.Kommando("Buchungsjurnalloeschen1"));
        dialogs_.Verify();
        EXPECT_EQ(h_.JournalLoeschDatum, rtl::EncodeDate(2026, 11, 12));
    };
    loeschen("Cancel");
    // After Cancel the four rows of November and the one of 01.12. are still there, though the
    // date has been taken over.
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Journal"), "5");
    messages_.Expect("Hinweis!", rtl::Utf8ToCp1252("Journal wurde bis zum 12.11.2026 gelöscht."));
    loeschen("OK");
    messages_.Verify();
    // The rows of the 12th go too.
    EXPECT_EQ(Werte("SELECT Buchungsart, Rechnungsnummer, Datum FROM Journal ORDER BY Datum"),
              "EM;2001;20.11.2026|ZE;1041;01.12.2026");
}

}  // namespace
