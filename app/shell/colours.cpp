/*
 * Converts between stored colour integers, QColor and the text of the custom colours, and paints
 * widgets through their palettes. Farbe and FarbWert are the inverse pair on which the other
 * functions rest; what Faerben writes, Hintergrund and Schriftfarbe read back.
 */
#include "app/shell/colours.h"

#include <QPalette>

#include <cstdio>

#include "app/shell/main_form.h"
#include "platform/db/string_list.h"

namespace shell {

namespace {
constexpr int kBenutzerfarben = 16;
}

// Red sits in the lowest byte: 0x0000FF is pure red, 0xFF0000 pure blue.
QColor Farbe(int32_t bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

int32_t FarbWert(const QColor& color) {
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

void Faerben(QWidget& widget, int32_t hintergrund, int32_t schrift) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Base, Farbe(hintergrund));
    palette.setColor(QPalette::Window, Farbe(hintergrund));
    palette.setColor(QPalette::Text, Farbe(schrift));
    palette.setColor(QPalette::WindowText, Farbe(schrift));
    // Without this a plain child widget would not paint its Window colour.
    widget.setAutoFillBackground(true);
    widget.setPalette(palette);
}

int32_t Hintergrund(const QWidget& widget) {
    return FarbWert(widget.palette().color(QPalette::Base));
}

int32_t Schriftfarbe(const QWidget& widget) {
    return FarbWert(widget.palette().color(QPalette::Text));
}

void Standardfarben(TFormHaupt& haupt) {
    for (const char* name : {"GAusw", "TW", "Panel5", "Panel11", "Panel14", "PosTW",
                             "PageNavigator", "EdGausw", "EdTW", "Panel15"}) {
        for (QWidget* w : haupt.findChildren<QWidget*>(QString::fromLatin1(name))) {
            Faerben(*w, kStandardHintergrund, kStandardSchrift);
        }
    }
}

rtl::AnsiString BenutzerfarbenText(const QList<QColor>& colors) {
    rtl::AnsiString text;
    for (int i = 0; i < kBenutzerfarben; ++i) {
        // Missing or invalid colours are written as white, so the text has 16 lines whatever the
        // list's length; pure red in first place gives "ColorA=0000FF".
        const int32_t wert = i < colors.size() && colors[i].isValid() ? FarbWert(colors[i])
                                                                       : kStandardSchrift;
        char line[32];
        std::snprintf(line, sizeof line, "Color%c=%06X\r\n", 'A' + i, static_cast<unsigned>(wert));
        text += line;
    }
    return text;
}

QList<QColor> BenutzerfarbenAusText(const rtl::AnsiString& text) {
    QList<QColor> colors(kBenutzerfarben, Farbe(kStandardSchrift));
    db::TStringList lines;
    lines.SetText(text);
    for (const rtl::AnsiString& line : lines.Items()) {
        // "ColorA=" plus one digit makes 8 characters; the length test comes first so that line[5]
        // and line[6] exist.
        if (line.size() < 8 || line.compare(0, 5, "Color") != 0 || line[6] != '=') continue;
        const int i = line[5] - 'A';
        if (i < 0 || i >= kBenutzerfarben) continue;
        const rtl::AnsiString hex = line.substr(7);
        // Only one to six hex digits get through, so stoul cannot throw and the value stays within
        // 24 bits.
        if (hex.empty() || hex.size() > 6 ||
            hex.find_first_not_of("0123456789ABCDEFabcdef") != rtl::AnsiString::npos) {
            continue;
        }
        colors[i] = Farbe(static_cast<int32_t>(std::stoul(hex, nullptr, 16)));
    }
    return colors;
}

}  // namespace shell
