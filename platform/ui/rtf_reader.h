#pragma once
// Reading stored rich texts.
//
// A text that begins with "{\rtf" is RTF as the rich-edit control wrote it:
// the font and colour tables, character formats (\f \fs \b \i \ul \strike
// \cf \highlight \plain), paragraph formats (\pard \ql \qc \qr \qj \fi \li
// \ri \sb \sa \tx), bullets and numbering ({\*\pn ...}; the {\pntext ...}
// beside them is only the fallback for readers without lists), \'hh in
// Windows-1252, \uN with its \ucN fallback, \~ \- \_ \{ \} \\. Destinations
// that carry no text of the paragraph ({\*\...}, pictures, headers, the style
// sheet) and unknown control words are skipped.
//
// Any other text is plain: its lines (split at CR LF, LF or CR) are the
// paragraphs; the imports store such texts in the same fields.
//
// Stored RTF is outside input (a shared data folder, imports, the
// clipboard). Reading never fails: braces out of balance, a text cut
// anywhere, nesting deeper than kMaxRtfGroupDepth groups (the excess groups
// are not opened), absurd or missing parameters (clamped or ignored),
// over-long control words (ignored) all keep the readable text. The model
// grows at most in proportion to the input. A text of more than
// kMaxRtfCharFormats distinct character formats (Qt's documents slow down
// with the square of that number) reads the text of further formats in the
// format before it.

#include <string_view>

#include "platform/ui/rtf_document.h"

namespace ui {

inline constexpr int kMaxRtfGroupDepth = 100;
inline constexpr size_t kMaxRtfCharFormats = 1024;

// True when the text is RTF (begins with "{\rtf").
bool IsRtf(std::string_view text);

// The formatted text of stored Windows-1252 bytes, RTF or plain.
RtfDocument ReadRtf(std::string_view text);

}  // namespace ui
