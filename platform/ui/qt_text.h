#pragma once
// Windows-1252 text (AnsiString) to Qt and back: the one crossing of the
// application's texts into widgets.

#include <QString>

#include "platform/rtl/cp1252.h"

namespace ui {

inline QString ToQt(const rtl::AnsiString& text) {
    return QString::fromStdString(rtl::Cp1252ToUtf8(text));
}

// Characters outside Windows-1252 become "?".
inline rtl::AnsiString FromQt(const QString& text) {
    return rtl::Utf8ToCp1252(text.toStdString());
}

}  // namespace ui
