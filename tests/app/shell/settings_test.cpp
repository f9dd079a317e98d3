// The client's settings read into GlobEinst, the per-user grid layouts in
// DBGrids and the colour helpers, on a main form connected to a fresh
// client folder (no start-up, no login).

#include <gtest/gtest.h>

#include <QHeaderView>

#include "app/shell/client_structure.h"
#include "app/shell/colours.h"
#include "app/shell/global_settings.h"
#include "app/shell/grid_layouts.h"
#include "app/shell/main_form.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFormHaupt.h"

namespace {

using namespace rtl::literals;
using shell::TFormHaupt;

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const rtl::AnsiString folder = rtl::Utf8ToCp1252(dir_.path().string());
        h_.Datenbank.SetLocation(folder);
        h_.Datenbank.SetPrivateDir(folder);
        h_.Datenbank.Open();
        shell::CreateClientTables(h_.TmpQuery);
        h_.AktBenutzer = "Admin";
    }

    void Sql(std::string_view sql) {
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

    static std::vector<rtl::AnsiString> Titel(const ui::TDBGrid& grid) {
        std::vector<rtl::AnsiString> titles;
        for (const ui::TColumn& c : grid.Columns()) titles.push_back(c.FieldName + "=" + c.Title);
        return titles;
    }

    testsupport::TempDir dir_;
    TFormHaupt h_;
};

TEST_F(SettingsTest, GlobalsLesenFillsTheRecordAndTheMainFormsSettings) {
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
    EXPECT_FALSE(e.Reserviert);
    EXPECT_TRUE(e.Hinweisanzeigen && e.ManNum && e.Breiteanpassen && e.LetztArtikelMerken);
    EXPECT_TRUE(e.ArtikelAusStamm);
    EXPECT_EQ(e.Feldtrenner, ";");
    EXPECT_EQ(e.Texttrenner, "\"");
    EXPECT_TRUE(e.Kostenvoranschlag && e.Auftragsbestaetigung && e.Feldnamen && e.Uebergabe);
    EXPECT_EQ(e.GebVorlauf, 5);
    EXPECT_TRUE(e.WordsuchNeupos);
    EXPECT_TRUE(e.WordsuchHist);
    EXPECT_EQ(e.Absender, "Maler Kühn, Gartenweg 3"_ansi);
    EXPECT_TRUE(e.Kleinunternehmer);
    EXPECT_TRUE(h_.DruckMitZusatztext);
    EXPECT_EQ(h_.SichPfad, "Sicherung/");
    EXPECT_EQ(h_.StandardLief, 70001);
    EXPECT_EQ(h_.EnterReihenfolge, (std::array<int, 8>{0, 1, 2, 0, 3, 4, 0, 5}));
    EXPECT_FALSE(h_.Globals.Active());
    EXPECT_FALSE(h_.Steuersaetze.Active());
}

TEST_F(SettingsTest, FieldsAStepAddedReadAsZeroEmptyOrFalse) {
    // The first row of a new client leaves most fields NULL.
    h_.GlobEinst.Mahnziel = 9;
    h_.GlobEinst.Absender = "alt";
    h_.GlobEinst.WordsuchHist = true;
    h_.GlobalsLesen();
    EXPECT_EQ(h_.GlobEinst.Mahnziel, 0);
    EXPECT_EQ(h_.GlobEinst.Absender, "");
    EXPECT_FALSE(h_.GlobEinst.WordsuchHist);
    EXPECT_EQ(h_.GlobEinst.NKSMenge, 2);
    EXPECT_EQ(h_.SichPfad, "");
}

TEST(Sicherungsordner, GetsOneFinalSlashAndAnEmptyOneStaysEmpty) {
    EXPECT_EQ(shell::Sicherungsordner("Sicherung"), "Sicherung/");
    EXPECT_EQ(shell::Sicherungsordner("Sicherung/"), "Sicherung/");
    EXPECT_EQ(shell::Sicherungsordner(""), "");
}

TEST_F(SettingsTest, WithoutStoredRowsTheDocumentListHasItsTenColumns) {
    h_.GridLayoutLaden();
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
    std::vector<ui::TColumn> columns(3);
    columns[0] = {"Datum", "Datum", 70, Qt::AlignLeft, Qt::AlignLeft};
    columns[1] = {"Kundennummer", "Kd.'Nr", 55, Qt::AlignRight, Qt::AlignHCenter};
    columns[2] = {"GesBrutto", "Brutto", 0, Qt::AlignHCenter, Qt::AlignRight};
    GAusw().SetColumns(columns);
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

    GAusw().SetColumns(shell::GAuswStandardspalten());
    h_.GridLayoutLaden();
    ASSERT_EQ(GAusw().columnCount(), 3);
    EXPECT_EQ(Titel(GAusw()), (std::vector<rtl::AnsiString>{"Datum=Datum", "Kundennummer=Kd.'Nr",
                                                             "GesBrutto=Brutto"}));
    EXPECT_EQ(GAusw().columnWidth(1), 55);
    EXPECT_EQ(GAusw().columnWidth(2), 120);
    const QFont titel = GAusw().horizontalHeader()->font();
    EXPECT_EQ(titel.family(), "Arial");
    EXPECT_EQ(titel.pointSize(), 8);
    EXPECT_TRUE(titel.bold());
    testsupport::SaveScreenshot(GAusw(), "GAusw_Layout.png");
}

TEST_F(SettingsTest, AColumnOfWidthZeroSavesNothingAndTheOldLayoutStays) {
    Sql("INSERT INTO DBGrids (User, GridName, Nr, FieldName, Bez, Align, HAlign, Breite, Maske) "
        "VALUES ('Admin', 'GAusw', 0, 'Ort', 'Ort', 'Links', 'Links', 90, '')");
    GAusw().setColumnWidth(3, 0);
    h_.GridLayoutSpeichern();
    EXPECT_EQ(Zeilen("Admin"), (std::vector<rtl::AnsiString>{"0|Ort|Ort|Links|Links|90"}));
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
    h_.Rechnungen.Open();
    GAusw().SetDataSource(&quelle);
    h_.GridLayoutLaden();
    EXPECT_EQ(Titel(GAusw()), (std::vector<rtl::AnsiString>{"Nummer=Nr.", "Ort=Ort"}));
    EXPECT_EQ(GAusw().columnWidth(0), 30);
    EXPECT_EQ(GAusw().columnWidth(1), 30);
    GAusw().SetDataSource(nullptr);
    h_.Rechnungen.Close();
}

TEST(AusrichtungName, NamesTheHorizontalPart) {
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
    EXPECT_EQ(text.substr(0, 15), "ColorA=563412\r\n");
    EXPECT_EQ(shell::BenutzerfarbenAusText(text), colors);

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
        EXPECT_EQ(shell::Hintergrund(*w), 8421504) << w->objectName().toStdString();
        EXPECT_EQ(shell::Schriftfarbe(*w), 16777215) << w->objectName().toStdString();
    }
}

}  // namespace
