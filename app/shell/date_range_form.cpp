/*
 * Puts both dates back to today on every show event, so dates chosen earlier do not survive a new
 * showing; clicking BitBtn1 closes the dialog with mrOk.
 */
#include "app/shell/date_range_form.h"

#include <QDate>
#include <QPushButton>

#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "platform/ui/message_service.h"
#include "ui_TDatueb.h"

namespace shell {

TDatueb::TDatueb(TFormHaupt* haupt) : QDialog(haupt), ui(std::make_unique<Ui::TDatueb>()) {
    ui->setupUi(this);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
}

TDatueb::~TDatueb() = default;

void TDatueb::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui->DateVon1->setDate(AlsQDate(Today()));
    ui->DateBis1->setDate(AlsQDate(Today()));
}

}  // namespace shell
