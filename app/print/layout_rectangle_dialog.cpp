/*
 * Copies a shape's position and its two colours into the controls when the dialog shows and back
 * into Objekt when it closes. In between, the colour buttons change only the colour fields, so
 * Objekt keeps its old colours until FormClose reads each field's "Farbe" property.
 */
#include "app/print/layout_rectangle_dialog.h"

#include "ui_TFFormular_Rechteck.h"

namespace print {

TFFormular_Rechteck::TFFormular_Rechteck(QWidget* parent, const TEditorUmgebung& umgebung)
    : TEigenschaftsDialog(parent, umgebung), ui(std::make_unique<Ui::TFFormular_Rechteck>()) {
    ui->setupUi(this);
    connect(ui->SBVordergrund, &QPushButton::clicked, this, [this] { SBVordergrundClick(); });
    connect(ui->SBHintergrund, &QPushButton::clicked, this, [this] { SBHintergrundClick(); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
}

TFFormular_Rechteck::~TFFormular_Rechteck() = default;

void TFFormular_Rechteck::FormShow() {
    PositionZeigen();
    FarbfeldSetzen(*ui->EdVg, Objekt.LinienFarbe);
    FarbfeldSetzen(*ui->EdHg, Objekt.FuellFarbe);
    BenutzerfarbenLaden();
}

void TFFormular_Rechteck::FormClose() {
    PositionUebernehmen();
    Objekt.LinienFarbe = ui->EdVg->property("Farbe").toInt();
    Objekt.FuellFarbe = ui->EdHg->property("Farbe").toInt();
    BenutzerfarbenZurueck();
}

// The picker starts from the colour the field holds now, perhaps one chosen a moment ago, not from
// Objekt. When FarbeWaehlen returns false the field stays as it was.
void TFFormular_Rechteck::SBVordergrundClick() {
    int32_t farbe = ui->EdVg->property("Farbe").toInt();
    if (FarbeWaehlen(this, farbe, benutzerfarben_)) FarbfeldSetzen(*ui->EdVg, farbe);
}

void TFFormular_Rechteck::SBHintergrundClick() {
    int32_t farbe = ui->EdHg->property("Farbe").toInt();
    if (FarbeWaehlen(this, farbe, benutzerfarben_)) FarbfeldSetzen(*ui->EdHg, farbe);
}

}  // namespace print
