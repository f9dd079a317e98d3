#include "app/masterdata/customer_picker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QWheelEvent>

#include "app/masterdata/customer_search.h"
#include "app/masterdata/grid_painter.h"
#include "app/shell/main_form.h"
#include "app/shell/main_list.h"
#include "platform/db/field.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFKundenauswahl.h"

namespace masterdata {

TFKundenauswahl::TFKundenauswahl(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFKundenauswahl>()), haupt_(*haupt) {
    ui->setupUi(this);
    ui->DBGrid1->SetColumns({{"ID", "ID", 3},
                             {"Kurzbez", "Kurzbezeichnung", 160},
                             {"Nummer", "Nummer", 60},
                             {"Name1", "Name1", 140},
                             {"Name2", "Name2", 100},
                             {"ASP", "ASP", 100},
                             {"Strasse", "Strasse", 120},
                             {"PLZ", "PLZ", 50},
                             {"Ort", "Ort", 120}});
    ui->DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ZellenMalerSetzen(*ui->DBGrid1, {}, kAuswahl);
    ui->DBGrid1->viewport()->installEventFilter(this);
    connect(ui->Suchbegriff, &QLineEdit::textChanged, this, [this] { SuchbegriffChange(); });
    connect(ui->CBfiltern, &QCheckBox::clicked, this, [this] { CBfilternClick(); });
    connect(ui->ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(ui->DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { DBGrid1DblClick(); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(::ui::mrOk); });
    connect(ui->BitBtn2, &QPushButton::clicked, this, [this] { done(::ui::mrCancel); });
}

TFKundenauswahl::~TFKundenauswahl() { ui->DBGrid1->SetDataSource(nullptr); }

void TFKundenauswahl::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!offen_) FormShow();
}

void TFKundenauswahl::FormShow() {
    offen_ = true;
    bereit_ = true;
    const rtl::AnsiString& s = haupt_.UserEinst.SortierungKunden;
    const rtl::AnsiString spalte = s == "Nummer" ? "Nummer" : "Bezeichnung";
    dac::TZadTable& kunden = haupt_.Kunden;
    if (!kunden.Active()) kunden.Open();
    DataSource1.SetDataSet(&kunden);
    ui->DBGrid1->SetDataSource(&DataSource1);
    const QSignalBlocker b1(ui->ComboBox1), b2(ui->CBfiltern), b3(ui->Suchbegriff);
    ui->ComboBox1->setCurrentText(::ui::ToQt(spalte));
    kunden.SetIndexName(spalte == "Bezeichnung" ? "KKurzBez" : "KNummer");
    ui->CBfiltern->setChecked(false);
    kunden.SetFilter("");
    kunden.SetFiltered(false);
    kunden.First();
    ui->Suchbegriff->clear();
    ui->Suchbegriff->setFocus();
}

void TFKundenauswahl::IndexWaehlen() {
    const rtl::AnsiString spalte = ::ui::FromQt(ui->ComboBox1->currentText());
    const char* index = spalte == "Bezeichnung" ? "KKurzBez"
                        : spalte == "Nummer"    ? "KNummer"
                        : spalte == "Strasse"   ? "KStrasse"
                        : spalte == "Ort"       ? "KOrt"
                                                : "KPLZ";
    haupt_.Kunden.SetIndexName(index);
}

void TFKundenauswahl::SuchbegriffChange() {
    if (!bereit_) return;
    dac::TZadTable& kunden = haupt_.Kunden;
    const rtl::AnsiString text = ::ui::FromQt(ui->Suchbegriff->text());
    if (ui->CBfiltern->isChecked()) {
        {
            const QSignalBlocker b(ui->ComboBox1);
            ui->ComboBox1->setCurrentText(QStringLiteral("Bezeichnung"));
        }
        kunden.SetIndexName("KKurzBez");
        NachMusterFiltern(kunden, "KurzBez", text);
    } else {
        IndexWaehlen();
        if (!NaechstenSuchen(kunden, text)) {
            NurZiffernMelden();
            const QSignalBlocker b(ui->Suchbegriff);
            ui->Suchbegriff->clear();
        }
    }
    ui->Suchbegriff->setFocus();
}

void TFKundenauswahl::Zuruecksetzen() {
    dac::TZadTable& kunden = haupt_.Kunden;
    kunden.SetFilter("");
    kunden.SetFiltered(false);
    kunden.First();
    const QSignalBlocker b(ui->Suchbegriff);
    ui->Suchbegriff->clear();
    ui->Suchbegriff->setFocus();
}

void TFKundenauswahl::CBfilternClick() {
    if (!bereit_) return;
    if (ui->CBfiltern->isChecked()) {
        const QSignalBlocker b(ui->ComboBox1);
        ui->ComboBox1->setCurrentText(QStringLiteral("Bezeichnung"));
        haupt_.Kunden.SetIndexName("KKurzBez");
    } else {
        IndexWaehlen();
    }
    Zuruecksetzen();
}

void TFKundenauswahl::ComboBox1Change() {
    if (!bereit_) return;
    IndexWaehlen();
    {
        const QSignalBlocker b(ui->CBfiltern);
        ui->CBfiltern->setChecked(false);
    }
    Zuruecksetzen();
}

void TFKundenauswahl::DBGrid1DblClick() { done(::ui::mrOk); }

void TFKundenauswahl::FormClose() {
    if (!offen_) return;
    offen_ = false;
    haupt_.UserEinst.SortierungKunden = ::ui::FromQt(ui->ComboBox1->currentText());
    ui->DBGrid1->SetDataSource(nullptr);
    DataSource1.SetDataSet(nullptr);
}

void TFKundenauswahl::done(int result) {
    FormClose();
    QDialog::done(result);
}

bool TFKundenauswahl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && watched == ui->DBGrid1->viewport() && haupt_.Kunden.Active()) {
        const int zeilen = shell::RadZeilen(static_cast<QWheelEvent*>(event)->angleDelta().y());
        if (zeilen != 0) haupt_.Kunden.MoveBy(zeilen);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool KundeAuswaehlen(shell::TFormHaupt& haupt) {
    return ::ui::Dialogs().ShowModal(haupt.Formular<TFKundenauswahl>()) == ::ui::mrOk;
}

}  // namespace masterdata
