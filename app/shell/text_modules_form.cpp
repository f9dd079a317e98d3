/*
 * Sets up the general text-table dialog for the Textbausteine table and remembers the current
 * row's short name when the dialog closes. Both ways of showing it first fill the global
 * RichEditVorgabe, from which the base dialog takes its title and size on show. A choice travels
 * from the dialog to TextbausteinWaehlen in the global GewaehlterTextbaustein, and the text itself
 * is then read from the table.
 */
#include "app/shell/text_modules_form.h"

#include <QPushButton>

#include "app/shell/main_form.h"
#include "app/shell/rich_edit_defaults.h"
#include "app/shell/user_rights.h"
#include "platform/db/field.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "ui_TFTextbausteine.h"

namespace shell {

namespace {

TTextTabelle Art() {
    TTextTabelle art{"Textbausteine", "TKBez", kRechtTextbausteine, {"KurzBez"},
                     Zahlungsplatzhalter()};
    // The salutation is offered in addition to the nine payment placeholders.
    art.Platzhalter.emplace_back("Briefanrede", "@Briefanrede@");
    return art;
}

void BausteinVorgabe() {
    RichEditVorgabe.Modus = "Textbausteine";
    RichEditVorgabe.Titel = "Textbausteine bearbeiten";
    RichEditVorgabe.Breite = kTextBreite;
    RichEditVorgabe.Hoehe = kBausteinHoehe;
}

}  // namespace

TFTextbausteine::TFTextbausteine(TFormHaupt* haupt)
    : TTextTabellenDialog(haupt, Art()), ui(std::make_unique<Ui::TFTextbausteine>()) {
    ui->setupUi(this);
    Einrichten();
    connect(ui->BBEinfuegen, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
}

TFTextbausteine::~TFTextbausteine() = default;

void TFTextbausteine::done(int result) {
    // The name has to be read before the base class's done, which closes the table.
    if (Tabelle.Active()) {
        GewaehlterTextbaustein =
            Tabelle.IsEmpty() ? rtl::AnsiString() : Tabelle.FieldByName("KurzBez")->AsString();
    }
    TTextTabellenDialog::done(result);
}

void Textbausteine1Click(TFormHaupt& haupt) {
    if (haupt.Bearbeitung) return;
    if (haupt.Recht(kRechtTextbausteine) == 'N') {
        BerechtigungFehlt();
        return;
    }
    TextbausteineZeigen(haupt);
}

void TextbausteineZeigen(TFormHaupt& haupt) {
    BausteinVorgabe();
    ui::Dialogs().ShowModal(haupt.Formular<TFTextbausteine>());
}

bool TextbausteinWaehlen(TFormHaupt& haupt, rtl::AnsiString& text) {
    BausteinVorgabe();
    TFTextbausteine& form = haupt.Formular<TFTextbausteine>();
    if (ui::Dialogs().ShowModal(form) != ui::mrOk) return false;
    // The module is sought by its short name, as every caller inserts it.
    form.Tabelle.SetIndexName("TKBez");
    // The dialog closed the table in done, so it is opened again just for this lookup. Without a
    // match text stays unchanged.
    form.Tabelle.Open();
    const bool found = form.Tabelle.FindKey({db::TVariant(GewaehlterTextbaustein)});
    if (found) text = form.Tabelle.FieldByName("Text")->AsString();
    form.Tabelle.Close();
    return found;
}

}  // namespace shell
