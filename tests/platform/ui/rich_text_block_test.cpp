// The formatted-text editor: ruler geometry and marker drops, formats typed
// through the tool bar surviving the trip through RTF, the tool bar showing
// a selection without changing it, and the clipboard buttons' enablement.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QToolButton>

#include "platform/rtl/ansi_literal.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text_block.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

using namespace rtl::literals;
using testsupport::Child;
using ui::RichTextBlock;
using ui::TParaIndents;

// The expected numbers put 4 pixels to every 3 points. A first line at 30 points lies at 40
// pixels, and its marker's left edge 2 pixels further, at 42. The left indent counts from the
// first line, so 30 + 15 = 45 points gives 60 + 2 = 62. Without a right indent the right marker
// starts 14 pixels before the ruler's end: 600 - 14 = 586.
TEST(RulerGeometry, MarkersAndDropsMatchTheIndents) {
    // Marker width 10: grabbed in the middle, offset 5.
    constexpr int kOffset = 5;
    EXPECT_EQ(ui::FirstMarkerLeft(30), 42);
    EXPECT_EQ(ui::LeftMarkerLeft(30, 15), 62);
    EXPECT_EQ(ui::RightMarkerLeft(600, 0), 586);
    EXPECT_EQ(ui::FirstIndentAt(42, kOffset), 30);
    EXPECT_EQ(ui::LeftIndentAt(62, kOffset, 30), 15);
    EXPECT_EQ(ui::RightIndentAt(600, 586, kOffset), 0);
    // Every whole indent up to 5 cm comes back from its own marker.
    for (int pt = 0; pt <= 140; ++pt) {
        SCOPED_TRACE(pt);
        // A point is a little more than a pixel, so two neighbouring points never share a marker
        // position and rounding can bring each one back. Otherwise a mere click on a marker could
        // shift the paragraph.
        EXPECT_EQ(ui::FirstIndentAt(ui::FirstMarkerLeft(pt), kOffset), pt);
        EXPECT_EQ(ui::LeftIndentAt(ui::LeftMarkerLeft(12, pt), kOffset, 12), pt);
        EXPECT_EQ(ui::RightIndentAt(600, ui::RightMarkerLeft(600, pt), kOffset), pt);
    }
}

// Types text as the keyboard would, also characters QTest has no key for.
void Type(QWidget& widget, const QString& text) {
    for (const QChar c : text) {
        // The key code is 0 and the character travels as the event's text, which is what the
        // editor inserts; so ä or € needs no key of its own.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&widget, &press);
        QApplication::sendEvent(&widget, &release);
    }
}

// Each test gets a fresh editor, shown at 600 x 300. The events are processed before the test body
// runs, since the marker positions depend on the width the layout gives the ruler.
class RichTextBlockTest : public ::testing::Test {
protected:
    RichTextBlockTest() {
        block_.resize(600, 300);
        block_.show();
        QCoreApplication::processEvents();
    }

    QTextEdit& Editor() { return block_.Editor(); }
    QToolButton& Button(const char* name) { return Child<QToolButton>(block_, name); }
    // Selects the characters between the two positions, the one at "to" not included; equal values
    // leave just a caret. textCursor() hands out a copy, so the changed cursor has to be set back
    // before the editor follows it.
    void Select(int from, int to) {
        QTextCursor c = Editor().textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        Editor().setTextCursor(c);
    }

    RichTextBlock block_;
};

TEST_F(RichTextBlockTest, MarkersFollowTheParagraphAndDroppingThemKeepsItsIndents) {
    ASSERT_EQ(block_.Ruler().width(), 600);
    block_.SetRtf("{\\rtf1\\ansi\\pard\\fi-300\\li900\\ri0 Absatz\\par}");
    EXPECT_EQ(block_.Indents(), (TParaIndents{30, 15, 0}));
    QWidget& first = Child<QWidget>(block_, "FirstInd");
    QWidget& left = Child<QWidget>(block_, "LeftInd");
    QWidget& right = Child<QWidget>(block_, "RightInd");
    EXPECT_EQ(first.x(), 42);
    EXPECT_EQ(left.x(), 62);
    EXPECT_EQ(right.x(), 586);
    // A press and release without a move between them must not write the indents again with a
    // rounding error.
    for (QWidget* marker : {&first, &left, &right}) {
        QTest::mousePress(marker, Qt::LeftButton, {}, QPoint(5, 4));
        QTest::mouseRelease(marker, Qt::LeftButton, {}, QPoint(5, 4));
        EXPECT_EQ(block_.Indents(), (TParaIndents{30, 15, 0})) << marker->objectName().toStdString();
    }
    EXPECT_FALSE(block_.Modified());

    // Dragging the first-line marker 20 pixels right moves only the first line.
    block_.MarkerDown(first, 5);
    block_.MarkerMove(first, 25);
    block_.MarkerUp(first, 25);
    EXPECT_EQ(first.x(), 62);
    // Grabbed at 5 and moved to 25, the marker went 20 pixels, which is 15 points: 30 became 45.
    // The left marker stayed at 62 pixels, the same 45 points, so its indent relative to the first
    // line fell from 15 to 0.
    EXPECT_EQ(block_.Indents(), (TParaIndents{45, 0, 0}));
    // The right marker 40 pixels left: 30 points.
    block_.MarkerDown(right, 5);
    block_.MarkerMove(right, -35);
    block_.MarkerUp(right, -35);
    EXPECT_EQ(right.x(), 546);
    EXPECT_EQ(block_.Indents(), (TParaIndents{45, 0, 30}));
    EXPECT_TRUE(block_.Modified());
    RichTextBlock again;
    again.SetRtf(block_.Rtf());
    EXPECT_EQ(again.Indents(), (TParaIndents{45, 0, 30}));
}

TEST_F(RichTextBlockTest, FormatsFromTheToolBarSurviveSavingAndLoading) {
    testsupport::ScriptedDialogs dialogs;
    Editor().setFocus();
    QTest::keyClicks(&Editor(), QStringLiteral("fett rot"));
    Select(0, 4);
    QTest::mouseClick(&Button("BoldButton"), Qt::LeftButton);
    Select(5, 8);
    dialogs.ExpectColor(QColor(0xC0, 0x00, 0x00));
    QTest::mouseClick(&Button("ColorButton"), Qt::LeftButton);
    // Moving the caret also drops the selection; otherwise Return would replace the selected word.
    Editor().moveCursor(QTextCursor::End);
    QTest::keyClick(&Editor(), Qt::Key_Return);
    Type(Editor(), QStringLiteral("Mitte äöüß€"));
    QTest::mouseClick(&Button("CenterAlign"), Qt::LeftButton);
    QTest::keyClick(&Editor(), Qt::Key_Return);
    // Return carries the centred alignment into the new paragraph, so it is taken back here for
    // the list item.
    QTest::mouseClick(&Button("LeftAlign"), Qt::LeftButton);
    QTest::keyClicks(&Editor(), QStringLiteral("Punkt"));
    QTest::mouseClick(&Button("BulletsButton"), Qt::LeftButton);
    // Nothing is selected, so the new size applies to what is typed next: "Punkt" keeps its size
    // and only " groß" gets 14.
    Child<QSpinBox>(block_, "FontSize").setValue(14);
    Type(Editor(), QStringLiteral(" groß"));
    dialogs.Verify();
    EXPECT_TRUE(block_.Modified());

    RichTextBlock again;
    again.SetRtf(block_.Rtf());
    EXPECT_FALSE(again.Modified());
    const QTextDocument& doc = *again.Editor().document();
    ASSERT_EQ(doc.blockCount(), 3);
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("fett rot\nMitte äöüß€\nPunkt groß"));
    // QTextCursor::charFormat() describes the character before the cursor, so the format of
    // character pos is read at pos + 1. The const_cast only serves the cursor's constructor;
    // nothing is changed through it.
    const auto formatAt = [&](int pos) {
        QTextCursor c(const_cast<QTextDocument*>(&doc));
        c.setPosition(pos + 1);
        return c.charFormat();
    };
    EXPECT_EQ(formatAt(0).fontWeight(), QFont::Bold);
    EXPECT_NE(formatAt(5).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt(5).foreground().color(), QColor(0xC0, 0x00, 0x00));
    EXPECT_NE(formatAt(0).foreground().color(), QColor(0xC0, 0x00, 0x00));
    const QTextBlock mitte = doc.findBlockByNumber(1);
    EXPECT_TRUE(mitte.blockFormat().alignment() & Qt::AlignHCenter);
    const QTextBlock punkt = doc.findBlockByNumber(2);
    ASSERT_NE(punkt.textList(), nullptr);
    EXPECT_EQ(punkt.textList()->format().style(), QTextListFormat::ListDisc);
    EXPECT_FALSE(punkt.blockFormat().alignment() & Qt::AlignHCenter);
    EXPECT_EQ(formatAt(punkt.position() + 6).fontPointSize(), 14);
    EXPECT_NE(formatAt(punkt.position()).fontPointSize(), 14);
    // The bullet's text stands right of its marker.
    again.Editor().setTextCursor(QTextCursor(punkt));
    EXPECT_EQ(again.Indents(), (TParaIndents{0, 18, 0}));
}

TEST_F(RichTextBlockTest, ShowingASelectionChangesNothingAndToggleOffRestores) {
    block_.SetDefaultFont("Arial", 10);
    // One space after \fs20 ends the control word and the second is text, so this reads "Kopf
    // Text": characters 0 to 3 are the formatted word, 5 to 8 the plain one. \fs counts half
    // points, so 28 shows as 14 and 20 as 10.
    block_.SetRtf(
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fmodern Courier New;}}"
        "\\pard\\qc\\f1\\fs28\\b\\i\\ul Kopf\\ulnone\\i0\\b0\\f0\\fs20  Text\\par}");
    Select(1, 2);
    EXPECT_TRUE(Button("BoldButton").isChecked());
    EXPECT_TRUE(Button("ItalicButton").isChecked());
    EXPECT_TRUE(Button("UnderlineButton").isChecked());
    EXPECT_TRUE(Button("CenterAlign").isChecked());
    EXPECT_EQ(Child<QSpinBox>(block_, "FontSize").value(), 14);
    Select(6, 7);
    EXPECT_FALSE(Button("BoldButton").isChecked());
    EXPECT_EQ(Child<QSpinBox>(block_, "FontSize").value(), 10);
    // Filling in the size box and the buttons can fire their change signals, which must not end up
    // formatting the selection they describe.
    EXPECT_FALSE(block_.Modified()) << "showing a selection must not format it";

    // A toggle without a selection sets what is typed next, not the text.
    Editor().moveCursor(QTextCursor::End);
    QTest::mouseClick(&Button("BoldButton"), Qt::LeftButton);
    EXPECT_FALSE(block_.Modified());
    QTest::keyClicks(&Editor(), QStringLiteral("X"));
    QTextCursor c(Editor().document());
    // characterCount() includes the closing paragraph mark, so one less is the position right
    // after the X.
    c.setPosition(Editor().document()->characterCount() - 1);
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
    c.setPosition(8);
    EXPECT_NE(c.charFormat().fontWeight(), QFont::Bold);
}

TEST_F(RichTextBlockTest, ClipboardButtonsFollowTheSelectionUndoAndReadOnly) {
    block_.SetRtf("Hallo Welt");
    EXPECT_FALSE(Button("CutButton").isEnabled());
    EXPECT_FALSE(Button("CopyButton").isEnabled());
    EXPECT_FALSE(Button("UndoButton").isEnabled());
    Select(0, 5);
    EXPECT_TRUE(Button("CutButton").isEnabled());
    EXPECT_TRUE(Button("CopyButton").isEnabled());
    QTest::mouseClick(&Button("CopyButton"), Qt::LeftButton);
    Editor().moveCursor(QTextCursor::End);
    EXPECT_FALSE(Button("CutButton").isEnabled());
    EXPECT_TRUE(Button("PasteButton").isEnabled());
    QTest::mouseClick(&Button("PasteButton"), Qt::LeftButton);
    EXPECT_EQ(Editor().toPlainText(), QStringLiteral("Hallo WeltHallo"));
    EXPECT_TRUE(Button("UndoButton").isEnabled());
    QTest::mouseClick(&Button("UndoButton"), Qt::LeftButton);
    EXPECT_EQ(Editor().toPlainText(), QStringLiteral("Hallo Welt"));

    block_.SetReadOnly(true);
    // Copying does not change the text, so it stays possible while read-only; cutting needs both a
    // selection and a writable text.
    Select(0, 5);
    EXPECT_FALSE(Button("CutButton").isEnabled());
    EXPECT_TRUE(Button("CopyButton").isEnabled());
    EXPECT_FALSE(Button("PasteButton").isEnabled());
    EXPECT_FALSE(Button("BoldButton").isEnabled());

    // Context-menu insertions type at the caret, never into a read-only text.
    block_.SetInsertions({{"Skontodatum", "@Skontodatum@"}});
    Editor().moveCursor(QTextCursor::End);
    block_.Insertion(0);
    EXPECT_EQ(Editor().toPlainText(), QStringLiteral("Hallo Welt"));
    block_.SetReadOnly(false);
    Select(5, 5);
    block_.Insertion(0);
    EXPECT_EQ(Editor().toPlainText(), QStringLiteral("Hallo@Skontodatum@ Welt"));
    testsupport::SaveScreenshot(block_, "RichTextBlock.png");
}

}  // namespace
