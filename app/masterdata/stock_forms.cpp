/*
 * Turns the choices in three small dialogs into a printed article list, a printed stock list or
 * the closing of an inventory. For the two lists the boxes' texts become an SQL statement, and a
 * report object created for that one click runs it on the dialog's own query and shows the
 * preview. The report opens and closes the query; the dialogs step in only when an exception
 * breaks the run off. The inventory close asks first and then works on the article card's
 * inventory table.
 */
#include "app/masterdata/stock_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "app/masterdata/article_card.h"
#include "app/masterdata/inventory.h"
#include "app/masterdata/stock_reports.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/application.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFArtikelliste1Auswahl.h"
#include "ui_TFInventurabschluss.h"
#include "ui_TFLagerbestandStart.h"

namespace masterdata {

using namespace rtl::literals;

// Group "001 - Schrauben", stock "> 0" and order "Nummer" give SELECT * FROM Artikel WHERE AGR =
// :AGR AND Bestand> 0 ORDER BY Nummer, with gruppe "001".
AnsiString ArtikellisteSql(const AnsiString& gruppenText, const AnsiString& bestand, const AnsiString& sortierung,
                           AnsiString& gruppe) {
    AnsiString sql = "SELECT * FROM Artikel";
    gruppe.clear();
    if (gruppenText != "alle" && !gruppenText.empty()) {
        // Cuts at the first " -"; a text without one is taken whole.
        gruppe = gruppenText.substr(0, gruppenText.find(" -"));
        while (!gruppe.empty() && gruppe.back() == ' ') gruppe.pop_back();
        sql += " WHERE AGR = :AGR";
    }
    // The box's text goes into the statement only when it equals one of these four, so no other
    // text can get into the SQL.
    for (const char* bedingung : {"< 0", "= 0", "> 0", "<> 0"}) {
        if (bestand == bedingung) {
            sql += (gruppe.empty() ? " WHERE Bestand" : " AND Bestand") + bestand;
            break;
        }
    }
    sql += sortierung == "Nummer" ? " ORDER BY Nummer" : " ORDER BY Bezeichnung";
    return sql;
}

// ---- Article list selection ---------------------------------------------------------------

TFArtikelliste1Auswahl::TFArtikelliste1Auswahl(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFArtikelliste1Auswahl>()) {
    ui->setupUi(this);
    q1.SetDatabaseName("Datenbank");
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

TFArtikelliste1Auswahl::~TFArtikelliste1Auswahl() = default;

void TFArtikelliste1Auswahl::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs at each show, so groups added meanwhile appear and the choice goes back to "alle".
    FormShow();
}

void TFArtikelliste1Auswahl::FormShow() {
    ui->CBGr->clear();
    ui->CBGr->addItem(QStringLiteral("alle"));
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName("Datenbank");
    shell::SqlSetzen(q, "SELECT * FROM AGR ORDER BY Nummer");
    q.Open();
    for (; !q.Eof(); q.Next()) {
        // ArtikellisteSql takes the number back out of this text, so the " - " between number and
        // name has to stay.
        ui->CBGr->addItem(
            ::ui::ToQt(q.FieldByName("Nummer")->AsString() + " - " + q.FieldByName("KurzBez")->AsString()));
    }
    q.Close();
    ui->CBGr->setCurrentIndex(0);
}

void TFArtikelliste1Auswahl::StatementSetzen() {
    AnsiString gruppe;
    const AnsiString sql = ArtikellisteSql(::ui::FromQt(ui->CBGr->currentText()),
                                           ::ui::FromQt(ui->CBBestand->currentText()),
                                           ::ui::FromQt(ui->CBSort->currentText()), gruppe);
    // The statement is changed on a closed query; a preview that broke off may have left it open.
    if (q1.Active()) q1.Close();
    shell::SqlSetzen(q1, sql);
    // Without a group the statement has no parameter AGR that could be set.
    if (!gruppe.empty()) q1.Params().ParamByName("AGR")->SetAsString(gruppe);
}

void TFArtikelliste1Auswahl::BitBtn1Click() {
    try {
        StatementSetzen();
        // The report opens q1 when its run starts, so the statement and its parameter must be set
        // before.
        TArtikelliste liste(q1, ::ui::FromQt(ui->CBGr->currentText()), shell::Today());
        liste.Preview();
    } catch (const std::exception& e) {
        // The report closes q1 after a complete run; this covers a run that was broken off.
        if (q1.Active()) q1.Close();
        ::ui::ShowException(e);
    }
}

// ---- Stock list selection -------------------------------------------------------------------

TFLagerbestandStart::TFLagerbestandStart(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFLagerbestandStart>()) {
    ui->setupUi(this);
    Query.SetDatabaseName("Datenbank");
    ui->BitBtn1->setDefault(true);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

TFLagerbestandStart::~TFLagerbestandStart() = default;

// The check box decides here about the grouped statement and in BitBtn1Click about the grouped
// report. Both must agree, because that report breaks on AGR and needs the rows sorted by it.
AnsiString TFLagerbestandStart::Statement() const {
    return LagerbestandSql(::ui::FromQt(ui->ComboBox1->currentText()), ::ui::FromQt(ui->CBPositiv->currentText()),
                           ui->CBGruppen->isChecked());
}

void TFLagerbestandStart::BitBtn1Click() {
    try {
        if (ui->CBGruppen->isChecked()) {
            // The statement is only handed over; the report sets it on Query when its run starts.
            TFLagerbestandgr liste(Query, Statement(), shell::Today());
            liste.Preview();
        } else {
            TFLagerbestand liste(Query, Statement(), shell::Today());
            liste.Preview();
        }
    } catch (const std::exception& e) {
        if (Query.Active()) Query.Close();
        ::ui::ShowException(e);
    }
}

// ---- Inventory close -----------------------------------------------------------------------

TFInventurabschluss::TFInventurabschluss(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFInventurabschluss>()), haupt_(*haupt) {
    ui->setupUi(this);
    TblLbw.SetDatabaseName("Datenbank");
    TblLbw.SetTableName("Lagerbewegungen");
    connect(ui->SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
}

TFInventurabschluss::~TFInventurabschluss() = default;

bool TFInventurabschluss::SpeedButton1Click() {
    if (!TblLbw.Active()) TblLbw.Open();
    // Closes the movement table on each way out: after a No, after a failure, after success and
    // when an exception passes through.
    struct Schliessen {
        dac::TZadTable& t;
        ~Schliessen() {
            if (t.Active()) t.Close();
        }
    } schliessen{TblLbw};
    if (::ui::MessageDlg("Frage ...", "Abschluss starten?", ::ui::mtConfirmation, ::ui::mbYes | ::ui::mbNo) !=
        ::ui::mrYes) {
        return false;
    }
    // The close works on the card's own inventory table, so the card shows the result without a
    // second table being involved.
    TFArtikelstamm& karte = haupt_.Formular<TFArtikelstamm>();
    if (!InventurAbschliessen(haupt_.Datenbank, karte.InvArtikel, TblLbw, shell::Today())) {
        ::ui::MessageDlg("Fehler ...", AnsiString("Fehler beim Inventurabschluss! Es wurde nichts geändert."_ansi),
                         ::ui::mtError, ::ui::mbOK);
        return false;
    }
    // Puts the card's list back on its first record after the run.
    karte.InvArtikel.First();
    ::ui::MessageDlg("Meldung ...", "Fertig!", ::ui::mtInformation, ::ui::mbOK);
    return true;
}

}  // namespace masterdata
