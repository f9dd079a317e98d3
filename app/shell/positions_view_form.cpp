/*
 * Shows a dataset's rows modally in a grid, together with the long text of the current row. Zeigen
 * links the caller's dataset to the grid for one modal run, and the data source's change callback
 * refills the text box through LangtextAnzeigen meanwhile. The dataset stays the caller's, so both
 * links are dropped whether the dialog returns or throws.
 */
#include "app/shell/positions_view_form.h"

#include <QTextDocument>

#include "app/shell/main_form.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text.h"
#include "platform/ui/rtf_reader.h"
#include "ui_TFPosAnzeigen2.h"

namespace shell {

TFPosAnzeigen2::TFPosAnzeigen2(TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFPosAnzeigen2>()) {
    ui->setupUi(this);
    ui->DBGrid1->SetColumns({{"Pos", "Pos", 40},
                             {"Bezeichnung", "Bezeichnung", 260},
                             {"Menge", "Menge", 70, Qt::AlignRight | Qt::AlignVCenter},
                             {"ME", "ME", 40},
                             {"EPreis", "EPreis", 80, Qt::AlignRight | Qt::AlignVCenter},
                             {"GPreis", "GPreis", 80, Qt::AlignRight | Qt::AlignVCenter},
                             {"ArtNr", "Art.-Nr.", 90}});
    // Both arguments are ignored: whatever changed, the text is read anew from the current row.
    DataSource1.OnDataChange = [this](db::TDataSource*, db::TField*) { LangtextAnzeigen(); };
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
}

TFPosAnzeigen2::~TFPosAnzeigen2() {
    // DataSource1 is destroyed before the grid, which goes only with the dialog's child widgets,
    // so the grid has to let go of it first.
    ui->DBGrid1->SetDataSource(nullptr);
}

void TFPosAnzeigen2::SetUeberschrift(const rtl::AnsiString& text) { ui->Label1->setText(ui::ToQt(text)); }

rtl::AnsiString TFPosAnzeigen2::Ueberschrift() const { return ui::FromQt(ui->Label1->text()); }

void TFPosAnzeigen2::LangtextAnzeigen() {
    db::TDataSet* ds = DataSource1.DataSet();
    // Cleared before the checks, so a missing, closed or empty dataset leaves no text of an
    // earlier row.
    ui->RichEdit1->clear();
    if (ds == nullptr || !ds->Active() || ds->IsEmpty()) return;
    const rtl::AnsiString text = ds->FieldByName("Langtext")->AsString();
    if (ui::IsRtf(text)) {
        std::unique_ptr<QTextDocument> doc = ui::RtfToDocument(text);
        ui->RichEdit1->setHtml(doc->toHtml());
    } else {
        ui->RichEdit1->setPlainText(ui::ToQt(text));
    }
}

void TFPosAnzeigen2::Zeigen(db::TDataSet& positionen) {
    DataSource1.SetDataSet(&positionen);
    ui->DBGrid1->SetDataSource(&DataSource1);
    // Fills the box for the row the dataset already stands on, without waiting for a change event.
    LangtextAnzeigen();
    try {
        ui::Dialogs().ShowModal(*this);
    } catch (...) {
        ui->DBGrid1->SetDataSource(nullptr);
        DataSource1.SetDataSet(nullptr);
        throw;
    }
    ui->DBGrid1->SetDataSource(nullptr);
    DataSource1.SetDataSet(nullptr);
}

}  // namespace shell
