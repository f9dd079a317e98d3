// The layout editor driven by mouse and keys on its real widgets, offscreen;
// messages and dialogs answered by the scripted stand-ins.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

#include "app/print/layout_editor.h"
#include "platform/rtl/ansi_literal.h"
#include "app/print/layout_reader.h"
#include "tests/app/print/layout_editor_fixture.h"
#include "tests/app/print/layout_fixtures.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

using namespace print;
using namespace printtest;
using testsupport::Child;
using testsupport::Click;
using namespace rtl::literals;

// One object is carried through adding, dragging, keyboard changes and its dialog, then the layout
// is saved, closed and reopened. The reopened editor has to match both in its objects and in the
// drawn pixels.
TEST_F(LayoutEditorTest, RoundTripByMouseAndKeys) {
    EXPECT_EQ(ed->windowTitle(), "Formulareditor V 5.400 [unbekannt]");
    EXPECT_TRUE(Child<QAbstractButton>(*ed, "SB0").isChecked());
    EXPECT_EQ(Text("LAnzObj"), "aktueller Bereich [0]");
    EXPECT_EQ(Text("Label1"), "Zoom: 100 %");

    Click(*ed, "SBNeuerText");
    ASSERT_EQ(ed->Bereichsobjekte.size(), 1u);
    // A reference into the vector, so it sees each change made below. It must not be read once
    // another object has been added, because a growing vector may move its elements.
    const TFormularObjekt& o = ed->Bereichsobjekte[0];
    EXPECT_EQ(std::tie(o.Typ, o.X, o.Y, o.Width, o.Height), std::make_tuple(4, 0, 0, 300, 80));
    EXPECT_TRUE(ed->Markiert[0]);
    EXPECT_EQ((QStringList{Text("LrX"), Text("LrY"), Text("Lrw"), Text("LrH")}), (QStringList{"0", "0", "300", "80"}));

    // A drag moves the selection by the pixels converted per axis.
    const QPoint von = Pixel(100, 40);
    // The point 100, 40 lies inside the new 300 x 80 object, which is still selected from being
    // added. Press, move and release have to come in this order to make one drag.
    QTest::mousePress(&ed->Seite(), Qt::LeftButton, {}, von);
    QTest::mouseMove(&ed->Seite(), von + QPoint(50, 20));
    QTest::mouseRelease(&ed->Seite(), Qt::LeftButton, {}, von + QPoint(50, 20));
    // The object started at 0, 0, so its position now equals the distance dragged. Each axis has
    // its own factor and is rounded separately.
    EXPECT_EQ(o.X, std::lround(50 * ed->EinheitenProPixelX));
    EXPECT_EQ(o.Y, std::lround(20 * ed->EinheitenProPixelY));
    EXPECT_TRUE(ed->Geaendert);

    // Ctrl with an arrow lands on a multiple of ten instead of adding a plain ten: 123 goes to
    // 130, not 133, and 5 goes left to -10, so negative positions are allowed. Shift with Up takes
    // ten off the height, 80 to 70.
    ed->Bereichsobjekte[0].X = 123;
    Taste(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(o.X, 130);
    Taste(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(o.Height, 70);
    ed->Bereichsobjekte[0].X = 5;
    Taste(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(o.X, -10);

    // Double click: the text field's dialog.
    ed->Bereichsobjekte[0].X = 100;
    // X was written directly into the object, past the editor's own handling, so the page is
    // redrawn before the double click aims at the new place.
    ed->SeiteZeichnen();
    // The script has to be registered before the double click, since it fills in the dialog while
    // that click is being handled.
    dialogs.Expect("TFFormular_Textfeld", [](QDialog& f) {
        testsupport::SetText(f, "CBSchrift", "DejaVu Serif");
        testsupport::SetText(f, "CBgroesse", "14");
        Click(f, "CBFett");
        Click(f, "BitBtn1");
    });
    DoppelKlick(Pixel(o.X + 50, o.Y + 20));
    dialogs.Verify();
    EXPECT_EQ(o.FontName, "DejaVu Serif");
    EXPECT_EQ(o.FontSize, 14);
    EXPECT_EQ(o.FontStyle, 1);

    Click(*ed, "SBNeuesRechteck");
    Click(*ed, "SBNeueElipse");
    // The area's height goes into the layout, so the reopened area shows as
    // much of the grid.
    dialogs.Expect("TFFormulareditor_Hoehe", [](QDialog& d) {
        testsupport::SetText(d, "Edit1", "1000");
        Click(d, "BitBtn1");
    });
    Click(*ed, "SpeedButton5");
    // A copy, not a reference: closing empties the editor, and the reopened objects are compared
    // with this state.
    const std::vector<TFormularObjekt> objekte = ed->Bereichsobjekte;
    Speichern("Probe");
    EXPECT_EQ(ed->windowTitle(), "Formulareditor V 5.400 [Probe.frmx] Formularversion: 005  vom: 16.01.2022");
    const QImage vorher = ed->Seite().grab().toImage();
    ed->close();
    EXPECT_FALSE(ed->isVisible());

    // The same editor object is shown again, so the title without a file name proves that closing
    // has reset it.
    ed->show();
    EXPECT_EQ(ed->windowTitle(), "Formulareditor V 5.400 [unbekannt]");
    Oeffnen("Probe.frmx");
    EXPECT_EQ(ed->windowTitle(), "Formulareditor V 5.400 [Probe.frmx] Formularversion: 005  vom: 16.01.2022");
    EXPECT_EQ(ed->Bereichsobjekte, objekte);
    EXPECT_TRUE(ed->Markiert.back());
    // The last object is selected after opening as it was after adding it.
    const QImage nachher = ed->Seite().grab().toImage();
    // Comparing the sizes first tells a page of another size apart from one that was merely drawn
    // differently.
    EXPECT_EQ(nachher.size(), vorher.size());
    EXPECT_TRUE(nachher == vorher);
}

// Which objects can be added depends on the area: Vortext refuses a rectangle and takes a single
// rich text, while area 0 takes no rich text at all. A refused click adds nothing and brings up no
// message here.
TEST_F(LayoutEditorTest, NewObjectsFollowTheAreaKind) {
    Bereich(2);  // Vortext
    Click(*ed, "SBNeuesRechteck");
    EXPECT_EQ(Anzahl(), 0);
    Click(*ed, "SBNeuerRichtext");
    ASSERT_EQ(Anzahl(), 1);
    EXPECT_EQ(std::tie(ed->Bereichsobjekte[0].Width, ed->Bereichsobjekte[0].Height), std::make_tuple(800, 50));
    Click(*ed, "SBNeuerRichtext");
    EXPECT_EQ(Anzahl(), 1);
    Bereich(0);
    Click(*ed, "SBNeuerRichtext");
    EXPECT_EQ(Anzahl(), 0);
}

TEST_F(LayoutEditorTest, CapacitiesAreRefusedBeforeAnythingChanges) {
    // Bereichsobjekte and Markiert run in parallel, one flag per object. A test that fills one
    // directly has to bring the other to the same length.
    ed->Bereichsobjekte.assign(255, Objekt(otRechteck, kKopf1));
    ed->Markiert.assign(255, false);
    meldungen.Expect("Meldung ...", "Es sind nur 255 Objekte pro Bereich erlaubt!");
    Click(*ed, "SBNeuerText");
    EXPECT_EQ(Anzahl(), 255);

    // 300 in other areas and 211 here: the layout is full.
    ed->Modell.Objekte.assign(300, Objekt(otRechteck, kFuss));
    // The limit counts the stored objects and the working copy together, 300 + 211 = 511, so one
    // more is refused although this area is far below its own 255.
    ed->Bereichsobjekte.resize(211);
    ed->Markiert.resize(211);
    meldungen.Expect("Meldung ...", "Es sind nur 511 Objekte pro Formular erlaubt!");
    Click(*ed, "SBNeuerText");
    EXPECT_EQ(Anzahl(), 211);
    // Leaving for an area that would overflow the layout is refused too.
    ed->Bereichsobjekte.push_back(Objekt(otRechteck, kKopf1));
    ed->Markiert.push_back(false);
    meldungen.Expect("Meldung ...", "Es sind nur 511 Objekte pro Formular erlaubt!");
    // Leaving would store 212 objects beside the 300, which makes 512. The change of area is
    // refused as a whole: current area, pressed button and stored objects all stay as they were.
    Bereich(12);
    EXPECT_EQ(ed->AktuellerBereich, kKopf1);
    EXPECT_TRUE(Child<QAbstractButton>(*ed, "SB0").isChecked());
    EXPECT_EQ(ed->Modell.Objekte.size(), 300u);
}

TEST_F(LayoutEditorTest, ArrowsSelectTheNearestNeighbour) {
    // Index and position disagree here: indexes 0 to 3 lie at X 100, 800, 500 and 0. Stepping
    // through the objects by index would therefore give other results than the ones expected
    // below.
    for (int x : {100, 800, 500, 0}) {
        Click(*ed, "SBNeuerText");
        ed->Bereichsobjekte.back().X = x;
    }
    ed->NurMarkieren(1);
    Taste(Qt::Key_Left);
    EXPECT_EQ(ed->EinzigMarkiert(), 2);  // X 500
    Taste(Qt::Key_Left);
    EXPECT_EQ(ed->EinzigMarkiert(), 0);  // X 100; X 0 is never reached
    Taste(Qt::Key_Left);
    EXPECT_EQ(ed->EinzigMarkiert(), 0);
    // From X 100 the nearest object to the right is the one at 500, not the one at 800 that comes
    // first in the list.
    Taste(Qt::Key_Right);
    EXPECT_EQ(ed->EinzigMarkiert(), 2);
}

TEST_F(LayoutEditorTest, SelectionDeleteAndOrder) {
    for (int x : {0, 400, 800}) {
        Click(*ed, "SBNeuerText");
        ed->Bereichsobjekte.back().X = x;
        // The text names the object by its first position, so it can still be recognised after its
        // index has changed.
        ed->Bereichsobjekte.back().Text = "T" + std::to_string(x);
    }
    ed->SeiteZeichnen();
    // Ctrl+release toggles the second object into the selection, and out.
    QTest::mouseRelease(&ed->Seite(), Qt::LeftButton, Qt::ControlModifier, Pixel(450, 40));
    // The third object is selected from being added last, so the toggle makes two, and the second
    // toggle leaves that one alone.
    EXPECT_EQ(ed->AnzahlMarkiert(), 2);
    QTest::mouseRelease(&ed->Seite(), Qt::LeftButton, Qt::ControlModifier, Pixel(450, 40));
    EXPECT_EQ(ed->AnzahlMarkiert(), 1);
    // A release on an edge is outside.
    QTest::mouseRelease(&ed->Seite(), Qt::LeftButton, {}, Pixel(0, 0));
    // Pixel 0, 0 is the corner of the first object. The release there neither selects it nor
    // clears the selection, which stays on the third.
    EXPECT_EQ(ed->EinzigMarkiert(), 2);

    // To top on the first of three exchanges it with the third.
    ed->NurMarkieren(0);
    // The order T0, T400, T800 becomes T800, T400, T0: the middle object keeps its place, and the
    // selection follows the moved object to index 2.
    Click(*ed, "SBnachOben1");
    EXPECT_EQ(ed->Bereichsobjekte[0].Text, "T800");
    EXPECT_EQ(ed->Bereichsobjekte[2].Text, "T0");
    EXPECT_EQ(ed->EinzigMarkiert(), 2);
    Click(*ed, "SBBack");
    EXPECT_EQ(ed->EinzigMarkiert(), 1);

    Click(*ed, "SBNeueElipse");
    // The three texts are selected and the ellipse is not. Deleting several objects at once has to
    // keep the flags in step with the shrinking list, and the ellipse moves from index 3 to 0.
    std::fill(ed->Markiert.begin(), ed->Markiert.begin() + 3, true);
    ed->Markiert[3] = false;
    Taste(Qt::Key_Delete);
    EXPECT_EQ(Anzahl(), 1);
    EXPECT_EQ(ed->Bereichsobjekte[0].Typ, otEllipse);
    EXPECT_EQ(Text("LAnzObj"), "aktueller Bereich [1]");
}

TEST_F(LayoutEditorTest, ClipboardInsertsIntoAnotherArea) {
    // The height has to be set before the area is entered, because Bereichshoehe is taken over on
    // entering.
    ed->Modell.Allgemein.HoeheFuss = 100;
    Click(*ed, "SBNeuerText");
    Click(*ed, "SBNeuesRechteck");
    ed->Bereichsobjekte[1].Y = 250;
    std::fill(ed->Markiert.begin(), ed->Markiert.end(), true);
    Click(*ed, "SBKopie1");
    EXPECT_TRUE(Child<QAbstractButton>(*ed, "SBInsert").isEnabled());
    Bereich(12);  // Fuss
    EXPECT_EQ(ed->Bereichshoehe, 100);
    Click(*ed, "SBInsert");
    ASSERT_EQ(Anzahl(), 2);
    EXPECT_EQ(ed->Bereichsobjekte[0].Y, 0);
    // Y 250 lies below the 100 units of this area, so the pasted rectangle is put at 90, ten units
    // above the lower edge. The text at Y 0 fits and stays there.
    EXPECT_EQ(ed->Bereichsobjekte[1].Y, 90);
    EXPECT_EQ(ed->Bereichsobjekte[1].Bereich, kFuss);
    // Entering an area selects its first object.
    Bereich(0);
    EXPECT_EQ(ed->EinzigMarkiert(), 0);
}

TEST_F(LayoutEditorTest, AreaHeightDialog) {
    Bereich(12);
    struct Fall {
        const char* eingabe;
        int32_t hoehe;
    };
    // The cases run on the same area one after the other, so each starts from the height the last
    // one left. 0 and 3000 end at 500, text that is no number ends at 1, and 1500 is taken as
    // entered.
    for (const Fall& f : {Fall{"0", 500}, Fall{"3000", 500}, Fall{"abc", 1}, Fall{"1500", 1500}}) {
        dialogs.Expect("TFFormulareditor_Hoehe",
                       [&](QDialog& d) { testsupport::SetText(d, "Edit1", f.eingabe); Click(d, "BitBtn1"); });
        Click(*ed, "SpeedButton5");
        EXPECT_EQ(ed->Bereichshoehe, f.hoehe) << f.eingabe;
        EXPECT_EQ(Text("EdHoehe"), QString::number(f.hoehe)) << f.eingabe;
    }
    // The height reaches the layout at once, without leaving the area first.
    EXPECT_EQ(ed->Modell.Allgemein.HoeheFuss, 1500);
    // Closed without OK: nothing.
    dialogs.Expect("TFFormulareditor_Hoehe", [](QDialog& d) { testsupport::SetText(d, "Edit1", "700"); },
                   ui::mrCancel);
    Click(*ed, "SpeedButton5");
    EXPECT_EQ(ed->Bereichshoehe, 1500);
}

// Entering this area opens its settings dialog, so the expectation has to stand before the change
// of area. An object can be added to the working copy here, but it is dropped on leaving and does
// not reach the layout.
TEST_F(LayoutEditorTest, LongTextAreaOpensItsSettingsAndKeepsNoObjects) {
    dialogs.Expect("TFLangtextInfo");
    Bereich(5);
    dialogs.Verify();
    EXPECT_EQ(ed->Bereichshoehe, 9);
    EXPECT_TRUE(ed->Geaendert);
    Click(*ed, "SBNeuerRichtext");
    EXPECT_EQ(Anzahl(), 1);
    Bereich(12);
    EXPECT_EQ(Anzahl(), 0);
    for (const TFormularObjekt& o : ed->Modell.Objekte) EXPECT_NE(o.Bereich, kLangtext);
}

TEST_F(LayoutEditorTest, PicturesComeFromTheClientFolder) {
    dialogs.ExpectFile(QString::fromStdString(dir.File("Logo.bmp")));
    Click(*ed, "SBNeuesBild");
    ASSERT_EQ(Anzahl(), 1);
    const TFormularObjekt& o = ed->Bereichsobjekte[0];
    EXPECT_EQ(o.ImagePath, "Logo.bmp");
    // The picture's size in pixels, 400 x 200, is converted into page units with the factor of
    // each axis. Only the file name is stored, without its folder.
    EXPECT_EQ(o.Width, std::lround(400 * ed->EinheitenProPixelX));
    EXPECT_EQ(o.Height, std::lround(200 * ed->EinheitenProPixelY));

    testsupport::TempDir anderswo;
    QImage(10, 10, QImage::Format_RGB32).save(QString::fromStdString(anderswo.File("Fremd.bmp")), "BMP");
    dialogs.ExpectFile(QString::fromStdString(anderswo.File("Fremd.bmp")));
    meldungen.Expect("Fehler ...", std::string("Bilder müssen im Datenpfad liegen!"_ansi));
    Click(*ed, "SBNeuesBild");
    // A picture from another folder brings the message, yet the object is added all the same, with
    // a size of 0 x 0.
    ASSERT_EQ(Anzahl(), 2);
    EXPECT_EQ(std::tie(ed->Bereichsobjekte[1].Width, ed->Bereichsobjekte[1].Height), std::make_tuple(0, 0));
    // A cancelled dialog adds nothing.
    dialogs.ExpectFile("");
    Click(*ed, "SBNeuesBild");
    EXPECT_EQ(Anzahl(), 2);
}

TEST_F(LayoutEditorTest, ClosingWithUnsavedChangesAsks) {
    Click(*ed, "SBNeuerText");
    Speichern("Probe");
    Click(*ed, "SBNeuerText");
    Bereich(12);  // the working copy is stored: only the layout holds the change
    // Geaendert is false although the second text is not in the file yet. The question on closing
    // therefore cannot rest on this flag alone.
    EXPECT_FALSE(ed->Geaendert);
    const std::string frage = "Soll das Formular \"Probe.frmx\" gespeichert werden?";
    // "Ja", save cancelled: the editor stays open with its changes.
    meldungen.Expect("Frage...", frage, ui::mrYes);
    // An empty name stands for a cancelled file dialog.
    dialogs.ExpectFile("");
    ed->close();
    EXPECT_TRUE(ed->isVisible());
    EXPECT_EQ(ed->Modell.Objekte.size(), 2u);
    // "Ja", the save fails: still open.
    meldungen.Expect("Frage...", frage, ui::mrYes);
    // The folder "fehlt" does not exist, so the write fails. Only the start of the message is
    // compared, as the rest depends on the cause.
    dialogs.ExpectFile(QString::fromStdString(dir.File("fehlt/Probe")));
    meldungen.ExpectStart("Fehler ...", "Das Formular ");
    ed->close();
    EXPECT_TRUE(ed->isVisible());
    // "Nein": closed and emptied.
    meldungen.Expect("Frage...", frage, ui::mrNo);
    ed->close();
    EXPECT_FALSE(ed->isVisible());
    EXPECT_TRUE(ed->Modell.Objekte.empty());
    // A layout read back has what was saved before.
    EXPECT_EQ(LayoutDateiLesen(dir.File("Probe.frmx"), TLeseArt::Editor).Modell.Objekte.size(), 1u);
}

}  // namespace

namespace {

TEST_F(LayoutEditorTest, ZoomAndOrientation) {
    const int basis = ed->Seite().width();
    Click(*ed, "SBPlus");
    EXPECT_EQ(Text("Label1"), "Zoom: 110 %");
    EXPECT_EQ(ed->Seite().width(), std::lround(basis * 1.1));
    // The height comes from the unscaled width times 2970 / 2100 = 1.4142857 and is rounded once,
    // not derived from the width already rounded.
    EXPECT_EQ(ed->Seite().height(), std::lround(basis * 1.4142857 * 1.1));
    // Ten clicks lead from 110 to 10 percent; the other ten change nothing, because 10 is the
    // lower limit.
    for (int i = 0; i < 20; ++i) Click(*ed, "SBMinus");
    EXPECT_EQ(Text("Label1"), "Zoom: 10 %");
    EXPECT_EQ(ed->Seite().width(), std::lround(basis * 0.1));
    EXPECT_FALSE(ed->Geaendert);

    // Clearing the portrait box switches to landscape, swaps the page's sides and sets the zoom
    // back to 100 percent. Unlike zooming, this changes the layout and so sets Geaendert.
    Click(*ed, "CBHochformat");
    EXPECT_TRUE(ed->Querformat);
    EXPECT_EQ(Text("Label1"), "Zoom: 100 %");
    EXPECT_EQ(std::tie(ed->SeitenBreite, ed->SeitenHoehe), std::make_tuple(2970, 2100));
    EXPECT_NEAR(ed->EinheitenProPixelX, 2970.0 / ed->Seite().width(), 1e-9);
    EXPECT_NEAR(ed->EinheitenProPixelY, 2100.0 / ed->Seite().height(), 1e-9);
    EXPECT_TRUE(ed->Geaendert);
}

}  // namespace
