/*
 * Shows the rows of a query in a grid that is bound to them only while the dialog is up. showEvent
 * attaches the grid, done() detaches it and closes the query. Nothing here opens q1, so that has
 * to happen before the show.
 */
#include "app/masterdata/birthday_list.h"

#include "app/shell/main_form.h"
#include "platform/ui/db_grid.h"
#include "ui_TFGeburtst.h"

namespace masterdata {

TFGeburtst::TFGeburtst(shell::TFormHaupt* haupt) : QDialog(haupt), ui(std::make_unique<Ui::TFGeburtst>()) {
    ui->setupUi(this);
    q1.SetDatabaseName("Datenbank");
    DataSource1.SetDataSet(&q1);
    ui->DBGrid1->SetColumns({{"GebDatum", "Geburtstag", 90},
                             {"Name", "Name", 180},
                             {"Kurzbez", "Kunde", 180},
                             {"Telefon", "Telefon", 120},
                             {"EMail", "E-Mail", 160}});
    ui->DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
}

TFGeburtst::~TFGeburtst() { ui->DBGrid1->SetDataSource(nullptr); }

void TFGeburtst::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui->DBGrid1->SetDataSource(&DataSource1);
}

void TFGeburtst::FormClose() {
    // Detached first, so that the grid does not follow the query as it closes.
    ui->DBGrid1->SetDataSource(nullptr);
    q1.Close();
}

void TFGeburtst::done(int result) {
    FormClose();
    QDialog::done(result);
}

}  // namespace masterdata
