#pragma once
// "Kundenauswahl": the customer choice of the editor's new documents, the
// header dialog and the project card, over the main form's table Kunden.
// OK (or a double click) leaves the chosen customer current in Kunden.
//
// The search column positions on its index ("Nummer", "Bezeichnung",
// "Strasse", "Ort", "PLZ"); with "Bezeichnung filtern" the text filters the
// short names, whatever column is chosen. Closing stores the column as the
// user's SortierungKunden.

#include <QDialog>

#include <memory>

#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"

namespace Ui {
class TFKundenauswahl;
}

namespace shell {
class TFormHaupt;
}

namespace masterdata {

class TFKundenauswahl : public QDialog {
    Q_OBJECT
public:
    explicit TFKundenauswahl(shell::TFormHaupt* haupt);
    ~TFKundenauswahl() override;

    Ui::TFKundenauswahl& Controls() { return *ui; }

    void FormShow();
    void FormClose();
    void SuchbegriffChange();
    void CBfilternClick();
    void ComboBox1Change();
    void DBGrid1DblClick();
    // Index of the column: KKurzBez, KNummer, KStrasse, KOrt, else KPLZ.
    void IndexWaehlen();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Zuruecksetzen();
    std::unique_ptr<Ui::TFKundenauswahl> ui;
    shell::TFormHaupt& haupt_;
    db::TDataSource DataSource1{nullptr};
    bool bereit_ = false;
    bool offen_ = false;
};

// The editor's customer choice: the picker over the main form's Kunden;
// true on OK.
bool KundeAuswaehlen(shell::TFormHaupt& haupt);

}  // namespace masterdata
