#include "app/shell/wait_form.h"

#include "app/shell/main_form.h"
#include "ui_TFWarten.h"

namespace shell {

TFWarten::TFWarten(TFormHaupt* haupt) : QDialog(haupt), ui(std::make_unique<Ui::TFWarten>()) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setModal(false);
}

TFWarten::~TFWarten() = default;

QLabel& TFWarten::LText() { return *ui->LText; }

QProgressBar& TFWarten::PB1() { return *ui->PB1; }

}  // namespace shell
