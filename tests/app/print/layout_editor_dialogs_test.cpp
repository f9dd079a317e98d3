// The editor's property dialogs, opened from the editor and answered through
// the scripted dialog runner, and a screenshot of each.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "app/print/layout_longtext_dialog.h"
#include "app/print/layout_text_dialog.h"
#include "tests/app/print/layout_editor_fixture.h"
#include "tests/app/print/layout_fixtures.h"

namespace {

using namespace print;
using testsupport::Child;
using testsupport::Click;
using testsupport::SetText;

// Runs each property dialog through the editor's own buttons and then checks the edited record, so
// both the filling of the fields and the writing back are covered.
class LayoutDialogsTest : public LayoutEditorTest {
protected:
    // Adds an object of the type with the button and opens its dialog with
    // "Objekt bearbeiten".
    // farben: the colour dialog's answers while it is open.
    void Bearbeiten(const char* knopf, const QString& dialog, testsupport::ScriptedDialogs::Fill fill,
                    std::vector<QColor> farben = {}, testsupport::ScriptedDialogs::Custom custom = {}) {
        // With nullptr no object is added and the dialog opens for the current one, which lets a
        // test prepare its fields first.
        if (knopf != nullptr) Click(*ed, knopf);
        // The expectation has to be registered before the click on "SBBearb", because the dialog
        // is filled and closed while that click is still running. The screenshot comes after the
        // fill and shows the entered values.
        dialogs.Expect(dialog, [fill, dialog](QDialog& f) {
            if (fill) fill(f);
            testsupport::SaveScreenshot(f, ("layout-" + dialog + ".png").toStdString());
        });
        // Colour answers are used in the order given, one for each colour button that the fill
        // clicks.
        for (const QColor& c : farben) dialogs.ExpectColor(c, custom);
        Click(*ed, "SBBearb");
        dialogs.Verify();
    }
    // Needs a current object, as the index is not checked. The reference points into the area's
    // list, so fetch it again after anything that may rebuild that list.
    TFormularObjekt& Aktuell() { return ed->Bereichsobjekte[static_cast<size_t>(ed->AktuellesObjekt)]; }
};

TEST_F(LayoutDialogsTest, TextFieldPlaceholders) {
    struct Fall {
        int bereich;
        int anzahl;
    };
    // Each sum is 14 shared placeholders plus those of the area: area 4 has 14 + 19 = 33, and area
    // 14 has no more than the shared ones.
    for (const Fall& f : {Fall{4, 14 + 19}, Fall{0, 14 + 11}, Fall{8, 14 + 18}, Fall{14, 14}}) {
        Bereich(f.bereich);
        Bearbeiten("SBNeuerText", "TFFormular_Textfeld", [&](QDialog& d) {
            auto& box = Child<QComboBox>(d, "CBTextPlatzhalter");
            EXPECT_EQ(box.count(), f.anzahl) << f.bereich;
            EXPECT_EQ(box.itemText(0), "Seite");
            // The list is filled but nothing is chosen when the dialog opens.
            EXPECT_EQ(box.currentText(), "");
        });
    }
    // Vortext takes no text field, so the list is asked for directly.
    EXPECT_EQ(PlatzhalterFuerBereich(kVortext).size(), 14);
    EXPECT_EQ(PlatzhalterFuerBereich(kMaterialposition).back(), "Zusatz6");
    EXPECT_EQ(PlatzhalterFuerBereich(kKopf1).back(), "LeistungsdatumText");
}

TEST_F(LayoutDialogsTest, TextFieldWritesItsRecordBack) {
    Bereich(4);
    Click(*ed, "SBNeuerText");
    // These values cannot all be shown by the dialog. Bold has to survive the round trip and so
    // does the unknown font name, while strike-out is lost.
    Aktuell().FontStyle = fsBold | fsStrikeOut;
    Aktuell().FontName = "Gibt es nicht";
    Bearbeiten(nullptr, "TFFormular_Textfeld", [](QDialog& d) {
        auto& text = Child<QLineEdit>(d, "EdText");
        // The placeholder goes in at the cursor. At position 0 it lands before the existing
        // "Text", which gives "@Menge@Text".
        text.setCursorPosition(0);
        Child<QComboBox>(d, "CBTextPlatzhalter").setCurrentText("Menge");
        Click(d, "SBEinfuegen");
        // Unusable input does not stop the dialog from closing, and each field ends at its own
        // value: size "abc" at 10, an empty tab stop at -1, height "x" at 0.
        SetText(d, "CBgroesse", "abc");
        SetText(d, "CBTabStop", "");
        SetText(d, "Edl", "12");
        SetText(d, "Edh", "x");
        Click(d, "CBmitte");
    });
    const TFormularObjekt& o = Aktuell();
    EXPECT_EQ(o.Text, "@Menge@Text");
    EXPECT_EQ(o.FontStyle, fsBold);  // bold kept, strike-out gone
    EXPECT_EQ(o.FontSize, 10);
    EXPECT_EQ(o.TabStop, -1);
    EXPECT_EQ(o.FontName, "Gibt es nicht");
    EXPECT_EQ(std::tie(o.X, o.Height, o.Align), std::make_tuple(12, 0, 1));
    EXPECT_TRUE(ed->Geaendert);
}

TEST_F(LayoutDialogsTest, TextColourAndCustomColours) {
    // The editor reads this list through the fixture's callback, so it has to be set before the
    // colour dialog opens.
    benutzerfarben = QList<QColor>(16, Qt::white);
    Click(*ed, "SBNeuerText");
    Bearbeiten(nullptr, "TFFormular_Textfeld", [](QDialog& d) { Click(d, "SBVordergrund"); }, {QColor(255, 0, 0)},
               [](QList<QColor>& c) {
                   ASSERT_EQ(c.size(), 16);
                   c[0] = QColor(0, 0, 255);
               });
    // Colours are stored with red in the lowest byte, so pure red is 0x0000FF, or 255.
    EXPECT_EQ(Aktuell().LinienFarbe, 255);
    EXPECT_EQ(benutzerfarben.value(0), QColor(0, 0, 255));
    // The changed list is handed back exactly once for one use of the colour dialog.
    EXPECT_EQ(benutzerfarbenGeschrieben, 1);
    // A character outside the code page cannot be typed.
    Bearbeiten(nullptr, "TFFormular_Textfeld", [](QDialog& d) {
        auto& text = Child<QLineEdit>(d, "EdText");
        text.setText("");
        // The characters go in by two calls, as a refused insert leaves the text as it was. The
        // euro sign is byte 0x80 in the code page and stays; the CJK character has no byte there
        // and is dropped.
        text.insert(QString::fromUtf8("a\xe2\x82\xac"));  // a, euro
        text.insert(QString::fromUtf8("\xe4\xb8\xad"));   // a CJK character
    });
    EXPECT_EQ(Aktuell().Text, "a\x80");
}

TEST_F(LayoutDialogsTest, RectangleColoursAndPosition) {
    Bearbeiten("SBNeuesRechteck", "TFFormular_Rechteck", [](QDialog& d) {
        Click(d, "SBVordergrund");
        Click(d, "SBHintergrund");
        SetText(d, "Edl", "x");
        SetText(d, "Edb", "640");
    }, {QColor(0, 255, 0), QColor(0, 0, 255)});
    const TFormularObjekt& o = Aktuell();
    EXPECT_EQ(o.LinienFarbe, 0x00FF00);
    // Blue sits in the highest of the three bytes, hence 0xFF0000. Green is the middle byte and
    // reads the same in both orders.
    EXPECT_EQ(o.FuellFarbe, 0xFF0000);
    EXPECT_EQ(std::tie(o.X, o.Width), std::make_tuple(0, 640));
    // A cancelled colour keeps the colour.
    Bearbeiten(nullptr, "TFFormular_Rechteck", [](QDialog& d) { Click(d, "SBHintergrund"); }, {QColor()});
    // An invalid QColor is what Qt's colour dialog returns on cancel, so the blue from the first
    // round has to remain.
    EXPECT_EQ(Aktuell().FuellFarbe, 0xFF0000);
}

TEST_F(LayoutDialogsTest, PictureKeepsItsAspectRatio) {
    dialogs.ExpectFile(QString::fromStdString(dir.File("Logo.bmp")));
    Click(*ed, "SBNeuesBild");
    // A ratio of 2:1 makes the expected numbers simple: width 300 gives height 150, and height 50
    // gives width 100.
    Aktuell().Width = 400;
    Aktuell().Height = 200;
    Bearbeiten(nullptr, "TFFormular_Bild", [](QDialog& d) {
        EXPECT_FALSE(Child<QCheckBox>(d, "CBVerh").isChecked());
        Click(d, "CBVerh");
        auto& b = Child<QLineEdit>(d, "Edb");
        auto& h = Child<QLineEdit>(d, "Edh");
        b.clear();
        // The keys arrive one at a time, so the field passes through 3 and 30 before 300. The
        // result of exactly 150 shows that these steps do not spoil the ratio.
        QTest::keyClicks(&b, "300");
        EXPECT_EQ(h.text(), "150");
        h.clear();
        QTest::keyClicks(&h, "50");
        EXPECT_EQ(b.text(), "100");
    });
    EXPECT_EQ(std::tie(Aktuell().Width, Aktuell().Height), std::make_tuple(100, 50));
    // The box keeps its state; an image of height 0 keeps no ratio; another
    // picture keeps the size.
    Aktuell().Height = 0;
    Bearbeiten(nullptr, "TFFormular_Bild", [this](QDialog& d) {
        // The file answer is registered inside the fill because "SpeedButton1" asks for the file
        // while this dialog is open.
        dialogs.ExpectFile(QString::fromStdString(dir.File("Anderes.bmp")));
        EXPECT_TRUE(Child<QCheckBox>(d, "CBVerh").isChecked());
        auto& b = Child<QLineEdit>(d, "Edb");
        b.clear();
        QTest::keyClicks(&b, "300");
        EXPECT_EQ(Child<QLineEdit>(d, "Edh").text(), "0");
        Click(d, "SpeedButton1");
    });
    EXPECT_EQ(Aktuell().ImagePath, "Anderes.bmp");
    EXPECT_EQ(Aktuell().Width, 300);
}

TEST_F(LayoutDialogsTest, RichTextHeightIsVariable) {
    Bereich(2);
    Bearbeiten("SBNeuerRichtext", "TFFormular_Richtext", [](QDialog& d) {
        auto& h = Child<QLineEdit>(d, "Edh");
        EXPECT_EQ(h.text(), "variabel");
        EXPECT_TRUE(h.isReadOnly());
        EXPECT_EQ(Child<QLineEdit>(d, "EdVar").text(), "Richtext");
        SetText(d, "Edb", "1700");
    });
    // The word "variabel" is only shown in the field; the record keeps its number 50 as height.
    EXPECT_EQ(std::tie(Aktuell().Width, Aktuell().Height), std::make_tuple(1700, 50));
}

TEST_F(LayoutDialogsTest, LongTextSettings) {
    ed->Modell.Allgemein.LangtextLeft = 7;
    dialogs.Expect("TFLangtextInfo", [](QDialog& d) {
        EXPECT_EQ(Child<QLineEdit>(d, "Edit1").text(), "7");
        testsupport::SaveScreenshot(d, "layout-TFLangtextInfo.png");
        // Choosing this mode sets the field back to 0. The 5 typed afterwards is not taken over
        // either, as LangtextLeft ends at 0.
        Click(d, "RGLangtext2");
        EXPECT_EQ(Child<QLineEdit>(d, "Edit1").text(), "0");
        SetText(d, "Edit1", "5");
    });
    // Choosing area 5 opens the dialog by itself, so its expectation stands before this line.
    Bereich(5);
    EXPECT_EQ(ed->Modell.Allgemein.LangtextBreite, 2);
    EXPECT_EQ(ed->Modell.Allgemein.LangtextLeft, 0);

    // Mode 7 shows the first item; "abc" gives 0; closed by its window too.
    ed->Modell.Allgemein.LangtextBreite = 7;
    TFLangtextInfo& info = ed->LangtextInfo();
    dialogs.Expect("TFLangtextInfo", [](QDialog& d) {
        EXPECT_TRUE(Child<QRadioButton>(d, "RGLangtext0").isChecked());
        SetText(d, "Edit1", "abc");
    }, ui::mrNone);
    // Shown directly and closed with mrNone, the dialog still writes its state back: mode 7
    // becomes 0, the item that was shown as checked.
    ui::Dialogs().ShowModal(info);
    EXPECT_EQ(ed->Modell.Allgemein.LangtextBreite, 0);
    EXPECT_EQ(ed->Modell.Allgemein.LangtextLeft, 0);
}

TEST_F(LayoutDialogsTest, HeightDialogScreenshot) {
    dialogs.Expect("TFFormulareditor_Hoehe", [](QDialog& d) {
        EXPECT_EQ(Child<QLineEdit>(d, "Edit1").text(), "2970");
        testsupport::SaveScreenshot(d, "layout-TFFormulareditor_Hoehe.png");
    }, ui::mrCancel);
    // The click opens the dialog, which the script closes with mrCancel after the check of its
    // starting value.
    Click(*ed, "SpeedButton5");
}

}  // namespace
