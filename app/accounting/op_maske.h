#pragma once
// The controls of one posting panel and what they do: the two posting
// dialogs and both posting pages of the open-item administration are made
// of the same set (on the creditor page with the suffix 2).
//
// The panel keeps the item it was set up for, its booking kind and the
// three computed values; it writes nothing itself but hands the posting
// over (Buchung) for OPBuchen.

#include <QString>

#include <optional>
#include <vector>

#include "app/accounting/op_buchung.h"

class QCalendarWidget;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace ui {
class TZahlfeld;
}

namespace accounting {

class TOPMaske {
public:
    // The controls of the panel in form by their names plus suffix
    // ("" or "2"); the header panel and "Skonto %" only where the form has
    // them. Connects the panel's own handlers.
    TOPMaske(QWidget& form, const char* suffix);

    // Sets the panel up for the item; the header panel's caption only when
    // kopf.
    void Einrichten(const TOPPosten& p, TOPSeite seite, bool kopf);
    // Computes from the typed amounts; false (and the message) when either
    // does not read as a number, the values keep what they held.
    bool BetraegeBerechnen();
    void BetraegeAnzeigen();
    // While the payment is typed: the values follow it where it reads as a
    // number and stay where it does not (nothing is said at a key; the
    // amount is read when the field is left or booked).
    void ZahlbetragChange();
    void RestClick();
    void EdSkontoChange();
    void KalenderDblClick();
    // The posting the typed amounts make (they read as numbers).
    TOPBuchung Buchung(bool dokumentAendern) const;

    enum class TErgebnis { Gebucht, Nein, Eingabefehler, Fehler };
    // "Buchen": computes and posts through OPBuchen. On the customer side
    // first the question when the item is not settled (No: nothing is
    // written) and, for a recurring invoice, only the journal row. A
    // failure is shown once and nothing is written, the typed amounts
    // stay; an item another workstation has open for editing is refused as
    // its opening is. The posting goes on the amounts the panel showed: when
    // another workstation posted on the item meanwhile, the panel shows the
    // amounts stored now and, where the payment leaves some open on them,
    // asks again on either side (No: nothing is written).
    TErgebnis Buchen(dac::TZadDatabase& db, bool kundenseite);

    const TOPPosten& Posten() const { return posten_; }
    const TOPEinrichtung& Einrichtung() const { return einrichtung_; }
    const TOPBetraege& Betraege() const { return betraege_; }
    bool Eingerichtet() const { return eingerichtet_; }
    // No item: nothing to compute or post until the next set-up.
    void Leeren() { eingerichtet_ = false; }
    QLineEdit& ZahlbetragEdit() const { return *zahlbetrag_; }

private:
    // The item's amounts as stored now; the typed amounts computed on them.
    void Auffrischen(const TOPBetraege& jetzt, Currency gesBrutto);

    QLabel* kopf_;
    QLabel *brutto_, *offen_, *bez_, *bezSkonto_;
    QLineEdit *buchungstext_, *zahlbetrag_, *skontobetrag_, *edSkonto_, *buchungsdatum_;
    QPushButton* rest_;
    QCalendarWidget* kalender_;
    // Payment, discount and percentage read as typed (owned by their edits).
    std::vector<ui::TZahlfeld*> zahlen_;
    TOPPosten posten_;
    TOPEinrichtung einrichtung_;
    TOPBetraege betraege_;
    bool eingerichtet_ = false;
};

// "Eingabe fehlerhaft" ("Achtung!!!").
void EingabeFehlerhaft();

}  // namespace accounting
