/*
 * Swaps one area's objects in a stored layout for those of the model in memory. The old file is
 * read whole and copied line by line into a new text, with the area's lines left out and the new
 * ones put in once. That text is parsed as a check before it is written, so every refusal comes
 * before the file is touched.
 */
#include "app/print/area_replacement.h"

#include "app/print/layout_reader.h"
#include "app/print/layout_writer.h"

namespace print {

AnsiString BereichObjekteSchreiben(const TFormularModell& modell, std::string_view bereich) {
    AnsiString zeilen;
    for (size_t i = 0; i < modell.Objekte.size(); ++i) {
        const TFormularObjekt& objekt = modell.Objekte[i];
        // The number is the position in the whole layout, so skipped objects leave gaps: matches
        // at indexes 1 and 4 are written as 2 and 5.
        if (objekt.Typ > otUnbenutzt && objekt.Bereich == bereich) zeilen += ObjektZeile(objekt, i + 1);
    }
    return zeilen;
}

TErsetzStatus BereichErsetzen(const AnsiString& zielPfad, const TFormularModell& modell, std::string_view bereich,
                              TLayoutMeldung& meldung) {
    // Only the file name is tested, so a folder with ".frmx" in its name does not count.
    if (FrmxPosition(OhneOrdner(zielPfad)) == AnsiString::npos) {
        return TErsetzStatus::Uebergangen;
    }
    AnsiString alt;
    const TDateiStatus status = DateiLesen(zielPfad, alt);
    if (status == TDateiStatus::Fehlt) {
        meldung = FehltMeldung(zielPfad);
        return TErsetzStatus::Fehler;
    }
    if (status != TDateiStatus::Gelesen) {
        meldung = LeseFehlerMeldung(zielPfad, status);
        return TErsetzStatus::Fehler;
    }

    // Built with the escaping of an attribute value, and the closing quote keeps an area from
    // matching a longer name that begins the same way.
    const AnsiString bereichsZeile = "Bereich=\"" + XmlAttributwert(bereich) + "\"";
    const AnsiString objekte = BereichObjekteSchreiben(modell, bereich);
    AnsiString neu;
    neu.reserve(alt.size() + objekte.size());
    bool geschrieben = false;
    size_t anfang = 0;
    while (anfang < alt.size()) {
        size_t ende = alt.find('\n', anfang);
        // A last line without a line feed runs to the end of the text and still gets CR LF in the
        // copy.
        const size_t naechste = ende == AnsiString::npos ? alt.size() : ende + 1;
        if (ende == AnsiString::npos) ende = alt.size();
        if (ende > anfang && alt[ende - 1] == '\r') --ende;
        const std::string_view zeile(alt.data() + anfang, ende - anfang);
        anfang = naechste;
        const bool istBereich = zeile.find(bereichsZeile) != std::string_view::npos;
        // Whichever comes first decides the place. If the model has no objects in the area,
        // nothing is inserted but the old lines still go, which empties the area.
        if (!geschrieben && (istBereich || zeile.find("</Objekte>") != std::string_view::npos)) {
            neu += objekte;
            geschrieben = true;
        }
        if (istBereich) continue;
        neu += zeile;
        neu += "\r\n";
    }
    if (!geschrieben) {
        meldung = {AnsiString(kFehlerCaption), "Bereich konnte nicht ersetzt werden!"};
        return TErsetzStatus::Fehler;
    }
    const TLeseErgebnis pruefung = LayoutLesen(neu, zielPfad, TLeseArt::Editor);
    // Only too many objects stops the replacement here; other findings of the reader do not.
    if (pruefung.Status == TLeseStatus::Fehlerhaft && pruefung.Meldung.Text == kZuVieleObjekte) {
        meldung = pruefung.Meldung;
        return TErsetzStatus::Fehler;
    }
    return LayoutDateiSchreiben(zielPfad, neu, meldung) ? TErsetzStatus::Ersetzt : TErsetzStatus::Fehler;
}

}  // namespace print
