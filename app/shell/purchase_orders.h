#pragma once
// "Lieferantenbestellungen erzeugen": a purchase order whose positions name
// several suppliers (grid column 14) is split into one new draft purchase
// order per supplier, each with that supplier's address and positions and
// its own sums. The open document stays as it is.
//
// The new orders take the draft numbers below the lowest one of kind "C"
// (-1 when there is none), in the order the suppliers first appear. All
// orders are written in one transaction: a failure leaves none and says
// so. A supplier number that is not in the supplier table is reported and
// skipped. The log window TFBestProt lists what was written.

#include <QDialog>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/shell/stock_booking.h"
#include "platform/rtl/currency.h"

namespace Ui {
class TFBestProt;
}

namespace shell {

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

// The sums of a document as the header row stores them.
struct TSummen {
    std::array<rtl::Currency, 10> Netto{};
    std::array<rtl::Currency, 10> Ust{};
    rtl::Currency GesNetto, GesBrutto;
};

// What the open purchase order gives its split orders.
struct TBestellung {
    char DokArt = 'C';
    std::vector<TGridZeile> Zeilen;
    int Auftragsnummer = 0;
    int ManNum = 0;
    int Projekt = 0;
    std::array<rtl::Currency, 10> Steuer{};
    rtl::Currency Skonto;
    int SkontoTage = 0, NettoTage = 0;
    AnsiString Zahlungsbedingungen, Formular;
    AnsiString RichVortext, RichEndtext, RichZB;
    bool Bruttorechnung = false, Steuerfrei = false;
    // The sums over the rows of one supplier (the editor's totals with its
    // supplier filter). Empty: LieferantenSummen.
    std::function<TSummen(const AnsiString& lieferant)> Summen;
    // Recomputes the open document's own sums afterwards.
    std::function<void()> SummenNeu;
};

// The net sums of the article rows of one supplier: line totals (column 6)
// per tax code (column 7) to the cent, tax by the document's rates, none
// when tax-free; gross documents take the totals as gross.
TSummen LieferantenSummen(const TBestellung& b, const AnsiString& lieferant);

// Called before each write with the table's name (tests make it throw).
extern std::function<void(const char* tabelle)> BestellungSchreibt;

void SBBestErzeugClick(TFormHaupt& haupt, const TBestellung& bestellung);

}  // namespace shell
