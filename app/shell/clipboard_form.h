#pragma once
// TFZwischenablage ("Zwischenablage"): a stay-on-top window whose grid
// holds copied position rows (21 cells each, 15 of them shown). A row is
// dragged with the left mouse button and dropped on another row: it moves
// there, the rows between shift by one; dropped below the last row it goes
// to the end, dropped outside the grid nothing happens.

#include <QDialog>

#include <memory>

#include "app/shell/position_grid.h"

namespace Ui {
class TFZwischenablage;
}

namespace shell {

class TFormHaupt;

class TFZwischenablage : public QDialog {
    Q_OBJECT
public:
    explicit TFZwischenablage(TFormHaupt* haupt);
    ~TFZwischenablage() override;
    Ui::TFZwischenablage& Controls() { return *ui; }

    // The grid's rows (edits included) and their replacement.
    TPositionGrid Zeilen() const;
    void SetZeilen(const TPositionGrid& zeilen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Verschieben(int von, int nach);

    std::unique_ptr<Ui::TFZwischenablage> ui;
    // The row the drag started on; -1 for none.
    int ziehZeile_ = -1;
};

}  // namespace shell
