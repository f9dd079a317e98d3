#pragma once
// "Zuschläge": the client's surcharges, discounts and rebates on a
// document's net total (name, printed text, value as percent or amount,
// tax code). Editing needs "J" at rights index 10; with "R" the list is
// read-only.

#include <QColor>
#include <QDialog>

#include <memory>
#include <optional>
#include <vector>

#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"
#include "platform/ui/db_controls.h"

namespace Ui {
class TFZuschlaege;
}

namespace shell {

class TFormHaupt;

inline constexpr int kRechtZuschlaege = 10;
inline constexpr const char* kNeuerZuschlag = "_neu";

// The background of a grid cell: every second row (the 2nd, 4th, ...)
// light blue from the second column on, silver where selected; the ID
// column grey; nothing for the others.
std::optional<QColor> ZuschlagZellfarbe(int row, int column, bool selected);

class TFZuschlaege : public QDialog {
    Q_OBJECT
public:
    explicit TFZuschlaege(TFormHaupt* haupt);
    ~TFZuschlaege() override;
    Ui::TFZuschlaege& Controls() { return *ui; }

    dac::TZadTable Zuschlaege{nullptr};
    db::TDataSource DataSource1{nullptr};

    void FormShow();
    void FormClose();
    void SBNeuClick();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TFormHaupt& haupt_;
    std::unique_ptr<Ui::TFZuschlaege> ui;
    std::vector<std::unique_ptr<ui::TFieldBinding>> bindungen_;
    bool offen_ = false;
};

// The menu's "Zuschläge": refused while a document is edited and with "N"
// at index 10; else the dialog.
void Zuschlaege1Click(TFormHaupt& haupt);
// The dialog without the checks.
void ZuschlaegeZeigen(TFormHaupt& haupt);

}  // namespace shell
