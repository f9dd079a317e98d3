/*
 * Converts between edit texts, colour numbers and the fields of a layout object, and gives the
 * editor's property dialogs their common frame. Showing such a dialog runs the derived FormShow,
 * and finishing it runs FormClose before Qt closes it, so the owner must fill Objekt before
 * showing the dialog and read it afterwards.
 */
#include "app/print/layout_dialog_support.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPalette>
#include <QValidator>

#include <limits>

#include "app/print/layout_file.h"
#include "app/print/layout_model.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/qt_text.h"

namespace print {

bool IstGanzzahl(const QString& text) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    // The text is parsed with 64 bits, so 2147483648 parses without error and is refused here by
    // the range instead of wrapping.
    return ok && v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

int32_t GanzzahlOder(const QString& text, int32_t vorgabe) {
    return IstGanzzahl(text) ? static_cast<int32_t>(text.trimmed().toLongLong(nullptr, 10)) : vorgabe;
}

QColor AlsQColor(int32_t bgr) {
    const auto v = static_cast<uint32_t>(bgr);
    // Red sits in the lowest byte: 65535 is 0x00FFFF, so red and green are 255 and blue is 0. The
    // top byte is ignored.
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

int32_t AlsBgr(const QColor& farbe) {
    return static_cast<int32_t>(static_cast<uint32_t>(farbe.red()) | (static_cast<uint32_t>(farbe.green()) << 8) |
                                (static_cast<uint32_t>(farbe.blue()) << 16));
}

void FarbfeldSetzen(QLineEdit& feld, int32_t bgr) {
    QPalette p = feld.palette();
    p.setColor(QPalette::Base, AlsQColor(bgr));
    feld.setPalette(p);
    feld.setProperty("Farbe", bgr);
}

bool FarbeWaehlen(QWidget* parent, int32_t& farbe, QList<QColor>& benutzerfarben) {
    QColor c = AlsQColor(farbe);
    if (!ui::Dialogs().ChooseColor(parent, c, benutzerfarben) || !c.isValid()) return false;
    farbe = AlsBgr(c);
    return true;
}

bool BilddateiWaehlen(QWidget* parent, const rtl::AnsiString& ordner, rtl::AnsiString& dateiname) {
    QString name = ui::ToQt(ordner);
    if (!name.isEmpty() && !name.endsWith('/')) name += '/';
    if (!ui::Dialogs().OpenFileName(parent, QStringLiteral("Bild"), QStringLiteral("Bitmaps (*.bmp)"), name)) {
        return false;
    }
    if (name.isEmpty()) return false;
    dateiname = Gekuerzt(OhneOrdner(ui::FromQt(QFileInfo(name).fileName())), kImagePathMax);
    return !dateiname.empty();
}

namespace {

// Refuses text the code page cannot hold.
class TAnsiValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        // A character the code page lacks does not survive the way there and back. Invalid makes
        // the edit refuse the keystroke at once.
        return ui::ToQt(ui::FromQt(input)) == input ? Acceptable : Invalid;
    }
};

}  // namespace

void NurAnsi(QLineEdit& feld, int maxLaenge) {
    feld.setMaxLength(maxLaenge);
    // The edit is the validator's parent and deletes it.
    feld.setValidator(new TAnsiValidator(&feld));
}

TEigenschaftsDialog::TEigenschaftsDialog(QWidget* parent, const TEditorUmgebung& umgebung)
    : QDialog(parent), umgebung_(umgebung) {}

void TEigenschaftsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TEigenschaftsDialog::done(int result) {
    // Runs for every result code, cancelling included, while the edits still hold their texts.
    FormClose();
    QDialog::done(result);
}

QLineEdit& TEigenschaftsDialog::Feld(const char* name) const {
    // The name must be the object name of a line edit inside this dialog, because the pointer is
    // dereferenced unchecked.
    return *findChild<QLineEdit*>(QString::fromLatin1(name));
}

void TEigenschaftsDialog::PositionZeigen(bool mitHoehe) {
    Feld("Edl").setText(QString::number(Objekt.X));
    Feld("Edo").setText(QString::number(Objekt.Y));
    Feld("Edb").setText(QString::number(Objekt.Width));
    if (mitHoehe) Feld("Edh").setText(QString::number(Objekt.Height));
}

void TEigenschaftsDialog::PositionUebernehmen(bool mitHoehe) {
    Objekt.X = GanzzahlOder(Feld("Edl").text(), 0);
    Objekt.Y = GanzzahlOder(Feld("Edo").text(), 0);
    Objekt.Width = GanzzahlOder(Feld("Edb").text(), 0);
    if (mitHoehe) Objekt.Height = GanzzahlOder(Feld("Edh").text(), 0);
}

void TEigenschaftsDialog::BenutzerfarbenLaden() {
    // Without a supplied function the list starts empty.
    benutzerfarben_ = umgebung_.Benutzerfarben ? umgebung_.Benutzerfarben() : QList<QColor>{};
}

void TEigenschaftsDialog::BenutzerfarbenZurueck() {
    if (umgebung_.BenutzerfarbenSetzen) umgebung_.BenutzerfarbenSetzen(benutzerfarben_);
}

}  // namespace print
