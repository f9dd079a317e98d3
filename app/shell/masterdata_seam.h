#pragma once
// What the document editor asks of the master-data forms: choose a
// customer or a supplier (OK leaves the chosen row current in the main
// form's Kunden or Lieferanten table), show a customer's hint, and the
// layouts' and position dialogs' parts of a new document. The subsystems
// that own those forms install them here; until then a plain choice
// (TFAuswahl) and a read-only memo serve, and the rest does nothing.

#include <functional>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"

namespace dac {
class TZadQuery;
}

namespace shell {

class TFormHaupt;

struct TEditorDienste {
    std::function<bool(TFormHaupt&)> KundeAuswaehlen;
    std::function<bool(TFormHaupt&)> LieferantAuswaehlen;
    std::function<void(TFormHaupt&, const rtl::AnsiString& text)> HinweisZeigen;
    // Expands the customer's extra lines in a pre-text (layouts).
    std::function<void(rtl::AnsiString& rtf)> KundenzusatzEinfuegen;
    // The new-position dialog for the current row (position commands).
    std::function<void(TFormHaupt&)> PositionEinfuegen;
    // The take-over question of a conversion or copy: whether pre-text and
    // end text stay; true in kundeGewechselt when the user chose another
    // customer (then current in Kunden). Empty: the main form's TFVorEndUeb.
    std::function<void(TFormHaupt&, bool& vortext, bool& endtext, bool& kundeGewechselt)> VorEndUebernahme;
    // Pickers over an open query of Ansprechpartner or Lieferadressen rows:
    // true when the user chose a row, which is then current in the query.
    // Empty: nothing is chosen.
    std::function<bool(TFormHaupt&, dac::TZadQuery& q)> AnsprechpartnerAuswaehlen;
    std::function<bool(TFormHaupt&, dac::TZadQuery& q)> LieferadresseAuswaehlen;
    // The project card's sums of its last load (invoices, costs) for the
    // cost placeholders of a printed project. Empty: both 0.
    std::function<void(rtl::Currency& rechnungen, rtl::Currency& kosten)> ProjektSummen;
    // The document picker: the chosen document goes to project
    // AktProjektnummer; true when one was assigned. Empty: nothing happens.
    std::function<bool(TFormHaupt&)> DokumentZuProjektWaehlen;
};

// The services in use (one per process).
TEditorDienste& EditorDienste();

}  // namespace shell
