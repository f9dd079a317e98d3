#pragma once
// "Kundenumsatz für zwei beliebige Zeiträume": sums the customers' net
// turnover of two periods (umsatz_statistik.h), rewrites "Kundenumsatz"
// and previews or prints the turnover list in the chosen order.
//
// The list is written into a "Kundenumsatz" of the form's own (the
// client's structure and indexes, in a private folder below the temporary
// folder), not into the client's table: every workstation's editor holds
// that one open, and two workstations' runs would write into each other's
// list. The private folder goes with the form.

#include <QDialog>

#include <memory>
#include <string>

#include "app/accounting/umsatz_bericht.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_table.h"
#include "platform/rtl/cp1252.h"

namespace Ui {
class TFStatistik;
}

namespace shell {
class TFormHaupt;
}

namespace accounting {

class TFStatistik : public QDialog {
    Q_OBJECT
public:
    explicit TFStatistik(shell::TFormHaupt* haupt);
    ~TFStatistik() override;
    Ui::TFStatistik& Controls() { return *ui; }

    dac::TZadTable Rechnungen2{nullptr};
    // The form's own list and its connection ("Umsatzstatistik").
    dac::TZadDatabase Umsatzdaten{nullptr};
    dac::TZadTable Kundenumsatz1{nullptr};
    // The four dates as text ("dd.mm.yyyy") for the report's heading.
    rtl::AnsiString Von1, Bis1, Von2, Bis2;
    // The turnover list; its pages stay after a run.
    TFormUmsatz FormUmsatz;

    void FormShow();
    void DateVon1Change();
    void VorschauClick();
    void DruckenClick();
    void BitBtn3Click() { done(0); }
    void FormClose();
    void done(int result) override;

    // The computation into "Kundenumsatz1", which it leaves open and held;
    // false (told) when the table cannot be held.
    bool UmsatzBerechnen(rtl::Currency& summe1, rtl::Currency& summe2);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Lauf(bool drucken);
    void Freigeben();
    // Connects Umsatzdaten to the private folder (made on first use) and
    // makes the table there when it is missing.
    void EigeneTabelle();

    // The private folder, native; empty until the first run.
    std::string ordner_;

    std::unique_ptr<Ui::TFStatistik> ui;
    shell::TFormHaupt& haupt_;
};

}  // namespace accounting
