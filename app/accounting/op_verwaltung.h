#pragma once
// "OP - Verwaltung": every open item of the client on two pages, customers'
// ("Debitoren") and suppliers' ("Kreditoren"), each with a posting panel
// that posts on the grid's row through OPBuchen, and a third page
// ("Ausbuchen") that writes off ranges of invoice and credit-note numbers as
// paid without journal rows.

#include <QDialog>

#include <memory>

#include "app/accounting/op_maske.h"
#include "engine/access/zad_query.h"
#include "platform/db/data_source.h"

namespace Ui {
class TFOPVerw;
}

namespace shell {
class TFormHaupt;
}

namespace accounting {

class TFOPVerw : public QDialog {
public:
    explicit TFOPVerw(shell::TFormHaupt* haupt);
    ~TFOPVerw() override;

    Ui::TFOPVerw& Controls() { return *ui; }

    dac::TZadQuery q1{nullptr}, q2{nullptr};
    db::TDataSource DataSource1{nullptr}, DataSource2{nullptr};

    void FormShow();
    void FormClose();
    void DataSource1DataChange();
    void DataSource2DataChange();
    void DebitorBerechnen() { debitor_->BetraegeBerechnen(); }
    void KreditorBerechnen() { kreditor_->BetraegeBerechnen(); }
    void DebitorAnzeigen() { debitor_->BetraegeAnzeigen(); }
    void KreditorAnzeigen() { kreditor_->BetraegeAnzeigen(); }
    void SBBuchenClick();
    void SBBuchen2Click();
    void SBausbuchenClick();
    // The cell painter of both grids.
    void ZelleZeichnen();

    TOPMaske& Debitor() { return *debitor_; }
    TOPMaske& Kreditor() { return *kreditor_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Lesen(dac::TZadQuery& q, const char* sql);
    // The page set up for the query's current row (a row change only).
    void Einrichten(dac::TZadQuery& q, TOPMaske& maske, TOPSeite seite, int seitenNummer, db::TBookmark& letzte);

    std::unique_ptr<Ui::TFOPVerw> ui;
    shell::TFormHaupt& haupt_;
    std::unique_ptr<TOPMaske> debitor_, kreditor_;
    db::TBookmark zeile1_, zeile2_;
    // A row of DBGrid2 was clicked since the list was read.
    bool kreditorGewaehlt_ = false;
};

}  // namespace accounting
