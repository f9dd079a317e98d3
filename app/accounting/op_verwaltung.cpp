/*
 * Shows open items in two grids and keeps a posting panel in step with the current row of each.
 * Showing the dialog runs FormShow, which resets the dates and reads both queries through Lesen; a
 * change of row then travels from the query over its data source to Einrichten, which loads the
 * item into the panel. The posting buttons call the panel's Buchen and read the list again if the
 * result calls for it. The bookmarks zeile1_ and zeile2_ hold the row a panel was last set up for,
 * so a repeated report of the same row leaves typed input alone.
 */
#include "app/accounting/op_verwaltung.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>

#include "app/masterdata/grid_painter.h"
#include "app/shell/clock.h"
#include "app/shell/document_hold.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_format.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFOPVerw.h"

namespace accounting {

using namespace rtl::literals;

namespace {

constexpr const char* kDebitoren =
    "select * from Dokumente as d,Kunden as k where (d.Kundennummer=CAST(k.Nummer AS VARCHAR(20)))and(d.Nummer > 0)and(d.Offen > "
    "0.001)and((d.DokArt='R')or(d.DokArt='G')) order by d.Nummer;";
constexpr const char* kKreditoren =
    "select * from Dokumente as d,Lieferanten as l where (d.Kundennummer=CAST(l.Nummer AS VARCHAR(20)))and(d.Nummer > 0)and(d.Offen > "
    "0.001)and((d.DokArt='S')or(d.DokArt='T')) order by d.Nummer;";

void GridEinrichten(ui::TDBGrid& grid, db::TDataSource& quelle) {
    grid.SetDataSource(&quelle);
    // The entries are field, caption and width. ZelleZeichnen names the amount columns by these
    // captions, so the two lists must change together.
    grid.SetColumns({{"DokArt", "Art", 30},
                     {"Nummer", "Nummer", 70},
                     {"Datum", "Datum", 80},
                     {"GesBrutto", "Brutto", 85},
                     {"BezahltBrutto", "Bezahlt", 85},
                     {"BezahltSkonto", "Bez.Skonto", 85},
                     {"GesNetto", "Netto", 85},
                     {"KurzBez", "Kurzbez.", 220}});
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setSelectionMode(QAbstractItemView::SingleSelection);
}

// Whether the list is read again after "Buchen": not when nothing was
// written because of the input or a failure (a refusal included), so the
// row and what was typed stay for the next try, which judges the amounts
// the item then holds.
bool NeuLesen(TOPMaske::TErgebnis ergebnis) {
    return ergebnis == TOPMaske::TErgebnis::Gebucht || ergebnis == TOPMaske::TErgebnis::Nein;
}

}  // namespace

TFOPVerw::TFOPVerw(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFOPVerw>()), haupt_(*haupt) {
    ui->setupUi(this);
    debitor_ = std::make_unique<TOPMaske>(*this, "");
    kreditor_ = std::make_unique<TOPMaske>(*this, "2");
    for (dac::TZadQuery* q : {&q1, &q2}) q->SetDatabaseName(haupt_.Datenbank.DatabaseName());
    DataSource1.SetDataSet(&q1);
    DataSource2.SetDataSet(&q2);
    GridEinrichten(*ui->DBGrid1, DataSource1);
    GridEinrichten(*ui->DBGrid2, DataSource2);
    ZelleZeichnen();
    // A null field reports a change of the record as a whole; a change to a single field is passed
    // over.
    DataSource1.OnDataChange = [this](db::TDataSource*, db::TField* feld) {
        if (feld == nullptr) DataSource1DataChange();
    };
    DataSource2.OnDataChange = [this](db::TDataSource*, db::TField* feld) {
        if (feld == nullptr) DataSource2DataChange();
    };
    // Set by a mouse click, not by moving with the keys or by the row the list opens on;
    // SBBuchen2Click refuses to post without it.
    connect(ui->DBGrid2, &QAbstractItemView::clicked, this, [this] { kreditorGewaehlt_ = true; });
    connect(ui->SBBuchen, &QPushButton::clicked, this, [this] { SBBuchenClick(); });
    connect(ui->SBBuchen2, &QPushButton::clicked, this, [this] { SBBuchen2Click(); });
    connect(ui->SBausbuchen, &QPushButton::clicked, this, [this] { SBausbuchenClick(); });
}

// The grids are child widgets and go with the QDialog base, after the data source members, so they
// are detached first. The handlers use the panels, which are destroyed before the queries, and are
// cleared for that reason.
TFOPVerw::~TFOPVerw() {
    ui->DBGrid1->SetDataSource(nullptr);
    ui->DBGrid2->SetDataSource(nullptr);
    DataSource1.OnDataChange = nullptr;
    DataSource2.OnDataChange = nullptr;
}

void TFOPVerw::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored; they must not reset dates and lists.
    if (!event->spontaneous()) FormShow();
}

void TFOPVerw::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFOPVerw::ZelleZeichnen() {
    // Even records pale blue ($FFF5E7) but in "Art", the selected row blue
    // with white text.
    for (ui::TDBGrid* grid : {ui->DBGrid1, ui->DBGrid2}) {
        masterdata::ZellenMalerSetzen(*grid, {"Brutto", "Bezahlt", "Bez.Skonto", "Netto"}, masterdata::kAuswahl);
    }
}

void TFOPVerw::FormShow() {
    const QDate heute = shell::AlsQDate(shell::Today());
    for (QCalendarWidget* k : {ui->Kalender, ui->Kalender2, ui->MC1}) k->setSelectedDate(heute);
    debitor_->KalenderDblClick();
    kreditor_->KalenderDblClick();
    for (QLineEdit* e : {ui->EdReVon, ui->EdReBis, ui->EdGuVon, ui->EdGuBis}) e->clear();
    // Chosen before the lists are read, because Einrichten gives the focus to a panel only if its
    // page is in front: with index 0 that is the customers' panel.
    ui->PageControl1->setCurrentIndex(0);
    Lesen(q1, kDebitoren);
    Lesen(q2, kKreditoren);
}

void TFOPVerw::FormClose() {
    q1.Close();
    q2.Close();
}

// Forgets the remembered bookmark first, so the row the query opens on counts as new even if its
// bookmark equals the old one. The direct call at the end also covers an empty result, where the
// panel is cleared; if opening has already reported the row, the equal bookmark ends that call
// early.
void TFOPVerw::Lesen(dac::TZadQuery& q, const char* sql) {
    (&q == &q1 ? zeile1_ : zeile2_).clear();
    if (&q == &q2) kreditorGewaehlt_ = false;
    q.Close();
    shell::SqlSetzen(q, sql);
    q.Open();
    if (&q == &q1) {
        DataSource1DataChange();
    } else {
        DataSource2DataChange();
    }
}

void TFOPVerw::Einrichten(dac::TZadQuery& q, TOPMaske& maske, TOPSeite seite, int seitenNummer,
                          db::TBookmark& letzte) {
    if (!q.Active() || q.IsEmpty()) {
        maske.Leeren();
        return;
    }
    const db::TBookmark hier = q.GetBookmark();
    // Still the same row: setting the panel up again would overwrite what was typed.
    if (hier == letzte) return;
    letzte = hier;
    maske.Einrichten(PostenLesen(q), seite, false);
    if (ui->PageControl1->currentIndex() == seitenNummer) maske.ZahlbetragEdit().setFocus();
}

void TFOPVerw::DataSource1DataChange() {
    Einrichten(q1, *debitor_, TOPSeite::Kunde, 0, zeile1_);
}

void TFOPVerw::DataSource2DataChange() {
    Einrichten(q2, *kreditor_, TOPSeite::Kreditor, 1, zeile2_);
}

void TFOPVerw::SBBuchenClick() {
    if (!q1.Active() || q1.IsEmpty() || !debitor_->Eingerichtet()) return;
    if (!NeuLesen(debitor_->Buchen(haupt_.Datenbank, true))) return;
    Lesen(q1, kDebitoren);
}

void TFOPVerw::SBBuchen2Click() {
    if (!kreditorGewaehlt_ || !q2.Active() || q2.IsEmpty() || !kreditor_->Eingerichtet()) {
        ui::MessageDlg("Achtung!", AnsiString("Einen!!! OP auswählen (anklicken)."_ansi), ui::mtWarning, ui::mbOK);
        return;
    }
    if (!NeuLesen(kreditor_->Buchen(haupt_.Datenbank, false))) return;
    Lesen(q2, kKreditoren);
}

void TFOPVerw::SBausbuchenClick() {
    try {
        // False means the number ranges or the date could not be used, and is told as faulty
        // input. Failures arrive as exceptions, a hold elsewhere with its own message.
        if (!OPAusbuchen(haupt_.Datenbank, ui::FromQt(ui->EdReVon->text()), ui::FromQt(ui->EdReBis->text()),
                         ui::FromQt(ui->EdGuVon->text()), ui::FromQt(ui->EdGuBis->text()),
                         shell::AlsDatum(ui->MC1->selectedDate()))) {
            EingabeFehlerhaft();
            return;
        }
    } catch (const shell::EAnderswoGehalten& e) {
        ui::MessageDlg("Fehler...", e.what(), ui::mtError, ui::mbOK);
        return;
    } catch (const std::exception& e) {
        ui::ShowException(e);
        return;
    }
    ui::MessageDlg("Meldung ...", "Ausbuchen ohne Journal erledigt.", ui::mtInformation, ui::mbOK);
}

}  // namespace accounting
