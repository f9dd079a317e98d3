/*
 * Hooks the layout editor into the main form's named openers. Umgebung gives the editor callbacks
 * into the main form instead of copies, so folder and colours are read when the editor asks for
 * them and new colours go back through CustomColor.
 */
#include "app/shell/layout_editor_opener.h"

#include "app/print/layout_editor.h"
#include "app/shell/colours.h"
#include "app/shell/main_form.h"
#include "platform/ui/dialog_runner.h"

namespace shell {

namespace {

print::TEditorUmgebung Umgebung(TFormHaupt& haupt) {
    print::TEditorUmgebung u;
    u.Mandantenordner = [&haupt] { return haupt.DBPfad; };
    u.Benutzerfarben = [&haupt] { return BenutzerfarbenAusText(haupt.CustomColor); };
    u.BenutzerfarbenSetzen = [&haupt](const QList<QColor>& farben) { haupt.CustomColor = BenutzerfarbenText(farben); };
    return u;
}

// The editor made once by the main form and kept for the program's run.
class TFormulareditorHaupt : public print::TFFormulareditor {
public:
    explicit TFormulareditorHaupt(TFormHaupt* haupt) : TFFormulareditor(haupt, Umgebung(*haupt)) {}
};

}  // namespace

void FormulareditorAnmelden(TFormHaupt& haupt) {
    TFormHaupt* h = &haupt;
    // The opener outlives this call and keeps h, so the main form has to exist whenever the opener
    // runs.
    RegisterForm("TFFormulareditor", [h] { ui::Dialogs().ShowModal(h->Formular<TFormulareditorHaupt>()); });
}

}  // namespace shell
