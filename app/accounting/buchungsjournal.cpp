/*
 * Two dialogs around the booking journal. The first turns its dates and check boxes into one SQL
 * selection, opens it and hands the open query to the report, which is previewed or printed;
 * Bericht closes the query again after the run. The second collects a day and an OK flag and
 * leaves both in the main form. Both keep a reference to that form, so the pointer given to the
 * constructors must not be null.
 */
#include "app/accounting/buchungsjournal.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>
#include <QShowEvent>

#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "platform/db/params.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "ui_TFBuchungsjurnalStart.h"
#include "ui_TFBuchungsjurnalloeschen.h"

namespace accounting {

// ---- Journal list ----------------------------------------------------------

TFBuchungsjurnalStart::TFBuchungsjurnalStart(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFBuchungsjurnalStart>()), haupt_(*haupt) {
    ui->setupUi(this);
    connect(ui->Vorschau, &QPushButton::clicked, this, [this] { VorschauClick(); });
    connect(ui->Drucken, &QPushButton::clicked, this, [this] { DruckenClick(); });
    connect(ui->Abbruch, &QPushButton::clicked, this, [this] { AbbruchClick(); });
}

TFBuchungsjurnalStart::~TFBuchungsjurnalStart() { JournalSQL.Close(); }

void TFBuchungsjurnalStart::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; skipping them keeps the dates already chosen.
    if (!event->spontaneous()) FormShow();
}

void TFBuchungsjurnalStart::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFBuchungsjurnalStart::FormShow() {
    const QDate heute = shell::AlsQDate(shell::Today());
    ui->DateVon1->setDate(heute);
    ui->DateBis1->setDate(heute);
}

// With both boxes checked art stays empty and every Buchungsart in the range is listed; with only
// CBin it is ZE or EE. With neither, Datum < :Von contradicts Datum >= :Von. Each fragment starts
// with "and" because it is appended straight to the where clause.
rtl::AnsiString TFBuchungsjurnalStart::Abfrage() const {
    const bool ein = ui->CBin->isChecked(), aus = ui->CBout->isChecked();
    rtl::AnsiString art;
    if (ein && !aus) art = "and((Buchungsart='ZE')or(Buchungsart='EE'))";
    if (aus && !ein) art = "and((Buchungsart='ZA')or(Buchungsart='EM'))";
    if (!ein && !aus) art = "and(Datum < :Von)";
    return "select * from Journal where (Datum >= :Von)and(Datum <= :Bis)" + art + " order by Datum";
}

void TFBuchungsjurnalStart::Auswahl() {
    JournalSQL.SetDatabaseName(haupt_.Datenbank.DatabaseName());
    shell::SqlSetzen(JournalSQL, Abfrage());
    // The values are bound after the statement is set, because Von and Bis are parameters of that
    // text. Both ends count: the same day in both boxes lists that one day.
    JournalSQL.Params().ParamByName("Von")->SetAsDate(shell::AlsDatum(ui->DateVon1->date()));
    JournalSQL.Params().ParamByName("Bis")->SetAsDate(shell::AlsDatum(ui->DateBis1->date()));
    JournalSQL.Open();
}

void TFBuchungsjurnalStart::Bericht(bool drucken) {
    try {
        Auswahl();
        Buchungsjurnal.Auswahl(JournalSQL);
        if (drucken) {
            Buchungsjurnal.Print(true);
        } else {
            Buchungsjurnal.Preview();
        }
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
    // Reached after a run as well as after a reported std::exception, so the next run starts from
    // a closed query.
    JournalSQL.Close();
}

void TFBuchungsjurnalStart::VorschauClick() { Bericht(false); }

void TFBuchungsjurnalStart::DruckenClick() { Bericht(true); }

// ---- Deletion date -----------------------------------------------------------

TFBuchungsjurnalloeschen::TFBuchungsjurnalloeschen(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFBuchungsjurnalloeschen>()), haupt_(*haupt) {
    ui->setupUi(this);
    connect(ui->OK, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
    connect(ui->Cancel, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
}

TFBuchungsjurnalloeschen::~TFBuchungsjurnalloeschen() = default;

void TFBuchungsjurnalloeschen::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TFBuchungsjurnalloeschen::FormShow() { ui->DateTimePicker1->setDate(shell::AlsQDate(shell::Today())); }

// The day is stored on Cancel too, so JournalLoeschenOk has to be checked before
// JournalLoeschDatum is used.
void TFBuchungsjurnalloeschen::FormClose(int result) {
    haupt_.JournalLoeschDatum = shell::AlsDatum(ui->DateTimePicker1->date());
    haupt_.JournalLoeschenOk = result == ui::mrOk;
}

// QDialog sends accept and reject, and with them Escape, through done. Storing first means the
// main form's fields are set before the dialog ends.
void TFBuchungsjurnalloeschen::done(int result) {
    FormClose(result);
    QDialog::done(result);
}

}  // namespace accounting
