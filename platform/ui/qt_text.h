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

// Whether every character of text has its Windows-1252 byte, so FromQt
// keeps it (a "?" it would put in its place could not be told from
// another such character).
inline bool FitsAnsi(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t ch = text[i].unicode();
        if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ch = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (rtl::UnicodeToCp1252(ch) < 0) return false;
    }
    return true;
}

}  // namespace ui
