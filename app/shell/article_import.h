#pragma once
// One line of the article file "Artikel.csv" (Windows-1252 bytes, fields
// separated by ";" without quoting): number; description; long text; extra
// information; price (the rest of the line).
//
// The description keeps only blanks, letters A-Z and a-z, digits, the
// German umlauts and ß, "°" and "%()-,/_"; the long text also keeps the
// middle dot, and every middle dot after the first character starts a new
// line. A price is read as the file writes its numbers (import_numbers.h):
// "0,10", "2.75", "1.234,50" and "1,234.50" alike.

#include "app/shell/import_numbers.h"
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

// line without its line end (a trailing CR is dropped); form: how the
// file writes its numbers (ArtikelZahlform).
TArtikelzeile ArtikelzeileLesen(AnsiString line, TZahlform form = TZahlform::Offen);

// The form of the prices of the file's lines (separated by LF).
TZahlform ArtikelZahlform(std::string_view inhalt);

// "Artikelimport": appends the articles of the file the user chooses
// ("Artikel.csv" of the program folder proposed; a file larger than the
// import's limit, import_file.h, is refused with its reason) (a line whose
// key an earlier line of the file had already is skipped, "Artikelnummer
// wie in Zeile n" naming the first of them); then the
// count and the lines not taken with their numbers and reasons, the first
// kGezeigteGruende of them (the others counted). The wait window shows the
// progress in lines and "Abbrechen". One transaction: a row that cannot be
// posted is skipped and listed, the others stay; a failure of the import
// itself, a killed process or the user's "Abbrechen" keeps none (the
// summary says so). Stored rows are never changed.
void Vennikartikel(TFormHaupt& haupt);

// The price field as a number in the file's form; an empty field is 0.
TZahlLesen PreisLesen(const AnsiString& text, TZahlform form, double& value);

}  // namespace shell
