#pragma once
// What the XRechnung form takes from the document editor. The editor (the
// main form) sits above this folder; it gives the form its document through
// this interface, so the form knows nothing of the editor's classes.

#include "app/print/xrechnung/xrechnung_writer.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/date_time.h"

class QWidget;

namespace dac {
class TZadQuery;
}

namespace xrechnung {

// The editor's document header: what the form's fields start from.
struct TXRBeleg {
    char DokArt = 'R';
    AnsiString ReNr, ReDat;
    AnsiString Kundennummer;
    AnsiString Name1, Name2, Asp, Strasse, PLZ, Ort;
    rtl::TDateTime RechnungszeitraumVon = 0, RechnungszeitraumBis = 0, Leistungsdatum = 0;
    int SkontoTage = 0, NettoTage = 0;
    AnsiString Bestellnummer, Bauvorhaben, Vertragsnummer, UStID, LeitwegID;
    AnsiString LeistungName, LeistungStrasse, LeistungPLZ, LeistungOrt, LeistungTelefon,
        LeistungEMail;
};

class TXRechnungQuelle {
public:
    virtual ~TXRechnungQuelle() = default;

    // The window the form belongs to.
    virtual QWidget* Fenster() = 0;
    // The client whose document it is (its folder): the seller's fields
    // belong to it.
    virtual AnsiString Mandantenordner() const = 0;
    // The document's header as it stands now.
    virtual TXRBeleg Beleg() const = 0;
    // The document's part of the writer's values as it stands now: the
    // texts (plain, placeholders expanded), the cash discount, the grid
    // rows, rates, flags, sums and surcharge. The form's fields are left
    // alone.
    virtual void Dokumentwerte(TXRechnungDaten& daten) const = 0;
    // Where the header template is read from (the file may not exist).
    virtual AnsiString KopfVorlage() const = 0;
    // Lets the user choose a row of q (contact persons, delivery
    // addresses); true with q on the row chosen.
    virtual bool AnsprechpartnerAuswaehlen(dac::TZadQuery& q) = 0;
    virtual bool LieferadresseAuswaehlen(dac::TZadQuery& q) = 0;
    // Shows the header template's editor over parent; false when there is
    // no template to edit.
    virtual bool KopfBearbeiten(QWidget* parent) = 0;
};

}  // namespace xrechnung
