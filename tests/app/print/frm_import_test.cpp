// The binary ".frm" import: each version's messages and results, and files
// that are damaged or too large, which change nothing.

#include <gtest/gtest.h>

#include "app/print/frm_format.h"
#include "app/print/frm_import.h"
#include "app/print/layout_reader.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/app/print/layout_fixtures.h"
#include "tests/support/frm_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace print;
using namespace printtest;
using namespace rtl::literals;
using testsupport::FrmBytes;
using testsupport::FrmDatei;

// Records the messages and answers the questions from a list.
struct Dialoge {
    std::vector<TLayoutMeldung> Gezeigt;
    std::vector<bool> Antworten;

    // Both callbacks capture this object, so it has to stay alive and in place until the import
    // has returned. The first only records, the second records and also takes the next answer from
    // the front of the list.
    TFrmDialoge Anschluss() {
        return {[this](const TLayoutMeldung& m) { Gezeigt.push_back(m); },
                [this](const TLayoutMeldung& m) {
                    Gezeigt.push_back(m);
                    EXPECT_FALSE(Antworten.empty());
                    const bool ja = !Antworten.empty() && Antworten.front();
                    // EXPECT_FALSE lets the run go on, so the list is checked again here, because
                    // erasing from an empty vector is undefined. With no answer left the question
                    // fails the test and counts as no.
                    if (!Antworten.empty()) Antworten.erase(Antworten.begin());
                    return ja;
                }};
    }
};

const TLayoutMeldung kAngepasst{"Achtung ...", "Formularversion wird angepasst!"};
const TLayoutMeldung kAltFrage{"Fehler ...", "Alte Formularversion!\r\nSoll es an die aktuelle Version angepasst werden?"};

// Builds the description that FrmBytes turns into file bytes. Only "004" carries tab stops. The
// heights 777 and 333 are easy to recognise after the import, and object 2 moves to the
// Summenblock so that its renaming can be followed.
FrmDatei Datei(std::string version) {
    FrmDatei d;
    d.Version = std::move(version);
    d.MitTabStop = d.Version == "004";
    d.Allgemein = EditorVorgaben();
    d.Allgemein.HoeheKopf1 = 777;
    d.Allgemein.HoeheSummenblock = 333;
    d.Allgemein.Querformat = false;
    d.Objekte = AlleTypen().Objekte;
    d.Objekte[2].Bereich = AnsiString(kSummenblock);
    return d;
}

TEST(FrmImport, Version004IsTakenAsItIs) {
    FrmDatei d = Datei("004");
    Dialoge dialoge;
    // A trailing partial record is ignored.
    const TFrmErgebnis e = FrmImportieren(FrmBytes(d) + std::string(100, '\x01'), "Alt.frm", dialoge.Anschluss());
    ASSERT_EQ(e.Status, TFrmStatus::Importiert);
    EXPECT_TRUE(dialoge.Gezeigt.empty());
    EXPECT_EQ(e.Modell.Version, "004");
    EXPECT_EQ(e.Modell.Name, "Alt.frm");
    EXPECT_EQ(e.Modell.Allgemein.HoeheKopf1, 777);
    EXPECT_FALSE(e.Modell.Allgemein.Querformat);
    // The import renames the area Summenblock to Nettosumme. The source record gets the same
    // change here, so one comparison covers all fields of all objects.
    d.Objekte[2].Bereich = "Nettosumme";
    EXPECT_EQ(e.Modell.Objekte, d.Objekte);
    EXPECT_FALSE(e.Geaendert);
}

TEST(FrmImport, Version003DropsRepeatsAndBecomes004) {
    FrmDatei d = Datei("003");
    d.Objekte.push_back(d.Objekte[3]);
    // The copy stands last and differs in X, so the check on object 3 below proves that the first
    // of the two survives.
    d.Objekte.back().X = 999;  // same area, type and text: a repeat
    Dialoge dialoge;
    const TFrmErgebnis e = FrmImportieren(FrmBytes(d), "Alt.frm", dialoge.Anschluss());
    ASSERT_EQ(e.Status, TFrmStatus::Importiert);
    EXPECT_EQ(dialoge.Gezeigt, std::vector<TLayoutMeldung>{kAngepasst});
    EXPECT_EQ(e.Modell.Version, "004");
    ASSERT_EQ(e.Modell.Objekte.size(), d.Objekte.size() - 1);
    // A "003" file is written without tab stops, so every object has to arrive with 0.
    for (const TFormularObjekt& o : e.Modell.Objekte) EXPECT_EQ(o.TabStop, 0);
    EXPECT_EQ(e.Modell.Objekte[3].X, d.Objekte[3].X);
}

TEST(FrmImport, Version002AsksFirst) {
    const FrmDatei d = Datei("002");
    Dialoge ja;
    // One answer is enough for one question; a second question would fail inside Dialoge.
    ja.Antworten = {true};
    const TFrmErgebnis e = FrmImportieren(FrmBytes(d), "Alt.frm", ja.Anschluss());
    ASSERT_EQ(e.Status, TFrmStatus::Importiert);
    EXPECT_EQ(ja.Gezeigt, (std::vector<TLayoutMeldung>{kAltFrage, kAngepasst}));
    EXPECT_TRUE(e.Geaendert);
    // The one old height, 333 from HoeheSummenblock, arrives as HoeheNettosumme, while the other
    // two sums stand at 100.
    EXPECT_EQ(e.Modell.Allgemein.HoeheNettosumme, 333);
    EXPECT_EQ(e.Modell.Allgemein.HoeheMWSt, 100);
    EXPECT_EQ(e.Modell.Allgemein.HoeheBruttosumme, 100);
    EXPECT_EQ(e.Modell.Objekte.size(), d.Objekte.size());

    Dialoge nein;
    nein.Antworten = {false};
    const TFrmErgebnis leer = FrmImportieren(FrmBytes(d), "Alt.frm", nein.Anschluss());
    // A no is not a refusal: the status is Leer, with a model that holds no objects.
    EXPECT_EQ(leer.Status, TFrmStatus::Leer);
    EXPECT_TRUE(leer.Modell.Objekte.empty());
}

TEST(FrmImport, RefusedFilesChangeNothing) {
    const std::string beschaedigt(
        "Die Formulardatei Alt.frm ist beschädigt und kann nicht importiert werden."_ansi);
    const std::string gut = FrmBytes(Datei("004"));
    std::string langerText = gut;
    langerText[frm::kVersionOffset + frm::kVersionLaenge + 27 * 4 + frm::kTextOffset] = static_cast<char>(0xFF);
    // Two bytes are changed in this case, 0xFF at the text offset and 64 at the area offset. The
    // general block of 27 * 4 = 108 bytes lies between the version and the records.
    langerText[112 + frm::kBereichOffset] = 64;
    FrmDatei versionLaenge = Datei("004");
    // The stored length says 9 although the version text still has three characters.
    versionLaenge.VersionLaenge = 9;
    FrmDatei viele = Datei("004");
    // With 50 as the second argument the total of 600 is what gets refused; the next case has only
    // 256 records, but all in one area.
    viele.Objekte = VieleObjekte(600, 50).Objekte;
    FrmDatei jeBereich = Datei("004");
    jeBereich.Objekte = VieleObjekte(256, 256).Objekte;
    struct Fall {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Fall faelle[] = {
        {"001", FrmBytes(Datei("001")), "Formularversion: 001 kann nicht konvertiert werden."},
        {"009", FrmBytes(Datei("009")), "Formularversion: 009 kann nicht konvertiert werden."},
        {"version length", FrmBytes(versionLaenge), beschaedigt},
        {"short general block", gut.substr(0, 50), beschaedigt},
        {"two bytes", gut.substr(0, 2), beschaedigt},
        {"area length 64", langerText, beschaedigt},
        {"600 records", FrmBytes(viele), std::string(kZuVieleObjekte)},
        {"256 in one area", FrmBytes(jeBereich), std::string(kZuVieleObjekte)},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // A fresh recorder for each file keeps messages from the case before out of the check. It
        // has no answers, so a question would fail the test.
        Dialoge dialoge;
        const TFrmErgebnis e = FrmImportieren(f.bytes, "Alt.frm", dialoge.Anschluss());
        EXPECT_EQ(e.Status, TFrmStatus::Abgelehnt);
        // This has to stop the test, as back() on an empty vector is undefined. Only the last
        // message is compared.
        ASSERT_FALSE(dialoge.Gezeigt.empty());
        EXPECT_EQ(dialoge.Gezeigt.back(), (TLayoutMeldung{"Fehler ...", f.text}));
    }
    // 511 records are still taken.
    FrmDatei grenze = Datei("004");
    grenze.Objekte = VieleObjekte(511, 255).Objekte;
    Dialoge dialoge;
    EXPECT_EQ(FrmImportieren(FrmBytes(grenze), "Alt.frm", dialoge.Anschluss()).Modell.Objekte.size(), 511u);
}

TEST(FrmImport, ReadsAFileByItsPath) {
    testsupport::TempDir dir;
    DateiSchreiben(dir.File("Alt.frm"), FrmBytes(Datei("004")));
    Dialoge dialoge;
    const TFrmErgebnis e = FrmDateiImportieren(dir.File("Alt.frm"), dialoge.Anschluss());
    EXPECT_EQ(e.Status, TFrmStatus::Importiert);
    // The model takes the bare file name, without the folder. The missing file below ends in the
    // same status as a damaged one.
    EXPECT_EQ(e.Modell.Name, "Alt.frm");
    EXPECT_EQ(FrmDateiImportieren(dir.File("Fehlt.frm"), dialoge.Anschluss()).Status, TFrmStatus::Abgelehnt);
}

}  // namespace
