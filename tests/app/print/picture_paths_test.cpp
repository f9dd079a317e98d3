// A layout's picture whose stored path leaves the client folder ("..", or
// absolute) is never read: the loaded layout goes without it and says so.
// One whose name stays inside but whose file lies outside, through a link
// on its way, is not read either.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <filesystem>
#include <string>
#include <utility>

#include "app/print/document_layout.h"
#include "app/print/document_renderer.h"
#include "app/print/layout_writer.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/confined_path.h"
#include "tests/app/print/layout_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace print;
using namespace rtl::literals;

TEST(PictureFolder, PathsLeavingTheClientFolderAreNeitherReadNorLoaded) {
    testsupport::TempDir dir;
    // Two levels below the temporary folder, so that "../../x.png" points at a picture that
    // exists. A refusal then cannot be put down to a missing file.
    const std::filesystem::path mandant = dir.path() / "Daten" / "Mandant1";
    std::filesystem::create_directories(mandant);
    QImage bild(8, 8, QImage::Format_RGB32);
    bild.fill(QColor(200, 10, 10));
    // A picture the user could read, outside the client folder, and the
    // client's own.
    ASSERT_TRUE(bild.save(QString::fromStdString((dir.path() / "x.png").string()), "PNG"));
    ASSERT_TRUE(bild.save(QString::fromStdString((mandant / "Logo.png").string()), "PNG"));
    const std::string ordner = mandant.string();
    const std::string absolut = (dir.path() / "x.png").string();
    // The client's own picture loads, which shows that the test images are readable at all.
    EXPECT_NE(BildLesen(ordner, "Logo.png"), nullptr);
    // Both separators are tried, as stored paths may have been written on Windows; a refused path
    // comes back as an empty string.
    for (const std::string& pfad : {std::string("..\\..\\x.png"), std::string("../../x.png"), absolut,
                                    std::string("/etc/passwd")}) {
        EXPECT_EQ(BildDatei(ordner, pfad), "") << pfad;
    }

    TFormularModell m;
    // The allowed picture stands between two refused ones, so dropping must work at the front and
    // further on. The message below lists the paths in this order.
    for (const char* pfad : {"..\\..\\x.png", "Logo.png", "/etc/passwd"}) {
        m.Objekte.push_back(printtest::Objekt(otBild, kKopf1));
        m.Objekte.back().ImagePath = pfad;
    }
    m.Objekte.push_back(printtest::Objekt(otTextfeld, kFuss));
    printtest::DateiSchreiben((mandant / "Standard.frmx").string(), LayoutText(m, "Standard.frmx"));
    TDokumentFormular formular;
    TLayoutMeldung meldung;
    // Refused pictures do not fail the load: it returns true and fills the message as well.
    ASSERT_TRUE(DokumentFormularLaden(ordner, "Standard", formular, meldung));
    // Two of the four objects are gone; "Logo.png" moves up to index 0 and the text field follows
    // it.
    ASSERT_EQ(formular.Modell.Objekte.size(), 2u);
    EXPECT_EQ(formular.Modell.Objekte[0].ImagePath, "Logo.png");
    EXPECT_EQ(meldung.Caption, "Fehler ...");
    // The paths are quoted as the layout stores them, backslashes included.
    EXPECT_EQ(meldung.Text, std::string("Diese Bilddateien des Formulars liegen nicht im Datenpfad und werden nicht "
                                        "gedruckt:\r\n\"..\\..\\x.png\"\r\n\"/etc/passwd\"\r\nBilder müssen im "
                                        "Datenpfad liegen!"_ansi));
}

TEST(PictureFolder, APictureReachedThroughALinkLeadingOutIsNotRead) {
    testsupport::TempDir dir;
    const std::filesystem::path mandant = dir.path() / "Daten" / "Mandant1";
    const std::filesystem::path aussen = dir.path() / "aussen";
    std::filesystem::create_directories(mandant / "Logos");
    std::filesystem::create_directories(aussen);
    QImage bild(8, 8, QImage::Format_RGB32);
    bild.fill(QColor(200, 10, 10));
    ASSERT_TRUE(bild.save(QString::fromStdString((aussen / "geheim.png").string()), "PNG"));
    ASSERT_TRUE(bild.save(QString::fromStdString((mandant / "Logos" / "Logo.png").string()), "PNG"));
    // A relative target is resolved from the folder holding the link: two levels up from Mandant1
    // is the temporary folder, where "aussen" lies.
    std::filesystem::create_symlink("../../aussen", mandant / "Bilder");
    // Here the file itself is the link, with an absolute target, not a folder on the way to it.
    std::filesystem::create_symlink(aussen / "geheim.png", mandant / "geheim.png");
    // This link stays inside the client folder and must go on working: what counts is where a link
    // leads, not that it is one.
    std::filesystem::create_symlink("Logos", mandant / "Firmenlogos");
    const std::string ordner = mandant.string();
    // The variants with backslashes and other letter case show that the lookup accepts both, as
    // "Logos\logo.png" finds "Logo.png". The same leniency must not open a way out through
    // "Bilder".
    const std::pair<const char*, bool> faelle[] = {
        {"Bilder/geheim.png", false}, {"Bilder\\GEHEIM.PNG", false}, {"geheim.png", false},
        {"Logos\\logo.png", true},    {"Firmenlogos/Logo.png", true},
    };
    for (const auto& [pfad, gelesen] : faelle) {
        // By name alone these paths are fine, so a refusal has to come from resolving the links.
        EXPECT_TRUE(rtl::IsConfinedName(pfad)) << pfad;
        EXPECT_EQ(BildLesen(ordner, pfad) != nullptr, gelesen) << pfad;
    }
}

}  // namespace
