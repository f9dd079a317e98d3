#pragma once
// Colours as the user table stores them (0x00BBGGRR integers), painting a
// widget with a background and a font colour, the standard colours, and the
// text form of the colour dialog's custom colours (User.CustomColor).

#include <QColor>
#include <QList>
#include <QWidget>

#include <cstdint>

#include "platform/rtl/cp1252.h"

namespace shell {

class TFormHaupt;

inline constexpr int32_t kStandardHintergrund = 8421504;  // grey 0x808080
inline constexpr int32_t kStandardSchrift = 16777215;     // white

QColor Farbe(int32_t bgr);
int32_t FarbWert(const QColor& color);

// Background (base and window) and font (text and window text).
void Faerben(QWidget& widget, int32_t hintergrund, int32_t schrift);
int32_t Hintergrund(const QWidget& widget);
int32_t Schriftfarbe(const QWidget& widget);

// Grey and white on the document list, the tree and its panels, the
// position tree, the page tabs and the settings dialog's previews: every one
// of them that exists.
void Standardfarben(TFormHaupt& haupt);

// The 16 custom colours as text: lines "ColorA=BBGGRR" .. "ColorP=BBGGRR"
// (hex). Reading takes what it understands; an absent or unreadable line
// leaves white.
rtl::AnsiString BenutzerfarbenText(const QList<QColor>& colors);
QList<QColor> BenutzerfarbenAusText(const rtl::AnsiString& text);

}  // namespace shell
