/*
 * Runs the progress window of long jobs. The button only raises a flag that the job itself has to
 * poll, and Abbrechbar switches between the stoppable mode and the plain one.
 */
#include "app/shell/wait_form.h"

#include <QPushButton>

#include "app/shell/main_form.h"
#include "ui_TFWarten.h"

namespace shell {

TFWarten::TFWarten(TFormHaupt* haupt) : QDialog(haupt), ui(std::make_unique<Ui::TFWarten>()) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setModal(false);
    connect(ui->BAbbrechen, &QPushButton::clicked, this, [this] { abgebrochen_ = true; });
}

TFWarten::~TFWarten() = default;

QLabel& TFWarten::LText() { return *ui->LText; }

QProgressBar& TFWarten::PB1() { return *ui->PB1; }

void TFWarten::Abbrechbar(bool ja) {
    // Cleared on every switch, so a press during one job does not stop the next.
    abgebrochen_ = false;
    // A window's modality is set while it is hidden.
    const bool sichtbar = isVisible();
    if (sichtbar) hide();
    setWindowModality(ja ? Qt::ApplicationModal : Qt::NonModal);
    ui->BAbbrechen->setVisible(ja);
    if (sichtbar) show();
}

}  // namespace shell
