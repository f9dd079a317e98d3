// Layout files: the writer's bytes, reading back in the three flavours, the
// document loader, refusals that leave the layout as it was, the area
// replacement, failing writes and the layout list.

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/print/area_replacement.h"
#include "app/print/csv_writer.h"
#include "app/print/document_layout.h"
#include "app/print/layout_list.h"
#include "app/print/layout_reader.h"
#include "app/print/layout_writer.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/file_replace.h"
#include "tests/app/print/layout_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace print;
using namespace printtest;
using namespace rtl::literals;
using testsupport::TempDir;

// Reads bytes that are expected to be valid. A fatal assertion is not possible in a function that
// returns a value, so after a failure the test goes on with whatever model came back.
TFormularModell Lesen(const AnsiString& bytes, TLeseArt art = TLeseArt::Editor) {
    TLeseErgebnis e = LayoutLesen(bytes, "f.frmx", art);
    EXPECT_EQ(e.Status, TLeseStatus::Gelesen) << e.Meldung.Text;
    return e.Modell;
}

// The file bytes with the general block's line of element replaced by line
// (empty: removed).
AnsiString MitAllgemeinZeile(AnsiString text, std::string_view element, std::string_view zeile) {
    // The four spaces are the indent the writer gives the general block. The element has to be
    // present, otherwise replace throws for a position beyond the text.
    const size_t anfang = text.find("    <" + AnsiString(element) + ">");
    // The end lies behind the line feed, so the line goes together with its line break, and a
    // replacement has to bring its own.
    const size_t ende = text.find('\n', anfang) + 1;
    text.replace(anfang, ende - anfang, zeile);
    return text;
}

// Four objects go in and two come out: the writer leaves out objects of the Langtext area and
// unused ones. The whole text is compared, so order, indent and line ends count as well.
TEST(LayoutWriter, WritesTheFileByteForByte) {
    TFormularModell m;
    m.Allgemein = EditorVorgaben();
    m.Objekte.push_back(Objekt(otTextfeld, kFuss, 5));
    // The text covers each kind of escape. Bytes 80, 84 and 93 have no printable character in
    // iso-8859-1 and become numeric references such as &#8364;, while E4 exists there and stays a
    // plain byte. The line feed has to become &#10;, because an XML parser turns a raw one in an
    // attribute into a space.
    m.Objekte.back().Text = "A & B \x80 \x84x\x93 <y> \"z\"\nL\xE4";
    m.Objekte.back().FontStyle = fsBold | fsUnderline;
    m.Objekte.push_back(Objekt(otTextfeld, kLangtext, 6));
    m.Objekte.push_back(Objekt(otUnbenutzt, kFuss, 7));
    // The number in the element name is the object's place in the model, counted from 1, so this
    // one is written as Objekt4 although it is only the second in the file.
    m.Objekte.push_back(Objekt(otBild, kKopf1, 8));
    // Attributes depend on the type: the text field carries colours, alignment, text and font, the
    // picture only its path besides position, size and TabStop.
    const AnsiString erwartet =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n"
        "<Formular Name=\"Standard.frmx\">\r\n"
        "  <Version>005</Version>\r\n"
        "  <Allgemein>\r\n"
        "    <HoeheKopf1>1000</HoeheKopf1>\r\n"
        "    <HoeheKopf2>500</HoeheKopf2>\r\n"
        "    <HoeheSpaltenueberschrift>100</HoeheSpaltenueberschrift>\r\n"
        "    <HoeheMaterialposition>100</HoeheMaterialposition>\r\n"
        "    <HoeheFreierText>100</HoeheFreierText>\r\n"
        "    <HoeheVortext>100</HoeheVortext>\r\n"
        "    <HoeheLangtext>1000</HoeheLangtext>\r\n"
        "    <HoeheZwischensumme>100</HoeheZwischensumme>\r\n"
        "    <HoeheEndtext>100</HoeheEndtext>\r\n"
        "    <HoeheSummenblock>100</HoeheSummenblock>\r\n"
        "    <HoeheFuss>100</HoeheFuss>\r\n"
        "    <VortextBreite>100</VortextBreite>\r\n"
        "    <LangtextBreite>100</LangtextBreite>\r\n"
        "    <FreiertextBreite>100</FreiertextBreite>\r\n"
        "    <EndtextBreite>100</EndtextBreite>\r\n"
        "    <VortextLeft>100</VortextLeft>\r\n"
        "    <LangtextLeft>100</LangtextLeft>\r\n"
        "    <FreiertextLeft>100</FreiertextLeft>\r\n"
        "    <EndtextLeft>100</EndtextLeft>\r\n"
        "    <TPrinterOrientation>poLandscape</TPrinterOrientation>\r\n"
        "    <ZBBreite>1000</ZBBreite>\r\n"
        "    <ZBLeft>1000</ZBLeft>\r\n"
        "    <HoeheZahlungsbedingungen>1000</HoeheZahlungsbedingungen>\r\n"
        "    <HoeheWasserzeichen>1000</HoeheWasserzeichen>\r\n"
        "    <HoeheNettosumme>1000</HoeheNettosumme>\r\n"
        "    <HoeheMWSt>1000</HoeheMWSt>\r\n"
        "    <HoeheBruttosumme>1000</HoeheBruttosumme>\r\n"
        "  </Allgemein>\r\n"
        "  <Objekte>\r\n"
        "      <Objekt1 Bereich=\"Fuss\" Typ=\"4\" X=\"5\" Y=\"20\" Height=\"30\" Width=\"400\" LinienFarbe=\"255\" "
        "FuellFarbe=\"16777215\" Align=\"2\" Text=\"A &amp; B &#8364; &#8222;x&#8220; &lt;y&gt; &quot;z&quot;&#10;L\xE4\" "
        "FontName=\"Arial\" FontStyle=\"fsBold,fsUnderline\" FontSize=\"10\" TabStop=\"-1\"></Objekt1>\r\n"
        "      <Objekt4 Bereich=\"Kopf 1. Seite\" Typ=\"1\" X=\"8\" Y=\"20\" Height=\"30\" Width=\"400\" "
        "ImagePath=\"C:\\Bilder\\logo.bmp\" TabStop=\"-1\"></Objekt4>\r\n"
        "  </Objekte>\r\n"
        "</Formular>\r\n";
    EXPECT_EQ(LayoutText(m, "Standard.frmx"), erwartet);

    // Read back: the text unchanged, Langtext and Typ 0 gone.
    const TFormularModell gelesen = Lesen(erwartet);
    ASSERT_EQ(gelesen.Objekte.size(), 2u);
    EXPECT_EQ(gelesen.Objekte[0], m.Objekte[0]);
    // Reading closes the gap left by the objects not written: Objekt4 comes back at index 1.
    EXPECT_EQ(gelesen.Objekte[1], m.Objekte[3]);
}

// A layout written and read back has to be equal, and writing it again has to give the same bytes.
// That keeps a file stable however often it is opened and saved.
TEST(LayoutWriter, RoundTripKeepsEveryFieldInEveryFlavour) {
    const TFormularModell m = AlleTypen();
    const AnsiString text = LayoutText(m, "Alle.frmx");
    // An object without styles still gets the attribute, with an empty value; several styles are
    // joined by commas in a fixed order.
    EXPECT_NE(text.find("FontStyle=\"\""), AnsiString::npos);
    EXPECT_NE(text.find("FontStyle=\"fsBold,fsItalic,fsUnderline,fsStrikeOut\""), AnsiString::npos);
    const TFormularModell gelesen = Lesen(text);
    EXPECT_EQ(gelesen, m);
    EXPECT_EQ(gelesen.Objekte[4].FontStyle, fsBold | fsUnderline);
    EXPECT_EQ(LayoutText(gelesen, "Alle.frmx"), text);
    for (TLeseArt art : {TLeseArt::Dokument, TLeseArt::Vorschau}) {
        const TFormularModell d = Lesen(text, art);
        // Only the objects are compared as a whole. The general block may differ outside the
        // editor flavour, as Querformat does in the next check.
        EXPECT_EQ(d.Objekte, m.Objekte);
        EXPECT_FALSE(d.Allgemein.Querformat);
        EXPECT_EQ(d.Allgemein.HoeheKopf1, 1234);
    }
}

// The same damaged block is read in two flavours: orientation and HoeheLangtext are missing, and
// EndtextLeft is not a number. None of this makes the file faulty; each flavour falls back to
// values of its own.
TEST(LayoutReader, DefaultsAndOrientationPerFlavour) {
    const AnsiString voll = LayoutText(AlleTypen(), "x.frmx");
    AnsiString ohne = MitAllgemeinZeile(voll, "TPrinterOrientation", "");
    ohne = MitAllgemeinZeile(ohne, "HoeheLangtext", "");
    ohne = MitAllgemeinZeile(ohne, "EndtextLeft", "    <EndtextLeft>12x</EndtextLeft>\r\n");
    const TFormularModell editor = Lesen(ohne, TLeseArt::Editor);
    EXPECT_TRUE(editor.Allgemein.Querformat);
    EXPECT_EQ(editor.Allgemein.HoeheLangtext, 1000);
    // "12x" is not read as 12 up to the first letter. The whole value is discarded and the
    // editor's default of 100 applies.
    EXPECT_EQ(editor.Allgemein.EndtextLeft, 100);
    const TFormularModell dokument = Lesen(ohne, TLeseArt::Dokument);
    EXPECT_EQ(dokument.Allgemein.HoeheLangtext, 100);
    // 0 instead of the editor's 100, because the document flavour takes the text frames from the
    // rich text objects and not from the block.
    EXPECT_EQ(dokument.Allgemein.EndtextLeft, 0);
    EXPECT_FALSE(Lesen(voll, TLeseArt::Vorschau).Allgemein.Querformat);
}

TEST(LayoutReader, TextFramesComeFromTheLastRichTextObjectOfAnArea) {
    TFormularModell m = AlleTypen();
    // Appended at the end, this becomes the last rich text of its area, so its X of 77 and width
    // of 1500 decide the frame.
    m.Objekte.push_back(Objekt(otRichtext, kVortext, 77));
    m.Objekte.back().Width = 1500;
    TempDir dir;
    TLayoutMeldung meldung;
    // Saving also changes the model passed in: it sets the name, with the extension added, and the
    // frames derived from the objects. The checks below read both from m.
    ASSERT_TRUE(LayoutSpeichern(m, dir.File("Frames"), meldung)) << meldung.Text;
    EXPECT_EQ(m.Name, "Frames.frmx");
    EXPECT_EQ(m.Allgemein.VortextLeft, 77);
    EXPECT_EQ(m.Allgemein.VortextBreite, 1500);
    // Endtext gets no frame from an object here, so left and width are set to 0 instead of keeping
    // older values.
    EXPECT_EQ(m.Allgemein.EndtextLeft, 0);
    EXPECT_EQ(m.Allgemein.EndtextBreite, 0);
    const AnsiString text = DateiInhalt(dir.File("Frames.frmx"));
    EXPECT_NE(text.find("<VortextLeft>77</VortextLeft>"), AnsiString::npos);
    // The document reader derives them from the objects, whatever the block
    // says.
    const AnsiString anders = MitAllgemeinZeile(text, "VortextLeft", "    <VortextLeft>5</VortextLeft>\r\n");
    EXPECT_EQ(Lesen(anders, TLeseArt::Dokument).Allgemein.VortextLeft, 77);
    // The editor flavour takes the block as it stands, so the altered 5 shows here and not the 77
    // of the object.
    EXPECT_EQ(Lesen(anders, TLeseArt::Editor).Allgemein.VortextLeft, 5);
}

// The area is renamed on reading, in all three flavours. A layout with such an object therefore
// does not come back equal to the one written.
TEST(LayoutReader, SummenblockObjectsGoToNettosumme) {
    TFormularModell m = AlleTypen();
    m.Objekte[3].Bereich = AnsiString(kSummenblock);
    for (TLeseArt art : {TLeseArt::Editor, TLeseArt::Dokument, TLeseArt::Vorschau}) {
        EXPECT_EQ(Lesen(LayoutText(m, "s.frmx"), art).Objekte[3].Bereich, "Nettosumme");
    }
}

TEST(LayoutReader, RefusesFaultyFilesWithTheirMessage) {
    const AnsiString gut = LayoutText(AlleTypen(), "x.frmx");
    // Makes a faulty file from the good one by changing the first place where alt occurs. The text
    // has to contain alt, otherwise replace throws.
    const auto ersetzt = [&gut](std::string_view alt, std::string_view neu) {
        AnsiString t = gut;
        t.replace(t.find(alt), alt.size(), neu);
        return t;
    };
    struct Fall {
        const char* name;
        AnsiString bytes;
        AnsiString text;
    };
    // Both limits share one message, whether the whole layout or a single area is too full.
    const std::string zuViele(kZuVieleObjekte);
    const Fall faelle[] = {
        {"600 objects", LayoutText(VieleObjekte(600, 50), "v.frmx"), zuViele},
        {"256 in one area", LayoutText(VieleObjekte(256, 256), "v.frmx"), zuViele},
        {"malformed", gut.substr(0, gut.size() / 2), AnsiString("Formular - f.frmx - ist fehlerhaft: kein gültiges XML (Zeile 33)."_ansi)},
        {"X=1e3", ersetzt("X=\"4\"", "X=\"1e3\""),
         "Formular - f.frmx - ist fehlerhaft: Attribut X ist keine Zahl (Zeile 37)."},
        {"X beyond 32 bits", ersetzt("X=\"4\"", "X=\"2147483648\""),
         "Formular - f.frmx - ist fehlerhaft: Attribut X ist keine Zahl (Zeile 37)."},
        {"no Typ", ersetzt("Typ=\"4\"", ""), "Formular - f.frmx - ist fehlerhaft: Attribut Typ fehlt (Zeile 37)."},
        {"DOCTYPE", ersetzt("<Formular", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>\r\n<Formular"),
         AnsiString("Formular - f.frmx - ist fehlerhaft: kein gültiges XML (Zeile 2)."_ansi)},
        {"not XML", "kein Formular", AnsiString("Formular - f.frmx - ist fehlerhaft: kein gültiges XML (Zeile 1)."_ansi)},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        const TLeseErgebnis e = LayoutLesen(f.bytes, "f.frmx", TLeseArt::Dokument);
        EXPECT_EQ(e.Status, TLeseStatus::Fehlerhaft);
        EXPECT_EQ(e.Meldung.Caption, "Fehler ...");
        EXPECT_EQ(e.Meldung.Text, f.text);
    }
    // 511 objects and 255 in one area are still read.
    EXPECT_EQ(Lesen(LayoutText(VieleObjekte(511, 255), "v.frmx")).Objekte.size(), 511u);
}

TEST(DocumentLayout, LoadsColumnsAndKeepsTheLayoutWhenAFileIsMissingOrFaulty) {
    TempDir dir;
    const AnsiString ordner = dir.path().string();
    TFormularModell m = AlleTypen();
    // The loader passes these two on under other names: with a width of 1 LangtextErsetzt is set
    // and LangtextUnterdrueckt is not, and the left value of 9 arrives as LangtextTabOrder.
    m.Allgemein.LangtextBreite = 1;
    m.Allgemein.LangtextLeft = 9;
    TFormularObjekt menge = Objekt(otTextfeld, kMaterialposition, 100);
    // Three text fields in the item area: one with a placeholder inside other text, one without
    // any, one that is only a placeholder. push_back copies, so the same variable can be changed
    // and added again.
    menge.Text = "Menge: @Menge@ Stk";
    m.Objekte.push_back(menge);
    menge.Text = "ohne";
    m.Objekte.push_back(menge);
    menge.Text = "@Bezeichnung@";
    menge.X = 300;
    m.Objekte.push_back(menge);
    // 250 more objects: the old fixed table of 200 records overran here.
    for (int i = 0; i < 250; ++i) m.Objekte.push_back(Objekt(otRechteck, kFuss, i));
    DateiSchreiben(dir.File("Standard.frmx"), LayoutText(m, "Standard.frmx"));

    TDokumentFormular f;
    TLayoutMeldung meldung;
    ASSERT_TRUE(DokumentFormularLaden(ordner, "Standard", f, meldung)) << meldung.Text;
    EXPECT_EQ(f.Modell.Objekte.size(), m.Objekte.size());
    // Only the placeholder with its two @ signs is kept, not the words around it.
    EXPECT_EQ(f.MAFelder[0].Feld, "@Menge@");
    EXPECT_EQ(f.MAFelder[0].Links, 100);
    // The right edge is the left one plus the object's width, 100 + 400.
    EXPECT_EQ(f.MAFelder[0].Rechts, 500);
    // The field "ohne" has no placeholder and takes no entry, so the next column follows directly
    // at index 1 and index 2 stays empty.
    EXPECT_EQ(f.MAFelder[1].Feld, "@Bezeichnung@");
    EXPECT_EQ(f.MAFelder[2].Feld, "");
    EXPECT_TRUE(f.BezeichnungImFormular);
    EXPECT_TRUE(f.LangtextErsetzt);
    EXPECT_FALSE(f.LangtextUnterdrueckt);
    EXPECT_EQ(f.LangtextTabOrder, 9);
    EXPECT_TRUE(f.PositionseditorNeuAufbauen);
    const std::vector<TFormularObjekt> vorher = f.Modell.Objekte;

    // Missing: the message with its path; the objects stay.
    f.PositionseditorNeuAufbauen = false;
    EXPECT_FALSE(DokumentFormularLaden(ordner, "Fehlt", f, meldung));
    EXPECT_EQ(meldung.Text, "Formular - " + ordner + "/Fehlt.frmx - existiert nicht.");
    EXPECT_EQ(f.Modell.Objekte, vorher);
    EXPECT_TRUE(f.PositionseditorNeuAufbauen);
    // A name leaving the folder counts as missing.
    EXPECT_FALSE(DokumentFormularLaden(ordner, "../Standard", f, meldung));
    EXPECT_EQ(f.Modell.Objekte, vorher);
    // Faulty: its message; no half-read mix.
    DateiSchreiben(dir.File("Kaputt.frmx"), LayoutText(AlleTypen(), "k.frmx").substr(0, 1500));
    EXPECT_FALSE(DokumentFormularLaden(ordner, "Kaputt", f, meldung));
    // The search text stops before the umlaut, so the comparison does not depend on how that
    // letter is encoded.
    EXPECT_NE(meldung.Text.find("ist fehlerhaft: kein g"), AnsiString::npos);
    EXPECT_EQ(f.Modell.Objekte, vorher);
    // Too big: refused before parsing.
    DateiSchreiben(dir.File("Gross.frmx"), std::string(5 * 1024 * 1024, ' '));
    EXPECT_FALSE(DokumentFormularLaden(ordner, "Gross", f, meldung));
    EXPECT_EQ(meldung.Text, "Formular - " + ordner + AnsiString("/Gross.frmx - ist fehlerhaft: Datei zu groß (Zeile 0)."_ansi));
    EXPECT_EQ(f.Modell.Objekte, vorher);

    // 22 columns: the 22nd gets no entry.
    TFormularModell spalten;
    for (int i = 0; i < 22; ++i) {
        spalten.Objekte.push_back(Objekt(otTextfeld, kMaterialposition, i));
        spalten.Objekte.back().Text = "@F" + std::to_string(i) + "@";
    }
    DateiSchreiben(dir.File("Spalten.frmx"), LayoutText(spalten, "Spalten.frmx"));
    ASSERT_TRUE(DokumentFormularLaden(ordner, "Spalten", f, meldung));
    // The table ends at index 20, which is 21 columns. The column left over is missing only there:
    // its object stays in the layout, as the count of 22 shows.
    EXPECT_EQ(f.MAFelder[20].Feld, "@F20@");
    EXPECT_EQ(f.Modell.Objekte.size(), 22u);
    // The same f held true from the first layout, so a new load has to clear the flag and not only
    // set it.
    EXPECT_FALSE(f.BezeichnungImFormular);

    // The kind of print decides the layout: 'N' has a fixed one whatever the other names are, 'M'
    // takes the last name given, 'R' the one in the middle.
    EXPECT_EQ(FormularNameFuerDruck('N', "Standard", "Mahnung1"), "Naka");
    EXPECT_EQ(FormularNameFuerDruck('M', "Standard", "Mahnung1"), "Mahnung1");
    EXPECT_EQ(FormularNameFuerDruck('R', "Standard", "Mahnung1"), "Standard");
}

// BereichErsetzen works on a layout file and takes from the editor's model only the objects of the
// area named. The file is written anew before each case, so no case builds on the result of
// another.
TEST(AreaReplacement, ReplacesInPlaceAppendsOrRefuses) {
    TempDir dir;
    TFormularModell ziel = AlleTypen();
    const AnsiString pfad = dir.File("Ziel.frmx");
    TFormularModell editor;
    editor.Objekte.push_back(Objekt(otTextfeld, kFuss, 91));
    editor.Objekte.push_back(Objekt(otTextfeld, kZwischensumme, 92));
    editor.Objekte.push_back(Objekt(otEllipse, kFuss, 93));
    TLayoutMeldung meldung;

    // With the area's lines: they are replaced where the first stood.
    DateiSchreiben(pfad, LayoutText(ziel, "Ziel.frmx"));
    ASSERT_EQ(BereichErsetzen(pfad, editor, kFuss, meldung), TErsetzStatus::Ersetzt) << meldung.Text;
    // The old objects 2 and 3 are those of the Fuss area. Editor objects 0 and 2 take their place,
    // while object 1 belongs to another area and is left out; what stood before and after keeps
    // its order.
    std::vector<TFormularObjekt> erwartet = {ziel.Objekte[0], ziel.Objekte[1], editor.Objekte[0], editor.Objekte[2],
                                             ziel.Objekte[4], ziel.Objekte[5], ziel.Objekte[6]};
    EXPECT_EQ(Lesen(DateiInhalt(pfad)).Objekte, erwartet);

    // Without them: appended before "</Objekte>".
    DateiSchreiben(pfad, LayoutText(ziel, "Ziel.frmx"));
    ASSERT_EQ(BereichErsetzen(pfad, editor, kZwischensumme, meldung), TErsetzStatus::Ersetzt);
    erwartet = ziel.Objekte;
    erwartet.push_back(editor.Objekte[1]);
    EXPECT_EQ(Lesen(DateiInhalt(pfad)).Objekte, erwartet);

    // Neither: the message, the file unchanged.
    const std::string fremd = "<x>\r\n</x>\r\n";
    DateiSchreiben(pfad, fremd);
    EXPECT_EQ(BereichErsetzen(pfad, editor, kFuss, meldung), TErsetzStatus::Fehler);
    EXPECT_EQ(meldung.Text, "Bereich konnte nicht ersetzt werden!");
    EXPECT_EQ(DateiInhalt(pfad), fremd);

    // Beyond the capacity: refused, unchanged.
    const AnsiString voll = LayoutText(VieleObjekte(511, 255), "Ziel.frmx");
    DateiSchreiben(pfad, voll);
    EXPECT_EQ(BereichErsetzen(pfad, editor, kFuss, meldung), TErsetzStatus::Fehler);
    EXPECT_EQ(meldung.Text, kZuVieleObjekte);
    // Compared inside EXPECT_TRUE, so a failure does not print two files of 511 objects.
    EXPECT_TRUE(DateiInhalt(pfad) == voll);
    // Uebergangen is a result of its own, apart from Fehler: nothing was replaced, but that does
    // not count as a failure.
    EXPECT_EQ(BereichErsetzen(dir.File("Ziel.txt"), editor, kFuss, meldung), TErsetzStatus::Uebergangen);
}

// A file size limit below what is written: writes fail with EFBIG (root
// ignores read-only folders, so a permission cannot make them fail).
class FileSizeLimit {
public:
    // The limit applies to the whole process, so an object of this class should live only around
    // the writes that are meant to fail.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &alt_);
        // By default SIGXFSZ ends the process at the first write beyond the limit. It has to be
        // ignored before the limit is lowered, so that write returns an error instead.
        altSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit neu = alt_;
        // Only the soft limit is lowered. A process without special rights cannot raise its hard
        // limit again, and the destructor would then be unable to restore the old state.
        neu.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &neu);
    }
    ~FileSizeLimit() {
        // The limit goes back first and the signal handling second, so at no point is the low
        // limit in force while the signal can end the process.
        setrlimit(RLIMIT_FSIZE, &alt_);
        std::signal(SIGXFSZ, altSignal_);
    }

private:
    rlimit alt_{};
    void (*altSignal_)(int) = nullptr;
};

// Saving and replacing an area both run into the size limit. Afterwards the old file has to be
// there unchanged, with no partly written file beside it.
TEST(LayoutWriter, AFailingWriteKeepsTheOldFile) {
    TempDir dir;
    const AnsiString pfad = dir.File("Alt.frmx");
    const AnsiString alt = LayoutText(AlleTypen(), "Alt.frmx");
    DateiSchreiben(pfad, alt);
    TFormularModell gross = VieleObjekte(400, 100);
    // Copied before saving, because LayoutSpeichern changes the model it is given.
    TFormularModell editor = gross;
    TLayoutMeldung meldung;
    {
        // 100 bytes above the old size: the old layout would still fit, the one with 400 objects
        // does not.
        const FileSizeLimit limit(alt.size() + 100);
        EXPECT_FALSE(LayoutSpeichern(gross, pfad, meldung));
        EXPECT_EQ(meldung.Caption, "Fehler ...");
        // rfind with position 0 tests whether the text starts this way. What follows is the cause
        // and is not compared.
        EXPECT_EQ(meldung.Text.rfind("Das Formular " + pfad + " konnte nicht gespeichert werden: ", 0), 0u);
        // The name is set only by a successful save, so a failed one leaves the model without it.
        EXPECT_EQ(gross.Name, "");
        EXPECT_EQ(BereichErsetzen(pfad, editor, kKopf1, meldung), TErsetzStatus::Fehler);
    }
    EXPECT_EQ(DateiInhalt(pfad), alt);
    size_t dateien = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++dateien;
    }
    // The one entry is the old layout itself, so neither writer has left a temporary file behind.
    EXPECT_EQ(dateien, 1u);
    // The same model and path succeed once the limit is gone, so nothing but the limit made the
    // first attempt fail.
    ASSERT_TRUE(LayoutSpeichern(gross, pfad, meldung));
    EXPECT_EQ(Lesen(DateiInhalt(pfad)).Objekte, gross.Objekte);
}

// A shared client folder where someone put a link at the layout's name, or
// in place of a folder on its way: every writer of the program's files
// there (the layout, an area replacement, a CSV export) refuses it with a
// message naming the link; the link and the file it points to stay as they
// were.
TEST(LayoutWriter, ALinkAtTheTargetOrOnItsWayIsRefusedAndNamed) {
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path daten = dir.path() / "Daten";
    // Lies beside the data folder and not in it, so a write through a link would end up outside.
    const fs::path aussen = dir.path() / "aussen";
    fs::create_directories(daten / "Mandant1");
    fs::create_directories(aussen);
    // Another user's layout (the area replacement reads it first).
    const std::string fremd = LayoutText(AlleTypen(), "Standard.frmx");
    DateiSchreiben((aussen / "Standard.frmx").string(), fremd);
    // This setting is not tied to an object and would stay in force for later tests, so it is
    // cleared at the end.
    rtl::SetDataFolder(daten.string());
    // link is where the symbolic link is created, zeigtAuf what it points to, and datei the path
    // handed to the writer.
    struct Ziel {
        fs::path link;
        fs::path zeigtAuf;
        fs::path datei;
    };
    // In the first case the link is the file itself. In the second it replaces the folder above,
    // so the last part of the path is no link and the writer has to look at each folder on the
    // way.
    const Ziel ziele[] = {
        {daten / "Mandant1" / "Standard.frmx", aussen / "Standard.frmx", daten / "Mandant1" / "Standard.frmx"},
        {daten / "Mandant1" / "Formulare", aussen, daten / "Mandant1" / "Formulare" / "Standard.frmx"},
    };
    using Schreiber = std::function<AnsiString(const AnsiString& pfad)>;
    // Each entry calls its writer, expects the failure in that writer's own form and returns the
    // message, so the loop can apply the same checks to all of them.
    const std::pair<const char*, Schreiber> schreiber[] = {
        {"LayoutSpeichern",
         [](const AnsiString& pfad) {
             TFormularModell m = AlleTypen();
             TLayoutMeldung meldung;
             EXPECT_FALSE(LayoutSpeichern(m, pfad, meldung));
             EXPECT_EQ(meldung.Text.rfind("Das Formular " + pfad + " konnte nicht gespeichert werden: ", 0), 0u);
             return meldung.Text;
         }},
        {"BereichErsetzen",
         [](const AnsiString& pfad) {
             TFormularModell m = AlleTypen();
             TLayoutMeldung meldung;
             EXPECT_EQ(BereichErsetzen(pfad, m, kKopf1, meldung), TErsetzStatus::Fehler);
             return meldung.Text;
         }},
        {"TCsvDatei",
         [](const AnsiString& pfad) {
             TCsvDatei csv;
             csv.Zeile({"Nummer", "Name"});
             AnsiString fehler;
             EXPECT_FALSE(csv.Schreiben(pfad, fehler));
             return fehler;
         }},
    };
    for (const auto& [wer, schreiben] : schreiber) {
        for (const Ziel& z : ziele) {
            SCOPED_TRACE(std::string(wer) + " " + z.link.string());
            // The link is created for each pair of writer and target and removed at the end of the
            // pass, so each starts from the same folders.
            fs::create_symlink(z.zeigtAuf, z.link);
            const AnsiString text = schreiben(z.datei.string());
            // The message has to name the link and not the file: in the second case that is the
            // folder Formulare, not the Standard.frmx below it.
            EXPECT_NE(text.find("\"" + z.link.string() + "\" ist ein symbolischer Link"), std::string::npos) << text;
            // Putting a new file in place by renaming would replace the link with a plain file,
            // and this read would then fail.
            EXPECT_EQ(fs::read_symlink(z.link), z.zeigtAuf);
            EXPECT_EQ(DateiInhalt((aussen / "Standard.frmx").string()), fremd);
            // Still one entry on either side: the foreign layout outside, the link in the client
            // folder. A temporary file left in either would make it two.
            EXPECT_EQ(std::distance(fs::directory_iterator(aussen), fs::directory_iterator()), 1);
            EXPECT_EQ(std::distance(fs::directory_iterator(daten / "Mandant1"), fs::directory_iterator()), 1);
            // remove deletes the link itself and not what it points to, so the outer folder is
            // there for the next pass.
            fs::remove(z.link);
        }
    }
    rtl::SetDataFolder({});
}

TEST(LayoutList, ListsLayoutsSortedWithoutDunningLayouts) {
    TempDir dir;
    // The names cover upper and lower case in the extension, a dunning layout, another file type,
    // a further extension behind .frmx, and the extension alone without a name.
    for (const char* name : {"Standard.frmx", "mahnung1.FRMX", "rechnung.frmx", "Angebot.FrMx", "notes.txt",
                             "Alt.frmx.bak", ".frmx"}) {
        DateiSchreiben(dir.File(name), "x");
    }
    // A folder with a matching name is not a layout and must not be listed.
    std::filesystem::create_directory(dir.path() / "Ordner.frmx");
    // Sorting ignores case: by byte values "Standard" would come before "rechnung". The extension
    // is cut off, and it is matched in any case, as "Angebot.FrMx" shows.
    EXPECT_EQ(FormularListe(dir.path().string()), (std::vector<AnsiString>{"Angebot", "rechnung", "Standard"}));
    TempDir leer;
    EXPECT_TRUE(FormularListe(leer.path().string()).empty());
    // A folder that does not exist gives an empty list like an empty one, not an exception.
    EXPECT_TRUE(FormularListe(leer.File("fehlt")).empty());
}

}  // namespace
