// Statements and history of the customer and supplier cards: the header
// from the partner record, due dates, the open total with credit notes
// subtracted, the payment lines under each item, the supplier statement
// straight to the printer, and the customer's article history.

#include <QCoreApplication>
#include <QDir>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <variant>

#include "app/accounting/accounting_forms.h"
#include "app/accounting/kontoauszug.h"
#include "app/accounting/rechnungseingang.h"
#include "app/masterdata/customer_card.h"
#include "app/masterdata/master_forms.h"
#include "app/masterdata/supplier_card.h"
#include "tests/app/accounting/bericht_texte.h"
#include "tests/app/accounting/eingang_client.h"
#include "ui_TFLieferantenstamm.h"
#include "ui_TKundenstamm.h"

namespace {

using namespace rtl::literals;
using rtl::Currency;
using testsupport::ScriptedDialogs;

using testsupport::Enthaelt;
using testsupport::Folge;
using testsupport::Texte;

// Customer 10001 "Müller & Söhne" in Bad Oldesloe: R 1042 of 03.11.2026
// (14 days net, 172,50, paid 100,00 on 20.11. and 50,25 on 25.11., open
// 22,25, level 1) and the credit note G 17 of 12.11. (open 47,60).
class KontoauszugTest : public testsupport::EingangClientTest {
protected:
    // The order matters: the forms are registered before h_ is asked for the customer card, and
    // the customer and both documents are stored before the card is shown and its open items are
    // loaded.
    void SetUp() override {
        EingangClientTest::SetUp();
        h_.GlobEinst.Absender = "Muster GmbH";
        masterdata::KundenformulareAnmelden(h_);
        accounting::BuchhaltungsformulareAnmelden(h_);
        Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Name2, ASP, Strasse, PLZ, Ort) VALUES (10001, 'Müller & "
            "Söhne', 'Müller & Söhne', 'Bauunternehmung', 'Frau Müller', 'Hauptstr. 1', '23843', 'Bad Oldesloe')"_ansi);
        Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Kurzbez, Datum, NettoTage, GesBrutto, Offen, "
            "Mahnstufe) VALUES (1042, 'R', '10001', 'Müller', '03.11.2026', 14, 172.5, 22.25, 1)"_ansi);
        Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Kurzbez, Datum, NettoTage, GesBrutto, Offen, "
            "Mahnstufe) VALUES (17, 'G', '10001', 'Müller', '12.11.2026', 0, 47.6, 47.6, 0)"_ansi);
        karte_ = &h_.Formular<masterdata::TKundenstamm>();
        karte_->show();
        // The statement reports take OPTable straight from the card, so the card has to stand on
        // the open items page before a test builds one.
        karte_->Controls().PageControl1->setCurrentIndex(masterdata::tsOffenePosten);
    }
    void TearDown() override {
        // The card works on the tables of h_, so it is closed before the base class clears up.
        karte_->done(0);
        EingangClientTest::TearDown();
    }
    masterdata::TKundenstamm* karte_ = nullptr;
};

TEST_F(KontoauszugTest, StatementHeaderItemsAndTotalWithCreditNoteSubtracted) {
    // The report gets the card's own tables and no query of its own, so it prints what the card
    // has loaded at that moment.
    accounting::TFKontoauszug r(karte_->OPTable, karte_->Kunden1, h_.GlobEinst.Absender);
    r.Prepare();
    // The title is "Mahnung" although the page itself is headed "Kontoauszug".
    EXPECT_EQ(r.Title.toStdString(), "Mahnung");
    EXPECT_EQ(r.PageOrientation, report::Orientation::Portrait);
    const std::vector<QString> t = Texte(r);
    EXPECT_TRUE(Folge(t, {"Muster GmbH", "Müller & Söhne", "Bauunternehmung", "Frau Müller", "Hauptstr. 1",
                          "23843 Bad Oldesloe", "Kontoauszug", "Kd.Nr.", "10001", "Datum", "30.11.2026", "Nummer",
                          "Datum", "Bruttosumme", "Fällig", "Offen", "Art", "Mahnstufe"}));
    // The fourth value is the due date: 03.11. plus 14 days is 17.11. The credit note below has 0
    // days and falls due on its own date.
    EXPECT_TRUE(Folge(t, {"1042", "03.11.2026", "172,50", "17.11.2026", "22,25", "R", "1"}));
    EXPECT_TRUE(Folge(t, {"17", "12.11.2026", "47,60", "12.11.2026", "47,60", "G", "0"}));
    // The credit note counts against the invoice: 22,25 - 47,60 = -25,35, so the total may be
    // negative.
    EXPECT_TRUE(Folge(t, {"Gesamt offen:", "-25,35", "EUR"}));
    testsupport::BerichtBild(r, QStringLiteral("TFKontoauszug"));

    Sql("UPDATE Dokumente SET Offen = 100 WHERE Nummer = 1042");
    Sql("UPDATE Dokumente SET Offen = 30 WHERE Nummer = 17");
    // The SQL updates go past the card, so its open items are loaded again before the same report
    // is prepared a second time: 100 - 30 = 70.
    karte_->OffenePostenLaden();
    r.Prepare();
    EXPECT_TRUE(Folge(Texte(r), {"Gesamt offen:", "70,00", "EUR"}));
}

TEST_F(KontoauszugTest, StatementWithPaymentsListsThemUnderTheirItem) {
    // The payments are handed to the report by the caller and matched to an item by document
    // number. Currency keeps four decimals, so the raw value 502500 is 50,25.
    std::vector<masterdata::TBuchungen> buchungen = {
        {1042, "ZE", rtl::EncodeDate(2026, 11, 20), Currency::FromInt(100), rtl::AnsiString("Überweisung"_ansi)},
        {1042, "ZE", rtl::EncodeDate(2026, 11, 25), Currency::FromRaw(502500), "Bar"}};
    accounting::TFKontoauszugBuch r(karte_->OPTable, karte_->Kunden1, h_.GlobEinst.Absender, buchungen);
    r.Prepare();
    const std::vector<QString> t = Texte(r);
    EXPECT_TRUE(Enthaelt(t, "Kontoauszug"));
    EXPECT_FALSE(Enthaelt(t, "Kontoauszug mit Teilzahlungen"));
    // Both payments under the invoice, none under the credit note.
    EXPECT_TRUE(Folge(t, {"1042", "22,25", QString::fromUtf8("20.11.2026 - 100,00 € - Überweisung"),
                          QStringLiteral("25.11.2026 - 50,25 € - Bar"), "17", "Gesamt offen:"}));
    // The pattern occurs in payment lines, so a count of two shows that none was repeated or put
    // under the credit note.
    EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const QString& s) { return s.contains(QStringLiteral(" € - ")); }),
              2);
    testsupport::BerichtBild(r, QStringLiteral("TFKontoauszugBuch"));
}

TEST_F(KontoauszugTest, CardButtonsOpenThePreviews) {
    // Gives the statement with payments something to find for invoice 1042.
    Sql("INSERT INTO Journal (Rechnungsnummer, Buchungsart, Datum, BetragBrutto, Buchungstext) VALUES (1042, 'ZE', "
        "'20.11.2026', 100, 'Überweisung')"_ansi);
    for (QPushButton* knopf : {karte_->Controls().Kontoauszug, karte_->Controls().KontoauszugD,
                               karte_->Controls().Kundenhistorie}) {
        SCOPED_TRACE(knopf->objectName().toStdString());
        ASSERT_TRUE(knopf->isEnabled());
        // A fresh script per button, so that Verify fails for the button whose preview did not
        // open.
        ScriptedDialogs dialoge;
        dialoge.Expect("Vorschau", {}, ui::mrOk);
        testsupport::Click(*knopf);
        dialoge.Verify();
    }
    // The journal does hold a payment for 1042, but the card must not keep collected payments once
    // the previews are closed.
    EXPECT_TRUE(karte_->Buchungen.empty());
}

TEST_F(KontoauszugTest, HistoryOfInvoicedArticleLines) {
    Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Datum) VALUES (1050, 'R', '10001', '05.11.2026')");
    // A second customer's invoice with its line "Fremd", which must not turn up in the history of
    // 10001.
    Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Datum) VALUES (1051, 'R', '10002', '05.11.2026')");
    // "Schraube" is position 1 and "Dübel" position 2, yet the last page is expected to show
    // "Dübel" first: lines of an invoice do not follow their position order.
    Sql("INSERT INTO Positionen (Dokument, DokArt, \"Pos\", ArtNr, Bezeichnung, Menge, ME, EPreis, Rabatt, GPreis, SC, "
        "PosArt, Langtext, Zusatz) VALUES (1050, 'R', 1, 'A2', 'Schraube', 10, 'Stk', 0.5, 0, 5, 1, 'MA', "
        "'Edelstahl V2A', '')");
    // The 'x' in Zusatz is a marker: that column must not be printed.
    Sql("INSERT INTO Positionen (Dokument, DokArt, \"Pos\", ArtNr, Bezeichnung, Menge, ME, EPreis, Rabatt, GPreis, SC, "
        "PosArt, Langtext, Zusatz) VALUES (1050, 'R', 2, 'A1', 'Dübel', 4, 'Stk', 0.25, 0, 1, 1, 'MA', '', 'x')"_ansi);
    Sql("INSERT INTO Positionen (Dokument, DokArt, \"Pos\", ArtNr, Bezeichnung, Menge, ME, EPreis, Rabatt, GPreis, SC, "
        "PosArt) VALUES (1051, 'R', 1, 'A9', 'Fremd', 1, 'Stk', 1, 0, 1, 1, 'MA')");
    // Sixty lines are enough to push the history onto a second page, which is needed to check the
    // repeated column heads and the page number.
    for (int i = 0; i < 60; ++i) {
        Sql("INSERT INTO Positionen (Dokument, DokArt, \"Pos\", ArtNr, Bezeichnung, Menge, ME, EPreis, Rabatt, GPreis, "
            "SC, PosArt) VALUES (1042, 'R', " +
            std::to_string(10 + i) + ", 'B" + std::to_string(100 + i) + "', 'Zeile', 1, 'h', 50, 0, 50, 1, 'MA')");
    }
    accounting::TFHistorie r(h_.Datenbank, rtl::AnsiString("Müller & Söhne"_ansi), "10001");
    r.Prepare();
    ASSERT_GE(r.PageCount(), 2);
    const std::vector<QString> t = Texte(r);
    EXPECT_TRUE(Folge(t, {"Artikel-/Leistungshistorie", "Kunde: Müller & Söhne", "Re.-Nr.", "Re.-Datum",
                          "Bezeichnung / Langtext", "Menge", "ME", "Preis", "Rabatt", "Gesamt", "SC"}));
    EXPECT_TRUE(Folge(t, {"1042", "03.11.2026", "Zeile"}));
    EXPECT_FALSE(Enthaelt(t, "Fremd"));
    // Pages count from 0 here, so index 1 is the page that prints "Seite: 2".
    const std::vector<QString> t2 = Texte(r, 1);
    EXPECT_TRUE(Folge(t2, {"Re.-Nr.", "Re.-Datum", "Bezeichnung / Langtext"}));
    EXPECT_TRUE(Enthaelt(t2, "Seite: 2"));
    EXPECT_TRUE(Folge(Texte(r, r.PageCount() - 1), {"1050", "05.11.2026", "Dübel", "1050", "Schraube"}));
    EXPECT_FALSE(Enthaelt(Texte(r, r.PageCount() - 1), "x"));
    testsupport::BerichtBild(r, QStringLiteral("TFHistorie"));
    EXPECT_FALSE(r.Query1.Active());

    // Nobody's number, and text that is not one: the title, no lines.
    for (const char* nummer : {"10003", "10001 or 1=1"}) {
        accounting::TFHistorie leer(h_.Datenbank, "Niemand", nummer);
        leer.Prepare();
        const std::vector<QString> l = Texte(leer);
        EXPECT_TRUE(Enthaelt(l, "Artikel-/Leistungshistorie")) << nummer;
        // "Zeile" is the text of the sixty lines of 10001. It would appear if the second text were
        // cut down to its leading number or widened to match other customers.
        EXPECT_FALSE(Enthaelt(l, "Zeile")) << nummer;
    }
}

TEST_F(KontoauszugTest, SupplierStatementPreviewedOrPrintedAtOnce) {
    // 'S' is the invoice and 'T' the credit note. The expected total of 148,70 fits 19 % on
    // Netto[1] and 7 % on Netto[2]: 119 + 53,50 = 172,50 for the invoice, less 23,80 for the
    // credit note.
    for (const auto& [art, nr, netto] : {std::tuple{'S', "RE-4711-A", 100}, std::tuple{'T', "GS-12", 20}}) {
        accounting::TEingangsbeleg e;
        e.DokArt = art;
        e.KopfFeld1 = nr;
        e.Lieferant = 70001;
        e.Kurzbez = "Meier GmbH";
        e.Netto[1] = Currency::FromInt(netto);
        if (art == 'S') e.Netto[2] = Currency::FromInt(50);
        accounting::EingangsrechnungSpeichern(h_.Datenbank, e);
    }
    auto& lief = h_.Formular<masterdata::TFLieferantenstamm>();
    lief.show();
    // The card has to stand on supplier 70001 before its open items page is opened, or the
    // statement would belong to another supplier.
    ASSERT_TRUE(lief.Lieferanten1.Locate("Nummer", db::TVariant(70001), {}));
    lief.Controls().PageControl1->setCurrentIndex(masterdata::TFLieferantenstamm::tsOffenePosten);
    accounting::TFKontoauszugLief r(lief.OPTable, lief.Lieferanten1, h_.GlobEinst.Absender);
    r.Prepare();
    const std::vector<QString> t = Texte(r);
    EXPECT_TRUE(Folge(t, {"Lief.Nr.", "70001"}));
    EXPECT_TRUE(Folge(t, {"Gesamt offen:", "148,70", "EUR"}));
    testsupport::BerichtBild(r, QStringLiteral("TFKontoauszugLief"));

    // The second button: the printer dialog, no preview.
    ScriptedDialogs dialoge;
    // The scripted dialog sends the printer's output to a PDF file in the temporary folder. The
    // test therefore needs no real printer and can check that something was printed.
    const QString pdf = QString::fromStdString((dir_.path() / "auszug.pdf").string());
    dialoge.Expect("Druckerauswahl",
                   [pdf](QDialog& d) { static_cast<QPrintDialog&>(d).printer()->setOutputFileName(pdf); });
    testsupport::Click(*lief.Controls().KontoauszugD);
    dialoge.Verify();
    EXPECT_TRUE(QFile::exists(pdf));
    // The flag must not outlast this print, or a later statement would start with it still set.
    EXPECT_FALSE(lief.KontoauszugOhneVorschau);
    // TearDown closes the customer card alone, so the supplier card is closed here.
    lief.done(0);
}

}  // namespace
