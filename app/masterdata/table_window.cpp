/*
 * Runs a table window from showing to closing. The first show event opens the table and binds the
 * grid, and done undoes both.
 */
#include "app/masterdata/table_window.h"

#include "platform/ui/db_grid.h"

namespace masterdata {

TTabellenfenster::TTabellenfenster(QWidget* parent, const char* datei, const char* index) : QDialog(parent) {
    Tabelle1.SetDatabaseName("Datenbank");
    Tabelle1.SetTableName(datei);
    Tabelle1.SetIndexName(index);
    DataSource1.SetDataSet(&Tabelle1);
}

TTabellenfenster::~TTabellenfenster() {
    if (grid_ != nullptr) grid_->SetDataSource(nullptr);
}

void TTabellenfenster::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Further show events while the window is open must not reopen the table and lose the current
    // row.
    if (!offen_) FormShow();
}

void TTabellenfenster::FormShow() {
    offen_ = true;
    Tabelle1.Close();
    Tabelle1.Open();
    // Set after Open because Filtertext may rely on the open table.
    Tabelle1.SetFilter(Filtertext());
    Tabelle1.SetFiltered(true);
    Tabelle1.First();
    if (grid_ != nullptr) grid_->SetDataSource(&DataSource1);
    Gebunden(&DataSource1);
}

void TTabellenfenster::FormClose() {
    if (Tabelle1.Active() && (Tabelle1.State() == db::dsEdit || Tabelle1.State() == db::dsInsert)) Tabelle1.Post();
    if (grid_ != nullptr) grid_->SetDataSource(nullptr);
    Gebunden(nullptr);
    Tabelle1.Close();
}

void TTabellenfenster::done(int result) {
    // A post that fails keeps the window open with its row.
    if (offen_) {
        // offen_ falls only once FormClose has returned, so closing again after a failed post
        // tries the post again.
        FormClose();
        offen_ = false;
    }
    QDialog::done(result);
}

}  // namespace masterdata
