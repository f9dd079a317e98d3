#pragma once
// The main window in the list's state, as after a start: no document in
// the editor and none held, the list shown, the list's menus and commands
// enabled and the editor's disabled.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QMenu>

#include "app/shell/main_form.h"
#include "ui_TFormHaupt.h"

namespace testsupport {

inline void ImListenzustand(shell::TFormHaupt& h) {
    EXPECT_FALSE(h.Bearbeitung);
    EXPECT_EQ(h.Dokumenthalter.Gehalten(), 0);
    EXPECT_TRUE(h.Controls().PStartbild->isVisible());
    EXPECT_FALSE(h.Controls().PErfassungAlt->isVisible());
    EXPECT_FALSE(h.Controls().PErfassungNeu->isVisible());
    EXPECT_TRUE(h.Controls().TW->isEnabled());
    const auto menue = [&h](const char* name) {
        const QMenu* m = h.findChild<QMenu*>(QString::fromLatin1(name));
        return m != nullptr && m->menuAction()->isEnabled();
    };
    for (const char* name :
         {"Ansicht1", "Stammdaten1", "Auswertungen1", "Kassenbuch2", "Mahnwesen2", "Extras1"}) {
        EXPECT_TRUE(menue(name)) << name;
    }
    EXPECT_FALSE(menue("Bearbeiten1"));
    const auto an = [&h](const char* name) {
        const QString n = QString::fromLatin1(name);
        if (const QAction* a = h.findChild<QAction*>(n)) return a->isEnabled();
        const QAbstractButton* b = h.findChild<QAbstractButton*>(n);
        return b != nullptr && b->isEnabled();
    };
    for (const char* name : {"OefnenRechnung", "NeueRechnung1", "NeuesAngebot1", "NeueGutschrift1",
                             "SBNeu", "SBOeffnen"}) {
        EXPECT_TRUE(an(name)) << name;
    }
    for (const char* name : {"SpeichernRechnung", "SBSpeichern", "SBKopfdaten", "SBLoeschen"}) {
        EXPECT_FALSE(an(name)) << name;
    }
}

}  // namespace testsupport
