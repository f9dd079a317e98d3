/*
 * Runs the posting panel as a modal dialog. A derived constructor builds the controls and then
 * calls Verbinden; each showing sets the panel up from the current row of Posten, and the result
 * of "Buchen" decides whether the dialog closes. Posten therefore has to be set before the dialog
 * is shown.
 */
#include "app/accounting/op_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>

#include "app/shell/main_form.h"
#include "platform/ui/dialog_runner.h"
#include "ui_TFOPBearbeiten.h"
#include "ui_TFREBuchen.h"

namespace accounting {

TOPDialog::TOPDialog(shell::TFormHaupt* haupt, TOPSeite seite) : QDialog(haupt), haupt_(*haupt), seite_(seite) {}

TOPDialog::~TOPDialog() = default;

void TOPDialog::Verbinden() {
    maske_ = std::make_unique<TOPMaske>(*this, "");
    auto* buchen = findChild<QPushButton*>(QStringLiteral("BBuchen"));
    connect(buchen, &QPushButton::clicked, this, [this] { BBuchenClick(); });
}

void TOPDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window; a set-up then would overwrite the amounts already typed.
    if (!event->spontaneous()) FormShow();
}

void TOPDialog::FormShow() {
    // The account area of the supplier dialog stays covered.
    if (auto* konten = findChild<QStackedWidget*>(QStringLiteral("Kontenstapel"))) konten->setCurrentIndex(0);
    if (Posten == nullptr || !Posten->Active() || Posten->IsEmpty()) {
        maske_->Leeren();
        return;
    }
    maske_->Einrichten(PostenLesen(*Posten), seite_, true);
    maske_->ZahlbetragEdit().setFocus();
}

void TOPDialog::BBuchenClick() {
    // Shown without an item: nothing to post.
    if (!maske_->Eingerichtet()) {
        reject();
        return;
    }
    switch (maske_->Buchen(haupt_.Datenbank, seite_ == TOPSeite::Kunde)) {
        // A "No" closes the dialog just like a finished posting; after an input error or a failure
        // it stays open with the typed amounts.
        case TOPMaske::TErgebnis::Gebucht:
        case TOPMaske::TErgebnis::Nein: accept(); break;
        case TOPMaske::TErgebnis::Eingabefehler:
        case TOPMaske::TErgebnis::Fehler: break;
    }
}

TFOPBearbeiten::TFOPBearbeiten(shell::TFormHaupt* haupt)
    : TOPDialog(haupt, TOPSeite::Kunde), ui(std::make_unique<Ui::TFOPBearbeiten>()) {
    ui->setupUi(this);
    // Has to follow setupUi: the panel finds its controls by name and uses them at once.
    Verbinden();
}

TFOPBearbeiten::~TFOPBearbeiten() = default;

TFREBuchen::TFREBuchen(shell::TFormHaupt* haupt)
    : TOPDialog(haupt, TOPSeite::Lieferant), ui(std::make_unique<Ui::TFREBuchen>()) {
    ui->setupUi(this);
    Verbinden();
}

TFREBuchen::~TFREBuchen() = default;

void EingangsrechnungAusbuchen(shell::TFormHaupt& haupt, db::TDataSet& opTable) {
    TFREBuchen& d = haupt.Formular<TFREBuchen>();
    d.Posten = &opTable;
    ui::Dialogs().ShowModal(d);
}

}  // namespace accounting
