/*
 * Lets the user pick one supplier and hands its number back through a global. Each showing clears
 * the last choice and runs a search with an empty pattern, so the grid starts with the whole
 * table. Enter searches again, and taking a row stores its number before the dialog closes. All
 * rows live in the main form's TmpQuery, so a search replaces whatever statement that query held,
 * and closing the dialog closes the query too.
 */
#include "app/masterdata/supplier_search.h"

#include <QLineEdit>
#include <QPushButton>

#include "app/masterdata/customer_search.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFLiefSuche.h"

namespace masterdata {

int GewaehlterLieferant = 0;

TFLiefSuche::TFLiefSuche(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFLiefSuche>()), haupt_(*haupt) {
    ui->setupUi(this);
    ui->DBGrid1->SetColumns(
        {{"Nummer", "Nummer", 70}, {"KurzBez", "Kurzbezeichnung", 220}, {"PLZ", "PLZ", 60}, {"Ort", "Ort", 180}});
    ui->DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(ui->Muster, &QLineEdit::returnPressed, this, [this] { MusterEnter(); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { UebernehmenClick(); });
    connect(ui->DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { UebernehmenClick(); });
}

// The grid is a child widget and goes only with the QDialog base, after DataSource1, so it must
// drop its pointer here.
TFLiefSuche::~TFLiefSuche() { ui->DBGrid1->SetDataSource(nullptr); }

void TFLiefSuche::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFLiefSuche::FormShow() {
    GewaehlterLieferant = 0;
    ui->Muster->clear();
    MusterEnter();
    ui->Muster->setFocus();
}

void TFLiefSuche::MusterEnter() {
    dac::TZadQuery& q = haupt_.TmpQuery;
    const rtl::AnsiString text = ::ui::FromQt(ui->Muster->text());
    // The grid lets go before the statement changes, so it never shows columns of a query being
    // replaced.
    ui->DBGrid1->SetDataSource(nullptr);
    if (text.empty()) {
        shell::SqlSetzen(q, "SELECT Nummer,KurzBez,PLZ,Ort FROM Lieferanten ORDER BY KurzBez");
    } else {
        shell::SqlSetzen(q, "SELECT Nummer,KurzBez,PLZ,Ort FROM Lieferanten WHERE upper(KurzBez) like :Muster "
                            "ORDER BY KurzBez");
        q.Params().ParamByName("Muster")->SetAsString(Suchmuster(text));
    }
    q.Open();
    DataSource1.SetDataSet(&q);
    ui->DBGrid1->SetDataSource(&DataSource1);
}

void TFLiefSuche::UebernehmenClick() {
    dac::TZadQuery& q = haupt_.TmpQuery;
    // With no row in the list the number stays 0, yet the dialog still closes with mrOk.
    if (q.Active() && !q.IsEmpty()) GewaehlterLieferant = q.FieldByName("Nummer")->AsInteger();
    done(::ui::mrOk);
}

// Taking a row and cancelling both end here. Release runs from the grid through the source to the
// query, because TmpQuery is shared and outlives this dialog.
void TFLiefSuche::done(int result) {
    ui->DBGrid1->SetDataSource(nullptr);
    DataSource1.SetDataSet(nullptr);
    haupt_.TmpQuery.Close();
    QDialog::done(result);
}

// The modal result is ignored: only the number tells whether a supplier was taken.
int LieferantSuchen(shell::TFormHaupt& haupt) {
    ::ui::Dialogs().ShowModal(haupt.Formular<TFLiefSuche>());
    return GewaehlterLieferant;
}

}  // namespace masterdata
