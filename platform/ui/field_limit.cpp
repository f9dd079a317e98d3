/*
 * Caps the length of a line edit and shows a note when a key or a paste would go beyond it.
 * FeldgrenzeSetzen stores the limit and the extra sentence on the edit itself and gives it one
 * TFeldgrenze, which reads both again at each key press; a later call therefore changes them
 * without a new watcher. The watcher only observes: cutting the text to length is left to
 * QLineEdit.
 */
#include "platform/ui/field_limit.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QTimer>
#include <QToolTip>

namespace ui {
namespace {

// The dynamic property of the edit that carries the caller's sentence to the watcher.
constexpr const char* kHinweis = "feldgrenzeHinweis";
// How long the note stays when nothing else hides it.
constexpr int kZeigenMs = 5000;

// Watches one edit: a key or paste that would not fit shows the note below
// it. A label of its own, not Qt's tool tip, which the next key release
// takes away before the user has read it.
class TFeldgrenze : public QObject {
public:
    // A child of the edit, so it is deleted with it; Waechter finds it by this object name.
    explicit TFeldgrenze(QLineEdit& edit) : QObject(&edit), edit_(edit) {
        setObjectName(QStringLiteral("Feldgrenze"));
        edit.installEventFilter(this);
        uhr_.setSingleShot(true);
        uhr_.setInterval(kZeigenMs);
        connect(&uhr_, &QTimer::timeout, this, [this] { Verbergen(); });
    }
    // The note is a window without a parent, so nothing else deletes it.
    ~TFeldgrenze() override { delete zettel_; }

    QString Gezeigt() const { return zettel_ != nullptr && zettel_->isVisible() ? zettel_->text() : QString(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &edit_) return false;
        // The note is a window of its own and would stay on the screen after its edit has lost the
        // focus or vanished.
        if (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide) {
            Verbergen();
            return false;
        }
        if (event->type() != QEvent::KeyPress) return false;
        const int grenze = edit_.maxLength();
        // The watcher stays installed when a limit is lifted, so an edit set back to
        // kOhneFeldgrenze has to be passed over here.
        if (grenze <= 0 || grenze >= kOhneFeldgrenze || edit_.isReadOnly()) return false;
        auto* taste = static_cast<QKeyEvent*>(event);
        QString neu;
        if (taste->matches(QKeySequence::Paste)) {
            neu = QApplication::clipboard()->text();
        } else if (!(taste->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
                   !taste->text().isEmpty() && taste->text().at(0).isPrint()) {
            neu = taste->text();
        }
        if (neu.isEmpty()) return false;
        // Selected text will be replaced and does not count. With a limit of 40 and 40 characters
        // of which 5 are selected, 35 remain: a paste of 5 fits, one of 6 shows the note.
        const qsizetype bleibt = edit_.text().size() - edit_.selectedText().size();
        // The key still goes to the edit, which takes what fits.
        if (bleibt + neu.size() > grenze) Zeigen(FeldgrenzeText(grenze, edit_.property(kHinweis).toString()));
        return false;
    }

private:
    void Zeigen(const QString& text) {
        if (zettel_ == nullptr) {
            zettel_ = new QLabel(nullptr, Qt::ToolTip);
            zettel_->setObjectName(QStringLiteral("FeldgrenzeHinweis"));
            zettel_->setPalette(QToolTip::palette());
            zettel_->setFont(QToolTip::font());
            zettel_->setMargin(3);
            zettel_->setFrameStyle(QFrame::Box | QFrame::Plain);
        }
        zettel_->setText(text);
        zettel_->adjustSize();
        zettel_->move(edit_.mapToGlobal(QPoint(0, edit_.height())));
        zettel_->show();
        // Starting a running timer begins its time anew, so each further key that does not fit
        // keeps the note up for the full span.
        uhr_.start();
    }
    void Verbergen() {
        if (zettel_ != nullptr) zettel_->hide();
        uhr_.stop();
    }

    QLineEdit& edit_;
    QLabel* zettel_ = nullptr;
    QTimer uhr_;
};

TFeldgrenze* Waechter(const QLineEdit& edit) {
    return edit.findChild<TFeldgrenze*>(QStringLiteral("Feldgrenze"), Qt::FindDirectChildrenOnly);
}

}  // namespace

QString FeldgrenzeText(int maxLength, const QString& hinweis) {
    QString text = QStringLiteral("Hier passen höchstens %1 Zeichen hinein.").arg(maxLength);
    if (!hinweis.isEmpty()) text += QLatin1Char(' ') + hinweis;
    return text;
}

void FeldgrenzeSetzen(QLineEdit& edit, int maxLength, const QString& hinweis) {
    edit.setMaxLength(maxLength > 0 ? maxLength : kOhneFeldgrenze);
    edit.setProperty(kHinweis, hinweis);
    // A second watcher would handle each key twice and show a note of its own.
    if (maxLength > 0 && Waechter(edit) == nullptr) new TFeldgrenze(edit);
}

QString FeldgrenzeHinweis(const QLineEdit& edit) {
    const TFeldgrenze* w = Waechter(edit);
    return w != nullptr ? w->Gezeigt() : QString();
}

}  // namespace ui
