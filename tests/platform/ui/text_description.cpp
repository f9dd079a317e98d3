/*
 * Turns a Qt text document into one line of text a block, so that two documents can be compared as
 * strings. Describe walks the blocks in order and writes BlockText's bracketed layout first, then
 * the runs, each with CharText's format in braces. Both helpers put a space before the parts they
 * add and drop a leading one at the end. PlainOf walks the same blocks but keeps only their
 * characters. The document is only read, and no state is kept between calls.
 */
#include "tests/platform/ui/text_description.h"

#include <cstdio>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include "platform/ui/rich_text.h"

namespace testsupport {
namespace {

// %g keeps six significant digits and drops trailing zeros: 12.0 gives 12 and 7.5 stays 7.5.
// Values that differ only beyond the sixth digit come out equal.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Doubling the backslash keeps a typed \t apart from a real tab. Going byte by byte is enough,
// because the bytes of a multi-byte UTF-8 character are all above the ASCII range.
std::string Utf8(const QString& text) {
    std::string out;
    for (char ch : text.toStdString()) {
        if (ch == '\\') {
            out += "\\\\";
        } else if (ch == '\t') {
            out += "\\t";
        } else {
            out += ch;
        }
    }
    return out;
}

std::string Color(const QBrush& brush) {
    char text[16];
    // The top byte of rgb() is alpha; masking it off turns opaque red, 0xffff0000, into #ff0000.
    std::snprintf(text, sizeof text, "#%06x", brush.color().rgb() & 0xFFFFFF);
    return text;
}

std::string ListStyle(QTextListFormat::Style style) {
    switch (style) {
        case QTextListFormat::ListDecimal:
            return "decimal";
        case QTextListFormat::ListLowerAlpha:
            return "lower-alpha";
        case QTextListFormat::ListUpperAlpha:
            return "upper-alpha";
        case QTextListFormat::ListLowerRoman:
            return "lower-roman";
        case QTextListFormat::ListUpperRoman:
            return "upper-roman";
        // Disc, circle and square all end here, so a change of bullet shape alone does not show.
        // BlockText tests for this word to leave out the numbering details.
        default:
            return "bullet";
    }
}

std::string Family(QFont::StyleHint hint) {
    switch (hint) {
        case QFont::Serif:
            return " roman";
        case QFont::SansSerif:
            return " swiss";
        case QFont::TypeWriter:
        case QFont::Monospace:
            return " modern";
        case QFont::Cursive:
            return " script";
        case QFont::Decorative:
        case QFont::Fantasy:
            return " decor";
        default:
            return "";
    }
}

std::string CharText(const QTextCharFormat& f, const QTextDocument& document, bool resolved) {
    std::string out;
    const QFont font = document.defaultFont();
    const QStringList families = f.fontFamilies().toStringList();
    // Only the first name of a family list counts; the single-family property is read when there
    // is no list.
    QString family =
        families.isEmpty() ? f.stringProperty(QTextFormat::FontFamily) : families.first();
    if (family.isEmpty() && resolved) family = font.family();
    out += family.toStdString();
    double points = f.fontPointSize();
    // A size held in pixels becomes points at 96 pixels to the inch: 16 pixels give 12.
    if (points <= 0 && f.hasProperty(QTextFormat::FontPixelSize))
        points = f.intProperty(QTextFormat::FontPixelSize) * 0.75;
    // A default font sized in pixels reports -1 here, and then no size is written.
    if (points <= 0 && resolved) points = font.pointSizeF();
    if (points > 0) {
        if (!out.empty()) out += ' ';
        out += Number(points);
    }
    // An absent hint reads as 0, which is SansSerif.
    if (f.hasProperty(QTextFormat::FontStyleHint)) {
        out += Family(f.fontStyleHint());
    } else if (resolved) {
        out += Family(font.styleHint());
    }
    // Demi-bold and anything heavier show alike.
    if (f.fontWeight() >= QFont::DemiBold) out += " b";
    if (f.fontItalic()) out += " i";
    if (f.fontUnderline()) out += " u";
    if (f.fontStrikeOut()) out += " s";
    if (f.foreground().style() != Qt::NoBrush) out += " fg=" + Color(f.foreground());
    if (f.background().style() != Qt::NoBrush) out += " bg=" + Color(f.background());
    // With neither family nor size the first mark begins with a space: " b i" becomes "b i".
    if (!out.empty() && out[0] == ' ') out.erase(0, 1);
    return out;
}

std::string BlockText(const QTextBlock& block, const QTextDocument& document) {
    const QTextBlockFormat f = block.blockFormat();
    std::string out;
    const Qt::Alignment align = f.alignment() & Qt::AlignHorizontal_Mask;
    if (align & Qt::AlignHCenter) {
        out += " c";
    } else if (align & Qt::AlignJustify) {
        out += " j";
    } else if (align & Qt::AlignRight) {
        out += " r";
    }
    // With an indent width of 40, a margin of 8 and one indent step give 48; a list one step deep
    // adds another 40 below.
    double left = f.leftMargin() + f.indent() * document.indentWidth();
    double first = f.textIndent();
    std::string list;
    if (const QTextList* textList = block.textList()) {
        const QTextListFormat lf = textList->format();
        left += lf.indent() * document.indentWidth();
        // Without the hanging property a list's first line starts 24 pixels to the left, so a text
        // indent of 0 gives fi=-24.
        first += lf.hasProperty(ui::kListHangingProperty)
                     ? lf.doubleProperty(ui::kListHangingProperty)
                     : -24;
        list = " list=" + ListStyle(lf.style());
        if (list != " list=bullet") {
            const int start =
                lf.hasProperty(ui::kListStartProperty) ? lf.intProperty(ui::kListStartProperty) : 1;
            // Asking for the property, not its text, keeps an unset suffix, shown as ".", apart
            // from one set to nothing. Prefix "(", suffix ")" and start 3 give decimal((,),3).
            const bool suffix = lf.hasProperty(QTextFormat::ListNumberSuffix);
            list.append("(").append(lf.numberPrefix().toStdString()).append(",");
            list.append(suffix ? lf.numberSuffix().toStdString() : ".").append(",");
            list.append(std::to_string(start)).append(")");
        }
    }
    const std::pair<const char*, double> lengths[] = {{" li=", left},
                                                      {" fi=", first},
                                                      {" ri=", f.rightMargin()},
                                                      {" sb=", f.topMargin()},
                                                      {" sa=", f.bottomMargin()}};
    for (const auto& [name, value] : lengths) {
        if (value != 0) out += name + Number(value);
    }
    const auto tabs = f.tabPositions();
    // Only positions are written; a tab's alignment does not show.
    for (qsizetype i = 0; i < tabs.size(); ++i)
        out += (i == 0 ? " tabs=" : ",") + Number(tabs[i].position);
    out += list;
    if (!out.empty()) out.erase(0, 1);
    return "[" + out + "]";
}

}  // namespace

std::string Describe(const QTextDocument& document, bool resolved) {
    std::string out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        out += BlockText(block, document);
        std::string lastFormat;
        std::string runs;
        bool any = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Skipped fragments leave any unset, so a block holding nothing else still shows its
            // mark's format.
            if (!fragment.isValid() || fragment.text().isEmpty()) continue;
            const std::string format = CharText(fragment.charFormat(), document, resolved);
            // Qt may hold one format's text in several fragments.
            if (any && format == lastFormat) {
                // Takes off the closing quote so the text goes on in the same run: "ab" then "cd"
                // give "abcd". The comparison is on the described format, so fragments that differ
                // only in something CharText leaves out are joined too.
                runs.pop_back();
            } else {
                runs += "{" + format + "}\"";
            }
            runs += Utf8(fragment.text()) + "\"";
            lastFormat = format;
            any = true;
        }
        if (any) {
            out += runs;
        } else {
            out.append("<").append(CharText(block.charFormat(), document, resolved)).append(">");
        }
        out += "\n";
    }
    return out;
}

rtl::AnsiString PlainOf(const QTextDocument& document) {
    QString text;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The break goes before each block but the first, so the text does not end with an extra
        // one.
        if (block != document.begin()) text += "\r\n";
        text += block.text();
    }
    // Must come before the conversion, since Windows-1252 has no character for Qt's line
    // separator.
    text.replace(QChar::LineSeparator, "\r\n");
    return rtl::Utf8ToCp1252(text.toStdString());
}

}  // namespace testsupport
