#pragma once
// The header of the document in the editor (one instance: DokKopf of the
// main form). Loading fills it from a Dokumente row, the header dialog and
// the new-document commands change it, saving writes it back.

#include <array>
#include <string_view>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace shell {

using rtl::AnsiString;

// Text of at most N characters: a longer value is cut on assignment.
template <size_t N>
class TKurztext {
public:
    TKurztext() = default;
    TKurztext(std::string_view text) : text_(text.substr(0, N)) {}  // NOLINT: cuts like an assignment
    TKurztext& operator=(std::string_view text) {
        text_.assign(text.substr(0, N));
        return *this;
    }
    operator const AnsiString&() const { return text_; }  // NOLINT
    const AnsiString& str() const { return text_; }
    bool empty() const { return text_.empty(); }
    bool operator==(std::string_view other) const { return text_ == other; }

private:
    AnsiString text_;
};

struct ThKnd {
    // Customer (supplier for purchase orders) number as text.
    TKurztext<7> Kundennummer;
    TKurztext<40> Name1, Name2, Ort, Kurzbez, Asp, Strasse;
    TKurztext<5> PLZ;
    TKurztext<50> KopfFeld1;
    // The document's tax rates in percent, one per tax code.
    std::array<rtl::Currency, 10> Steuer{};
    // "A", "B", "C", "G", "L", "R"; print kinds "F", "M", "N", "Z".
    char DokArt = 'R';
    // Saving appends a header row instead of updating the loaded one.
    bool Neu = false;
    // Negative for a draft.
    int Nummer = 0;
    AnsiString Zahlungsbedingungen;
    int SkontoTage = 0, NettoTage = 0;
    rtl::Currency Skonto;
    bool IstDauerrechnung = false;
    int Auftragsnummer = 0;
    rtl::TDateTime RechnungszeitraumVon = 0, RechnungszeitraumBis = 0, Leistungsdatum = 0;
    int VKNr = 0;
    // 1: position numbers typed by hand.
    int ManNum = 0;
    AnsiString FormularAngebot, FormularAuftrag, FormularLieferschein, FormularRechnung,
        FormularGutschrift;
    AnsiString Hinweis;
    AnsiString VortextAngebot, EndtextAngebot, VortextAuftrag, EndtextAuftrag, VortextLieferschein,
        EndtextLieferschein, VortextRechnung, EndtextRechnung, VortextGutschrift, EndtextGutschrift;
    bool Bruttorechnung = false;
    bool Steuerfrei = false;
    std::array<AnsiString, 6> Zusatz;  // Zusatz1 .. Zusatz6
    AnsiString Briefanrede;
    // The header row has PosAnker = 1: view only.
    bool Gesperrt = false;
    int LieferOrt = 0;
    AnsiString Bestellnummer, Bauvorhaben, Vertragsnummer, LeistungName, LeistungStrasse, LeistungPLZ,
        LeistungOrt, LeistungEMail, LeistungTelefon, StNr, UStID, LeitwegID;
};

}  // namespace shell
