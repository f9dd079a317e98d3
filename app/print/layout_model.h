#pragma once
// The layout model ("Formular") that the layout editor, the document
// renderer and the print preview share.
//
// Units: every position, size, area height and frame value is an integer in
// tenths of a millimetre on an A4 page (2100 x 2970 portrait, 2970 x 2100
// landscape); X from the page's left edge, Y from the top of the object's
// area. Font sizes in points. Colours are Windows colour values 0x00BBGGRR
// held as int32. Texts are Windows-1252.
//
// Invariants kept by every reader and the binary import: at most
// kMaxObjekte objects in a layout and kMaxObjekteJeBereich in one area;
// strings no longer than their field (kBereichMax, kImagePathMax, kTextMax,
// kFontNameMax).

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/rtl/cp1252.h"

class QImage;

namespace print {

using rtl::AnsiString;

// Capacities: what the editor holds and writes, and so what every reader and
// the binary import take; a file with more is refused, never cut.
inline constexpr int kMaxObjekte = 511;
inline constexpr int kMaxObjekteJeBereich = 255;
// Entries of the position column table.
inline constexpr int kMAFelderAnzahl = 21;

// String fields: at most this many characters (the binary record keeps one
// length byte and the field in 64 or 256 bytes).
inline constexpr size_t kBereichMax = 63;
inline constexpr size_t kImagePathMax = 255;
inline constexpr size_t kTextMax = 255;
inline constexpr size_t kFontNameMax = 63;

// The 15 areas in the editor's order (its buttons SB0 to SB14).
inline constexpr int kBereichAnzahl = 15;
inline constexpr std::array<std::string_view, kBereichAnzahl> kBereiche = {
    "Kopf 1. Seite",   "Kopf ab Seite 2", "Vortext",     "Spaltenueberschrift", "Materialposition",
    "Langtext",        "Freier Text",     "Zwischensumme", "Nettosumme",        "MWSt",
    "Bruttosumme",     "Endtext",         "Fuss",        "Zahlungsbedingungen", "Wasserzeichen",
};
inline constexpr std::string_view kKopf1 = kBereiche[0];
inline constexpr std::string_view kKopf2 = kBereiche[1];
inline constexpr std::string_view kVortext = kBereiche[2];
inline constexpr std::string_view kSpaltenueberschrift = kBereiche[3];
inline constexpr std::string_view kMaterialposition = kBereiche[4];
inline constexpr std::string_view kLangtext = kBereiche[5];
inline constexpr std::string_view kFreierText = kBereiche[6];
inline constexpr std::string_view kZwischensumme = kBereiche[7];
inline constexpr std::string_view kNettosumme = kBereiche[8];
inline constexpr std::string_view kMWSt = kBereiche[9];
inline constexpr std::string_view kBruttosumme = kBereiche[10];
inline constexpr std::string_view kEndtext = kBereiche[11];
inline constexpr std::string_view kFuss = kBereiche[12];
inline constexpr std::string_view kZahlungsbedingungen = kBereiche[13];
inline constexpr std::string_view kWasserzeichen = kBereiche[14];
// The retired single sum block; every reader files its objects under
// "Nettosumme".
inline constexpr std::string_view kSummenblock = "Summenblock";

// TFormularObjekt::Typ.
enum TObjektTyp : int32_t {
    otUnbenutzt = 0,
    otBild = 1,
    otRechteck = 2,
    otEllipse = 3,
    otTextfeld = 4,
    otRichtext = 5,
};

// TFormularObjekt::FontStyle bits.
enum TFontStyleBit : uint8_t {
    fsBold = 1,
    fsItalic = 2,
    fsUnderline = 4,
    fsStrikeOut = 8,
};

// TFormularObjekt::Align.
enum TAusrichtung : int32_t { taLinks = 0, taMitte = 1, taRechts = 2 };

// One drawing object. Which fields a type uses: an image ImagePath, position
// and size; rectangle and ellipse position, size and both colours; a text
// field everything; a rich-text frame (5) marks where the document's own
// rich text goes in "Vortext", "Freier Text", "Endtext" and
// "Zahlungsbedingungen".
struct TFormularObjekt {
    AnsiString Bereich;
    int32_t Typ = otUnbenutzt;
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Height = 0;
    int32_t Width = 0;
    // The loaded picture of an image object, set by whoever draws it; never
    // read from or written to a file, and not compared.
    std::shared_ptr<const QImage> Bild;
    AnsiString ImagePath;
    int32_t LinienFarbe = 0;
    int32_t FuellFarbe = 0;
    int32_t Align = taLinks;
    AnsiString Text;
    AnsiString FontName;
    uint8_t FontStyle = 0;
    int32_t FontSize = 0;
    // Tab order of a "Materialposition" column in the position editor of the
    // preview page: -1 none, 0 to 20.
    int32_t TabStop = 0;

    // Every field but Bild.
    bool operator==(const TFormularObjekt& other) const;
};

// The general block: 27 slots in file order. Slot 19 is the landscape flag
// (element TPrinterOrientation, in the binary file the slot's first byte).
struct TFormularAllgemein {
    int32_t HoeheKopf1 = 1000;
    int32_t HoeheKopf2 = 500;
    int32_t HoeheSpaltenueberschrift = 100;
    int32_t HoeheMaterialposition = 100;
    int32_t HoeheFreierText = 100;
    int32_t HoeheVortext = 100;
    int32_t HoeheLangtext = 100;
    int32_t HoeheZwischensumme = 100;
    int32_t HoeheEndtext = 100;
    int32_t HoeheSummenblock = 100;
    int32_t HoeheFuss = 100;
    int32_t VortextBreite = 100;
    // Long-text mode: 0 description and long text, 1 long text replaces the
    // description, 2 long text suppressed.
    int32_t LangtextBreite = 100;
    int32_t FreiertextBreite = 100;
    int32_t EndtextBreite = 100;
    int32_t VortextLeft = 100;
    // Tab order of the long-text field in the preview page's position editor.
    int32_t LangtextLeft = 100;
    int32_t FreiertextLeft = 100;
    int32_t EndtextLeft = 0;
    bool Querformat = true;
    int32_t ZBBreite = 1000;
    int32_t ZBLeft = 1000;
    int32_t HoeheZahlungsbedingungen = 1000;
    int32_t HoeheWasserzeichen = 1000;
    int32_t HoeheNettosumme = 1000;
    int32_t HoeheMWSt = 1000;
    int32_t HoeheBruttosumme = 1000;

    bool operator==(const TFormularAllgemein&) const = default;
};

inline constexpr int kAllgemeinSlots = 27;
inline constexpr int kSlotQuerformat = 19;

// One slot of the general block: its element name, where it lies in the
// struct (null for slot 19) and the value a reader takes when the element is
// missing or no integer.
struct TAllgemeinSlot {
    std::string_view Element;
    int32_t TFormularAllgemein::*Feld;
    int32_t EditorVorgabe;
    int32_t DokumentVorgabe;
};
extern const std::array<TAllgemeinSlot, kAllgemeinSlots> kAllgemeinSlotTabelle;

// The block with the editor's defaults (HoeheLangtext 1000, EndtextLeft 100).
TFormularAllgemein EditorVorgaben();
// The block with the document reader's and the preview's defaults.
TFormularAllgemein DokumentVorgaben();

// The layout as each holder keeps it.
struct TFormularModell {
    // The editor keeps the file name with its extension, the main form the
    // name without.
    AnsiString Name;
    // Editor only: "005" read from XML, "004" after a binary import.
    AnsiString Version;
    TFormularAllgemein Allgemein;
    // Layout order; a later object is drawn over an earlier one.
    std::vector<TFormularObjekt> Objekte;

    bool operator==(const TFormularModell&) const = default;
};

// One entry of the position column table: where a position field prints.
struct TMAFelder {
    // The placeholder, from the text's first "@" to its last ("@Menge@");
    // empty for an unused entry.
    AnsiString Feld;
    int32_t Links = 0;
    int32_t Oben = 0;
    int32_t Rechts = 0;
    int32_t Unten = 0;
    int32_t Align = 0;
    AnsiString FontName;
    int32_t FontSize = 0;
    int32_t TabStop = 0;

    bool operator==(const TMAFelder&) const = default;
};

// The main form's layout: the model and what the document reader derives.
struct TDokumentFormular {
    TFormularModell Modell;
    std::array<TMAFelder, kMAFelderAnzahl> MAFelder;
    bool LangtextErsetzt = false;       // LangtextBreite = 1
    bool LangtextUnterdrueckt = false;  // LangtextBreite = 2
    int32_t LangtextTabOrder = 0;       // LangtextLeft
    bool BezeichnungImFormular = false; // a column holds "@Bezeichnung@"
    // The position editor of the preview page builds its edit fields anew;
    // set by every load, cleared by the position editor.
    bool PositionseditorNeuAufbauen = false;
};

// Whether the objects fit the capacities; the area counts follow the names
// as they stand.
bool ObjekteInKapazitaet(const std::vector<TFormularObjekt>& objekte);

// A string cut to at most n characters.
AnsiString Gekuerzt(std::string_view text, size_t n);

// The text frames of "Vortext", "Freier Text", "Endtext" and
// "Zahlungsbedingungen" taken from the rich-text objects: the last such
// object of an area sets its width and left. With zeroFirst the eight values
// start at 0 (an area without a frame keeps 0), as saving derives them.
void TextrahmenAbleiten(const std::vector<TFormularObjekt>& objekte, TFormularAllgemein& allgemein,
                        bool zeroFirst);

}  // namespace print
