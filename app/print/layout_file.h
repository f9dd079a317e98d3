#pragma once
// What the layout readers and writers share: the texts of the file and the
// way its bytes reach the disk.
//
// Attribute values are written so that the declared ISO-8859-1 stays true
// and each object keeps to one line: "&", "<", ">", '"' as their entities;
// CR, LF, TAB as "&#13;", "&#10;", "&#9;"; the Windows-1252 characters
// 0x80..0x9F ("€", "„", "–", ...) as "&#NNNN;" of their Unicode code points
// ("€" is "&#8364;"); 0xA0..0xFF as raw bytes. The other control characters
// (below 0x20) cannot stand in XML 1.0 at all and are written as '?'.

#include <cstdint>
#include <string_view>

#include <QStringView>

#include "platform/rtl/cp1252.h"

namespace print {

using rtl::AnsiString;

// A message for the user: caption and text, Windows-1252.
struct TLayoutMeldung {
    AnsiString Caption;
    AnsiString Text;

    bool operator==(const TLayoutMeldung&) const = default;
};

// "Fehler ..."
extern const std::string_view kFehlerCaption;

// The extension of a layout file.
inline constexpr std::string_view kFrmx = ".frmx";
// Where ".frmx" first stands in a name, in any letter case; npos when not.
size_t FrmxPosition(std::string_view name);

// FontStyle as the file writes it: "fsBold", "fsItalic", "fsUnderline",
// "fsStrikeOut" of the set bits, in this order, joined by ",".
AnsiString FontStyleText(uint8_t style);
// The bits whose names the value contains (case-sensitive).
uint8_t FontStyleAusText(std::string_view text);

// A value as it stands between the double quotes of an attribute.
AnsiString XmlAttributwert(std::string_view text);

// Parsed XML text back to Windows-1252: U+0080..U+009F become the byte of
// the same number, other characters the code page lacks '?'.
AnsiString AnsiAusXml(QStringView text);

// The file name part of a path, after its last "/" or "\".
std::string_view OhneOrdner(std::string_view pfad);

// A file name of the application (Windows-1252, "\" or "/") as the path on
// disk, each component found in any letter case.
std::string NativerPfad(std::string_view pfad);

enum class TDateiStatus { Gelesen, Fehlt, ZuGross, Unlesbar };

// The bytes of a regular file of at most maxGroesse bytes; larger files are
// not read. Anything but a regular file counts as missing.
TDateiStatus DateiLesen(const AnsiString& pfad, AnsiString& bytes, int64_t maxGroesse);
// With the layout's limit kMaxDateiGroesse.
TDateiStatus DateiLesen(const AnsiString& pfad, AnsiString& bytes);

// Writes the bytes to a temporary file beside pfad, checks every write and
// renames it over pfad (rtl::ReplaceFile: a link at pfad, or at a folder on
// its way inside the data folder, is refused). On failure the old file
// stays byte-equal, no temporary file remains and fehler holds the reason
// in German, naming a refused link.
bool DateiSicherSchreiben(const AnsiString& pfad, std::string_view bytes, AnsiString& fehler);
// The same for a layout file; false and meldung ("Das Formular <pfad>
// konnte nicht gespeichert werden: <reason>", caption "Fehler ...") when it
// fails.
bool LayoutDateiSchreiben(const AnsiString& pfad, std::string_view bytes, TLayoutMeldung& meldung);

}  // namespace print
