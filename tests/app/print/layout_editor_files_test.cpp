// The editor's open, save and copy buttons over real files: ".frm" imports
// with their messages, damaged files that leave the layout as it was, the
// area copied into another layout file, and the editor's screenshot.

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "app/print/area_replacement.h"
#include "app/print/layout_reader.h"
#include "app/print/layout_writer.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/app/print/layout_editor_fixture.h"
#include "tests/app/print/layout_fixtures.h"
#include "tests/support/frm_writer.h"

namespace {

using namespace print;
using namespace printtest;
using namespace rtl::literals;
using testsupport::Click;
using testsupport::FrmDatei;

// Works on real files in the fixture's folder: the helpers write old files, put a known layout
// into the editor and take a picture of the folder to compare later.
class LayoutEditorFilesTest : public LayoutEditorTest {
protected:
    FrmDatei Datei(std::string version) {
        FrmDatei d;
        d.Version = std::move(version);
        d.MitTabStop = d.Version == "004";
        d.Allgemein = EditorVorgaben();
        d.Allgemein.HoeheSummenblock = 333;
        d.Allgemein.Querformat = false;
        d.Objekte = {Objekt(otTextfeld, kKopf1, 10), Objekt(otTextfeld, kSummenblock, 20)};
        // Only the "004" file carries this value. It comes back as 5 there and as 0 from a "003"
        // file.
        d.Objekte[1].TabStop = 5;
        return d;
    }
    void Schreiben(const std::string& name, const std::string& bytes) { DateiSchreiben(dir.File(name), bytes); }
    // Every file of the client folder with its bytes.
    std::map<std::string, std::string> Ordner() const {
        std::map<std::string, std::string> inhalt;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            // The map is sorted by name, so two snapshots compare equal no matter in which order
            // the directory is listed. Subfolders are not searched.
            inhalt[e.path().filename().string()] = DateiInhalt(e.path().string());
        }
        return inhalt;
    }
    // A layout shown before each import: one rectangle in "Kopf 1. Seite".
    void Vorher() {
        ed->Modell.Objekte = {Objekt(otRechteck, kKopf1, 77)};
        ed->Modell.Name = "Vorher.frmx";
        ed->Modell.Version = "005";
        // Bereichsobjekte is the editor's working list for the shown area. It has to be loaded
        // again after the model was replaced directly, or it would still hold the old objects.
        ed->BereichLaden();
    }
};

TEST_F(LayoutEditorFilesTest, Version004IsImportedAndSavedAsXml) {
    Schreiben("Alt.frm", testsupport::FrmBytes(Datei("004")));
    Oeffnen("Alt.frm");
    EXPECT_EQ(ed->windowTitle(), "Formulareditor V 5.400 [Alt.frm] Formularversion: 004  vom: 16.01.2022");
    EXPECT_TRUE(ed->Markiert.back());
    Bereich(8);
    // The object was written under Summenblock and is found here under Nettosumme, so the import
    // has already renamed its area.
    ASSERT_EQ(Anzahl(), 1);
    EXPECT_EQ(ed->Bereichsobjekte[0].Bereich, kNettosumme);
    EXPECT_EQ(ed->Bereichsobjekte[0].TabStop, 5);
    // Taking over a "004" file does not count as a change, unlike the converted "002" file in the
    // next test.
    EXPECT_FALSE(ed->LayoutGeaendert);
    // The name is given without an extension; the file read back below is "Alt.frmx", and the
    // title follows it.
    Speichern("Alt");
    const TLeseErgebnis r = LayoutDateiLesen(dir.File("Alt.frmx"), TLeseArt::Editor);
    ASSERT_EQ(r.Status, TLeseStatus::Gelesen);
    EXPECT_EQ(r.Modell.Objekte, ed->Modell.Objekte);
    EXPECT_EQ(ed->windowTitle(), "Formulareditor V 5.400 [Alt.frmx] Formularversion: 004  vom: 16.01.2022");
}

TEST_F(LayoutEditorFilesTest, OlderVersionsAreConvertedOrRefused) {
    FrmDatei d3 = Datei("003");
    d3.Objekte.push_back(d3.Objekte[0]);
    // The repeat differs from object 0 only in X. Two objects with X 10 in front mean that the
    // later one was dropped.
    d3.Objekte.back().X = 999;
    Schreiben("Drei.frm", testsupport::FrmBytes(d3));
    meldungen.Expect("Achtung ...", "Formularversion wird angepasst!");
    Oeffnen("Drei.frm");
    ASSERT_EQ(ed->Modell.Objekte.size(), 2u);
    EXPECT_EQ(ed->Modell.Objekte[0].X, 10);
    EXPECT_EQ(ed->Modell.Objekte[1].TabStop, 0);
    EXPECT_EQ(ed->Modell.Version, "004");

    const std::string frage = "Alte Formularversion!\r\nSoll es an die aktuelle Version angepasst werden?";
    Schreiben("Zwei.frm", testsupport::FrmBytes(Datei("002")));
    // The order matters: the question comes first, and the notice about the conversion follows
    // only after a yes.
    meldungen.Expect("Fehler ...", frage, ui::mrYes).Expect("Achtung ...", "Formularversion wird angepasst!");
    Oeffnen("Zwei.frm");
    const TFormularAllgemein& a = ed->Modell.Allgemein;
    EXPECT_EQ(std::tie(a.HoeheNettosumme, a.HoeheMWSt, a.HoeheBruttosumme), std::make_tuple(333, 100, 100));
    EXPECT_TRUE(ed->LayoutGeaendert);
    meldungen.Expect("Fehler ...", frage, ui::mrNo);
    Oeffnen("Zwei.frm");
    // After a no the layout is emptied and takes the name of the file. This differs from a refused
    // file, which leaves both as they were.
    EXPECT_TRUE(ed->Modell.Objekte.empty());
    EXPECT_EQ(ed->Modell.Name, "Zwei.frm");
}

TEST_F(LayoutEditorFilesTest, RefusedFilesLeaveTheLayoutAndTheFolder) {
    const std::string gut = testsupport::FrmBytes(Datei("004"));
    // Returns a copy of the good file with a single byte replaced, so each case has one cause. The
    // offset must lie inside the file.
    auto geaendert = [&](size_t offset, char wert) {
        std::string b = gut;
        b[offset] = wert;
        return b;
    };
    FrmDatei viele = Datei("004");
    // 600 records break the limit on the whole file, and the 256 below break the limit for one
    // area, here the footer.
    viele.Objekte.assign(600, Objekt(otRechteck, kFuss));
    FrmDatei voll = Datei("004");
    voll.Objekte.assign(256, Objekt(otRechteck, kFuss));
    // Only the start of the message is compared, because the file name that follows differs from
    // case to case.
    const std::string beschaedigt = std::string("Die Formulardatei ");
    const std::string kapazitaet(kZuVieleObjekte);
    struct Fall {
        std::string name;
        std::string bytes;
        std::string meldung;
    };
    // Offset 0 holds the length of the version and offset 3 its last digit, so '1' turns "004"
    // into "001". The first record begins at 112, and the font case changes the byte 612 further
    // on, at 724.
    const std::vector<Fall> faelle = {
        {"Leer.frm", "", beschaedigt},
        {"Kurz.frm", gut.substr(0, 50), beschaedigt},
        {"Laenge4.frm", geaendert(0, 4), beschaedigt},
        {"Bereich64.frm", geaendert(112, 64), beschaedigt},
        {"Schrift200.frm", geaendert(112 + 612, static_cast<char>(200)), beschaedigt},
        {"Viele.frm", testsupport::FrmBytes(viele), kapazitaet},
        {"Voll.frm", testsupport::FrmBytes(voll), kapazitaet},
        {"Eins.frm", geaendert(3, '1'), "Formularversion: 001 kann nicht konvertiert werden."},
        {"Neun.frm", geaendert(3, '9'), "Formularversion: 009 kann nicht konvertiert werden."},
    };
    for (const Fall& f : faelle) Schreiben(f.name, f.bytes);
    Schreiben("Kaputt.frmx", "<Formular><Objekte><Objekt1 Typ=\"4\"");
    // The snapshot has to follow the writing of all test files, otherwise the comparison at the
    // end would find new ones.
    const auto ordner = Ordner();
    Vorher();
    const TFormularModell vorher = ed->Modell;
    // The layout is not set up again between the cases, so a change made by one file would also
    // show in all later comparisons.
    for (const Fall& f : faelle) {
        meldungen.ExpectStart("Fehler ...", f.meldung);
        Oeffnen(f.name);
        meldungen.Verify();
        EXPECT_EQ(ed->Modell, vorher) << f.name;
        EXPECT_EQ(ed->Bereichsobjekte, vorher.Objekte) << f.name;
    }
    meldungen.ExpectStart("Fehler ...", "Formular - ");
    Oeffnen("Kaputt.frmx");
    // A missing file gives a message with the same start as one with broken XML.
    meldungen.ExpectStart("Fehler ...", "Formular - ");
    Oeffnen("Fehlt.frmx");
    EXPECT_EQ(ed->Modell, vorher);
    // Names and bytes are compared, so an import that left a file behind or rewrote one would be
    // noticed.
    EXPECT_EQ(Ordner(), ordner);
}

TEST_F(LayoutEditorFilesTest, CopyReplacesTheAreaInAnotherLayout) {
    TFormularModell ziel;
    ziel.Allgemein = EditorVorgaben();
    // The header objects are numbers 2 and 3, with footer objects on both sides, so the test sees
    // whether the neighbours stay.
    ziel.Objekte = {Objekt(otTextfeld, kFuss, 1), Objekt(otTextfeld, kKopf1, 2), Objekt(otRechteck, kKopf1, 3),
                    Objekt(otEllipse, kFuss, 4)};
    const std::string mit = LayoutText(ziel, "Ziel.frmx");
    ziel.Objekte = {Objekt(otTextfeld, kFuss, 1)};
    const std::string ohne = LayoutText(ziel, "Ohne.frmx");
    Schreiben("Ziel.frmx", mit);
    Schreiben("Ohne.frmx", ohne);
    Schreiben("Weder.frmx", "<Formular>\r\n</Formular>\r\n");

    ed->Modell.Objekte = {Objekt(otBild, kKopf1, 50), Objekt(otTextfeld, kFuss, 60)};
    // Holds the lines of the picture only. The editor's footer object must not reach the target
    // file.
    const std::string zeilen = BereichObjekteSchreiben(ed->Modell, kKopf1);
    auto kopieren = [&](const std::string& name) {
        dialogs.ExpectFile(QString::fromStdString(dir.File(name)));
        testsupport::Click(*ed, "SBKopieren");
        dialogs.Verify();
    };
    // Present: the area's lines give way to the editor's, in place of the
    // first; every other line stays.
    kopieren("Ziel.frmx");
    const size_t erste = mit.find("      <Objekt2 ");
    const size_t danach = mit.find("      <Objekt4 ");
    EXPECT_EQ(DateiInhalt(dir.File("Ziel.frmx")), mit.substr(0, erste) + zeilen + mit.substr(danach));
    // Absent: before "</Objekte>".
    kopieren("Ohne.frmx");
    const size_t ende = ohne.find("  </Objekte>");
    EXPECT_EQ(DateiInhalt(dir.File("Ohne.frmx")), ohne.substr(0, ende) + zeilen + ohne.substr(ende));
    // Neither: a message, the file untouched, no temporary file.
    meldungen.Expect("Fehler ...", "Bereich konnte nicht ersetzt werden!");
    kopieren("Weder.frmx");
    EXPECT_EQ(DateiInhalt(dir.File("Weder.frmx")), "<Formular>\r\n</Formular>\r\n");
    // The four are the three layouts and the fixture's "Logo.bmp"; a leftover temporary file would
    // make it five.
    EXPECT_EQ(Ordner().size(), 4u);
}

TEST_F(LayoutEditorFilesTest, Screenshot) {
    Click(*ed, "SBNeuerText");
    Click(*ed, "SBNeuesRechteck");
    Click(*ed, "SBNeueElipse");
    dialogs.ExpectFile(QString::fromStdString(dir.File("Logo.bmp")));
    Click(*ed, "SBNeuesBild");
    // The objects stand in the order of the clicks: text, rectangle, ellipse, picture. The frame
    // added below becomes number 4.
    auto& o = ed->Bereichsobjekte;
    o[0].Text = "Rechnung @Dokumentnummer@";
    o[0].FontSize = 16;
    o[0].FontStyle = fsBold;
    o[0].Width = 900;
    std::tie(o[1].X, o[1].Y) = std::make_tuple(100, 200);
    std::tie(o[2].X, o[2].Y) = std::make_tuple(700, 200);
    std::tie(o[3].X, o[3].Y, o[3].Width, o[3].Height) = std::make_tuple(1300, 100, 600, 300);
    TFormularObjekt rahmen = Objekt(otRichtext, kKopf1, 100);
    std::tie(rahmen.Y, rahmen.Width, rahmen.Height, rahmen.Text) = std::make_tuple(400, 1800, 60, "Richtext");
    rahmen.LinienFarbe = 0;
    rahmen.FuellFarbe = 12632256;
    o.push_back(rahmen);
    // The frame bypasses the editor's buttons, so its mark has to be added by hand to keep both
    // lists the same length.
    ed->Markiert.push_back(false);
    ed->NurMarkieren(2);
    ed->Bereichshoehe = 1000;
    // The fields were changed directly, so the page has to be drawn again before it is captured.
    ed->SeiteZeichnen();
    testsupport::SaveScreenshot(*ed, "layout-editor.png");

    // Colours as the layout gives them (0x00BBGGRR), the picture stretched
    // into its rectangle, the selected object outlined in red.
    const QImage bild = ed->Seite().grab().toImage();
    auto farbe = [&](int x, int y) { return QColor(bild.pixel(Pixel(x, y))); };
    EXPECT_EQ(farbe(350, 250), QColor(128, 128, 128));
    EXPECT_EQ(farbe(950, 250), QColor(255, 255, 0));
    EXPECT_EQ(farbe(1600, 250), QColor(200, 40, 40));
    // The fill 12632256 is 0xC0C0C0, which is 192 in each channel. The point lies inside the
    // frame, which reaches from 400 to 460 in height.
    EXPECT_EQ(farbe(1000, 430), QColor(192, 192, 192));
    bool rot = false;
    // Rounding to pixels can move the thin outline a little, so two pixels to each side of the
    // ellipse's left edge at x 700 are searched as well.
    for (int dx = -2; dx <= 2; ++dx) rot = rot || QColor(bild.pixel(Pixel(700, 250) + QPoint(dx, 0))) == Qt::red;
    EXPECT_TRUE(rot);
}

}  // namespace
