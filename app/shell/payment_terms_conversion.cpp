/*
 * Gives customers payment terms derived from the three discount and net-day values in their own
 * rows. After the confirmation, Zahlungsbedingungenkonvertieren reads the two template texts and
 * runs through the customers once to collect the distinct combinations. Inside one transaction it
 * then stores the missing terms and runs through the customers again to enter the names. Both runs
 * build the name through KundenKombination, and that name is the only link between a customer and
 * his terms.
 */
#include "app/shell/payment_terms_conversion.h"

#include <exception>
#include <set>
#include <vector>

#include "app/shell/main_form.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "ui_TFZBConvert.h"

namespace shell {

TFZBConvert::TFZBConvert(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TFZBConvert>()) {
    ui->setupUi(this);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
    connect(ui->BitBtn2, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
}

TFZBConvert::~TFZBConvert() = default;

// The order of the tests matters: net days below 1 win over any discount, so 2 percent, 14 and 0
// days give "sofort". With 2 percent, 0 and 30 days the percentage is dropped and the name is
// "30TageNetto". Customers whose values give the same name share one row of terms.
AnsiString ZBKurzname(rtl::Currency skonto, int skontoTage, int nettoTage) {
    if (nettoTage < 1) return "sofort";
    if (skontoTage < 1) return std::to_string(nettoTage) + "TageNetto";
    return std::to_string(skontoTage) + "Tage" + skonto.ToString() + "Prozent" + std::to_string(nettoTage) +
           "TageNetto";
}

namespace {

struct TKombination {
    AnsiString KurzBez;
    rtl::Currency Skonto;
    int SkontoTage = 0;
    int NettoTage = 0;
    bool MitSkonto = false;
};

TKombination KundenKombination(dac::TZadTable& kunden) {
    TKombination k;
    k.Skonto = kunden.FieldByName("Skonto")->AsCurrency();
    k.SkontoTage = kunden.FieldByName("SkontoTage")->AsInteger();
    k.NettoTage = kunden.FieldByName("NettoTage")->AsInteger();
    // The limit must stay the same as in ZBKurzname, otherwise terms named without a discount
    // would get the template text that mentions one.
    k.MitSkonto = k.SkontoTage >= 1;
    k.KurzBez = ZBKurzname(k.Skonto, k.SkontoTage, k.NettoTage);
    return k;
}

void Oeffnen(dac::TZadTable& t, const char* name, const char* index) {
    t.SetDatabaseName("Datenbank");
    t.SetTableName(name);
    t.SetIndexName(index);
    t.Open();
}

}  // namespace

void Zahlungsbedingungenkonvertieren(TFormHaupt& haupt) {
    if (ui::Dialogs().ShowModal(haupt.Formular<TFZBConvert>()) != ui::mrOk) return;

    // Tables of its own: the editor's working tables keep their rows.
    dac::TZadTable zb(nullptr);
    dac::TZadTable kunden(nullptr);
    std::set<AnsiString> nichtGespeichert;
    bool inTransaktion = false;
    try {
        Oeffnen(zb, "Zahlungsbedingungen", "KurzBez");
        // Copies the template's text out, because the later Locate and Append calls move zb to
        // other rows. The result is false when the template does not exist.
        auto vorlage = [&zb](const char* name, AnsiString& text) {
            if (!zb.Locate("KurzBez", db::TVariant(AnsiString(name)), {})) return false;
            text = zb.FieldByName("Text")->AsString();
            return true;
        };
        AnsiString textMit, textOhne;
        // A missing template ends the run here, before the transaction starts and before anything
        // is written.
        if (!vorlage("Muster mit Skonto", textMit) || !vorlage("Muster ohne Skonto", textOhne)) {
            ui::MessageDlg("Achtung ...", "Bitte erst die Musterzahlungsbedingungen anlegen!", ui::mtWarning,
                           ui::mbOK);
            return;
        }

        // The combinations in the order the customers first use them.
        Oeffnen(kunden, "Kunden", "KNummer");
        std::vector<TKombination> neu;
        // "sofort" counts as known from the start, so no row is created for it; the second run
        // still enters that name for customers without net days.
        std::set<AnsiString> bekannt = {"sofort"};
        for (kunden.First(); !kunden.Eof(); kunden.Next()) {
            TKombination k = KundenKombination(kunden);
            // insert reports true only for a name not seen before, so each combination lands in
            // neu once, with the values of the first customer who has it.
            if (bekannt.insert(k.KurzBez).second) neu.push_back(k);
        }

        haupt.Datenbank.StartTransaction();
        inTransaktion = true;
        // The terms first; a name already stored is used as it is.
        for (const TKombination& k : neu) {
            // Terms that already exist keep their values and text, so a repeated run adds only
            // what is missing.
            if (zb.Locate("KurzBez", db::TVariant(k.KurzBez), {})) continue;
            try {
                zb.Append();
                zb.FieldByName("KurzBez")->SetAsString(k.KurzBez);
                zb.FieldByName("Skonto")->SetAsCurrency(k.Skonto);
                zb.FieldByName("SkontoTage")->SetAsInteger(k.SkontoTage);
                zb.FieldByName("NettoTage")->SetAsInteger(k.NettoTage);
                zb.FieldByName("Text")->SetAsString(k.MitSkonto ? textMit : textOhne);
                zb.Post();
            } catch (const std::exception&) {
                // Drops the half-filled row so that the next Append starts afresh. The failure
                // does not end the transaction; the name is remembered so that no customer is
                // pointed to terms that were not stored.
                zb.Cancel();
                nichtGespeichert.insert(k.KurzBez);
            }
        }
        for (kunden.First(); !kunden.Eof(); kunden.Next()) {
            const AnsiString name = KundenKombination(kunden).KurzBez;
            if (nichtGespeichert.count(name) != 0) continue;
            // Customers who already carry the right name are not written again.
            if (kunden.FieldByName("Zahlungsbedingungen")->AsString() == name) continue;
            kunden.Edit();
            kunden.FieldByName("Zahlungsbedingungen")->SetAsString(name);
            kunden.Post();
        }
        haupt.Datenbank.Commit();
        // Cleared only after Commit has returned, so a Commit that throws still leads to the
        // Rollback below.
        inTransaktion = false;
    } catch (const std::exception& fehler) {
        // An edit still open on a customer row is dropped before the transaction is rolled back.
        kunden.Cancel();
        if (inTransaktion) {
            try {
                haupt.Datenbank.Rollback();
            } catch (const std::exception&) {
                // The conversion's own failure is the one to show.
            }
        }
        ui::ShowException(fehler);
        return;
    }
    if (!nichtGespeichert.empty()) {
        AnsiString namen;
        for (const AnsiString& n : nichtGespeichert) namen += "\r\n" + n;
        ui::MessageDlg("Achtung ...",
                       "Diese Zahlungsbedingungen konnten nicht gespeichert werden; die Kunden mit diesen Werten "
                       "behalten ihre bisherigen Zahlungsbedingungen:" +
                           namen,
                       ui::mtWarning, ui::mbOK);
    }
}

}  // namespace shell
