/*
 * Starts a fresh editor for each test and drives it through its widgets, so the tests take the
 * same path as a user. The editor reaches its surroundings through callbacks that read and write
 * the fixture's own members, which is how a test prepares values and sees what was written.
 * Expected messages and dialogs have to be registered before the click that causes them, as the
 * click returns only after they were answered.
 */
#pragma once
// The layout editor shown offscreen at 1280 x 1024 over a client folder
// with a 400 x 200 BMP picture ("Logo.bmp"), with scripted messages and
// dialogs and the user's custom colours kept here.

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/print/layout_editor.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

class LayoutEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        QImage logo(400, 200, QImage::Format_RGB32);
        // One even colour lets a test recognise the picture at any point, however it is stretched.
        logo.fill(QColor(200, 40, 40));
        ASSERT_TRUE(logo.save(QString::fromStdString(dir.File("Logo.bmp")), "BMP"));
        print::TEditorUmgebung u;
        u.Mandantenordner = [this] { return rtl::AnsiString(dir.path().string()); };
        u.Benutzerfarben = [this] { return benutzerfarben; };
        u.BenutzerfarbenSetzen = [this](const QList<QColor>& f) {
            benutzerfarben = f;
            ++benutzerfarbenGeschrieben;
        };
        ed = std::make_unique<print::TFFormulareditor>(nullptr, u);
        // The window state is cleared first, since a maximised window would not keep the size set
        // next.
        ed->setWindowState(Qt::WindowNoState);
        ed->resize(1280, 1024);
        ed->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        // Both marks are cleared so that the editor is destroyed with nothing counted as changed,
        // whatever the test did.
        ed->Geaendert = false;
        ed->LayoutGeaendert = false;
        ed.reset();
    }

    QString Text(const char* name) const {
        // A label of that name wins; otherwise the name has to belong to a line edit.
        if (auto* l = ed->findChild<QLabel*>(name)) return l->text();
        return testsupport::Child<QLineEdit>(*ed, name).text();
    }
    // The surface pixel of a point in layout units.
    QPoint Pixel(int x, int y) const {
        // Each axis has its own scale. At 2 units per pixel, x 700 would become pixel 350.
        return QPoint(static_cast<int>(std::lround(x / ed->EinheitenProPixelX)),
                      static_cast<int>(std::lround(y / ed->EinheitenProPixelY)));
    }
    void Taste(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(&testsupport::Child<QLineEdit>(*ed, "Edit1"), key, mods);
    }
    // A double click where the pointer stands: move, press, release, then
    // the double click event as the window system sends it.
    void DoppelKlick(QPoint p) {
        QWidget& seite = ed->Seite();
        QTest::mouseMove(&seite, p);
        QTest::mousePress(&seite, Qt::LeftButton, {}, p);
        QTest::mouseRelease(&seite, Qt::LeftButton, {}, p);
        // The event is built by hand and sent directly, so it has been handled when the call
        // returns. The last release ends the second click.
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(p), seite.mapToGlobal(QPointF(p)), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&seite, &dbl);
        QTest::mouseRelease(&seite, Qt::LeftButton, {}, p);
    }
    void Bereich(int i) { testsupport::Click(*ed, ("SB" + std::to_string(i)).c_str()); }
    // Counts the shown area only, not the whole layout.
    int Anzahl() const { return static_cast<int>(ed->Bereichsobjekte.size()); }
    void Speichern(const std::string& name) {
        dialogs.ExpectFile(QString::fromStdString(dir.File(name)));
        meldungen.Expect("Meldung ...", "Formular gespeichert");
        testsupport::Click(*ed, "SBSpeichern");
        meldungen.Verify();
        dialogs.Verify();
    }
    // Messages are left to the caller, who registers them beforehand, because many files opened
    // here cause none.
    void Oeffnen(const std::string& name) {
        dialogs.ExpectFile(QString::fromStdString(dir.File(name)));
        testsupport::Click(*ed, "SBOeffnen");
        dialogs.Verify();
    }

    testsupport::TempDir dir;
    QList<QColor> benutzerfarben;
    int benutzerfarbenGeschrieben = 0;
    testsupport::ScriptedMessages meldungen;
    testsupport::ScriptedDialogs dialogs;
    // Declared last and therefore destroyed first, so the members its callbacks use outlive it.
    std::unique_ptr<print::TFFormulareditor> ed;
};
