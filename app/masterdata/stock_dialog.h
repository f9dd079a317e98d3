#pragma once
// "Lagerführung": receipts, issues and opening stock of one article, and
// its movement list (editable; a changed movement does not touch the
// stock).
//
// A booking appends the movement and changes the article's Bestand, EK and
// EKSchnitt in one transaction: a failure leaves both as they were and
// shows the engine's error. The average of a receipt is
// (B x A + M x P) / (B + M) (old stock B, old average A, quantity M, price
// P), exact and rounded once to four places; an opening stock replaces the
// stock by M and averages the same way with the old stock; where B + M is
// 0 the average stays.

#include <QDialog>
#include <QModelIndex>
#include <QStyleOptionViewItem>

#include <functional>
#include <memory>

#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"
#include "platform/ui/number_edit.h"

namespace Ui {
class TFLagerfuehrung;
}

namespace shell {
class TFormHaupt;
}

namespace ui {
class TDBGrid;
class TFieldBinding;
}  // namespace ui

namespace masterdata {

using rtl::AnsiString;
using rtl::Currency;

enum class TBuchungsart { Zugang, Abgang, Anfangsbestand };

struct TLagerstand {
    Currency Bestand, EK, EKSchnitt;
};

// The article's stock after a booking of menge at preis.
TLagerstand Lagerstand(TBuchungsart art, const TLagerstand& alt, Currency menge, Currency preis);

// A booking that makes no sense is asked about first ("Frage ...", Yes and
// No): a negative quantity (quantities are entered positive, the kind
// gives the direction), and a receipt or opening stock at price 0 that
// would overwrite a real EK. False when the user says No: nothing is
// booked.
bool Nachgefragt(TBuchungsart art, const TLagerstand& alt, Currency menge, Currency preis);

class TFLagerfuehrung : public QDialog {
    Q_OBJECT
public:
    explicit TFLagerfuehrung(shell::TFormHaupt* haupt);
    ~TFLagerfuehrung() override;
    Ui::TFLagerfuehrung& Controls() { return *ui; }

    // The article table standing on the article to book (set before the
    // dialog is shown: the card's list or the goods receipt's table).
    void ArtikelSetzen(dac::TZadTable& artikel);

    dac::TZadQuery Lbw{nullptr};
    db::TDataSource DSLbw{nullptr};
    db::TDataSource DSArtikel{nullptr};
    dac::TZadTable TblLbw{nullptr};

    void FormShow();
    void FormClose();
    // True when booked.
    bool SBBuchenClick();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BewegungenLesen();

    std::unique_ptr<Ui::TFLagerfuehrung> ui;
    shell::TFormHaupt& haupt_;
    dac::TZadTable* artikel_ = nullptr;
    std::unique_ptr<::ui::TFieldBinding> bestand_;
    // Menge and EK, read as typed (owned by their edits).
    ::ui::TZahlfeld* menge_ = nullptr;
    ::ui::TZahlfeld* ek_ = nullptr;
    AnsiString nummer_, bezeichnung_;
    bool offen_ = false;
};

// A grid cell edited in place goes into the field of its column and is
// posted at once; faerben, when given, sets a cell's colours.
using TZellenFarbe = std::function<void(QStyleOptionViewItem& option, const QModelIndex& index)>;
void ZellenSchreibenLassen(::ui::TDBGrid& grid, TZellenFarbe faerben = {});

}  // namespace masterdata
