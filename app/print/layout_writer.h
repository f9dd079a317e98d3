#pragma once
// Writing a layout file (".frmx"): text lines ended by CR LF, Windows-1252
// bytes under the declared ISO-8859-1 (layout_file.h tells how values are
// escaped so that this stays true):
//
//   <?xml version="1.0" encoding="iso-8859-1" ?>
//   <Formular Name="Standard.frmx">
//     <Version>005</Version>
//     <Allgemein>
//       <HoeheKopf1>1000</HoeheKopf1>              one line per slot, in slot
//       ...                                       order; slot 19 as
//       <TPrinterOrientation>poLandscape</TPrinterOrientation>
//     </Allgemein>                                or poPortrait
//     <Objekte>
//         <Objekt1 Bereich="Fuss" Typ="4" ...></Objekt1>
//     </Objekte>
//   </Formular>
//
// An object line is "      <Objekt" + its 1-based layout position, its
// attributes (' name="value"'), then "></Objekt" + position + ">": objects of
// Typ 0 (or below) and of the area "Langtext" are left out, so the numbers
// have gaps. Attributes in this order: Bereich, Typ, X, Y, Height, Width;
// an image ImagePath; every other type LinienFarbe, FuellFarbe; a text field
// Align, Text, FontName, FontStyle, FontSize; every object TabStop. Each
// object stands whole on one line: the area replacement relies on it.

#include <string_view>

#include "app/print/layout_file.h"
#include "app/print/layout_model.h"

namespace print {

// One object line with its CR LF. nummer: the object's layout position
// (from 1).
AnsiString ObjektZeile(const TFormularObjekt& objekt, size_t nummer);

// The whole file. name: the layout name as the Name attribute gives it
// (with ".frmx").
AnsiString LayoutText(const TFormularModell& modell, std::string_view name);

// The file name a layout is saved under: the chosen name with ".frmx"
// appended unless it holds ".frmx" in any letter case.
AnsiString LayoutDateiname(std::string_view gewaehlt);

// Saves the editor's layout to pfad: derives the text frames into
// modell.Allgemein (each area's last rich-text object; none gives 0 and 0),
// sets modell.Name to the file name without folder and writes the file
// through a temporary file renamed over the old one. On failure the old
// file stays byte-equal and meldung says why (caption "Fehler ...").
bool LayoutSpeichern(TFormularModell& modell, const AnsiString& pfad, TLayoutMeldung& meldung);

}  // namespace print
