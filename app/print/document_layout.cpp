/*
 * Loads a named layout for printing and derives from its objects what the renderer needs. Loading
 * first clears the values that must not survive from the previous layout, then reads the file,
 * drops pictures outside the client folder and finally builds the column table. A failed read
 * returns before the objects are replaced. A message can also come with success, when pictures
 * were dropped, so callers have to look at both.
 */
#include "app/print/document_layout.h"

#include <algorithm>

#include "app/print/layout_reader.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/confined_path.h"

namespace print {
namespace {

using namespace rtl::literals;

// Adds in 64 bits and clamps, since coordinates from a file may overflow: 2147483647 + 10 stays
// 2147483647.
int32_t Summe(int32_t a, int32_t b) {
    const int64_t summe = int64_t{a} + b;
    return static_cast<int32_t>(std::clamp<int64_t>(summe, INT32_MIN, INT32_MAX));
}

// A picture whose stored path leaves the client folder (absolute, or
// climbing out with "..") is taken out of the loaded layout, so it is
// neither read, printed nor mailed; the file keeps it. The message names
// every such path.
void BilderAusserhalbEntfernen(std::vector<TFormularObjekt>& objekte, TLayoutMeldung& meldung) {
    AnsiString namen;
    std::erase_if(objekte, [&](const TFormularObjekt& o) {
        if (o.Typ != otBild || o.ImagePath.empty() || rtl::IsConfinedName(o.ImagePath)) return false;
        namen += "\r\n\"" + o.ImagePath + "\"";
        return true;
    });
    // With nothing removed, meldung is left as the caller passed it.
    if (namen.empty()) return;
    meldung.Caption = AnsiString(kFehlerCaption);
    meldung.Text = "Diese Bilddateien des Formulars liegen nicht im Datenpfad und werden nicht gedruckt:" + namen +
                   AnsiString("\r\nBilder müssen im Datenpfad liegen!"_ansi);
}

}  // namespace

AnsiString FormularNameFuerDruck(char dokArt, std::string_view formularBox, std::string_view mahnFormular) {
    if (dokArt == 'M') return AnsiString(mahnFormular);
    if (dokArt == 'N') return "Naka";
    return AnsiString(formularBox);
}

AnsiString FormularPfad(std::string_view ordner, std::string_view name) {
    AnsiString pfad(ordner);
    // Either kind of slash at the end is accepted, and an empty folder gives a relative path
    // without a leading slash.
    if (!pfad.empty() && pfad.back() != '/' && pfad.back() != '\\') pfad += '/';
    pfad += name;
    pfad += kFrmx;
    return pfad;
}

void SpaltenAbleiten(const std::vector<TFormularObjekt>& objekte, TDokumentFormular& formular) {
    formular.MAFelder.fill(TMAFelder{});
    formular.BezeichnungImFormular = false;
    size_t frei = 0;
    for (const TFormularObjekt& o : objekte) {
        if (o.Typ != otTextfeld || o.Bereich != kMaterialposition) continue;
        const size_t erstes = o.Text.find('@');
        if (erstes == AnsiString::npos) continue;
        // Text around the outer "@" signs is cut off: in "Nr @Menge@ St" they stand at 3 and 9, so
        // 7 characters remain, "@Menge@". A single "@" yields just "@".
        const AnsiString feld = o.Text.substr(erstes, o.Text.rfind('@') - erstes + 1);
        // Tested before the check for a free entry, so the field is also found in columns beyond
        // the table's size.
        if (feld.find("@Bezeichnung@") != AnsiString::npos) formular.BezeichnungImFormular = true;
        if (frei == formular.MAFelder.size()) continue;
        TMAFelder& spalte = formular.MAFelder[frei++];
        spalte.Feld = feld;
        spalte.Links = o.X;
        spalte.Oben = o.Y;
        spalte.Rechts = Summe(o.X, o.Width);
        spalte.Unten = Summe(o.Y, o.Height);
        spalte.Align = o.Align;
        spalte.FontName = o.FontName;
        spalte.FontSize = o.FontSize;
        spalte.TabStop = o.TabStop;
    }
}

bool DokumentFormularLaden(std::string_view ordner, std::string_view name, TDokumentFormular& formular,
                           TLayoutMeldung& meldung, TLeseArt art) {
    const AnsiString pfad = FormularPfad(ordner, name);
    // The explicit length 3 is needed for the NUL to be part of the set; a plain literal would end
    // before it.
    const bool imOrdner = name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
    // Set ahead of any return, so the mark and the cleared values hold for a failed load as well.
    formular.PositionseditorNeuAufbauen = true;
    formular.BezeichnungImFormular = false;
    formular.MAFelder.fill(TMAFelder{});
    // A reference into formular, so after the assignment below it shows the values just read; the
    // long-text settings rely on that.
    TFormularAllgemein& allgemein = formular.Modell.Allgemein;
    allgemein.VortextBreite = allgemein.LangtextBreite = allgemein.FreiertextBreite = allgemein.EndtextBreite =
        allgemein.ZBBreite = 0;

    TLeseErgebnis gelesen;
    // A name that could leave the folder is never read; gelesen then keeps its initial status.
    if (imOrdner) gelesen = LayoutDateiLesen(pfad, art);
    if (gelesen.Status == TLeseStatus::Fehlt) {
        meldung = FehltMeldung(pfad);
        return false;
    }
    if (gelesen.Status == TLeseStatus::Fehlerhaft) {
        meldung = gelesen.Meldung;
        return false;
    }
    formular.Modell.Allgemein = gelesen.Modell.Allgemein;
    formular.Modell.Objekte = std::move(gelesen.Modell.Objekte);
    BilderAusserhalbEntfernen(formular.Modell.Objekte, meldung);
    formular.Modell.Name = AnsiString(name);
    // Width values 1 and 2 act as switches here: 1 replaces the long text, 2 suppresses it, and
    // any other value does neither.
    formular.LangtextErsetzt = allgemein.LangtextBreite == 1;
    formular.LangtextUnterdrueckt = allgemein.LangtextBreite == 2;
    formular.LangtextTabOrder = allgemein.LangtextLeft;
    SpaltenAbleiten(formular.Modell.Objekte, formular);
    return true;
}

}  // namespace print
