/*
 * Edits the article groups directly in a grid over the table AGR, ordered by its index Nummer.
 * Showing the dialog opens the table and sets the write access from the user's right; done()
 * settles a pending row and closes the table again. The flag offen_ pairs the two, so a repeated
 * show or close does nothing.
 */
#include "app/masterdata/article_groups.h"

#include <QToolButton>

#include "app/masterdata/article_card.h"
#include "app/masterdata/card_common.h"
#include "app/masterdata/stock_dialog.h"
#include "app/shell/main_form.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "ui_TFAGR.h"

namespace masterdata {

TFAGR::TFAGR(shell::TFormHaupt* haupt) : QDialog(haupt), ui(std::make_unique<Ui::TFAGR>()), haupt_(*haupt) {
    ui->setupUi(this);
    Gruppen.SetDatabaseName("Datenbank");
    Gruppen.SetTableName("AGR");
    Gruppen.SetIndexName("Nummer");
    DSGruppen.SetDataSet(&Gruppen);
    ui->DBGrid1->SetColumns({{"Nummer", "Nummer", 80}, {"KurzBez", "Bezeichnung", 260}});
    ui->DBGrid1->SetDataSource(&DSGruppen);
    ui->DBNavigator1->SetDataSource(&DSGruppen);
    ui->DBNavigator1->SetVisibleButtons(
        {::ui::nbFirst, ::ui::nbPrior, ::ui::nbNext, ::ui::nbLast, ::ui::nbInsert, ::ui::nbDelete});
    connect(&ui->DBNavigator1->Button(::ui::nbInsert), &QAbstractButton::clicked, this,
            [this] { ui->DBGrid1->NeueZeile(); });
}

TFAGR::~TFAGR() {
    // The widgets are children of the dialog and die after its members, so they let go of
    // DSGruppen while it still exists.
    ui->DBGrid1->SetDataSource(nullptr);
    ui->DBNavigator1->SetDataSource(nullptr);
}

void TFAGR::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!offen_) FormShow();
}

void TFAGR::FormShow() {
    offen_ = true;
    if (!Gruppen.Active()) Gruppen.Open();
    const bool darf = haupt_.Recht(kRechtArtikelgruppen) == 'J';
    if (darf) {
        ZellenSchreibenLassen(*ui->DBGrid1);
    } else {
        ui->DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    // Without the right the whole navigator is off, its record-moving buttons included.
    ui->DBNavigator1->setEnabled(darf);
}

void TFAGR::FormClose() {
    if (!offen_) return;
    try {
        // A row that cannot be posted is dropped and the table closed before the error arrives
        // here, so the dialog can still end.
        AktivesSchliessen(Gruppen);
    } catch (const std::exception& e) {
        ::ui::ShowException(e);
    }
    offen_ = false;
}

void TFAGR::done(int result) {
    FormClose();
    QDialog::done(result);
}

}  // namespace masterdata
