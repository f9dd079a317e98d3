/*
 * Supplies the document editor with a plain table choice for customers and suppliers and a
 * read-only memo for hints, leaving its other services empty.
 */
#include "app/shell/masterdata_seam.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/shell/choice_form.h"
#include "app/shell/main_form.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/qt_text.h"

namespace shell {
namespace {

// The customer's hint, read only, until the master data shows its own.
void Hinweis(TFormHaupt& h, const rtl::AnsiString& text) {
    QDialog form(&h);
    form.setObjectName("TFHinweis");
    form.setWindowTitle("Hinweis");
    auto* layout = new QVBoxLayout(&form);
    auto* memo = new QPlainTextEdit(&form);
    memo->setObjectName("Memo1");
    memo->setReadOnly(true);
    memo->setPlainText(ui::ToQt(text));
    layout->addWidget(memo);
    form.resize(420, 240);
    ui::Dialogs().ShowModal(form);
}

}  // namespace

TEditorDienste& EditorDienste() {
    // Built on first use and returned by reference, so assigning a member replaces that service
    // for the whole process. Test a member before calling it, since an empty std::function throws.
    static TEditorDienste dienste = [] {
        TEditorDienste d;
        d.KundeAuswaehlen = [](TFormHaupt& h) { return TFAuswahl(&h, h.Kunden).Auswaehlen(); };
        d.LieferantAuswaehlen = [](TFormHaupt& h) { return TFAuswahl(&h, h.Lieferanten).Auswaehlen(); };
        d.HinweisZeigen = Hinweis;
        return d;
    }();
    return dienste;
}

}  // namespace shell
