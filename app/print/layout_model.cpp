/*
 * Holds the rules of the layout model that editor and document reader share: default values,
 * capacities, string lengths and text frames. The slot table ties each element name of the general
 * block to its struct member and its two defaults, and both the default blocks and the XML reader
 * walk it instead of naming the members. TextrahmenAbleiten then overrides some of those values
 * from the rich-text objects.
 */
#include "app/print/layout_model.h"

#include <map>

namespace print {

// Written out by hand because a defaulted comparison would include the Bild pointer, and two equal
// layouts would differ once one of them had its picture loaded. A new field has to be added here,
// or changes to it go unnoticed.
bool TFormularObjekt::operator==(const TFormularObjekt& o) const {
    return Bereich == o.Bereich && Typ == o.Typ && X == o.X && Y == o.Y && Height == o.Height &&
           Width == o.Width && ImagePath == o.ImagePath && LinienFarbe == o.LinienFarbe &&
           FuellFarbe == o.FuellFarbe && Align == o.Align && Text == o.Text && FontName == o.FontName &&
           FontStyle == o.FontStyle && FontSize == o.FontSize && TabStop == o.TabStop;
}

// Each row gives the editor's default first, then the document's: a missing HoeheLangtext becomes
// 1000 in the editor and 100 in a document. Rows stand in slot order, with the landscape flag at
// index kSlotQuerformat. Its null member pointer is how the loops recognise it, so no other row
// may have one.
const std::array<TAllgemeinSlot, kAllgemeinSlots> kAllgemeinSlotTabelle = {{
    {"HoeheKopf1", &TFormularAllgemein::HoeheKopf1, 1000, 1000},
    {"HoeheKopf2", &TFormularAllgemein::HoeheKopf2, 500, 500},
    {"HoeheSpaltenueberschrift", &TFormularAllgemein::HoeheSpaltenueberschrift, 100, 100},
    {"HoeheMaterialposition", &TFormularAllgemein::HoeheMaterialposition, 100, 100},
    {"HoeheFreierText", &TFormularAllgemein::HoeheFreierText, 100, 100},
    {"HoeheVortext", &TFormularAllgemein::HoeheVortext, 100, 100},
    {"HoeheLangtext", &TFormularAllgemein::HoeheLangtext, 1000, 100},
    {"HoeheZwischensumme", &TFormularAllgemein::HoeheZwischensumme, 100, 100},
    {"HoeheEndtext", &TFormularAllgemein::HoeheEndtext, 100, 100},
    {"HoeheSummenblock", &TFormularAllgemein::HoeheSummenblock, 100, 100},
    {"HoeheFuss", &TFormularAllgemein::HoeheFuss, 100, 100},
    {"VortextBreite", &TFormularAllgemein::VortextBreite, 100, 100},
    {"LangtextBreite", &TFormularAllgemein::LangtextBreite, 100, 100},
    {"FreiertextBreite", &TFormularAllgemein::FreiertextBreite, 100, 100},
    {"EndtextBreite", &TFormularAllgemein::EndtextBreite, 100, 100},
    {"VortextLeft", &TFormularAllgemein::VortextLeft, 100, 100},
    {"LangtextLeft", &TFormularAllgemein::LangtextLeft, 100, 100},
    {"FreiertextLeft", &TFormularAllgemein::FreiertextLeft, 100, 100},
    {"EndtextLeft", &TFormularAllgemein::EndtextLeft, 100, 0},
    {"TPrinterOrientation", nullptr, 0, 0},
    {"ZBBreite", &TFormularAllgemein::ZBBreite, 1000, 1000},
    {"ZBLeft", &TFormularAllgemein::ZBLeft, 1000, 1000},
    {"HoeheZahlungsbedingungen", &TFormularAllgemein::HoeheZahlungsbedingungen, 1000, 1000},
    {"HoeheWasserzeichen", &TFormularAllgemein::HoeheWasserzeichen, 1000, 1000},
    {"HoeheNettosumme", &TFormularAllgemein::HoeheNettosumme, 1000, 1000},
    {"HoeheMWSt", &TFormularAllgemein::HoeheMWSt, 1000, 1000},
    {"HoeheBruttosumme", &TFormularAllgemein::HoeheBruttosumme, 1000, 1000},
}};

namespace {

TFormularAllgemein Vorgaben(bool editor) {
    TFormularAllgemein allgemein;
    for (const TAllgemeinSlot& slot : kAllgemeinSlotTabelle) {
        if (slot.Feld != nullptr) allgemein.*slot.Feld = editor ? slot.EditorVorgabe : slot.DokumentVorgabe;
    }
    // The table loop skips the landscape flag, a bool that an int32 member pointer cannot address,
    // so it is set here for both kinds of defaults.
    allgemein.Querformat = true;
    return allgemein;
}

}  // namespace

TFormularAllgemein EditorVorgaben() { return Vorgaben(true); }

TFormularAllgemein DokumentVorgaben() { return Vorgaben(false); }

bool ObjekteInKapazitaet(const std::vector<TFormularObjekt>& objekte) {
    if (objekte.size() > static_cast<size_t>(kMaxObjekte)) return false;
    // The keys are views into the objects' own strings, valid because the vector does not change
    // during the count.
    std::map<std::string_view, int> jeBereich;
    for (const TFormularObjekt& objekt : objekte) {
        // Counts before comparing: the 255th object of an area passes, the 256th fails. Objects of
        // unknown areas or types count too.
        if (++jeBereich[objekt.Bereich] > kMaxObjekteJeBereich) return false;
    }
    return true;
}

// A text shorter than n comes back whole, so SIZE_MAX means no limit. Cutting by bytes cannot
// split a character, as Windows-1252 uses one byte for each.
AnsiString Gekuerzt(std::string_view text, size_t n) { return AnsiString(text.substr(0, n)); }

void TextrahmenAbleiten(const std::vector<TFormularObjekt>& objekte, TFormularAllgemein& a, bool zeroFirst) {
    struct Rahmen {
        std::string_view Bereich;
        int32_t TFormularAllgemein::*Breite;
        int32_t TFormularAllgemein::*Left;
    };
    static constexpr Rahmen kRahmen[] = {
        {kVortext, &TFormularAllgemein::VortextBreite, &TFormularAllgemein::VortextLeft},
        {kFreierText, &TFormularAllgemein::FreiertextBreite, &TFormularAllgemein::FreiertextLeft},
        {kEndtext, &TFormularAllgemein::EndtextBreite, &TFormularAllgemein::EndtextLeft},
        {kZahlungsbedingungen, &TFormularAllgemein::ZBBreite, &TFormularAllgemein::ZBLeft},
    };
    // Without zeroing, an area that has no rich-text object keeps the width and left already in
    // the block.
    if (zeroFirst) {
        for (const Rahmen& r : kRahmen) a.*r.Breite = a.*r.Left = 0;
    }
    for (const TFormularObjekt& objekt : objekte) {
        if (objekt.Typ != otRichtext) continue;
        for (const Rahmen& r : kRahmen) {
            if (objekt.Bereich != r.Bereich) continue;
            // Later objects overwrite earlier ones: two frames in "Vortext" with widths 800 and
            // 1200 leave VortextBreite at 1200.
            a.*r.Breite = objekt.Width;
            a.*r.Left = objekt.X;
        }
    }
}

}  // namespace print
