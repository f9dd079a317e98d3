/*
 * Shows a dataset owned by the caller in a grid, and the current row's long text in a text box,
 * for the length of one modal call. Zeigen links dataset, data source and grid, and record changes
 * reach LangtextAnzeigen through OnDataChange; the links are undone before Zeigen returns.
 */
#include "app/masterdata/positions_form.h"

#include "app/masterdata/grid_painter.h"
#include "app/shell/main_form.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFPosAnzeigen.h"

namespace masterdata {

TFPosAnzeigen::TFPosAnzeigen(shell::TFormHaupt* haupt) : QDialog(haupt), ui(std::make_unique<Ui::TFPosAnzeigen>()) {
    ui->setupUi(this);
    ui->DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DataSource1.OnDataChange = [this](db::TDataSource*, db::TField* feld) {
        // Only a change reported without a single field, such as a move to another row, reloads
        // the text.
        if (feld == nullptr) LangtextAnzeigen();
    };
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(::ui::mrOk); });
}

// The grid is a child widget and is destroyed after the member DataSource1, so it must let go
// first.
TFPosAnzeigen::~TFPosAnzeigen() { ui->DBGrid1->SetDataSource(nullptr); }

void TFPosAnzeigen::SetUeberschrift(const rtl::AnsiString& text) { ui->Panel2->setText(::ui::ToQt(text)); }

void TFPosAnzeigen::LangtextAnzeigen() {
    db::TDataSet* ds = DataSource1.DataSet();
    ui->RichEdit1->clear();
    if (ds == nullptr || !ds->Active() || ds->IsEmpty() || ds->FindField("Langtext") == nullptr) return;
    ui->RichEdit1->setHtml(LangtextHtml(ds->FieldByName("Langtext")->AsString()));
}

void TFPosAnzeigen::Zeigen(db::TDataSet& positionen) {
    DataSource1.SetDataSet(&positionen);
    ui->DBGrid1->SetDataSource(&DataSource1);
    LangtextAnzeigen();
    // A destructor does the unlinking so that it also happens when ShowModal throws; the dataset
    // need not outlive the call.
    struct Loesen {
        TFPosAnzeigen& f;
        ~Loesen() {
            f.ui->DBGrid1->SetDataSource(nullptr);
            f.DataSource1.SetDataSet(nullptr);
        }
    } loesen{*this};
    ::ui::Dialogs().ShowModal(*this);
}

}  // namespace masterdata
