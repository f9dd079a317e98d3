#include "platform/ui/date_edit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"

namespace ui {

using namespace rtl::literals;

namespace {

enum TMuster {
    // A date (and time) as far as it is typed.
    kTeilDatum,
    kTeilZeit,
    // A whole one: what the box takes while typing.
    kGanzDatum,
    kGanzZeit,
    // The box's own form, where a digit overwrites a digit.
    kMaskeDatum,
    kMaskeZeit,
};

const QRegularExpression& Muster(TMuster welches) {
    static const QRegularExpression kMuster[] = {
        QRegularExpression(QStringLiteral("^\\d{0,2}(\\.\\d{0,2}(\\.\\d{0,4})?)?$")),
        QRegularExpression(QStringLiteral("^\\d{0,2}(\\.\\d{0,2}(\\.\\d{0,4}( +(\\d{0,2}(:\\d{0,2})?))?)?)?$")),
        QRegularExpression(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})$")),
        QRegularExpression(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4}) +(\\d{1,2}):(\\d{2})$")),
        QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}$")),
        QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$")),
    };
    return kMuster[welches];
}

bool Trenner(QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(' ') || c == QLatin1Char(':'); }

QDateTime GanzerText(const QString& text, bool mitZeit) {
    const QRegularExpressionMatch m = Muster(mitZeit ? kGanzZeit : kGanzDatum).match(text);
    if (!m.hasMatch()) return {};
    const QDate tag(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    const QTime zeit = mitZeit ? QTime(m.captured(4).toInt(), m.captured(5).toInt()) : QTime(0, 0);
    if (!tag.isValid() || !zeit.isValid()) return {};
    return QDateTime(tag, zeit);
}

}  // namespace

QDateTime DatumAusText(const QString& text, bool mitZeit) {
    const QString t = text.trimmed();
    if (Muster(mitZeit ? kGanzZeit : kGanzDatum).match(t).hasMatch()) return GanzerText(t, mitZeit);
    rtl::TDateTime dt = 0;
    const bool ok = mitZeit ? rtl::TryStrToDateTime(FromQt(t), dt) : rtl::TryStrToDate(FromQt(t), dt);
    if (t.isEmpty() || !ok) return {};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    rtl::DecodeDate(dt, y, mo, d);
    rtl::DecodeTime(dt, h, mi, s, ms);
    const QDate tag(y, mo, d);
    return tag.isValid() ? QDateTime(tag, QTime(h, mi, s, ms)) : QDateTime();
}

template <class Basis>
TDatumFeld<Basis>::TDatumFeld(QWidget* parent) : Basis(parent) {
    // Qt's date edit reads its sections back from the text at every move
    // of the cursor and writes its own value over what is typed; this box
    // keeps the text as typed until it is taken.
    QObject::disconnect(this->lineEdit(), SIGNAL(cursorPositionChanged(int, int)), this, nullptr);
}

template <class Basis>
bool TDatumFeld<Basis>::MitZeit() const {
    return this->displayFormat().contains(QLatin1Char('h'));
}

template <class Basis>
bool TDatumFeld<Basis>::KeinDatum() const {
    return !this->specialValueText().isEmpty() && this->dateTime() == this->minimumDateTime();
}

template <class Basis>
QValidator::State TDatumFeld<Basis>::validate(QString& input, int&) const {
    if (!this->specialValueText().isEmpty() && input == this->specialValueText()) return QValidator::Acceptable;
    const QString t = input.trimmed();
    if (!Muster(MitZeit() ? kTeilZeit : kTeilDatum).match(t).hasMatch()) return QValidator::Invalid;
    const QDateTime d = GanzerText(t, MitZeit());
    return d.isValid() && d >= this->minimumDateTime() && d <= this->maximumDateTime() ? QValidator::Acceptable
                                                                                         : QValidator::Intermediate;
}

template <class Basis>
void TDatumFeld<Basis>::fixup(QString&) const {
    // An unfinished text stays as typed; Uebernehmen decides.
}

template <class Basis>
QDateTime TDatumFeld<Basis>::dateTimeFromText(const QString& text) const {
    const QDateTime d = GanzerText(text.trimmed(), MitZeit());
    return d.isValid() ? d : this->dateTime();
}

template <class Basis>
bool TDatumFeld<Basis>::Uebernehmen() {
    if (uebernehmen_) return true;
    uebernehmen_ = true;
    QLineEdit& zeile = *this->lineEdit();
    const QString text = zeile.text();
    const QString t = text.trimmed();
    bool ok = true;
    if (!this->specialValueText().isEmpty() && (t.isEmpty() || text == this->specialValueText())) {
        this->setDateTime(this->minimumDateTime());
        zeile.setText(this->specialValueText());
    } else if (const QDateTime d = DatumAusText(t, MitZeit());
               d.isValid() && d >= this->minimumDateTime() && d <= this->maximumDateTime()) {
        this->setDateTime(d);
        // The same text again would put the cursor at the end.
        if (const QString neu = this->textFromDateTime(d); zeile.text() != neu) zeile.setText(neu);
    } else {
        // Shown again as it was; an empty box is no error of the user's.
        const QDateTime vorher = this->dateTime();
        this->setDateTime(vorher);
        zeile.setText(KeinDatum() ? this->specialValueText() : this->textFromDateTime(vorher));
        if (!t.isEmpty()) {
            ok = false;
            MessageDlg("Fehler...", "'" + FromQt(t) + AnsiString("' ist kein gültiges Datum."_ansi), mtError, mbOK);
            zeile.selectAll();
        }
    }
    uebernehmen_ = false;
    return ok;
}

template <class Basis>
void TDatumFeld<Basis>::keyPressEvent(QKeyEvent* event) {
    QLineEdit& zeile = *this->lineEdit();
    const int taste = event->key();
    if (taste == Qt::Key_Return || taste == Qt::Key_Enter) {
        // A date that is none keeps the focus: the form's default button
        // does not take the old date behind the user's back.
        if (!Uebernehmen()) {
            event->accept();
            return;
        }
        Basis::keyPressEvent(event);
        return;
    }
    const bool schrift = !event->text().isEmpty() && event->text().at(0).isPrint() &&
                         !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    if (schrift) {
        const QChar c = event->text().at(0);
        const QString text = zeile.text();
        int pos = zeile.cursorPosition();
        if (!this->isReadOnly() && !zeile.hasSelectedText() && pos < text.size() &&
            Muster(MitZeit() ? kMaskeZeit : kMaskeDatum).match(text).hasMatch()) {
            if (Trenner(c)) {
                // On past the next separator of that kind ("." the next
                // part of the date, " " the time).
                const int naechster = text.indexOf(c, pos);
                if (naechster >= 0) zeile.setCursorPosition(naechster + 1);
                event->accept();
                return;
            }
            if (c.isDigit()) {
                if (Trenner(text.at(pos))) ++pos;
                zeile.setSelection(pos, 1);
            }
        }
        // The edit inserts as any line edit does; the validator refuses
        // what can become no date.
        QAbstractSpinBox::keyPressEvent(event);
        return;
    }
    switch (taste) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // The part under the cursor, not the one Qt's date edit last
            // selected.
            if (!this->isReadOnly()) {
                const int schritt = taste == Qt::Key_PageUp || taste == Qt::Key_PageDown ? 10 : 1;
                stepBy(taste == Qt::Key_Up || taste == Qt::Key_PageUp ? schritt : -schritt);
            }
            event->accept();
            return;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
            QAbstractSpinBox::keyPressEvent(event);
            return;
        default:
            break;
    }
    if (event->matches(QKeySequence::SelectAll) || event->matches(QKeySequence::Paste) ||
        event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Undo)) {
        QAbstractSpinBox::keyPressEvent(event);
        return;
    }
    Basis::keyPressEvent(event);
}

template <class Basis>
void TDatumFeld<Basis>::Markieren() {
    if (KeinDatum()) {
        this->lineEdit()->clear();
    } else {
        this->lineEdit()->selectAll();
    }
}

template <class Basis>
bool TDatumFeld<Basis>::Pruefen() {
    if (Uebernehmen()) return true;
    // Back where the date was refused, so the next keys correct it there.
    if (this->isVisible() && this->isEnabled()) this->setFocus(Qt::OtherFocusReason);
    Markieren();
    return false;
}

template <class Basis>
void TDatumFeld<Basis>::focusInEvent(QFocusEvent* event) {
    Basis::focusInEvent(event);
    const Qt::FocusReason grund = event->reason();
    if (grund == Qt::MouseFocusReason || grund == Qt::PopupFocusReason) return;
    Markieren();
}

template <class Basis>
void TDatumFeld<Basis>::focusOutEvent(QFocusEvent* event) {
    const Qt::FocusReason grund = event->reason();
    // The calendar pop-up sets the date itself. A window that goes behind
    // another (the message itself, another program) keeps its focus on the
    // box: the box is left only when the user moves within the window.
    if (grund == Qt::PopupFocusReason) {
        Basis::focusOutEvent(event);
        return;
    }
    const bool ok = Uebernehmen();
    Basis::focusOutEvent(event);
    if (!ok && grund != Qt::ActiveWindowFocusReason) {
        // A click or a shortcut elsewhere: the refused box takes the focus
        // back once that move is over, its text selected.
        QTimer::singleShot(0, this, [this] {
            if (this->isVisible() && this->isEnabled()) {
                this->setFocus(Qt::OtherFocusReason);
                Markieren();
            }
        });
    }
}

template <class Basis>
void TDatumFeld<Basis>::stepBy(int steps) {
    // The part under the cursor of "dd.MM.yyyy hh:mm", stepped on its own
    // (Qt's date edit finds its part through the cursor signal this box
    // does without), kept within the month and the box's range. Where the
    // cursor is counts before the text is taken (which puts it at the end).
    QLineEdit& zeile = *this->lineEdit();
    const int pos = zeile.cursorPosition();
    if (!Uebernehmen() || KeinDatum()) return;
    const QDateTime alt = this->dateTime();
    const QDate tag = alt.date();
    QTime zeit = alt.time();
    int y = tag.year(), m = tag.month(), d = tag.day();
    int anfang = 0, laenge = 2;
    if (pos <= 2) {
        d = std::clamp(d + steps, 1, tag.daysInMonth());
    } else if (pos <= 5) {
        m = std::clamp(m + steps, 1, 12);
        anfang = 3;
    } else if (pos <= 10 || !MitZeit()) {
        y = std::clamp(y + steps, 1, 9999);
        anfang = 6;
        laenge = 4;
    } else if (pos <= 13) {
        zeit = QTime(std::clamp(zeit.hour() + steps, 0, 23), zeit.minute());
        anfang = 11;
    } else {
        zeit = QTime(zeit.hour(), std::clamp(zeit.minute() + steps, 0, 59));
        anfang = 14;
    }
    d = std::min(d, QDate(y, m, 1).daysInMonth());
    const QDateTime neu = std::clamp(QDateTime(QDate(y, m, d), zeit), this->minimumDateTime(), this->maximumDateTime());
    this->setDateTime(neu);
    zeile.setText(this->textFromDateTime(neu));
    zeile.setSelection(anfang, laenge);
}

template <class Basis>
bool TDatumFeld<Basis>::focusNextPrevChild(bool next) {
    // A date that is none keeps the box: the keys typed after the message
    // go into it, not into the next field.
    if (this->hasFocus() && !Pruefen()) return true;
    return QWidget::focusNextPrevChild(next);
}

template class TDatumFeld<QDateEdit>;
template class TDatumFeld<QDateTimeEdit>;

TDatumEdit::TDatumEdit(QWidget* parent) : TDatumFeld<QDateEdit>(parent) {
    setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
}

TDatumZeitEdit::TDatumZeitEdit(QWidget* parent) : TDatumFeld<QDateTimeEdit>(parent) {
    setDisplayFormat(QStringLiteral("dd.MM.yyyy hh:mm"));
}

}  // namespace ui
