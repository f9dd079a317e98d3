#include "app/masterdata/drafts_picker.h"

#include "app/shell/main_form.h"
#include "platform/db/field.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/message_service.h"
#include "ui_TFEntwurf.h"

namespace masterdata {

TFEntwurf::TFEntwurf(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFEntwurf>()), haupt_(*haupt) {
    ui->setupUi(this);
    Tabelle1.SetDatabaseName("Datenbank");
    Tabelle1.SetTableName("Dokumente.dat");
    Tabelle1.SetIndexName("NumDatDesc");
    DataSource1.SetDataSet(&Tabelle1);
    ui->DBGrid1->SetColumns({{"Datum", "Datum", 90},
                             {"DokArt", "Art", 40},
                             {"Nummer", "Nummer", 70},
                             {"Kurzbez", "Kurzbezeichnung", 220},
                             {"GesBrutto", "Brutto", 100, Qt::AlignRight | Qt::AlignVCenter}});
    ui->DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(ui->DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { DBGrid1DblClick(); });
}

TFEntwurf::~TFEntwurf() { ui->DBGrid1->SetDataSource(nullptr); }

void TFEntwurf::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!offen_) FormShow();
}

void TFEntwurf::FormShow() {
    offen_ = true;
    Tabelle1.Close();
    Tabelle1.Open();
    Tabelle1.SetFilter("Nummer<0");
    Tabelle1.SetFiltered(true);
    Tabelle1.First();
    ui->DBGrid1->SetDataSource(&DataSource1);
}

void TFEntwurf::DBGrid1DblClick() {
    if (Tabelle1.Active() && !Tabelle1.IsEmpty()) haupt_.AktDokumentID = Tabelle1.FieldByName("ID")->AsInteger();
    done(::ui::mrOk);
}

void TFEntwurf::FormClose() {
    ui->DBGrid1->SetDataSource(nullptr);
    Tabelle1.Close();
}

void TFEntwurf::done(int result) {
    if (offen_) {
        FormClose();
        offen_ = false;
    }
    QDialog::done(result);
}

}  // namespace masterdata
