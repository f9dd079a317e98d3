/*
 * Turns a layout model into the text of a layout file and saves it. LayoutSpeichern prepares a
 * copy of the model, LayoutText builds the whole file from it in memory with one ObjektZeile call
 * per object kept, and only then is anything written. The caller's model is replaced after the
 * write has succeeded.
 */
#include "app/print/layout_writer.h"

namespace print {
namespace {

constexpr std::string_view kZeilenende = "\r\n";

// Escapes the value itself, so callers pass plain text. The overload for numbers needs no
// escaping.
void Attribut(AnsiString& zeile, std::string_view name, std::string_view wert) {
    zeile += ' ';
    zeile += name;
    zeile += "=\"";
    zeile += XmlAttributwert(wert);
    zeile += '"';
}

void Attribut(AnsiString& zeile, std::string_view name, int32_t wert) {
    zeile += ' ';
    zeile += name;
    zeile += "=\"";
    zeile += std::to_string(wert);
    zeile += '"';
}

// Writes wert as it stands, without escaping, so it may only be given text free of markup
// characters, such as the numbers and fixed words LayoutText passes.
void ElementZeile(AnsiString& out, std::string_view einzug, std::string_view name, std::string_view wert) {
    out += einzug;
    out += '<';
    out += name;
    out += '>';
    out += wert;
    out += "</";
    out += name;
    out += '>';
    out += kZeilenende;
}

}  // namespace

AnsiString ObjektZeile(const TFormularObjekt& o, size_t nummer) {
    // The number goes into both the opening and the closing tag, which must agree for the XML to
    // be well-formed: 3 gives "<Objekt3 ...></Objekt3>".
    const std::string n = std::to_string(nummer);
    AnsiString zeile = "      <Objekt" + n;
    Attribut(zeile, "Bereich", o.Bereich);
    Attribut(zeile, "Typ", o.Typ);
    Attribut(zeile, "X", o.X);
    Attribut(zeile, "Y", o.Y);
    Attribut(zeile, "Height", o.Height);
    Attribut(zeile, "Width", o.Width);
    if (o.Typ == otBild) {
        Attribut(zeile, "ImagePath", o.ImagePath);
    } else {
        Attribut(zeile, "LinienFarbe", o.LinienFarbe);
        Attribut(zeile, "FuellFarbe", o.FuellFarbe);
    }
    if (o.Typ == otTextfeld) {
        Attribut(zeile, "Align", o.Align);
        Attribut(zeile, "Text", o.Text);
        Attribut(zeile, "FontName", o.FontName);
        Attribut(zeile, "FontStyle", FontStyleText(o.FontStyle));
        Attribut(zeile, "FontSize", o.FontSize);
    }
    Attribut(zeile, "TabStop", o.TabStop);
    zeile += "></Objekt" + n + ">";
    zeile += kZeilenende;
    return zeile;
}

AnsiString LayoutText(const TFormularModell& modell, std::string_view name) {
    AnsiString out;
    // Only an estimate that spares reallocations: 10 objects reserve 4096 + 2560 = 6656 bytes, and
    // longer text still fits.
    out.reserve(4096 + modell.Objekte.size() * 256);
    out += "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>";
    out += kZeilenende;
    out += "<Formular";
    Attribut(out, "Name", name);
    out += '>';
    out += kZeilenende;
    ElementZeile(out, "  ", "Version", "005");
    out += "  <Allgemein>";
    out += kZeilenende;
    for (const TAllgemeinSlot& slot : kAllgemeinSlotTabelle) {
        // A slot without a member pointer is the orientation, written as a word; the others point
        // to an integer in Allgemein.
        const std::string wert = slot.Feld == nullptr ? (modell.Allgemein.Querformat ? "poLandscape" : "poPortrait")
                                                      : std::to_string(modell.Allgemein.*slot.Feld);
        ElementZeile(out, "    ", slot.Element, wert);
    }
    out += "  </Allgemein>";
    out += kZeilenende;
    out += "  <Objekte>";
    out += kZeilenende;
    for (size_t i = 0; i < modell.Objekte.size(); ++i) {
        const TFormularObjekt& objekt = modell.Objekte[i];
        if (objekt.Typ <= otUnbenutzt || objekt.Bereich == kLangtext) continue;
        // i counts skipped objects too: if the first object is left out, the next one is still
        // written as Objekt2.
        out += ObjektZeile(objekt, i + 1);
    }
    out += "  </Objekte>";
    out += kZeilenende;
    out += "</Formular>";
    out += kZeilenende;
    return out;
}

AnsiString LayoutDateiname(std::string_view gewaehlt) {
    AnsiString ergebnis(gewaehlt);
    // Only the part after the last folder is searched, so ".frmx" in a folder's name does not
    // count: "alt.frmx/Brief" becomes "alt.frmx/Brief.frmx".
    if (FrmxPosition(OhneOrdner(gewaehlt)) == std::string_view::npos) ergebnis += kFrmx;
    return ergebnis;
}

bool LayoutSpeichern(TFormularModell& modell, const AnsiString& pfad, TLayoutMeldung& meldung) {
    const AnsiString ziel = LayoutDateiname(pfad);
    // Name and text frames are set on the copy, and before LayoutText, which writes both. A failed
    // write therefore leaves the caller's model unchanged.
    TFormularModell neu = modell;
    neu.Name = AnsiString(OhneOrdner(ziel));
    TextrahmenAbleiten(neu.Objekte, neu.Allgemein, true);
    if (!LayoutDateiSchreiben(ziel, LayoutText(neu, neu.Name), meldung)) return false;
    modell = std::move(neu);
    return true;
}

}  // namespace print
