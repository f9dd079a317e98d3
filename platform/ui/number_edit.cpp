#include "platform/ui/number_edit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTimer>

#include "platform/rtl/number_input.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"

namespace ui {

TZahlfeld::TZahlfeld(QLineEdit& edit, const rtl::AnsiString& name, int stellen)
    : QObject(&edit), edit_(edit), name_(name), stellen_(stellen) {
    edit.installEventFilter(this);
}

bool TZahlfeld::Betrag(rtl::Currency& betrag) const {
    return rtl::ReadTypedAmount(FromQt(edit_.text()), betrag);
}

rtl::AnsiString TZahlfeld::Fehler() const {
    return rtl::TypedNumberError(name_, FromQt(edit_.text()), stellen_);
}

bool TZahlfeld::Uebernehmen() {
    if (laeuft_ || !edit_.isModified()) return true;
    laeuft_ = true;
    const rtl::AnsiString fehler = Fehler();
    if (!fehler.empty()) {
        MessageDlg(Titel, Vorspann + fehler, mtError, mbOK);
        edit_.selectAll();
        laeuft_ = false;
        return false;
    }
    rtl::Currency wert;
    const bool zahl = Betrag(wert);
    edit_.setModified(false);
    if (zahl && Anzeige) {
        // The same text again would put the cursor at the end.
        const QString neu = ToQt(Anzeige(wert));
        if (edit_.text() != neu) edit_.setText(neu);
    }
    laeuft_ = false;
    if (Genommen) Genommen(zahl ? std::optional<rtl::Currency>(wert) : std::nullopt);
    return true;
}

bool TZahlfeld::Pruefen() {
    // Refused as the focus left it, by the same move that asks now: said
    // once.
    if (zurueck_ && edit_.isModified() && !Fehler().empty()) return false;
    if (Uebernehmen()) return true;
    if (edit_.isVisible() && edit_.isEnabled()) edit_.setFocus(Qt::OtherFocusReason);
    edit_.selectAll();
    return false;
}

void TZahlfeld::Zurueckholen() {
    zurueck_ = true;
    QTimer::singleShot(0, &edit_, [this] {
        zurueck_ = false;
        if (!edit_.isVisible() || !edit_.isEnabled()) return;
        edit_.setFocus(Qt::OtherFocusReason);
        edit_.selectAll();
    });
}

bool TZahlfeld::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &edit_) return false;
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        const bool weiter =
            k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Tab || k == Qt::Key_Backtab;
        // A text that is refused keeps the edit: the keys typed next
        // correct it there, and no default button takes it as it is.
        const bool ohne = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (weiter && ohne && !Uebernehmen()) return true;
    } else if (event->type() == QEvent::FocusOut) {
        // A window that goes behind another (the message itself, another
        // program) or a pop-up keeps the edit; a move within the window
        // leaves it.
        // A window closing takes nothing either.
        const Qt::FocusReason grund = static_cast<QFocusEvent*>(event)->reason();
        if (grund != Qt::PopupFocusReason && grund != Qt::ActiveWindowFocusReason &&
            edit_.isVisible() && !Uebernehmen()) {
            Zurueckholen();
        }
    }
    return false;
}

}  // namespace ui
