/*
 * Builds the main form and joins the forms of the other application parts to it, so that commands
 * can open them by name. Hauptformular sets the title, makes the form and then hands it to
 * FormulareAnmelden, which passes it to each part's own registration routine in turn. Only the
 * invoice form is registered here directly, together with the document source it reads from.
 */
#include "app/program/form_registration.h"

#include <QPointer>

#include "app/accounting/accounting_forms.h"
#include "app/masterdata/article_forms.h"
#include "app/masterdata/customer_card.h"
#include "app/masterdata/hwp_import.h"
#include "app/masterdata/master_forms.h"
#include "app/masterdata/organizer.h"
#include "app/masterdata/project_card.h"
#include "app/print/xrechnung/xrechnung_form.h"
#include "app/shell/main_form.h"
#include "app/shell/xrechnung_document_source.h"
#include "platform/ui/message_service.h"

namespace program {

void XRechnungAnmelden(shell::TFormHaupt& haupt) {
    // The source is a child of the main form; the opener outlives it in the
    // registry and then does nothing.
    QPointer<shell::TXRechnungDokumentquelle> quelle = new shell::TXRechnungDokumentquelle(haupt);
    // QPointer turns null by itself when the main form deletes its child; a plain pointer captured
    // here would dangle.
    shell::RegisterForm("TFXMLzugferd", [quelle] {
        if (quelle) xrechnung::XRechnungZeigen(*quelle);
    });
}

void FormulareAnmelden(shell::TFormHaupt& haupt) {
    masterdata::KundenformulareAnmelden(haupt);
    XRechnungAnmelden(haupt);
    masterdata::StammformulareAnmelden(haupt);
    accounting::BuchhaltungsformulareAnmelden(haupt);
    masterdata::ProjektformulareAnmelden(haupt);
    masterdata::OrganizerAnmelden(haupt);
    masterdata::HwpFormularAnmelden(haupt);
    masterdata::ArtikelformulareAnmelden(haupt);
}

std::unique_ptr<shell::TFormHaupt> Hauptformular(std::vector<rtl::AnsiString> arguments) {
    ui::SetApplicationTitle("NORVEX Belvora");
    auto haupt = std::make_unique<shell::TFormHaupt>(std::move(arguments));
    FormulareAnmelden(*haupt);
    return haupt;
}

}  // namespace program
