/*
 * Edits an image object's position, size and file name. FormShow fills the controls from Objekt
 * and fixes the aspect ratio, the two key handlers use that ratio to compute the other side while
 * the user types, and FormClose writes the controls back to Objekt.
 */
#include "app/print/layout_picture_dialog.h"

#include <QEvent>
#include <QKeyEvent>

#include <cmath>

#include "platform/ui/qt_text.h"
#include "ui_TFFormular_Bild.h"

namespace print {

TFFormular_Bild::TFFormular_Bild(QWidget* parent, const TEditorUmgebung& umgebung)
    : TEigenschaftsDialog(parent, umgebung), ui(std::make_unique<Ui::TFFormular_Bild>()) {
    ui->setupUi(this);
    connect(ui->SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    // The ratio follows what is typed into width or height.
    connect(ui->Edb, &QLineEdit::textEdited, this, [this] { EdbKeyUp(); });
    // textEdited fires for typing only, not for setText, so the two handlers cannot trigger each
    // other in a loop.
    connect(ui->Edh, &QLineEdit::textEdited, this, [this] { EdhKeyUp(); });
}

TFFormular_Bild::~TFFormular_Bild() = default;

void TFFormular_Bild::FormShow() {
    // The cast avoids integer division: 300 by 200 gives 1.5, not 1.
    verhaeltnis_ = Objekt.Height != 0 ? static_cast<double>(Objekt.Width) / Objekt.Height : 0;
    PositionZeigen();
    ui->LPfad->setText(ui::ToQt(Objekt.ImagePath));
}

void TFFormular_Bild::FormClose() {
    PositionUebernehmen();
    Objekt.ImagePath = Gekuerzt(ui::FromQt(ui->LPfad->text()), kImagePathMax);
}

void TFFormular_Bild::SpeedButton1Click() {
    rtl::AnsiString name;
    // The folder callback is optional; without it the file selection gets an empty folder name.
    const rtl::AnsiString ordner = umgebung_.Mandantenordner ? umgebung_.Mandantenordner() : rtl::AnsiString();
    if (BilddateiWaehlen(this, ordner, name)) ui->LPfad->setText(ui::ToQt(name));
}

void TFFormular_Bild::EdbKeyUp() {
    const int32_t breite = GanzzahlOder(ui->Edb->text(), 0);
    // An empty or unreadable width counts as 0 and leaves the height as it is, as does a ratio of
    // 0.
    if (!ui->CBVerh->isChecked() || breite <= 0 || verhaeltnis_ <= 0) return;
    // With a ratio of 1.5, a width of 100 gives 66.67, rounded to 67. The ratio itself stays as it
    // was on opening, so rounding errors do not add up over several keystrokes.
    ui->Edh->setText(QString::number(std::llround(breite / verhaeltnis_)));
}

void TFFormular_Bild::EdhKeyUp() {
    const int32_t hoehe = GanzzahlOder(ui->Edh->text(), 0);
    if (!ui->CBVerh->isChecked() || hoehe <= 0 || verhaeltnis_ <= 0) return;
    ui->Edb->setText(QString::number(std::llround(hoehe * verhaeltnis_)));
}

}  // namespace print
