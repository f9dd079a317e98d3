/*
 * Builds small layout models in memory and reads or writes raw bytes on disk for the layout tests.
 * One helper makes a single object from a type, an area and an x value; the two model builders
 * stack such objects on the editor's defaults. Models are returned by value, so a test may change
 * its own without touching another's.
 */
#include "tests/app/print/layout_fixtures.h"

#include <fstream>
#include <iterator>

namespace print {

// GoogleTest finds this by argument-dependent lookup when an assertion prints an object, so it has
// to stay in namespace print.
void PrintTo(const TFormularObjekt& o, std::ostream* out) {
    *out << "{" << o.Bereich << " Typ " << o.Typ << " X " << o.X << " Y " << o.Y << " H " << o.Height << " W "
         << o.Width << " \"" << o.Text << "\" tab " << o.TabStop << "}";
}

}  // namespace print

namespace printtest {

using namespace print;

TFormularObjekt Objekt(int32_t typ, std::string_view bereich, int32_t x) {
    TFormularObjekt o;
    o.Bereich = AnsiString(bereich);
    o.Typ = typ;
    o.X = x;
    o.Y = 20;
    o.Height = 30;
    o.Width = 400;
    o.TabStop = -1;
    if (typ == otBild) {
        o.ImagePath = "C:\\Bilder\\logo.bmp";
    } else {
        o.LinienFarbe = 0x0000FF;
        o.FuellFarbe = 0xFFFFFF;
    }
    if (typ == otTextfeld) {
        o.Align = taRechts;
        // x doubles as a mark: x = 5 gives "Text 5", which tells objects apart.
        o.Text = "Text " + std::to_string(x);
        o.FontName = "Arial";
        o.FontStyle = 0;
        o.FontSize = 10;
    }
    return o;
}

TFormularModell AlleTypen() {
    TFormularModell m;
    m.Allgemein = EditorVorgaben();
    m.Allgemein.HoeheKopf1 = 1234;
    m.Allgemein.Querformat = false;
    m.Objekte.push_back(Objekt(otBild, kKopf1, 1));
    m.Objekte.push_back(Objekt(otRechteck, kKopf1, 2));
    m.Objekte.push_back(Objekt(otEllipse, kFuss, 3));
    m.Objekte.push_back(Objekt(otTextfeld, kFuss, 4));
    m.Objekte.push_back(Objekt(otTextfeld, kKopf2, 5));
    // back() is the object pushed just before, so this line must stay directly behind its
    // push_back.
    m.Objekte.back().FontStyle = fsBold | fsUnderline;
    m.Objekte.push_back(Objekt(otTextfeld, kEndtext, 6));
    m.Objekte.back().FontStyle = fsBold | fsItalic | fsUnderline | fsStrikeOut;
    m.Objekte.back().TabStop = 7;
    m.Objekte.push_back(Objekt(otRichtext, kVortext, 7));
    return m;
}

TFormularModell VieleObjekte(int count, int perBereich) {
    TFormularModell m;
    m.Allgemein = EditorVorgaben();
    // With perBereich 2, objects 0 and 1 go to the first area, 2 and 3 to the next; after
    // kBereichAnzahl - 1 areas it starts over. perBereich must not be 0.
    for (int i = 0; i < count; ++i) {
        // "Langtext" holds no objects in a file: skip it.
        size_t bereich = static_cast<size_t>(i / perBereich) % (kBereichAnzahl - 1);
        // Closes the gap: 4 stays 4, 5 becomes 6.
        if (bereich >= 5) ++bereich;
        m.Objekte.push_back(Objekt(otTextfeld, kBereiche[bereich], i));
    }
    return m;
}

void DateiSchreiben(const std::string& path, const std::string& bytes) {
    // Binary mode keeps "\r\n" and other bytes unchanged.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string DateiInhalt(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace printtest
