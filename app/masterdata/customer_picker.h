#pragma once
// "Kundenauswahl" and "Lieferantenauswahl": the customer and supplier
// choices of the editor (new documents, the header dialog, purchase
// orders) over the main form's Kunden or Lieferanten table. OK (or a double
// click) leaves the chosen row current in that table.
//
// The search column positions on its index; with "Bezeichnung filtern" the
// text filters the short names, whatever column is chosen. Closing stores
// the column as the user's preference.

#include <QDialog>

#include <memory>
#include <vector>

#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"

namespace Ui {
class TFKundenauswahl;
class TFLieferantenauswahl;
}  // namespace Ui

namespace shell {
class TFormHaupt;
}

namespace ui {
class TDBGrid;
}

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace masterdata {

// The picker's behaviour over one table; the form has the widgets
// Suchbegriff, ComboBox1, CBfiltern, DBGrid1, BitBtn1 (OK) and BitBtn2.
class TStammAuswahl : public QDialog {
    Q_OBJECT
public:
    struct TArt {
        dac::TZadTable* Tabelle;
        rtl::AnsiString* Sortierung;
        // Column -> index; the last one serves any other column.
        std::vector<std::pair<rtl::AnsiString, rtl::AnsiString>> Indizes;
        rtl::AnsiString KurzIndex;
        // The filter keeps blanks of the text instead of "%".
        bool LeerzeichenBehalten = false;
    };

    void FormShow();
    void FormClose();
    void SuchbegriffChange();
    void CBfilternClick();
    void ComboBox1Change();
    void DBGrid1DblClick();
    void IndexWaehlen();

    void done(int result) override;

protected:
    TStammAuswahl(QWidget* parent, TArt art);
    // After setupUi: finds and connects the widgets.
    void Einrichten();
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Zuruecksetzen();
    TArt art_;
    QLineEdit* suchbegriff_ = nullptr;
    QComboBox* spalte_ = nullptr;
    QCheckBox* filtern_ = nullptr;
    ui::TDBGrid* grid_ = nullptr;
    db::TDataSource DataSource1{nullptr};
    bool bereit_ = false;
    bool offen_ = false;
};

class TFKundenauswahl : public TStammAuswahl {
    Q_OBJECT
public:
    explicit TFKundenauswahl(shell::TFormHaupt* haupt);
    ~TFKundenauswahl() override;
    Ui::TFKundenauswahl& Controls() { return *ui; }

private:
    std::unique_ptr<Ui::TFKundenauswahl> ui;
};

class TFLieferantenauswahl : public TStammAuswahl {
    Q_OBJECT
public:
    explicit TFLieferantenauswahl(shell::TFormHaupt* haupt);
    ~TFLieferantenauswahl() override;
    Ui::TFLieferantenauswahl& Controls() { return *ui; }

private:
    std::unique_ptr<Ui::TFLieferantenauswahl> ui;
};

// The editor's customer and supplier choices; true on OK.
bool KundeAuswaehlen(shell::TFormHaupt& haupt);
bool LieferantAuswaehlen(shell::TFormHaupt& haupt);

}  // namespace masterdata
