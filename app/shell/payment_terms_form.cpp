/*
 * Provides the dialog for editing payment terms and its menu entry. Art tells the base class
 * TTextTabellenDialog which table, key, rights index and columns to work with. The menu handler
 * checks for a document being edited and for the user's right, then calls
 * ZahlungsbedingungenZeigen, which fills the shared RichEditVorgabe before it shows the dialog.
 */
#include "app/shell/payment_terms_form.h"

#include "app/shell/main_form.h"
#include "app/shell/rich_edit_defaults.h"
#include "app/shell/user_rights.h"
#include "platform/ui/dialog_runner.h"
#include "ui_TFZahlungsbedingungen.h"

namespace shell {

namespace {

TTextTabelle Art() {
    return {"Zahlungsbedingungen",
            "KurzBez",
            kRechtZahlungsbedingungen,
            {"KurzBez", "Skonto", "SkontoTage", "NettoTage"},
            Zahlungsplatzhalter()};
}

}  // namespace

TFZahlungsbedingungen::TFZahlungsbedingungen(TFormHaupt* haupt)
    : TTextTabellenDialog(haupt, Art()), ui(std::make_unique<Ui::TFZahlungsbedingungen>()) {
    ui->setupUi(this);
    // Called here and not from the base constructor, because the widgets exist only once setupUi
    // has run.
    Einrichten();
}

TFZahlungsbedingungen::~TFZahlungsbedingungen() = default;

void Zahlungsbedingungen1Click(TFormHaupt& haupt) {
    if (haupt.Bearbeitung) return;
    if (haupt.Recht(kRechtZahlungsbedingungen) == 'N') {
        BerechtigungFehlt();
        return;
    }
    ZahlungsbedingungenZeigen(haupt);
}

void ZahlungsbedingungenZeigen(TFormHaupt& haupt) {
    RichEditVorgabe.Modus = "Zahlungsbedingungen";
    RichEditVorgabe.Titel = "Zahlungsbedingungen bearbeiten";
    RichEditVorgabe.Breite = kTextBreite;
    RichEditVorgabe.Hoehe = kBausteinHoehe;
    ui::Dialogs().ShowModal(haupt.Formular<TFZahlungsbedingungen>());
}

}  // namespace shell
