/*
 * Links the layout files to the main form. It fills the two layout boxes, loads the layout for a
 * print kind and hands what the loaders report to message boxes; FrmDialoge passes MeldungZeigen
 * on, so the import reports in the same way.
 */
#include "app/print/main_form_layouts.h"

#include <QComboBox>

#include "app/print/layout_list.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"

namespace print {

void MeldungZeigen(const TLayoutMeldung& meldung) {
    ui::MessageDlg(meldung.Caption, meldung.Text, meldung.Caption == kFehlerCaption ? ui::mtError : ui::mtWarning,
                   ui::mbOK);
}

TFrmDialoge FrmDialoge() {
    return {MeldungZeigen, [](const TLayoutMeldung& frage) {
                return ui::MessageDlg(frage.Caption, frage.Text, ui::mtConfirmation, ui::mbYes | ui::mbNo) ==
                       ui::mrYes;
            }};
}

void FormulareEinlesen(std::string_view dbPfad, QComboBox& cbFormular, QComboBox& cbFormular1) {
    QStringList namen;
    for (const AnsiString& name : FormularListe(dbPfad)) namen << ui::ToQt(name);
    for (QComboBox* box : {&cbFormular, &cbFormular1}) {
        // Without this a second call would list the names twice, as addItems only appends.
        box->clear();
        box->addItems(namen);
        // A box that can't be edited changes only when its list holds this name.
        box->setCurrentText(QStringLiteral("Standard"));
    }
}

bool FormularLaden(std::string_view dbPfad, char dokArt, std::string_view formularBox, std::string_view mahnFormular,
                   TDokumentFormular& formular) {
    TLayoutMeldung meldung;
    if (DokumentFormularLaden(dbPfad, FormularNameFuerDruck(dokArt, formularBox, mahnFormular), formular, meldung)) {
        // Pictures left out of the layout are named.
        if (!meldung.Text.empty()) MeldungZeigen(meldung);
        return true;
    }
    MeldungZeigen(meldung);
    return false;
}

}  // namespace print
