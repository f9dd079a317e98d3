/*
 * Ties four form names to functions that show the master-data dialogs; each keeps a pointer to the
 * main form, which must therefore still exist whenever a registered dialog is opened.
 */
#include "app/shell/master_dialogs.h"

#include "app/shell/main_form.h"
#include "app/shell/payment_terms_form.h"
#include "app/shell/surcharges_form.h"
#include "app/shell/tax_rates_form.h"
#include "app/shell/text_modules_form.h"

namespace shell {

void StammdialogeAnmelden(TFormHaupt& haupt) {
    TFormHaupt* h = &haupt;
    RegisterForm("TFTextbausteine", [h] { TextbausteineZeigen(*h); });
    RegisterForm("TFZahlungsbedingungen", [h] { ZahlungsbedingungenZeigen(*h); });
    RegisterForm("TFZuschlaege", [h] { ZuschlaegeZeigen(*h); });
    RegisterForm("TFSteuersaetze", [h] { SteuersaetzeZeigen(*h); });
}

}  // namespace shell
