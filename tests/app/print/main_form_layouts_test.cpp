// The main form's layout routines with the scripted message service: the
// layout boxes, the print kind's layout with its message, and the ".frm"
// import's question.

#include <QComboBox>

#include <gtest/gtest.h>

#include "app/print/layout_writer.h"
#include "app/print/main_form_layouts.h"
#include "tests/app/print/layout_fixtures.h"
#include "tests/support/frm_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

using namespace print;
using namespace printtest;

// The entries in box order, so a comparison checks the sorting as well.
QStringList Eintraege(const QComboBox& box) {
    QStringList namen;
    for (int i = 0; i < box.count(); ++i) namen << box.itemText(i);
    return namen;
}

TEST(MainFormLayouts, FillsBothLayoutBoxes) {
    testsupport::TempDir dir;
    // The content is just "x", no layout at all: the boxes have to be filled from the file names.
    // Of the four names two are expected, sorted and without their extension.
    for (const char* name : {"Standard.frmx", "mahnung1.FRMX", "Rechnung.frmx", "notes.txt"}) {
        DateiSchreiben(dir.File(name), "x");
    }
    QComboBox box;
    QComboBox box1;
    FormulareEinlesen(dir.path().string(), box, box1);
    for (const QComboBox* b : {&box, &box1}) {
        EXPECT_EQ(Eintraege(*b), (QStringList{"Rechnung", "Standard"}));
        EXPECT_EQ(b->currentText(), "Standard");
    }
    testsupport::TempDir leer;
    // The boxes still hold the entries of the first call, so this shows that filling clears them
    // first.
    FormulareEinlesen(leer.path().string(), box, box1);
    EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(box1.count(), 0);
}

TEST(MainFormLayouts, LoadsThePrintKindsLayoutOrSaysWhyNot) {
    testsupport::TempDir dir;
    const AnsiString ordner = dir.path().string();
    DateiSchreiben(dir.File("Naka.frmx"), LayoutText(AlleTypen(), "Naka.frmx"));
    TDokumentFormular formular;
    testsupport::ScriptedMessages meldungen;
    // Kind 'N' takes "Naka.frmx" although "Standard" is passed and no such file exists.
    EXPECT_TRUE(FormularLaden(ordner, 'N', "Standard", "", formular));
    EXPECT_EQ(formular.Modell.Objekte.size(), AlleTypen().Objekte.size());
    // Queued before the call, since the message appears while FormularLaden runs.
    meldungen.Expect("Fehler ...", "Formular - " + ordner + "/Standard.frmx - existiert nicht.");
    EXPECT_FALSE(FormularLaden(ordner, 'R', "Standard", "", formular));
    // A failed load leaves the model loaded before in place.
    EXPECT_EQ(formular.Modell.Objekte.size(), AlleTypen().Objekte.size());
    meldungen.Verify();
}

TEST(MainFormLayouts, FrmImportAsksThroughTheMessageService) {
    testsupport::FrmDatei datei;
    datei.Version = "002";
    datei.MitTabStop = false;
    datei.Objekte = AlleTypen().Objekte;
    testsupport::ScriptedMessages meldungen;
    // The question is answered with Yes, after which the notice about the adaptation follows; both
    // are queued in the order they appear.
    meldungen.Expect("Fehler ...", "Alte Formularversion!\r\nSoll es an die aktuelle Version angepasst werden?",
                     ui::mrYes);
    meldungen.Expect("Achtung ...", "Formularversion wird angepasst!");
    const TFrmErgebnis e = FrmImportieren(testsupport::FrmBytes(datei), "Alt.frm", FrmDialoge());
    EXPECT_EQ(e.Status, TFrmStatus::Importiert);
    // The imported model carries the current version, not the 002 of the file.
    EXPECT_EQ(e.Modell.Version, "004");
    // Version 001 is turned down with one message and without a question, so no answer is
    // scripted.
    meldungen.Expect("Fehler ...", "Formularversion: 001 kann nicht konvertiert werden.");
    datei.Version = "001";
    EXPECT_EQ(FrmImportieren(testsupport::FrmBytes(datei), "Alt.frm", FrmDialoge()).Status, TFrmStatus::Abgelehnt);
    meldungen.Verify();
}

}  // namespace
