// The customer turnover of two periods: the sums, last sales and totals,
// the customers without turnover, the order number, the list's order, a
// reading failure, and two workstations at once beside their editors.

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <csignal>
#include <iostream>

#include "app/accounting/accounting_forms.h"
#include "app/accounting/statistik_form.h"
#include "app/accounting/umsatz_statistik.h"
#include "tests/app/accounting/kasse_client.h"
#include "tests/app/accounting/test_helfer.h"
#include "tests/support/child_process.h"
#include "ui_TFStatistik.h"

namespace {

using accounting::TFStatistik;
using report::Band;
using report::BandKind;

// Customers 10001 "Müller", 10002 "Schmidt", 10003 "Ohne"; the documents in
// table order.
void Anlegen(shell::TFormHaupt& h) {
    // The literals are UTF-8 in this source and are converted to code page 1252 before they go
    // into the SQL.
    for (const char* k : {"(10001, 'Müller')", "(10002, 'Schmidt')", "(10003, 'Ohne')"}) {
        testsupport::Ausfuehren(h, "INSERT INTO Kunden (Nummer, Kurzbez) VALUES " + rtl::Utf8ToCp1252(k));
    }
    // With the first quarters of 2026 and 2025 as periods, Müller has 1000 less the credit note of
    // 100 in the first and 500 in the second. Document 4 falls on the last day of period 1 and
    // counts, document 6 a day later does not, and document 5 is of kind A, which is not turnover.
    // Document 3 is older than 1 and 2 but stands after them, which shows that the last sale
    // follows table order.
    for (const char* d : {"(1, 'R', '15.01.2026', '10001', 'Müller', 1000, 4711)",
                          "(2, 'G', '20.02.2026', '10001', 'Müller', 100, 0)",
                          "(3, 'R', '10.03.2025', '10001', 'Müller', 500, 0)",
                          "(4, 'R', '31.03.2026', '10002', 'Schmidt', 250.5, 0)",
                          "(5, 'A', '01.02.2026', '10002', 'Schmidt', 999, 0)",
                          "(6, 'R', '01.04.2026', '10002', 'Schmidt', 77, 0)"}) {
        testsupport::Ausfuehren(h,
                                "INSERT INTO Dokumente (Nummer, DokArt, Datum, Kundennummer, Kurzbez, GesNetto, "
                                "Auftragsnummer) VALUES " +
                                    rtl::Utf8ToCp1252(d));
    }
}

// Puts the documents of Anlegen into a client database and drives the statistics form through its
// controls. Zeigen has to come first, because C, Vorschau and Tabelle all go through f_. Vorschau
// returns the rows as the report prints them, and Tabelle the raw rows of the list the form
// filled.
class StatistikTest : public testsupport::KasseClientTest {
protected:
    void SetUp() override {
        KasseClientTest::SetUp();
        accounting::BuchhaltungsformulareAnmelden(h_);
        Anlegen(h_);
    }
    void TearDown() override {
        // f_ is null in a test that never called Zeigen, and tests may already have closed the
        // form themselves.
        if (f_ != nullptr && f_->isVisible()) f_->done(0);
        KasseClientTest::TearDown();
    }
    TFStatistik& Zeigen() {
        f_ = &h_.Formular<TFStatistik>();
        f_->show();
        // The periods are set after show, so they replace whatever dates the form starts with.
        C().DateVon1->setDate(QDate(2026, 1, 1));
        C().DateBis1->setDate(QDate(2026, 3, 31));
        C().DateVon2->setDate(QDate(2025, 1, 1));
        C().DateBis2->setDate(QDate(2025, 3, 31));
        return *f_;
    }
    Ui::TFStatistik& C() { return f_->Controls(); }

    // "Vorschau"; the list's rows "Nr;Kurz;letzter Verkauf;Umsatz 1;Umsatz 2"
    // as printed.
    std::vector<std::string> Vorschau() {
        std::vector<std::string> zeilen;
        Band& detail = *f_->FormUmsatz.FindBand(BandKind::Detail);
        // The form's own handler is kept, called first for each row, and put back at the end. The
        // wrapper only reads the row and passes the handler's answer on.
        const auto original = detail.BeforePrint;
        detail.BeforePrint = [&zeilen, original, this](Band& b) {
            const bool gedruckt = original(b);
            db::TDataSet& ds = *f_->FormUmsatz.DataSet;
            std::string z;
            for (const report::Element& e : b.elements) {
                // Labels are taken by their text, other elements by the current record's field in
                // the element's own format, so 900 is seen as "900,00".
                const QString text = e.kind == report::ElementKind::Label
                                         ? e.text
                                         : report::ListReport::FormatValue(ds.FieldByName(e.field)->Value(), e.format);
                z += (z.empty() ? "" : ";") + text.toStdString();
            }
            zeilen.push_back(z);
            return gedruckt;
        };
        // The preview opens inside the click, so it has to be expected beforehand. It is expected
        // even for a list without rows.
        dialogs_.Expect(QStringLiteral("Vorschau"), [](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Kundenumsatzliste"));
        });
        testsupport::Click(*C().Vorschau);
        dialogs_.Verify();
        // The wrapper refers to the local zeilen, so it must be gone before this function returns.
        detail.BeforePrint = original;
        return zeilen;
    }
    // The rows of the form's own list in customer order ("" before the
    // first run).
    rtl::AnsiString Tabelle() {
        if (!f_->Umsatzdaten.Connected()) return "";
        // A query of its own on the form's database, so that reading does not move the form's data
        // sets.
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName(f_->Umsatzdaten.DatabaseName());
        q.SQL().Add("SELECT Kundennummer, KurzBez, LetztVerkauf, Umsatz, UmsatzVj FROM Kundenumsatz ORDER BY "
                    "Kundennummer");
        q.Open();
        rtl::AnsiString out;
        for (; !q.Eof(); q.Next()) {
            rtl::AnsiString zeile;
            // AsString gives the plain value, 900 or 250,5, without the report's number format.
            for (int i = 0; i < q.FieldCount(); ++i) zeile += (i == 0 ? "" : ";") + q.Fields().Fields(i)->AsString();
            out += (out.empty() ? "" : "|") + zeile;
        }
        q.Close();
        return out;
    }

    TFStatistik* f_ = nullptr;
};

TEST_F(StatistikTest, TwoPeriodsCreditNotesLastSaleAndTotals) {
    TFStatistik& f = Zeigen();
    EXPECT_EQ(f.windowTitle(), QString::fromUtf8("Kundenumsatz für zwei beliebige Zeiträume"));
    EXPECT_EQ(C().CBSort->currentText(), QStringLiteral("Umsatz Zeitraum 1"));
    C().CBSort->setCurrentIndex(0);
    // Müller's last sale is 10.03.2025, although he has documents from 2026: document 3 is the
    // last of his in the table that falls into either period. 1000 - 100 gives 900 for period 1.
    EXPECT_EQ(Vorschau(), (std::vector<std::string>{"10001;Müller;10.03.2025;900,00;500,00",
                                                     "10002;Schmidt;31.03.2026;250,50;0,00"}));
    EXPECT_EQ(C().ProgressBar1->value(), 100);
    const std::vector<QString> t = testsupport::SeitenTexte(f.FormUmsatz);
    // The totals are 900 + 250,50 = 1150,50 and 500,00. They print without a thousands dot, unlike
    // the rows, where 1000 appears as "1.000,00".
    for (const char* s : {"Kundenumsatzliste", "01.01.2026 - 31.03.2026", "01.01.2025 - 31.03.2025",
                          "Datum : 13.12.2026", "Seite: 1", "Kunden-Nr.", "Kurzbezeichnung", "letzter Verkauf",
                          "Umsatz 1", "Umsatz 2", "Gesamtumsatz:", "1150,50", "500,00"}) {
        EXPECT_NE(std::find(t.begin(), t.end(), QString::fromUtf8(s)), t.end()) << s;
    }
    EXPECT_EQ(Tabelle(), rtl::Utf8ToCp1252("10001;Müller;10.03.2025;900;500|10002;Schmidt;31.03.2026;250,5;0"));
    // The client's table, which every workstation's editor holds, is not
    // written.
    EXPECT_EQ(Werte("SELECT Kundennummer FROM Kundenumsatz"), "");
    testsupport::SeiteSpeichern(f.FormUmsatz, "TFormUmsatz");
    Bild(f, "TFStatistik");

    // Overlapping periods count a document in both; a document outside
    // both leaves the last sale alone.
    C().DateVon2->setDate(QDate(2026, 2, 1));
    C().DateBis2->setDate(QDate(2026, 6, 30));
    // The credit note of 20.02.2026 lies in both periods: it lowers the first to 900 and alone
    // makes the second -100. Document 3 is now outside both, so the last sale moves to 20.02.2026.
    // Schmidt's second period is 250,50 + 77 = 327,50, and its total is 327,50 - 100 = 227,50.
    EXPECT_EQ(Vorschau(), (std::vector<std::string>{"10001;Müller;20.02.2026;900,00;-100,00",
                                                     "10002;Schmidt;01.04.2026;250,50;327,50"}));
    const std::vector<QString> t2 = testsupport::SeitenTexte(f.FormUmsatz);
    EXPECT_NE(std::find(t2.begin(), t2.end(), QStringLiteral("227,50")), t2.end());
    EXPECT_NE(std::find(t2.begin(), t2.end(), QStringLiteral("01.02.2026 - 30.06.2026")), t2.end());
}

TEST_F(StatistikTest, CustomersWithoutTurnoverAndTheOrderNumber) {
    Zeigen();
    C().CBSort->setCurrentIndex(0);
    testsupport::Click(*C().CBmitNull);
    // The customer without documents has an empty last sale and zeros, and is listed only because
    // the box is ticked.
    EXPECT_EQ(Vorschau(), (std::vector<std::string>{"10001;Müller;10.03.2025;900,00;500,00",
                                                     "10002;Schmidt;31.03.2026;250,50;0,00",
                                                     "10003;Ohne;;0,00;0,00"}));
    struct Fall {
        const char* auftrag;
        std::vector<std::string> zeilen;
    };
    // The box stays ticked, yet an order number leaves the customers without turnover out. 4711
    // stands on document 1 alone, so neither the credit note nor the 2025 invoice counts. Text
    // that is no number and an unused number both give an empty list, not the full one.
    const Fall faelle[] = {{"4711", {"10001;Müller;15.01.2026;1.000,00;0,00"}}, {"47x", {}}, {"4712", {}}};
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.auftrag);
        C().EAuftr->setText(QString::fromLatin1(fall.auftrag));
        EXPECT_EQ(Vorschau(), fall.zeilen);
    }
}

TEST_F(StatistikTest, TheListFollowsTheChosenIndex) {
    Zeigen();
    // Customer 9 has no record in Kunden, so the name comes from the document. As text "9" would
    // sort after "10001"; the list has to put it first, by number.
    Sql("INSERT INTO Dokumente (Nummer, DokArt, Datum, Kundennummer, Kurzbez, GesNetto) VALUES "
        "(7, 'R', '01.03.2026', '9', 'Anker', 600)");
    // For each sort choice, a piece of text that the first, second and third row must contain:
    // number, short name, turnover 1 and turnover 2, all ascending.
    const char* const faelle[][3] = {{"9;", "10001", "10002"},
                                     {"Anker", "Müller", "Schmidt"},
                                     {"250,50", "600,00", "900,00"},
                                     {"0,00", "0,00", "500,00"}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        C().CBSort->setCurrentIndex(i);
        const std::vector<std::string> zeilen = Vorschau();
        // An ASSERT, because the loop below indexes three rows.
        ASSERT_EQ(zeilen.size(), 3u);
        for (int z = 0; z < 3; ++z) {
            // Only a part of the row is compared, since two customers have 0,00 in the second
            // period and may come in either order.
            EXPECT_NE(zeilen[z].find(faelle[i][z]), std::string::npos) << zeilen[z];
        }
    }
}

TEST_F(StatistikTest, AReadingFailureIsToldOnceAndWhatWasReadIsKept) {
    // This customer number cannot be read as a number. Documents 1 to 3 stand before it in the
    // table, so Müller's sums are already complete when reading fails.
    Sql("UPDATE Dokumente SET Kundennummer = 'K10002' WHERE Nummer = 4");
    Zeigen();
    messages_.Expect("Fehler", "Fehler beim Lesen der Rechnung: ");
    // The preview still opens after the message and shows what was read until then.
    dialogs_.Expect(QStringLiteral("Vorschau"));
    testsupport::Click(*C().Vorschau);
    messages_.Verify();
    dialogs_.Verify();
    EXPECT_EQ(Tabelle(), rtl::Utf8ToCp1252("10001;Müller;10.03.2025;900;500"));
}

TEST_F(StatistikTest, NothingRunsWhileADocumentIsEditedAndTheOpenerAsks) {
    Zeigen();
    // No dialog or message is expected for the two clicks: both buttons do nothing while a
    // document is being edited.
    h_.Bearbeitung = true;
    testsupport::Click(*C().Vorschau);
    testsupport::Click(*C().Drucken);
    EXPECT_EQ(Tabelle(), "");
    f_->done(0);
    // Without the admin flag, the entry in Rechte decides.
    h_.IstAdmin = false;
    // The right is there, but the document is still being edited, so the command is refused.
    h_.Rechte[11] = 'J';
    messages_.Expect("Fehler", "Berechtigung fehlt! Weiter mit OK");
    EXPECT_TRUE(h_.Kommando("Statistik"));
    messages_.Verify();
    h_.Bearbeitung = false;
    // Now nothing is being edited, but 'R' is not enough either and gives the same message. Only
    // 'J' without editing opens the form. Kommando returns true each time, so the result says
    // nothing about a refusal.
    h_.Rechte[11] = 'R';
    messages_.Expect("Fehler", "Berechtigung fehlt! Weiter mit OK");
    EXPECT_TRUE(h_.Kommando("Statistik"));
    messages_.Verify();
    h_.Rechte[11] = 'J';
    dialogs_.Expect(QStringLiteral("TFStatistik"), [](QDialog& d) { testsupport::Click(d, "BitBtn3"); });
    EXPECT_TRUE(h_.Kommando("Statistik"));
    dialogs_.Verify();
}

// ---- Two workstations ---------------------------------------------------------

// A workstation on STATISTIK_ORDNER with the editor's working tables open
// runs the list for order number 4711 and holds it in the preview until a
// line comes on its input; then it prints the rows its list showed.
TEST(StatistikProzess, DISABLED_Arbeitsplatz) {
    // No fixture runs in this process, so it sets its own date, database connection and admin
    // flag.
    shell::SetToday(rtl::EncodeDate(2026, 12, 13));
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, std::getenv("STATISTIK_ORDNER"), false);
    h.IstAdmin = true;
    testsupport::ScriptedMessages messages;
    testsupport::ScriptedDialogs dialogs;
    ASSERT_TRUE(h.TabellenOeffnen());
    TFStatistik& f = h.Formular<TFStatistik>();
    f.show();
    f.Controls().DateVon1->setDate(QDate(2026, 1, 1));
    f.Controls().DateBis1->setDate(QDate(2026, 3, 31));
    f.Controls().EAuftr->setText(QStringLiteral("4711"));
    int zeilen = 0;
    Band& detail = *f.FormUmsatz.FindBand(BandKind::Detail);
    const auto original = detail.BeforePrint;
    detail.BeforePrint = [&zeilen, original](Band& b) {
        ++zeilen;
        return original(b);
    };
    // Reading a line inside the dialog script blocks the click below, so the preview stays open
    // and the list stays in use until the parent writes.
    dialogs.Expect(QStringLiteral("Vorschau"), [](QDialog&) {
        testsupport::Melden("gehalten");
        std::string zeile;
        std::getline(std::cin, zeile);
    });
    testsupport::Click(*f.Controls().Vorschau);
    // Reached only after the preview has closed, so the count covers the whole run.
    testsupport::Melden(("Zeilen " + std::to_string(zeilen)).c_str());
    f.done(0);
}

TEST_F(StatistikTest, TwoWorkstationsRunTheirListsAtOnceBesideTheirEditors) {
    // The parent gives up its connection before the helper starts, and opens the database again
    // once the helper stands in its preview.
    h_.qreadonly.Close();
    h_.TmpQuery.Close();
    h_.Datenbank.Close();
    setenv("STATISTIK_ORDNER", dir_.path().c_str(), 1);
    // The helper is a disabled test, so it needs the flag that runs those as well as the filter
    // that picks it.
    testsupport::ChildProcess erster(
        QCoreApplication::applicationFilePath().toStdString(),
        std::vector<std::string>{"--gtest_also_run_disabled_tests",
                                 "--gtest_filter=StatistikProzess.DISABLED_Arbeitsplatz"});
    std::string zeile;
    do {
        // Skips gtest's own output until the wanted line. An empty line also ends the loop, and
        // the check after it then fails.
        zeile = erster.ReadLine(120000);
    } while (!zeile.empty() && zeile != "gehalten");
    ASSERT_EQ(zeile, "gehalten");

    h_.Datenbank.Open();
    // Now both processes have the editor's tables open, and neither may keep the other from
    // building its list.
    ASSERT_TRUE(h_.TabellenOeffnen());
    Zeigen();
    C().CBSort->setCurrentIndex(0);
    EXPECT_EQ(Vorschau(), (std::vector<std::string>{"10001;Müller;10.03.2025;900,00;500,00",
                                                     "10002;Schmidt;31.03.2026;250,50;0,00"}));
    messages_.Verify();

    // The first workstation's list was not touched by the second run.
    erster.WriteLine("weiter");
    do {
        // rfind with position 0 tests whether the line starts with "Zeilen".
        zeile = erster.ReadLine(120000);
    } while (!zeile.empty() && zeile.rfind("Zeilen", 0) != 0);
    // Only document 1 carries order number 4711, so the helper's list has one row. Had the two
    // shared a list, the parent's two customers could show up here.
    EXPECT_EQ(zeile, "Zeilen 1");
    EXPECT_EQ(erster.Wait(), 0);
    EXPECT_EQ(Tabelle(), rtl::Utf8ToCp1252("10001;Müller;10.03.2025;900;500|10002;Schmidt;31.03.2026;250,5;0"));
    h_.TabellenSchliessen();
}

}  // namespace
