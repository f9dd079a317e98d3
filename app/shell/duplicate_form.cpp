/*
 * Maps three buttons to an answer text in Antwort and closes the dialog through Beenden.
 */
#include "app/shell/duplicate_form.h"

#include <QPushButton>

#include "ui_TFDoppelt.h"

namespace shell {

TFDoppelt::TFDoppelt(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TFDoppelt>()) {
    ui->setupUi(this);
    connect(ui->SBAbbruch, &QPushButton::clicked, this, [this] { Beenden("Verwerfen"); });
    connect(ui->SBUeberschreiben, &QPushButton::clicked, this, [this] { Beenden("Speichern"); });
    connect(ui->SBNeu, &QPushButton::clicked, this, [this] { Beenden("NeuDok"); });
}

TFDoppelt::~TFDoppelt() = default;

// Runs at each showing, so closing without a button leaves Verwerfen and not an earlier answer.
void TFDoppelt::FormShow() { Antwort = "Verwerfen"; }

void TFDoppelt::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TFDoppelt::Beenden(const char* antwort) {
    Antwort = antwort;
    // Accepted for all three answers; the caller has to read Antwort.
    done(QDialog::Accepted);
}

}  // namespace shell
