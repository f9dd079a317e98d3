/*
 * Shows the clients as a list with check boxes that act like radio buttons. The list is filled
 * anew at each showing, so it follows the main form's current list and client; the choice is not
 * kept here but written straight into the main form.
 */
#include "app/shell/client_choice_form.h"

#include "app/shell/main_form.h"
#include "platform/rtl/cp1252.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFDBAuswahl.h"

namespace shell {

TFDBAuswahl::TFDBAuswahl(TFormHaupt* haupt)
    : QDialog(haupt), haupt_(*haupt), ui(std::make_unique<Ui::TFDBAuswahl>()) {
    ui->setupUi(this);
    connect(ui->CBMan, &QListWidget::itemClicked, this, &TFDBAuswahl::CBManClick);
}

TFDBAuswahl::~TFDBAuswahl() = default;

void TFDBAuswahl::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFDBAuswahl::FormShow() {
    ui->CBMan->clear();
    for (const AnsiString& name : haupt_.Mandantenliste.Items()) {
        auto* item = new QListWidgetItem(ui::ToQt(name));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(name == haupt_.Mandant ? Qt::Checked : Qt::Unchecked);
        ui->CBMan->addItem(item);
    }
    ui->LPfad->setText(ui::ToQt(haupt_.Datenpfad));
    adjustSize();
}

void TFDBAuswahl::CBManClick(QListWidgetItem* item) {
    // A click on the box itself toggles it, so the states are all set again; the clicked entry
    // ends up checked even if it was the current one.
    for (int i = 0; i < ui->CBMan->count(); ++i) {
        QListWidgetItem* other = ui->CBMan->item(i);
        other->setCheckState(other == item ? Qt::Checked : Qt::Unchecked);
    }
    haupt_.Mandant = ui::FromQt(item->text());
    done(ui::mrOk);
}

}  // namespace shell
