/*
 * Asks for a client name and two copy options. The eventFilter screens each key and BOKClick tests
 * the whole text again, both through Erlaubt, so that typing and checking follow one rule.
 */
#include "app/shell/new_client_form.h"

#include <QKeyEvent>

#include "app/shell/main_form.h"
#include "platform/ui/message_service.h"
#include "ui_TFNeuerMandant.h"

namespace shell {
namespace {

// Plain ASCII ranges, independent of the locale. An umlaut in CP1252 lies outside all of them,
// whether char is signed or not.
bool Erlaubt(char c) {
    return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

TFNeuerMandant::TFNeuerMandant(TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFNeuerMandant>()) {
    ui->setupUi(this);
    ui->Edit1->installEventFilter(this);
    connect(ui->BOK, &QPushButton::clicked, this, &TFNeuerMandant::BOKClick);
    connect(ui->BAbbrechen, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
}

TFNeuerMandant::~TFNeuerMandant() = default;

bool TFNeuerMandant::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->Edit1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Backspace carries no printable text and would pass the test below, so it is dropped
        // here.
        if (key->key() == Qt::Key_Backspace) return true;
        const QString text = key->text();
        if (!text.isEmpty() && text.at(0).isPrint()) {
            const char16_t c = text.at(0).unicode();
            // The limit of 0x80 comes before the cast, which would cut U+0141 down to 0x41 and let
            // it pass as "A".
            return !(c < 0x80 && Erlaubt(static_cast<char>(c)));
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TFNeuerMandant::GueltigerName(const rtl::AnsiString& text) {
    // Allowed characters take one byte each, so 40 bytes are 40 characters.
    if (text.empty() || text.size() > 40) return false;
    for (char c : text) {
        if (!Erlaubt(c)) return false;
    }
    return true;
}

void TFNeuerMandant::BOKClick() {
    if (!GueltigerName(Name())) {
        ui::MessageDlg("Achtung ...", "nur Zahlen,Leerzeichen und Buchstaben(keine Umlaute)",
                       ui::mtWarning, ui::mbOK);
        return;
    }
    done(ui::mrOk);
}

rtl::AnsiString TFNeuerMandant::Name() const {
    return rtl::Utf8ToCp1252(ui->Edit1->text().toStdString());
}

bool TFNeuerMandant::Stammdaten() const {
    return ui->CBStammdaten->isChecked();
}

bool TFNeuerMandant::Bewegungsdaten() const {
    return ui->CBBewegungsdaten->isChecked();
}

}  // namespace shell
