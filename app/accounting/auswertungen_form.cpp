/*
 * Shows the evaluations in one grid and the lines of the current one in another, lets them be
 * edited, and runs the current evaluation over a period. The two tables are opened when the dialog
 * is shown and closed in done; moving in Auswertung sets the filter on AWPos, which ties the lines
 * to their evaluation by Posanker. Creating, copying, deleting an evaluation and inserting a line
 * go through statements beside these tables, so the handlers read the tables again afterwards.
 * Pending edits are posted before a step that reads the same rows by statement or leaves the row.
 */
#include "app/accounting/auswertungen_form.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "app/accounting/auswertung_anzeige.h"
#include "app/accounting/auswertung_lauf.h"
#include "app/accounting/auswertung_pflege.h"
#include "app/print/layout_choice.h"
#include "app/print/layout_list.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "engine/access/format_value_literal.h"
#include "platform/db/field.h"
#include "platform/db/variant.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_grid_editor.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFAuswertungen.h"
#include "ui_TFKontrollausgabe.h"

namespace accounting {

using namespace rtl::literals;

namespace {

// Posts a pending edit; false (told) when the post fails.
bool Speichern(db::TDataSet& ds) {
    try {
        // A closed table counts as saved; handlers that need a current evaluation also ask
        // AktPosanker, which returns false then.
        if (ds.Active()) ds.CheckBrowseMode();
        return true;
    } catch (const std::exception& e) {
        ui::ShowException(e);
        return false;
    }
}

// Posts what is pending (a failed post is told and dropped) and closes.
void Beenden(db::TDataSet& ds) {
    // Without the Cancel the rejected edit would still be pending when the table is closed.
    if (!Speichern(ds)) ds.Cancel();
    ds.Close();
}

// The main form's layout box (the editor's, not a twin of another form).
void FormularSetzen(shell::TFormHaupt& h, const rtl::AnsiString& formular) {
    for (QComboBox* box : h.findChildren<QComboBox*>(QStringLiteral("CBFormular"))) {
        // findChildren also descends into dialogs whose parent is the main form, as this one is;
        // their boxes have another window and are left alone.
        if (box->window() != &h) continue;
        const QString name = ui::ToQt(formular);
        // A layout missing from the list is added first, since findText would give -1 and setting
        // that index clears the selection.
        if (box->findText(name) < 0) box->addItem(name);
        box->setCurrentIndex(box->findText(name));
    }
}

}  // namespace

// Only wires the tables, grids, edits and buttons together; nothing is opened before FormShow,
// which also sets what the user may change.
TFAuswertungen::TFAuswertungen(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFAuswertungen>()), haupt_(*haupt) {
    ui->setupUi(this);
    Auswertung.SetDatabaseName(haupt_.Datenbank.DatabaseName());
    Auswertung.SetTableName("Auswertungen.dat");
    AWPos.SetDatabaseName(haupt_.Datenbank.DatabaseName());
    AWPos.SetTableName("AWPos.dat");
    q1.SetDatabaseName(haupt_.Datenbank.DatabaseName());
    DSAuswertung.SetDataSet(&Auswertung);
    DSAWPos.SetDataSet(&AWPos);
    Auswertung.AfterScroll = [this](db::TDataSet*) { AuswertungAfterScroll(); };

    ui::TDBGrid& g1 = *ui->DBGrid1;
    g1.SetColumns({{"Bezeichnung", "Bezeichnung", 200}, {"Formular", "Formularname", 140}});
    g1.SetDataSource(&DSAuswertung);
    g1.setSelectionBehavior(QAbstractItemView::SelectRows);
    g1.setItemDelegate(new ui::TDBGridEditor(g1, 40));
    ui::TDBGrid& g2 = *ui->DBGrid2;
    g2.SetColumns({{"Zeile", "Zeile", 50}, {"Text", "Text", 200}, {"KontenFormel", "Konten oder Formel", 220}});
    g2.SetDataSource(&DSAWPos);
    g2.setEditTriggers(QAbstractItemView::NoEditTriggers);
    g2.setSelectionBehavior(QAbstractItemView::SelectRows);
    const std::pair<QLineEdit*, const char*> felder[] = {
        {ui->DBEdit1, "Zeile"}, {ui->DBEdit2, "Text"}, {ui->DBEdit3, "KontenFormel"}, {ui->DBEdit4, "Kommentar"}};
    for (const auto& [edit, feld] : felder) {
        bindungen_.push_back(std::make_unique<ui::TFieldBinding>(*edit, &DSAWPos, feld));
    }

    connect(ui->SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(ui->SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(ui->SpeedButton3, &QPushButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(ui->SpeedButton4, &QPushButton::clicked, this, [this] { SpeedButton4Click(); });
    connect(ui->SpeedButton5, &QPushButton::clicked, this, [this] { SpeedButton5Click(); });
    connect(ui->SBEinfuegen, &QPushButton::clicked, this, [this] { SBEinfuegenClick(); });
    connect(ui->SBStart, &QPushButton::clicked, this, [this] { SBStartClick(); });
}

TFAuswertungen::~TFAuswertungen() {
    // The grids are Qt children and are destroyed by the base class, after the data source members
    // have gone, so they must let go of them here. The bindings are cleared while their edits and
    // DSAWPos still exist.
    ui->DBGrid1->SetDataSource(nullptr);
    ui->DBGrid2->SetDataSource(nullptr);
    bindungen_.clear();
}

void TFAuswertungen::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt sends a show event again when a minimized window comes back; offen_ keeps that from
    // opening the tables and resetting the dates a second time.
    if (!offen_) FormShow();
}

void TFAuswertungen::done(int result) {
    // Accepting, rejecting and closing the window all end in done, so the tables are posted and
    // closed here, before the dialog is hidden.
    FormClose();
    QDialog::done(result);
}

void TFAuswertungen::FormShow() {
    // Set before the tables are opened, so FormClose also cleans up when only one of them could be
    // opened.
    offen_ = true;
    haupt_.DokKopf.DokArt = 'F';
    AWPos.SetIndexName("nachNummer");
    Auswertung.SetIndexName("NachBez");
    try {
        AWPos.Open();
        Auswertung.Open();
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
    // Sets the first filter explicitly; when a table failed to open the call returns at once and
    // the dialog stays up without lines.
    AuswertungAfterScroll();
    const QDate heute = shell::AlsQDate(shell::Today());
    ui->DVon->setDate(heute);
    ui->Dbis->setDate(heute);

    // Without the right, editing is shut off on each path: the buttons, the bound edits, the
    // automatic edit mode of both sources and the grid's own triggers. SBStart is not in the list,
    // so running stays possible.
    const bool darf = haupt_.IstAdmin || haupt_.Recht(kRechtFinanzauswertungen) == 'J';
    for (QPushButton* knopf : {ui->SpeedButton1, ui->SpeedButton2, ui->SpeedButton3, ui->SpeedButton4,
                               ui->SpeedButton5, ui->SBEinfuegen}) {
        knopf->setEnabled(darf);
    }
    for (const auto& bindung : bindungen_) bindung->SetReadOnly(!darf);
    DSAuswertung.AutoEdit = darf;
    DSAWPos.AutoEdit = darf;
    using V = QAbstractItemView;
    ui->DBGrid1->setEditTriggers(darf ? V::EditTriggers(V::DoubleClicked | V::EditKeyPressed | V::AnyKeyPressed)
                                      : V::EditTriggers(V::NoEditTriggers));
}

void TFAuswertungen::FormClose() {
    // A second call does nothing, as the tables are already closed.
    if (!offen_) return;
    offen_ = false;
    Beenden(AWPos);
    Beenden(Auswertung);
}

bool TFAuswertungen::AktPosanker(int& posanker) {
    // posanker is left untouched when there is no current evaluation; AuswertungAfterScroll relies
    // on that to keep its -1.
    if (!Auswertung.Active() || Auswertung.IsEmpty()) return false;
    posanker = Auswertung.FieldByName("Posanker")->AsInteger();
    return true;
}

void TFAuswertungen::AuswertungAfterScroll() {
    // While an evaluation is being edited or inserted the old filter stays. The check on AWPos
    // covers a scroll that comes while the lines are closed, as in ZeilenNeuLesen.
    if (!Auswertung.Active() || !AWPos.Active() || Auswertung.State() != db::dsBrowse) return;
    int posanker = -1;
    // Without an evaluation no line shows: no Posanker is negative.
    AktPosanker(posanker);
    dac::TZadFieldDef* def = AWPos.FieldDefsZad().Find("AWNummer");
    // Switched off first, so the lines are searched again also for the
    // same evaluation after they were written anew.
    AWPos.SetFiltered(false);
    AWPos.SetFilter("AWNummer=" + rtl::WideToAnsi(dac::FormatValueLiteral(db::TVariant(posanker), *def)));
    AWPos.SetFiltered(true);
}

void TFAuswertungen::AuswertungZeigen(int posanker) {
    // The row was written by a statement, so the table must be read again before Locate can find
    // it. The lines come last because their filter follows the evaluation that is current then.
    Auswertung.Refresh();
    Auswertung.Locate("Posanker", db::TVariant(posanker), 0);
    ZeilenNeuLesen();
}

void TFAuswertungen::ZeilenNeuLesen() {
    // The table reads the rows the statements wrote beside it.
    AWPos.Close();
    AWPos.Open();
    AuswertungAfterScroll();
}

void TFAuswertungen::SpeedButton3Click() {
    try {
        // A pending edit is posted first because the cursor then moves to the new evaluation; if
        // the post fails, nothing is created.
        if (!Speichern(Auswertung)) return;
        AuswertungZeigen(AuswertungAnlegen(haupt_.Datenbank));
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
}

void TFAuswertungen::SpeedButton4Click() {
    int posanker = 0;
    if (!AktPosanker(posanker)) return;
    if (ui::MessageDlg("Frage ...", rtl::AnsiString("Diese Auswertung wirklich löschen?"_ansi), ui::mtConfirmation,
                       ui::mbYes | ui::mbNo) != ui::mrYes) {
        return;
    }
    try {
        // A pending edit is dropped, not posted, so a value that cannot be posted does not keep
        // the evaluation from being deleted.
        Auswertung.Cancel();
        AuswertungLoeschen(haupt_.Datenbank, Auswertung.FieldByName("ID")->AsInteger(), posanker);
        Auswertung.Refresh();
        ZeilenNeuLesen();
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
}

void TFAuswertungen::SpeedButton5Click() {
    int posanker = 0;
    if (!Speichern(Auswertung) || !AktPosanker(posanker)) return;
    try {
        // Name and layout are read after the post, so the copy carries an edit just made.
        AuswertungZeigen(AuswertungKopieren(haupt_.Datenbank, Auswertung.FieldByName("Bezeichnung")->AsString(),
                                            Auswertung.FieldByName("Formular")->AsString(), posanker));
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
}

void TFAuswertungen::SpeedButton1Click() {
    int posanker = 0;
    if (!Speichern(Auswertung) || !AktPosanker(posanker)) return;
    try {
        AWPos.Append();
        // AWNummer must be set before the post, otherwise the filter would not show the row as a
        // line of this evaluation. The number is still empty, so the focus then goes to DBEdit1,
        // the edit for Zeile.
        AWPos.FieldByName("AWNummer")->SetAsInteger(posanker);
        AWPos.Post();
    } catch (const std::exception& e) {
        // Takes the table out of insert mode again, so the row that could not be posted does not
        // stay pending.
        AWPos.Cancel();
        ui::ShowException(e);
        return;
    }
    ui->DBEdit1->setFocus();
}

void TFAuswertungen::SpeedButton2Click() {
    if (!AWPos.Active() || AWPos.IsEmpty()) return;
    if (ui::MessageDlg("Frage ...", rtl::AnsiString("Diese Zeile wirklich löschen?"_ansi), ui::mtConfirmation, ui::mbYes | ui::mbNo) !=
        ui::mrYes) {
        return;
    }
    try {
        AWPos.Delete();
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
}

void TFAuswertungen::SBEinfuegenClick() {
    int posanker = 0;
    // The lines are posted first because the insertion reads them from the database and writes
    // them all again.
    if (!Speichern(AWPos) || !AktPosanker(posanker) || AWPos.IsEmpty()) return;
    const int k = AWPos.FieldByName("Zeile")->AsInteger();
    try {
        AuswertungZeileEinfuegen(haupt_.Datenbank, posanker, k);
        ZeilenNeuLesen();
        AWPos.Locate("Zeile", db::TVariant(k), 0);
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
}

void TFAuswertungen::SBStartClick() {
    try {
        Ausfuehren();
    } catch (const std::exception& e) {
        // A run can fail with the journal query open and the position grid half filled; both are
        // put back, the grid to the single row a finished run leaves.
        q1.Close();
        haupt_.Dokument.Positionen.SetRowCount(1);
        ui::ShowException(e);
    }
}

void TFAuswertungen::Ausfuehren() {
    int posanker = 0;
    // Both tables are posted because the run reads the lines by statement and would miss an edit
    // still pending in the dialog.
    if (!Speichern(Auswertung) || !Speichern(AWPos) || !AktPosanker(posanker)) return;
    const rtl::TDateTime von = shell::AlsDatum(ui->DVon->date());
    const rtl::TDateTime bis = shell::AlsDatum(ui->Dbis->date());
    rtl::AnsiString formular = Auswertung.FieldByName("Formular")->AsString();
    // No layout entered: the user picks one before the run, and the
    // evaluation keeps it.
    if (!print::FormularGewaehlt(formular)) {
        formular = print::FormularWaehlen(
            this, print::FormularListe(haupt_.DBPfad),
            rtl::AnsiString("Für die Auswertung \""_ansi) + Auswertung.FieldByName("Bezeichnung")->AsString() +
                rtl::AnsiString("\" ist kein Formular eingetragen. Bitte wählen Sie eines; die Auswertung behält "
                                "es."_ansi));
        // An empty name means no layout was picked, and the run ends before the position grid is
        // touched.
        if (formular.empty()) return;
        Auswertung.Edit();
        Auswertung.FieldByName("Formular")->SetAsString(formular);
        if (!Speichern(Auswertung)) return;
    }
    shell::TPositionGrid& grid = haupt_.Dokument.Positionen;

    TAuswertungLauf lauf;
    lauf.KontenLesen(haupt_.Datenbank);
    grid.Clear();
    JournalAbfrageOeffnen(q1, von, bis);
    TFEUeRechnung& journal = haupt_.Formular<TFEUeRechnung>();
    journal.Anzeigen(q1);
    ui::Dialogs().ShowModal(journal);
    // q1 stays open across the journal dialog because the rows shown there are booked from the
    // same query; it is closed only after that. The result of ShowModal is not looked at, so
    // closing the journal or the control output continues the run.
    lauf.Buchen(q1, BisherBezahlt(haupt_.Datenbank, bis));
    q1.Close();
    lauf.ZeilenSetzen(AuswertungszeilenLesen(haupt_.Datenbank, posanker));
    lauf.Berechnen();

    TFKontrollausgabe& kontrolle = haupt_.Formular<TFKontrollausgabe>();
    kontrolle.Controls().Memo1->setPlainText(ui::ToQt(lauf.KontrollText()));
    ui::Dialogs().ShowModal(kontrolle);

    // Period, layout and lines are handed over through the main form, so all must be in place
    // before the preview opens. Once the call returns the grid goes back to one row.
    haupt_.DruckDatumVon = von;
    haupt_.DruckDatumBis = bis;
    FormularSetzen(haupt_, formular);
    lauf.PositionenSchreiben(grid);
    shell::ShowRegisteredForm("TFPreview");
    grid.SetRowCount(1);
    grid.Changed();
}

}  // namespace accounting
