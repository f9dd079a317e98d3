#pragma once
// The small dialogs around a customer: the notice shown when a document is
// started for a customer with a notice (stays on top, read only), and the
// two pick dialogs over a query of the caller (delivery addresses of the
// header dialog, contacts of the electronic-invoice form).
//
// Both pick dialogs report through AuswahlGetroffen: cleared when either is
// shown, set by a double click on a row, which also closes the dialog. The
// caller then reads the current row of its own query; closed any other way
// the flag stays false and the caller takes nothing.

#include <QDialog>

#include <memory>

#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"

namespace Ui {
class TFKundenhinweis;
class TFLiefAdrWahl;
class TFASPWahl;
}  // namespace Ui

namespace dac {
class TZadQuery;
}

namespace shell {
class TFormHaupt;
}

namespace ui {
class TDBGrid;
}

namespace masterdata {

// Whether the last pick dialog ended with a double-clicked row.
extern bool AuswahlGetroffen;

class TFKundenhinweis : public QDialog {
    Q_OBJECT
public:
    explicit TFKundenhinweis(QWidget* parent);
    ~TFKundenhinweis() override;
    Ui::TFKundenhinweis& Controls() { return *ui; }

private:
    std::unique_ptr<Ui::TFKundenhinweis> ui;
};

// A grid over the caller's dataset; a double click picks its row.
class TPickDialog : public QDialog {
    Q_OBJECT
public:
    explicit TPickDialog(QWidget* parent);
    ~TPickDialog() override;

    // The dataset whose rows are offered (null: none).
    void Anzeigen(db::TDataSet* daten);
    void FormShow();
    void DBGrid1DblClick();

protected:
    // Called by the subclass once its form is set up.
    void Verbinden(ui::TDBGrid& grid);
    void showEvent(QShowEvent* event) override;

private:
    ui::TDBGrid* grid_ = nullptr;
    db::TDataSource DataSource1{nullptr};
};

class TFLiefAdrWahl : public TPickDialog {
    Q_OBJECT
public:
    explicit TFLiefAdrWahl(QWidget* parent);
    ~TFLiefAdrWahl() override;
    Ui::TFLiefAdrWahl& Controls() { return *ui; }

private:
    std::unique_ptr<Ui::TFLiefAdrWahl> ui;
};

class TFASPWahl : public TPickDialog {
    Q_OBJECT
public:
    explicit TFASPWahl(QWidget* parent);
    ~TFASPWahl() override;
    Ui::TFASPWahl& Controls() { return *ui; }

private:
    std::unique_ptr<Ui::TFASPWahl> ui;
};

// The editor's services: the notice (modal) and the two pickers over the
// caller's open query (true: a row was picked and is current in q).
void HinweisZeigen(shell::TFormHaupt& haupt, const rtl::AnsiString& text);
bool LieferadresseAuswaehlen(shell::TFormHaupt& haupt, dac::TZadQuery& q);
bool AnsprechpartnerAuswaehlen(shell::TFormHaupt& haupt, dac::TZadQuery& q);

}  // namespace masterdata
