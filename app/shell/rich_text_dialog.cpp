/*
 * Edits one rich text, which the caller reads back through Text. Each show empties the editor,
 * sets the dialog up from the shared RichEditVorgabe and loads the text that TextVorlage supplies.
 */
#include "app/shell/rich_text_dialog.h"

#include <QPushButton>
#include <QKeyEvent>

#include "app/shell/main_form.h"
#include "app/shell/rich_edit_defaults.h"
#include "app/shell/text_modules_form.h"
#include "app/shell/text_table_dialog.h"
#include "platform/ui/message_service.h"
#include "ui_TFRiched.h"

namespace shell {

TFRiched::TFRiched(TFormHaupt* haupt)
    : QDialog(haupt), haupt_(*haupt), ui(std::make_unique<Ui::TFRiched>()) {
    ui->setupUi(this);
    connect(ui->SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
    // Ctrl+N reaches the editor, which has the focus while one types.
    ui->RichEdit1->Editor().installEventFilter(this);
}

// Defined here because deleting the generated form needs its full type, which only this side
// includes.
TFRiched::~TFRiched() = default;

ui::RichTextBlock& TFRiched::Editor() const { return *ui->RichEdit1; }

rtl::AnsiString TFRiched::Text() const { return ui->RichEdit1->Rtf(); }

// The set-up happens on showing, not in the constructor, so RichEditVorgabe and TextVorlage must
// be set before the dialog is shown.
void TFRiched::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFRiched::FormShow() {
    ui::RichTextBlock& e = Editor();
    e.Clear();
    NachVorgabeEinrichten(*this);
    e.SetDefaultFont(haupt_.GlobEinst.RichtextSchrift, haupt_.GlobEinst.RichtextGroesse);
    const AnsiString& modus = RichEditVorgabe.Modus;
    // In any other mode, or without a TextVorlage, the editor starts empty.
    if (TextVorlage && (modus == "Vortext" || modus == "Endtext" || modus == "Langtext")) {
        e.SetRtf(TextVorlage(modus));
    }
    e.Editor().setFocus();
}

void TFRiched::SpeedButton1Click() {
    // The module dialog sets the shared sizes; this dialog's stay as shown.
    const TRichEditVorgabe eigene = RichEditVorgabe;
    rtl::AnsiString text;
    const bool gewaehlt = TextbausteinWaehlen(haupt_, text);
    // Put back whether or not a module was chosen.
    RichEditVorgabe = eigene;
    if (gewaehlt) Editor().InsertRtf(text);
}

bool TFRiched::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_N && key->modifiers() == Qt::ControlModifier) {
            // Keeps the key from the editor. The modifiers must match exactly, so Ctrl+Shift+N
            // passes through.
            FileNewCmd();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFRiched::FileNewCmd() { Editor().Clear(); }

}  // namespace shell
