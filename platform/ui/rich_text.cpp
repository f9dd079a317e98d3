/*
 * Converts between stored RTF text and QTextDocument, and edits RTF source directly. On the way
 * in, ReadRtf parses the bytes into an RtfDocument and DocumentBuilder replays its paragraphs
 * through a cursor; on the way out, DocumentReader walks the blocks into a new RtfDocument for
 * WriteRtf. What Qt's formats have no place for (charset, list hanging, list start) travels in
 * custom properties that both directions must treat alike. Placeholder replacement skips the
 * document and works on the source bytes, so it has to respect RTF's own escaping and delimiters.
 */
#include "platform/ui/rich_text.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>

#include "platform/ui/rtf_reader.h"
#include "platform/ui/rtf_writer.h"

namespace ui {
namespace {

using rtl::AnsiString;

// Qt lays text out in pixels at 96 dpi: 1440 / 96 twips a pixel.
constexpr double kTwipsPerPixel = 15.0;
// The hanging first line of a list the rich-edit control makes, for lists
// that come without one.
constexpr int kDefaultListHanging = -360;

// 720 twips (half an inch) become 48 pixels.
double Pixels(int twips) {
    return twips / kTwipsPerPixel;
}

// Inverse of Pixels, rounded and held within low..kRtfMaxTwips: 48 pixels give 720. Callers pass 0
// as low for spacing and tab stops, and -kRtfMaxTwips for indents, which may be negative.
int Twips(double pixels, int low) {
    const double twips = std::round(pixels * kTwipsPerPixel);
    // Every comparison with NaN is false, so the negated test catches it before the cast to int,
    // which would be undefined for NaN.
    if (!(twips >= low)) return low;  // also NaN
    return twips > kRtfMaxTwips ? kRtfMaxTwips : static_cast<int>(twips);
}

// The length is passed explicitly, so the text needs no terminator and may hold zero characters.
QString ToQString(const std::u16string& text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

std::u16string ToU16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<size_t>(text.size()));
}

// The font table's family classes and Qt's style hints; the first pair of a
// value is the one it maps to.
constexpr std::pair<RtfFontFamily, QFont::StyleHint> kFamilies[] = {
    {RtfFontFamily::Roman, QFont::Serif},       {RtfFontFamily::Swiss, QFont::SansSerif},
    {RtfFontFamily::Modern, QFont::TypeWriter}, {RtfFontFamily::Script, QFont::Cursive},
    {RtfFontFamily::Decor, QFont::Decorative},  {RtfFontFamily::Modern, QFont::Monospace},
    {RtfFontFamily::Decor, QFont::Fantasy},
};

// List kinds and Qt's list styles; Qt's other bullet shapes (circle, square)
// are the control's one bullet.
constexpr std::pair<RtfListKind, QTextListFormat::Style> kListStyles[] = {
    {RtfListKind::Bullet, QTextListFormat::ListDisc},
    {RtfListKind::Decimal, QTextListFormat::ListDecimal},
    {RtfListKind::LowerLetter, QTextListFormat::ListLowerAlpha},
    {RtfListKind::UpperLetter, QTextListFormat::ListUpperAlpha},
    {RtfListKind::LowerRoman, QTextListFormat::ListLowerRoman},
    {RtfListKind::UpperRoman, QTextListFormat::ListUpperRoman},
};

// The first matching pair wins, so the order of the table matters: Modern gives TypeWriter, since
// that pair stands before the Monospace one.
template <typename A, typename B, size_t N>
B Second(const std::pair<A, B> (&pairs)[N], A key, B otherwise) {
    for (const auto& [a, b] : pairs) {
        if (a == key) return b;
    }
    return otherwise;
}

// The same table read backwards: TypeWriter and Monospace both give Modern, so a style hint can
// come back changed after a round trip while the family class stays the same.
template <typename A, typename B, size_t N>
A First(const std::pair<A, B> (&pairs)[N], B key, A otherwise) {
    for (const auto& [a, b] : pairs) {
        if (b == key) return a;
    }
    return otherwise;
}

QFont::StyleHint StyleHintOf(RtfFontFamily family) {
    return Second(kFamilies, family, QFont::AnyStyle);
}

RtfFontFamily FamilyOf(QFont::StyleHint hint) {
    return First(kFamilies, hint, RtfFontFamily::Nil);
}

QTextListFormat::Style ListStyleOf(RtfListKind kind) {
    return Second(kListStyles, kind, QTextListFormat::ListDisc);
}

// A style missing from the table, such as ListCircle, falls back to Bullet.
RtfListKind ListKindOf(QTextListFormat::Style style) {
    return First(kListStyles, style, RtfListKind::Bullet);
}

// Fills a document from the formatted text, starting at the cursor's block
// (which takes the first paragraph's format).
class DocumentBuilder {
public:
    // fontNames_ runs parallel to rtf.Fonts, so one font index serves both. The builder keeps only
    // a reference to rtf, which must outlive it.
    explicit DocumentBuilder(const RtfDocument& rtf) : rtf_(rtf) {
        for (const RtfFont& font : rtf.Fonts)
            fontNames_.push_back(QStringList{ToQString(font.Name)});
    }

    // Writes the paragraphs in order. list, listDef and hanging describe the list the previous
    // paragraph belonged to; a paragraph outside a list clears list, so an equal definition after
    // it starts a new list.
    void Build(QTextCursor& cursor) {
        bool first = true;
        QTextList* list = nullptr;
        const RtfList* listDef = nullptr;
        int hanging = 0;
        for (const RtfParagraph& paragraph : rtf_.Paragraphs) {
            const RtfParaFormat& para = rtf_.FormatOf(paragraph);
            const bool listItem = para.List.Kind != RtfListKind::None;
            // Consecutive items of one definition are one list, as the control
            // numbers them.
            const bool continues = listItem && list != nullptr && *listDef == para.List;
            // The first item sets the hanging for its whole list. Later items keep that value and
            // store only their difference from it, so this must not change while the list
            // continues.
            if (listItem && !continues) hanging = para.FirstIndent;
            QTextBlockFormat block = BlockFormat(para, listItem ? hanging : 0);
            // The paragraph mark has a format of its own; in an empty paragraph it is the only one
            // there is.
            const QTextCharFormat mark = CharFormat(paragraph.MarkFormat);
            if (first) {
                // The cursor already stands in a block. Inserting one for the first paragraph as
                // well would leave an empty paragraph in front of the text.
                cursor.setBlockFormat(block);
                cursor.setBlockCharFormat(mark);
                first = false;
            } else {
                cursor.insertBlock(block, mark);
            }
            if (continues) {
                // The block has to exist before it can join the list, so list membership comes
                // after the block is set up.
                list->add(cursor.block());
            } else if (listItem) {
                list = cursor.createList(ListFormat(para.List, hanging));
                listDef = &para.List;
            } else {
                list = nullptr;
            }
            for (const RtfRun& run : paragraph.Runs)
                cursor.insertText(ToQString(run.Text), CachedFormat(run.Format));
        }
    }

private:
    // Sets only what differs from Qt's defaults. hanging is the part of the first-line indent that
    // the list format already carries, 0 outside a list.
    QTextBlockFormat BlockFormat(const RtfParaFormat& para, int hanging) const {
        QTextBlockFormat f;
        switch (para.Alignment) {
            case RtfAlignment::Center:
                f.setAlignment(Qt::AlignHCenter);
                break;
            case RtfAlignment::Right:
                f.setAlignment(Qt::AlignRight);
                break;
            case RtfAlignment::Justify:
                f.setAlignment(Qt::AlignJustify);
                break;
            case RtfAlignment::Left:
                f.setAlignment(Qt::AlignLeft);
                break;
        }
        // With a list hanging of -360, an item whose FirstIndent is -200 gets a text indent of 160
        // twips; DocumentReader adds the two up again to -200.
        if (para.FirstIndent != hanging) f.setTextIndent(Pixels(para.FirstIndent - hanging));
        if (para.LeftIndent != 0) f.setLeftMargin(Pixels(para.LeftIndent));
        if (para.RightIndent != 0) f.setRightMargin(Pixels(para.RightIndent));
        if (para.SpaceBefore != 0) f.setTopMargin(Pixels(para.SpaceBefore));
        if (para.SpaceAfter != 0) f.setBottomMargin(Pixels(para.SpaceAfter));
        if (!para.Tabs.empty()) {
            QList<QTextOption::Tab> tabs;
            for (int tab : para.Tabs)
                tabs.append(QTextOption::Tab(Pixels(tab), QTextOption::LeftTab));
            f.setTabPositions(tabs);
        }
        return f;
    }

    static QTextListFormat ListFormat(const RtfList& list, int hanging) {
        QTextListFormat f;
        f.setStyle(ListStyleOf(list.Kind));
        // A new QTextListFormat has an indent of 1. The paragraph's left margin already holds the
        // whole indent, so the list must add none, or DocumentReader would count it on top.
        f.setIndent(0);
        // Kept as a custom property for DocumentReader, which otherwise assumes
        // kDefaultListHanging.
        f.setProperty(kListHangingProperty, Pixels(hanging));
        // Prefix, suffix and start value belong to numbered lists only; DocumentReader skips them
        // for bullets too.
        if (list.Kind != RtfListKind::Bullet) {
            f.setNumberPrefix(ToQString(list.Before));
            f.setNumberSuffix(ToQString(list.After));
            f.setProperty(kListStartProperty, list.Start);
        }
        return f;
    }

    // A text holds few formats, each in many runs.
    const QTextCharFormat& CachedFormat(const RtfCharFormat& format) {
        // A linear search that needs only equality of RtfCharFormat and stays short because the
        // list is capped at kCachedFormats.
        for (const auto& [key, value] : formats_) {
            if (key == format) return value;
        }
        // A full cache is emptied, not trimmed. This and a growing vector both invalidate earlier
        // results, so a returned reference holds only until the next call; Build uses it up at
        // once in insertText.
        if (formats_.size() >= kCachedFormats) formats_.clear();
        formats_.emplace_back(format, CharFormat(format));
        return formats_.back().second;
    }

    // Leaves out whatever the run does not state, so the document's default font shows through
    // there.
    QTextCharFormat CharFormat(const RtfCharFormat& format) const {
        QTextCharFormat f;
        // An index outside the font table is tolerated: the run simply gets no font.
        if (format.Font >= 0 && static_cast<size_t>(format.Font) < rtf_.Fonts.size()) {
            const RtfFont& font = rtf_.Fonts[format.Font];
            f.setFontFamilies(fontNames_[format.Font]);
            if (font.Family != RtfFontFamily::Nil) f.setFontStyleHint(StyleHintOf(font.Family));
            // Qt's font has no charset, so it is carried as a custom property. 0 can be left out
            // because DocumentReader reads a missing property as 0.
            if (font.Charset != 0) f.setProperty(kFontCharsetProperty, font.Charset);
        }
        // RTF counts sizes in half points: 21 is 10.5 pt. Zero or less sets no size.
        if (format.HalfPoints > 0) f.setFontPointSize(format.HalfPoints / 2.0);
        if (format.Bold) f.setFontWeight(QFont::Bold);
        if (format.Italic) f.setFontItalic(true);
        if (format.Underline) f.setFontUnderline(true);
        if (format.StrikeOut) f.setFontStrikeOut(true);
        if (format.Foreground != kRtfAutoColor) f.setForeground(QColor(QRgb(format.Foreground)));
        if (format.Highlight != kRtfAutoColor) f.setBackground(QColor(QRgb(format.Highlight)));
        return f;
    }

    static constexpr size_t kCachedFormats = 32;

    const RtfDocument& rtf_;
    std::vector<QStringList> fontNames_;
    std::vector<std::pair<RtfCharFormat, QTextCharFormat>> formats_;
};

// The formatted text of a document, every run with its font and size given
// (the document's default font where the run has none).
class DocumentReader {
public:
    // Takes family, hint and size from the default font once; CharFormat fills the gaps of each
    // run from them.
    explicit DocumentReader(const QTextDocument& document) : document_(document) {
        const QFont font = document.defaultFont();
        defaultFamily_ = font.family();
        defaultHint_ = font.styleHint();
        defaultHalfPoints_ = HalfPointsOf(font.pointSizeF(), font.pixelSize());
    }

    // Collects the document into rtf_ and moves it out at the end, so a reader is good for one
    // call: fontIndexOf_ would still hold indexes into the font table that has gone.
    RtfDocument Read() {
        for (QTextBlock block = document_.begin(); block.isValid(); block = block.next()) {
            RtfParagraph paragraph;
            const RtfParaFormat para = ParaFormat(block);
            // Only the previous format is compared, so formats A, A, B, A are stored as A, B, A
            // and the paragraphs get the indexes 0, 0, 1, 2.
            if (rtf_.ParaFormats.empty() || !(rtf_.ParaFormats.back() == para))
                rtf_.ParaFormats.push_back(para);
            paragraph.FormatIndex = static_cast<int>(rtf_.ParaFormats.size()) - 1;
            paragraph.MarkFormat = CharFormat(block.charFormat());
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid()) continue;
                const RtfCharFormat format = CharFormat(fragment.charFormat());
                // Qt splits fragments on properties the stored form does not know. Neighbours that
                // convert to the same format are joined into one run.
                if (paragraph.Runs.empty() || !(paragraph.Runs.back().Format == format)) {
                    paragraph.Runs.push_back(RtfRun{{}, format});
                }
                AppendText(paragraph.Runs.back().Text, fragment.text());
                // A fragment made up only of dropped characters, a picture for example, would
                // leave an empty run. Removing it here means that no stored run is empty.
                if (paragraph.Runs.back().Text.empty()) paragraph.Runs.pop_back();
            }
            rtf_.Paragraphs.push_back(std::move(paragraph));
        }
        return std::move(rtf_);
    }

private:
    // A font sized in pixels reports no positive point size, so its pixels are converted at 96
    // dpi: 16 pixels are 12 pt, stored as 24. With neither size usable the RTF default applies.
    static int HalfPointsOf(double points, double pixels) {
        if (points <= 0 && pixels > 0) points = pixels * 72.0 / 96.0;
        if (!(points > 0)) return kRtfDefaultHalfPoints;
        // The lower bound of 1 keeps a tiny size from rounding to 0, which DocumentBuilder would
        // take as no size given.
        return std::clamp(static_cast<int>(std::lround(points * 2)), 1, kRtfMaxHalfPoints);
    }

    // Object places (pictures) and control characters are no text of the
    // stored form.
    static void AppendText(std::u16string& out, const QString& text) {
        for (QChar ch : text) {
            // U+2028, the line break within a paragraph, is not in the list and passes through.
            // The codes FDD0 and FDD1 are Qt's markers for the start and end of a frame.
            const char16_t c = ch.unicode();
            if ((c < 0x20 && c != u'\t') || c == QChar::ObjectReplacementCharacter || c == 0x2029 ||
                c == 0xFDD0 || c == 0xFDD1) {
                continue;
            }
            out.push_back(c);
        }
    }

    // Not const, because a font seen for the first time is added to the font table through
    // FontIndex.
    RtfCharFormat CharFormat(const QTextCharFormat& f) {
        RtfCharFormat out;
        // The family list takes precedence over the older single-family property, and only its
        // first name is stored.
        const QStringList families = f.fontFamilies().toStringList();
        QString family =
            families.isEmpty() ? f.stringProperty(QTextFormat::FontFamily) : families.first();
        if (family.isEmpty()) family = defaultFamily_;
        const QFont::StyleHint hint =
            f.hasProperty(QTextFormat::FontStyleHint) ? f.fontStyleHint() : defaultHint_;
        out.Font =
            FontIndex(RtfFont{ToU16(family), FamilyOf(hint), f.intProperty(kFontCharsetProperty)});
        out.HalfPoints =
            f.hasProperty(QTextFormat::FontPointSize) || f.hasProperty(QTextFormat::FontPixelSize)
                ? HalfPointsOf(f.fontPointSize(), f.intProperty(QTextFormat::FontPixelSize))
                : defaultHalfPoints_;
        // Weights from DemiBold (600) upwards count as bold; Medium (500) does not.
        out.Bold = f.fontWeight() >= QFont::DemiBold;
        out.Italic = f.fontItalic();
        out.Underline = f.fontUnderline();
        out.StrikeOut = f.fontStrikeOut();
        out.Foreground = ColorOf(f.foreground());
        out.Highlight = ColorOf(f.background());
        return out;
    }

    // No brush means that no colour was set, which is different from black. Otherwise the alpha
    // byte is masked off: 0xFFFF0000 is stored as 0xFF0000.
    static int32_t ColorOf(const QBrush& brush) {
        if (brush.style() == Qt::NoBrush) return kRtfAutoColor;
        return static_cast<int32_t>(brush.color().rgb() & 0xFFFFFF);
    }

    // Returns the font's index, adding it on first use. The map takes the table's size before the
    // push, which is exactly the position the new font then gets; the two must grow together.
    int FontIndex(RtfFont font) {
        const auto [it, added] =
            fontIndexOf_.try_emplace(font, static_cast<int>(rtf_.Fonts.size()));
        if (added) rtf_.Fonts.push_back(std::move(font));
        return it->second;
    }

    // Folds Qt's separate indents into the paragraph's own: block margin, block indent level and,
    // for an item, the indent and hanging of its list.
    RtfParaFormat ParaFormat(const QTextBlock& block) const {
        const QTextBlockFormat f = block.blockFormat();
        RtfParaFormat para;
        const Qt::Alignment align = f.alignment() & Qt::AlignHorizontal_Mask;
        if (align & Qt::AlignHCenter) {
            para.Alignment = RtfAlignment::Center;
        } else if (align & Qt::AlignJustify) {
            para.Alignment = RtfAlignment::Justify;
        } else if (align & Qt::AlignRight) {
            para.Alignment = RtfAlignment::Right;
        }
        const double indentWidth = document_.indentWidth();
        // Indent levels count in units of the document's indent width: at 40 pixels, one level
        // adds 600 twips.
        double left = f.leftMargin() + f.indent() * indentWidth;
        double first = f.textIndent();
        if (const QTextList* list = block.textList()) {
            const QTextListFormat lf = list->format();
            left += lf.indent() * indentWidth;
            // Adds back the hanging that DocumentBuilder took off the item's text indent. A list
            // without the property, made in the editor for example, gets -360 twips, which is -24
            // pixels.
            first += lf.hasProperty(kListHangingProperty) ? lf.doubleProperty(kListHangingProperty)
                                                          : Pixels(kDefaultListHanging);
            para.List.Kind = ListKindOf(lf.style());
            if (para.List.Kind != RtfListKind::Bullet) {
                para.List.Before = ToU16(lf.numberPrefix());
                // Qt shows "." after a number whose list sets no suffix.
                para.List.After =
                    lf.hasProperty(QTextFormat::ListNumberSuffix) ? ToU16(lf.numberSuffix()) : u".";
                if (lf.hasProperty(kListStartProperty))
                    para.List.Start = lf.intProperty(kListStartProperty);
            }
        }
        para.FirstIndent = Twips(first, -kRtfMaxTwips);
        para.LeftIndent = Twips(left, -kRtfMaxTwips);
        para.RightIndent = Twips(f.rightMargin(), -kRtfMaxTwips);
        para.SpaceBefore = Twips(f.topMargin(), 0);
        para.SpaceAfter = Twips(f.bottomMargin(), 0);
        // Only the position of a stop is kept, and stops beyond kRtfMaxTabStops are dropped.
        for (const QTextOption::Tab& tab : f.tabPositions()) {
            if (para.Tabs.size() < kRtfMaxTabStops) para.Tabs.push_back(Twips(tab.position, 0));
        }
        return para;
    }

    const QTextDocument& document_;
    RtfDocument rtf_;
    std::map<RtfFont, int> fontIndexOf_;
    QString defaultFamily_;
    QFont::StyleHint defaultHint_;
    int defaultHalfPoints_;
};

// Expects an empty document, as the cursor starts in its first block. The edit block makes the
// whole fill one change for the layout.
void Build(const AnsiString& rtf, QTextDocument& document) {
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // The parsed text is a temporary that lives until the end of this statement. Splitting the
    // statement would leave the builder with a dangling reference unless the RtfDocument gets a
    // name.
    DocumentBuilder(ReadRtf(rtf)).Build(cursor);
    cursor.endEditBlock();
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// True when a control word ends right at pos without its delimiter ("\b@x@"):
// text put there must begin with the delimiting blank.
bool ControlWordEndsAt(const AnsiString& rtf, size_t pos) {
    // Walks backwards over an optional number, its sign and the letters. In "\fs24@x@" it passes
    // "24" and "fs" and meets the backslash: true. After "\'e4" it passes "4" and "e" but meets
    // the apostrophe: false.
    size_t i = pos;
    while (i > 0 && IsDigit(rtf[i - 1])) --i;
    // A minus belongs to the control word only when digits follow it, as in "\li-360".
    if (i < pos && i > 0 && rtf[i - 1] == '-') --i;
    const size_t lettersEnd = i;
    while (i > 0 && IsLetter(rtf[i - 1])) --i;
    if (i == lettersEnd || i == 0 || rtf[i - 1] != '\\') return false;
    // An escaped backslash ("\\") before the letters makes them text.
    size_t backslashes = 0;
    // An odd count means that the last backslash opens the control word: one in "\b", while the
    // two in "\\b" are an escaped backslash followed by the letter b.
    for (size_t k = i; k > 0 && rtf[k - 1] == '\\'; --k) ++backslashes;
    return backslashes % 2 == 1;
}

// Turns plain text into RTF source that reads back as the same characters. Control characters
// other than line breaks and tabs are dropped.
AnsiString EscapedRtfText(const AnsiString& value) {
    static constexpr char kHex[] = "0123456789abcdef";
    AnsiString out;
    for (size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<uint8_t>(value[i]);
        switch (byte) {
            case '\\':
            case '{':
            case '}':
                out += '\\';
                out += static_cast<char>(byte);
                break;
            case '\r':
            case '\n':
                // "\r\n" counts as one break; a lone "\r" or "\n" counts as one too.
                if (byte == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
                // The blank ends the control word and is not text. Without it, a following "a"
                // would make the word "\linea".
                out += "\\line ";
                break;
            case '\t':
                out += "\\tab ";
                break;
            default:
                // Bytes from 0x80 are written as two hex digits, so the source stays plain ASCII:
                // 0xE4 becomes "\'e4".
                if (byte >= 0x80) {
                    out += "\\'";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0x0F];
                } else if (byte >= 0x20) {
                    out += static_cast<char>(byte);
                }
                break;
        }
    }
    return out;
}

}  // namespace

std::unique_ptr<QTextDocument> RtfToDocument(const AnsiString& rtf) {
    auto document = std::make_unique<QTextDocument>();
    // Filling the document must not become something the user can undo, so undo is switched on
    // only afterwards.
    document->setUndoRedoEnabled(false);
    Build(rtf, *document);
    document->setUndoRedoEnabled(true);
    document->setModified(false);
    return document;
}

void RtfToDocument(const AnsiString& rtf, QTextDocument& document) {
    // Switching undo off also discards the document's earlier undo steps. The setting itself is
    // restored at the end, so a document that had undo disabled stays that way.
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    document.clear();
    Build(rtf, document);
    document.setUndoRedoEnabled(undo);
    document.setModified(false);
}

// DocumentBuilder overwrites the format of the block it starts in, so the text is built in a
// scratch document and inserted as a fragment, not written at the caller's cursor. Without
// paragraphs, the cursor is left untouched.
void InsertRtf(const AnsiString& rtf, QTextCursor& cursor) {
    const RtfDocument content = ReadRtf(rtf);
    if (content.Paragraphs.empty()) return;
    QTextDocument pasted;
    pasted.setUndoRedoEnabled(false);
    QTextCursor build(&pasted);
    DocumentBuilder(content).Build(build);
    cursor.insertFragment(QTextDocumentFragment(&pasted));
}

AnsiString DocumentToRtf(const QTextDocument& document) {
    return WriteRtf(DocumentReader(document).Read());
}

// Reads the runs without building a document, so list numbers and bullets do not appear. Breaks
// stand between paragraphs only: "a" and "b" give "a\r\nb" with none at the end.
AnsiString RtfToPlainText(const AnsiString& rtf) {
    const RtfDocument content = ReadRtf(rtf);
    std::u16string text;
    for (size_t i = 0; i < content.Paragraphs.size(); ++i) {
        if (i > 0) text += u"\r\n";
        for (const RtfRun& run : content.Paragraphs[i].Runs) {
            for (char16_t ch : run.Text) {
                if (ch == 0x2028) {
                    text += u"\r\n";
                } else {
                    text += ch;
                }
            }
        }
    }
    return rtl::WideToAnsi(text);
}

namespace {

// Replaces the first occurrence only and returns the text unchanged when there is none. The search
// compares source bytes, so a placeholder with formatting codes inside it is not found.
AnsiString ReplaceFirst(const AnsiString& rtf, const AnsiString& placeholder, const AnsiString& value,
                        bool escape) {
    if (placeholder.empty()) return rtf;
    const size_t pos = rtf.find(placeholder);
    if (pos == AnsiString::npos) return rtf;
    AnsiString out = rtf.substr(0, pos);
    // Text that is not RTF takes the value byte for byte, whatever escape says.
    if (!IsRtf(rtf)) {
        out += value;
    } else {
        // For "\b@x@" and the value "Hans" this gives "\b Hans"; without the blank the reader
        // would see one control word, "\bHans".
        if (ControlWordEndsAt(rtf, pos) && !value.empty()) out += ' ';
        out += escape ? EscapedRtfText(value) : value;
    }
    out.append(rtf, pos + placeholder.size());
    return out;
}

}  // namespace

// For plain values: backslashes and braces in value show up as characters and cannot act as
// formatting.
AnsiString ReplacePlaceholderInRtf(const AnsiString& rtf, const AnsiString& placeholder,
                                   const AnsiString& value) {
    return ReplaceFirst(rtf, placeholder, value, true);
}

AnsiString EscapeRtfText(const AnsiString& value) { return EscapedRtfText(value); }

// The source goes in unescaped, so its control words take effect and its braces must balance.
// Plain text inside it needs EscapeRtfText first.
AnsiString ReplacePlaceholderWithRtfSource(const AnsiString& rtf, const AnsiString& placeholder,
                                           const AnsiString& source) {
    return ReplaceFirst(rtf, placeholder, source, false);
}

}  // namespace ui
