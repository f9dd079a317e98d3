/*
 * Offers the rows of a table in a modal dialog and leaves the table on the chosen one. Auswaehlen
 * copies the rows into zeilen_, Filtern fills the grid from that copy whenever the search text
 * changes, and gezeigt_ leads from a grid row back to its entry in zeilen_, whose number BOKClick
 * then looks up in the table.
 */
#include "app/shell/choice_form.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "platform/db/field.h"
#include "platform/rtl/ansi_text.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/qt_text.h"
#include "ui_TFAuswahl.h"

namespace shell {

TFAuswahl::TFAuswahl(QWidget* parent, dac::TZadTable& tabelle)
    : QDialog(parent), ui(std::make_unique<Ui::TFAuswahl>()), tabelle_(tabelle) {
    ui->setupUi(this);
    connect(ui->ESuche, &QLineEdit::textChanged, this, [this] { Filtern(); });
    connect(ui->BOK, &QPushButton::clicked, this, [this] { BOKClick(); });
    connect(ui->BAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->GAuswahl, &QTableWidget::cellDoubleClicked, this, [this] { BOKClick(); });
}

TFAuswahl::~TFAuswahl() = default;

bool TFAuswahl::Auswaehlen() {
    zeilen_.clear();
    auto text = [this](const char* name) {
        // A column the table lacks gives an empty cell instead of an error.
        const db::TField* f = tabelle_.FindField(name);
        return f == nullptr ? rtl::AnsiString() : f->AsString();
    };
    for (tabelle_.First(); !tabelle_.Eof(); tabelle_.Next()) {
        zeilen_.push_back({text("Nummer"), text("Kurzbez"), text("Name1"), text("Ort")});
    }
    ui->ESuche->clear();
    // Clearing a search text that is already empty sends no textChanged, so the grid is filled
    // here explicitly.
    Filtern();
    return ui::Dialogs().ShowModal(*this) == QDialog::Accepted;
}

void TFAuswahl::Filtern() {
    const rtl::AnsiString suche = rtl::AnsiUpperCase(ui::FromQt(ui->ESuche->text()));
    gezeigt_.clear();
    for (size_t i = 0; i < zeilen_.size(); ++i) {
        if (rtl::AnsiUpperCase(zeilen_[i].Kurzbez).starts_with(suche)) gezeigt_.push_back(i);
    }
    QTableWidget& g = *ui->GAuswahl;
    g.setRowCount(static_cast<int>(gezeigt_.size()));
    for (size_t r = 0; r < gezeigt_.size(); ++r) {
        const Zeile& z = zeilen_[gezeigt_[r]];
        const rtl::AnsiString* spalten[] = {&z.Nummer, &z.Kurzbez, &z.Name1, &z.Ort};
        for (int c = 0; c < 4; ++c) {
            g.setItem(static_cast<int>(r), c, new QTableWidgetItem(ui::ToQt(*spalten[c])));
        }
    }
    if (!gezeigt_.empty()) g.selectRow(0);
}

void TFAuswahl::BOKClick() {
    const int r = ui->GAuswahl->currentRow();
    // With no match the grid has no current row (-1), and OK does nothing.
    if (r < 0 || static_cast<size_t>(r) >= gezeigt_.size()) return;
    // When the number is not found, the dialog stays open.
    if (tabelle_.Locate("Nummer", db::TVariant(zeilen_[gezeigt_[static_cast<size_t>(r)]].Nummer), {})) accept();
}

}  // namespace shell
