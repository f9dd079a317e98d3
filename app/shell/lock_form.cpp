/*
 * Sets or clears PosAnker on invoices and credit notes of a date range through one UPDATE on the
 * main form's shared TmpQuery. Each showing resets both dates to today, so a range from an earlier
 * use does not carry over; the start button then runs the statement, reports and closes the
 * dialog.
 */
#include "app/shell/lock_form.h"

#include <QDate>

#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "platform/db/params.h"
#include "platform/ui/message_service.h"
#include "ui_TFSperr.h"

namespace shell {

TFSperr::TFSperr(TFormHaupt* haupt) : QDialog(haupt), haupt_(*haupt), ui(std::make_unique<Ui::TFSperr>()) {
    ui->setupUi(this);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { Starten(); });
    connect(ui->BitBtn2, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
}

TFSperr::~TFSperr() = default;

void TFSperr::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui->DateVon->setDate(AlsQDate(Today()));
    ui->DateBis->setDate(AlsQDate(Today()));
}

void TFSperr::Starten() {
    dac::TZadQuery& q = haupt_.TmpQuery;
    q.Close();
    q.SQL().Clear();
    q.SQL().Add(
        "UPDATE Dokumente SET PosAnker=:Anker where (Nummer > 0)and(Datum >= :Von)and(Datum <= :Bis)"
        "and((DokArt='R')or(DokArt='G'))");
    q.Params().ParamByName("Anker")->SetAsInteger(ui->RBSperren->isChecked() ? 1 : 0);
    q.Params().ParamByName("Von")->SetAsDate(AlsDatum(ui->DateVon->date()));
    q.Params().ParamByName("Bis")->SetAsDate(AlsDatum(ui->DateBis->date()));
    try {
        q.ExecSQL();
    } catch (...) {
        // The shared query is closed before the error goes on, and the dialog stays open because
        // done is not reached.
        q.Close();
        throw;
    }
    q.Close();
    ui::MessageDlg("Meldung ...", "Fertig!", ui::mtInformation, ui::mbOK);
    done(ui::mrOk);
}

}  // namespace shell
