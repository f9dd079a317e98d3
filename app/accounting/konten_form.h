#pragma once
// "Konten": the chart of accounts in a grid with the current account's
// number, name, kind and tax code below it. Editing, "Neu" and the
// navigator need full access to the accounts (or an administrator); with
// "R" the accounts are only browsed. An account being edited is posted
// when the form closes.

#include <QColor>
#include <QDialog>

#include <memory>
#include <optional>
#include <vector>

#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"
#include "platform/ui/db_controls.h"

namespace Ui {
class TFKonten;
}

namespace shell {
class TFormHaupt;
}

namespace accounting {

// A grid cell's background: from the second column on, rows of an even
// record number (the 2nd, 4th, ...) $FFF5E7, or $C0C0C0 where exactly
// selected; the ID column silver; nothing for the others.
std::optional<QColor> KontenZellfarbe(int row, int column, bool selected);

class TFKonten : public QDialog {
    Q_OBJECT
public:
    explicit TFKonten(shell::TFormHaupt* haupt);
    ~TFKonten() override;
    Ui::TFKonten& Controls() { return *ui; }

    dac::TZadTable Konten{nullptr};
    db::TDataSource DataSource1{nullptr};

    void FormShow();
    void FormClose();
    void SBNeuClick();
    void SBDruckenClick();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    shell::TFormHaupt& haupt_;
    std::unique_ptr<Ui::TFKonten> ui;
    std::vector<std::unique_ptr<ui::TFieldBinding>> bindungen_;
    bool offen_ = false;
};

// The settings dialog's "Konten bearbeiten": refused while a document is
// edited and with "N" for the accounts; else the form.
void KontenBearbeiten(shell::TFormHaupt& haupt);

}  // namespace accounting
