/*
 * Binds the names of the master-data dialogs to handlers that run them modally. A handler asks the
 * main form for its dialog only when the command comes, so registering asks for none. The dialogs
 * work on the main form's own tables and document; what one of them changed there is looked at
 * after its modal run has ended.
 */
#include "app/masterdata/article_forms.h"

#include "app/masterdata/article_card.h"
#include "app/masterdata/article_groups.h"
#include "app/masterdata/article_history.h"
#include "app/masterdata/document_prices.h"
#include "app/masterdata/positions_changed.h"
#include "app/masterdata/price_calculation.h"
#include "app/masterdata/price_import.h"
#include "app/masterdata/stock_dialog.h"
#include "app/masterdata/stock_forms.h"
#include "app/shell/main_form.h"
#include "app/shell/page_editor.h"
#include "platform/ui/dialog_runner.h"

namespace masterdata {

void ArtikelformulareAnmelden(shell::TFormHaupt& haupt) {
    // The handlers copy this pointer and run after the function has returned, so the main form
    // must outlive its registrations.
    shell::TFormHaupt* h = &haupt;
    shell::RegisterForm("TFArtikelstamm",
                        [h] { ui::Dialogs().ShowModal(h->Formular<TFArtikelstamm>()); });
    shell::RegisterForm("TFAGR", [h] { ui::Dialogs().ShowModal(h->Formular<TFAGR>()); });
    shell::RegisterForm("TFLagerbestandStart",
                        [h] { ui::Dialogs().ShowModal(h->Formular<TFLagerbestandStart>()); });
    // The goods receipt: the main form's article table stands on the
    // position's article.
    shell::RegisterForm("TFLagerfuehrung", [h] {
        TFLagerfuehrung& dialog = h->Formular<TFLagerfuehrung>();
        // Has to come before ShowModal, which returns only once the dialog is closed.
        dialog.ArtikelSetzen(h->Artikel);
        ui::Dialogs().ShowModal(dialog);
    });
    shell::RegisterForm("TFKalkulation",
                        [h] { ui::Dialogs().ShowModal(h->Formular<TFKalkulation>()); });
    // The document's price change; the page view is drawn again when it
    // changed the positions.
    shell::RegisterForm("TFPreiseaendern", [h] {
        ui::Dialogs().ShowModal(h->Formular<TFPreiseaendern>());
        // Asked after the modal run, since the flag tells what was done while the dialog was open.
        if (PositionenGeaendert(*h)) shell::Seiteneditor(*h).ErfassungAktualisieren();
    });
    shell::RegisterForm("TFArtikelpreise",
                        [h] { ui::Dialogs().ShowModal(h->Formular<TFArtikelpreise>()); });
    shell::RegisterForm("TFArtikelhistorie",
                        [h] { ui::Dialogs().ShowModal(h->Formular<TFArtikelhistorie>()); });
    shell::RegisterForm("TFArtikelhistorieLief",
                        [h] { ui::Dialogs().ShowModal(h->Formular<TFArtikelhistorieLief>()); });
}

}  // namespace masterdata
