/*
 * Shows one user's due follow-ups and turns a double click into a document ID for the main form.
 * The row's kind and number are looked up in "Dokumente" through a separate query, so the list
 * keeps its current row. After a hit the user either drops the follow-up, which is handed to the
 * main form as a callback and happens later, or gives the row a new date at once.
 */
#include "app/masterdata/due_follow_ups.h"

#include "app/masterdata/calendar_dialogs.h"
#include "app/masterdata/organizer.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "ui_TFWiedervorl.h"

namespace masterdata {

TFWiedervorl::TFWiedervorl(shell::TFormHaupt* haupt)
    : TTabellenfenster(haupt, "Wiedervorlage.dat", "WVInd"), ui(std::make_unique<Ui::TFWiedervorl>()), haupt_(*haupt) {
    ui->setupUi(this);
    GridSetzen(*ui->DBGrid1);
    q1.SetDatabaseName("Datenbank");
    ui->DBGrid1->SetColumns({{"Datum", "Datum", 90},
                             {"DokArt", "Art", 40},
                             {"Nr", "Nummer", 80},
                             {"KurzBez", "Kurzbezeichnung", 260}});
    // With editing off, a double click just picks the row and starts no cell editor.
    ui->DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(ui->DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { DBGrid1DblClick(); });
}

TFWiedervorl::~TFWiedervorl() = default;

rtl::AnsiString TFWiedervorl::Filtertext() {
    // Both conditions must hold: with today at 5 March, rows of 5 March and before pass, while one
    // of 6 March stays hidden.
    return "(User=" + FilterWert(Tabelle1, "User", db::TVariant(haupt_.AktBenutzer)) + ")AND(Datum<=" +
           FilterWert(Tabelle1, "Datum", db::TVariant::FromDateTime(shell::Today())) + ")";
}

void TFWiedervorl::DBGrid1DblClick() {
    if (!Tabelle1.Active() || Tabelle1.IsEmpty()) {
        done(::ui::mrCancel);
        return;
    }
    shell::SqlSetzen(q1, "SELECT * FROM Dokumente where DokArt=:DokArt AND Nummer=:Nr");
    q1.Params().ParamByName("DokArt")->SetAsString(Tabelle1.FieldByName("DokArt")->AsString());
    q1.Params().ParamByName("Nr")->SetAsInteger(Tabelle1.FieldByName("Nr")->AsInteger());
    q1.Open();
    const bool gefunden = !q1.IsEmpty();
    // The ID has to be read before the query is closed; the 0 merely fills the variable when there
    // was no hit and is not passed on.
    const int id = gefunden ? q1.FieldByName("ID")->AsInteger() : 0;
    q1.Close();
    if (!gefunden) {
        ::ui::MessageDlg("Fehler ...", "Dokument nicht gefunden!", ::ui::mtError, ::ui::mbOK);
    } else {
        haupt_.AktDokumentID = id;
        if (::ui::MessageDlg("Achtung...",
                             "Sie k\xF6nnen den Eintrag in der Wiedervorlage\r\njetzt entfernen oder neu "
                             "verplanen.\r\n\r\nEintrag jetzt entfernen?",
                             ::ui::mtConfirmation, ::ui::mbYes | ::ui::mbNo) == ::ui::mrYes) {
            // The values are copied because the callback runs later, when the list's current row
            // can no longer be relied on.
            const TEintrag eintrag{Tabelle1.FieldByName("User")->AsString(),
                                   Tabelle1.FieldByName("DokArt")->AsString(),
                                   Tabelle1.FieldByName("Nr")->AsInteger(),
                                   Tabelle1.FieldByName("Datum")->AsDateTime()};
            // The lambda keeps this, so the window object must still exist when the main form runs
            // it. A failed delete is shown here and does not reach the caller.
            haupt_.NachDemOeffnen = [this, eintrag] {
                try {
                    EintragEntfernen(eintrag);
                } catch (const std::exception& e) {
                    ::ui::ShowException(e);
                }
            };
        } else {
            TFKalender2& kalender = haupt_.Formular<TFKalender2>();
            kalender.SetDatum(Tabelle1.FieldByName("Datum")->AsDateTime());
            // Only OK writes; a cancelled calendar leaves the follow-up on its old date.
            if (::ui::Dialogs().ShowModal(kalender) == ::ui::mrOk) {
                Tabelle1.Edit();
                Tabelle1.FieldByName("Datum")->SetAsDateTime(kalender.Datum());
                Tabelle1.Post();
            }
        }
    }
    done(::ui::mrOk);
}

void TFWiedervorl::EintragEntfernen(const TEintrag& eintrag) {
    // Closes the table on each way out, also when opening, filtering or deleting throws.
    struct Schliessen {
        dac::TZadTable& t;
        ~Schliessen() { t.Close(); }
    } schliessen{Tabelle1};
    Tabelle1.Open();
    Tabelle1.SetFilter(
        "(User=" + FilterWert(Tabelle1, "User", db::TVariant(eintrag.User)) +
        ")AND(DokArt=" + FilterWert(Tabelle1, "DokArt", db::TVariant(eintrag.DokArt)) +
        ")AND(Nr=" + FilterWert(Tabelle1, "Nr", db::TVariant(eintrag.Nr)) + ")AND(Datum=" +
        FilterWert(Tabelle1, "Datum", db::TVariant::FromDateTime(eintrag.Datum)) + ")");
    Tabelle1.SetFiltered(true);
    Tabelle1.First();
    // Of several rows with the same four values just the first goes; if none is left, nothing
    // happens.
    if (!Tabelle1.IsEmpty()) Tabelle1.Delete();
}

}  // namespace masterdata
