#pragma once
// A text document as one line a block, for comparing documents in tests:
//
//   [c li=48 fi=-24 sb=8 sa=16 tabs=96,192 list=decimal(,.,1)]{Arial 10 b fg=#ff0000}"text"...
//
// The block shows its alignment (c, r, j; left shows nothing) and the lengths
// in pixels where they are not 0: the left edge of its text (margin, Qt's
// indent steps and the list's), the first line's offset from it (the list's
// hanging line included), right margin, space before and after, tab stops;
// then its list. An empty block shows its mark's format in <>. A run shows
// its font (family, point size, family class where given) and what is set.
// Resolved: runs without a font or size of their own show the document's.

#include <string>

#include "platform/rtl/cp1252.h"

class QTextDocument;

namespace testsupport {

std::string Describe(const QTextDocument& document, bool resolved = false);

// The document's text as the stored form's plain text: blocks joined by
// CR LF, line breaks as CR LF, in Windows-1252.
rtl::AnsiString PlainOf(const QTextDocument& document);

}  // namespace testsupport
