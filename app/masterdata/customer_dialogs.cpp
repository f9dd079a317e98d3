/*
 * Runs the customer notice and the two pick dialogs modally on forms obtained from the main form.
 * A pick goes through Auswaehlen, which clears the shared flag, binds the caller's query to the
 * grid, shows the dialog, unbinds the query and returns the flag. Each picker's constructor must
 * pass its grid to Verbinden first, because Anzeigen works on the pointer stored there.
 */
#include "app/masterdata/customer_dialogs.h"

#include <QPushButton>

#include "app/shell/main_form.h"
#include "engine/access/zad_query.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFASPWahl.h"
#include "ui_TFKundenhinweis.h"
#include "ui_TFLiefAdrWahl.h"

namespace masterdata {

bool AuswahlGetroffen = false;

TFKundenhinweis::TFKundenhinweis(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TFKundenhinweis>()) {
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(::ui::mrOk); });
}

TFKundenhinweis::~TFKundenhinweis() = default;

TPickDialog::TPickDialog(QWidget* parent) : QDialog(parent) {}

TPickDialog::~TPickDialog() {
    // The grid is a child widget, deleted by the QWidget base only after the member DataSource1 is
    // gone, so it has to let go of the source here.
    if (grid_ != nullptr) grid_->SetDataSource(nullptr);
}

void TPickDialog::Verbinden(ui::TDBGrid& grid) {
    grid_ = &grid;
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.SetDataSource(&DataSource1);
    connect(&grid, &QAbstractItemView::doubleClicked, this, [this] { DBGrid1DblClick(); });
}

void TPickDialog::Anzeigen(db::TDataSet* daten) {
    // Detached while dataset and column list change, so the grid is attached again with no columns
    // left from the previous query.
    grid_->SetDataSource(nullptr);
    DataSource1.SetDataSet(daten);
    grid_->SetColumns({});
    grid_->SetDataSource(&DataSource1);
}

void TPickDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TPickDialog::FormShow() { AuswahlGetroffen = false; }

void TPickDialog::DBGrid1DblClick() {
    AuswahlGetroffen = true;
    done(::ui::mrOk);
}

TFLiefAdrWahl::TFLiefAdrWahl(QWidget* parent) : TPickDialog(parent), ui(std::make_unique<Ui::TFLiefAdrWahl>()) {
    ui->setupUi(this);
    Verbinden(*ui->DBGrid1);
}

TFLiefAdrWahl::~TFLiefAdrWahl() = default;

TFASPWahl::TFASPWahl(QWidget* parent) : TPickDialog(parent), ui(std::make_unique<Ui::TFASPWahl>()) {
    ui->setupUi(this);
    Verbinden(*ui->DBGrid1);
}

TFASPWahl::~TFASPWahl() = default;

void HinweisZeigen(shell::TFormHaupt& haupt, const rtl::AnsiString& text) {
    TFKundenhinweis& form = haupt.Formular<TFKundenhinweis>();
    form.Controls().Memo1->setPlainText(::ui::ToQt(text));
    ::ui::Dialogs().ShowModal(form);
}

namespace {

template <typename Form>
bool Auswaehlen(shell::TFormHaupt& haupt, dac::TZadQuery& q) {
    Form& form = haupt.Formular<Form>();
    AuswahlGetroffen = false;
    form.Anzeigen(&q);
    ::ui::Dialogs().ShowModal(form);
    // The form is not destroyed here while q belongs to the caller, so the grid must not keep the
    // query after the pick.
    form.Anzeigen(nullptr);
    return AuswahlGetroffen;
}

}  // namespace

bool LieferadresseAuswaehlen(shell::TFormHaupt& haupt, dac::TZadQuery& q) {
    return Auswaehlen<TFLiefAdrWahl>(haupt, q);
}

bool AnsprechpartnerAuswaehlen(shell::TFormHaupt& haupt, dac::TZadQuery& q) {
    return Auswaehlen<TFASPWahl>(haupt, q);
}

}  // namespace masterdata
