/*
 * Edits one grid row in a dialog and helps fill it from the database. ZeileLaden has to run before
 * the dialog is shown, because showing it triggers FormShow, which looks up reference prices by
 * the loaded article number and locks the quantity if the loaded dimension chain is not empty. The
 * buttons then copy a reference price, compute the quantity from a chain, pick a supplier or
 * insert a text module. OK passes through done, which checks the number fields, before the caller
 * fetches the values with ZeileSchreiben.
 */
#include "app/shell/material_position_form.h"

#include <QKeyEvent>
#include <QPushButton>

#include "app/shell/client_structure.h"
#include "app/shell/colours.h"
#include "app/shell/dimension_chain_form.h"
#include "app/shell/document_totals.h"
#include "app/shell/main_form.h"
#include "app/shell/masterdata_seam.h"
#include "app/shell/position_commands.h"
#include "app/shell/position_grid_view.h"
#include "app/shell/query_text.h"
#include "app/shell/rich_edit_defaults.h"
#include "app/shell/text_modules_form.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/field_limit.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFMaterialposition.h"

namespace shell {
namespace {

// 0xC0C0C0, that is 192 for each of red, green and blue, so the byte order of the colour does not
// matter here.
constexpr int32_t kSilber = 12632256;

}  // namespace

TFMaterialposition::TFMaterialposition(TFormHaupt* haupt)
    : QDialog(haupt), haupt_(*haupt), ui(std::make_unique<Ui::TFMaterialposition>()) {
    ui->setupUi(this);
    // This handler and the next make the two boxes exclude each other while still allowing both to
    // be off, which ZeileSchreiben stores as "MA". Radio buttons could not be cleared that way.
    connect(ui->CBAlternativ, &QCheckBox::toggled, this, [this](bool an) {
        if (an) ui->CBEventual->setChecked(false);
    });
    connect(ui->CBEventual, &QCheckBox::toggled, this, [this](bool an) {
        if (an) ui->CBAlternativ->setChecked(false);
    });
    // Each button takes over the reference price shown in the field beside it as the unit price.
    const std::pair<QPushButton*, QLineEdit*> uebernahmen[] = {
        {ui->SBVk1, ui->EdVk1}, {ui->SBVk2, ui->EdVk2}, {ui->SBVk3, ui->EdVk3},
        {ui->SBVkletzt, ui->EdVkletzt}, {ui->SBEK, ui->EdEK}, {ui->SBEKSchnitt, ui->EdEKSchnitt}};
    for (const auto& [knopf, feld] : uebernahmen) {
        // The init capture f = feld is needed because C++17 does not let a lambda capture a
        // structured binding by its name.
        connect(knopf, &QPushButton::clicked, this, [this, f = feld] { ui->EdEP->setText(f->text()); });
    }
    connect(ui->SBMasskette, &QPushButton::clicked, this, [this] { SBMassketteClick(); });
    connect(ui->SBLieferant, &QPushButton::clicked, this, [this] { SBLieferantClick(); });
    connect(ui->SBTextbaustein, &QPushButton::clicked, this, [this] { SBTextbausteinClick(); });
    connect(ui->BOK, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
    connect(ui->BAbbruch, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
    // The filter goes on the inner text widget, since that is where the key presses arrive while
    // the user types.
    ui->Editor->Editor().installEventFilter(this);
    menge_ = new ui::TZahlfeld(*ui->EdMenge, "Menge");
    preis_ = new ui::TZahlfeld(*ui->EdEP, "Einzelpreis");
    rabatt_ = new ui::TZahlfeld(*ui->EdRab, "Rabatt");
    // The texts go into the position's columns: no more than they hold.
    const std::pair<QLineEdit*, const char*> spalten[] = {
        {ui->EdPos, "OZ"},       {ui->EdBez, "Bezeichnung"}, {ui->EdME, "ME"},         {ui->EdArtNr, "ArtNr"},
        {ui->EdBestNr, "BestNr"}, {ui->EdZusatz, "Zusatz"},  {ui->EdZus1, "Zusatz1"}, {ui->EdZus2, "Zusatz2"},
        {ui->EdZus3, "Zusatz3"}, {ui->EdZus4, "Zusatz4"},    {ui->EdZus5, "Zusatz5"}, {ui->EdZus6, "Zusatz6"}};
    for (const auto& [edit, spalte] : spalten) {
        // The description alone gets a hint text along with its limit; the other fields pass an
        // empty one.
        ui::FeldgrenzeSetzen(*edit, Feldbreite("Positionen", spalte),
                             edit->objectName() == QLatin1String("EdBez") ? QString::fromUtf8(kLangtextHinweis) : QString());
    }
}

TFMaterialposition::~TFMaterialposition() = default;

// The base class goes first, then FormShow prepares the controls, so a caller that shows the
// dialog need not call it.
void TFMaterialposition::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

bool TFMaterialposition::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers are compared for equality, so Ctrl+N clears the long text but Ctrl+Shift+N
        // goes on to the editor. Returning true stops the editor from handling the key as well.
        if (key->key() == Qt::Key_N && key->modifiers() == Qt::ControlModifier) {
            ui->Editor->Clear();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Mirror of ZeileSchreiben: a column added to one has to be added to the other, or its value is
// lost or overwritten with an old one.
void TFMaterialposition::ZeileLaden(const TPositionGrid& grid, int row, bool manNum) {
    const auto zelle = [&](int c) { return ui::ToQt(grid.Cell(c, row)); };
    ui->EdPos->setText(zelle(kSpPosNr));
    ui->EdPos->setReadOnly(!manNum);
    ui->EdPos->setStyleSheet(manNum ? QString() : QStringLiteral("background-color: %1").arg(Farbe(kSilber).name()));
    ui->EdBez->setText(zelle(kSpBezeichnung));
    ui->EdMenge->setText(zelle(kSpMenge));
    ui->EdME->setText(zelle(kSpME));
    ui->EdEP->setText(zelle(kSpEPreis));
    ui->EdRab->setText(zelle(kSpRabatt));
    ui->EdPreis->setText(zelle(kSpGPreis));
    ui->CBUst->setCurrentText(zelle(kSpSC));
    ui->EdArtNr->setText(zelle(kSpArtNr));
    // Any kind other than "EV" and "AL" leaves both boxes off and is therefore written back as
    // "MA".
    ui->CBEventual->setChecked(grid.Cell(kSpPosArt, row) == "EV");
    ui->CBAlternativ->setChecked(grid.Cell(kSpPosArt, row) == "AL");
    ui->EdBestNr->setText(zelle(kSpBestNr));
    ui->EdZusatz->setText(zelle(kSpZusatz));
    // The chain has no control of its own. It stays in this member until ZeileSchreiben, and
    // SBMassketteClick replaces it.
    Masskette = grid.Cell(kSpMasskette, row);
    ui->EdLief->setText(zelle(kSpLieferant));
    QLineEdit* zusatz[] = {ui->EdZus1, ui->EdZus2, ui->EdZus3, ui->EdZus4, ui->EdZus5, ui->EdZus6};
    // Relies on the six extra columns being adjacent: EdZus1 takes kSpZusatz1 and EdZus6 takes
    // kSpZusatz1 + 5.
    for (int i = 0; i < 6; ++i) zusatz[i]->setText(zelle(kSpZusatz1 + i));
    ui->Editor->SetRtf(grid.Cell(kSpLangtext, row));
}

void TFMaterialposition::ZeileSchreiben(TPositionGrid& grid, int row) const {
    const auto text = [](const QLineEdit* e) { return ui::FromQt(e->text()); };
    grid.Cell(kSpPosNr, row) = text(ui->EdPos);
    grid.Cell(kSpBezeichnung, row) = text(ui->EdBez);
    grid.Cell(kSpMenge, row) = text(ui->EdMenge);
    grid.Cell(kSpME, row) = text(ui->EdME);
    grid.Cell(kSpEPreis, row) = text(ui->EdEP);
    grid.Cell(kSpRabatt, row) = text(ui->EdRab);
    grid.Cell(kSpGPreis, row) = text(ui->EdPreis);
    grid.Cell(kSpSC, row) = ui::FromQt(ui->CBUst->currentText());
    grid.Cell(kSpLangtext, row) = ui->Editor->Rtf();
    grid.Cell(kSpArtNr, row) = text(ui->EdArtNr);
    grid.Cell(kSpPosArt, row) = ui->CBEventual->isChecked() ? "EV" : (ui->CBAlternativ->isChecked() ? "AL" : "MA");
    grid.Cell(kSpBestNr, row) = text(ui->EdBestNr);
    grid.Cell(kSpZusatz, row) = text(ui->EdZusatz);
    grid.Cell(kSpMasskette, row) = Masskette;
    grid.Cell(kSpLieferant, row) = text(ui->EdLief);
    const QLineEdit* zusatz[] = {ui->EdZus1, ui->EdZus2, ui->EdZus3, ui->EdZus4, ui->EdZus5, ui->EdZus6};
    for (int i = 0; i < 6; ++i) grid.Cell(kSpZusatz1 + i, row) = text(zusatz[i]);
}

// Sets decimals, reference prices, editor defaults and the quantity lock from the settings and the
// row loaded before.
void TFMaterialposition::FormShow() {
    if (haupt_.Positionsansicht.HinweisVerbergen) haupt_.Positionsansicht.HinweisVerbergen();
    const TPositionsRechnung rechnung = haupt_.Positionsrechnung();
    menge_->SetStellen(rechnung.NKSMenge);
    preis_->SetStellen(rechnung.NKSEPreis);
    rabatt_->SetStellen(rechnung.NKSRabatt);
    // Clamps the setting to 0..4 decimals: -1 becomes 0, 2 stays 2 and 6 becomes 4.
    const int stellen = haupt_.GlobEinst.NKSEPreis < 0 ? 0 : (haupt_.GlobEinst.NKSEPreis > 4 ? 4 : haupt_.GlobEinst.NKSEPreis);
    QLineEdit* preise[] = {ui->EdVk1, ui->EdVk2, ui->EdVk3, ui->EdVkletzt, ui->EdEK, ui->EdEKSchnitt};
    // All six start at zero, so an unknown article, a missing connection or a missing customer
    // price shows zero and not the prices of the line edited before.
    for (QLineEdit* e : preise) e->setText(ui::ToQt(rtl::Currency().Format(stellen)));
    const AnsiString nummer = ui::FromQt(ui->EdArtNr->text());
    if (!nummer.empty() && haupt_.Datenbank.Connected()) {
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName(haupt_.Datenbank.DatabaseName());
        SqlSetzen(q, "select Nummer,VK,VK2,VK3,EK,EKSchnitt from Artikel where Nummer = :Nummer");
        q.Params().ParamByName("Nummer")->SetAsString(nummer);
        q.Open();
        if (!q.IsEmpty()) {
            QLineEdit* felder[] = {ui->EdVk1, ui->EdVk2, ui->EdVk3, ui->EdEK, ui->EdEKSchnitt};
            // Column 0 of the query is Nummer, hence i + 1: VK is column 1 and EKSchnitt column 5.
            // EdVkletzt is left out because it comes from the customer's prices below.
            for (int i = 0; i < 5; ++i) felder[i]->setText(ui::ToQt(q.Fields()[i + 1]->AsCurrency().Format(stellen)));
        }
        q.Close();
        int kunde = 0;
        // The customer number is kept as text. If it is not a whole number the customer price is
        // not looked up and EdVkletzt stays zero.
        if (rtl::TryStrToInt(haupt_.DokKopf.Kundennummer.str(), kunde)) {
            SqlSetzen(q, "SELECT EP FROM ArtikelKundenPreise WHERE Kunde = :Kunde AND Artikel = :Artikel");
            q.Params().ParamByName("Kunde")->SetAsInteger(kunde);
            q.Params().ParamByName("Artikel")->SetAsString(nummer);
            q.Open();
            if (!q.IsEmpty()) ui->EdVkletzt->setText(ui::ToQt(q.Fields()[0]->AsCurrency().Format(stellen)));
            q.Close();
        }
    }
    ui->Editor->setMinimumSize(RichEditVorgabe.Breite, RichEditVorgabe.Hoehe);
    if (!RichEditVorgabe.Titel.empty()) setWindowTitle(ui::ToQt(RichEditVorgabe.Titel));
    ui->Editor->SetDefaultFont(haupt_.GlobEinst.RichtextSchrift, haupt_.GlobEinst.RichtextGroesse);
    // With a dimension chain the quantity is derived from it, so typing is allowed only when the
    // chain is empty.
    ui->EdMenge->setEnabled(Masskette.empty());
}

// Returning without the base call keeps the dialog open. The check stops at the first field that
// fails, and every result other than OK closes unchecked, so wrong input never blocks cancelling.
void TFMaterialposition::done(int result) {
    if (result == ui::mrOk) {
        for (ui::TZahlfeld* zahl : {menge_, preis_, rabatt_}) {
            if (!zahl->Pruefen()) return;
        }
    }
    QDialog::done(result);
}

// Passes the current chain to the chain dialog and evaluates what comes back. Kette() decides what
// happens next; the dialog's own result is not looked at.
void TFMaterialposition::SBMassketteClick() {
    TFMasskette& form = haupt_.Formular<TFMasskette>();
    form.Vorbelegen(ui::FromQt(ui->EdPos->text()), ui::FromQt(ui->EdBez->text()), Masskette);
    ui::Dialogs().ShowModal(form);
    Masskette = form.Kette();
    const TMassketteErgebnis e = MassketteBerechnen(Masskette);
    // Without a chain the quantity is free again and keeps the number it last had.
    if (e.leer) {
        ui->EdMenge->setEnabled(true);
        return;
    }
    // Locked before the error check, so a chain that cannot be evaluated locks the field too; the
    // message is shown and the old quantity stays.
    ui->EdMenge->setEnabled(false);
    if (!e.ok) {
        ui::MessageDlg("Achtung ...", e.Meldung, ui::mtError, ui::mbOK);
        return;
    }
    ui->EdMenge->setText(ui::ToQt(e.Menge.ToString()));
}

void TFMaterialposition::SBLieferantClick() {
    if (!EditorDienste().LieferantAuswaehlen) return;
    // The supplier table belongs to the main form. It is opened on first use and left open for
    // later ones.
    dac::TZadTable& t = haupt_.Lieferanten;
    if (!t.Active()) {
        t.SetDatabaseName(haupt_.Datenbank.DatabaseName());
        t.SetTableName("Lieferanten");
        t.Open();
    }
    // The choice comes back through the table: its current row after a successful pick is the
    // supplier whose number is taken.
    if (EditorDienste().LieferantAuswaehlen(haupt_)) ui->EdLief->setText(ui::ToQt(t.FieldByName("Nummer")->AsString()));
}

void TFMaterialposition::SBTextbausteinClick() {
    // RichEditVorgabe is shared, and FormShow takes this dialog's editor size and title from it.
    // It is saved here and put back after the text module dialog, whether or not a module was
    // chosen.
    const TRichEditVorgabe eigene = RichEditVorgabe;
    rtl::AnsiString text;
    const bool gewaehlt = TextbausteinWaehlen(haupt_, text);
    RichEditVorgabe = eigene;
    if (gewaehlt) ui->Editor->InsertRtf(text);
}

}  // namespace shell
