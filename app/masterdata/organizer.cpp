/*
 * Registers the organizer's windows under the names the shell opens them by, and turns values into
 * filter literals. Each opener fetches its form from the main form when it runs; the calendar
 * trades its date and result through the shared shell::Kalender() object, and the birthday list
 * runs its query before deciding whether to show. The openers hold a pointer to the main form,
 * which must outlive them.
 */
#include "app/masterdata/organizer.h"

#include <stdexcept>

#include "app/masterdata/appointments.h"
#include "app/masterdata/birthday_list.h"
#include "app/masterdata/calendar_dialogs.h"
#include "app/masterdata/drafts_picker.h"
#include "app/masterdata/due_follow_ups.h"
#include "app/masterdata/follow_up_editor.h"
#include "app/shell/birthdays.h"
#include "app/shell/clock.h"
#include "app/shell/main_commands.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "engine/access/format_value_literal.h"
#include "platform/ui/dialog_runner.h"

namespace masterdata {

rtl::AnsiString FilterWert(dac::TZadTable& tabelle, const rtl::AnsiString& feld, const db::TVariant& wert) {
    dac::TZadFieldDef* def = tabelle.FieldDefsZad().Find(feld);
    // An unknown column throws, since without its definition the value cannot be written as a
    // literal.
    if (def == nullptr) throw std::invalid_argument("FilterWert: column " + feld);
    return rtl::WideToAnsi(dac::FormatValueLiteral(wert, *def));
}

void OrganizerAnmelden(shell::TFormHaupt& haupt) {
    shell::TFormHaupt* h = &haupt;
    shell::RegisterForm("TFNotizen", [h] { ui::Dialogs().ShowModal(h->Formular<TFNotizen>()); });
    shell::RegisterForm("TFWiedervorlage", [h] { ui::Dialogs().ShowModal(h->Formular<TFWiedervorlage>()); });
    shell::RegisterForm("TFWiedervorl", [h] { ui::Dialogs().ShowModal(h->Formular<TFWiedervorl>()); });
    shell::RegisterForm("TFEntwurf", [h] { ui::Dialogs().ShowModal(h->Formular<TFEntwurf>()); });
    shell::RegisterForm("TFKalender", [h] {
        TFKalender& kalender = h->Formular<TFKalender>();
        shell::TKalenderWahl& wahl = shell::Kalender();
        kalender.SetDatum(wahl.Datum);
        wahl.Ergebnis = ui::Dialogs().ShowModal(kalender);
        // Written back whichever way the dialog ended, so the caller has to look at Ergebnis
        // before using Datum.
        wahl.Datum = kalender.Datum();
    });
    shell::RegisterForm("TFGeburtst", [h] {
        TFGeburtst& form = h->Formular<TFGeburtst>();
        shell::SqlSetzen(form.q1, shell::GeburtstagsSql(shell::Today(), h->GlobEinst.GebVorlauf));
        form.q1.Open();
        // When the query finds no row it is closed again and no window appears.
        if (form.q1.IsEmpty()) {
            form.q1.Close();
            return;
        }
        ui::Dialogs().ShowModal(form);
    });
}

}  // namespace masterdata
