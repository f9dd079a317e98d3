/*
 * Builds the elements and bands of list reports. The text, field, rule and page number helpers all
 * go through Cell, which sets position, font weight, alignment and the standard line height;
 * Heading and RuleAt then override the height. The caller owns the returned values and puts them
 * into a band with MakeBand.
 */
#include "platform/report/list_bands.h"

#include "platform/ui/qt_text.h"

namespace report {

Element Cell(ElementKind kind, const QString& text, const std::string& field, int64_t left, int64_t width, int64_t top,
             bool bold, bool right) {
    Element e;
    e.kind = kind;
    e.text = text;
    e.field = field;
    e.left = left;
    e.top = top;
    e.width = width;
    e.height = kListLine;
    e.font.bold = bold;
    e.align = right ? TextAlign::Right : TextAlign::Left;
    return e;
}

Element TextCell(const QString& text, int64_t left, int64_t width, int64_t top, bool bold, bool right) {
    return Cell(ElementKind::Label, text, {}, left, width, top, bold, right);
}

Element FieldCell(const std::string& field, int64_t left, int64_t width, int64_t top, bool right) {
    return Cell(ElementKind::Field, {}, field, left, width, top, false, right);
}

Element Heading(const QString& text, int64_t left, int64_t width, int64_t top) {
    Element e = TextCell(text, left, width, top, true);
    e.font.pointSize = 14;
    e.height = 70;
    return e;
}

Element RuleAt(int64_t top, int64_t width) {
    Element e = Cell(ElementKind::Rule, {}, {}, 0, width, top);
    e.height = 1;
    return e;
}

Element PageNumberAt(int64_t top, int64_t right) {
    // The box is 400 wide and ends at the given edge: 1900 gives 1500 to 1900.
    return Cell(ElementKind::PageNumber, QStringLiteral("Seite: "), {}, right - 400, 400, top, false, true);
}

Band MakeBand(BandKind kind, int64_t height, std::vector<Element> elements) {
    Band b;
    b.kind = kind;
    b.height = height;
    b.elements = std::move(elements);
    return b;
}

void ShadeRow(Band& band, bool& grey) {
    // The flag turns before use, so one that starts false makes the first row grey.
    grey = !grey;
    band.color = grey ? kRowGrey : QColor(Qt::white);
}

QString Amount2(rtl::Currency amount) {
    return ui::ToQt(rtl::RoundCurrency(amount, 2).Format(2));
}

}  // namespace report
