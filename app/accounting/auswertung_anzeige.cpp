/*
 * Shows the results of an evaluation run in two dialogs, a grid over a live query and a text memo,
 * and prints a text document page by page. The grid dialog borrows the caller's dataset between
 * Anzeigen and done. The memo's print button goes through TextDrucken, which others can also call
 * with a document of their own.
 */
#include "app/accounting/auswertung_anzeige.h"

#include <QPushButton>
#include <QTextDocument>

#include "app/print/print_service.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "platform/db/field.h"
#include "platform/report/page_set.h"
#include "platform/report/rich_text_pages.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "ui_TFEUeRechnung.h"
#include "ui_TFKontrollausgabe.h"

namespace accounting {

namespace {

// 15 mm around the text.
constexpr int64_t kRand = 150;

}  // namespace

TFEUeRechnung::TFEUeRechnung(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFEUeRechnung>()) {
    ui->setupUi(this);
    ui->DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
}

// The grid is a child widget and is deleted by the QDialog base, after the member quelle_ is gone.
// Detaching it here keeps it from reaching a destroyed data source.
TFEUeRechnung::~TFEUeRechnung() { ui->DBGrid1->SetDataSource(nullptr); }

void TFEUeRechnung::Anzeigen(db::TDataSet& abfrage) {
    // The query's amounts (aliases no table names as money) show as money:
    // two decimals, thousands grouped.
    for (int i = 0; i < abfrage.FieldCount(); ++i) {
        // The cast picks out the float fields; fields of other types are left as they are.
        if (auto* f = dynamic_cast<db::TFloatField*>(abfrage.Fields().Fields(i))) f->Money = true;
    }
    quelle_.SetDataSet(&abfrage);
    ui->DBGrid1->SetDataSource(&quelle_);
}

// QDialog routes accept, reject and the OK button's call through here, so the dataset is released
// whichever way the dialog ends. Anzeigen must be called again before the dialog is shown again.
void TFEUeRechnung::done(int result) {
    ui->DBGrid1->SetDataSource(nullptr);
    quelle_.SetDataSet(nullptr);
    QDialog::done(result);
}

TFKontrollausgabe::TFKontrollausgabe(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFKontrollausgabe>()) {
    ui->setupUi(this);
    QFont schrift(QStringLiteral("Courier New"), 9);
    // If Courier New is not installed, the hint asks for another typewriter face.
    schrift.setStyleHint(QFont::TypeWriter);
    ui->Memo1->setFont(schrift);
    connect(ui->SBOK, &QPushButton::clicked, this, [this] { SBOKClick(); });
    connect(ui->SBDruck, &QPushButton::clicked, this, [this] { SBDruckClick(); });
}

TFKontrollausgabe::~TFKontrollausgabe() = default;

void TFKontrollausgabe::SBOKClick() { done(ui::mrOk); }

void TFKontrollausgabe::SBDruckClick() { TextDrucken(*ui->Memo1->document(), QStringLiteral("Kontrolldruck")); }

bool TextDrucken(const QTextDocument& text, const QString& titel) {
    report::PageSet seiten;
    const report::Rect papier = seiten.PageRect();
    // As 150 units are 15 mm, a unit is a tenth of a millimetre: A4 paper 2100 wide leaves 1800
    // for the text.
    const report::Rect rahmen{papier.left + kRand, papier.top + kRand, papier.right - kRand, papier.bottom - kRand};
    const report::RichTextFlow fluss(text, rahmen.right - rahmen.left);
    seiten.BeginDoc();
    for (int ab = 0;;) {
        const report::RichTextPart teil = fluss.Paint(seiten, ab, rahmen);
        // A negative next means the text is finished. Leaving before NewPage avoids an empty last
        // page.
        if (teil.next < 0) break;
        seiten.NewPage();
        ab = teil.next;
    }
    seiten.EndDoc();
    return print::Drucken(seiten, 1, seiten.PageCount(), titel, false, print::Druckdateiname(titel, shell::Today()));
}

}  // namespace accounting
