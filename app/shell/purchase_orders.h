#pragma once
// "Lieferantenbestellungen erzeugen": a purchase order whose positions name
// several suppliers (grid column 14) is split into one new draft purchase
// order per supplier, each with that supplier's address and positions and
// its own sums. The open document stays as it is.
//
// The new orders take the draft numbers below the lowest one of kind "C"
// (-1 when there is none), in the order the suppliers first appear. All
// orders are written in one transaction under the numbering lock (no other
// workstation takes a draft number meanwhile): a failure leaves none and
// says so. A supplier number that is not in the supplier table is reported and
// skipped. The log window TFBestProt lists what was written.

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

#include "app/shell/document_totals.h"
#include "app/shell/position_grid.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"

namespace Ui {
class TFBestProt;
}

namespace shell {

using rtl::AnsiString;

class TFormHaupt;

class TFBestProt : public QDialog {
    Q_OBJECT
public:
    explicit TFBestProt(TFormHaupt* haupt);
    ~TFBestProt() override;
    Ui::TFBestProt& Controls() { return *ui; }

private:
    std::unique_ptr<Ui::TFBestProt> ui;
};

// What the open purchase order gives its split orders.
struct TBestellung {
    char DokArt = 'C';
    TPositionGrid Zeilen;
    int Auftragsnummer = 0;
    int ManNum = 0;
    int Projekt = 0;
    // The document's rates, gross and tax-free flags and surcharge: the
    // sums of each order are the editor's sums over its supplier's rows.
    TSummenVorgaben Vorgaben;
    TPositionsRechnung Rechnung;
    rtl::Currency Skonto;
    int SkontoTage = 0, NettoTage = 0;
    AnsiString Zahlungsbedingungen, Formular;
    AnsiString RichVortext, RichEndtext, RichZB;
    // Recomputes the open document's own sums afterwards.
    std::function<void()> SummenNeu;
};

// Called before each write with the table's name (tests make it throw).
extern std::function<void(const char* tabelle)> BestellungSchreibt;

void SBBestErzeugClick(TFormHaupt& haupt, const TBestellung& bestellung);

}  // namespace shell
