/*
 * Runs the two-period turnover list from the date fields to the printed or previewed report. Lauf
 * drives a run: UmsatzBerechnen takes the form's own Kundenumsatz table exclusively, feeds the
 * documents of Rechnungen2 into a TUmsatzStatistik and writes the result to the table, then
 * FormUmsatz prints from it and Freigeben lets it go. The table must stay open between computing
 * and printing. The private folder and its table are made on the first run, reused by later ones
 * and removed in the destructor.
 */
#include "app/accounting/statistik_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/accounting/umsatz_statistik.h"
#include "app/shell/client_structure.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/program_paths.h"
#include "app/shell/query_text.h"
#include "engine/access/zad_query.h"
#include "platform/rtl/date_format.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_text.h"
#include "ui_TFStatistik.h"

namespace accounting {

namespace {

// The connection of the form's own list.
constexpr const char* kUmsatzdaten = "Umsatzstatistik";

// The index of "Kundenumsatz" for each entry of the order box.
const char* const kIndizes[] = {"UKNr", "UKKBez", "UUmsatz", "UUmsatzVj"};

rtl::AnsiString Text(const QDateEdit& d) { return rtl::FormatDateTime("dd.mm.yyyy", shell::AlsDatum(d.date())); }

}  // namespace

// Kundenumsatz1 finds its connection by the name given to Umsatzdaten, so both must use
// kUmsatzdaten. Nothing is opened here; Umsatzdaten gets its location in EigeneTabelle.
TFStatistik::TFStatistik(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFStatistik>()), haupt_(*haupt) {
    ui->setupUi(this);
    Rechnungen2.SetDatabaseName("Datenbank");
    Rechnungen2.SetTableName("Dokumente");
    Umsatzdaten.SetDatabaseName(kUmsatzdaten);
    Umsatzdaten.SetDatabaseType(dac::dbtDirectory);
    Kundenumsatz1.SetDatabaseName(kUmsatzdaten);
    Kundenumsatz1.SetTableName("Kundenumsatz");
    for (QDateEdit* d : {ui->DateVon1, ui->DateBis1, ui->DateVon2, ui->DateBis2}) {
        connect(d, &QDateEdit::dateChanged, this, [this] { DateVon1Change(); });
    }
    connect(ui->Vorschau, &QPushButton::clicked, this, [this] { VorschauClick(); });
    connect(ui->Drucken, &QPushButton::clicked, this, [this] { DruckenClick(); });
    connect(ui->BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
}

// Tables are closed first, then their connection, and the folder goes last, when the form no
// longer has files open in it. The error_code overload keeps a failed removal from throwing out of
// the destructor.
TFStatistik::~TFStatistik() {
    Freigeben();
    Rechnungen2.Close();
    if (Umsatzdaten.Connected()) Umsatzdaten.Close();
    if (!ordner_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(ordner_, ignored);
    }
}

// Every step is skipped when already done, so it can be called at the start of each run.
void TFStatistik::EigeneTabelle() {
    if (ordner_.empty()) {
        std::string vorlage = shell::Native(shell::TempOrdner()) + "/Umsatzstatistik-XXXXXX";
        // mkdtemp replaces the six X in place and creates the folder, which gives each form a name
        // of its own. ordner_ is set only after success, so a failed attempt is repeated on the
        // next run.
        if (mkdtemp(vorlage.data()) == nullptr) {
            throw std::runtime_error("Kann Verzeichnis " + shell::FromNative(vorlage) + " nicht erstellen!");
        }
        ordner_ = vorlage;
    }
    if (!Umsatzdaten.Connected()) {
        Umsatzdaten.SetLocation(shell::FromNative(ordner_));
        Umsatzdaten.SetPrivateDir(shell::FromNative(ordner_));
        Umsatzdaten.Open();
    }
    std::error_code error;
    // A table left by an earlier run of this form is kept. If the check itself fails, exists
    // returns false and creation is tried.
    if (std::filesystem::exists(std::filesystem::path(ordner_) / "Kundenumsatz.dat", error)) return;
    const shell::TableDescription& tabelle = *shell::ClientTable("Kundenumsatz");
    dac::TZadQuery anlegen(nullptr);
    anlegen.SetDatabaseName(kUmsatzdaten);
    shell::SqlSetzen(anlegen, shell::CreateTableStatement(tabelle));
    anlegen.ExecSQL();
    for (const rtl::AnsiString& index : shell::CreateIndexStatements(tabelle)) {
        shell::SqlSetzen(anlegen, index);
        anlegen.ExecSQL();
    }
}

void TFStatistik::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TFStatistik::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFStatistik::FormShow() {
    try {
        Rechnungen2.SetIndexName("");
        // A failure is shown but the form stays usable: UmsatzBerechnen tries again if the table
        // is not active.
        Rechnungen2.Open();
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
    ui->ProgressBar1->setRange(0, 100);
    ui->ProgressBar1->setValue(0);
    const QDate heute = shell::AlsQDate(shell::Today());
    for (QDateEdit* d : {ui->DateVon1, ui->DateBis1, ui->DateVon2, ui->DateBis2}) {
        // Blocks dateChanged while the dates are preset. The call after the loop then fills the
        // four texts once, and does so even if the dates were already today's and no signal would
        // have come.
        const QSignalBlocker still(d);
        d->setDate(heute);
    }
    DateVon1Change();
}

// Serves all four date edits and rereads all of them, so the heading texts match the dates that
// UmsatzBerechnen takes from the same edits.
void TFStatistik::DateVon1Change() {
    Von1 = Text(*ui->DateVon1);
    Bis1 = Text(*ui->DateBis1);
    Von2 = Text(*ui->DateVon2);
    Bis2 = Text(*ui->DateBis2);
}

void TFStatistik::FormClose() {
    Freigeben();
    Rechnungen2.Close();
}

// Closes before dropping the exclusive mode, and is also used on the failure paths, where the
// table may not have been opened.
void TFStatistik::Freigeben() {
    Kundenumsatz1.Close();
    Kundenumsatz1.SetExclusive(false);
}

// summe1 and summe2 are set only on success. After true the caller must call Freigeben once it has
// finished with the table.
bool TFStatistik::UmsatzBerechnen(rtl::Currency& summe1, rtl::Currency& summe2) {
    // The table is held first: a run that cannot hold it changes nothing.
    try {
        EigeneTabelle();
        // The exclusive mode and the index are set on a closed table and take effect with Open.
        Kundenumsatz1.Close();
        Kundenumsatz1.SetExclusive(true);
        const int sortierung = ui->CBSort->currentIndex();
        // The box entry selects the index by position, so entry 1 sorts by "UKKBez". No selection
        // (-1) or an entry beyond the list falls back to "UUmsatz".
        Kundenumsatz1.SetIndexName(kIndizes[sortierung >= 0 && sortierung < 4 ? sortierung : 2]);
        Kundenumsatz1.Open();
    } catch (const std::exception& e) {
        Freigeben();
        ui::ShowException(e);
        return false;
    }

    TZeitraeume z;
    z.Von1 = shell::AlsDatum(ui->DateVon1->date());
    z.Bis1 = shell::AlsDatum(ui->DateBis1->date());
    z.Von2 = shell::AlsDatum(ui->DateVon2->date());
    z.Bis2 = shell::AlsDatum(ui->DateBis2->date());
    const rtl::AnsiString auftrag = ui::FromQt(ui->EAuftr->text());
    TUmsatzStatistik statistik(z, auftrag);
    try {
        // Customers are entered beforehand only for a run over all orders; with an order text the
        // tick is ignored.
        if (ui->CBmitNull->isChecked() && auftrag.empty()) {
            dac::TZadQuery kunden(nullptr);
            kunden.SetDatabaseName(haupt_.Datenbank.DatabaseName());
            shell::SqlSetzen(kunden, "select Nummer,KurzBez from Kunden order by Nummer");
            kunden.Open();
            statistik.KundenVorbelegen(kunden);
            kunden.Close();
        }
        if (!Rechnungen2.Active()) Rechnungen2.Open();
    } catch (const std::exception& e) {
        Freigeben();
        ui::ShowException(e);
        return false;
    }

    ui->ProgressBar1->setValue(0);
    int prozent = 0;
    // The qualifier is needed because the member function of the same name hides the free one.
    accounting::UmsatzBerechnen(Rechnungen2, statistik, [this, &prozent](int gelesen, int anzahl) {
        // Widened to 64 bits since the product by 100 would overflow an int beyond about 21
        // million rows. 250 of 1000 rows give 25; a count of 0 gives 100 instead of a division by
        // zero.
        const int jetzt = anzahl > 0 ? static_cast<int>(int64_t{gelesen} * 100 / anzahl) : 100;
        // The bar is touched only when the whole percent changes, not for every document.
        if (jetzt != prozent) {
            prozent = jetzt;
            ui->ProgressBar1->setValue(jetzt);
        }
    });
    try {
        statistik.Schreiben(Kundenumsatz1);
    } catch (const std::exception& e) {
        Freigeben();
        ui::ShowException(e);
        return false;
    }
    summe1 = statistik.Summe1();
    summe2 = statistik.Summe2();
    return true;
}

void TFStatistik::Lauf(bool drucken) {
    // While the main form's Bearbeitung is set, the click does nothing and gives no message.
    if (haupt_.Bearbeitung) return;
    rtl::Currency summe1, summe2;
    if (!UmsatzBerechnen(summe1, summe2)) return;
    try {
        FormUmsatz.Setzen(Kundenumsatz1, Von1 + " - " + Bis1, Von2 + " - " + Bis2, summe1, summe2);
        if (drucken) {
            FormUmsatz.Print(false);
        } else {
            FormUmsatz.Preview();
        }
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
    // Reached after a report error too, since the handler above does not return.
    Freigeben();
}

void TFStatistik::VorschauClick() { Lauf(false); }

void TFStatistik::DruckenClick() { Lauf(true); }

}  // namespace accounting
