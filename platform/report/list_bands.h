#pragma once
// Building blocks of list reports: text elements one line high, rules,
// bands, the big heading, the page number at the foot, detail rows shaded
// grey and white in turn, amounts with two places.
//
// Units as in the list report: 0.1 mm; tops within the band.

#include <cstdint>
#include <string>
#include <vector>

#include <QColor>
#include <QString>

#include "platform/report/list_report.h"
#include "platform/rtl/currency.h"

namespace report {

// A line of text in a list.
constexpr int64_t kListLine = 45;
// The printable width of a portrait A4 page.
constexpr int64_t kPortraitWidth = 1900;
// The shade of every other detail row.
inline const QColor kRowGrey{0xE0, 0xE0, 0xE0};

// An element one line high at (left, top).
Element Cell(ElementKind kind, const QString& text, const std::string& field, int64_t left, int64_t width,
             int64_t top = 0, bool bold = false, bool right = false);
// A fixed text.
Element TextCell(const QString& text, int64_t left, int64_t width, int64_t top = 0, bool bold = false,
                 bool right = false);
// A field's value.
Element FieldCell(const std::string& field, int64_t left, int64_t width, int64_t top = 0, bool right = false);
// A report's heading: bold, 14 points, 7 mm high.
Element Heading(const QString& text, int64_t left, int64_t width, int64_t top = 0);
// A horizontal rule.
Element RuleAt(int64_t top, int64_t width = kPortraitWidth);
// "Seite: n" right-aligned, ending at the given right edge.
Element PageNumberAt(int64_t top, int64_t right = kPortraitWidth);

Band MakeBand(BandKind kind, int64_t height, std::vector<Element> elements);

// Shades a detail row: the flag turns over, grey when it is set.
void ShadeRow(Band& band, bool& grey);

// An amount rounded to two places, e.g. "-1234.50".
QString Amount2(rtl::Currency amount);

}  // namespace report
