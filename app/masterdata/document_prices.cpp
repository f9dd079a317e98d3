/*
 * Changes the unit prices of a range of article rows in the main form's position grid by a
 * percentage. FormShow fills the two range boxes from the grid, and BitBtn1Click reads the
 * settings back from the widgets, rewrites the price cells, recalculates each changed row and
 * closes with OK. The grid holds text, so prices are parsed before the change and formatted after
 * it. Closing goes through done, which calls FormClose to refresh the display.
 */
#include "app/masterdata/document_prices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

#include <algorithm>

#include "app/masterdata/positions_changed.h"
#include "app/masterdata/price_change.h"
#include "app/shell/document_totals.h"
#include "app/shell/main_form.h"
#include "app/shell/position_grid.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/number_input.h"
#include "platform/ui/message_service.h"
#include "platform/ui/number_edit.h"
#include "platform/ui/qt_text.h"
#include "ui_TFPreiseaendern.h"

namespace masterdata {

using namespace rtl::literals;
using rtl::AnsiString;
using rtl::Currency;

TFPreiseaendern::TFPreiseaendern(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFPreiseaendern>()), haupt_(*haupt) {
    ui->setupUi(this);
    connect(ui->SBPlus, &QPushButton::clicked, this, [this] { SBPlusClick(); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    prozent_ = new ::ui::TZahlfeld(*ui->EdProzent, "Prozent");
}

TFPreiseaendern::~TFPreiseaendern() = default;

void TFPreiseaendern::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A restored window gets another show event; offen_ keeps it from wiping the user's input.
    if (!offen_) FormShow();
}

void TFPreiseaendern::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFPreiseaendern::FormShow() {
    offen_ = true;
    // Cleared on opening and set again only at the end of BitBtn1Click, so a cancelled dialog
    // leaves it false.
    PositionenGeaendertSetzen(haupt_, false);
    haupt_.PositionenAnzeigen(false);
    ui->EdProzent->setText(QStringLiteral("0"));
    ui->SBPlus->setText(QStringLiteral("+"));
    ui->CBRunden->setChecked(false);
    ui->CBCent->setChecked(false);
    const shell::TPositionGrid& grid = haupt_.Dokument.Positionen;
    ui->CBvon->clear();
    ui->CBbis->clear();
    for (int zeile = 0; zeile < grid.RowCount(); ++zeile) {
        if (grid.Cell(shell::kSpPosArt, zeile) != "MA") continue;
        const QString nummer = ::ui::ToQt(grid.Cell(shell::kSpPosNr, zeile));
        ui->CBvon->addItem(nummer);
        ui->CBbis->addItem(nummer);
    }
    // The default range runs from the first to the last article row. Without article rows both
    // boxes get index -1, which means no selection.
    ui->CBvon->setCurrentIndex(ui->CBvon->count() > 0 ? 0 : -1);
    ui->CBbis->setCurrentIndex(ui->CBbis->count() - 1);
    ui->PageControl1->setCurrentIndex(0);
}

void TFPreiseaendern::FormClose() {
    if (!offen_) return;
    offen_ = false;
    haupt_.PositionenAnzeigen(false);
}

void TFPreiseaendern::SBPlusClick() {
    // The button's caption is the only store for the sign; BitBtn1Click compares it with "+", so
    // both places must use the same text.
    ui->SBPlus->setText(ui->SBPlus->text() == QStringLiteral("+") ? QStringLiteral("-")
                                                                  : QStringLiteral("+"));
}

void TFPreiseaendern::BitBtn1Click() {
    // An invalid percentage ends here with the dialog still open and no row changed.
    if (!prozent_->Pruefen()) return;
    TPreisAenderung aenderung;
    aenderung.Prozent = ProzentLesen(::ui::FromQt(ui->EdProzent->text()));
    aenderung.Plus = ui->SBPlus->text() == QStringLiteral("+");
    aenderung.Runden = ui->CBRunden->isChecked();
    aenderung.Minus1ct = ui->CBCent->isChecked();
    const AnsiString von = ::ui::FromQt(ui->CBvon->currentText());
    const AnsiString bis = ::ui::FromQt(ui->CBbis->currentText());
    // Limits the decimals from the settings to 0 to 4: a value of 6 gives 4, a value of -1 gives
    // 0.
    const int stellen = std::clamp(haupt_.GlobEinst.NKSEPreis, 0, 4);
    shell::TPositionGrid& grid = haupt_.Dokument.Positionen;
    const shell::TPositionsRechnung rechnung = haupt_.Positionsrechnung();
    bool imBereich = false;
    for (int zeile = 0; zeile < grid.RowCount(); ++zeile) {
        // The range follows the order of the rows and compares the numbers as text. With von "5"
        // and bis "2" in ascending rows, the loop ends at "2" before the range has opened, so no
        // price changes.
        if (!imBereich && grid.Cell(shell::kSpPosNr, zeile) == von) imBereich = true;
        if (imBereich && grid.Cell(shell::kSpPosArt, zeile) == "MA") {
            // A price that is no number, or a result beyond the range,
            // leaves the row as it is.
            Currency alt;
            if (rtl::ReadTypedAmount(grid.Cell(shell::kSpEPreis, zeile), alt)) {
                try {
                    grid.Cell(shell::kSpEPreis, zeile) =
                        PreisAendern(alt, aenderung).Format(stellen);
                    // Has to follow the write to the price cell, because the row is recalculated
                    // from the grid.
                    shell::PositionBerechnen(grid, zeile, rechnung, false);
                } catch (const std::exception&) {
                }
            }
        }
        // Tested after the row is handled, so the row of bis is included and von equal to bis
        // changes exactly that row.
        if (grid.Cell(shell::kSpPosNr, zeile) == bis) break;
    }
    // The sums of the rows as they now stand; rows outside the range keep
    // their texts.
    haupt_.PositionenAnzeigen(false);
    PositionenGeaendertSetzen(haupt_, true);
    ::ui::MessageDlg("Fertig ...", AnsiString("Einzelpreise wurden geändert."_ansi),
                     ::ui::mtInformation, ::ui::mbOK);
    // Calls this class's own done, so FormClose runs before the dialog ends.
    done(::ui::mrOk);
}

}  // namespace masterdata
