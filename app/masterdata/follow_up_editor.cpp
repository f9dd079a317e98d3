/*
 * Lets the current user edit follow-ups directly in a grid. The filter limits the rows to that
 * user, the new-record handler fills in the same user, and a data source handed in through
 * Gebunden connects the navigator.
 */
#include "app/masterdata/follow_up_editor.h"

#include "app/masterdata/organizer.h"
#include "app/shell/main_form.h"
#include "platform/db/field.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_grid_editor.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/qt_text.h"
#include "ui_TFWiedervorlage.h"

namespace masterdata {

TFWiedervorlage::TFWiedervorlage(shell::TFormHaupt* haupt)
    : TTabellenfenster(haupt, "Wiedervorlage.dat", "WVInd"),
      ui(std::make_unique<Ui::TFWiedervorlage>()),
      haupt_(*haupt) {
    ui->setupUi(this);
    GridSetzen(*ui->DBGrid1);
    // Without this a new row would have no user until one is typed in, and would not match the
    // filter.
    Tabelle1.OnNewRecord = [this](db::TDataSet* ds) {
        ds->FieldByName("User")->SetAsString(haupt_.AktBenutzer);
    };
    Tabelle1.AfterInsert = [this](db::TDataSet*) { ui->DBGrid1->NeueZeile(); };
    ui->DBGrid1->SetColumns({{"Datum", "Datum", 90},
                             {"DokArt", "Art", 40},
                             {"Nr", "Nummer", 80},
                             {"KurzBez", "Kurzbezeichnung", 220},
                             {"User", "Benutzer", 120}});
    ui->DBGrid1->setItemDelegate(new ::ui::TDBGridEditor(*ui->DBGrid1));
    ui->DBGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed);
    ui->DBNavigator1->SetVisibleButtons(
        {::ui::nbFirst, ::ui::nbPrior, ::ui::nbNext, ::ui::nbLast, ::ui::nbInsert, ::ui::nbDelete});
}

// The navigator is detached while ui still exists; the source comes from outside this class and is
// not owned here.
TFWiedervorlage::~TFWiedervorlage() { ui->DBNavigator1->SetDataSource(nullptr); }

rtl::AnsiString TFWiedervorlage::Filtertext() {
    return "User=" + FilterWert(Tabelle1, "User", db::TVariant(haupt_.AktBenutzer));
}

void TFWiedervorlage::Gebunden(db::TDataSource* quelle) { ui->DBNavigator1->SetDataSource(quelle); }

}  // namespace masterdata
