/*
 * Turns the XML bytes of a layout into a TFormularModell or into a message that says why it
 * failed. LayoutDateiLesen loads the file and hands its bytes to LayoutLesen, which runs Parsen
 * and is the one place that catches Abbruch, so the helpers below it simply throw at the first
 * fault. The general block is lenient and falls back to defaults, while an object with a missing
 * or non-numeric attribute refuses the whole file. The read kind selects the defaults and decides
 * whether the text frames are derived from the objects.
 */
#include "app/print/layout_reader.h"

#include <fstream>
#include <map>
#include <system_error>

#include <QByteArray>
#include <QXmlStreamReader>

#include "app/print/layout_file.h"
#include "engine/storage/os_path.h"
#include "platform/rtl/ansi_literal.h"

namespace print {

using namespace rtl::literals;

// The numbers in the text repeat kMaxObjekte and kMaxObjekteJeBereich and must change with them.
const std::string_view kZuVieleObjekte = "Das Formular hat zu viele Objekte (höchstens 511, je Bereich 255)."_ansi;

namespace {

// A reader stops at the first fault: its reason and line.
struct Abbruch {
    AnsiString Grund;
    // -1 marks a fault of the layout as a whole: LayoutLesen then shows the reason alone, without
    // path and line.
    int64_t Zeile;
};

// Accepts an optional sign and ASCII digits, nothing else: no blanks, no empty text, no lone sign.
// On failure wert keeps its old value.
bool GanzzahlLesen(QStringView text, int32_t& wert) {
    qsizetype i = 0;
    bool negativ = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negativ = text[i] == u'-';
        ++i;
    }
    if (i == text.size()) return false;
    int64_t betrag = 0;
    for (; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        if (ch < u'0' || ch > u'9') return false;
        betrag = betrag * 10 + (ch - u'0');
        // Stopping one above INT32_MAX keeps the int64 from overflowing on long digit strings, yet
        // lets 2147483648 through for the negative case. The range check after the sign is applied
        // then accepts -2147483648 and refuses +2147483648.
        if (betrag > int64_t{INT32_MAX} + 1) return false;
    }
    if (negativ) betrag = -betrag;
    if (betrag > INT32_MAX || betrag < INT32_MIN) return false;
    wert = static_cast<int32_t>(betrag);
    return true;
}

class ObjektLeser {
public:
    // Keeps only a reference to the attributes, so they must outlive the reader object. The
    // temporary passed by ObjekteLesen lives until ObjektLesen has returned.
    ObjektLeser(const QXmlStreamAttributes& attribute, int64_t zeile) : attribute_(attribute), zeile_(zeile) {}

    int32_t Zahl(QLatin1StringView name) const {
        int32_t wert = 0;
        if (!GanzzahlLesen(Wert(name), wert)) {
            throw Abbruch{"Attribut " + AnsiString(name.data(), name.size()) + " ist keine Zahl", zeile_};
        }
        return wert;
    }
    // A text that is too long is cut to the field's limit, whereas a missing attribute is a fault.
    AnsiString Text(QLatin1StringView name, size_t max) const { return Gekuerzt(AnsiAusXml(Wert(name)), max); }

private:
    QStringView Wert(QLatin1StringView name) const {
        if (!attribute_.hasAttribute(name)) {
            throw Abbruch{"Attribut " + AnsiString(name.data(), name.size()) + " fehlt", zeile_};
        }
        return attribute_.value(name);
    }

    const QXmlStreamAttributes& attribute_;
    int64_t zeile_;
};

TFormularObjekt ObjektLesen(const QXmlStreamAttributes& attribute, int64_t zeile) {
    const ObjektLeser a(attribute, zeile);
    TFormularObjekt o;
    o.Typ = a.Zahl(QLatin1StringView("Typ"));
    o.Bereich = a.Text(QLatin1StringView("Bereich"), kBereichMax);
    o.X = a.Zahl(QLatin1StringView("X"));
    o.Y = a.Zahl(QLatin1StringView("Y"));
    o.Height = a.Zahl(QLatin1StringView("Height"));
    o.Width = a.Zahl(QLatin1StringView("Width"));
    o.TabStop = a.Zahl(QLatin1StringView("TabStop"));
    // Attributes are demanded only where the type uses them. An image needs ImagePath but no
    // colours, and every type other than a text field leaves the font fields and Align at their
    // defaults.
    if (o.Typ != otBild) {
        o.LinienFarbe = a.Zahl(QLatin1StringView("LinienFarbe"));
        o.FuellFarbe = a.Zahl(QLatin1StringView("FuellFarbe"));
    } else {
        o.ImagePath = a.Text(QLatin1StringView("ImagePath"), kImagePathMax);
    }
    if (o.Typ == otTextfeld) {
        o.Align = a.Zahl(QLatin1StringView("Align"));
        o.Text = a.Text(QLatin1StringView("Text"), kTextMax);
        o.FontName = a.Text(QLatin1StringView("FontName"), kFontNameMax);
        // The style is a text to be converted to bits, not a stored string, so it is not cut.
        o.FontStyle = FontStyleAusText(a.Text(QLatin1StringView("FontStyle"), SIZE_MAX));
        o.FontSize = a.Zahl(QLatin1StringView("FontSize"));
    }
    // Renaming has to come before the capacity check, which counts by name: 200 objects in
    // "Summenblock" and 100 in "Nettosumme" make 300 in one area, and the file is refused.
    if (o.Bereich == kSummenblock) o.Bereich = AnsiString(kNettosumme);
    return o;
}

void AllgemeinLesen(QXmlStreamReader& xml, TLeseArt art, TFormularAllgemein& allgemein) {
    // The first element of each name counts, as a lookup by name finds it.
    std::map<QString, QString> elemente;
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        // Without IncludeChildElements a nested element would raise a parser error; this way its
        // text is merely joined in. The call also moves the reader to the element's end, ready for
        // the next sibling.
        QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        elemente.try_emplace(name, std::move(text));
    }
    const bool editor = art == TLeseArt::Editor;
    for (const TAllgemeinSlot& slot : kAllgemeinSlotTabelle) {
        const auto it = elemente.find(QString::fromLatin1(slot.Element.data(), slot.Element.size()));
        if (slot.Feld == nullptr) {
            // Landscape is the fallback: a missing element or any text other than exactly
            // "poPortrait" gives true.
            allgemein.Querformat = it == elemente.end() || it->second != u"poPortrait";
            continue;
        }
        int32_t wert = editor ? slot.EditorVorgabe : slot.DokumentVorgabe;
        if (it != elemente.end() && !GanzzahlLesen(it->second, wert)) {
            wert = editor ? slot.EditorVorgabe : slot.DokumentVorgabe;
        }
        allgemein.*slot.Feld = wert;
    }
}

void ObjekteLesen(QXmlStreamReader& xml, std::vector<TFormularObjekt>& objekte) {
    while (xml.readNextStartElement()) {
        // Beyond the capacity the file is refused anyway: stop collecting
        // (the rest is still parsed for well-formedness).
        if (objekte.size() <= static_cast<size_t>(kMaxObjekte)) {
            objekte.push_back(ObjektLesen(xml.attributes(), xml.lineNumber()));
        }
        // Moves past the object's end tag; otherwise the loop would take a child element for the
        // next object.
        xml.skipCurrentElement();
    }
}

// The whole parse; throws Abbruch.
TFormularModell Parsen(std::string_view bytes, TLeseArt art) {
    // fromRawData does not copy, so bytes must stay valid until the parse is over.
    QXmlStreamReader xml(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    TFormularModell modell;
    // These defaults stand when the file has no "Allgemein" element at all.
    modell.Allgemein = art == TLeseArt::Editor ? EditorVorgaben() : DokumentVorgaben();
    bool allgemeinGelesen = false;
    bool objekteGelesen = false;
    // The reader does not throw by itself, so this turns its error state into an Abbruch. It has
    // to run after each advance, since a DTD shows only as the current token.
    auto pruefen = [&xml] {
        if (xml.hasError() || xml.tokenType() == QXmlStreamReader::DTD) {
            throw Abbruch{AnsiString("kein gültiges XML"_ansi), xml.lineNumber()};
        }
    };
    // Up to the document element: a DOCTYPE is refused, so no entity is ever
    // declared, expanded or fetched.
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::StartElement) pruefen();
    pruefen();
    if (xml.tokenType() != QXmlStreamReader::StartElement) throw Abbruch{AnsiString("kein gültiges XML"_ansi), xml.lineNumber()};
    // The name of the document element is not checked. Of its children the first "Allgemein" and
    // the first "Objekte" count, in either order; repeats and unknown elements are skipped.
    while (xml.readNextStartElement()) {
        if (!allgemeinGelesen && xml.name() == u"Allgemein") {
            allgemeinGelesen = true;
            AllgemeinLesen(xml, art, modell.Allgemein);
        } else if (!objekteGelesen && xml.name() == u"Objekte") {
            objekteGelesen = true;
            ObjekteLesen(xml, modell.Objekte);
        } else {
            xml.skipCurrentElement();
        }
        pruefen();
    }
    // Reads on to the end of the input, so that broken or extra content after the document element
    // also refuses the file.
    while (!xml.atEnd()) {
        xml.readNext();
        pruefen();
    }
    // atEnd is also true after an error, in which case the loop above may not run at all; this
    // call catches that.
    pruefen();
    if (!ObjekteInKapazitaet(modell.Objekte)) throw Abbruch{AnsiString(kZuVieleObjekte), -1};
    // The editor keeps the frame values as the file gives them. For other kinds the rich-text
    // objects win, and an area without one keeps the value from the file.
    if (art != TLeseArt::Editor) TextrahmenAbleiten(modell.Objekte, modell.Allgemein, false);
    return modell;
}

}  // namespace

TLayoutMeldung FehlerhaftMeldung(const AnsiString& pfad, std::string_view grund, int64_t zeile) {
    return {AnsiString(kFehlerCaption), "Formular - " + pfad + " - ist fehlerhaft: " + AnsiString(grund) +
                                            " (Zeile " + std::to_string(zeile) + ")."};
}

TLayoutMeldung FehltMeldung(const AnsiString& pfad) {
    return {AnsiString(kFehlerCaption), "Formular - " + pfad + " - existiert nicht."};
}

TLayoutMeldung LeseFehlerMeldung(const AnsiString& pfad, TDateiStatus status) {
    return FehlerhaftMeldung(pfad, status == TDateiStatus::ZuGross ? "Datei zu groß"_ansi : "Datei kann nicht gelesen werden",
                             0);
}

TLeseErgebnis LayoutLesen(std::string_view bytes, const AnsiString& pfad, TLeseArt art) {
    TLeseErgebnis ergebnis;
    try {
        // When Parsen throws, the assignment does not happen and Modell stays as constructed, so a
        // half-read layout never reaches the caller.
        ergebnis.Modell = Parsen(bytes, art);
        ergebnis.Status = TLeseStatus::Gelesen;
    } catch (const Abbruch& abbruch) {
        ergebnis.Status = TLeseStatus::Fehlerhaft;
        ergebnis.Meldung = abbruch.Zeile < 0 ? TLayoutMeldung{AnsiString(kFehlerCaption), abbruch.Grund}
                                              : FehlerhaftMeldung(pfad, abbruch.Grund, abbruch.Zeile);
    }
    return ergebnis;
}

TLeseErgebnis LayoutDateiLesen(const AnsiString& pfad, TLeseArt art) {
    TLeseErgebnis ergebnis;
    AnsiString bytes;
    const TDateiStatus status = DateiLesen(pfad, bytes);
    switch (status) {
        case TDateiStatus::Gelesen:
            return LayoutLesen(bytes, pfad, art);
        case TDateiStatus::Fehlt:
            // A missing file has its own status and no message, so the caller can tell it from a
            // faulty one; FehltMeldung supplies a text where one is wanted.
            ergebnis.Status = TLeseStatus::Fehlt;
            return ergebnis;
        case TDateiStatus::ZuGross:
        case TDateiStatus::Unlesbar:
            break;
    }
    ergebnis.Meldung = LeseFehlerMeldung(pfad, status);
    ergebnis.Status = TLeseStatus::Fehlerhaft;
    return ergebnis;
}

}  // namespace print
