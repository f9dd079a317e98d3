#pragma once
// The one bridge between the stored rich texts (RTF, Windows-1252) and Qt's
// text documents: every editor, the renderer and the e-invoice writer load and
// save formatted texts through here.
//
// In the document a run carries its font family (kept for writing back even
// where the machine lacks the font; Qt's font matching shows a substitute),
// point size, bold, italic, underline, strike-out, text and background
// colour. A block carries alignment, margins, first-line indent, tab stops and
// its list. Lengths are layout pixels at 96 dpi, as Qt lays out text on
// screen: 1 px = 15 twips. A list item's hanging first line (RTF's negative
// \fi) is kept in its list's format (kListHangingProperty), so Qt draws the
// marker left of the text; the block's own text indent is what is left.
//
// Round trip: reading what DocumentToRtf wrote gives the same formats and
// text; writing a document read from such a text gives the same bytes.
// Foreign RTF reads with what the reader does not know left out.

#include <memory>

#include <QTextFormat>

#include "platform/rtl/cp1252.h"

class QTextCursor;
class QTextDocument;

namespace ui {

// Properties of the document's formats beyond Qt's own.
// A list's hanging first line in pixels (negative), as RTF's \fi of its items.
inline constexpr int kListHangingProperty = QTextFormat::UserProperty + 1;
// The number of a list's first item (\pnstart).
inline constexpr int kListStartProperty = QTextFormat::UserProperty + 2;
// A run's font character set (\fcharset), where it is not 0.
inline constexpr int kFontCharsetProperty = QTextFormat::UserProperty + 3;

// A stored text as a new document. REQUIRES: a QGuiApplication exists.
std::unique_ptr<QTextDocument> RtfToDocument(const rtl::AnsiString& rtf);

// Replaces the document's content with a stored text (its undo history goes).
void RtfToDocument(const rtl::AnsiString& rtf, QTextDocument& document);

// Inserts a stored text at the cursor, as pasting does ("Einfügen").
void InsertRtf(const rtl::AnsiString& rtf, QTextCursor& cursor);

// The document as RTF in the rich-edit control's shape. A run or block
// without a font of its own is written in the document's default font.
rtl::AnsiString DocumentToRtf(const QTextDocument& document);

// The text of a stored rich text: paragraphs joined by CR LF, no CR LF at the
// end, tabs kept, line breaks inside a paragraph as CR LF. Characters outside
// Windows-1252 become '?'. Needs no display and no application object.
rtl::AnsiString RtfToPlainText(const rtl::AnsiString& rtf);

// Replaces the first occurrence of the placeholder in the text's source.
// The source is searched as it stands, so a placeholder that formatting
// codes split is not found (the text comes back unchanged). In RTF the value
// is written as text: '\', '{', '}' escaped, characters above 0x7F as \'hh,
// line breaks as \line; a plain (non-RTF) text takes the value as it is.
rtl::AnsiString ReplacePlaceholderInRtf(const rtl::AnsiString& rtf,
                                        const rtl::AnsiString& placeholder,
                                        const rtl::AnsiString& value);

// A value as RTF text, escaped as ReplacePlaceholderInRtf writes it.
rtl::AnsiString EscapeRtfText(const rtl::AnsiString& value);

// Replaces the first occurrence of the placeholder in an RTF text by RTF
// source taken as it stands (its control words act), with a delimiting
// blank where a control word ends right before the placeholder.
rtl::AnsiString ReplacePlaceholderWithRtfSource(const rtl::AnsiString& rtf,
                                                const rtl::AnsiString& placeholder,
                                                const rtl::AnsiString& source);

}  // namespace ui
