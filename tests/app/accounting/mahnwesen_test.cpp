// The dunning run driven through its form: the main menu's "&Mahnwesen"
// opens it on the overdue-invoice query, "Weiter" and "Start" are clicked,
// and a stand-in preview records each letter the run leaves in the main
// form (and, where a test says so, confirms the print as the preview's
// print button does).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/accounting/accounting_forms.h"
#include "app/accounting/mahnwesen.h"
#include "app/print/document_layout.h"
#include "app/print/layout_model.h"
#include "app/print/layout_writer.h"
#include "app/print/print_preview_form.h"
#include "app/print/print_service.h"
#include "platform/report/print_output.h"
#include "tests/support/ui/recording_printer.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text.h"
#include "tests/app/print/render_fixtures.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFMahnwesenStart.h"

namespace {

using namespace rtl::literals;
using accounting::Mahnzins;
using accounting::TFMahnwesenStart;
using rtl::AnsiString;
using rtl::Currency;
using testsupport::Click;

Currency C(const char* text) { return Currency::Parse(text); }

// Both message texts are converted to the program's code page, because the scripted messages are
// compared with the text the program shows.
const std::string kStufe3(AnsiString(
    "Es wurde mind.eine Rechnung mit der Mahnstufe 3 gefunden.\r\nSie sollten diese Rechnung(en) vom Druck "
    "ausschließen, oder die Mahnstufe(n) herabsetzen."_ansi));
const std::string kMahnfrage(AnsiString("Druck in Ordnung?\r\nMahnstufe jetzt erhöhen?"_ansi));

TEST(Mahnzins, DaysTimesOpenTimesRateOver36000RoundedOnceToTheCent) {
    struct Fall {
        int tage;
        const char* offen;
        const char* satz;
        const char* zins;
    } faelle[] = {
        {78, "250,50", "8", "4,34"},    // 4,342
        {36, "1000", "6", "6,00"},      //
        {5, "18", "6", "0,02"},         // exactly 0,015: the half goes up
        {1, "119", "5", "0,02"},        // 0,01653
        {36, "1000", "5", "5,00"},      //
        {1, "0,01", "5", "0,00"},       // 0,0000014
        {3, "0,2999", "6", "0,00"},     // 0,000149...: no double rounding to 0,0002 and up
        {-4, "100", "5", "0,00"},       // negative: 0
        {10, "-50", "5", "0,00"},       //
        {36500, "900000000", "100", "91250000000,00"},
    };
    for (const Fall& f : faelle) {
        EXPECT_EQ(Mahnzins(f.tage, C(f.offen), C(f.satz)), C(f.zins)) << f.tage << " " << f.offen << " " << f.satz;
    }
    // The result, about 9,1 × 10^16, is beyond what a 64-bit amount with four decimals can hold
    // (about 9,2 × 10^14). The open sum itself still fits, so it is the calculation that has to
    // throw.
    EXPECT_THROW(Mahnzins(36500, C("900000000000000"), C("100")), rtl::EOverflow);
}

// One letter as the preview found it.
struct TBrief {
    AnsiString Kopf;  // number, name lines, contact, street, postcode, town; kind
    AnsiString Vortext, Endtext;
    std::vector<std::string> Zeilen;
    print::TMahnsummen Summen;
    AnsiString LetzteMahnung;
    AnsiString Formular;
    AnsiString Kunde;
};

class MahnwesenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected days overdue, the interest and the new reminder dates depend on this day,
        // so it is fixed before anything else runs.
        shell::SetToday(rtl::EncodeDate(2026, 4, 20));
        testsupport::ClientVerbinden(h_, dir_.path());
        h_.DBPfad = rtl::Utf8ToCp1252(dir_.path().string());
        h_.AktBenutzer = "Admin";
        h_.IstAdmin = true;
        h_.Rechte = AnsiString(80, 'J');
        accounting::BuchhaltungsformulareAnmelden(h_);
        // Skipped when a derived fixture asks for the real preview. That flag therefore has to be
        // set before SetUp runs.
        if (!echteVorschau_) shell::RegisterForm("TFPreview", [this] { Vorschau(); });
        // An invoice is charged for the level it is about to reach: one stored at level 0 takes
        // mz1 and mg1, one at level 2 takes mz3 and mg3, here 8 % and 10,00.
        Sql("UPDATE Globals SET mz1 = 5, mz2 = 6, mz3 = 8, mg1 = 2.5, mg2 = 5, mg3 = 10");
        Kunde(10001, "Müller & Söhne", "Müller & Söhne GmbH", "Betrieb Nord", "Herr Müller", "Hauptstraße 1",
              "12345", "Berlin");
        Kunde(10002, "O'Neill", "Sean O'Neill", "", "", "Am Hafen 7", "20095", "Hamburg");
        // The open sum is gross less payment and discount: 300,50 - 48 - 2 = 250,50. With 30 days
        // net it fell due on 01.02.2026, 78 days before the fixed day.
        Rechnung(1010, "10001", "Müller & Söhne", "02.01.2026", 30, 2, "300.50", "48", "2", "250.50", "'10.03.2026'",
                 77);
        Rechnung(1020, "10001", "Müller & Söhne", "01.03.2026", 14, 1, "1000", "0", "0", "1000", "'02.04.2026'");
        Rechnung(1030, "10001", "Müller & Söhne", "01.04.2026", 14, 1, "18", "0", "0", "18", "NULL");
        // Falls due on the fixed day itself (06.04. plus 14 days), so it is not overdue yet.
        // Invoice 1052, dated one day earlier, is overdue by one day and gets a letter.
        Rechnung(1051, "10002", "O'Neill", "06.04.2026", 14, 0, "40", "0", "0", "40", "NULL");
        Rechnung(1052, "10002", "O'Neill", "05.04.2026", 14, 0, "119", "0", "0", "119", "NULL");
        // Long overdue but fully paid, so it must stay out of the run.
        Rechnung(1060, "10002", "O'Neill", "01.01.2026", 14, 0, "10", "10", "0", "0", "NULL");
        for (int stufe = 1; stufe <= 3; ++stufe) {
            // The run looks these modules up by name, "Vortext Mahnung1" to "Endtext Mahnung3", so
            // the spelling has to match exactly.
            for (const char* art : {"Vortext", "Endtext"}) Textbaustein(std::string(art) + " Mahnung" + std::to_string(stufe));
        }
        Datei("Mahnung.frmx");
    }

    void TearDown() override {
        // The form registry, the write hook and the current day outlast the fixture. They are put
        // back here so that nothing points to a destroyed test and the fixed day does not reach
        // the next one.
        shell::RegisterForm("TFPreview", nullptr);
        shell::LagerbuchungSchreibt = nullptr;
        messages_.Verify();
        dialogs_.Verify();
        shell::SetToday(-1);
    }

    void Sql(std::string_view sql) { testsupport::Ausfuehren(h_, sql); }
    // For statements with umlauts: the source text is UTF-8 and the database expects code page
    // 1252.
    void SqlUtf8(const std::string& sql) { Sql(rtl::Utf8ToCp1252(sql)); }
    // A text as an SQL literal.
    static std::string Q(std::string s) {
        // Doubles each quote, so O'Neill becomes 'O''Neill'. The insert moves the found quote one
        // place on, and stepping by 2 passes both; a step of 1 would find the same quote forever.
        for (size_t i = 0; (i = s.find('\'', i)) != std::string::npos; i += 2) s.insert(i, "'");
        return "'" + s + "'";
    }
    void Kunde(int nr, const char* kurz, const char* n1, const char* n2, const char* asp, const char* str,
               const char* plz, const char* ort) {
        SqlUtf8("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Name2, ASP, Strasse, PLZ, Ort) VALUES (" +
                std::to_string(nr) + ", " + Q(kurz) + ", " + Q(n1) + ", " + Q(n2) + ", " + Q(asp) + ", " + Q(str) +
                ", " + Q(plz) + ", " + Q(ort) + ")");
    }
    // Amounts go into the statement as written, so they need a decimal point. letzte is inserted
    // raw as well: the caller passes either a date with its own quotes or NULL.
    void Rechnung(int nr, const char* kunde, const char* kurz, const char* datum, int netto, int stufe,
                  const char* brutto, const char* bezahlt, const char* skonto, const char* offen,
                  const char* letzte, int auftrag = 0) {
        SqlUtf8("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Kurzbez, Datum, NettoTage, Mahnstufe, "
                "GesBrutto, BezahltBrutto, BezahltSkonto, Offen, LetzteMahnung, Auftragsnummer, Lieferort) VALUES (" +
                std::to_string(nr) + ", 'R', '" + kunde + "', " + Q(kurz) + ", '" + datum + "', " +
                std::to_string(netto) + ", " + std::to_string(stufe) + ", " + brutto + ", " + bezahlt + ", " +
                skonto + ", " + offen + ", " + letzte + ", " + std::to_string(auftrag) + ", 0)");
    }
    void Textbaustein(const std::string& name) {
        // The module's text is its own name, so a letter's Vortext tells which module the run
        // picked.
        Sql("INSERT INTO Textbausteine (KurzBez, Text) VALUES ('" + name + "', '{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 " +
            name + "\\par}')");
    }
    // The recording preview does not read the layout, so the file name is what counts. The test
    // with the real preview has to overwrite this file.
    void Datei(const char* name) { std::ofstream(dir_.path() / name) << "<Formular/>"; }
    AnsiString Werte(std::string_view sql) { return testsupport::Zeilen(h_, sql); }

    // What the run left in the main form for the preview.
    void Vorschau() {
        TBrief b;
        const shell::ThKnd& k = h_.DokKopf;
        // Joined with bars so that empty fields stay countable. The document kind comes last, 'M'
        // for a dunning letter.
        b.Kopf = k.Kundennummer.str() + "|" + k.Name1.str() + "|" + k.Name2.str() + "|" + k.Asp.str() + "|" +
                 k.Strasse.str() + "|" + k.PLZ.str() + "|" + k.Ort.str() + "|" + k.DokArt;
        b.Vortext = ui::RtfToPlainText(h_.Dokument.Vortext);
        b.Endtext = ui::RtfToPlainText(h_.Dokument.Endtext);
        const shell::TPositionGrid& g = h_.Dokument.Positionen;
        for (int r = 0; r < g.RowCount(); ++r) {
            std::string z;
            // Twelve cells per row, the layout the kMA constants and ZS are written for.
            for (int c = 0; c < 12; ++c) z += (c == 0 ? "" : ";") + g.Cell(c, r);
            b.Zeilen.push_back(z);
        }
        b.Summen = h_.Mahnsummen;
        b.LetzteMahnung = rtl::FormatDateTime("dd.mm.yyyy", h_.LetzteMahnungDatum);
        // Read from the start form while the run is still going on, so it shows the layout in
        // effect for this letter.
        b.Formular = ui::FromQt(h_.Formular<TFMahnwesenStart>().Controls().CBFormular->currentText());
        b.Kunde = h_.MahnKundennummer;
        // The letter is recorded before drucken_ runs, so what a test does there cannot change the
        // copy.
        briefe_.push_back(b);
        if (drucken_) drucken_();
    }

    // "&Mahnwesen" through the main form's command; steps work on the form
    // while it is shown.
    void Oeffnen(const std::function<void(TFMahnwesenStart&)>& schritte) {
        dialogs_.Expect("TFMahnwesenStart", [&](QDialog& d) {
            auto& f = static_cast<TFMahnwesenStart&>(d);
            // A fixed size keeps the grid cells in view, which ZelleKlicken needs for its mouse
            // clicks.
            f.resize(900, 680);
            schritte(f);
        });
        // The scripted steps run inside this call, while the form is shown, so the references they
        // capture are still valid.
        ASSERT_TRUE(h_.Kommando("Mahnwesen1"));
        // The form works on the shared TmpQuery and must leave it closed.
        EXPECT_FALSE(h_.TmpQuery.Active());
    }
    // Step 2 for every customer, both boxes as given, then "Start".
    void Lauf(bool zinsen = true, bool gebuehren = true,
              const std::function<void(TFMahnwesenStart&)>& vorStart = {}) {
        Oeffnen([&](TFMahnwesenStart& f) {
            Click(*f.Controls().SBWeiter);
            f.Controls().CBMahnzinsen->setChecked(zinsen);
            f.Controls().CBMahngebuehr->setChecked(gebuehren);
            // Runs after both boxes are set and just before "Start", so a test can still change
            // marks, the layout or the boxes.
            if (vorStart) vorStart(f);
            Click(*f.Controls().BitBtn1);
        });
    }

    static std::string Zeile(const QTableWidget& g, int r) {
        std::string z;
        for (int c = 0; c < g.columnCount(); ++c) {
            // A cell without an item counts as empty text, so rows and columns keep their number
            // of separators.
            const QTableWidgetItem* i = g.item(r, c);
            z += (c == 0 ? "" : "|") + (i ? i->text().toStdString() : std::string());
        }
        return z;
    }
    static std::string Spalte(const QTableWidget& g, int c) {
        std::string s;
        for (int r = 0; r < g.rowCount(); ++r) {
            const QTableWidgetItem* i = g.item(r, c);
            s += (r == 0 ? "" : "|") + (i ? i->text().toStdString() : std::string());
        }
        return s;
    }
    static void ZelleKlicken(QTableWidget& g, int r, int c) {
        // A real mouse click at the middle of the cell, so the grid's own click handling is
        // tested. The cell needs an item.
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.visualItemRect(g.item(r, c)).center());
    }
    static std::string Geld(Currency c) { return c.Format(2); }
    static std::string Summen(const TBrief& b) {
        return Geld(b.Summen.Offen) + " " + Geld(b.Summen.Zinsen) + " " + Geld(b.Summen.Mahngebuehren) + " " +
               Geld(b.Summen.Summe);
    }
    // One entry per invoice, as number;level;last reminder. An invoice not yet reminded ends in an
    // empty date, as in "1051;0;".
    AnsiString Stufen() {
        return Werte("SELECT Nummer, Mahnstufe, LetzteMahnung FROM Dokumente WHERE DokArt = 'R' ORDER BY Nummer");
    }

    // Members are destroyed in reverse order, so the main form lets go of its database before the
    // folder holding the files is removed.
    testsupport::TempDir dir_;
    testsupport::ScriptedMessages messages_;
    testsupport::ScriptedDialogs dialogs_;
    shell::TFormHaupt h_;
    std::vector<TBrief> briefe_;
    // Called after each recorded letter. While it is empty, letters are looked at but not printed,
    // and no level rises.
    std::function<void()> drucken_;
    // The main form's own print preview instead of the recording stand-in.
    bool echteVorschau_ = false;
};

// Cells in order: invoice date, due date, number, gross, paid with discount (48 + 2), open, days
// overdue, interest, level, fee, row kind, order number. Interest is 78 × 250,50 × 8 / 36000.
const std::string kMA1010 = "02.01.2026;01.02.2026;1010;300,50;50,00;250,50;78;4,34;2;10,00;MA;77";
const std::string kMA1020 = "01.03.2026;15.03.2026;1020;1000,00;0,00;1000,00;36;6,00;1;5,00;MA;0";
// 5 × 18 × 6 / 36000 is exactly 0,015 and rounds up to 0,02.
const std::string kMA1030 = "01.04.2026;15.04.2026;1030;18,00;0,00;18,00;5;0,02;1;5,00;MA;0";
const std::string kMA1052 = "05.04.2026;19.04.2026;1052;119,00;0,00;119,00;1;0,02;0;2,50;MA;0";

// A level's subtotal row: cells 0 to 6 are empty, open sum, interest and fee stand in 7 to 9, the
// kind in 10, and cell 11 is empty.
std::string ZS(const char* offen, const char* zinsen, const char* gebuehr) {
    return std::string(";;;;;;;") + offen + ";" + zinsen + ";" + gebuehr + ";ZS;";
}

TEST_F(MahnwesenTest, WritesOneLetterPerCustomerWithInterestFeesAndLevelGroups) {
    Oeffnen([&](TFMahnwesenStart& f) {
        Ui::TFMahnwesenStart& c = f.Controls();
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Mahnwesen"));
        EXPECT_EQ(c.Panel1->text(), QStringLiteral("Mahnungen drucken"));
        EXPECT_FALSE(c.CBMahnzinsen->isChecked());
        EXPECT_FALSE(c.CBMahngebuehr->isChecked());
        EXPECT_EQ(c.CBFormular->currentText(), QStringLiteral("Mahnung"));
        QTableWidget& k = *c.SGKunden;
        std::string titel;
        for (int i = 0; i < k.columnCount(); ++i) titel += k.horizontalHeaderItem(i)->text().toStdString() + "|";
        EXPECT_EQ(titel, " x| Nummer| Kurzbezeichnung| Offen|");
        ASSERT_EQ(k.rowCount(), 2);
        // 250,50 + 1000 + 18 = 1268,50. The second customer shows 119,00 alone, since 1051 is not
        // yet overdue and 1060 has nothing open.
        EXPECT_EQ(Zeile(k, 0), " x|10001|Müller & Söhne|1268,50");
        EXPECT_EQ(Zeile(k, 1), " x|10002|O'Neill|119,00");
        // A click on any cell toggles the row's mark; the empty list's row is no data row.
        ZelleKlicken(k, 1, 2);
        EXPECT_EQ(Spalte(k, 0), " x|");
        ZelleKlicken(k, 1, 3);
        EXPECT_EQ(Spalte(k, 0), " x| x");
        testsupport::SaveScreenshot(f, "TFMahnwesenStart-Schritt1.png");

        Click(*c.SBWeiter);
        QTableWidget& m = *c.SGMahn;
        EXPECT_EQ(m.columnCount(), 13);
        EXPECT_EQ(m.horizontalHeaderItem(10)->text(), QStringLiteral(" LetzteMahnung"));
        EXPECT_EQ(Spalte(m, 4), "1010|1020|1030|1052");
        EXPECT_EQ(Zeile(m, 0), " x|10001|Müller & Söhne|02.01.2026|1010|300,50|250,50|2|48,00|2,00|10.03.2026|30|77");
        // An invoice never reminded before shows 01.01.1900 as its last reminder.
        EXPECT_EQ(Zeile(m, 2), " x|10001|Müller & Söhne|01.04.2026|1030|18,00|18,00|1|0,00|0,00|01.01.1900|14|0");
        c.CBMahnzinsen->setChecked(true);
        c.CBMahngebuehr->setChecked(true);
        testsupport::SaveScreenshot(f, "TFMahnwesenStart-Schritt2.png");
        Click(*c.BitBtn1);
    });
    ASSERT_EQ(briefe_.size(), 2u);
    const TBrief& a = briefe_[0];
    EXPECT_EQ(a.Kunde, "10001");
    EXPECT_EQ(a.Kopf, "10001|Müller & Söhne GmbH|Betrieb Nord|Herr Müller|Hauptstraße 1|12345|Berlin|M"_ansi);
    // The texts follow the highest level in the letter: 1010 stands at 2, so the letter is the
    // third reminder.
    EXPECT_EQ(a.Vortext, "Vortext Mahnung3");
    EXPECT_EQ(a.Endtext, "Endtext Mahnung3");
    // The rows run from the highest level down, with a subtotal closing each level. The second one
    // adds 1020 and 1030: 1000 + 18 = 1018, 6,00 + 0,02 = 6,02, and two fees of 5,00.
    EXPECT_EQ(a.Zeilen, (std::vector<std::string>{kMA1010, ZS("250,50", "4,34", "10,00"), kMA1020, kMA1030,
                                                    ZS("1018,00", "6,02", "10,00")}));
    // Interest is the sum of the rounded rows, 4,34 + 6,00 + 0,02 = 10,36. With fees of 10 + 5 + 5
    // the total is 1268,50 + 10,36 + 20 = 1298,86.
    EXPECT_EQ(Summen(a), "1268,50 10,36 20,00 1298,86");
    // The latest of the three invoices' reminder dates; the one without a date does not count.
    EXPECT_EQ(a.LetzteMahnung, "02.04.2026");
    EXPECT_EQ(a.Formular, "Mahnung");
    const TBrief& b = briefe_[1];
    EXPECT_EQ(b.Kopf, "10002|Sean O'Neill|||Am Hafen 7|20095|Hamburg|M");
    EXPECT_EQ(b.Vortext, "Vortext Mahnung1");
    EXPECT_EQ(b.Zeilen, (std::vector<std::string>{kMA1052, ZS("119,00", "0,02", "2,50")}));
    EXPECT_EQ(Summen(b), "119,00 0,02 2,50 121,52");
    EXPECT_EQ(b.LetzteMahnung, "01.01.1900");
    // The run closes the tables it opened and leaves no document in the editor.
    EXPECT_FALSE(h_.Kunden.Active());
    EXPECT_FALSE(h_.Textbausteine.Active());
    EXPECT_FALSE(h_.Globals.Active());
    EXPECT_EQ(h_.DokKopf.DokArt, 'R');
}

TEST_F(MahnwesenTest, OneInvoiceAtTheFirstLevelGivesThePlainExample) {
    Sql("DELETE FROM Dokumente WHERE Kundennummer = '10001'");
    Sql("DELETE FROM Dokumente WHERE Nummer = 1052");
    Rechnung(1070, "10002", "O'Neill", "01.03.2026", 14, 0, "1000", "0", "0", "1000", "NULL");
    Lauf();
    ASSERT_EQ(briefe_.size(), 1u);
    // Level 0 takes the first rate: 36 × 1000 × 5 / 36000 = 5,00, and with the 2,50 fee the letter
    // asks for 1007,50.
    EXPECT_EQ(briefe_[0].Zeilen[0], "01.03.2026;15.03.2026;1070;1000,00;0,00;1000,00;36;5,00;0;2,50;MA;0");
    EXPECT_EQ(Summen(briefe_[0]), "1000,00 5,00 2,50 1007,50");
}

TEST_F(MahnwesenTest, WithoutInterestAndFeesTheTotalIsTheOpenSum) {
    Lauf(false, false);
    ASSERT_EQ(briefe_.size(), 2u);
    EXPECT_EQ(Summen(briefe_[0]), "1268,50 0,00 0,00 1268,50");
    // The subtotal rows stay in the letter when nothing is charged, with zeros for interest and
    // fee.
    EXPECT_EQ(briefe_[0].Zeilen[1], ZS("250,50", "0,00", "0,00"));
}

TEST_F(MahnwesenTest, AMarkedThirdLevelStopsTheRunAndUnmarkedCustomersGetNoLetter) {
    Sql("UPDATE Dokumente SET Mahnstufe = 3 WHERE Nummer = 1010");
    messages_.Expect("Achtung ...", kStufe3);
    Lauf();
    // One marked invoice at level 3 holds back the whole run, including the letter for 10002,
    // which has no such invoice.
    EXPECT_TRUE(briefe_.empty());

    // Unmarked, the level-3 invoice no longer stops it; 10002 unmarked gets no letter.
    Lauf(true, true, [&](TFMahnwesenStart& f) {
        // Row 0 is invoice 1010 and row 3 is 1052. The first click lands on the level column, to
        // show that the whole row reacts and not just the mark column.
        ZelleKlicken(*f.Controls().SGMahn, 0, 7);
        ZelleKlicken(*f.Controls().SGMahn, 3, 0);
        EXPECT_EQ(Spalte(*f.Controls().SGMahn, 0), "| x| x|");
    });
    ASSERT_EQ(briefe_.size(), 1u);
    EXPECT_EQ(briefe_[0].Kunde, "10001");
    // With 1010 unmarked, the highest level left for 10001 is 1, so the letter takes the second
    // text. Its rows are 1020, 1030 and one subtotal.
    EXPECT_EQ(briefe_[0].Vortext, "Vortext Mahnung2");
    EXPECT_EQ(briefe_[0].Zeilen.size(), 3u);

    // "Alle abwählen" leaves nothing to print; "Alle wählen" marks every row again.
    briefe_.clear();
    Lauf(true, true, [&](TFMahnwesenStart& f) {
        Click(*f.Controls().SBkeine2);
        EXPECT_EQ(Spalte(*f.Controls().SGMahn, 0), "|||");
    });
    EXPECT_TRUE(briefe_.empty());
    Oeffnen([&](TFMahnwesenStart& f) {
        Click(*f.Controls().SBkeine1);
        EXPECT_EQ(Spalte(*f.Controls().SGKunden, 0), "|");
        Click(*f.Controls().SBalle1);
        Click(*f.Controls().SBWeiter);
        // "Weiter" carries the customers marked in step 1 over into MahnKunden.
        EXPECT_EQ(f.MahnKunden, (std::vector<AnsiString>{"10001", "10002"}));
        Click(*f.Controls().SBkeine2);
        Click(*f.Controls().SBalle2);
        EXPECT_EQ(Spalte(*f.Controls().SGMahn, 0), " x| x| x| x");
    });
}

TEST_F(MahnwesenTest, AMissingTextModuleSkipsOnlyThatCustomersLetter) {
    Sql("DELETE FROM Textbausteine WHERE KurzBez = 'Vortext Mahnung3'");
    // The module is needed for 10001 alone, whose highest level is 2. The letter for 10002 uses
    // the first texts and still goes out.
    messages_.Expect("Fehler ...", "Textbaustein \"Vortext Mahnung3\" fehlt.");
    Lauf();
    ASSERT_EQ(briefe_.size(), 1u);
    EXPECT_EQ(briefe_[0].Kunde, "10002");
}

TEST_F(MahnwesenTest, ACustomerMissingFromTheMasterDataGetsNoOtherCustomersAddress) {
    Rechnung(1090, "10009", "Nordwind", "01.03.2026", 14, 0, "50", "0", "0", "50", "NULL");
    Lauf();
    ASSERT_EQ(briefe_.size(), 3u);
    // The letter comes second, between Müller and O'Neill, so an address left over from the letter
    // before would show here. Only the number taken from the invoice is filled in.
    EXPECT_EQ(briefe_[1].Kopf, "10009|||||||M");
    EXPECT_EQ(briefe_[1].Zeilen[0].substr(0, 26), "01.03.2026;15.03.2026;1090");
}

TEST_F(MahnwesenTest, CustomersSharingAShortNameGetOneLetterEachAndOneRaise) {
    Sql("DELETE FROM Dokumente");
    Kunde(10005, "Müller", "Anna Müller", "", "", "", "", "");
    Kunde(10006, "Müller", "Bernd Müller", "", "", "", "", "");
    Rechnung(2001, "10005", "Müller", "01.02.2026", 14, 2, "10", "0", "0", "10", "NULL");
    Rechnung(2002, "10006", "Müller", "01.02.2026", 14, 1, "20", "0", "0", "20", "NULL");
    // Numbers and levels are interleaved between the two customers, so grouping by short name
    // instead of by customer number would mix up their letters.
    Rechnung(2003, "10005", "Müller", "01.02.2026", 14, 0, "30", "0", "0", "30", "NULL");
    Rechnung(2004, "10006", "Müller", "01.02.2026", 14, 0, "40", "0", "0", "40", "NULL");
    // Each letter is printed and confirmed.
    drucken_ = [&] {
        messages_.Expect("Frage ...", kMahnfrage, ui::mrYes);
        h_.Lagerbuchung();
    };
    Oeffnen([&](TFMahnwesenStart& f) {
        EXPECT_EQ(Spalte(*f.Controls().SGKunden, 1), "10005|10006");
        EXPECT_EQ(Spalte(*f.Controls().SGKunden, 3), "40,00|60,00");
        Click(*f.Controls().SBWeiter);
        EXPECT_EQ(Spalte(*f.Controls().SGMahn, 4), "2001|2002|2003|2004");
        Click(*f.Controls().BitBtn1);
    });
    ASSERT_EQ(briefe_.size(), 2u);
    for (const TBrief& b : briefe_) {
        // Two invoices at different levels, each followed by its subtotal, make four rows. The
        // invoices stand in rows 0 and 2.
        ASSERT_EQ(b.Zeilen.size(), 4u) << b.Kunde;
        const bool erster = b.Kunde == "10005";
        // The number starts at position 22, after two dates of ten characters and their
        // separators.
        EXPECT_EQ(b.Zeilen[0].substr(22, 4), erster ? "2001" : "2002");
        EXPECT_EQ(b.Zeilen[2].substr(22, 4), erster ? "2003" : "2004");
    }
    // Both prints were confirmed, yet each invoice rose by one. Raising by short name would have
    // lifted them twice and left 2001 at level 4.
    EXPECT_EQ(Stufen(), "2001;3;20.04.2026|2002;2;20.04.2026|2003;1;20.04.2026|2004;1;20.04.2026");
}

TEST_F(MahnwesenTest, TheDocumentInTheEditorIsPutBackUnchanged) {
    shell::TDokument& d = h_.Dokument;
    d.Kopf.DokArt = 'R';
    d.Kopf.Kundennummer = "10001";
    d.Kopf.Name1 = "Müller & Söhne GmbH"_ansi;
    d.Kopf.Nummer = 1041;
    d.Positionen.SetRowCount(3);
    for (int r = 0; r < 3; ++r) {
        d.Positionen.Cell(shell::kSpPosNr, r) = std::to_string(r + 1);
        d.Positionen.Cell(shell::kSpBezeichnung, r) = "Artikel " + std::to_string(r + 1);
        d.Positionen.Cell(shell::kSpPosArt, r) = "MA";
    }
    d.Positionen.SetCurrent(2, 1);
    d.Vortext = "{\\rtf1 Sehr geehrte Damen und Herren\\par}";
    d.Endtext = "{\\rtf1 Mit freundlichen Gr\\'fc\\'dfen\\par}";
    // A full copy taken before the run, because the run builds its letters in this same document
    // of the main form.
    const shell::TDokument vorher = d;
    Lauf();
    ASSERT_EQ(briefe_.size(), 2u);
    EXPECT_EQ(d.Kopf.Kundennummer, "10001");
    EXPECT_EQ(d.Kopf.Name1, "Müller & Söhne GmbH"_ansi);
    EXPECT_EQ(d.Kopf.DokArt, 'R');
    EXPECT_EQ(d.Kopf.Nummer, 1041);
    ASSERT_EQ(d.Positionen.RowCount(), 3);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(d.Positionen.Zeile(r), vorher.Positionen.Zeile(r));
    // The grid's current row has to come back too, and not just the contents.
    EXPECT_EQ(d.Positionen.AktZeile(), 2);
    EXPECT_EQ(d.Vortext, vorher.Vortext);
    EXPECT_EQ(d.Endtext, vorher.Endtext);

    // Also when the run stops at a missing text module.
    Sql("DELETE FROM Textbausteine WHERE KurzBez = 'Endtext Mahnung1'");
    // The closing text fails for 10002 after the letter for 10001 has gone through, so the run
    // ends in the middle of its work and still has to put the document back.
    messages_.Expect("Fehler ...", "Textbaustein \"Endtext Mahnung1\" fehlt.");
    Lauf();
    EXPECT_EQ(d.Kopf.Kundennummer, "10001");
    EXPECT_EQ(d.Positionen.RowCount(), 3);
    EXPECT_EQ(d.Vortext, vorher.Vortext);
}

TEST_F(MahnwesenTest, ListsTheDunningLayoutsOrFormularFehlt) {
    // Differs in case in both name and extension and must still be listed, while the invoice
    // layout must not.
    Datei("mahnung2.FRMX");
    Datei("Rechnung.frmx");
    Oeffnen([&](TFMahnwesenStart& f) {
        QComboBox& box = *f.Controls().CBFormular;
        ASSERT_EQ(box.count(), 2);
        EXPECT_EQ(box.itemText(0), QStringLiteral("Mahnung"));
        EXPECT_EQ(box.itemText(1), QStringLiteral("mahnung2"));
        EXPECT_EQ(box.currentText(), QStringLiteral("Mahnung"));
    });
    // The box's text is no layout: the user picks one before any letter.
    Lauf(true, true, [&](TFMahnwesenStart& f) {
        f.Controls().CBFormular->setEditText(QString());
        // This expectation is added while the start form is already open, since the choice dialog
        // appears on top of it after "Start".
        dialogs_.Expect("TFFormularwahl", [](QDialog& w) {
            QComboBox& wahl = testsupport::Child<QComboBox>(w, "CBFormular");
            ASSERT_EQ(wahl.count(), 2);
            wahl.setCurrentIndex(1);
            Click(w, "BOK");
        });
    });
    ASSERT_EQ(briefe_.size(), 2u);
    // The layout picked in the dialog has to end up in the start form's box, where the preview
    // looks for it.
    EXPECT_EQ(briefe_[0].Formular, "mahnung2");

    // Without any dunning layout the placeholder shows, and "Start" says
    // so instead of asking the preview for a file of that name.
    std::filesystem::remove(dir_.path() / "Mahnung.frmx");
    std::filesystem::remove(dir_.path() / "mahnung2.FRMX");
    briefe_.clear();
    Lauf(true, true, [&](TFMahnwesenStart& f) {
        EXPECT_EQ(f.Controls().CBFormular->currentText(), QStringLiteral("Formular fehlt!"));
        messages_.Expect("Achtung ...",
                         AnsiString("Für die Mahnungen ist kein Formular gewählt. Bitte wählen Sie ein Mahnformular "
                                    "(ein Formular, dessen Name mit MAHNUNG beginnt).\r\nEs gibt im "
                                    "Mandantenordner kein Formular, das hier passt. Legen Sie eines im "
                                    "Formulareditor an."_ansi));
    });
    EXPECT_TRUE(briefe_.empty());
}

TEST_F(MahnwesenTest, AConfirmedPrintRaisesTheLettersInvoicesOnly) {
    const AnsiString vorher = Stufen();
    // "Nein", a failing write on the second invoice: nothing rises.
    drucken_ = [&] {
        if (h_.MahnKundennummer != "10001") return;
        messages_.Expect("Frage ...", kMahnfrage, ui::mrNo);
        // Stands for the print confirmation: it asks the question and, on "Ja", raises the
        // invoices of the current letter.
        h_.Lagerbuchung();
        int schreibt = 0;
        // The hook is called before a write. The first invoice goes through and the second throws,
        // so unchanged levels prove that the first one was taken back as well.
        shell::LagerbuchungSchreibt = [&schreibt](const char*) {
            if (++schreibt == 2) throw std::runtime_error("Datenträger voll");
        };
        messages_.Expect("Frage ...", kMahnfrage, ui::mrYes)
            .Expect("Fehler ...", AnsiString("Fehler beim Erhöhen der Mahnstufe!"_ansi));
        h_.Lagerbuchung();
        // The hook refers to the local counter and has to be removed before that goes out of
        // scope.
        shell::LagerbuchungSchreibt = nullptr;
    };
    Lauf();
    EXPECT_EQ(Stufen(), vorher);

    drucken_ = [&] {
        if (h_.MahnKundennummer != "10001") return;
        messages_.Expect("Frage ...", kMahnfrage, ui::mrYes);
        h_.Lagerbuchung();
    };
    Lauf();
    // Only the three invoices in the letter for 10001 rise and get the day's date. Invoice 1052
    // had a letter too, but it was not confirmed.
    EXPECT_EQ(Stufen(), "1010;3;20.04.2026|1020;2;20.04.2026|1030;2;20.04.2026|1051;0;|1052;0;|1060;0;");
    // Reopened, the grid shows the new levels.
    Oeffnen([&](TFMahnwesenStart& f) {
        Click(*f.Controls().SBWeiter);
        EXPECT_EQ(Spalte(*f.Controls().SGMahn, 7), "3|2|2|0");
        EXPECT_EQ(Spalte(*f.Controls().SGMahn, 10), "20.04.2026|20.04.2026|20.04.2026|01.01.1900");
    });
}

}  // namespace

namespace {

// A rich text frame without text of its own; the letter's intro or closing text flows into it.
print::TFormularObjekt Rahmen(std::string_view bereich, int32_t x, int32_t w) {
    print::TFormularObjekt o;
    o.Bereich = AnsiString(bereich);
    o.Typ = print::otRichtext;
    o.X = x;
    o.Width = w;
    o.Height = 100;
    return o;
}

using printtest::Feld;

// A dunning layout: address, intro, the invoice rows and level subtotals,
// the letter's sums, closing text.
print::TDokumentFormular Mahnlayout() {
    print::TDokumentFormular f;
    f.Modell.Name = "Mahnung";
    print::TFormularAllgemein& a = f.Modell.Allgemein;
    // The defaults replace the whole block, so they have to be set before the values below.
    a = print::DokumentVorgaben();
    a.Querformat = false;
    a.HoeheKopf1 = 900;
    a.HoeheKopf2 = 300;
    a.HoeheSpaltenueberschrift = 80;
    a.HoeheMaterialposition = 50;
    a.HoeheZwischensumme = 70;
    a.HoeheFuss = 100;
    a.HoeheNettosumme = 250;
    // Zero heights leave out the bands for tax and gross total, which a dunning letter does not
    // use. The letter's sums stand in the net total band.
    a.HoeheMWSt = 0;
    a.HoeheBruttosumme = 0;
    a.VortextLeft = a.EndtextLeft = 200;
    a.VortextBreite = a.EndtextBreite = 1700;
    a.ZBBreite = a.FreiertextBreite = a.LangtextBreite = 0;
    auto& o = f.Modell.Objekte;
    o.push_back(Feld(print::kKopf1, 200, 200, 1200, "Mahnung", print::taLinks, 16));
    o.push_back(Feld(print::kKopf1, 200, 400, 900, "@Name1@"));
    o.push_back(Feld(print::kKopf1, 200, 450, 900, "@Name2@"));
    o.push_back(Feld(print::kKopf1, 200, 500, 900, "@Strasse@"));
    o.push_back(Feld(print::kKopf1, 200, 560, 900, "@PLZ@ @Ort@"));
    o.push_back(Feld(print::kKopf1, 1300, 400, 600, "Kunde: @Kundennummer@"));
    const char* titel[] = {"Datum", "fällig", "Nr.", "Betrag", "bezahlt", "offen", "Tage", "Zinsen", "Stufe",
                           "Gebühr"};
    // The letter's rows reuse the columns of an ordinary document, so @PosNr@ prints the invoice
    // date, @Bezeichnung@ the due date and @Rabatt@ the open sum. The order must match titel, x
    // and w, because one loop reads the four arrays together.
    const char* werte[] = {"@PosNr@", "@Bezeichnung@", "@Menge@", "@ME@", "@Einzelpreis@", "@Rabatt@",
                           "@Preis@", "@SC@", "@Mahnstufe@", "@Mahngebuehr@"};
    const int32_t x[] = {200, 395, 590, 700, 870, 1030, 1200, 1310, 1480, 1600};
    const int32_t w[] = {190, 190, 110, 160, 150, 160, 100, 160, 110, 180};
    for (size_t i = 0; i < 10; ++i) {
        // The first three columns, two dates and the number, stand left; amounts and counts from
        // the fourth on stand right.
        const int32_t ausrichtung = i >= 3 ? print::taRechts : print::taLinks;
        o.push_back(Feld(print::kSpaltenueberschrift, x[i], 20, w[i], titel[i], ausrichtung));
        o.push_back(Feld(print::kMaterialposition, x[i], 2, w[i], werte[i], ausrichtung));
    }
    o.push_back(Feld(print::kZwischensumme, 560, 10, 600, "Summe der Stufe: @Offen@", print::taRechts));
    o.push_back(Feld(print::kZwischensumme, 1310, 10, 160, "@Zinsen@", print::taRechts));
    o.push_back(Feld(print::kZwischensumme, 1600, 10, 180, "@Mahngebuehren@", print::taRechts));
    o.push_back(Feld(print::kNettosumme, 1000, 20, 780, "Offen: @Offen@", print::taRechts));
    o.push_back(Feld(print::kNettosumme, 1000, 70, 780, "Zinsen: @Zinsen@", print::taRechts));
    o.push_back(Feld(print::kNettosumme, 1000, 120, 780, "Mahngebühren: @Mahngebuehren@", print::taRechts));
    o.push_back(Feld(print::kNettosumme, 1000, 170, 780, "Summe: @SummeMahnung@", print::taRechts, 10));
    o.push_back(Rahmen(print::kVortext, 200, 1700));
    o.push_back(Rahmen(print::kEndtext, 200, 1700));
    // The texts above are UTF-8 literals and are converted in one go, once the list is complete.
    for (auto& obj : o) obj.Text = rtl::Utf8ToCp1252(obj.Text);
    // Comes last because it works on the finished list of objects.
    print::SpaltenAbleiten(o, f);
    return f;
}

TEST_F(MahnwesenTest, TheLetterOfTheFirstCustomerDrawsThroughADunningLayout) {
    const print::TDokumentFormular layout = Mahnlayout();
    std::vector<std::string> texte;
    drucken_ = [&] {
        if (h_.MahnKundennummer != "10001") return;
        // Filled by DruckEingaben and kept in scope until the page is drawn.
        std::vector<print::TPositionsZeile> zeilen;
        print::TDokumentEingaben e = h_.DruckEingaben(zeilen);
        e.DokumentGeladen = true;
        e.Formular = &layout;
        ASSERT_TRUE(h_.Renderer().DokumentZeichnen(e));
        ASSERT_EQ(h_.Druckseiten.PageCount(), 1);
        texte = printtest::Texte(h_.Druckseiten, 0);
        const QString ordner = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(ordner);
        EXPECT_TRUE(h_.Druckseiten.RenderImage(0, 100).save(ordner + QStringLiteral("/Mahnung-10001.png")));
        EXPECT_TRUE(h_.Druckseiten.WritePdf(ordner + QStringLiteral("/Mahnung-10001.pdf"), 600));
    };
    Lauf();
    ASSERT_EQ(briefe_.size(), 2u);
    std::string alle;
    for (const std::string& t : texte) alle += t + "|";
    // The printed level is one above the stored one: 1010 is kept at 2 in the row and prints 3.
    // Amounts of a thousand and more are grouped, unlike in the recorded rows.
    for (const char* erwartet : {"Müller & Söhne GmbH|", "Kunde: 10001|",
                                 "02.01.2026|01.02.2026|1010|300,50|50,00|250,50|78|4,34|3|10,00|",
                                 "Summe der Stufe: 250,50|4,34|10,00|", "Summe der Stufe: 1.018,00|6,02|10,00|",
                                 "01.03.2026|15.03.2026|1020|1.000,00|0,00|1.000,00|36|6,00|2|5,00|",
                                 "Summe: 1.298,86|"}) {
        EXPECT_NE(alle.find(erwartet), std::string::npos) << erwartet << "\n" << alle;
    }
}

// Runs the same data through the main form's real preview and printing, with the output going to a
// folder of PDF files.
class MahnwesenVorschauTest : public MahnwesenTest {
protected:
    MahnwesenVorschauTest() { echteVorschau_ = true; }
    void TearDown() override {
        // The print target is shared by the whole process, so the PDF folder is replaced by a
        // recording target before the next test.
        print::Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>());
        MahnwesenTest::TearDown();
    }
};

TEST_F(MahnwesenVorschauTest, APrintedLetterRaisesItsInvoicesAPreviewOnlyNothing) {
    print::TFormularModell modell = Mahnlayout().Modell;
    print::TLayoutMeldung meldung;
    // Replaces the placeholder file from SetUp, since the real preview has to load a usable
    // layout.
    ASSERT_TRUE(print::LayoutSpeichern(modell, h_.DBPfad + "/Mahnung.frmx", meldung)) << meldung.Text;
    const QString ordner = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    // Files from an earlier run would upset the count of PDFs at the end.
    QDir(ordner + QStringLiteral("/Mahnung-PDF")).removeRecursively();
    QDir().mkpath(ordner + QStringLiteral("/Mahnung-PDF"));
    print::Drucker().SetTarget(std::make_unique<report::PdfFolderTarget>(ordner + QStringLiteral("/Mahnung-PDF")));

    // The dialogs are scripted in the order they open, before the command starts: the start form,
    // then one preview per letter.
    dialogs_.Expect("TFMahnwesenStart", [&](QDialog& d) {
        auto& f = static_cast<TFMahnwesenStart&>(d);
        Click(*f.Controls().SBWeiter);
        f.Controls().CBMahnzinsen->setChecked(true);
        f.Controls().CBMahngebuehr->setChecked(true);
        Click(*f.Controls().BitBtn1);
    });
    dialogs_.Expect("TFPreview", [&](QDialog& d) {
        auto& p = static_cast<print::TFPreview&>(d);
        ASSERT_EQ(p.Seiten().PageCount(), 1);
        const std::vector<std::string> texte = printtest::Texte(p.Seiten(), 0);
        EXPECT_NE(std::find(texte.begin(), texte.end(), "Summe: 1.298,86"), texte.end());
        EXPECT_NE(std::find(texte.begin(), texte.end(), "Müller & Söhne GmbH"), texte.end());
        p.resize(1000, 800);
        testsupport::SaveScreenshot(p, "TFPreview-Mahnung-10001.png");
        // The question appears in the course of the print click, so the answer has to be ready
        // beforehand.
        messages_.Expect("Frage ...", kMahnfrage, ui::mrYes);
        Click(*p.PrintButton);
    }, ui::mrCancel);
    // The second letter is only looked at.
    dialogs_.Expect("TFPreview", {}, ui::mrCancel);
    ASSERT_TRUE(h_.Kommando("Mahnwesen1"));
    dialogs_.Verify();
    EXPECT_EQ(Stufen(), "1010;3;20.04.2026|1020;2;20.04.2026|1030;2;20.04.2026|1051;0;|1052;0;|1060;0;");
    const QStringList pdf = QDir(ordner + QStringLiteral("/Mahnung-PDF")).entryList({QStringLiteral("*.pdf")});
    // One letter was printed and one only viewed, so there is one PDF, and invoice 1052 stays at
    // level 0.
    EXPECT_EQ(pdf.size(), 1);
}

}  // namespace
