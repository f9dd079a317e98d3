// The client's settings read into GlobEinst, the per-user grid layouts in
// DBGrids and the colour helpers, on a main form connected to a fresh
// client folder (no start-up, no login).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>

#include "app/shell/client_structure.h"
#include "app/shell/colours.h"
#include "app/shell/global_settings.h"
#include "app/shell/grid_layouts.h"
#include "app/shell/main_form.h"
#include "app/shell/settings_dialog.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_THaupteinstellungen.h"
#include "ui_TFormHaupt.h"

namespace {

using namespace rtl::literals;
using shell::TFormHaupt;
using testsupport::Click;
using testsupport::ScriptedDialogs;
using testsupport::ScriptedMessages;
using testsupport::SetText;

// EinstellungenZeigen asks this after the dialog has closed, so each test that opens the dialog
// scripts it, after the other messages it expects. The text is UTF-8 here and goes through Ansi
// before it is compared.
const std::string kNeustart =
    "Falls Sie Änderungen an den Voreinstellungen durchgeführt haben,\r\nsollten Sie das "
    "Programm jetzt neu starten!\r\n\r\nDas Programm jetzt beenden?";

std::string Ansi(const std::string& utf8) { return rtl::Utf8ToCp1252(utf8); }

// Each test gets a fresh client: SetUp opens the database in a temporary folder and creates the
// tables in it. Tests change rows with Sql, call the main form or run the settings dialog with
// scripted answers, and then check the form's record, the grid GAusw and the stored rows. The form
// itself is not shown.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const rtl::AnsiString folder = rtl::Utf8ToCp1252(dir_.path().string());
        h_.Datenbank.SetLocation(folder);
        h_.Datenbank.SetPrivateDir(folder);
        h_.Datenbank.Open();
        // The tables are created through a query of the form, so the database has to be open by
        // now.
        shell::CreateClientTables(h_.TmpQuery);
        // Layouts and colours are stored under this name, which is why the rows inserted below use
        // 'Admin'.
        h_.AktBenutzer = "Admin";
    }

    void Sql(std::string_view sql) {
        // The query object is shared, so the previous statement has to be cleared; Add would
        // otherwise append to it. The text is passed on byte by byte, so statements with umlauts
        // need the _ansi literal.
        h_.TmpQuery.Close();
        h_.TmpQuery.SQL().Clear();
        h_.TmpQuery.SQL().Add(rtl::AnsiString(sql));
        h_.TmpQuery.ExecSQL();
    }

    // The stored layout rows of user and grid, one "Nr|FieldName|Bez|Align|HAlign|Breite" each.
    std::vector<rtl::AnsiString> Zeilen(const rtl::AnsiString& user, const char* grid = "GAusw") {
        dac::TZadQuery& q = h_.qreadonly;
        q.Close();
        q.SQL().Clear();
        q.SQL().Add("select * from DBGrids where User = :U and GridName = :G order by Nr");
        // The user goes in as a parameter, so a name with a quote such as O'Neil can be looked up
        // as it stands.
        q.Params().ParamByName("U")->SetAsString(user);
        q.Params().ParamByName("G")->SetAsString(grid);
        q.Open();
        std::vector<rtl::AnsiString> rows;
        for (; !q.Eof(); q.Next()) {
            rtl::AnsiString row;
            for (const char* f : {"Nr", "FieldName", "Bez", "Align", "HAlign", "Breite"}) {
                row += (row.empty() ? "" : "|") + q.FieldByName(f)->AsString();
            }
            rows.push_back(row);
        }
        q.Close();
        return rows;
    }

    ui::TDBGrid& GAusw() { return *h_.Controls().GAusw; }

    // Gives "field=caption" in grid order, so one comparison covers the choice of columns, their
    // order and their captions.
    static std::vector<rtl::AnsiString> Titel(const ui::TDBGrid& grid) {
        std::vector<rtl::AnsiString> titles;
        for (const ui::TColumn& c : grid.Columns()) titles.push_back(c.FieldName + "=" + c.Title);
        return titles;
    }

    // Declared before the form and therefore destroyed after it: the folder object outlives the
    // database that lies in it.
    testsupport::TempDir dir_;
    TFormHaupt h_;
};

TEST_F(SettingsTest, GlobalsLesenFillsTheRecordAndTheMainFormsSettings) {
    // The five R fields get different non-zero values, apart from RME, so that a mix-up between
    // them shows in EnterReihenfolge.
    Sql("UPDATE Globals SET Mahnziel=14, NKSMenge=3, NKSEPreis=4, NKSRabatt=1, "
        "StandardSteuer=2, StandardME='Stk', AnzLangtext=TRUE, ColW='40;80', "
        "RichtextSchrift='Arial', RichtextGroesse=12, Hinweisanzeigen=TRUE, ManNum=TRUE, "
        "Breiteanpassen=TRUE, LetztArtikelMerken=TRUE, Artikelsuche=1, Feldtrenner=';', "
        "Texttrenner='\"', Kostenvoranschlag=TRUE, Auftragsbestaetigung=TRUE, Feldnamen=TRUE, "
        "Uebergabe=TRUE, GebVorlauf=5, WordSuchNeupos=TRUE, WordSuchHist=TRUE, "
        "Absender='Maler Kühn, Gartenweg 3', Kleinunternehmer=TRUE, DruckMitZusatztext=TRUE, "
        "SichPfad='Sicherung', StandardLief=70001, RArtikel=1, RMenge=2, RME=0, REPreis=3, "
        "RRabatt=4, RSteuer=5"_ansi);
    Sql("UPDATE Steuersaetze SET Satz3=10.7, Bezeichnung3='Landwirtschaft'");
    h_.GlobalsLesen();

    const shell::TGlobEinst& e = h_.GlobEinst;
    EXPECT_EQ(e.Mahnziel, 14);
    EXPECT_EQ(e.NKSMenge, 3);
    EXPECT_EQ(e.NKSEPreis, 4);
    EXPECT_EQ(e.NKSRabatt, 1);
    EXPECT_EQ(e.StandardSteuer, 2);
    EXPECT_EQ(e.StandardME, "Stk");
    EXPECT_EQ(e.Satz[0].Raw(), 0);
    // Raw is the rate times 10000: 19 % reads as 190000 and the 10.7 set above as 107000.
    EXPECT_EQ(e.Satz[1].Raw(), 190000);
    EXPECT_EQ(e.Satz[2].Raw(), 70000);
    EXPECT_EQ(e.Satz[3].Raw(), 107000);
    EXPECT_EQ(e.Bezeichnung[1], "voller Satz");
    EXPECT_EQ(e.Bezeichnung[2], "ermäßigter Satz"_ansi);
    EXPECT_EQ(e.Bezeichnung[3], "Landwirtschaft");
    EXPECT_TRUE(e.AnzLangtext);
    EXPECT_EQ(e.ColW, "40;80");
    EXPECT_EQ(e.RichtextSchrift, "Arial");
    EXPECT_EQ(e.RichtextGroesse, 12);
    // Not set by the statement above, so it must come out false.
    EXPECT_FALSE(e.Reserviert);
    EXPECT_TRUE(e.Hinweisanzeigen && e.ManNum && e.Breiteanpassen && e.LetztArtikelMerken);
    // There is no field of this name in the statement: it follows from Artikelsuche=1.
    EXPECT_TRUE(e.ArtikelAusStamm);
    EXPECT_EQ(e.Feldtrenner, ";");
    EXPECT_EQ(e.Texttrenner, "\"");
    EXPECT_TRUE(e.Kostenvoranschlag && e.Auftragsbestaetigung && e.Feldnamen && e.Uebergabe);
    EXPECT_EQ(e.GebVorlauf, 5);
    EXPECT_TRUE(e.WordsuchNeupos);
    EXPECT_TRUE(e.WordsuchHist);
    EXPECT_EQ(e.Absender, "Maler Kühn, Gartenweg 3"_ansi);
    EXPECT_TRUE(e.Kleinunternehmer);
    // From here to EnterReihenfolge the values sit on the main form itself, not in GlobEinst.
    EXPECT_TRUE(h_.DruckMitZusatztext);
    EXPECT_EQ(h_.SichPfad, "Sicherung/");
    EXPECT_EQ(h_.StandardLief, 70001);
    // RArtikel's 1 lands at index 1, RMenge's 2 at index 2, REPreis's 3 at index 4, RRabatt's 4 at
    // index 5 and RSteuer's 5 at index 7; the other places are 0.
    EXPECT_EQ(h_.EnterReihenfolge, (std::array<int, 8>{0, 1, 2, 0, 3, 4, 0, 5}));
    // GlobalsLesen has to leave both tables closed.
    EXPECT_FALSE(h_.Globals.Active());
    EXPECT_FALSE(h_.Steuersaetze.Active());
}

TEST_F(SettingsTest, FieldsAStepAddedReadAsZeroEmptyOrFalse) {
    // The first row of a new client leaves most fields NULL (its dunning
    // target of 14 days taken away here).
    Sql("UPDATE Globals SET Mahnziel = NULL");
    // Old values are put in first: a reader that skipped NULL fields would leave 9, "alt" and true
    // standing.
    h_.GlobEinst.Mahnziel = 9;
    h_.GlobEinst.Absender = "alt";
    h_.GlobEinst.WordsuchHist = true;
    h_.GlobalsLesen();
    EXPECT_EQ(h_.GlobEinst.Mahnziel, 0);
    EXPECT_EQ(h_.GlobEinst.Absender, "");
    EXPECT_FALSE(h_.GlobEinst.WordsuchHist);
    // This one has a value in a new client's row, which shows that reading does not simply reset
    // the whole record.
    EXPECT_EQ(h_.GlobEinst.NKSMenge, 2);
    EXPECT_EQ(h_.SichPfad, "");
}

TEST(Sicherungsordner, GetsOneFinalSlashAndAnEmptyOneStaysEmpty) {
    EXPECT_EQ(shell::Sicherungsordner("Sicherung"), "Sicherung/");
    EXPECT_EQ(shell::Sicherungsordner("Sicherung/"), "Sicherung/");
    // A slash added here would turn "no folder" into the root directory.
    EXPECT_EQ(shell::Sicherungsordner(""), "");
}

TEST_F(SettingsTest, WithoutStoredRowsTheDocumentListHasItsTenColumns) {
    h_.GridLayoutLaden();
    // The captions differ from the field names in four places: DokArt, Kundennummer, GesBrutto and
    // Strasse, the last with an ß in Windows-1252.
    EXPECT_EQ(Titel(GAusw()),
              (std::vector<rtl::AnsiString>{"Datum=Datum", "DokArt=A", "Nummer=Nummer",
                                            "Kundennummer=Kd.-Nr.", "Kurzbez=Kurzbez",
                                            "GesBrutto=Brutto", "Offen=Offen",
                                            rtl::AnsiString("Strasse=Straße"_ansi), "PLZ=PLZ", "Ort=Ort"}));
}

TEST_F(SettingsTest, ALayoutSavedComesBackWithItsNamesAndWidths) {
    // A quote in the user's name and in a caption must neither break nor
    // change the statements; another user's rows stay.
    h_.AktBenutzer = "O'Neil";
    Sql("INSERT INTO DBGrids (User, GridName, Nr, FieldName, Bez, Align, HAlign, Breite, Maske) "
        "VALUES ('Admin', 'GAusw', 0, 'Ort', 'Ort', 'Links', 'Links', 90, '')");
    // The fourth value is stored in Align and the fifth in HAlign. Columns 1 and 2 use different
    // values for the two, so a swap would show.
    std::vector<ui::TColumn> columns(3);
    columns[0] = {"Datum", "Datum", 70, Qt::AlignLeft, Qt::AlignLeft};
    columns[1] = {"Kundennummer", "Kd.'Nr", 55, Qt::AlignRight, Qt::AlignHCenter};
    columns[2] = {"GesBrutto", "Brutto", 0, Qt::AlignHCenter, Qt::AlignRight};
    GAusw().SetColumns(columns);
    // The column was set up with width 0. Saving must take the grid's present width, so 120 is
    // stored; with the 0 nothing would be saved at all.
    GAusw().setColumnWidth(2, 120);  // widened by the user
    h_.GridLayoutSpeichern();
    EXPECT_EQ(Zeilen("O'Neil"),
              (std::vector<rtl::AnsiString>{"0|Datum|Datum|Links|Links|70",
                                            "1|Kundennummer|Kd.'Nr|Rechts|Mitte|55",
                                            "2|GesBrutto|Brutto|Mitte|Rechts|120"}));
    EXPECT_EQ(Zeilen("Admin").size(), 1u);

    // Saved twice: replaced, not added.
    h_.GridLayoutSpeichern();
    EXPECT_EQ(Zeilen("O'Neil").size(), 3u);

    // The standard columns are put back first, so that the three columns checked below can only
    // have come from the stored rows.
    GAusw().SetColumns(shell::GAuswStandardspalten());
    h_.GridLayoutLaden();
    // The checks below address columns 1 and 2, so the test stops here if the count is wrong.
    ASSERT_EQ(GAusw().columnCount(), 3);
    EXPECT_EQ(Titel(GAusw()), (std::vector<rtl::AnsiString>{"Datum=Datum", "Kundennummer=Kd.'Nr",
                                                             "GesBrutto=Brutto"}));
    EXPECT_EQ(GAusw().columnWidth(1), 55);
    EXPECT_EQ(GAusw().columnWidth(2), 120);
    // Loading a layout also leaves the header in Arial 8 bold.
    const QFont titel = GAusw().horizontalHeader()->font();
    EXPECT_EQ(titel.family(), "Arial");
    EXPECT_EQ(titel.pointSize(), 8);
    EXPECT_TRUE(titel.bold());
    testsupport::SaveScreenshot(GAusw(), "GAusw_Layout.png");
}

TEST_F(SettingsTest, AColumnOfWidthZeroSavesNothingAndTheOldLayoutStays) {
    Sql("INSERT INTO DBGrids (User, GridName, Nr, FieldName, Bez, Align, HAlign, Breite, Maske) "
        "VALUES ('Admin', 'GAusw', 0, 'Ort', 'Ort', 'Links', 'Links', 90, '')");
    // One column of width 0 stops the whole save. The old row must not be deleted either, or the
    // user would be left without a layout.
    GAusw().setColumnWidth(3, 0);
    h_.GridLayoutSpeichern();
    EXPECT_EQ(Zeilen("Admin"), (std::vector<rtl::AnsiString>{"0|Ort|Ort|Links|Links|90"}));
}

TEST_F(SettingsTest, ALayoutThatCannotBeWrittenWholeLeavesTheOldOne) {
    // The old rows go and the new ones come in one transaction: when an
    // insert fails (here a caption another user's row already holds under
    // a unique index), the user keeps the previous layout, not none.
    Sql("INSERT INTO DBGrids (User, GridName, Nr, FieldName, Bez, Align, HAlign, Breite, Maske) "
        "VALUES ('Admin', 'GAusw', 0, 'Ort', 'Ort', 'Links', 'Links', 90, '')");
    // This row blocks the save below: "Datum" can be inserted, then the second column's caption
    // "Brutto" breaks the unique index. By then the old row is deleted and one new row written,
    // and both have to be undone.
    Sql("INSERT INTO DBGrids (User, GridName, Nr, FieldName, Bez, Align, HAlign, Breite, Maske) "
        "VALUES ('Kunz', 'GAusw', 0, 'GesBrutto', 'Brutto', 'Links', 'Links', 90, '')");
    Sql("CREATE UNIQUE INDEX EinTitel ON DBGrids (Bez)");
    std::vector<ui::TColumn> columns(2);
    columns[0] = {"Datum", "Datum", 70, Qt::AlignLeft, Qt::AlignLeft};
    columns[1] = {"GesBrutto", "Brutto", 80, Qt::AlignRight, Qt::AlignRight};
    GAusw().SetColumns(columns);
    // The error also reaches the caller; it is not swallowed after the old state is restored.
    EXPECT_ANY_THROW(h_.GridLayoutSpeichern());
    EXPECT_EQ(Zeilen("Admin"), (std::vector<rtl::AnsiString>{"0|Ort|Ort|Links|Links|90"}));
    EXPECT_EQ(Zeilen("Kunz").size(), 1u);
}

TEST_F(SettingsTest, StoredWidthZeroLoadsAs30AndAFieldTheDatasetLacksIsSkipped) {
    Sql("INSERT INTO DBGrids (User, GridName, Nr, FieldName, Bez, Align, HAlign, Breite, Maske) "
        "VALUES ('Admin', 'GAusw', 0, 'Nummer', 'Nr.', 'Links', 'Links', 0, '')");
    Sql("INSERT INTO DBGrids (User, GridName, Nr, FieldName, Bez, Align, HAlign, Breite, Maske) "
        "VALUES ('Admin', 'GAusw', 1, 'Gibtsnicht', 'X', 'Links', 'Links', 50, '')");
    Sql("INSERT INTO DBGrids (User, GridName, Nr, FieldName, Bez, Align, HAlign, Breite, Maske) "
        "VALUES ('Admin', 'GAusw', 2, 'Ort', 'Ort', 'Links', 'Links', -5, '')");
    db::TDataSource quelle(nullptr);
    quelle.SetDataSet(&h_.Rechnungen);
    // The loader can tell which fields exist only from an open dataset attached to the grid;
    // without one, 'Gibtsnicht' could not be recognised.
    h_.Rechnungen.Open();
    GAusw().SetDataSource(&quelle);
    h_.GridLayoutLaden();
    // The skipped row leaves no gap: Ort, stored as number 2, becomes grid column 1. Its width -5
    // is replaced by 30 just like the 0 of the first row.
    EXPECT_EQ(Titel(GAusw()), (std::vector<rtl::AnsiString>{"Nummer=Nr.", "Ort=Ort"}));
    EXPECT_EQ(GAusw().columnWidth(0), 30);
    EXPECT_EQ(GAusw().columnWidth(1), 30);
    // The data source is a local and the grid belongs to the fixture's form, which lives longer,
    // so the grid must let go of it before the test returns.
    GAusw().SetDataSource(nullptr);
    h_.Rechnungen.Close();
}

TEST(AusrichtungName, NamesTheHorizontalPart) {
    // Qt puts the vertical part into the same flags; it has to be masked out before the
    // comparison. AlignCenter is both centre flags together and so also gives "Mitte".
    EXPECT_EQ(shell::AusrichtungName(Qt::AlignLeft | Qt::AlignVCenter), "Links");
    EXPECT_EQ(shell::AusrichtungName(Qt::AlignRight | Qt::AlignVCenter), "Rechts");
    EXPECT_EQ(shell::AusrichtungName(Qt::AlignHCenter), "Mitte");
    EXPECT_EQ(shell::AusrichtungName(Qt::AlignCenter), "Mitte");
}

TEST(Benutzerfarben, TextRoundTripAndDamagedLines) {
    QList<QColor> colors(16, QColor(Qt::white));
    colors[0] = QColor(0x12, 0x34, 0x56);
    colors[15] = QColor(Qt::black);
    const rtl::AnsiString text = shell::BenutzerfarbenText(colors);
    // The hex digits run blue, green, red: 0x12, 0x34, 0x56 is written as 563412. The 15
    // characters are "ColorA=", six digits and the line end.
    EXPECT_EQ(text.substr(0, 15), "ColorA=563412\r\n");
    EXPECT_EQ(shell::BenutzerfarbenAusText(text), colors);

    // The lines end in a bare line feed here, unlike the written text. ColorB=0000FF is red, as
    // blue comes first; "xyz" leaves entry 2 white, and the unknown letter Z does not make the
    // list longer than 16.
    const QList<QColor> read =
        shell::BenutzerfarbenAusText(
            rtl::AnsiString("ColorB=0000FF\nColorZ=000000\nColorC=xyz\nColorD=\nMüll"_ansi));
    ASSERT_EQ(read.size(), 16);
    EXPECT_EQ(read[1], QColor(Qt::red));
    EXPECT_EQ(read[2], QColor(Qt::white));
    EXPECT_EQ(shell::BenutzerfarbenAusText("").size(), 16);
}

TEST_F(SettingsTest, StandardfarbenPaintTheListTheTreeAndItsPanels) {
    h_.Standardfarben();
    for (QWidget* w : {static_cast<QWidget*>(&GAusw()), static_cast<QWidget*>(h_.Controls().TW),
                       static_cast<QWidget*>(h_.Controls().Panel5),
                       static_cast<QWidget*>(h_.Controls().Panel14)}) {
        // 8421504 is 0x808080, a medium grey, and 16777215 is 0xFFFFFF, white.
        EXPECT_EQ(shell::Hintergrund(*w), 8421504) << w->objectName().toStdString();
        EXPECT_EQ(shell::Schriftfarbe(*w), 16777215) << w->objectName().toStdString();
    }
}

// ---- The settings dialog -------------------------------------------------------

TEST_F(SettingsTest, EveryPageWritesItsFieldsAndTheRecordIsReadAgain) {
    // Messages and dialog steps are queued before EinstellungenZeigen is called, because it
    // returns only after the dialog is closed and the restart question answered.
    ScriptedMessages messages;
    messages.Expect("Achtung ...", Ansi(kNeustart), ui::mrNo);
    ScriptedDialogs dialogs;
    dialogs.Expect("THaupteinstellungen", [](QDialog& d) {
        auto& tabs = testsupport::Child<QTabWidget>(d, "PageControl1");
        EXPECT_EQ(tabs.currentIndex(), 0);
        // The page exists in the form but must not be shown, so its tab is checked as hidden; the
        // screenshot loop below skips it as well.
        EXPECT_FALSE(tabs.isTabVisible(tabs.indexOf(&testsupport::Child<QWidget>(d, "TSFibu"))));
        EXPECT_EQ(testsupport::Child<QLineEdit>(d, "DBEBezeichnung2").text().toStdString(),
                  "ermäßigter Satz");
        // In a new client mg1 is NULL; the field shows it as an amount of zero with a decimal
        // comma.
        EXPECT_EQ(testsupport::Child<QLineEdit>(d, "mg1").text().toStdString(), "0,00");
        SetText(d, "DBEKopienA", "3");
        SetText(d, "DBESichPfad", "Sicherung");
        SetText(d, "DBEStandardME", "Std");
        SetText(d, "DBENKSMenge", "3");
        SetText(d, "DBEAbsender", "Maler Kühn");
        // A click toggles the box, so this switches it on only because it starts unchecked in a
        // new client.
        Click(d, "DBCBManNum");
        SetText(d, "mg1", "5,50");
        SetText(d, "mz3", "8");
        SetText(d, "Mahnziel", "14");
        SetText(d, "DBELetztRechNr", "20260010");
        SetText(d, "DBEKunZus1", "Farbe");
        SetText(d, "DBEArtZus6", "Holzart");
        SetText(d, "DBEBezeichnung3", "Sondersatz");
        // Typed with a decimal comma; it comes back as Raw 107000 below.
        SetText(d, "DBESatz3", "10,7");
        for (int i = 0; i < tabs.count(); ++i) {
            if (!tabs.isTabVisible(i)) continue;
            tabs.setCurrentIndex(i);
            testsupport::SaveScreenshot(
                d, "THaupteinstellungen_" + tabs.widget(i)->objectName().toStdString() + ".png");
        }
        // This button saves and closes the dialog, unless a value cannot be read, as the next test
        // shows.
        Click(d, "BitBtn1");
    });
    shell::EinstellungenZeigen(h_);
    // The form object stays with the main form after closing and is only hidden.
    EXPECT_FALSE(h_.Formular<shell::THaupteinstellungen>().isVisible());

    const shell::TGlobEinst& e = h_.GlobEinst;
    EXPECT_EQ(e.StandardME, "Std");
    EXPECT_EQ(e.NKSMenge, 3);
    EXPECT_EQ(e.Absender, Ansi("Maler Kühn"));
    EXPECT_TRUE(e.ManNum);
    EXPECT_EQ(e.Mahnziel, 14);
    // The first two rates were not touched in the dialog and must survive the save unchanged.
    EXPECT_EQ(e.Satz[1].Raw(), 190000);
    EXPECT_EQ(e.Satz[2].Raw(), 70000);
    EXPECT_EQ(e.Satz[3].Raw(), 107000);
    EXPECT_EQ(e.Bezeichnung[3], "Sondersatz");
    EXPECT_EQ(h_.SichPfad, "Sicherung/");
    // The record above is what GlobalsLesen put in memory; from here on the stored fields are
    // checked, some of which the record check does not cover.
    h_.Globals.Open();
    EXPECT_EQ(h_.Globals.FieldByName("KopienA")->AsInteger(), 3);
    EXPECT_DOUBLE_EQ(h_.Globals.FieldByName("mg1")->AsFloat(), 5.5);
    EXPECT_DOUBLE_EQ(h_.Globals.FieldByName("mz3")->AsFloat(), 8);
    EXPECT_EQ(h_.Globals.FieldByName("LetztRechNr")->AsInteger(), 20260010);
    // Compared without trailing blanks, so padding in the stored text does not matter.
    EXPECT_EQ(rtl::TrimRight(h_.Globals.FieldByName("KunZus1")->AsString()), "Farbe");
    EXPECT_EQ(rtl::TrimRight(h_.Globals.FieldByName("ArtZus6")->AsString()), "Holzart");
    h_.Globals.Close();

    // Opened again: the values come back from the tables.
    messages.Expect("Achtung ...", Ansi(kNeustart), ui::mrNo);
    dialogs.Expect("THaupteinstellungen", [](QDialog& d) {
        EXPECT_EQ(testsupport::Child<QLineEdit>(d, "DBEKopienA").text().toStdString(), "3");
        EXPECT_EQ(testsupport::Child<QLineEdit>(d, "mg1").text().toStdString(), "5,50");
        EXPECT_EQ(testsupport::Child<QLineEdit>(d, "Mahnziel").text().toStdString(), "14");
        EXPECT_TRUE(testsupport::Child<QCheckBox>(d, "DBCBManNum").isChecked());
        EXPECT_EQ(testsupport::Child<QLineEdit>(d, "DBEBezeichnung3").text().toStdString(),
                  "Sondersatz");
    });
    shell::EinstellungenZeigen(h_);
}

TEST_F(SettingsTest, ADunningValueThatIsNoNumberKeepsTheDialogOpenAndWritesNothing) {
    ScriptedMessages messages;
    // \xFC is ü in Windows-1252. The escape ends there because the following h is no hex digit; a
    // letter from a to f would be read as part of it.
    messages.Expect("Achtung ...", "Mahngeb\xFChren Stufe 1: '1.2.3' ist keine Zahl.");
    messages.Expect("Achtung ...", Ansi(kNeustart), ui::mrNo);
    ScriptedDialogs dialogs;
    dialogs.Expect("THaupteinstellungen", [this](QDialog& d) {
        SetText(d, "DBEStandardME", "Std");
        SetText(d, "mg1", "1.2.3");
        Click(d, "BitBtn1");
        // The dialog stays open and turns to the page with the faulty field, so the user sees what
        // to correct.
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(testsupport::Child<QTabWidget>(d, "PageControl1").currentWidget()->objectName(),
                  "TSMahnwesen");
        // A table object of its own reads the stored row, independent of h_.Globals and whatever
        // state the dialog has it in. StandardME was valid, but the refused save must not have
        // written part of the input.
        dac::TZadTable globals(nullptr);
        globals.SetDatabaseName(h_.Datenbank.DatabaseName());
        globals.SetTableName("Globals");
        globals.Open();
        EXPECT_TRUE(globals.FieldByName("mg1")->IsNull());
        globals.Close();
        // Read as typed: the keypad's point is the decimal comma.
        SetText(d, "mg1", "2.5");
    });
    shell::EinstellungenZeigen(h_);
    EXPECT_EQ(h_.GlobEinst.StandardME, "Std");
    h_.Globals.Open();
    EXPECT_DOUBLE_EQ(h_.Globals.FieldByName("mg1")->AsFloat(), 2.5);
}

TEST_F(SettingsTest, TheRestartQuestionAnsweredYesClosesTheMainWindow) {
    // Seen by the main window's close event (the bare fixture never showed it).
    struct Schliessen : QObject {
        bool geschlossen = false;
        // Returning false passes the event on, so the window still handles it itself.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Close) geschlossen = true;
            return false;
        }
    } beobachter;
    h_.installEventFilter(&beobachter);
    h_.Abbruch = true;  // no shut-down writes in this bare fixture
    ScriptedMessages messages;
    // The one test that answers yes; the others answer no, so that the main window is not closed
    // under them.
    messages.Expect("Achtung ...", Ansi(kNeustart), ui::mrYes);
    ScriptedDialogs dialogs;
    dialogs.Expect("THaupteinstellungen");
    shell::EinstellungenZeigen(h_);
    EXPECT_TRUE(beobachter.geschlossen);
    h_.removeEventFilter(&beobachter);
}

TEST_F(SettingsTest, TheColumnPageRebuildsTheDocumentList) {
    ScriptedMessages messages;
    // The refusal comes while the dialog is open, the restart question after it, and the script
    // keeps that order.
    messages.Expect("Achtung ...", "Dieses Feld darf nicht entfernt werden!");
    messages.Expect("Achtung ...", Ansi(kNeustart), ui::mrNo);
    ScriptedDialogs dialogs;
    dialogs.Expect("THaupteinstellungen", [](QDialog& d) {
        auto& tabs = testsupport::Child<QTabWidget>(d, "PageControl1");
        tabs.setCurrentWidget(&testsupport::Child<QWidget>(d, "TSGrid"));
        auto& sg = testsupport::Child<QTableWidget>(d, "SG1");
        // The page starts with the ten standard columns, "Datum" in row 0 and "Ort" in row 9.
        ASSERT_EQ(sg.rowCount(), 10);
        // Nothing chosen: nothing inserted.
        Click(d, "SBEinf");
        EXPECT_EQ(sg.rowCount(), 10);
        auto& liste = testsupport::Child<QListWidget>(d, "ListBox1");
        const auto status = liste.findItems("Status", Qt::MatchExactly);
        ASSERT_EQ(status.size(), 1);
        liste.setCurrentItem(status[0]);
        Click(d, "SBEinf");
        ASSERT_EQ(sg.rowCount(), 11);
        // The new row went in at the end, at index 10. Two steps up bring it to 8, between Strasse
        // at 7 and PLZ, now at 9; Ort moves to 10.
        Click(d, "SBHoch");
        Click(d, "SBHoch");
        EXPECT_EQ(sg.item(8, 0)->text(), "Status");
        // The field name in column 0 is fixed; editing it could name a field that does not exist.
        EXPECT_FALSE(sg.item(8, 0)->flags() & Qt::ItemIsEditable);
        sg.setCurrentCell(0, 1);
        Click(d, "SBLoeschen");  // "Datum" stays
        // Ort is in row 10 because of the inserted row; after its removal the count is back to
        // ten.
        sg.setCurrentCell(10, 1);
        Click(d, "SBLoeschen");  // "Ort" goes
        EXPECT_EQ(sg.rowCount(), 10);
        // This button applies the rows to the document list and also closes the dialog.
        Click(d, "SpeedButton2");
        EXPECT_FALSE(d.isVisible());
    });
    shell::EinstellungenZeigen(h_);
    EXPECT_EQ(Titel(GAusw()),
              (std::vector<rtl::AnsiString>{"Datum=Datum", "DokArt=A", "Nummer=Nummer",
                                            "Kundennummer=Kd.-Nr.", "Kurzbez=Kurzbez",
                                            "GesBrutto=Brutto", "Offen=Offen",
                                            rtl::AnsiString("Strasse=Straße"_ansi), "Status=Status",
                                            "PLZ=PLZ"}));
    // Column 8 is the inserted Status, which comes with a width of 80.
    EXPECT_EQ(GAusw().columnWidth(8), 80);
    for (const ui::TColumn& c : GAusw().Columns()) EXPECT_EQ(c.TitleAlignment, c.Alignment);
}

TEST_F(SettingsTest, SavingTheColumnPageWithOneRowLeavesTheListAlone) {
    ScriptedMessages messages;
    messages.Expect("Achtung ...", Ansi(kNeustart), ui::mrNo);
    ScriptedDialogs dialogs;
    dialogs.Expect("THaupteinstellungen", [](QDialog& d) {
        // A single remaining row is not taken over as a layout: the list keeps its ten columns and
        // no message of its own appears.
        testsupport::Child<QTableWidget>(d, "SG1").setRowCount(1);
        Click(d, "SpeedButton2");
    });
    shell::EinstellungenZeigen(h_);
    EXPECT_EQ(GAusw().Columns().size(), 10u);
}

TEST_F(SettingsTest, SavedColoursGoToTheUsersRow) {
    ScriptedMessages messages;
    messages.Expect("Meldung ...", "Farben f\xFCr Benutzer \"Admin\" gespeichert!");
    messages.Expect("Achtung ...", Ansi(kNeustart), ui::mrNo);
    ScriptedDialogs dialogs;
    dialogs.Expect("THaupteinstellungen", [](QDialog& d) {
        testsupport::Child<QTabWidget>(d, "PageControl1")
            .setCurrentWidget(&testsupport::Child<QWidget>(d, "TSFarben"));
        // Each of the two colour buttons opens a colour dialog; the answers queued below are used
        // in this order, first the list's background, then the tree's font.
        Click(d, "SBGauswFarbe");
        Click(d, "SBTWSchrift");
        Click(d, "SBFarbenSpeichern");
    });
    dialogs.ExpectColor(QColor(0x10, 0x20, 0x30));
    dialogs.ExpectColor(QColor(Qt::yellow));
    shell::EinstellungenZeigen(h_);
    // Colours are held as numbers with red in the lowest byte: 0x10, 0x20, 0x30 becomes 0x302010
    // and yellow, red and green full with no blue, becomes 0x00FFFF.
    EXPECT_EQ(shell::Hintergrund(GAusw()), 0x302010);
    EXPECT_EQ(shell::Schriftfarbe(*h_.Controls().TW), 0x00FFFF);
    h_.TBUser.Open();
    EXPECT_EQ(h_.TBUser.FieldByName("GAuswColor")->AsInteger(), 0x302010);
    EXPECT_EQ(h_.TBUser.FieldByName("TWColorF")->AsInteger(), 0x00FFFF);
    // The dialog's own palette is saved in the same row, in the text form that BenutzerfarbenText
    // writes.
    EXPECT_EQ(h_.TBUser.FieldByName("CustomColor")->AsString().substr(0, 7), "ColorA=");
    h_.TBUser.Close();
}

}  // namespace

namespace {

// The two word searches switched through the dialog's boxes and the answers.
struct Wortsuche {
    // Object name of the check box in the dialog, by which it is found and clicked.
    const char* box;
    const char* name;      // in the questions
    const char* tabelle;
    const char* woerter;   // the dictionary table
    const char* nummer;    // the article number column
    // Expected when the index cannot be switched; UTF-8 here, like the name, and converted by Ansi
    // before comparing.
    const char* fehler;
    // A pointer to member, so that one test body can read either flag of the record.
    bool shell::TGlobEinst::*flag;
    // Field of Globals in which the same flag is stored; it has to agree with the one in memory.
    const char* feld;
};

// Runs on the same fresh client as SettingsTest, once for each Wortsuche. Schalten works the box
// through the dialog; Flag, Feld and Treffer then look at the three things that have to move
// together: the flag in memory, the stored field and the index itself.
class VolltextTest : public SettingsTest, public ::testing::WithParamInterface<Wortsuche> {
protected:
    // Opens the dialog, sets the box, closes it; the question answered.
    void Schalten(bool an, int antwort, bool fehlschlag = false) {
        const Wortsuche& w = GetParam();
        ScriptedMessages messages;
        messages.Expect("Frage ...",
                        Ansi(std::string("Die Volltextsuche im Langtext für \"") + w.name +
                             "\" jetzt " + (an ? "einschalten?" : "abschalten?")),
                        antwort);
        // The failure message comes between the question and the restart question, and is scripted
        // only when the switch is meant to fail.
        if (fehlschlag) messages.Expect("Achtung ...", Ansi(w.fehler));
        messages.Expect("Achtung ...", Ansi(kNeustart), ui::mrNo);
        ScriptedDialogs dialogs;
        dialogs.Expect("THaupteinstellungen", [an, &w](QDialog& d) {
            auto& box = testsupport::Child<QCheckBox>(d, w.box);
            // Clicking toggles, so the box is clicked only when it does not yet show the wanted
            // state. The click is also what brings up the question.
            if (box.isChecked() != an) Click(d, w.box);
        });
        shell::EinstellungenZeigen(h_);
    }

    // Counts the rows whose indexed text contains the word. Without an index the query throws,
    // which the test uses as proof that the index is gone.
    int Treffer(const char* wort) {
        dac::TZadQuery& q = h_.qreadonly;
        // Closing first also clears up after an earlier call that ended in an exception before its
        // own Close.
        q.Close();
        q.SQL().Clear();
        q.SQL().Add(std::string("SELECT * FROM ") + GetParam().tabelle + " WHERE CONTAINS('" + wort +
                    "' IN " + GetParam().tabelle + ".*)");
        q.Open();
        int n = 0;
        for (; !q.Eof(); q.Next()) ++n;
        q.Close();
        return n;
    }

    bool Flag() const { return h_.GlobEinst.*(GetParam().flag); }
    bool Feld() {
        h_.Globals.Open();
        const bool an = h_.Globals.FieldByName(GetParam().feld)->AsBoolean();
        h_.Globals.Close();
        return an;
    }
};

TEST_P(VolltextTest, TheBoxSwitchesTheIndexOnlyOnYesAndOnlyWhenItWorks) {
    const Wortsuche& w = GetParam();
    // The article number column has a different name in the two tables; Bezeichnung and Langtext
    // are the same in both. The word searched for stands in Langtext alone.
    Sql(std::string("INSERT INTO ") + w.tabelle + " (" + w.nummer + ", Bezeichnung, Langtext) " +
        "VALUES ('A1', 'Brett', 'Eichenholz gehobelt')");
    // Answered with no, the box was clicked but neither the flag nor the stored field may change.
    Schalten(true, ui::mrNo);
    EXPECT_FALSE(Flag());
    EXPECT_FALSE(Feld());

    Schalten(true, ui::mrYes);
    EXPECT_TRUE(Flag());
    EXPECT_TRUE(Feld());
    // The row was there before the index, so switching on has to take in existing rows as well.
    EXPECT_EQ(Treffer("Eichenholz"), 1);

    // "Nein" leaves index and flag; the box disagrees until the next opening.
    Schalten(false, ui::mrNo);
    EXPECT_TRUE(Flag());
    // The search still finds the row, so the index itself is untouched, not just the flag.
    EXPECT_EQ(Treffer("Eichenholz"), 1);

    Schalten(false, ui::mrYes);
    EXPECT_FALSE(Flag());
    EXPECT_FALSE(Feld());
    // Flag and field could be cleared with the index still in place; the failing search shows that
    // it was really removed.
    EXPECT_THROW(Treffer("Eichenholz"), std::exception);

    // Without its word table the index cannot be made: message, flag unchanged.
    Sql(std::string("DROP TABLE ") + w.woerter);
    // The question is answered with yes, but the index fails: the error message must appear and
    // both the flag and the stored field stay false.
    Schalten(true, ui::mrYes, true);
    EXPECT_FALSE(Flag());
    EXPECT_FALSE(Feld());
}

// The cases are named after the word tables, ArtInd and PosInd: GoogleTest allows no blanks in
// such names, so "Neue Position" would not do.
INSTANTIATE_TEST_SUITE_P(
    BeideIndizes, VolltextTest,
    ::testing::Values(
        Wortsuche{"CBWortsuchNeupos", "Neue Position", "Artikel", "ArtInd", "Nummer",
                  "Fehler beim Anlegen / Löschen des Volltextindex für Artikel!",
                  &shell::TGlobEinst::WordsuchNeupos, "WordsuchNeupos"},
        Wortsuche{"CBWortsuchHist", "Historie", "Positionen", "PosInd", "ArtNr",
                  "Fehler beim Anlegen / Löschen des Volltextindex für Positionen!",
                  &shell::TGlobEinst::WordsuchHist, "WordsuchHist"}),
    [](const auto& info) { return std::string(info.param.woerter); });

}  // namespace
