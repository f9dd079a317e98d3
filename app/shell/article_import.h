#pragma once
// One line of the article file "Artikel.csv" (Windows-1252 bytes, fields
// separated by ";" without quoting): number; description; long text; extra
// information; price (the rest of the line).
//
// The description keeps only blanks, letters A-Z and a-z, digits, the
// German umlauts and ß, "°" and "%()-,/_"; the long text also keeps the
// middle dot, and every middle dot after the first character starts a new
// line. A price is a number with a decimal comma or point; "1.234,50"
// (points between groups of three before the comma) reads as 1234,50.

#include "platform/rtl/cp1252.h"

namespace shell {

using rtl::AnsiString;
class TFormHaupt;

struct TArtikelzeile {
    // false: the line is not taken; Grund says why (empty for an empty
    // line, which is skipped without a word).
    bool Gueltig = false;
    AnsiString Grund;
    AnsiString Nummer;
    AnsiString Bezeichnung;
    // The description, and the long text in lines below it when there is one.
    AnsiString Langtext;
    AnsiString Zusatz1;
    double VK = 0;
};

// line without its line end (a trailing CR is dropped).
TArtikelzeile ArtikelzeileLesen(AnsiString line);

// "Artikelimport": appends the articles of the file the user chooses
// ("Artikel.csv" of the program folder proposed; a file larger than the
// import's limit, import_file.h, is refused with its reason) (a key equal
// to the line before is skipped, "Artikelnummer wie in Zeile n"); then the
// count and the lines not taken with their numbers and reasons, the first
// kGezeigteGruende of them (the others counted). The wait window shows the
// progress in lines and "Abbrechen". One transaction: a row that cannot be
// posted is skipped and listed, the others stay; a failure of the import
// itself, a killed process or the user's "Abbrechen" keeps none (the
// summary says so). Stored rows are never changed.
void Vennikartikel(TFormHaupt& haupt);

// The price field as a number; false when it is not one (an empty field is 0).
bool PreisLesen(const AnsiString& text, double& value);

}  // namespace shell
