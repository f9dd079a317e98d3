// The layouts that come with the program: each is what the layout writer
// writes and what the layout editor opens and saves back unchanged; a
// client folder gets the missing ones and keeps its own; and each prints a
// sound page: every placeholder replaced, no text cut off at its field,
// what a business letter of its kind must show.

#include "app/print/shipped_layouts.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "app/print/document_layout.h"
#include "app/print/layout_reader.h"
#include "app/print/layout_writer.h"
#include "app/print/preview_renderer.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/qt_text.h"
#include "tests/app/print/layout_editor_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/recording_printer.h"

namespace print {
namespace {

namespace fs = std::filesystem;
using namespace rtl::literals;

// Reads in binary mode so that the comparisons see the bytes as stored, without any line-end
// translation. A file that cannot be opened gives an empty string, not an error.
std::string Lesen(const fs::path& datei) {
    std::ifstream in(datei, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sends each layout through the reader, the model and the writer into a file and expects the bytes
// it began with. A change to the writer's format therefore fails here until the shipped layouts
// are written anew.
TEST(ShippedLayouts, EachIsWhatTheLayoutWriterWrites) {
    testsupport::TempDir dir;
    // Pins the number of layouts, so that one added or lost by accident shows at once. The folder
    // test below counts on the same six.
    ASSERT_EQ(MitgelieferteFormulare().size(), 6u);
    for (const AnsiString& name : MitgelieferteFormulare()) {
        SCOPED_TRACE(name);
        const AnsiString bytes = MitgeliefertesFormular(name);
        ASSERT_FALSE(bytes.empty());
        // Each layout has to be readable in all three modes, though the print tests below use just
        // one mode for each.
        for (TLeseArt art : {TLeseArt::Editor, TLeseArt::Dokument, TLeseArt::Vorschau}) {
            ASSERT_EQ(LayoutLesen(bytes, name, art).Status, TLeseStatus::Gelesen);
        }
        // Saved as the editor saves (text frames derived again): the same
        // bytes, so the frames agree with the rich-text objects.
        TFormularModell modell = LayoutLesen(bytes, name, TLeseArt::Editor).Modell;
        TLayoutMeldung meldung;
        ASSERT_TRUE(LayoutSpeichern(modell, dir.File(name + ".frmx"), meldung)) << meldung.Text;
        EXPECT_EQ(Lesen(dir.File(name + ".frmx")), bytes);
    }
    // An unknown name gives empty bytes, which is why the loop above first asserts that they are
    // not empty. "Rechnung" is what the standard layout prints as a title, not the name of a
    // layout.
    EXPECT_TRUE(MitgeliefertesFormular("Rechnung").empty());
}

// The editor keeps its own order of the areas' objects; within each area
// and in the general block nothing changes.
TEST_F(LayoutEditorTest, AShippedLayoutOpensInTheEditorAndSavesBackUnchanged) {
    TLayoutMeldung meldung;
    // The editor opens its layouts from the fixture's folder, so the shipped ones have to be
    // written there first.
    ASSERT_TRUE(FormulareErgaenzen(dir.path().string(), meldung));
    for (const AnsiString& name : MitgelieferteFormulare()) {
        SCOPED_TRACE(name);
        Oeffnen(name + ".frmx");
        Bereich(4);
        // Every pass saves under the same name, so the copy is read back and compared before the
        // next layout takes its place.
        Speichern("Kopie");
        // Both sides are read into models in editor mode. Comparing bytes would fail here, because
        // the editor may write the areas' objects in another order.
        const TLeseErgebnis vorher = LayoutLesen(MitgeliefertesFormular(name), name, TLeseArt::Editor);
        const TLeseErgebnis nachher = LayoutDateiLesen(dir.File("Kopie.frmx"), TLeseArt::Editor);
        ASSERT_EQ(nachher.Status, TLeseStatus::Gelesen);
        EXPECT_EQ(nachher.Modell.Allgemein, vorher.Modell.Allgemein);
        for (std::string_view bereich : kBereiche) {
            // Picks the objects of one area and keeps their relative order. The comparison thus
            // covers the order within an area, but not the order of the areas among themselves.
            const auto objekte = [&](const TFormularModell& m) {
                std::vector<TFormularObjekt> o;
                for (const TFormularObjekt& x : m.Objekte)
                    if (x.Bereich == bereich) o.push_back(x);
                return o;
            };
            EXPECT_EQ(objekte(nachher.Modell), objekte(vorher.Modell)) << bereich;
        }
        // The loop sees only the areas named in kBereiche. The total catches an object that was
        // lost or added under any other area name.
        EXPECT_EQ(nachher.Modell.Objekte.size(), vorher.Modell.Objekte.size());
    }
}

TEST(ShippedLayouts, AFolderGetsTheMissingOnesAndKeepsItsOwn) {
    testsupport::TempDir dir;
    // The client's own "Standard" in another letter case, and its dunning
    // layout.
    std::ofstream(dir.File("STANDARD.FRMX"), std::ios::binary) << "eigenes";
    // Neither of the client's files holds a real layout, so overwriting one would show in its
    // content straight away.
    std::ofstream(dir.File("Mahnung.frmx"), std::ios::binary) << "eigene Mahnung";
    TLayoutMeldung meldung;
    std::vector<AnsiString> angelegt;
    ASSERT_TRUE(FormulareErgaenzen(dir.path().string(), meldung, &angelegt));
    // Of the six names, "Standard" and "Mahnung" are taken, which leaves these four. Their order
    // is checked as well.
    EXPECT_EQ(angelegt, (std::vector<AnsiString>{"Lieferschein", "Bargeld", "Naka", "Auswertung"}));
    EXPECT_EQ(Lesen(dir.File("STANDARD.FRMX")), "eigenes");
    EXPECT_EQ(Lesen(dir.File("Mahnung.frmx")), "eigene Mahnung");
    std::map<std::string, std::string> dateien;
    // Reads every entry of the folder: the client's two files and the four new ones make six, and
    // a leftover temporary file would make it seven.
    for (const auto& e : fs::directory_iterator(dir.path())) dateien[e.path().filename().string()] = Lesen(e.path());
    EXPECT_EQ(dateien.size(), 6u) << "no temporary file is left";
    // Where the file system tells upper from lower case, a second "Standard.frmx" could stand
    // beside the client's "STANDARD.FRMX", and the folder would hold two layouts of one name.
    EXPECT_FALSE(dateien.count("Standard.frmx"));
    EXPECT_EQ(dateien["Naka.frmx"], MitgeliefertesFormular("Naka"));

    // Emptied so that whatever it holds afterwards comes from the second call, which finds all six
    // names taken and must create nothing.
    angelegt.clear();
    ASSERT_TRUE(FormulareErgaenzen(dir.path().string(), meldung, &angelegt));
    EXPECT_TRUE(angelegt.empty());

    // A folder that is not there takes nothing, and says where and why.
    const std::string fehlt = (dir.path() / "fehlt").string();
    EXPECT_FALSE(FormulareErgaenzen(fehlt, meldung));
    EXPECT_EQ(meldung.Caption, "Fehler ...");
    // The match ends at the bracket after the first layout's name, so the reason given inside it
    // is not tied to a wording.
    EXPECT_NE(meldung.Text.find("Die Formulare konnten nicht im Ordner " + fehlt + " angelegt werden: Standard ("),
              std::string::npos)
        << meldung.Text;
}

// ---- Printed pages ----------------------------------------------------------------

TMandantDaten Holzwurm() {
    // No fax number is set. The test of the standard layout relies on this when it expects no text
    // that starts with "Fax".
    TMandantDaten m;
    m.Name1 = "Tischlerei Holzwurm GmbH";
    m.Strasse = "Werkstattweg 7";
    m.PLZ = "54321";
    m.Ort = "Holzhausen";
    m.Telefon = "05555 12345";
    m.EMail = "info@holzwurm.example";
    m.SteuerNr = "12/345/67890";
    m.UStID = "DE123456789";
    m.Bank = "Sparkasse Holzhausen";
    m.IBAN = "DE02 1203 0000 0000 2020 51";
    m.BIC = "BYLADEM1001";
    return m;
}

// Builds a row from pairs of column index and text. Columns that are not named stay empty, because
// the row starts value-initialised. An index has to be a valid column of the row. Column 10
// carries the row's kind in these tests, such as "MA" or "FT".
TPositionsZeile Zeile(std::initializer_list<std::pair<int, const char*>> zellen) {
    TPositionsZeile z{};
    for (const auto& [spalte, text] : zellen) z[static_cast<size_t>(spalte)] = text;
    return z;
}

// Takes amounts with a decimal comma, such as "74,70". A text that does not parse is recorded as a
// failure and the test goes on. ASSERT_TRUE cannot be used here, since it needs a function that
// returns void.
Currency Betrag(const char* text) {
    Currency c;
    EXPECT_TRUE(Currency::TryParse(text, c)) << text;
    return c;
}

// Keeps together what a document refers to while it is drawn: e.Formular points at formular, and
// the previews point Daten.Vorschau at werte. A Druck must therefore stay where it is once Laden
// has run, as a copy would still point into the first one. The tests fill zeilen before they hand
// it over as Positionen and leave it alone until the drawing is done.
struct Druck {
    TDokumentFormular formular;
    std::vector<TPositionsZeile> zeilen;
    TDokumentEingaben e;
    TVorschauWerte werte;
    report::PageSet seiten;
};

// The layout as the client folder holds it, read as its renderer reads it.
void Laden(Druck& d, const char* name, TLeseArt art) {
    // The folder lives only until this helper returns, so the layout has to be read completely
    // into d.formular before then.
    testsupport::TempDir dir;
    TLayoutMeldung meldung;
    // A failed ASSERT_ in a helper leaves the helper alone: the failure is recorded, and the
    // calling test runs on.
    ASSERT_TRUE(FormulareErgaenzen(dir.path().string(), meldung));
    ASSERT_TRUE(DokumentFormularLaden(dir.path().string(), name, d.formular, meldung, art)) << meldung.Text;
    d.e.Formular = &d.formular;
    d.e.RichtextSchrift = "Arial";
    d.e.RichtextGroesse = 10;
    // A reference into d.e, so these values are defaults that a test can override after Laden, as
    // the date-of-supply test does with Name2 and Asp.
    TPlatzhalterDaten& p = d.e.Daten;
    p.Mandant = Holzwurm();
    // \x95 is the bullet in Windows-1252. It is written as an escape because these strings hold
    // ANSI bytes, whatever the encoding of the source file.
    p.Absender = "Tischlerei Holzwurm GmbH \x95 Werkstattweg 7 \x95 54321 Holzhausen";
    p.Kundennummer = "10005";
    p.Name1 = "Stadt Musterstadt";
    p.Name2 = "Bauamt";
    p.Asp = "Frau Erika Beispiel";
    p.Strasse = "Rathausplatz 1";
    p.PLZ = "12345";
    p.Ort = "Musterstadt";
    p.ReNr = "1042";
    p.ReDat = "13.12.2026";
    p.Heute = rtl::EncodeDate(2026, 12, 13);
    // The index is the tax code: a row with "1" in column 7 is taxed at 19 %, one with "2" at 7 %.
    // Summen.Netto and Summen.Ust use the same index.
    p.Steuer[1] = Betrag("19");
    p.Steuer[2] = Betrag("7");
}

// Every text the pages draw (rich texts too), one entry a line.
std::vector<std::string> Texte(const report::PageSet& seiten) {
    // The texts are converted from Qt's Unicode to the ANSI bytes of the expected literals, where
    // for example "\x80" is the euro sign. The pages follow one another, so the result no longer
    // tells which page a text is on.
    std::vector<std::string> texte;
    for (int i = 0; i < seiten.PageCount(); ++i) {
        for (const QString& t : testsupport::PageTexts(seiten, i)) texte.push_back(ui::FromQt(t));
    }
    return texte;
}

// No text field is cut at its rectangle (a tenth of a millimetre for
// rounding) and none prints a placeholder.
void Sauber(const report::PageSet& seiten) {
    static const QRegularExpression platzhalter(QStringLiteral("@[A-Za-z0-9]+@"));
    for (int i = 0; i < seiten.PageCount(); ++i) {
        for (const report::PageOp& op : seiten.GetPage(i).ops) {
            const auto* t = std::get_if<report::TextOp>(&op);
            // Drawing operations other than text have no text to measure and are passed over.
            if (!t) continue;
            // A text operation records only its top left corner, so the right and bottom edges
            // come from measuring the text in its own font.
            const double rechts = static_cast<double>(t->x) + report::TextWidth(t->font, t->text);
            const double unten = static_cast<double>(t->y) + report::TextLineHeight(t->font);
            // Checks the left, right and bottom edges against the clip rectangle with one unit of
            // tolerance. With a clip that ends at 1000, a text at 800 that is 201 wide ends at
            // 1001 and passes, while one 202 wide fails. EXPECT lets a single run report every
            // text that does not fit.
            EXPECT_TRUE(t->x >= t->clip.left - 1 && rechts <= static_cast<double>(t->clip.right) + 1 &&
                        unten <= static_cast<double>(t->clip.bottom) + 1)
                << "page " << i + 1 << ": " << t->text.toStdString() << " at " << t->x << "," << t->y << " to "
                << rechts << "," << unten << " in " << t->clip.left << "," << t->clip.top << " - " << t->clip.right
                << "," << t->clip.bottom;
            EXPECT_FALSE(t->text.contains(platzhalter)) << "page " << i + 1 << ": " << t->text.toStdString();
        }
    }
}

// Each expected string must equal one drawn text as a whole, so a part of a longer text does not
// count. Order and number of occurrences are not checked, and one drawn text can satisfy several
// equal expectations.
void Enthaelt(const std::vector<std::string>& texte, std::initializer_list<std::string> erwartet) {
    for (const std::string& e : erwartet) {
        EXPECT_NE(std::find(texte.begin(), texte.end(), e), texte.end()) << "missing: " << e;
    }
}

// Page 1 as a picture beside the test's screenshots, to be looked at.
void Bild(const report::PageSet& seiten, const char* name) {
    // Placed beside the test program, so the pictures outlast the run, unlike the temporary
    // folders.
    const QString ordner = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(ordner);
    // save() returns false when the folder could not be created or written, so the result of
    // mkpath needs no check of its own.
    EXPECT_TRUE(seiten.RenderImage(0, 100).save(ordner + QStringLiteral("/layout-") + QString::fromLatin1(name) +
                                                QStringLiteral(".png")));
}

TEST(ShippedLayouts, StandardPrintsAnInvoiceAsABusinessLetter) {
    Druck d;
    Laden(d, "Standard", TLeseArt::Dokument);
    // The rows cover an article with a long text and a number, a pure text row "FT" that fills
    // just column 8, and a row with a discount. 3 x 24,90 gives 74,70, and 2 x 65,00 less 10 %
    // gives 117,00.
    d.zeilen = {
        Zeile({{0, "1"}, {1, "Eichenbrett 200 x 20 cm, gehobelt"}, {2, "3"}, {3, "Stk"}, {4, "24,90"}, {6, "74,70"},
               {7, "1"}, {8, "Eiche massiv, astfrei"}, {9, "4711"}, {10, "MA"}}),
        Zeile({{8, "Die Lieferung erfolgt frei Baustelle."}, {10, "FT"}}),
        Zeile({{0, "2"}, {1, "Montagearbeiten"}, {2, "2"}, {3, "Std"}, {4, "65,00"}, {5, "10"}, {6, "117,00"},
               {7, "2"}, {10, "MA"}}),
    };
    TPlatzhalterDaten& p = d.e.Daten;
    p.Positionen = d.zeilen;
    // The sums are supplied here and have to agree with the rows: 19 % of 74,70 is 14,19 and 7 %
    // of 117,00 is 8,19. The net sum is 74,70 + 117,00 = 191,70, and with both taxes 214,08.
    TDruckSummen& s = p.Summen;
    s.Netto[1] = Betrag("74,70");
    s.Ust[1] = Betrag("14,19");
    s.Netto[2] = Betrag("117,00");
    s.Ust[2] = Betrag("8,19");
    s.GesNettoOR = s.GesNetto = Betrag("191,70");
    s.GesBrutto = Betrag("214,08");
    d.e.Vortext = "Sehr geehrte Damen und Herren,";
    d.e.ZBKurz = "14 Tage";
    d.e.Zahlungsbedingungen = "Zahlbar innerhalb von 14 Tagen ohne Abzug.";
    // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
    // and the "e" of "en" is one.
    d.e.Endtext = "Mit freundlichen Gr\xFC\xDF" "en";
    // The renderer records into d.seiten, which the checks read after the drawing.
    TDokumentRenderer r(d.seiten);
    ASSERT_TRUE(r.DokumentZeichnen(d.e));
    ASSERT_EQ(d.seiten.PageCount(), 1);
    Sauber(d.seiten);
    // Each string is one drawn text, so label and value appear apart where the layout has separate
    // fields ("Kundennummer:" and "10005") and together where one field joins them ("12345
    // Musterstadt").
    Enthaelt(Texte(d.seiten),
             {"Tischlerei Holzwurm GmbH", "Werkstattweg 7", "54321 Holzhausen", "Telefon 05555 12345",
              "Tischlerei Holzwurm GmbH \x95 Werkstattweg 7 \x95 54321 Holzhausen", "Stadt Musterstadt", "Bauamt",
              "Frau Erika Beispiel", "Rathausplatz 1", "12345 Musterstadt", "Kundennummer:", "10005", "Datum:",
              "13.12.2026", "Rechnung Nr. 1042", "Pos.", "Bezeichnung", "Menge", "Einzelpreis \x80", "Gesamt \x80",
              "Eichenbrett 200 x 20 cm, gehobelt", "Eiche massiv, astfrei", "24,90", "74,70",
              "Die Lieferung erfolgt frei Baustelle.", "Montagearbeiten", "Std", "65,00", "10", "117,00",
              "Nettobetrag", "191,70 \x80", "zzgl. 19 % USt. (USt 1) auf 74,70 \x80", "14,19 \x80",
              "zzgl. 7 % USt. (USt 2) auf 117,00 \x80", "8,19 \x80", "Gesamtbetrag", "214,08 \x80",
              "Zahlbar innerhalb von 14 Tagen ohne Abzug.", "Sehr geehrte Damen und Herren,",
              "Steuer-Nr. 12/345/67890", "USt-IdNr. DE123456789", "Sparkasse Holzhausen",
              "IBAN DE02 1203 0000 0000 2020 51", "BIC BYLADEM1001"});
    Bild(d.seiten, "Standard");

    // Without the client's telephone and fax their labels do not print.
    const std::vector<std::string> texte = Texte(d.seiten);
    // rfind with position 0 tests for a prefix, so a label that is followed by a blank or a colon
    // would be counted too.
    EXPECT_EQ(std::count_if(texte.begin(), texte.end(), [](const std::string& t) { return t.rfind("Fax", 0) == 0; }),
              0);
}

// The top of each text a page draws, by its text.
std::map<std::string, int64_t> Oben(const report::PageSet& seiten, int seite) {
    // When a text is drawn more than once, the top of the last one stays in the map. Look up only
    // texts that occur once on the page.
    std::map<std::string, int64_t> oben;
    for (const report::PageOp& op : seiten.GetPage(seite).ops)
        if (const auto* t = std::get_if<report::TextOp>(&op)) oben[ui::FromQt(t->text)] = t->y;
    return oben;
}

// The invoice states its date of supply beside its title; an address
// without Name2 or contact person has no empty line.
TEST(ShippedLayouts, StandardStatesTheDateOfSupplyAndPrintsTheAddressWithoutGaps) {
    // A date of 0 means not set. A single date gives the date sentence, a range gives the period,
    // and an invoice with neither says that the date of supply is the invoice date. The last case,
    // an offer ('A'), must print none of them.
    const struct {
        char art;
        rtl::TDateTime leistung, von, bis;
        const char* text;
    } faelle[] = {
        {'R', rtl::EncodeDate(2026, 12, 15), 0, 0, "Leistungsdatum: 15.12.2026"},
        {'R', 0, rtl::EncodeDate(2026, 11, 1), rtl::EncodeDate(2026, 11, 30),
         "Leistungszeitraum: 01.11.2026 bis 30.11.2026"},
        {'R', 0, 0, 0, "Leistungsdatum entspricht Rechnungsdatum"},
        {'A', 0, 0, 0, nullptr},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.text ? f.text : "Angebot");
        Druck d;
        Laden(d, "Standard", TLeseArt::Dokument);
        d.zeilen = {Zeile({{0, "1"}, {1, "Montage"}, {2, "1"}, {3, "Std"}, {4, "65,00"}, {6, "65,00"}, {7, "1"},
                           {10, "MA"}})};
        TPlatzhalterDaten& p = d.e.Daten;
        p.DokArt = f.art;
        p.Leistungsdatum = f.leistung;
        p.RechnungszeitraumVon = f.von;
        p.RechnungszeitraumBis = f.bis;
        // Laden has filled both fields, so they are emptied here to leave two gaps in the address
        // block that the layout has to close.
        p.Name2.clear();
        p.Asp.clear();
        p.Positionen = d.zeilen;
        // One hour at 65,00 with 19 % tax: 12,35 tax and 77,35 in total.
        p.Summen.Netto[1] = p.Summen.GesNetto = p.Summen.GesNettoOR = Betrag("65");
        p.Summen.Ust[1] = Betrag("12,35");
        p.Summen.GesBrutto = Betrag("77,35");
        TDokumentRenderer r(d.seiten);
        ASSERT_TRUE(r.DokumentZeichnen(d.e));
        Sauber(d.seiten);
        const std::vector<std::string> texte = Texte(d.seiten);
        // Counts the texts that start with either word and expects one where the case's sentence
        // starts with it, otherwise none. For the range this means no "Leistungsdatum" and one
        // "Leistungszeitraum"; for the offer both counts are 0.
        for (const char* satz : {"Leistungsdatum", "Leistungszeitraum"}) {
            const auto n = std::count_if(texte.begin(), texte.end(),
                                         [&](const std::string& t) { return t.rfind(satz, 0) == 0; });
            EXPECT_EQ(n, f.text != nullptr && std::string(f.text).rfind(satz, 0) == 0 ? 1 : 0) << satz;
        }
        if (f.text) Enthaelt(texte, {f.text});
        // The address's lines one below the other (a tenth of a millimetre
        // for rounding).
        const std::map<std::string, int64_t> oben = Oben(d.seiten, 0);
        // Asserted first, because at() throws when a text is missing, which would end the test
        // without saying which one.
        ASSERT_TRUE(oben.count("Stadt Musterstadt") && oben.count("Rathausplatz 1") && oben.count("12345 Musterstadt"));
        // The step from street to town is the height of one address line, and the step from name
        // to street has to equal it. If the two emptied lines kept their places, the name would
        // stand three lines above the street.
        const int64_t zeile = oben.at("12345 Musterstadt") - oben.at("Rathausplatz 1");
        EXPECT_GT(zeile, 0);
        EXPECT_NEAR(oben.at("Rathausplatz 1") - oben.at("Stadt Musterstadt"), zeile, 1);
        // One picture is enough, so only the case with a single date of supply saves it.
        if (f.art == 'R' && f.leistung != 0) Bild(d.seiten, "Standard-Leistungsdatum");
    }
}

TEST(ShippedLayouts, AnInvoiceOverSeveralPagesCarriesItsSumOver) {
    Druck d;
    Laden(d, "Standard", TLeseArt::Dokument);
    Currency summe;
    // 60 rows of 10,00 make 600,00 net, enough to run on to a second page. 19 % of that is 114,00,
    // which gives the 714,00 expected at the end.
    for (int i = 1; i <= 60; ++i) {
        const std::string n = std::to_string(i);
        TPositionsZeile z{};
        z[0] = n;
        z[1] = "Artikel " + n;
        z[2] = "1";
        z[3] = "Stk";
        z[4] = "10,00";
        z[6] = "10,00";
        z[7] = "1";
        z[10] = "MA";
        d.zeilen.push_back(z);
        summe += Betrag("10");
    }
    TPlatzhalterDaten& p = d.e.Daten;
    // The rows are handed over after the last push_back: before that, rows would be missing, and
    // the growing vector can move its storage.
    p.Positionen = d.zeilen;
    p.Summen.Netto[1] = p.Summen.GesNetto = p.Summen.GesNettoOR = summe;
    p.Summen.Ust[1] = Betrag("114");
    p.Summen.GesBrutto = Betrag("714");
    TDokumentRenderer r(d.seiten);
    ASSERT_TRUE(r.DokumentZeichnen(d.e));
    ASSERT_EQ(d.seiten.PageCount(), 2);
    Sauber(d.seiten);
    const QStringList seite1 = testsupport::PageTexts(d.seiten, 0);
    const QStringList seite2 = testsupport::PageTexts(d.seiten, 1);
    // Only the start of the carry-over line is checked, since its amount depends on how many rows
    // fit on page 1.
    EXPECT_TRUE(std::any_of(seite1.begin(), seite1.end(), [](const QString& t) { return t.startsWith(QStringLiteral("Übertrag: ")); }));
    // Page 2 has its own head, which joins the number and the date in one text, where page 1
    // prints the title "Rechnung Nr. 1042" by itself.
    EXPECT_TRUE(seite2.contains(QStringLiteral("Rechnung Nr. 1042 vom 13.12.2026")));
    EXPECT_TRUE(seite2.contains(QStringLiteral("Seite 2")));
    EXPECT_EQ(seite2.count(QStringLiteral("Bezeichnung")), 1) << "the column headings repeat";
    // These texts are compared as Qt strings, so the euro sign stands as itself and not as the
    // ANSI byte "\x80".
    EXPECT_TRUE(seite2.contains(QStringLiteral("714,00 €")));
}

TEST(ShippedLayouts, TheDeliveryNoteShowsNoPrices) {
    Druck d;
    Laden(d, "Lieferschein", TLeseArt::Dokument);
    // The row and the sums carry prices on purpose: if they do not appear, the layout has left
    // them out, not the data.
    d.zeilen = {Zeile({{0, "1"}, {1, "Eichenbrett"}, {2, "3"}, {3, "Stk"}, {4, "24,90"}, {6, "74,70"}, {7, "1"},
                       {9, "4711"}, {10, "MA"}})};
    TPlatzhalterDaten& p = d.e.Daten;
    p.DokArt = 'L';
    p.Positionen = d.zeilen;
    p.Summen.Netto[1] = p.Summen.GesNetto = Betrag("74,70");
    p.Summen.GesBrutto = Betrag("88,89");
    // Payment terms are supplied as well, so the check below also shows that the delivery note
    // leaves them out.
    d.e.ZBKurz = "14 Tage";
    d.e.Zahlungsbedingungen = "Zahlbar sofort.";
    TDokumentRenderer r(d.seiten);
    ASSERT_TRUE(r.DokumentZeichnen(d.e));
    Sauber(d.seiten);
    const std::vector<std::string> texte = Texte(d.seiten);
    Enthaelt(texte, {"Lieferschein Nr. 1042", "4711", "Eichenbrett", "3", "Stk", "Datum, Unterschrift",
                     "IBAN DE02 1203 0000 0000 2020 51"});
    // Looks for the unit price, the row total, the gross sum in the form a sum field prints it,
    // and the payment terms. None of them may be a text of its own on the page.
    for (const char* preis : {"24,90", "74,70", "88,89 \x80", "Zahlbar sofort."})
        EXPECT_EQ(std::find(texte.begin(), texte.end(), preis), texte.end()) << preis;
    Bild(d.seiten, "Lieferschein");
}

// The dunning run's rows: 0 invoice date, 1 due date, 2 number, 3 gross,
// 4 paid, 5 open, 6 days overdue, 7 interest, 8 level, 9 fee, 11 order.
TEST(ShippedLayouts, TheDunningLetterListsTheInvoicesWithInterestAndFee) {
    Druck d;
    Laden(d, "Mahnung", TLeseArt::Vorschau);
    // 1.190,00 gross less 190,00 paid leaves 1000,00 open. That cell is given without a thousands
    // separator and must print as "1.000,00". In the sum row "ZS", columns 7 to 9 hold the totals
    // of open amount, interest and fee, which differs from their use in an "MA" row.
    d.zeilen = {Zeile({{0, "01.03.2026"}, {1, "15.03.2026"}, {2, "1001"}, {3, "1.190,00"}, {4, "190,00"},
                       {5, "1000,00"}, {6, "36"}, {7, "5,00"}, {8, "0"}, {9, "2,50"}, {10, "MA"}}),
                Zeile({{7, "1000,00"}, {8, "5,00"}, {9, "2,50"}, {10, "ZS"}})};
    TPlatzhalterDaten& p = d.e.Daten;
    p.DokArt = 'M';
    p.Positionen = d.zeilen;
    // In order: open amounts, interest, fees and the amount to pay, 1000 + 5 + 2,50 = 1007,50.
    p.Mahnsummen = {Betrag("1000"), Betrag("5"), Betrag("2,5"), Betrag("1007,5")};
    d.e.Vortext = "Zahlungserinnerung";
    // The placeholder stands inside a rich text and must be replaced there too, by the formatted
    // total "1.007,50". The literal is split after \xFC because the "b" that follows would be read
    // as a hex digit.
    d.e.Endtext = "Bitte \xFC" "berweisen Sie @SummeMahnung@ \x80.";
    // The preview data is linked even though this letter leaves werte at its defaults. It is only
    // a pointer, so werte has to outlive the drawing.
    p.Vorschau = &d.werte;
    TVorschauRenderer r(d.seiten);
    ASSERT_TRUE(r.DokumentZeichnen(d.e));
    Sauber(d.seiten);
    Enthaelt(Texte(d.seiten),
             {"Stadt Musterstadt", "Rechnung", "vom", "f\xE4llig am", "offen \x80", "1001", "01.03.2026",
              "15.03.2026", "1.190,00", "1.000,00", "36", "5,00", "2,50", "Summe", "Offene Rechnungsbetr\xE4ge",
              "1.000,00 \x80", "Verzugszinsen", "Mahngeb\xFChren", "Zu zahlender Betrag", "1.007,50 \x80",
              "Zahlungserinnerung", "Bitte \xFC" "berweisen Sie 1.007,50 \x80."});
    Bild(d.seiten, "Mahnung");
}

// Each block has its own Druck, so pages, rows and preview values of one document cannot reach the
// next.
TEST(ShippedLayouts, CashCountCostComparisonAndEvaluationPrintTheirValues) {
    {
        Druck d;
        Laden(d, "Bargeld", TLeseArt::Vorschau);
        d.e.Daten.DokArt = 'Z';
        d.werte.Anzahl[3] = "2";   // 50 euro
        d.werte.Anzahl[7] = "3";   // 2 euro
        d.werte.Anzahl[14] = "7";  // 1 cent
        // The three sums are notes, coins and both together: 2 x 50 is 100,00, 3 x 2 plus 7 x 0,01
        // is 6,07, and the total is 106,07. The products for each kind, such as "6,00" and "0,07",
        // are not supplied and have to come from the counts.
        d.werte.Bargeldsummen = {Betrag("100"), Betrag("6,07"), Betrag("106,07")};
        d.e.Daten.Vorschau = &d.werte;
        TVorschauRenderer r(d.seiten);
        ASSERT_TRUE(r.DokumentZeichnen(d.e));
        ASSERT_EQ(d.seiten.PageCount(), 1);
        Sauber(d.seiten);
        Enthaelt(Texte(d.seiten), {"Kassenz\xE4hlprotokoll", "50,00 \x80", "2", "100,00 \x80", "3", "6,00 \x80",
                                   "7", "0,07 \x80", "Summe Scheine", "Summe M\xFCnzen", "6,07 \x80",
                                   "Kassenbestand", "106,07 \x80"});
        Bild(d.seiten, "Bargeld");
    }
    {
        Druck d;
        Laden(d, "Naka", TLeseArt::Vorschau);
        d.zeilen = {Zeile({{0, "0"}, {1, "Material"}, {2, "1"}, {3, "10"}, {4, "250,00"}, {5, "0"}, {6, "250,00"},
                           {7, "1"}, {10, "MA"}})};
        d.e.Daten.DokArt = 'N';
        d.e.Daten.AktProjektnummer = 7;
        d.e.Daten.Positionen = d.zeilen;
        d.werte.SummeKosten = Betrag("250");
        // Only costs and invoices are supplied. The "150,00 \x80" expected below is their
        // difference, 400 - 250, which is worked out while printing.
        d.werte.SummeRechnungen = Betrag("400");
        d.e.Daten.Vorschau = &d.werte;
        TVorschauRenderer r(d.seiten);
        ASSERT_TRUE(r.DokumentZeichnen(d.e));
        Sauber(d.seiten);
        Enthaelt(Texte(d.seiten), {"Nachkalkulation", "7", "10", "Material", "250,00", "Kosten", "250,00 \x80",
                                   "Rechnungen", "400,00 \x80", "150,00 \x80"});
        Bild(d.seiten, "Naka");
    }
    {
        Druck d;
        Laden(d, "Auswertung", TLeseArt::Vorschau);
        // As in the dunning letter, the amount comes without a thousands separator and is expected
        // as "1.000,00".
        d.zeilen = {Zeile({{0, "1"}, {1, "Erl\xF6se 19 %"}, {6, "1000,00"}, {10, "MA"}})};
        d.e.Daten.DokArt = 'F';
        // Both dates have to appear in the one period line, formatted as day, month and year.
        d.e.Daten.DruckDatumVon = rtl::EncodeDate(2026, 1, 1);
        d.e.Daten.DruckDatumBis = rtl::EncodeDate(2026, 12, 31);
        d.e.Daten.Positionen = d.zeilen;
        d.e.Daten.Vorschau = &d.werte;
        TVorschauRenderer r(d.seiten);
        ASSERT_TRUE(r.DokumentZeichnen(d.e));
        Sauber(d.seiten);
        Enthaelt(Texte(d.seiten), {"Auswertung", "Zeitraum: 01.01.2026 bis 31.12.2026", "Erl\xF6se 19 %", "1.000,00"});
    }
}

}  // namespace
}  // namespace print
