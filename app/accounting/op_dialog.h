#pragma once
// The two posting dialogs: "OP ausbuchen" (TFOPBearbeiten) for a customer's
// invoice or credit note and "Eingangsrechnung ausbuchen" (TFREBuchen) for
// a supplier's. Each works on the current row of the calling card's
// open-item query (Posten), is shown modally once per item and posts with
// "Buchen" through OPBuchen, so the item's row and its journal row are
// written together or not at all. The close box writes nothing.

#include <QDialog>

#include <memory>

#include "app/accounting/op_maske.h"

namespace Ui {
class TFOPBearbeiten;
class TFREBuchen;
}  // namespace Ui

namespace shell {
class TFormHaupt;
}

namespace accounting {

class TOPDialog : public QDialog {
public:
    // The card's open-item query; its current row is the item.
    db::TDataSet* Posten = nullptr;

    void FormShow();
    void BBuchenClick();
    TOPMaske& Maske() { return *maske_; }

protected:
    TOPDialog(shell::TFormHaupt* haupt, TOPSeite seite);
    ~TOPDialog() override;
    // After the controls exist.
    void Verbinden();
    void showEvent(QShowEvent* event) override;

private:
    shell::TFormHaupt& haupt_;
    TOPSeite seite_;
    std::unique_ptr<TOPMaske> maske_;
};

class TFOPBearbeiten : public TOPDialog {
public:
    explicit TFOPBearbeiten(shell::TFormHaupt* haupt);
    ~TFOPBearbeiten() override;

private:
    std::unique_ptr<Ui::TFOPBearbeiten> ui;
};

class TFREBuchen : public TOPDialog {
public:
    explicit TFREBuchen(shell::TFormHaupt* haupt);
    ~TFREBuchen() override;

private:
    std::unique_ptr<Ui::TFREBuchen> ui;
};

// Shows the supplier dialog for the current row of the supplier card's
// open-item query.
void EingangsrechnungAusbuchen(shell::TFormHaupt& haupt, db::TDataSet& opTable);

}  // namespace accounting
