/*
 * Connects the supplier, address and small customer dialogs to the shell: openers registered by
 * form name, function slots of the shared EditorDienste object, slots on the header dialog and a
 * form factory for the printing part. The openers fetch their form through the main form when they
 * run, while the header dialog is fetched during registration. Picking a delivery address goes
 * from the header dialog's slot to a query here, then through the EditorDienste picker and back
 * into the caller's struct. The stored lambdas keep a bare pointer to the main form, so it has to
 * outlive them.
 */
#include "app/masterdata/master_forms.h"

#include <memory>

#include "app/masterdata/address_card.h"
#include "app/masterdata/address_import.h"
#include "app/masterdata/customer_dialogs.h"
#include "app/masterdata/customer_extras.h"
#include "app/masterdata/customer_lists.h"
#include "app/masterdata/customer_picker.h"
#include "app/masterdata/supplier_card.h"
#include "app/masterdata/supplier_search.h"
#include "app/shell/clock.h"
#include "platform/ui/dialog_runner.h"
#include "app/print/placeholders.h"
#include "app/shell/header_dialog.h"
#include "app/shell/main_form.h"
#include "app/shell/masterdata_seam.h"
#include "app/shell/query_text.h"
#include "engine/access/zad_query.h"
#include "platform/db/field.h"

namespace masterdata {

namespace {

// The header dialog's delivery-address button: the customer's delivery
// addresses offered through the editor's picker.
bool LieferadresseDesKunden(shell::TFormHaupt& haupt, int kunde, shell::TLieferadresswahl& a) {
    dac::TZadQuery q2(nullptr);
    q2.SetDatabaseName("Datenbank");
    shell::SqlSetzen(q2, "SELECT * FROM Lieferadressen WHERE Kunde=:K");
    q2.Params().ParamByName("K")->SetAsInteger(kunde);
    q2.Open();
    // The picker is looked up at each call, so one hooked in later takes effect here too.
    const auto& waehlen = shell::EditorDienste().LieferadresseAuswaehlen;
    // Evaluated left to right: no picker, a picker that returns false or an empty result all give
    // false, and a then keeps what the caller put in. The picker must leave q2 on the chosen row,
    // because the fields are read from the current record.
    const bool gewaehlt = waehlen && waehlen(haupt, q2) && !q2.IsEmpty();
    if (gewaehlt) {
        a.Lieferort = q2.FieldByName("Lieferort")->AsInteger();
        a.Name1 = q2.FieldByName("Name1")->AsString();
        a.Name2 = q2.FieldByName("Name2")->AsString();
        a.ASP = q2.FieldByName("ASP")->AsString();
        a.Strasse = q2.FieldByName("Strasse")->AsString();
        a.PLZ = q2.FieldByName("PLZ")->AsString();
        a.Ort = q2.FieldByName("Ort")->AsString();
        a.EMail = q2.FieldByName("EMail")->AsString();
        a.Telefon = q2.FieldByName("Telefon")->AsString();
    }
    q2.Close();
    return gewaehlt;
}

}  // namespace

void StammformulareAnmelden(shell::TFormHaupt& haupt) {
    shell::TFormHaupt* h = &haupt;
    shell::TEditorDienste& dienste = shell::EditorDienste();
    shell::RegisterForm("TFLieferantenstamm", [h] { ui::Dialogs().ShowModal(h->Formular<TFLieferantenstamm>()); });
    shell::RegisterForm("TFLieferantenliste1", [h] {
        // Built anew for each preview from the Lieferanten1 of the supplier card form and today's
        // date.
        TFLieferantenliste1 liste(h->Formular<TFLieferantenstamm>().Lieferanten1, shell::Today());
        liste.Preview();
    });
    shell::RegisterForm("TFLieferantenliste2", [h] {
        TFLieferantenliste2 liste(h->Formular<TFLieferantenstamm>().Lieferanten1, shell::Today());
        liste.Preview();
    });
    shell::RegisterForm("TFLiefSuche", [h] { LieferantSuchen(*h); });
    shell::RegisterForm("TFAdressstamm", [h] { ui::Dialogs().ShowModal(h->Formular<TFAdressstamm>()); });
    shell::RegisterForm("TFAdressImport", [h] { ui::Dialogs().ShowModal(h->Formular<TFAdressImport>()); });
    dienste.LieferantAuswaehlen = LieferantAuswaehlen;
    dienste.HinweisZeigen = HinweisZeigen;
    dienste.AnsprechpartnerAuswaehlen = AnsprechpartnerAuswaehlen;
    dienste.LieferadresseAuswaehlen = LieferadresseAuswaehlen;
    haupt.Formular<shell::TFRechkopf>().LieferadresseWaehlen = [h](int kunde, shell::TLieferadresswahl& a) {
        return LieferadresseDesKunden(*h, kunde, a);
    };
    print::KundenzusatzFormularRegistrieren([h]() -> std::unique_ptr<QDialog> {
        return std::make_unique<TFKundenzusatz>(h);
    });
    // The pre-texts' "@Kundenzusatz@" goes through that form, unless the
    // printing part hooked its own expansion in.
    if (!dienste.KundenzusatzEinfuegen) {
        dienste.KundenzusatzEinfuegen = [](rtl::AnsiString& rtf) { rtf = print::KundenzusatzEinfuegen(rtf); };
    }
    shell::TFRechkopf& kopf = haupt.Formular<shell::TFRechkopf>();
    // A hook set before this call stays; one set later replaces this one. This slot returns the
    // expanded text, whereas the EditorDienste slot changes its argument in place.
    if (!kopf.KundenzusatzEinfuegen) {
        kopf.KundenzusatzEinfuegen = [](const rtl::AnsiString& vortext) { return print::KundenzusatzEinfuegen(vortext); };
    }
}

}  // namespace masterdata
