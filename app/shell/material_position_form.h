#pragma once
// TFMaterialposition: one material line ("MA", "AL", "EV") with its long
// text, prices, supplier, extra fields and dimension chain. The caller
// loads a grid row (ZeileLaden), shows the dialog and on OK writes the
// controls back (ZeileSchreiben); the dialog itself only collects values.

#include <QDialog>

#include <memory>

#include "app/shell/position_grid.h"
#include "platform/ui/number_edit.h"

namespace Ui {
class TFMaterialposition;
}

namespace shell {

class TFormHaupt;

class TFMaterialposition : public QDialog {
    Q_OBJECT
public:
    explicit TFMaterialposition(TFormHaupt* haupt);
    ~TFMaterialposition() override;
    Ui::TFMaterialposition& Controls() { return *ui; }

    // The row's columns into the controls; the position number is editable
    // only with manual numbering (else read-only on silver).
    void ZeileLaden(const TPositionGrid& grid, int row, bool manNum);
    // The controls back into the row: columns 0..7, 8 (the editor's RTF),
    // 9, 11..20, and the kind "EV", "AL" or "MA" from the check boxes.
    void ZeileSchreiben(TPositionGrid& grid, int row) const;
    // The dimension chain (column 13).
    AnsiString Masskette;

    void FormShow();
    // "Maßkette erfassen": TFMasskette, then the quantity from the chain.
    void SBMassketteClick();
    void SBLieferantClick();
    void SBTextbausteinClick();

    // OK only with quantity, price and discount read as the row takes them.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TFormHaupt& haupt_;
    std::unique_ptr<Ui::TFMaterialposition> ui;
    // Quantity, unit price and discount, read as the grid's cells are
    // (owned by their edits).
    ui::TZahlfeld* menge_ = nullptr;
    ui::TZahlfeld* preis_ = nullptr;
    ui::TZahlfeld* rabatt_ = nullptr;
};

}  // namespace shell
