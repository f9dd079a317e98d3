#pragma once
// The document reader: the layout the main form renders from, loaded before
// every preview, print and conversion.
//
// Derived while loading: the position column table from the text fields of
// "Materialposition" (the stretch of each text from its first "@" to its
// last; a text without "@" gives none; the 22nd and later columns get no
// entry but still print), BezeichnungImFormular, the long-text values from
// LangtextBreite and LangtextLeft, and the text frames from the rich-text
// objects.

#include <string_view>

#include "app/print/layout_file.h"
#include "app/print/layout_model.h"
#include "app/print/layout_reader.h"

namespace print {

// The layout a print kind uses: the dunning form's layout for "M", "Naka"
// for "N", the editor's layout box otherwise.
AnsiString FormularNameFuerDruck(char dokArt, std::string_view formularBox, std::string_view mahnFormular);

// ordner + "/" + name + ".frmx".
AnsiString FormularPfad(std::string_view ordner, std::string_view name);

// Loads the layout name of the client folder ordner into formular. A name
// that could leave the folder (a "/", "\" or NUL in it) counts as missing. The column table, BezeichnungImFormular
// and the five widths VortextBreite, LangtextBreite, FreiertextBreite,
// EndtextBreite, ZBBreite start cleared; a file that is read replaces the
// rest whole. A missing file ("Formular - <path> - existiert nicht.") or a
// rejected one keeps the earlier layout's objects and other values; false
// and meldung then. A layout read whole whose pictures lie outside the
// client folder (an absolute path, or one climbing out with "..") is loaded
// without those pictures: true, and meldung names them. In every case the
// position editor is marked to be built anew.
// The layout's name is kept with it. The print preview reads with its own
// flavour (art).
bool DokumentFormularLaden(std::string_view ordner, std::string_view name, TDokumentFormular& formular,
                           TLayoutMeldung& meldung, TLeseArt art = TLeseArt::Dokument);

// The position column table and BezeichnungImFormular of a layout's objects.
void SpaltenAbleiten(const std::vector<TFormularObjekt>& objekte, TDokumentFormular& formular);

}  // namespace print
