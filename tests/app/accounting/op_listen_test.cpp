// The open-item lists: rows, order, colours, negated credit notes, sums.

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <variant>

#include "app/accounting/accounting_forms.h"
#include "app/accounting/op_listen.h"
#include "tests/app/accounting/test_helfer.h"
#include "tests/app/accounting/op_client.h"

namespace {

using report::Band;
using report::BandKind;

// Swaps the base fixture's documents for a smaller set in which rows differ in one respect each:
// late or due today, number zero, nothing open, credit note. Customer and supplier stay.
class OPListenTest : public testsupport::OPClientTest {
protected:
    void SetUp() override {
        OPClientTest::SetUp();
        Sql("DELETE FROM Dokumente");
        // Due 10.12.2026 (today, not late) and 09.12.2026 (late).
        Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Kurzbez, Datum, NettoTage, GesBrutto, Offen, "
            "Auftragsnummer) VALUES (1041, 'R', '10001', 'Meier', '26.11.2026', 14, 119, 19, 501)");
        Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Kurzbez, Datum, NettoTage, GesBrutto, Offen) "
            "VALUES (2001, 'G', '10001', 'Meier', '25.11.2026', 14, 50, 50)");
        // Number 0 keeps this invoice out of the customer list, although 5,00 is open. The
        // supplier list does take its own number 0 below.
        Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Datum, GesBrutto, Offen) VALUES "
            "(0, 'R', '10001', '01.12.2026', 5, 5)");
        // Nothing is open here, so the row must not be listed.
        Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Datum, GesBrutto, Offen) VALUES "
            "(1042, 'R', '10001', '01.12.2026', 5, 0)");
        Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Kurzbez, Datum, NettoTage, GesBrutto, Offen, "
            "KopfFeld1) VALUES (7, 'S', '70001', 'Holz', '15.11.2026', 30, 238, 238, 'RE-4711-A')");
        Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Kurzbez, Datum, NettoTage, GesBrutto, Offen) "
            "VALUES (0, 'S', '70001', 'Holz', '20.11.2026', 30, 10, 10)");
        Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Kurzbez, Datum, NettoTage, GesBrutto, Offen) "
            "VALUES (8, 'T', '70001', 'Holz', '16.11.2026', 30, 23.8, 23.8)");
    }

    // What each detail band printed: "number;due;kind;gross;open" and the
    // band's colour, the due date's and the amounts'.
    struct Zeile {
        // Colours are kept beside the text because lateness and credit notes show in the print
        // only through them.
        std::string text;
        QColor band, faellig, betrag;
    };
    static std::vector<Zeile> Zeilen(accounting::TOPListe& l) {
        std::vector<Zeile> out;
        Band& detail = *l.FindBand(BandKind::Detail);
        // The report's own handler is kept and called first: it sets the texts and colours of the
        // row, so reading the band before it ran would give the state of the row before. Its
        // result is passed on, which leaves the decision about printing the band to the report.
        auto original = detail.BeforePrint;
        detail.BeforePrint = [&l, &out, original](Band& b) {
            const bool r = original(b);
            Zeile z;
            // The number comes from the query, which stands on the row being printed; elements 4
            // to 7 hold due date, kind, gross and open amount.
            z.text = l.OPAbfrage.FieldByName("Nummer")->AsString() + ";" + b.elements[4].text.toStdString() + ";" +
                     b.elements[5].text.toStdString() + ";" + b.elements[6].text.toStdString() + ";" +
                     b.elements[7].text.toStdString();
            z.band = b.color;
            z.faellig = b.elements[4].font.color;
            z.betrag = b.elements[6].font.color;
            out.push_back(z);
            return r;
        };
        // Preparing the report runs through the rows and so calls the handler above for each
        // detail band.
        l.Prepare();
        return out;
    }
};

TEST_F(OPListenTest, CustomerListNegatesCreditNotesAndMarksLateItems) {
    // The last argument is the day against which items count as late.
    accounting::TFOPListe l(h_.Datenbank, "Datum", shell::Today());
    const std::vector<Zeile> z = Zeilen(l);
    ASSERT_EQ(z.size(), 2u);
    const QColor grau(0xE0, 0xE0, 0xE0), gruen(0, 0x80, 0);
    // By date: the credit note of 25.11. first.
    EXPECT_EQ(z[0].text, "2001;09.12.2026;G;-50,00;-50,00");
    EXPECT_EQ(z[0].band, grau);
    // Due on 09.12., one day before the list's date, hence red. Invoice 1041 is due on the day
    // itself and stays black.
    EXPECT_EQ(z[0].faellig, QColor(Qt::red));
    EXPECT_EQ(z[0].betrag, gruen);
    EXPECT_EQ(z[1].text, "1041;10.12.2026;R;119,00;19,00");
    EXPECT_EQ(z[1].band, QColor(Qt::white));
    EXPECT_EQ(z[1].faellig, QColor(Qt::black));
    EXPECT_EQ(z[1].betrag, QColor(Qt::black));
    // Credit notes are subtracted: 119 - 50 = 69 gross and 19 - 50 = -31 open.
    EXPECT_EQ(l.SummeBrutto(), rtl::Currency::FromInt(69));
    EXPECT_EQ(l.SummeOffen(), rtl::Currency::FromInt(-31));
    const std::vector<QString> t = testsupport::SeitenTexte(l);
    for (const char* s : {"Offene Posten ", "vom: 10.12.2026", "Rechnungssumme", "fällig", "Auftrag", "69,00",
                          "-31,00", "Seite: 1", "501"}) {
        EXPECT_NE(std::find(t.begin(), t.end(), QString::fromUtf8(s)), t.end()) << s;
    }
    // Printing leaves the query closed, so a fresh list object is made for the other order.
    EXPECT_FALSE(l.OPAbfrage.Active());
    testsupport::SeiteSpeichern(l, "TFOPListe");

    accounting::TFOPListe n(h_.Datenbank, "Nummer", shell::Today());
    const std::vector<Zeile> zn = Zeilen(n);
    ASSERT_EQ(zn.size(), 2u);
    // By number 1041 comes before 2001, the reverse of the order by date.
    EXPECT_EQ(zn[0].text.substr(0, 4), "1041");
}

TEST_F(OPListenTest, SupplierListTakesNumberZeroAndOrdersByNumber) {
    accounting::TFOPListeK l(h_.Datenbank, "Nummer", shell::Today());
    const std::vector<Zeile> z = Zeilen(l);
    ASSERT_EQ(z.size(), 3u);
    EXPECT_EQ(z[0].text, "0;20.12.2026;S;10,00;10,00");
    EXPECT_EQ(z[1].text, "7;15.12.2026;S;238,00;238,00");
    EXPECT_EQ(z[2].text, "8;16.12.2026;T;-23,80;-23,80");
    EXPECT_EQ(z[2].betrag, QColor(0, 0x80, 0));
    // 10,00 + 238,00 - 23,80 = 224,20.
    EXPECT_EQ(l.SummeOffen(), rtl::Currency::Parse("224,2"));
    const std::vector<QString> t = testsupport::SeitenTexte(l);
    // Only the customer list has a column for the order number.
    EXPECT_EQ(std::find(t.begin(), t.end(), QStringLiteral("Auftrag")), t.end());
    testsupport::SeiteSpeichern(l, "TFOPListeK");

    accounting::TFOPListeK d(h_.Datenbank, "Datum", shell::Today());
    const std::vector<Zeile> zd = Zeilen(d);
    ASSERT_EQ(zd.size(), 3u);
    // By document date the order is 15.11., 16.11., 20.11., which moves number 0 from the front to
    // the end.
    EXPECT_EQ(zd[0].text.substr(0, 2), "7;");
    EXPECT_EQ(zd[2].text.substr(0, 2), "0;");
}

TEST_F(OPListenTest, MenuItemsOpenThePreviewAfterTheSortChoice) {
    accounting::BuchhaltungsformulareAnmelden(h_);
    testsupport::ScriptedDialogs dialoge;
    // The dialogs are expected in this order: the choice of sorting comes first, and the preview
    // follows once it is confirmed.
    dialoge.Expect(QStringLiteral("TFSortierung"), {}, ui::mrOk);
    dialoge.Expect(QStringLiteral("Vorschau"), [](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Offene Posten"));
    }, ui::mrOk);
    h_.Kommando("OffenePostenliste1");
    // After Cancel no preview is scripted, because the command ends with the sorting dialog.
    dialoge.Expect(QStringLiteral("TFSortierung"), {}, ui::mrCancel);
    h_.Kommando("OffenePostenKreditoren1");
    dialoge.Verify();
}

}  // namespace
