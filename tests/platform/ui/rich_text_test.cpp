/*
 * Checks the way between RTF and QTextDocument in both directions, the plain text taken from RTF,
 * insertion at a caret and the replacement of placeholders in the source. Many tests read RTF into
 * a document and compare the text Describe() makes of it, one line for each paragraph; some then
 * write the document and read it again. In these descriptions [..] holds the paragraph's format,
 * {..} a run's format and ".." its text, while <..> is the format of an empty paragraph. RTF
 * lengths are twips and come out in pixels, 15 twips to one.
 */
#include "platform/ui/rich_text.h"

#include <gtest/gtest.h>

#include <set>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include "platform/rtl/ansi_literal.h"
#include "platform/ui/rtf_reader.h"
#include "tests/platform/ui/text_description.h"

using namespace rtl::literals;
using rtl::AnsiString;
using testsupport::Describe;

namespace {

// The opening the rich-edit control writes, with Arial as font 0 and
// Times New Roman as font 1.
const std::string kHead =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}"
    "{\\f1\\froman\\fcharset0 Times New Roman;}{\\f2\\fnil\\fcharset2 Symbol;}}\r\n";
// The lone ; at the start is entry 0, which has no colour, so \cf1 is red, \cf2 blue and
// \highlight3 yellow, while \cf0 goes back to none.
const std::string kColors =
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;\\red255\\green255\\blue0;}\r\n";
const std::string kBody = "\\viewkind4\\uc1\\pard\\lang1031\\f0\\fs20 ";

struct ReadCase {
    const char* Name;
    std::string Rtf;
    std::string Document;  // Describe() of the document read
    AnsiString Plain;
};

// The last \par closes its paragraph without adding an empty one. \pard resets only the paragraph:
// in the bulleted list "Danach" has lost its indent but keeps Arial 10. "Vorher" comes before any
// \f or \fs, so it takes font 0 from \deff0 and RTF's default of 12 points.
std::vector<ReadCase> ControlShapedTexts() {
    // Worked lengths: \li720 is 720 / 15 = 48 pixels, \fi-360 is -24, \tx1440 is 96. A numbered
    // list shows the text before, the text after and the start: \pntxtb (, \pntxta ) and \pnstart3
    // give (,),3. The {\pntext} groups only repeat the marker and must not show up as text.
    // Characters outside the Windows code page become ? in the plain text.
    return {
        {"plain", kHead + kBody + "Ein einfacher Text.\\par\r\n}\r\n",
         "[]{Arial 10}\"Ein einfacher Text.\"\n", "Ein einfacher Text."},
        {"mixed in one line",
         kHead + kBody +
             "Normal \\b fett\\b0 , \\i kursiv\\i0 , \\ul unter\\ulnone , \\strike durch\\strike0  "
             "\\b\\i beides\\b0\\i0 .\\par\r\n}\r\n",
         "[]{Arial 10}\"Normal \"{Arial 10 b}\"fett\"{Arial 10}\", \"{Arial 10 i}\"kursiv\"{Arial "
         "10}\", \"{Arial 10 "
         "u}\"unter\"{Arial 10}\", \"{Arial 10 s}\"durch\"{Arial 10}\" \"{Arial 10 b "
         "i}\"beides\"{Arial 10}\".\"\n",
         "Normal fett, kursiv, unter, durch beides."},
        {"two fonts and sizes",
         kHead + kBody +
             "Arial zehn \\f1\\fs28 Times vierzehn\\par\r\n\\f0\\fs17 halb\\par\r\n}\r\n",
         "[]{Arial 10}\"Arial zehn \"{Times New Roman 14 roman}\"Times vierzehn\"\n[]{Arial "
         "8.5}\"halb\"\n",
         "Arial zehn Times vierzehn\r\nhalb"},
        {"coloured",
         kHead + kColors +
             "\\viewkind4\\uc1\\pard\\cf1\\lang1031\\f0\\fs20 rot \\cf2 blau\\cf0  normal "
             "\\highlight3 markiert\\highlight0\\par\r\n}\r\n",
         "[]{Arial 10 fg=#ff0000}\"rot \"{Arial 10 fg=#0000ff}\"blau\"{Arial 10}\" normal \"{Arial "
         "10 "
         "bg=#ffff00}\"markiert\"\n",
         "rot blau normal markiert"},
        {"centred and right-aligned",
         kHead + kBody +
             "Links\\par\r\n\\pard\\qc Mitte\\par\r\n\\pard\\qr Rechts\\par\r\n\\pard\\qj "
             "Block\\par\r\n}\r\n",
         "[]{Arial 10}\"Links\"\n[c]{Arial 10}\"Mitte\"\n[r]{Arial 10}\"Rechts\"\n[j]{Arial "
         "10}\"Block\"\n",
         "Links\r\nMitte\r\nRechts\r\nBlock"},
        {"indents, spacing and tabs",
         kHead +
             "\\viewkind4\\uc1\\pard\\fi720\\lang1031\\f0\\fs20 Erste Zeile\\par\r\n"
             "\\pard\\li1440\\ri720 Links\\par\r\n"
             "\\pard\\fi-360\\li720\\sb120\\sa240\\tx1440\\tx2880 A\\tab B\\tab C\\par\r\n}\r\n",
         "[fi=48]{Arial 10}\"Erste Zeile\"\n[li=96 ri=48]{Arial 10}\"Links\"\n"
         "[li=48 fi=-24 sb=8 sa=16 tabs=96,192]{Arial 10}\"A\\tB\\tC\"\n",
         "Erste Zeile\r\nLinks\r\nA\tB\tC"},
        {"bulleted list",
         kHead + "\\viewkind4\\uc1\\pard Vorher\\par\r\n"
                 "\\pard{\\pntext\\f2\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf2\\pnindent0{\\pntxtb\\'B7}}"
                 "\\fi-720\\li720"
                 "\\lang1031\\f0\\fs20 Eins\\par\r\n{\\pntext\\f2\\'B7\\tab}Zwei\\par\r\n\\pard "
                 "Danach\\par\r\n}\r\n",
         "[]{Arial 12}\"Vorher\"\n[li=48 fi=-48 list=bullet]{Arial 10}\"Eins\"\n[li=48 fi=-48 "
         "list=bullet]{Arial "
         "10}\"Zwei\"\n[]{Arial 10}\"Danach\"\n",
         "Vorher\r\nEins\r\nZwei\r\nDanach"},
        {"numbered list",
         kHead + "\\viewkind4\\uc1\\pard{\\pntext\\f0 "
                 "1.\\tab}{\\*\\pn\\pnlvlbody\\pnf0\\pnindent0\\pnstart1\\pndec"
                 "{\\pntxta.}}\\fi-360\\li360\\lang1031\\f0\\fs20 Erstens\\par\r\n{\\pntext\\f0 "
                 "2.\\tab}Zweitens\\par\r\n"
                 "\\pard{\\pntext\\f0 "
                 "(c)\\tab}{\\*\\pn\\pnlvlbody\\pnf0\\pnindent0\\pnstart3\\pnlcltr{\\pntxtb (}"
                 "{\\pntxta )}}\\fi-360\\li360 Buchstabe\\par\r\n}\r\n",
         "[li=24 fi=-24 list=decimal(,.,1)]{Arial 10}\"Erstens\"\n[li=24 fi=-24 "
         "list=decimal(,.,1)]{Arial "
         "10}\"Zweitens\"\n[li=24 fi=-24 list=lower-alpha((,),3)]{Arial 10}\"Buchstabe\"\n",
         "Erstens\r\nZweitens\r\nBuchstabe"},
        {"umlauts and euro as \\'hh",
         kHead + kBody + "\\'e4\\'f6\\'fc\\'df\\'80 \\'c4\\'d6\\'dc\\par\r\n}\r\n",
         "[]{Arial 10}\"äöüß€ ÄÖÜ\"\n", AnsiString("äöüß€ ÄÖÜ"_ansi)},
        {"CJK as \\uN?", kHead + kBody + "Preis \\u20013?\\u25991? ok\\par\r\n}\r\n",
         "[]{Arial 10}\"Preis 中文 ok\"\n", "Preis ?? ok"},
        {"control symbols",
         kHead + kBody + "a\\{b\\}c\\\\d\\~e\\-f\\_g\\line h\\tab i\\par\r\n}\r\n",
         "[]{Arial 10}\"a{b}c\\\\d\u00a0e\u00adf\u2011g\u2028h\\ti\"\n",
         "a{b}c\\d\xa0"
         "e\xad"
         "f?g\r\nh\ti"},
        {"empty", kHead + kBody + "\\par\r\n}\r\n", "[]<Arial 10>\n", ""},
    };
}

class ControlShapedText : public ::testing::TestWithParam<ReadCase> {};

// Each text reads into the expected runs and blocks; what the writer makes
// of it reads back the same, and writing that again gives the same bytes.
TEST_P(ControlShapedText, ReadsWritesAndReadsBackEqual) {
    const ReadCase& c = GetParam();
    const auto document = ui::RtfToDocument(c.Rtf);
    EXPECT_EQ(Describe(*document), c.Document);
    EXPECT_EQ(ui::RtfToPlainText(c.Rtf), c.Plain);

    // The result is not compared with c.Rtf: the writer leaves out fonts the document does not
    // use, so the bytes may differ while the meaning is the same.
    const AnsiString written = ui::DocumentToRtf(*document);
    const auto again = ui::RtfToDocument(written);
    EXPECT_EQ(Describe(*again), c.Document) << written;
    EXPECT_EQ(ui::DocumentToRtf(*again), written);
    EXPECT_EQ(ui::RtfToPlainText(written), c.Plain);
}

INSTANTIATE_TEST_SUITE_P(RichText, ControlShapedText, ::testing::ValuesIn(ControlShapedTexts()),
                         [](const auto& info) {
                             std::string name;
                             for (char ch : std::string(info.param.Name)) {
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             }
                             return name;
                         });

TEST(RichText, WritesTheControlsShape) {
    const auto document =
        ui::RtfToDocument(kHead + kColors + kBody + "\\cf1 x\\u8364?\\u8805?\\par\r\n}\r\n");
    EXPECT_EQ(ui::DocumentToRtf(*document),
              "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}\r\n"
              "{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
              "\\viewkind4\\uc1\\pard\\lang1031\\f0\\fs20\\cf1 x\\'80\\u8805?\\par\r\n}\r\n");
}

// A list item's hanging first line belongs to its list, so Qt draws the
// marker left of the item's text, where the control drew it.
TEST(RichText, ListItemsHangInTheirList) {
    // \li720 and \fi-360 are 48 and -24 pixels. The first item sets the list's hang to -24, so its
    // own indent is 0. The second stays in the list, as no \pard comes between; its \fi-180 is
    // -12, and the block keeps only the difference to the list: -12 - (-24) = 12.
    const auto document = ui::RtfToDocument(kHead +
                                            "\\pard{\\*\\pn\\pnlvlblt\\pnf2{\\pntxtb\\'B7}}\\fi-"
                                            "360\\li720 Eins\\par\r\n\\fi-180 Zwei\\par}");
    const QTextBlock first = document->begin();
    const QTextBlock second = first.next();
    ASSERT_NE(first.textList(), nullptr);
    EXPECT_EQ(second.textList(), first.textList());
    EXPECT_EQ(first.blockFormat().leftMargin(), 48);
    EXPECT_EQ(first.blockFormat().textIndent(), 0);
    EXPECT_EQ(second.blockFormat().textIndent(), 12);
    EXPECT_EQ(first.textList()->format().doubleProperty(ui::kListHangingProperty), -24);
    EXPECT_EQ(first.textList()->format().indent(), 0);
}

// A document edited in Qt (no font of its own on some runs, a list and block
// indents counted in Qt's indent steps, a pixel size) comes back from its RTF
// with what it showed.
TEST(RichText, ADocumentMadeInQtComesBackFromItsRtf) {
    QTextDocument document;
    QFont font("DejaVu Sans");
    font.setPointSizeF(11);
    document.setDefaultFont(font);
    QTextCursor cursor(&document);
    cursor.insertText("ohne eigene Schrift ");
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setFontFamilies({"Liberation Serif"});
    bold.setFontStyleHint(QFont::Serif);
    bold.setFontPointSize(9.5);
    bold.setForeground(QColor(0x12, 0x34, 0x56));
    cursor.insertText("fett {Klammer} \\ 100 €, ≥ 😀", bold);
    QTextCharFormat pixels;
    pixels.setProperty(QTextFormat::FontPixelSize, 16);
    pixels.setFontUnderline(true);
    pixels.setBackground(Qt::yellow);
    cursor.insertText(" sechzehn Pixel", pixels);

    QTextBlockFormat indented;
    // RTF has no indent steps. Qt's step is 40 pixels by default, so two steps are 80 pixels or
    // 1200 twips.
    indented.setIndent(2);
    indented.setAlignment(Qt::AlignRight);
    indented.setBottomMargin(6);
    cursor.insertBlock(indented);
    cursor.insertText("zwei Stufen\tTab");
    cursor.insertText(QString(QChar::LineSeparator) + "neue Zeile");

    // A fresh block format keeps the right alignment and indent from carrying on. The
    // insertBlock() without an argument further down does carry its format on, list included,
    // which makes "zwei" the second item.
    cursor.insertBlock(QTextBlockFormat());
    QTextListFormat numbered;
    numbered.setStyle(QTextListFormat::ListUpperRoman);
    numbered.setIndent(1);
    cursor.createList(numbered);
    cursor.insertText("eins");
    cursor.insertBlock();
    cursor.insertText("zwei");
    cursor.insertBlock(QTextBlockFormat());
    QTextListFormat bullets;
    bullets.setStyle(QTextListFormat::ListSquare);
    cursor.createList(bullets);
    cursor.insertText("Punkt");
    // The document ends in an empty paragraph with a character format; there is no run to hold it,
    // and it must still come back.
    cursor.insertBlock(QTextBlockFormat(), bold);

    const AnsiString rtf = ui::DocumentToRtf(document);
    const auto back = ui::RtfToDocument(rtf);
    EXPECT_EQ(Describe(*back, true), Describe(document, true)) << rtf;
    EXPECT_EQ(ui::DocumentToRtf(*back), rtf);
    EXPECT_NE(rtf.find("fett \\{Klammer\\} \\\\ 100 \\'80, \\u8805? \\u-10179?\\u-8704?"),
              std::string::npos)
        << rtf;
}

// Stored texts come from shared folders, imports and the clipboard: damaged
// and foreign RTF keeps its readable text and drops the rest.
TEST(RichText, DamagedAndForeignRtfKeepsItsText) {
    struct Case {
        std::string Rtf;
        AnsiString Plain;
    };
    const std::string deep = std::string(150, '{') + "\\b tief" + std::string(150, '}');
    // An unknown word that begins with \b must be dropped whole, not taken as bold followed by
    // forty x.
    const std::string longWord = "\\b" + std::string(40, 'x');
    const Case cases[] = {
        {"{\\rtf1 abc\\par de", "abc\r\nde"},
        {"{\\rtf1 {\\b abc\\par {\\i de", "abc\r\nde"},
        {"{\\rtf1 abc}}} def}", "abc"},
        {"{\\rtf1 a" + deep + " b}", "atief b"},
        {std::string("{\\rtf1 a\\par}\r\n\0", 16), "a"},
        {"{\\rtf1 a\\", "a"},
        {"{\\rtf1 a\\'", "a"},
        {"{\\rtf1 a\\'4", "a"},
        {"{\\rtf1 a\\'zb}", "azb"},
        {"{\\rtf1 a\\u b}", "ab"},
        {"{\\rtf1 a\\u99999?b}", "a?b"},
        {"{\\rtf1 a\\u-3913?b}", "a?b"},
        {"{\\rtf1 a\\u55357?b\\u56832?c}", "a?b?c"},
        {"{\\rtf1 \\uc2\\u8364\\'80\\'80 Euro\\uc0\\u8364 x}", "\x80 Euro\x80x"},
        {"{\\rtf1 \\uc99999999999\\u8364 abc{}d}",
         "\x80"
         "d"},
        {"{\\rtf1 a\\u8233?\\u65532?\\u13?\\u64976?b}", "ab"},
        {"{\\rtf1 a" + longWord + " b}", "ab"},
        {"{\\rtf1 a\\li99999999999999999999999 b\\fs-99999999999999999 c}", "abc"},
        {"{\\rtf1 a\\foo b{\\*\\foo hidden}c}", "abc"},
        {"{\\rtf1 a{\\pict\\pngblip 89504e47}b{\\*\\blob\\bin3 }}}c}d}", "abd"},
        {"{\\rtf1 a\\bin999999999 }", "a"},
        {"{\\rtf1{\\fonttbl\\f0\\fswiss Arial;\\f1\\froman Times;}{\\stylesheet{\\s0 "
         "Normal;}}{\\info{\\title T}}"
         "\\f1 x{\\header Kopf}{\\footnote Fuss}}",
         "x"},
        {"{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK \"http://x\"}}{\\fldrslt{\\ul Link}}}}", "Link"},
        {"{\\rtf1 Zeile\\\r\nzwei\\\nDrei}", "Zeile\r\nzwei\r\nDrei"},
        {"{\\rtf1 \\ldblquote x\\rdblquote  \\endash\\emdash\\bullet}", "\x93x\x94 \x96\x97\x95"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::RtfToPlainText(c.Rtf), c.Plain) << c.Rtf;
        const auto document = ui::RtfToDocument(c.Rtf);
        EXPECT_EQ(testsupport::PlainOf(*document), c.Plain) << c.Rtf;
    }
}

TEST(RichText, AbsurdValuesAreClamped) {
    // \fs is held between 0.5 and 1638 points and without a number falls back to 12. Lengths stop
    // at 2112 pixels, which is 31680 twips or 22 inches, and a negative tab moves to 0. Colour
    // parts are held to 0..255, so 999, -1, 128 is #ff0080. \cf7 and \cf-1 name no table entry and
    // give no colour, so f and g share one run.
    const auto document = ui::RtfToDocument(
        "{\\rtf1{\\fonttbl{\\f0 A;}}\\fs99999999999 a\\fs-4 b\\fs c\\par"
        "\\li99999999999\\fi-99999\\sb-5\\tx-7\\tx40000 d\\par"
        "\\pard{\\colortbl;\\red999\\green-1\\blue128;}\\cf1 e\\cf7 f\\cf-1 g\\par}");
    EXPECT_EQ(Describe(*document),
              "[]{A 1638}\"a\"{A 0.5}\"b\"{A 12}\"c\"\n"
              "[li=2112 fi=-2112 tabs=0,2112]{A 12}\"d\"\n"
              "[]{A 12 fg=#ff0080}\"e\"{A 12}\"fg\"\n");
}

// Qt's documents slow down with the square of their distinct formats: past
// the limit, text keeps the format before it and nothing of it is lost.
TEST(RichText, AnAbsurdNumberOfFormatsIsCapped) {
    std::string rtf = "{\\rtf1 ";
    // Each x gets a size half a point above the last, so without the limit there would be 3000
    // formats.
    for (int i = 1; i <= 3000; ++i) rtf += "\\fs" + std::to_string(i) + " x";
    const auto document = ui::RtfToDocument(rtf + "}");
    std::set<double> sizes;
    int characters = 0;
    for (auto it = document->begin().begin(); !it.atEnd(); ++it) {
        sizes.insert(it.fragment().charFormat().fontPointSize());
        characters += it.fragment().length();
    }
    EXPECT_EQ(sizes.size(), ui::kMaxRtfCharFormats);
    // The first 1024 sizes, 0.5 to 512 points, use up the limit. Everything after them keeps 512,
    // the last size taken.
    EXPECT_EQ(*sizes.rbegin(), 1024 / 2.0);
    EXPECT_EQ(characters, 3000);
}

TEST(RichText, TextWithoutRtfHeaderIsPlain) {
    // \n, \r and \r\n each count as one break and come out as \r\n in the plain text. Unlike the
    // last \par in RTF, a break at the end does leave an empty paragraph.
    const struct {
        AnsiString Text;
        std::string Document;
        AnsiString Plain;
    } cases[] = {
        {"Zeile 1\r\nZeile 2", "[]{}\"Zeile 1\"\n[]{}\"Zeile 2\"\n", "Zeile 1\r\nZeile 2"},
        {"a\nb\rc\r\n", "[]{}\"a\"\n[]{}\"b\"\n[]{}\"c\"\n[]<>\n", "a\r\nb\r\nc\r\n"},
        {"{\\b nicht RTF}\t\x80", "[]{}\"{\\\\b nicht RTF}\\t€\"\n", "{\\b nicht RTF}\t\x80"},
        {"", "[]<>\n", ""},
    };
    for (const auto& c : cases) {
        QTextDocument document;
        // The loaded text gets no format of its own, so the braces stay empty and the document's
        // default font shows through.
        document.setDefaultFont(QFont("DejaVu Sans", 9));
        ui::RtfToDocument(c.Text, document);
        EXPECT_EQ(Describe(document), c.Document) << c.Text;
        EXPECT_EQ(ui::RtfToPlainText(c.Text), c.Plain);
    }
}

TEST(RichText, LoadingReplacesTheDocumentWithoutUndoHistory) {
    QTextDocument document;
    QTextCursor(&document).insertText("alt");
    ASSERT_TRUE(document.isUndoAvailable());
    ui::RtfToDocument(kHead + kBody + "neu\\par}", document);
    EXPECT_EQ(document.toPlainText(), "neu");
    EXPECT_FALSE(document.isUndoAvailable());
    EXPECT_FALSE(document.isModified());
    // Loading has to leave undo switched on for the user's own edits.
    EXPECT_TRUE(document.isUndoRedoEnabled());
}

TEST(RichText, InsertingAtTheCaretKeepsTheTextAround) {
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText("xy");
    cursor.setPosition(1);
    // A single paragraph goes in as a run without a break, although it ends in \par: x and y stay
    // on one line with their own format.
    ui::InsertRtf(kHead + kBody + "\\b A\\par}", cursor);
    EXPECT_EQ(Describe(document), "[]{}\"x\"{Arial 10 b}\"A\"{}\"y\"\n");

    cursor.setPosition(2);
    // With two paragraphs the first joins the text before the caret and the second takes the text
    // after it: "xA" + "B", then "C" + "y". The centring applies to the line that C now shares
    // with y.
    ui::InsertRtf(kHead + kBody + "B\\par\\pard\\qc C\\par}", cursor);
    EXPECT_EQ(document.toPlainText(), "xAB\nCy");
    EXPECT_EQ(document.lastBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);

    ui::InsertRtf("{\\rtf1 }", cursor);
    EXPECT_EQ(document.toPlainText(), "xAB\nCy");
}

TEST(RichText, PlaceholderIsReplacedOnceAndEscaped) {
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat italic;
    italic.setFontItalic(true);
    italic.setFontFamilies({"Arial"});
    italic.setFontPointSize(10);
    cursor.insertText("Sehr geehrte Firma @Kundenname@, @Kundenname@", italic);
    const AnsiString rtf = ui::DocumentToRtf(document);

    // The value goes into RTF source, where an unescaped } would close the group and cut off the
    // rest of the text.
    const AnsiString replaced =
        ui::ReplacePlaceholderInRtf(rtf, "@Kundenname@", AnsiString("Müller {GmbH}\\"_ansi));
    EXPECT_EQ(ui::RtfToPlainText(replaced),
              "Sehr geehrte Firma Müller {GmbH}\\, @Kundenname@"_ansi);
    EXPECT_EQ(Describe(*ui::RtfToDocument(replaced)),
              "[]{Arial 10 i}\"Sehr geehrte Firma Müller {GmbH}\\\\, @Kundenname@\"\n");
}

// A placeholder typed in pieces of one format, between other formats, is
// written as one piece of source, so the replacement finds it.
TEST(RichText, APlaceholderOfOneFormatStaysOnePieceOfSource) {
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat plain;
    plain.setFontFamilies({"Arial"});
    QTextCharFormat bold = plain;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText("bis ", plain);
    cursor.insertText("@Skonto", bold);
    cursor.insertText("datum@", bold);
    cursor.insertText(" netto", plain);
    const AnsiString rtf = ui::DocumentToRtf(document);
    EXPECT_NE(rtf.find("\\b @Skontodatum@\\b0  netto"), std::string::npos) << rtf;
    EXPECT_EQ(ui::RtfToPlainText(ui::ReplacePlaceholderInRtf(rtf, "@Skontodatum@", "14.01.2025")),
              "bis 14.01.2025 netto");
}

TEST(RichText, PlaceholderReplacementCases) {
    // A value set straight after a control word would be read as part of it: \b and Meier as the
    // unknown word \bMeier, \fs20 and 12,50 as \fs2012. They must be kept apart, yet no extra
    // space may show after the escaped backslash in a\\b or after \'e4. Line breaks and tabs in a
    // value reach the plain text, and an empty value just removes the placeholder.
    const struct {
        AnsiString Text;
        AnsiString Placeholder;
        AnsiString Value;
        AnsiString Plain;
    } cases[] = {
        // Formatting codes split the placeholder: it is not found.
        {"{\\rtf1 Hallo @Kunden\\b name@\\b0}", "@Kundenname@", "X", "Hallo @Kundenname@"},
        // A control word right before the placeholder keeps its meaning.
        {"{\\rtf1\\b@Name@\\b0  und\\fs20@Betrag@}", "@Name@", "Meier", "Meier und@Betrag@"},
        {"{\\rtf1 \\fs20@Betrag@}", "@Betrag@", "12,50", "12,50"},
        {"{\\rtf1 a\\\\b@x@}", "@x@", "y", "a\\by"},
        {"{\\rtf1 \\'e4@x@}", "@x@", "y", "\xe4y"},
        {"{\\rtf1 @Anrede@}", "@Anrede@", "Zeile 1\r\nZeile 2\ttab", "Zeile 1\r\nZeile 2\ttab"},
        {"{\\rtf1 @leer@x}", "@leer@", "", "x"},
        {"{\\rtf1 kein Platzhalter}", "@x@", "y", "kein Platzhalter"},
        // A plain stored text takes the value as it is.
        {"Hallo @Name@", "@Name@", AnsiString("A{b}\\ ü"_ansi), AnsiString("Hallo A{b}\\ ü"_ansi)},
    };
    for (const auto& c : cases) {
        const AnsiString replaced = ui::ReplacePlaceholderInRtf(c.Text, c.Placeholder, c.Value);
        EXPECT_EQ(ui::RtfToPlainText(replaced), c.Plain) << c.Text;
    }
    // The bold stays on the value.
    const auto document =
        ui::RtfToDocument(ui::ReplacePlaceholderInRtf("{\\rtf1\\b@Name@\\b0}", "@Name@", "Meier"));
    EXPECT_EQ(Describe(*document), "[]{12 b}\"Meier\"\n");
}

}  // namespace
