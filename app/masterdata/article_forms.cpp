#include "app/masterdata/article_forms.h"

#include "app/masterdata/article_card.h"
#include "app/masterdata/article_groups.h"
#include "app/masterdata/stock_dialog.h"
#include "app/masterdata/stock_forms.h"
#include "app/shell/main_form.h"
#include "platform/ui/dialog_runner.h"

namespace masterdata {

void ArtikelformulareAnmelden(shell::TFormHaupt& haupt) {
    shell::TFormHaupt* h = &haupt;
    shell::RegisterForm("TFArtikelstamm", [h] { ui::Dialogs().ShowModal(h->Formular<TFArtikelstamm>()); });
    shell::RegisterForm("TFAGR", [h] { ui::Dialogs().ShowModal(h->Formular<TFAGR>()); });
    shell::RegisterForm("TFLagerbestandStart", [h] { ui::Dialogs().ShowModal(h->Formular<TFLagerbestandStart>()); });
    // The goods receipt: the main form's article table stands on the
    // position's article.
    shell::RegisterForm("TFLagerfuehrung", [h] {
        TFLagerfuehrung& dialog = h->Formular<TFLagerfuehrung>();
        dialog.ArtikelSetzen(h->Artikel);
        ui::Dialogs().ShowModal(dialog);
    });
}

}  // namespace masterdata
