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
    int y = 0, m = 0, d = 0;
    rtl::DecodeDate(Today(), y, m, d);
    ui->DateVon1->setDate(QDate(y, m, d));
    ui->DateBis1->setDate(QDate(y, m, d));
}

}  // namespace shell
