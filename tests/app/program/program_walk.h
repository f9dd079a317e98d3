#pragma once
// Walking the real program as a user does: a step triggers one menu item,
// popup entry, button or tree node of the main window, only when the user
// can reach it (enabled, its menu enabled, shown), and checks what follows:
// the modal forms in order (each closed again through the dialog runner),
// the messages in order, a window shown without waiting (closed again).
//
// A window recorder notes the objectName of every window that shows while
// it lives, for the check that every form of the program is reached.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/shell/main_form.h"
#include "platform/rtl/cp1252.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFormHaupt.h"

namespace programtest {

using testsupport::ScriptedDialogs;

// A modal form the step shows: closed with result after fill (when fill
// has not closed it).
struct Form {
    // Null for a file dialog: it answers Datei.
    const char* Name;
    int Ergebnis = ui::mrCancel;
    ScriptedDialogs::Fill Fill = {};
    std::string Datei = {};
};

// A message the step shows (caption and text in UTF-8; with Anfang only
// the beginning of the text), answered with Antwort.
struct Meldung {
    const char* Caption;
    const char* Text;
    int Antwort = ui::mrOk;
    bool Anfang = false;
};

struct Schritt {
    // objectName of the action or button, or the text of a tree node.
    const char* Name;
    std::vector<Form> Formulare = {};
    std::vector<Meldung> Meldungen = {};
    // A window shown without waiting (objectName), closed again.
    const char* Fenster = nullptr;
    // Checks after the step.
    std::function<void(shell::TFormHaupt&)> Danach = {};
};

// A command or control that the user cannot use in this walk, and why.
struct Ausgenommen {
    const char* Name;
    const char* Grund;
};

// Every window shown while it lives, by objectName.
class Fensterbuch : public QObject {
public:
    Fensterbuch() { qApp->installEventFilter(this); }
    ~Fensterbuch() override { qApp->removeEventFilter(this); }
    const std::set<std::string>& Gesehen() const { return gesehen_; }

protected:
    bool eventFilter(QObject* objekt, QEvent* ereignis) override {
        if (ereignis->type() == QEvent::Show && objekt->isWidgetType() &&
            static_cast<QWidget*>(objekt)->isWindow()) {
            gesehen_.insert(objekt->objectName().toStdString());
        }
        return false;
    }

private:
    std::set<std::string> gesehen_;
};

// The main window's menu items (menu bar, the "Neu ..." menu, the position
// menu) by objectName, without separators and headings.
inline std::vector<QAction*> Menueeintraege(shell::TFormHaupt& h) {
    std::vector<QAction*> eintraege;
    std::vector<QMenu*> menues;
    for (QAction* a : h.Controls().MainMenu1->actions()) {
        if (a->menu() != nullptr) menues.push_back(a->menu());
    }
    for (const char* name : {"PMNeu", "PosPopup"}) {
        if (auto* m = h.findChild<QMenu*>(QString::fromLatin1(name))) menues.push_back(m);
    }
    for (QMenu* m : menues) {
        for (QAction* a : m->actions()) {
            if (!a->isSeparator() && a->menu() == nullptr && !a->objectName().isEmpty()) eintraege.push_back(a);
        }
    }
    return eintraege;
}

// The buttons and check boxes of the main window itself (not those of the
// forms among its children, nor the scroll buttons of its tab bars).
inline std::vector<QAbstractButton*> Knoepfe(shell::TFormHaupt& h) {
    std::vector<QAbstractButton*> knoepfe;
    for (QAbstractButton* b : h.findChildren<QAbstractButton*>()) {
        if (b->window() == &h && !b->objectName().isEmpty() && !b->objectName().startsWith(QLatin1String("qt_")) &&
            qobject_cast<QTabBar*>(b->parent()) == nullptr) {
            knoepfe.push_back(b);
        }
    }
    return knoepfe;
}

inline QAction* Menueeintrag(shell::TFormHaupt& h, const QString& name) {
    for (QAction* a : Menueeintraege(h)) {
        if (a->objectName() == name) return a;
    }
    return nullptr;
}

// Whether the user reaches the action: it, and the menu it is in, enabled.
inline bool Erreichbar(QAction& a) {
    if (!a.isEnabled() || !a.isVisible()) return false;
    const auto* menu = qobject_cast<const QMenu*>(a.parent());
    return menu == nullptr || menu->menuAction()->isEnabled();
}

inline QTreeWidgetItem* Knoten(shell::TFormHaupt& h, const QString& text) {
    const auto items = h.Controls().TW->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return items.isEmpty() ? nullptr : items.first();
}

// Triggers the menu item, clicks the button or presses the tree node of
// that name as the user does; fails when the user cannot reach it.
inline void Ausloesen(shell::TFormHaupt& h, const char* name) {
    const QString n = QString::fromUtf8(name);
    if (QAction* a = Menueeintrag(h, n)) {
        ASSERT_TRUE(Erreichbar(*a)) << name << " cannot be reached";
        a->trigger();
        return;
    }
    for (QAbstractButton* b : Knoepfe(h)) {
        if (b->objectName() != n) continue;
        ASSERT_TRUE(b->isEnabled() && b->isVisible()) << name << " cannot be reached";
        testsupport::Click(*b);
        return;
    }
    if (QTreeWidgetItem* k = Knoten(h, n)) {
        QTreeWidget& tw = *h.Controls().TW;
        ASSERT_TRUE(tw.isEnabled() && (k->flags() & Qt::ItemIsEnabled)) << name << " cannot be reached";
        tw.scrollToItem(k);
        QTest::mouseClick(tw.viewport(), Qt::LeftButton, {}, tw.visualItemRect(k).center());
        return;
    }
    FAIL() << "no menu item, button or tree node " << name;
}

// Runs the step and checks what it shows.
inline void Ausfuehren(shell::TFormHaupt& h, const Schritt& s) {
    SCOPED_TRACE(s.Name);
    {
        ScriptedDialogs dialogs;
        testsupport::ScriptedMessages messages;
        for (const Form& f : s.Formulare) {
            if (f.Name == nullptr) {
                dialogs.ExpectFile(QString::fromStdString(f.Datei));
            } else {
                dialogs.Expect(QString::fromLatin1(f.Name), f.Fill, f.Ergebnis);
            }
        }
        for (const Meldung& m : s.Meldungen) {
            const std::string text = rtl::Utf8ToCp1252(m.Text);
            if (m.Anfang) {
                messages.ExpectStart(rtl::Utf8ToCp1252(m.Caption), text, m.Antwort);
            } else {
                messages.Expect(rtl::Utf8ToCp1252(m.Caption), text, m.Antwort);
            }
        }
        Ausloesen(h, s.Name);
        QApplication::processEvents();
        dialogs.Verify();
        messages.Verify();
    }
    if (s.Fenster != nullptr) {
        QWidget* fenster = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String(s.Fenster) && w->isVisible()) fenster = w;
        }
        EXPECT_NE(fenster, nullptr) << s.Fenster << " not shown";
        if (fenster != nullptr) fenster->close();
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(w != &h && w->isVisible() && qobject_cast<QDialog*>(w) != nullptr)
            << w->objectName().toStdString() << " left open";
    }
    if (s.Danach) s.Danach(h);
}

}  // namespace programtest
