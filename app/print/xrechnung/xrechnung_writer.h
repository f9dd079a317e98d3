#pragma once
// The electronic invoice (UBL 2.1 "Invoice", German XRechnung rules) of one
// document, written from the values of the XRechnung form: no widgets here.
//
// Layout of the text: one element per line, three blanks per nesting level,
// the root at column 0; the line "PDFAnlage" (column 0, after the contract
// reference) marks where the attachments go at saving. Elements without
// content and groups without a child are left out. Amounts carry exactly
// two decimals ("100.00"), quantities, unit prices, factors and rates up to
// four with trailing zeros dropped ("12.5", "19").

#include <QString>

#include <array>
#include <optional>
#include <vector>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"

namespace xrechnung {

using rtl::AnsiString;
using rtl::Currency;

inline constexpr const char* kAnlagenMarke = "PDFAnlage";
inline constexpr const char* kCustomizationID =
    "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
inline constexpr const char* kProfileID = "urn:fdc:peppol.eu:2017:poacc:billing:01:1.0";
// The UBL 2.1 namespace names, which a receiver matches byte for byte.
inline constexpr const char* kUblInvoice = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
inline constexpr const char* kUblCac =
    "urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2";
inline constexpr const char* kUblCbc =
    "urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2";
// The saved file with its attachments may not grow beyond this.
inline constexpr qint64 kHoechstGroesse = 15LL * 1024 * 1024;

// One row of the position grid as it stands (columns 0..8 and 10); the long
// text already as plain text with its placeholders expanded.
struct TXRZeile {
    AnsiString PosNr, Bezeichnung, Menge, ME, EPreis, Rabatt, GPreis, SC, Langtext, PosArt;
};

// The identifiers a header template gives, and its comments.
struct TXRKopf {
    AnsiString UBLVersionID, CustomizationID, ProfileID;
    std::vector<AnsiString> Kommentare;
};

struct TXRechnungDaten {
    char DokArt = 'R';
    // The form's fields, as shown (dates "dd.MM.yyyy" or empty).
    AnsiString Name, Strasse, PLZ, Ort, Bestellnummer, Bauvorhaben, Vertragsnummer, KaeuferUStID,
        LeitwegID;
    AnsiString RechnungAnEMail;
    // The buyer's contact person and his e-mail.
    AnsiString KaeuferASPName, KaeuferASPMail;
    AnsiString VerkName, VerkStrasse, VerkPLZ, VerkOrt, VerkSteuerNr, VerkUStNr;
    AnsiString VerkASPName, VerkASPTel, VerkASPMail, VerkKtoName, VerkKtoIBAN, VerkKtoBIC;
    AnsiString RGNr, RGDat, RGFaellig, RGVon, RGBis;
    AnsiString LiefName, LiefStrasse, LiefPLZ, LiefOrt, LiefDat;
    // Opening, closing and payment-terms text as plain text, expanded.
    AnsiString Vortext, Endtext, Zahlungsbedingung;
    // The document's cash discount: percent and days (none while either is
    // 0); it goes along in the payment terms' note as the German rules
    // write it.
    Currency Skonto;
    int SkontoTage = 0;
    std::vector<TXRZeile> Zeilen;
    bool NullmengenAusblenden = true;
    int NKSRabatt = 2;
    // The document's rates and flags, and its sums as the editor made them.
    std::array<Currency, 10> Steuer{};
    bool Bruttorechnung = false;
    bool Steuerfrei = false;
    std::array<Currency, 10> Netto{}, Ust{};
    Currency GesNettoOR, GesNetto, GesBrutto;
    // The surcharge (negative: a discount), its base (the net of its code
    // before it), its percentage and its tax code.
    Currency ZuschlagWert, ZuschlagBasis, ZuschlagProzent;
    int ZuschlagSteuer = 0;
    AnsiString ZuschlagText;
    // A checked header template (KopfPruefen), when there is one.
    std::optional<TXRKopf> Kopf;
    // Date and time of the header comment.
    AnsiString Zeitstempel;
};

// The XML text, or the message that refuses it (caption "Fehler...").
struct TXRErgebnis {
    QString Xml;
    AnsiString Fehler;
    bool Ok() const { return Fehler.empty(); }
};

TXRErgebnis XRechnungErzeugen(const TXRechnungDaten& daten);

// What the file still lacks for the German rules, one line each (empty:
// nothing).
std::vector<AnsiString> XRechnungLuecken(const TXRechnungDaten& daten);

// A header template (Windows-1252, at most 64 KB): the start of a UBL
// Invoice up to its customisation identifiers. Empty when it is sound
// (kopf filled), else the message for the user.
AnsiString KopfPruefen(const AnsiString& text, TXRKopf& kopf);

// One attachment slot at saving.
struct TXRAnlage {
    AnsiString Dateiname;
    QByteArray Base64;
};

// The memo's text with the attachments in place of the last marker line
// (slot 3 first, then 2, then 1; anlagen in slot order, empty names
// skipped). Empty when the result is well-formed XML (ergebnis set),
// else the message.
AnsiString AnlagenEinfuegen(const QString& memo, const std::vector<TXRAnlage>& anlagen,
                            QByteArray& ergebnis);

// Writes the file whole or not at all (rtl::ReplaceFile: a temporary file
// renamed over the target after it reached the disk, a link at the target
// or on its way inside the data folder refused); empty when written, else
// the message with the reason.
AnsiString XRechnungDateiSchreiben(const QString& pfad, const QByteArray& inhalt);

// Trailing separators removed, each doubled separator made one (left to
// right), one leading separator removed: "Meier;;" -> "Meier".
AnsiString TrennerBereinigen(AnsiString text, char trenner);

// An amount with exactly two decimals; a quantity, price or rate with up
// to four, trailing zeros dropped. Decimal point, no thousands separator.
AnsiString Betrag(Currency x);
AnsiString Zahl(Currency x);

// A party's legal name from an address's two name lines: Name1, and Name2
// where it continues the name (a legal form such as "GmbH & Co. KG", a
// word in lower case, "&" or "und" at the seam), joined by a blank. A
// Name2 that is a name of its own ("Bauamt", "Meisterbetrieb") is left
// out.
AnsiString Firmenname(const AnsiString& name1, const AnsiString& name2);

// The UN/ECE Rec. 20 code of a unit as typed ("Std" HUR, "Stk" H87, "m²"
// MTK, ...): letter case, blanks around it and a closing "." do not
// count; a unit not known is "C62" (one).
AnsiString Einheitencode(const AnsiString& einheit);

// The cash discount's line of the payment terms' note:
// "#SKONTO#TAGE=7#PROZENT=2.00#"; empty when prozent or tage is not above 0.
AnsiString Skontozeile(Currency prozent, int tage);

// The MIME type of an attachment by its upper-cased extension; empty for
// another extension.
AnsiString MimeTyp(const AnsiString& dateiname);

}  // namespace xrechnung
