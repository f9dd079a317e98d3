/*
 * Deletes documents, or projects together with their documents, dated up to and including a chosen
 * day. The check boxes keep projects and document kinds exclusive and unlock the delete button
 * once one of them is checked. Loeschen turns the choice into a log text and an SQL condition,
 * opens the log and runs one of two deletion routes inside a single transaction on the main form's
 * database. Both routes remove positions before their documents, the project route the projects
 * last, and both run their deletes through the main form's TmpQuery. The log line follows the
 * commit.
 */
#include "app/shell/old_documents_form.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>

#include <exception>
#include <vector>

#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/prot_log.h"
#include "app/shell/query_text.h"
#include "engine/access/zad_query.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_format.h"
#include "platform/ui/application.h"
#include "platform/ui/message_service.h"
#include "ui_TAlteVorgaengeLoeschen.h"

namespace shell {

using namespace rtl::literals;

namespace {

// Ties a check box to its log word and its part of the condition. Box is a pointer to a member of
// the generated form class, resolved with ui.get()->*a.Box, so the table can be constant and hold
// no widget.
struct TArt {
    QCheckBox* Ui::TAlteVorgaengeLoeschen::*Box;
    const char* Protokoll;
    // Begins with the four characters " OR ", which Loeschen cuts from the first part of the
    // joined condition. A new entry has to begin the same way.
    const char* Bedingung;
};

// The kinds in the order of the log and the condition.
const TArt kArten[] = {
    {&Ui::TAlteVorgaengeLoeschen::CBAngebote, "Angebote,", " OR DokArt='A'"},
    {&Ui::TAlteVorgaengeLoeschen::CBAuftraege, "Auftrag,", " OR DokArt='B'"},
    {&Ui::TAlteVorgaengeLoeschen::CBLieferscheine, "Lieferschein,", " OR DokArt='L'"},
    {&Ui::TAlteVorgaengeLoeschen::CBRechnungen, "Rechnung,", " OR DokArt='R'"},
    {&Ui::TAlteVorgaengeLoeschen::CBGutschriften, "Gutschrift,", " OR DokArt='G'"},
    {&Ui::TAlteVorgaengeLoeschen::CBBestellungen, "Bestellungen,", " OR DokArt='C'"},
    {&Ui::TAlteVorgaengeLoeschen::CBLieferantendokumente, "Lieferantendokumente,", " OR DokArt='S' OR DokArt='T'"},
};

// A position belongs to its document by kind and number together, so both go into the condition.
// Uses q up for its own statement, so the caller must not be reading rows from the same query.
void PositionenLoeschen(dac::TZadQuery& q, const rtl::AnsiString& art, int nummer) {
    SqlSetzen(q, "DELETE FROM Positionen WHERE DokArt=:Art AND Dokument=:Nummer");
    q.Params().ParamByName("Art")->SetAsString(art);
    q.Params().ParamByName("Nummer")->SetAsInteger(nummer);
    q.ExecSQL();
    q.Close();
}

}  // namespace

TAlteVorgaengeLoeschen::TAlteVorgaengeLoeschen(TFormHaupt* haupt)
    : QDialog(haupt), haupt_(*haupt), ui(std::make_unique<Ui::TAlteVorgaengeLoeschen>()) {
    ui->setupUi(this);
    // Boxes are found by type, so one added to the form is connected, reset and counted without a
    // change here; its condition still needs an entry in kArten.
    for (QCheckBox* box : findChildren<QCheckBox*>()) {
        connect(box, &QCheckBox::toggled, this, [this, box] { Angeklickt(box); });
    }
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { Loeschen(); });
    connect(ui->BitBtn2, &QPushButton::clicked, this, [this] { done(ui::mrNo); });
}

// Defined here, where the generated form class is complete; the header only declares it, and
// unique_ptr needs the full type to delete it.
TAlteVorgaengeLoeschen::~TAlteVorgaengeLoeschen() = default;

void TAlteVorgaengeLoeschen::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui->Kalender->setSelectedDate(AlsQDate(Today()));
    for (QCheckBox* box : findChildren<QCheckBox*>()) box->setChecked(false);
    ui->PB1->setValue(0);
    // Set by hand because a box that was already unchecked sends no toggled signal, and then
    // Angeklickt does not run to lock the button.
    ui->BitBtn1->setEnabled(false);
}

void TAlteVorgaengeLoeschen::Angeklickt(QCheckBox* box) {
    if (box->isChecked()) {
        if (box == ui->CBProjekte) {
            // Each box that really changes comes back into Angeklickt as unchecked, skips this
            // branch and only counts again, so the calls end after one level.
            for (const TArt& a : kArten) (ui.get()->*a.Box)->setChecked(false);
        } else {
            ui->CBProjekte->setChecked(false);
        }
    }
    bool eine = false;
    for (QCheckBox* b : findChildren<QCheckBox*>()) eine = eine || b->isChecked();
    ui->BitBtn1->setEnabled(eine);
}

// Collects the project numbers first and closes that query, then works project by project. The
// numbers also give the progress bar its range before the first delete.
void TAlteVorgaengeLoeschen::ProjekteLoeschen(rtl::TDateTime bis) {
    dac::TZadQuery projekte(nullptr);
    projekte.SetDatabaseName("Datenbank");
    dac::TZadQuery dokumente(nullptr);
    dokumente.SetDatabaseName("Datenbank");
    dac::TZadQuery& q = haupt_.TmpQuery;
    SqlSetzen(projekte, "SELECT Nummer FROM Projekte WHERE Datum <= :Bis");
    projekte.Params().ParamByName("Bis")->SetAsDate(bis);
    projekte.Open();
    std::vector<int> nummern;
    for (; !projekte.Eof(); projekte.Next()) nummern.push_back(projekte.FieldByName("Nummer")->AsInteger());
    projekte.Close();
    ui->PB1->setRange(0, static_cast<int>(nummern.size()));
    for (size_t i = 0; i < nummern.size(); ++i) {
        SqlSetzen(dokumente, "SELECT DokArt, Nummer FROM Dokumente WHERE Projekt=:Projekt");
        dokumente.Params().ParamByName("Projekt")->SetAsInteger(nummern[i]);
        dokumente.Open();
        // The document rows are still being read here while the positions are deleted through q,
        // which is why two separate queries are used.
        for (; !dokumente.Eof(); dokumente.Next()) {
            PositionenLoeschen(q, dokumente.FieldByName("DokArt")->AsString(),
                               dokumente.FieldByName("Nummer")->AsInteger());
        }
        dokumente.Close();
        // Comes after the loop because the positions are found through these document rows;
        // deleted earlier, the rows would leave their positions behind.
        SqlSetzen(q, "DELETE FROM Dokumente WHERE Projekt=:Projekt");
        q.Params().ParamByName("Projekt")->SetAsInteger(nummern[i]);
        q.ExecSQL();
        q.Close();
        ui->PB1->setValue(static_cast<int>(i) + 1);
        ui::TApplication::ProcessMessages();
    }
    // Same condition and day as the first query, so it removes the projects whose documents were
    // cleared above.
    SqlSetzen(q, "DELETE FROM Projekte WHERE Datum <= :Bis");
    q.Params().ParamByName("Bis")->SetAsDate(bis);
    q.ExecSQL();
    q.Close();
}

// The condition arrives as " AND (...)" and is used word for word in both the selection and the
// delete, so the documents deleted are chosen by the same rule as those whose positions went
// before.
void TAlteVorgaengeLoeschen::DokumenteLoeschen(rtl::TDateTime bis, const rtl::AnsiString& bedingung) {
    dac::TZadQuery dokumente(nullptr);
    dokumente.SetDatabaseName("Datenbank");
    dac::TZadQuery& q = haupt_.TmpQuery;
    // The condition is made of the fixed texts of the kinds only.
    SqlSetzen(dokumente, ("SELECT DokArt, Nummer FROM Dokumente WHERE Datum <= :Bis" + bedingung).c_str());
    dokumente.Params().ParamByName("Bis")->SetAsDate(bis);
    dokumente.Open();
    ui->PB1->setRange(0, dokumente.RecordCount());
    int n = 0;
    for (; !dokumente.Eof(); dokumente.Next()) {
        PositionenLoeschen(q, dokumente.FieldByName("DokArt")->AsString(), dokumente.FieldByName("Nummer")->AsInteger());
        ui->PB1->setValue(++n);
        // Waiting events run at every tenth document, enough to repaint the progress bar without
        // slowing each step.
        if (n % 10 == 0) ui::TApplication::ProcessMessages();
    }
    dokumente.Close();
    SqlSetzen(q, ("DELETE FROM Dokumente WHERE Datum <= :Bis" + bedingung).c_str());
    q.Params().ParamByName("Bis")->SetAsDate(bis);
    q.ExecSQL();
    q.Close();
}

void TAlteVorgaengeLoeschen::Loeschen() {
    const rtl::TDateTime bis = AlsDatum(ui->Kalender->selectedDate());
    const bool projekte = ui->CBProjekte->isChecked();
    rtl::AnsiString auswahl = projekte ? "Projekte," : "";
    rtl::AnsiString bedingung;
    for (const TArt& a : kArten) {
        if (!(ui.get()->*a.Box)->isChecked()) continue;
        auswahl += a.Protokoll;
        bedingung += a.Bedingung;
    }
    // Nothing chosen means no condition, and DokumenteLoeschen would then take documents of every
    // kind up to the day.
    if (!projekte && bedingung.empty()) return;
    // Offers and invoices give " OR DokArt='A' OR DokArt='R'", which becomes " AND (DokArt='A' OR
    // DokArt='R')". The brackets matter: AND binds tighter than OR, so without them the day would
    // limit the first kind alone.
    if (!bedingung.empty()) bedingung = " AND (" + bedingung.substr(4) + ")";

    TProtokoll protokoll;
    // Opened before the transaction starts, so a log that cannot be written stops the run while
    // nothing has been deleted.
    if (!protokoll.Oeffnen(haupt_.DBPfad)) {
        ui::MessageDlg("Fehler ...", "Die Datei " + haupt_.DBPfad + "/prot.log kann nicht geschrieben werden.",
                       ui::mtError, ui::mbOK);
        return;
    }
    try {
        haupt_.Datenbank.StartTransaction();
        if (projekte) {
            ProjekteLoeschen(bis);
        } else {
            DokumenteLoeschen(bis, bedingung);
        }
        haupt_.Datenbank.Commit();
    } catch (const std::exception& fehler) {
        // An exception skips the Close in the deletion routines, so the shared query is closed
        // here before the rollback.
        haupt_.TmpQuery.Close();
        try {
            haupt_.Datenbank.Rollback();
        } catch (const std::exception&) {
            // The deletion's own failure is the one to show.
        }
        ui::ShowException(fehler);
        return;
    }
    // Reached only after a successful commit. The choice keeps its commas, as in
    // "Angebote,Rechnung, bis zum:".
    protokoll.Schreiben(rtl::AnsiString("Vorgänge löschen: "_ansi) + auswahl + " bis zum:" +
                        rtl::FormatDateTime("d.m.yyyy", bis) + " durch " + haupt_.AktBenutzer + " am " +
                        TProtokoll::Zeitstempel(rtl::Now()));
    done(ui::mrYes);
}

}  // namespace shell
