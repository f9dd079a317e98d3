/*
 * Filters the article table, then shows or writes a percentage change of one price column for the
 * articles the filter leaves. The search boxes, the selection check boxes and the supplier grid's
 * click end in FilterSetzen, which rebuilds the filter of TmpTbl. SBTestClick and SBStartClick
 * walk that same table and compute with PreisAendern, the one into the grid SG1, the other into
 * the records inside one transaction. The supplier table belongs to the main form, and its current
 * row can be part of the selection. FormShow opens TmpTbl and resets inputs, with laedt_ holding
 * FilterSetzen back meanwhile; FormClose closes it.
 */
#include "app/masterdata/price_calculation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>

#include "app/masterdata/article_card.h"
#include "app/masterdata/price_change.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "engine/access/format_value_literal.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/currency_rounding.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/message_service.h"
#include "platform/ui/number_edit.h"
#include "platform/ui/qt_text.h"
#include "ui_TFArtikelstamm.h"
#include "ui_TFKalkulation.h"

namespace masterdata {

using namespace rtl::literals;
using rtl::AnsiString;
using rtl::Currency;

namespace {

// a..z upper-cased, as the article card's search does.
AnsiString Gross(const AnsiString& text) {
    AnsiString out = text;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

TFKalkulation::TFKalkulation(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFKalkulation>()), haupt_(*haupt) {
    ui->setupUi(this);
    TmpTbl.SetDatabaseName("Datenbank");
    TmpTbl.SetTableName("Artikel");
    DataSource1.SetDataSet(&TmpTbl);
    DSLieferanten.SetDataSet(&haupt_.Lieferanten);
    ui->DBGrid1->SetColumns({{"Kurzbez", "Kurzbezeichnung", 160}, {"Nummer", "Nummer", 70}});
    ui->DBGrid2->SetColumns({{"Nummer", "Nummer", 90},
                             {"Bezeichnung", "Bezeichnung", 220},
                             {"VK", "VK", 70},
                             {"VK2", "VK2", 70},
                             {"VK3", "VK3", 70}});
    for (::ui::TDBGrid* grid : {ui->DBGrid1, ui->DBGrid2}) {
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    ui->DBGrid1->SetDataSource(&DSLieferanten);
    ui->DBGrid2->SetDataSource(&DataSource1);
    ui->SG1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The table's own headers are hidden because SBTestClick writes the titles into row 0.
    ui->SG1->horizontalHeader()->setVisible(false);
    ui->SG1->verticalHeader()->setVisible(false);
    ui->SG1->hide();

    connect(ui->Suchbegriff, &QLineEdit::textChanged, this, [this] { SuchbegriffChange(); });
    connect(ui->EArtsuch, &QLineEdit::textChanged, this, [this] { EArtsuchChange(); });
    connect(ui->ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(ui->CBAGR, &QComboBox::currentTextChanged, this, [this] { CBAGRChange(); });
    connect(ui->CBArtikelgruppe, &QCheckBox::clicked, this, [this] { CBArtikelgruppeClick(); });
    connect(ui->CBLieferant, &QCheckBox::clicked, this, [this] { CBLieferantClick(); });
    connect(ui->DBGrid1, &QAbstractItemView::clicked, this, [this] { DBGrid1CellClick(); });
    connect(ui->SBPlus, &QPushButton::clicked, this, [this] { SBPlusClick(); });
    connect(ui->SBTest, &QPushButton::clicked, this, [this] { SBTestClick(); });
    connect(ui->SBStart, &QPushButton::clicked, this, [this] { SBStartClick(); });
    connect(ui->SG1, &QTableWidget::cellClicked, this, [this] { SG1Click(); });
    prozent_ = new ::ui::TZahlfeld(*ui->EdProzent, "Prozent");
}

TFKalkulation::~TFKalkulation() {
    // The grids are child widgets and outlive the data source members, so they are detached here
    // first.
    ui->DBGrid1->SetDataSource(nullptr);
    ui->DBGrid2->SetDataSource(nullptr);
}

void TFKalkulation::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// Qt routes accept and reject through done as well, so this one override closes the table for each
// of them.
void TFKalkulation::done(int result) {
    FormClose();
    QDialog::done(result);
}

// Runs on every show and puts the searches, check boxes and sort order back to their start; the
// percentage, the sign and the price choice keep their last values.
void TFKalkulation::FormShow() {
    // Holds FilterSetzen back until the inputs and the table are ready; the call at the end then
    // does the work once.
    laedt_ = true;
    {
        const QSignalBlocker b(ui->CBAGR);
        ui->CBAGR->clear();
        dac::TZadTable& gruppen = haupt_.AGR;
        if (!gruppen.Active()) gruppen.Open();
        for (gruppen.First(); !gruppen.Eof(); gruppen.Next()) {
            // Entries read number|short name; FilterSetzen cuts the number off at the bar again,
            // so both places must agree on it.
            ui->CBAGR->addItem(::ui::ToQt(gruppen.FieldByName("Nummer")->AsString() + "|" +
                                          gruppen.FieldByName("KurzBez")->AsString()));
        }
        ui->CBAGR->setCurrentIndex(-1);
        ui->CBAGR->setEditText(QString());
    }
    if (!haupt_.Lieferanten.Active()) haupt_.Lieferanten.Open();
    if (TmpTbl.Active()) TmpTbl.Close();
    TmpTbl.SetFilter("");
    TmpTbl.SetFiltered(false);
    for (QLineEdit* e : {ui->Suchbegriff, ui->EArtsuch}) {
        const QSignalBlocker b(e);
        e->clear();
    }
    for (QCheckBox* c : {ui->CBCent, ui->CBLieferant, ui->CBArtikelgruppe, ui->CBRunden})
        c->setChecked(false);
    {
        const QSignalBlocker b(ui->ComboBox1);
        // Takes over the article card's sort order; any choice other than Bezeichnung becomes
        // Nummer, matching the two orders IndexSetzen knows.
        const QString sortierung =
            haupt_.Formular<TFArtikelstamm>().Controls().ComboBox1->currentText();
        ui->ComboBox1->setCurrentText(
            sortierung == QStringLiteral("Bezeichnung") ? sortierung : QStringLiteral("Nummer"));
    }
    ui->SG1->hide();
    IndexSetzen();
    TmpTbl.Open();
    laedt_ = false;
    FilterSetzen();
}

void TFKalkulation::FormClose() {
    ui->SG1->hide();
    if (TmpTbl.Active()) TmpTbl.Close();
}

void TFKalkulation::IndexSetzen() {
    TmpTbl.SetIndexName(
        ui->ComboBox1->currentText() == QStringLiteral("Bezeichnung") ? "ABezeichnung" : "ANummer");
}

void TFKalkulation::SuchbegriffChange() {
    dac::TZadTable& lieferanten = haupt_.Lieferanten;
    if (!lieferanten.Active()) return;
    // FindNearest searches in the current index, so the short-name index is set first. The table
    // is the main form's own, and closing this dialog does not put its index or row back.
    lieferanten.SetIndexName("KurzBez");
    const AnsiString text = ::ui::FromQt(ui->Suchbegriff->text());
    if (!text.empty()) {
        try {
            lieferanten.FindNearest({db::TVariant(text)});
        } catch (const std::exception&) {
            // A text the index cannot take leaves the row where it was.
        }
    }
    FilterSetzen();
}

void TFKalkulation::EArtsuchChange() {
    IndexSetzen();
    FilterSetzen();
}

void TFKalkulation::ComboBox1Change() {
    IndexSetzen();
    {
        // The old search text was meant for the other column. Clearing it with signals blocked
        // leaves FilterSetzen to run once, below.
        const QSignalBlocker b(ui->EArtsuch);
        ui->EArtsuch->clear();
    }
    FilterSetzen();
}

void TFKalkulation::CBAGRChange() {
    FilterSetzen();
}
void TFKalkulation::CBArtikelgruppeClick() {
    FilterSetzen();
}
void TFKalkulation::CBLieferantClick() {
    FilterSetzen();
}
void TFKalkulation::DBGrid1CellClick() {
    FilterSetzen();
}

void TFKalkulation::FilterSetzen() {
    if (laedt_ || !TmpTbl.Active()) return;
    std::vector<AnsiString> terme;
    dac::TZadTable& lieferanten = haupt_.Lieferanten;
    // The term names the supplier table's current row, which is why a search or a click in that
    // grid filters again; without a row the term is left out.
    if (ui->CBLieferant->isChecked() && lieferanten.Active() && !lieferanten.IsEmpty()) {
        terme.push_back("(Lieferant=" + lieferanten.FieldByName("Nummer")->AsString() + ")");
    }
    if (ui->CBArtikelgruppe->isChecked() && !ui->CBAGR->currentText().isEmpty()) {
        // An entry 12|Schrauben gives 12; a text without a bar is taken whole, as find then
        // returns npos.
        const AnsiString gruppe = ::ui::FromQt(ui->CBAGR->currentText());
        dac::TZadFieldDef* def = TmpTbl.FieldDefsZad().Find("AGR");
        if (def != nullptr) {
            terme.push_back("(AGR=" +
                            rtl::WideToAnsi(dac::FormatValueLiteral(
                                db::TVariant(gruppe.substr(0, gruppe.find('|'))), *def)) +
                            ")");
        }
    }
    const AnsiString suche = ::ui::FromQt(ui->EArtsuch->text());
    // With the order Bezeichnung and schr typed, the term is (upper(Bezeichnung) like 'SCHR%'), a
    // match at the start of the text in either case.
    if (!suche.empty()) {
        const AnsiString spalte = ui->ComboBox1->currentText() == QStringLiteral("Bezeichnung")
                                      ? "Bezeichnung"
                                      : "Nummer";
        dac::TZadFieldDef* def = TmpTbl.FieldDefsZad().Find(spalte);
        if (def != nullptr) {
            terme.push_back(
                "(upper(" + spalte + ") like " +
                rtl::WideToAnsi(dac::FormatValueLiteral(db::TVariant(Gross(suche) + "%"), *def)) +
                ")");
        }
    }
    filter_.clear();
    // Each term carries its own brackets, so a bare and can join them:
    // (Lieferant=7)and(upper(Nummer) like 'A%').
    for (const AnsiString& t : terme) filter_ += (filter_.empty() ? "" : "and") + t;
    TmpTbl.CheckBrowseMode();
    TmpTbl.SetFilter(filter_);
    TmpTbl.SetFiltered(true);
}

void TFKalkulation::SBPlusClick() {
    ui->SBPlus->setText(ui->SBPlus->text() == QStringLiteral("+") ? QStringLiteral("-")
                                                                  : QStringLiteral("+"));
}

AnsiString TFKalkulation::PreisFeld() const {
    // The button numbers run one behind the price names: RGVK1 stands for VK2 and RGVK2 for VK3;
    // neither checked means VK.
    if (ui->RGVK1->isChecked()) return "VK2";
    if (ui->RGVK2->isChecked()) return "VK3";
    return "VK";
}

TPreisAenderung TFKalkulation::Aenderung() const {
    TPreisAenderung a;
    a.Prozent = ProzentLesen(::ui::FromQt(ui->EdProzent->text()));
    a.Plus = ui->SBPlus->text() == QStringLiteral("+");
    a.Runden = ui->CBRunden->isChecked();
    a.Minus1ct = ui->CBCent->isChecked();
    return a;
}

void TFKalkulation::SBTestClick() {
    if (!TmpTbl.Active() || TmpTbl.IsEmpty() || !prozent_->Pruefen()) return;
    const AnsiString feld = PreisFeld();
    const TPreisAenderung aenderung = Aenderung();
    QTableWidget& sg = *ui->SG1;
    sg.clearContents();
    sg.setRowCount(1);
    const char* titel[] = {"Nummer", "Bezeichnung", "Alt", "Neu"};
    for (int s = 0; s < 4; ++s)
        sg.setItem(0, s, new QTableWidgetItem(QString::fromLatin1(titel[s])));
    TmpTbl.DisableControls();
    const db::TBookmark zeichen = TmpTbl.GetBookmark();
    for (TmpTbl.First(); !TmpTbl.Eof(); TmpTbl.Next()) {
        const Currency alt = TmpTbl.FieldByName(feld)->AsCurrency();
        AnsiString neu;
        try {
            // Rounded exactly as SBStartClick writes it. At 10,00 plus 2,5 % the result is 10,25;
            // with Runden it becomes 10,50, and with Minus 1ct as well 10,49.
            neu = rtl::RoundCurrency(PreisAendern(alt, aenderung), 2).Format(2, true);
        } catch (const std::exception&) {
            // A price beyond the money range marks its own row here and the trial goes on, whereas
            // in SBStartClick it stops the whole run.
            neu = AnsiString("Betrag zu groß!"_ansi);
        }
        const int zeile = sg.rowCount();
        sg.setRowCount(zeile + 1);
        const AnsiString werte[] = {TmpTbl.FieldByName("Nummer")->AsString(),
                                    TmpTbl.FieldByName("Bezeichnung")->AsString(),
                                    alt.Format(2, true), neu};
        for (int s = 0; s < 4; ++s)
            sg.setItem(zeile, s, new QTableWidgetItem(::ui::ToQt(werte[s])));
    }
    // One empty row at the end.
    sg.setRowCount(sg.rowCount() + 1);
    TmpTbl.GotoBookmark(zeichen);
    TmpTbl.EnableControls();
    sg.resizeColumnsToContents();
    sg.show();
}

void TFKalkulation::SG1Click() {
    ui->SG1->hide();
}

void TFKalkulation::SBStartClick() {
    ui->SG1->hide();
    if (!TmpTbl.Active() || !prozent_->Pruefen()) return;
    const AnsiString feld = PreisFeld();
    const TPreisAenderung aenderung = Aenderung();
    // Read once, so every article of the run gets the same date even when it passes midnight.
    const rtl::TDateTime heute = shell::Today();
    dac::TZadDatabase& db = haupt_.Datenbank;
    int anzahl = 0;
    TmpTbl.DisableControls();
    try {
        db.StartTransaction();
        try {
            // The loop writes the price and PreisVom alone. Neither is a column FilterSetzen
            // filters by, so a posted article does not drop out of the set being walked.
            for (TmpTbl.First(); !TmpTbl.Eof(); TmpTbl.Next()) {
                const Currency neu = rtl::RoundCurrency(
                    PreisAendern(TmpTbl.FieldByName(feld)->AsCurrency(), aenderung), 2);
                TmpTbl.Edit();
                TmpTbl.FieldByName(feld)->SetAsCurrency(neu);
                TmpTbl.FieldByName("PreisVom")->SetAsDateTime(heute);
                TmpTbl.Post();
                ++anzahl;
            }
            db.Commit();
        } catch (...) {
            // A failure between Edit and Post leaves the record open; it is dropped before the
            // rollback so that it cannot be posted later.
            if (TmpTbl.State() != db::dsBrowse) TmpTbl.Cancel();
            try {
                db.Rollback();
            } catch (const std::exception&) {
                // The change's own failure is the one to tell.
            }
            throw;
        }
    } catch (const std::exception&) {
        // Rows posted before the failure had taken the new prices, so the table is read again
        // after the rollback to show the old ones.
        TmpTbl.Refresh();
        TmpTbl.First();
        TmpTbl.EnableControls();
        ::ui::MessageDlg("Fehler ...",
                         AnsiString("Fehler bei der Preisänderung! Es wurde nichts geändert."_ansi),
                         ::ui::mtError, ::ui::mbOK);
        return;
    }
    TmpTbl.First();
    TmpTbl.EnableControls();
    ::ui::MessageDlg("Fertig ...",
                     AnsiString("Preisänderung an "_ansi) + std::to_string(anzahl) +
                         AnsiString(" Artikeln durchgeführt"_ansi),
                     ::ui::mtInformation, ::ui::mbOK);
}

}  // namespace masterdata
