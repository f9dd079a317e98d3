/*
 * Turns the bytes of an older binary layout file into a layout model. FrmDateiImportieren reads
 * the file and hands its bytes to FrmImportieren, which checks the version, then reads the general
 * block and the object records one after another. Questions and messages go through dialoge.
 * Versions 002 and 003 are raised to 004 on the way, and damaged input gives a message and a fresh
 * result instead of a partly filled one.
 */
#include "app/print/frm_import.h"

#include <set>

#include "app/print/frm_format.h"
#include "app/print/layout_reader.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/ansi_literal.h"

namespace print {

using namespace rtl::literals;
using zad::TzfMemory;

namespace {

// A length byte beyond its field: the file is damaged.
struct Beschaedigt {};

// A view of the record at offset, without a copy, so the bytes must outlive it. It does not know
// where the data ends: the caller ensures that a whole record lies there.
class RecordLeser {
public:
    RecordLeser(std::string_view bytes, size_t offset) : daten_(bytes.data()), offset_(offset) {}

    int32_t Zahl(size_t feld) const { return TzfMemory::ReadInteger(daten_, offset_ + feld); }
    uint8_t Byte(size_t feld) const { return TzfMemory::ReadByte(daten_, offset_ + feld); }
    AnsiString Text(size_t feld, size_t max) const {
        const size_t laenge = Byte(feld);
        // A length of 70 in a field for 63 characters would pull in bytes of the next field, so it
        // ends the import.
        if (laenge > max) throw Beschaedigt{};
        return AnsiString(daten_ + offset_ + feld + 1, laenge);
    }

private:
    const char* daten_;
    size_t offset_;
};

TFormularObjekt ObjektLesen(const RecordLeser& r, bool mitTabStop) {
    TFormularObjekt o;
    o.Bereich = r.Text(frm::kBereichOffset, kBereichMax);
    o.Typ = r.Zahl(frm::kTypOffset);
    o.X = r.Zahl(frm::kXOffset);
    o.Y = r.Zahl(frm::kYOffset);
    o.Height = r.Zahl(frm::kHeightOffset);
    o.Width = r.Zahl(frm::kWidthOffset);
    o.ImagePath = r.Text(frm::kImagePathOffset, kImagePathMax);
    o.LinienFarbe = r.Zahl(frm::kLinienFarbeOffset);
    o.FuellFarbe = r.Zahl(frm::kFuellFarbeOffset);
    o.Align = r.Zahl(frm::kAlignOffset);
    o.Text = r.Text(frm::kTextOffset, kTextMax);
    o.FontName = r.Text(frm::kFontNameOffset, kFontNameMax);
    o.FontStyle = r.Byte(frm::kFontStyleOffset) & (fsBold | fsItalic | fsUnderline | fsStrikeOut);
    o.FontSize = r.Zahl(frm::kFontSizeOffset);
    // A 684-byte record ends at this offset; reading on would take bytes of the next record or run
    // past the data.
    o.TabStop = mitTabStop ? r.Zahl(frm::kTabStopOffset) : 0;
    return o;
}

// The table maps slot numbers to members; a slot without one is the landscape flag, of which a
// single byte counts. Slot 19, for example, lies at 4 + 19 * 4 = 80. Members whose slots are not
// read keep their values.
void AllgemeinLesen(std::string_view bytes, size_t slotAnzahl, TFormularAllgemein& allgemein) {
    for (size_t i = 0; i < slotAnzahl; ++i) {
        const size_t offset = frm::kAllgemeinOffset + i * frm::kSlotGroesse;
        const TAllgemeinSlot& slot = kAllgemeinSlotTabelle[i];
        if (slot.Feld == nullptr) {
            allgemein.Querformat = TzfMemory::ReadByte(bytes.data(), offset) != 0;
        } else {
            allgemein.*slot.Feld = TzfMemory::ReadInteger(bytes.data(), offset);
        }
    }
}

TLayoutMeldung FehlerMeldung(AnsiString text) { return {AnsiString(kFehlerCaption), std::move(text)}; }

}  // namespace

TFrmErgebnis FrmImportieren(std::string_view bytes, const AnsiString& name, const TFrmDialoge& dialoge) {
    TFrmErgebnis ergebnis;
    const auto beschaedigt = [&] {
        dialoge.Meldung(FehlerMeldung("Die Formulardatei " + name +
                                      AnsiString(" ist beschädigt und kann nicht importiert werden."_ansi)));
        return TFrmErgebnis{};
    };
    if (bytes.size() < frm::kVersionOffset + frm::kVersionLaenge ||
        TzfMemory::ReadByte(bytes.data(), frm::kVersionLaengeOffset) != frm::kVersionLaenge) {
        return beschaedigt();
    }
    const AnsiString version(bytes.substr(frm::kVersionOffset, frm::kVersionLaenge));
    if (version != "002" && version != "003" && version != "004") {
        dialoge.Meldung(FehlerMeldung("Formularversion: " + version + " kann nicht konvertiert werden."));
        return ergebnis;
    }

    TFormularModell& modell = ergebnis.Modell;
    modell.Name = name;
    modell.Version = version;
    modell.Allgemein = TFormularAllgemein{};
    size_t slotAnzahl = kAllgemeinSlots;
    if (version == "002") {
        if (!dialoge.Frage({AnsiString(kFehlerCaption),
                            "Alte Formularversion!\r\nSoll es an die aktuelle Version angepasst werden?"})) {
            // Declining is no error: the result keeps the name and version 002, with a default
            // general block and no objects.
            ergebnis.Status = TFrmStatus::Leer;
            return ergebnis;
        }
        slotAnzahl = frm::kAllgemeinSlots002;
    }
    const size_t recordsAb = frm::kAllgemeinOffset + slotAnzahl * frm::kSlotGroesse;
    // This also protects the record loop, where the unsigned bytes.size() - offset would wrap if
    // the records began past the end.
    if (bytes.size() < recordsAb) return beschaedigt();
    AllgemeinLesen(bytes, slotAnzahl, modell.Allgemein);
    if (version == "002") {
        modell.Allgemein.HoeheNettosumme = modell.Allgemein.HoeheSummenblock;
        modell.Allgemein.HoeheMWSt = 100;
        modell.Allgemein.HoeheBruttosumme = 100;
        ergebnis.Geaendert = true;
    }

    const bool alt = version != "004";
    if (alt) dialoge.Meldung({"Achtung ...", "Formularversion wird angepasst!"});
    const size_t groesse = alt ? frm::kRecordGroesse003 : frm::kRecordGroesse004;
    std::set<AnsiString> schluessel;
    try {
        // A version 003 file of 1580 bytes has records at 112 and 796; at 1480 only 100 bytes are
        // left, fewer than 684, and the loop ends.
        for (size_t offset = recordsAb; bytes.size() - offset >= groesse; offset += groesse) {
            TFormularObjekt objekt = ObjektLesen(RecordLeser(bytes, offset), !alt);
            // In the older versions only the first object with a given area, type and text is
            // kept; position and size are not compared. The key uses the area name before the
            // renaming below.
            if (alt && !schluessel.insert(objekt.Bereich + " ; " + std::to_string(objekt.Typ) + " ; " + objekt.Text)
                            .second) {
                continue;
            }
            if (objekt.Bereich == kSummenblock) objekt.Bereich = AnsiString(kNettosumme);
            modell.Objekte.push_back(std::move(objekt));
            // One object too many is enough to know, so the rest of a large file is not read.
            if (modell.Objekte.size() > static_cast<size_t>(kMaxObjekte)) break;
        }
    } catch (const Beschaedigt&) {
        return beschaedigt();
    }
    if (!ObjekteInKapazitaet(modell.Objekte)) {
        dialoge.Meldung(FehlerMeldung(AnsiString(kZuVieleObjekte)));
        return TFrmErgebnis{};
    }
    if (alt) modell.Version = "004";
    ergebnis.Status = TFrmStatus::Importiert;
    return ergebnis;
}

// The name without its folder becomes the layout's name and appears in messages. A file that is
// too large gets the same message as one with too many objects.
TFrmErgebnis FrmDateiImportieren(const AnsiString& pfad, const TFrmDialoge& dialoge) {
    const AnsiString name(OhneOrdner(pfad));
    AnsiString bytes;
    switch (DateiLesen(pfad, bytes)) {
        case TDateiStatus::Gelesen:
            return FrmImportieren(bytes, name, dialoge);
        case TDateiStatus::ZuGross:
            dialoge.Meldung(FehlerMeldung(AnsiString(kZuVieleObjekte)));
            break;
        case TDateiStatus::Fehlt:
        case TDateiStatus::Unlesbar:
            dialoge.Meldung(FehlerMeldung("Die Formulardatei " + name + " kann nicht gelesen werden."));
            break;
    }
    return TFrmErgebnis{};
}

}  // namespace print
