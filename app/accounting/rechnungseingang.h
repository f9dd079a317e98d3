#pragma once
// "Rechnungseingang": a supplier's invoice or credit note captured by its
// header only. The user types the supplier's own number, the dates and the
// net amount per tax code; the tax per code and the totals are computed and
// the document is stored as one open item of kind "S" (invoice) or "T"
// (credit note) with the next number of the shared incoming counter
// (Globals.LetztEingangNr).
//
// The document and the counter are written in one transaction under the
// number lock: two workstations never draw the same number, and a failure
// or a killed process leaves neither the row nor an advanced counter.

#include <QDialog>

#include <array>
#include <functional>
#include <memory>

#include "app/accounting/journal_summen.h"
#include "engine/access/zad_database.h"
#include "platform/db/dataset.h"
#include "platform/rtl/date_time.h"

class QLineEdit;
class QLabel;

namespace Ui {
class TFRechnungseingang;
}

namespace shell {
class TFormHaupt;
}

namespace ui {
class TZahlfeld;
}

namespace accounting {

// The amounts of a captured document.
struct TEingangsBetraege {
    std::array<Currency, kSteuercodes> Netto{};
    std::array<Currency, kSteuercodes> Ust{};
    std::array<Currency, kSteuercodes> Steuer{};
    Currency GesNetto, GesBrutto;
};

// A typed amount, read as typed (platform/rtl/number_input.h: "1.234,56",
// "12.50"), rounded to the cent; empty or unreadable text is 0.
Currency EingabeBetrag(const AnsiString& text);
// The tax of a net amount at a rate in percent, to the cent, halves away
// from zero, computed exactly.
Currency SteuerBetrag(Currency netto, Currency satz);
// Nets per code and rates of codes 1..9 (code 0 is tax-free whatever its
// rate): the document's taxes and totals.
TEingangsBetraege EingangBerechnen(const std::array<Currency, kSteuercodes>& netto,
                                   const std::array<Currency, kSteuercodes>& saetze);

// What the capture stores besides the amounts.
struct TEingangsbeleg {
    char DokArt = 'S';
    AnsiString KopfFeld1;
    int Lieferant = 0;
    AnsiString Kurzbez;
    double Skonto = 0;
    int SkontoTage = 0, NettoTage = 0;
    rtl::TDateTime Datum = 0, Leistungsdatum = 0, Druckdatum = 0;
    // The nets per code as typed; the taxes are computed at the rates
    // read in the transaction.
    std::array<Currency, kSteuercodes> Netto{};
};

// Stores the document with the next incoming number (numbers held already
// by an "S" or "T" are skipped) and advances the counter, all in one
// transaction; gives the number. Raises on any failure, nothing written.
int EingangsrechnungSpeichern(dac::TZadDatabase& db, const TEingangsbeleg& beleg);
// Called inside the transaction after the counter and the row, before the
// commit (for the crash tests); may throw.
extern std::function<void()> EingangsrechnungHaken;

class TFRechnungseingang : public QDialog {
    Q_OBJECT
public:
    explicit TFRechnungseingang(shell::TFormHaupt* haupt);
    ~TFRechnungseingang() override;
    Ui::TFRechnungseingang& Controls() { return *ui; }

    // The supplier in focus (the supplier card's Lieferanten1).
    db::TDataSet* Lieferant = nullptr;

    void FormShow();
    void SBBuchenClick();
    void FormClose();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    std::array<QLineEdit*, kSteuercodes> Betragsfelder() const;
    std::array<QLabel*, kSteuercodes> Namensfelder() const;

    std::unique_ptr<Ui::TFRechnungseingang> ui;
    shell::TFormHaupt& haupt_;
    // The amounts, read as typed (owned by their edits).
    std::array<ui::TZahlfeld*, kSteuercodes> zahlen_{};
};

}  // namespace accounting
