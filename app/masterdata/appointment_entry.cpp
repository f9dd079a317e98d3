/*
 * Runs the modal entry of one hour for TFNotizen: the fields are filled from the hour chosen
 * there, and the outcome goes back as a dialog result alone. The fields are still readable after
 * the dialog has ended, so TFNotizen::SGClick takes text and note from them and does the saving or
 * deleting itself. Nothing here touches the database. Copy and paste work through state held by
 * TFNotizen, which outlives a single entry.
 */
#include "app/masterdata/appointment_entry.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/masterdata/appointments.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFNotizen.h"
#include "ui_TFTermineingabe.h"

namespace masterdata {

TFTermineingabe::TFTermineingabe(TFNotizen& notizen)
    : QDialog(&notizen), ui(std::make_unique<Ui::TFTermineingabe>()), notizen_(notizen) {
    ui->setupUi(this);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(ui->BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(ui->SBKopieren, &QToolButton::clicked, this, [this] { SBKopierenClick(); });
    connect(ui->SBEinfuegen, &QToolButton::clicked, this, [this] { SBEinfuegenClick(); });
}

TFTermineingabe::~TFTermineingabe() = default;

void TFTermineingabe::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFTermineingabe::FormShow() {
    titelleiste_ = false;
    const int stunde = notizen_.GewaehlteStunde();
    ui->Panel1->setText(::ui::ToQt("Termineingabe: " + TFNotizen::StundenText(stunde) + " Uhr"));
    // SGClick starts the timer again once the dialog has ended; until then no reload may rewrite
    // the day behind it.
    notizen_.Timer1().stop();
    ui->Edit1->setText(::ui::ToQt(notizen_.Stundentext(stunde)));
    ui->Memo1->setPlainText(::ui::ToQt(notizen_.Stundennotiz(stunde)));
    ui->Edit1->setFocus();
}

void TFTermineingabe::BitBtn1Click() { done(::ui::mrOk); }

void TFTermineingabe::BitBtn2Click() {
    ui->Edit1->clear();
    ui->Memo1->clear();
    done(::ui::mrCancel);
}

void TFTermineingabe::SBKopierenClick() {
    notizen_.Zwischenablage = ::ui::FromQt(ui->Edit1->text());
    notizen_.Controls().MZwischenablage->setPlainText(ui->Memo1->toPlainText());
}

void TFTermineingabe::SBEinfuegenClick() {
    ui->Edit1->setText(::ui::ToQt(notizen_.Zwischenablage));
    ui->Memo1->setPlainText(notizen_.Controls().MZwischenablage->toPlainText());
}

// Esc ends the dialog as its cancel button "Löschen" does; the title bar's
// close ends it with no result, which changes nothing.
void TFTermineingabe::reject() {
    if (titelleiste_) {
        done(::ui::mrNone);
        return;
    }
    BitBtn2Click();
}

void TFTermineingabe::closeEvent(QCloseEvent* event) {
    // QDialog::closeEvent calls reject(), which tells the title bar from Esc by this flag alone.
    titelleiste_ = true;
    QDialog::closeEvent(event);
    titelleiste_ = false;
}

}  // namespace masterdata
