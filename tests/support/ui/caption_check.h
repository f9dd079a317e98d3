#pragma once
// Captions a window cuts off, and widgets that cover each other: each label, check box, radio button and
// button with a text, shown in the window as it is laid out now, whose text
// needs more room (by its font's metrics) than the widget has. Pages of tab
// and stacked widgets are shown one after the other, so controls on pages
// not in front are laid out and checked too.

#include <QWidget>

#include <string>
#include <vector>

namespace testsupport {

// The screen the program is made for.
inline constexpr int kBildschirmBreite = 1024;
inline constexpr int kBildschirmHoehe = 768;

// One line per cut caption: "<objectName> \"<text>\": needs <n> px, has <m>".
// REQUIRES: window is shown.
std::vector<std::string> AbgeschnitteneTexte(QWidget& window);

// Widgets of the window that cover each other: two shown siblings, both
// named by the form (Qt's own inner widgets, "qt_...", and unnamed ones are
// left out), whose rectangles intersect. One line per pair: "<a> und <b>
// überdecken sich". Pages of tab and stacked widgets are checked one after
// the other, as above. REQUIRES: window is shown.
std::vector<std::string> UeberdeckteWidgets(QWidget& window);

}  // namespace testsupport
