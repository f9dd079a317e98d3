/*
 * Lets the user pick a row by moving the cursor of a table that belongs to the main form; that
 * cursor is the result, no row is returned. TStammAuswahl holds the behaviour, and the two derived
 * forms supply the table, the stored sort preference, the index names and the widgets. Their
 * constructors have to call setupUi before Einrichten. Each showing starts in FormShow with the
 * filter off, and closing goes through done to FormClose, which stores the column and detaches the
 * grid.
 */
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
#include "ui_TFLieferantenauswahl.h"

namespace masterdata {

TStammAuswahl::TStammAuswahl(QWidget* parent, TArt art) : QDialog(parent), art_(std::move(art)) {}

// Cannot run in the base constructor, because the widgets exist only after the derived form's
// setupUi. They are found by object name and type and used without a null check, so a renamed
// widget in the form has to be renamed here too.
void TStammAuswahl::Einrichten() {
    suchbegriff_ = findChild<QLineEdit*>(QStringLiteral("Suchbegriff"));
    spalte_ = findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    filtern_ = findChild<QCheckBox*>(QStringLiteral("CBfiltern"));
    grid_ = findChild<ui::TDBGrid*>(QStringLiteral("DBGrid1"));
    grid_->SetColumns({{"ID", "ID", 3},
                       {"Kurzbez", "Kurzbezeichnung", 160},
                       {"Nummer", "Nummer", 60},
                       {"Name1", "Name1", 140},
                       {"Name2", "Name2", 100},
                       {"ASP", "ASP", 100},
                       {"Strasse", "Strasse", 120},
                       {"PLZ", "PLZ", 50},
                       {"Ort", "Ort", 120}});
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // An item view receives its wheel events on the viewport, so the filter has to sit there and
    // not on the grid itself.
    grid_->viewport()->installEventFilter(this);
    // textChanged also fires when code changes the text, unlike clicked and activated, which only
    // follow the user. That is why the code blocks the signals of suchbegriff_ before it clears
    // the field.
    connect(suchbegriff_, &QLineEdit::textChanged, this, [this] { SuchbegriffChange(); });
    connect(filtern_, &QCheckBox::clicked, this, [this] { CBfilternClick(); });
    connect(spalte_, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(grid_, &QAbstractItemView::doubleClicked, this, [this] { DBGrid1DblClick(); });
    connect(findChild<QPushButton*>(QStringLiteral("BitBtn1")), &QPushButton::clicked, this,
            [this] { done(::ui::mrOk); });
    connect(findChild<QPushButton*>(QStringLiteral("BitBtn2")), &QPushButton::clicked, this,
            [this] { done(::ui::mrCancel); });
}

void TStammAuswahl::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt also sends a show event when a minimised window is restored; offen_ keeps that from
    // resetting a search in progress.
    if (!offen_) FormShow();
}

void TStammAuswahl::FormShow() {
    offen_ = true;
    bereit_ = true;
    const rtl::AnsiString& s = *art_.Sortierung;
    // Of the stored preference only "Nummer" is recognised; other values, such as "Ort", open the
    // picker on "Bezeichnung".
    const rtl::AnsiString spalte = s == "Nummer" ? "Nummer" : "Bezeichnung";
    dac::TZadTable& tabelle = *art_.Tabelle;
    if (!tabelle.Active()) tabelle.Open();
    DataSource1.SetDataSet(&tabelle);
    grid_->SetDataSource(&DataSource1);
    // bereit_ is already true here, so without the blockers clearing the text below would start a
    // search in the middle of the setup. They hold until the function ends.
    const QSignalBlocker b1(spalte_), b2(filtern_), b3(suchbegriff_);
    spalte_->setCurrentText(::ui::ToQt(spalte));
    // Reads the column from the combo box, so it has to follow setCurrentText.
    IndexWaehlen();
    filtern_->setChecked(false);
    // The table is shared with the main form and may still carry a filter from an earlier use.
    tabelle.SetFilter("");
    tabelle.SetFiltered(false);
    tabelle.First();
    suchbegriff_->clear();
    suchbegriff_->setFocus();
}

void TStammAuswahl::IndexWaehlen() {
    const rtl::AnsiString spalte = ::ui::FromQt(spalte_->currentText());
    // The second test compares addresses and is true for the last entry alone, which makes that
    // entry the fallback: for customers "Ort" gives "KOrt" and an unlisted name gives "KPLZ". It
    // relies on binding by reference; a copied pair would never match.
    for (const auto& [name, index] : art_.Indizes) {
        if (name == spalte || &index == &art_.Indizes.back().second) {
            art_.Tabelle->SetIndexName(index);
            return;
        }
    }
}

void TStammAuswahl::SuchbegriffChange() {
    if (!bereit_) return;
    dac::TZadTable& tabelle = *art_.Tabelle;
    const rtl::AnsiString text = ::ui::FromQt(suchbegriff_->text());
    // The filter works on the short name, so the combo box and the index are moved to it whatever
    // column was chosen before.
    if (filtern_->isChecked()) {
        {
            const QSignalBlocker b(spalte_);
            spalte_->setCurrentText(QStringLiteral("Bezeichnung"));
        }
        tabelle.SetIndexName(art_.KurzIndex);
        NachMusterFiltern(tabelle, "KurzBez", text, art_.LeerzeichenBehalten);
    } else {
        IndexWaehlen();
        // False means the index cannot take the text, such as letters on a number index. The user
        // is told and the field is emptied; the blocker keeps that from starting another search.
        if (!NaechstenSuchen(tabelle, text)) {
            NurZiffernMelden();
            const QSignalBlocker b(suchbegriff_);
            suchbegriff_->clear();
        }
    }
    suchbegriff_->setFocus();
}

void TStammAuswahl::Zuruecksetzen() {
    dac::TZadTable& tabelle = *art_.Tabelle;
    tabelle.SetFilter("");
    tabelle.SetFiltered(false);
    tabelle.First();
    const QSignalBlocker b(suchbegriff_);
    suchbegriff_->clear();
    suchbegriff_->setFocus();
}

void TStammAuswahl::CBfilternClick() {
    if (!bereit_) return;
    if (filtern_->isChecked()) {
        const QSignalBlocker b(spalte_);
        spalte_->setCurrentText(QStringLiteral("Bezeichnung"));
        art_.Tabelle->SetIndexName(art_.KurzIndex);
    } else {
        // Switching the filter on has set the combo box to "Bezeichnung", so switching it off
        // stays on that column until the user picks another.
        IndexWaehlen();
    }
    Zuruecksetzen();
}

void TStammAuswahl::ComboBox1Change() {
    if (!bereit_) return;
    IndexWaehlen();
    {
        // Choosing a column ends filter mode, since filtering is tied to "Bezeichnung".
        const QSignalBlocker b(filtern_);
        filtern_->setChecked(false);
    }
    Zuruecksetzen();
}

void TStammAuswahl::DBGrid1DblClick() { done(::ui::mrOk); }

void TStammAuswahl::FormClose() {
    // Makes a repeated call do nothing, so the preference is stored once for each showing.
    if (!offen_) return;
    offen_ = false;
    *art_.Sortierung = ::ui::FromQt(spalte_->currentText());
    grid_->SetDataSource(nullptr);
    DataSource1.SetDataSet(nullptr);
}

void TStammAuswahl::done(int result) {
    // Runs for every result, so Cancel stores the chosen column too.
    FormClose();
    QDialog::done(result);
}

bool TStammAuswahl::eventFilter(QObject* watched, QEvent* event) {
    // The wheel moves the table's cursor instead of scrolling the view. The event is consumed even
    // when the delta gives no full row, otherwise the grid would scroll by itself.
    if (event->type() == QEvent::Wheel && watched == grid_->viewport() && art_.Tabelle->Active()) {
        const int zeilen = shell::RadZeilen(static_cast<QWheelEvent*>(event)->angleDelta().y());
        if (zeilen != 0) art_.Tabelle->MoveBy(zeilen);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The base is constructed before ui and gets pointers into the main form, so the picker changes
// the main form's own table and preference, and the main form has to outlive it.
TFKundenauswahl::TFKundenauswahl(shell::TFormHaupt* haupt)
    : TStammAuswahl(haupt, {&haupt->Kunden,
                            &haupt->UserEinst.SortierungKunden,
                            {{"Bezeichnung", "KKurzBez"},
                             {"Nummer", "KNummer"},
                             {"Strasse", "KStrasse"},
                             {"Ort", "KOrt"},
                             {"PLZ", "KPLZ"}},
                            "KKurzBez",
                            false}),
      ui(std::make_unique<Ui::TFKundenauswahl>()) {
    ui->setupUi(this);
    Einrichten();
    ZellenMalerSetzen(*ui->DBGrid1, {}, kAuswahl);
}

// The grid is a child widget and is deleted only in the QWidget destructor, after the base's
// member DataSource1 is gone. Detaching here keeps the grid from pointing at a destroyed source.
TFKundenauswahl::~TFKundenauswahl() { ui->DBGrid1->SetDataSource(nullptr); }

// "KurzBez" stands last so that it serves columns without an index of their own: "Ort" sorts by
// short name here. The final true keeps typed blanks as blanks in the filter.
TFLieferantenauswahl::TFLieferantenauswahl(shell::TFormHaupt* haupt)
    : TStammAuswahl(haupt, {&haupt->Lieferanten,
                            &haupt->UserEinst.SortierungLieferanten,
                            {{"Nummer", "Nummer"}, {"Bezeichnung", "KurzBez"}},
                            "KurzBez",
                            true}),
      ui(std::make_unique<Ui::TFLieferantenauswahl>()) {
    ui->setupUi(this);
    Einrichten();
    ZellenMalerSetzen(*ui->DBGrid1, {}, kTonSilber);
}

TFLieferantenauswahl::~TFLieferantenauswahl() { ui->DBGrid1->SetDataSource(nullptr); }

// On Cancel the table's cursor stays where browsing left it; nothing here moves it back.
bool KundeAuswaehlen(shell::TFormHaupt& haupt) {
    return ::ui::Dialogs().ShowModal(haupt.Formular<TFKundenauswahl>()) == ::ui::mrOk;
}

bool LieferantAuswaehlen(shell::TFormHaupt& haupt) {
    return ::ui::Dialogs().ShowModal(haupt.Formular<TFLieferantenauswahl>()) == ::ui::mrOk;
}

}  // namespace masterdata
