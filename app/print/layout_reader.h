#pragma once
// Reading a layout file (".frmx"): XML in ISO-8859-1 as the writer makes it
// (layout_writer.h draws the lines).
//
//   <Formular Name="...">          the document element; its name and the
//     <Allgemein>                  Name attribute are not read
//       <HoeheKopf1>1000</...>     a slot by element name, first one wins;
//       ...                        missing or no integer: the flavour's default
//       <TPrinterOrientation>      "poPortrait" portrait, anything else
//     </Allgemein>                 (or none) landscape
//     <Objekte>
//       <Objekt1 Typ=".." .../>    every child in order, whatever its name;
//     </Objekte>                   attributes as objekt_attribute lists them
//   </Formular>
//
// Three flavours read it: the editor (its defaults, 1000 for HoeheLangtext
// and 100 for EndtextLeft; text frames from the general block), the document
// reader and the preview (document defaults; text frames from the rich-text
// objects). Every read parses into a fresh model and hands it over only
// whole: a rejected file leaves the caller's model as it was.
//
// Refused, with the message "Formular - <path> - ist fehlerhaft: <reason>
// (Zeile <n>)." (caption "Fehler ..."): a file above kMaxDateiGroesse
// (before parsing), XML that is not well-formed or carries a DOCTYPE, an
// object without an attribute its type reads or with a non-integer where an
// integer is read. Beyond the capacities (511 objects, 255 in one area):
// "Das Formular hat zu viele Objekte (höchstens 511, je Bereich 255).".
//
// Integers are decimal with an optional sign and fit 32 bits; anything else
// is no integer. Characters U+0080..U+009F (raw bytes of older files under
// the declared ISO-8859-1) are taken as the Windows-1252 character of that
// byte; a character Windows-1252 lacks becomes '?'.

#include <cstdint>
#include <string_view>

#include "app/print/layout_file.h"
#include "app/print/layout_model.h"

namespace print {

inline constexpr int64_t kMaxDateiGroesse = 4 * 1024 * 1024;

enum class TLeseArt { Editor, Dokument, Vorschau };

// "Das Formular hat zu viele Objekte (höchstens 511, je Bereich 255)."
extern const std::string_view kZuVieleObjekte;

enum class TLeseStatus {
    Gelesen,
    // No regular file at the path.
    Fehlt,
    // The file was refused; the message says why.
    Fehlerhaft,
};

struct TLeseErgebnis {
    TLeseStatus Status = TLeseStatus::Fehlt;
    // Gelesen: the layout read (Name and Version left empty: each holder
    // sets its own).
    TFormularModell Modell;
    // Fehlerhaft: what to show.
    TLayoutMeldung Meldung;
};

// Reads the bytes of a layout; pfad only names the file in messages.
TLeseErgebnis LayoutLesen(std::string_view bytes, const AnsiString& pfad, TLeseArt art);

// Reads the layout file at pfad (Windows-1252; "/" or "\" between folders).
// A file above kMaxDateiGroesse is refused unread.
TLeseErgebnis LayoutDateiLesen(const AnsiString& pfad, TLeseArt art);

// The message for a rejected file: reason and line as the header says.
TLayoutMeldung FehlerhaftMeldung(const AnsiString& pfad, std::string_view grund, int64_t zeile);
// "Formular - <pfad> - existiert nicht."
TLayoutMeldung FehltMeldung(const AnsiString& pfad);
// The message for a file not read whole: ZuGross "Datei zu groß", Unlesbar
// "Datei kann nicht gelesen werden" (line 0).
TLayoutMeldung LeseFehlerMeldung(const AnsiString& pfad, TDateiStatus status);

}  // namespace print
