#include "tests/support/ui/caption_check.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>
#include <set>

namespace testsupport {
namespace {

// The text as drawn: "&&" is an ampersand, a single "&" marks the
// shortcut and takes no room.
QString OhneKuerzel(const QString& text) {
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// The widest line of text in the widget's font.
int Textbreite(const QWidget& w, const QString& text) {
    int breite = 0;
    for (const QString& zeile : OhneKuerzel(text).split(QLatin1Char('\n'))) {
        breite = std::max(breite, w.fontMetrics().horizontalAdvance(zeile));
    }
    return breite;
}

// Needed and available room of one widget along the side that cuts its
// text (the width; the height of a label that wraps); false when the
// widget shows no text of its own.
bool Platz(QWidget& w, int& braucht, int& hat) {
    if (auto* l = qobject_cast<QLabel*>(&w)) {
        if (l->text().trimmed().isEmpty() || !l->pixmap().isNull()) return false;
        if (l->wordWrap()) {
            braucht = l->heightForWidth(l->width());
            hat = l->height();
        } else {
            braucht = l->sizeHint().width();
            hat = l->width();
        }
        return true;
    }
    auto* b = qobject_cast<QAbstractButton*>(&w);
    if (b == nullptr || b->text().trimmed().isEmpty()) return false;
    if (qobject_cast<QCheckBox*>(b) != nullptr || qobject_cast<QRadioButton*>(b) != nullptr) {
        braucht = b->sizeHint().width();
        hat = b->width();
        return true;
    }
    if (auto* t = qobject_cast<QToolButton*>(b)) {
        const bool nurText = t->icon().isNull() || t->toolButtonStyle() == Qt::ToolButtonTextOnly;
        if (!nurText && t->toolButtonStyle() != Qt::ToolButtonTextBesideIcon) return false;
        // The text inside the button's frame, beside its icon when it has one.
        const int rahmen = t->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, t);
        braucht = Textbreite(*t, t->text()) + (nurText ? 0 : t->iconSize().width() + 4);
        hat = t->width() - 2 * rahmen;
        return true;
    }
    if (auto* p = qobject_cast<QPushButton*>(b)) {
        // The text (and icon) must fit inside the button's frame and margins.
        QStyleOptionButton o;
        o.initFrom(p);
        o.text = p->text();
        o.icon = p->icon();
        o.iconSize = p->iconSize();
        if (p->isDefault() || p->autoDefault()) o.features |= QStyleOptionButton::AutoDefaultButton;
        if (p->isFlat()) o.features |= QStyleOptionButton::Flat;
        braucht = Textbreite(*p, p->text()) + (p->icon().isNull() ? 0 : p->iconSize().width() + 4);
        hat = p->style()->subElementRect(QStyle::SE_PushButtonContents, &o, p).width();
        return true;
    }
    return false;
}

void Pruefen(QWidget& window, QWidget& bereich, std::set<std::string>& gesehen,
             std::vector<std::string>& funde) {
    for (QWidget* w : bereich.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window)) continue;
        int braucht = 0, hat = 0;
        if (!Platz(*w, braucht, hat) || braucht <= hat) continue;
        const QString text = w->property("text").toString();
        const std::string fund = w->objectName().toStdString() + " \"" + text.toStdString() +
                                 "\": braucht " + std::to_string(braucht) + " px, hat " + std::to_string(hat);
        if (gesehen.insert(w->objectName().toStdString() + '\0' + text.toStdString()).second) {
            funde.push_back(fund);
        }
    }
}

// Brings the page holding w to the front in every stack above it.
void NachVorn(QWidget& window, QWidget& w) {
    QWidget* kind = &w;
    for (QWidget* p = w.parentWidget(); p != nullptr && kind != &window; kind = p, p = p->parentWidget()) {
        if (auto* stapel = qobject_cast<QStackedWidget*>(p)) stapel->setCurrentWidget(kind);
    }
}

// The form's own widget: named in its Designer file or by its code.
bool Benannt(const QWidget& w) {
    const QString name = w.objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

void UeberdeckungenPruefen(QWidget& window, QWidget& bereich, std::set<std::string>& gesehen,
                           std::vector<std::string>& funde) {
    std::vector<QWidget*> eltern{&bereich};
    for (QWidget* w : bereich.findChildren<QWidget*>()) eltern.push_back(w);
    for (QWidget* eltern_ : eltern) {
        if (eltern_ != &window && !eltern_->isVisibleTo(&window)) continue;
        // A tab bar's own scroll buttons lie over its tabs by design.
        if (qobject_cast<QTabBar*>(eltern_) != nullptr) continue;
        std::vector<QWidget*> kinder;
        for (QObject* o : eltern_->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w != nullptr && !w->isWindow() && Benannt(*w) && w->isVisibleTo(&window)) kinder.push_back(w);
        }
        for (size_t i = 0; i < kinder.size(); ++i) {
            for (size_t j = i + 1; j < kinder.size(); ++j) {
                if (!kinder[i]->geometry().intersects(kinder[j]->geometry())) continue;
                std::string a = kinder[i]->objectName().toStdString();
                std::string b = kinder[j]->objectName().toStdString();
                if (b < a) std::swap(a, b);
                if (gesehen.insert(a + '\0' + b).second) funde.push_back(a + " und " + b + " überdecken sich");
            }
        }
    }
}

// The check over the window and over each page of its stacks in turn.
std::vector<std::string> JedeSeite(QWidget& window,
                                   void (*pruefen)(QWidget&, QWidget&, std::set<std::string>&,
                                                   std::vector<std::string>&)) {
    std::set<std::string> gesehen;
    std::vector<std::string> funde;
    QCoreApplication::processEvents();
    pruefen(window, window, gesehen, funde);
    for (QStackedWidget* stapel : window.findChildren<QStackedWidget*>()) {
        const int vorher = stapel->currentIndex();
        for (int i = 0; i < stapel->count(); ++i) {
            NachVorn(window, *stapel);
            stapel->setCurrentIndex(i);
            QCoreApplication::processEvents();
            pruefen(window, *stapel->widget(i), gesehen, funde);
        }
        stapel->setCurrentIndex(vorher);
    }
    QCoreApplication::processEvents();
    return funde;
}

}  // namespace

std::vector<std::string> AbgeschnitteneTexte(QWidget& window) { return JedeSeite(window, Pruefen); }

std::vector<std::string> UeberdeckteWidgets(QWidget& window) { return JedeSeite(window, UeberdeckungenPruefen); }

}  // namespace testsupport
