/*
 * Registers an opener that builds a new export dialog for each call, so database name, data folder
 * and date are read at that moment.
 */
#include "app/shell/table_export_opener.h"

#include "app/print/table_export_form.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "platform/ui/dialog_runner.h"

namespace shell {

void TabellenexportAnmelden(TFormHaupt& haupt) {
    TFormHaupt* h = &haupt;
    RegisterForm("TFExport", [h] {
        print::TFExport form(h, h->Datenbank.DatabaseName(), h->Datenpfad);
        form.Heute = AlsQDate(Today());
        ui::Dialogs().ShowModal(form);
    });
}

}  // namespace shell
