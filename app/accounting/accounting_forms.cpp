#include "app/accounting/accounting_forms.h"

#include "app/accounting/mahnwesen.h"
#include "app/accounting/op_dialog.h"
#include "app/accounting/op_listen.h"
#include "app/accounting/op_verwaltung.h"
#include "app/masterdata/customer_card.h"
#include "app/masterdata/supplier_card.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "platform/ui/dialog_runner.h"

namespace accounting {

void BuchhaltungsformulareAnmelden(shell::TFormHaupt& haupt) {
    shell::TFormHaupt* h = &haupt;
    shell::RegisterForm("TFOPBearbeiten", [h] {
        TFOPBearbeiten& d = h->Formular<TFOPBearbeiten>();
        d.Posten = &h->Formular<masterdata::TKundenstamm>().OPTable;
        ui::Dialogs().ShowModal(d);
    });
    // The supplier card's "Ausbuchen": its open-item query holds every
    // column of Dokumente and stands on the item to pay.
    shell::RegisterForm("TFREBuchen", [h] {
        EingangsrechnungAusbuchen(*h, h->Formular<masterdata::TFLieferantenstamm>().OPTable);
    });
    shell::RegisterForm("TFOPVerw", [h] { ui::Dialogs().ShowModal(h->Formular<TFOPVerw>()); });
    shell::RegisterForm("TFMahnwesenStart", [h] { ui::Dialogs().ShowModal(h->Formular<TFMahnwesenStart>()); });
    shell::RegisterForm("TFOPListe", [h] {
        TFOPListe liste(h->Datenbank, h->SortierWahl, shell::Today());
        liste.Preview();
    });
    shell::RegisterForm("TFOPListeK", [h] {
        TFOPListeK liste(h->Datenbank, h->SortierWahl, shell::Today());
        liste.Preview();
    });
}

}  // namespace accounting
