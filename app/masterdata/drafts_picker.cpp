/*
 * Lists the rows of "Dokumente.dat" through the index "NumDatDesc" in a grid that cannot be
 * edited. A double click hands the chosen row to the main form by its ID in AktDokumentID and
 * closes with OK.
 */
#include "app/masterdata/drafts_picker.h"

#include "app/shell/main_form.h"
#include "platform/db/field.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/message_service.h"
#include "ui_TFEntwurf.h"

namespace masterdata {

TFEntwurf::TFEntwurf(shell::TFormHaupt* haupt)
    : TTabellenfenster(haupt, "Dokumente.dat", "NumDatDesc"), ui(std::make_unique<Ui::TFEntwurf>()), haupt_(*haupt) {
    ui->setupUi(this);
    GridSetzen(*ui->DBGrid1);
    ui->DBGrid1->SetColumns({{"Datum", "Datum", 90},
                             {"DokArt", "Art", 40},
                             {"Nummer", "Nummer", 70},
                             {"Kurzbez", "Kurzbezeichnung", 220},
                             {"GesBrutto", "Brutto", 100, Qt::AlignRight | Qt::AlignVCenter}});
    ui->DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(ui->DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { DBGrid1DblClick(); });
}

TFEntwurf::~TFEntwurf() = default;

void TFEntwurf::DBGrid1DblClick() {
    // With a closed or empty table there is no current row to read, so AktDokumentID keeps its
    // previous value.
    if (Tabelle1.Active() && !Tabelle1.IsEmpty()) haupt_.AktDokumentID = Tabelle1.FieldByName("ID")->AsInteger();
    done(::ui::mrOk);
}

}  // namespace masterdata
