/*
 * Turns a document's values into the XML text of a UBL invoice and, in a separate step, splices
 * attachments into that text and writes the file. Erzeugen builds a tree of Knoten, checks the
 * amounts it writes against the document's own sums, and lets Schreiben put the tree through a
 * QXmlStreamWriter. The tree leaves one marker line in the text, which AnlagenEinfuegen later
 * replaces by the attachments before it parses the whole text again. KopfPruefen fills the header
 * values that Erzeugen may take instead of the built-in ones, and XRechnungLuecken lists missing
 * details without building anything. Errors come back as texts, an empty text meaning success.
 */
#include "app/print/xrechnung/xrechnung_writer.h"

#include <QRegularExpression>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <map>
#include <utility>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/file_replace.h"
#include "platform/ui/qt_text.h"

namespace xrechnung {
namespace {

using namespace rtl::literals;

// Divisor for percentages in Currency::MulDiv: a base of 50.00 at 10 percent is 50.00 x 10 / 100 =
// 5.00.
const Currency kHundert = Currency::FromInt(100);

// ---- Element tree: built first, then written, so that an element without
// content and a group without a child never reach the file. ----------------
struct Knoten {
    // The nodes are built as aggregates in the order art, name, attribute, text, kinder, so a
    // field moved or put in between changes what those braces fill. A Kommentar uses just its
    // text, a Marke none of the other fields.
    enum Art { Element, Kommentar, Marke } art = Element;
    QString name;
    std::vector<std::pair<QString, QString>> attribute;
    QString text;
    std::vector<Knoten> kinder;

    // The reference points into the vector kinder and goes stale as soon as the same parent gets
    // another child. Finish a group, with all that hangs below it, before adding its next sibling.
    Knoten& Gruppe(const char* n) {
        kinder.push_back(Knoten{Element, QString::fromLatin1(n), {}, {}, {}});
        return kinder.back();
    }
    // A field with an empty text is still added to the tree; Leer then keeps it out of the file,
    // so callers pass optional values without testing them first.
    Knoten& Feld(const char* n, const QString& t) {
        Knoten& k = Gruppe(n);
        k.text = t;
        return k;
    }
    Knoten& Feld(const char* n, const AnsiString& t) { return Feld(n, ui::ToQt(t)); }
    // Attributes do not count as content for Leer: a field with a currencyID or schemeID but no
    // text is still left out.
    Knoten& Attr(const char* n, const QString& v) {
        attribute.emplace_back(QString::fromLatin1(n), v);
        return *this;
    }
    // An amount of zero is written as "0.00", so unlike a text field this element does not vanish
    // by itself. Where zero should mean no element, the caller has to test for it.
    void Geld(const char* n, Currency x) {
        Feld(n, ui::ToQt(Betrag(x))).Attr("currencyID", QStringLiteral("EUR"));
    }
    // Looks through the whole subtree: one descendant with text keeps all its ancestors in the
    // file. A fixed value such as a country code therefore keeps its group alive even when the
    // other fields are empty.
    bool Leer() const {
        if (art != Element) return false;
        if (!text.isEmpty()) return false;
        for (const Knoten& k : kinder)
            if (!k.Leer()) return false;
        return true;
    }
};

// Characters XML 1.0 does not allow are dropped; line ends become LF (the
// file gets CR LF at saving).
QString XmlText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (u == '\r') {
            // The CR of a CR LF pair is skipped and the LF is copied in the next round, so the
            // pair gives one LF. A CR on its own becomes an LF.
            if (i + 1 < text.size() && text[i + 1] == QChar('\n')) continue;
            out += QChar('\n');
        } else if (u == '\t' || u == '\n' || (u >= 0x20 && u != 0xFFFE && u != 0xFFFF)) {
            out += c;
        }
    }
    return out;
}

// Writes a node and its children depth first, in the order they were added. The order of the calls
// in Erzeugen is thus the order of the elements in the file.
void Schreiben(QXmlStreamWriter& w, const Knoten& k) {
    if (k.Leer()) return;
    switch (k.art) {
        case Knoten::Kommentar:
            w.writeComment(XmlText(k.text).replace(QStringLiteral("--"), QStringLiteral("- -")));
            return;
        case Knoten::Marke:
            // Written as a processing instruction so that the writer's formatting gives it a line
            // of its own. Erzeugen then turns that line into the bare marker that AnlagenEinfuegen
            // looks for.
            w.writeProcessingInstruction(QString::fromLatin1(kAnlagenMarke));
            return;
        case Knoten::Element:
            break;
    }
    w.writeStartElement(k.name);
    for (const auto& [n, v] : k.attribute) w.writeAttribute(n, XmlText(v));
    if (!k.text.isEmpty()) w.writeCharacters(XmlText(k.text));
    for (const Knoten& kind : k.kinder) Schreiben(w, kind);
    w.writeEndElement();
}

// ---- Numbers and dates -----------------------------------------------------
AnsiString Punkt(AnsiString text) {
    for (char& c : text)
        if (c == ',') c = '.';
    return text;
}

// A grid cell as a value (German form, thousands separators allowed); 0
// when it is no number.
Currency Wert(const AnsiString& zelle) {
    // An unreadable cell and a cell holding 0 give the same result, so callers cannot tell them
    // apart. An empty discount cell counts as no discount this way.
    Currency c;
    return Currency::TryParse(zelle, c) ? c : Currency();
}

// Leer means there is no date and the element drops out of the file; Falsch means text that is no
// date, which makes Erzeugen stop with an error.
enum class Datum { Leer, Gut, Falsch };

// "dd.MM.yyyy" to "yyyy-mm-dd"; a date before 2000 counts as none.
Datum XmlDatum(const AnsiString& text, QString& xml) {
    // Cleared first, so that xml is empty unless the result is Gut and an old value cannot reach
    // the file.
    xml.clear();
    if (text.empty()) return Datum::Leer;
    rtl::TDateTime dt = 0;
    if (!rtl::TryStrToDate(text, dt)) return Datum::Falsch;
    int y = 0, m = 0, d = 0;
    rtl::DecodeDate(dt, y, m, d);
    if (y < 2000) return Datum::Leer;
    // Padded with zeros to four and two digits: year 2024, month 3, day 5 give "2024-03-05".
    xml = QStringLiteral("%1-%2-%3")
              .arg(y, 4, 10, QChar('0'))
              .arg(m, 2, 10, QChar('0'))
              .arg(d, 2, 10, QChar('0'));
    return Datum::Gut;
}

// ---- Tax categories ------------------------------------------------------
struct Kategorie {
    // Follows from satz in KategorieVon: true exactly when the rate is zero.
    bool befreit = false;
    Currency satz;
    // Gives the order std::map needs for its keys, and the comparison by which Erzeugen finds the
    // codes that belong to a category.
    auto operator<=>(const Kategorie&) const = default;
};

// Maps a tax code to its category by the rate alone, so two codes that both carry 19 percent share
// one category. A code outside 0 to 9, or a document flagged Steuerfrei, gives rate zero and so
// the exempt category.
Kategorie KategorieVon(const TXRechnungDaten& d, int code) {
    Kategorie k;
    if (code >= 0 && code <= 9 && !d.Steuerfrei) k.satz = d.Steuer[static_cast<size_t>(code)];
    k.befreit = k.satz == Currency();
    return k;
}

// The reason for the exemption goes into the breakdown but not into lines or surcharges, which
// pass false for mitGrund.
void Steuerkategorie(Knoten& eltern, const char* name, const Kategorie& k, bool mitGrund) {
    Knoten& t = eltern.Gruppe(name);
    t.Feld("cbc:ID", QString::fromLatin1(k.befreit ? "E" : "S"));
    t.Feld("cbc:Percent", Zahl(k.satz));
    if (mitGrund && k.befreit) t.Feld("cbc:TaxExemptionReason", QStringLiteral("Steuerbefreit"));
    t.Gruppe("cac:TaxScheme").Feld("cbc:ID", QStringLiteral("VAT"));
}

// Accepts exactly one digit; an empty cell, a longer text or another character gives -1, which
// KategorieVon treats as exempt. The range check there also keeps -1 from being used as an index.
int Code(const AnsiString& sc) {
    if (sc.size() != 1 || sc[0] < '0' || sc[0] > '9') return -1;
    return sc[0] - '0';
}

// The fixed country code means this group is never empty. A caller with an optional address has to
// test for it itself, or a group with nothing but the country is written.
void Anschrift(Knoten& eltern, const char* name, const AnsiString& strasse, const AnsiString& ort,
               const AnsiString& plz) {
    Knoten& a = eltern.Gruppe(name);
    a.Feld("cbc:StreetName", strasse);
    a.Feld("cbc:CityName", ort);
    a.Feld("cbc:PostalZone", plz);
    a.Gruppe("cac:Country").Feld("cbc:IdentificationCode", QStringLiteral("DE"));
}

// A party's electronic address, postal address and tax registrations
// (VAT identifier "VAT", tax number "FC"; an empty one is left out).
Knoten& Partei(Knoten& eltern, const char* rolle, const AnsiString& email,
               const AnsiString& strasse, const AnsiString& ort, const AnsiString& plz,
               const AnsiString& ustID, const AnsiString& steuerNr) {
    // The returned cac:Party lets the caller add the legal entity and the contact after the tax
    // registrations. The reference holds until eltern gets its next child.
    Knoten& p = eltern.Gruppe(rolle).Gruppe("cac:Party");
    p.Feld("cbc:EndpointID", email).Attr("schemeID", QStringLiteral("EM"));
    Anschrift(p, "cac:PostalAddress", strasse, ort, plz);
    const std::pair<const AnsiString*, const char*> nummern[] = {{&ustID, "VAT"},
                                                                 {&steuerNr, "FC"}};
    for (const auto& [nummer, schema] : nummern) {
        // This test is needed because the tax scheme below has a fixed text: without it, an empty
        // number would leave a PartyTaxScheme with a scheme but no CompanyID.
        if (nummer->empty()) continue;
        Knoten& s = p.Gruppe("cac:PartyTaxScheme");
        s.Feld("cbc:CompanyID", *nummer);
        s.Gruppe("cac:TaxScheme").Feld("cbc:ID", QString::fromLatin1(schema));
    }
    return p;
}

AnsiString DatumFehler(const AnsiString& text) {
    return "'" + text + AnsiString("' ist kein gültiges Datum."_ansi);
}

}  // namespace

// ---- Public helpers ----------------------------------------------------------
AnsiString Zahl(Currency x) {
    // Up to four decimals, without trailing zeros: 12.5 goes from "12,5000" over "12.5000" to
    // "12.5", and 19 becomes "19". For quantities, prices and rates; sums of money go through
    // Betrag.
    AnsiString t = Punkt(x.Format(4));
    // Zeros are stripped only behind a decimal point, since otherwise "100" would shrink to "1".
    if (t.find('.') != AnsiString::npos) {
        while (!t.empty() && t.back() == '0') t.pop_back();
        if (!t.empty() && t.back() == '.') t.pop_back();
    }
    if (t == "-0") t = "0";
    return t;
}

AnsiString Betrag(Currency x) {
    // Rounded to cents first, then written with both decimals, so 12.5 becomes "12.50".
    return Punkt(rtl::RoundCurrency(x, 2).Format(2));
}

// Removes separators at the end, reduces each run inside to one and then drops one at the start.
// With ';' the text ";;a;;;b;" becomes ";;a;;;b", then ";a;b", then "a;b". A text made of
// separators alone ends up empty.
AnsiString TrennerBereinigen(AnsiString text, char trenner) {
    while (!text.empty() && text.back() == trenner) text.pop_back();
    // After an erase the search goes on at the same place, so a run of three or more shrinks step
    // by step. One erase at the front is enough afterwards because no run is left.
    const AnsiString doppelt(2, trenner);
    for (size_t p = text.find(doppelt); p != AnsiString::npos; p = text.find(doppelt, p))
        text.erase(p, 1);
    if (!text.empty() && text.front() == trenner) text.erase(0, 1);
    return text;
}

// Decides whether Name2 continues the company name or is something else, such as a department.
// "Muster" with "GmbH & Co. KG" gives "Muster GmbH & Co. KG", while "Muster Bau" with "Abteilung
// Einkauf" gives "Muster Bau". If one name is empty after trimming, the other is returned alone.
AnsiString Firmenname(const AnsiString& name1, const AnsiString& name2) {
    const AnsiString n1 = rtl::Trim(name1);
    const AnsiString n2 = rtl::Trim(name2);
    if (n2.empty()) return n1;
    if (n1.empty()) return n2;
    // Both comparisons below run on lower-case copies, so the entries in the lists must be in
    // lower case too. The result is put together from n1 and n2 with their own spelling.
    const AnsiString anfang = rtl::AnsiLowerCase(n2);
    const AnsiString ende = rtl::AnsiLowerCase(n1);
    // A word in lower case ("mbH") or a sign that joins ("& Co. KG").
    bool weiter = rtl::AnsiUpperChar(n2[0]) != n2[0] || n2[0] == '&' || n2[0] == '+' || n2[0] == '-';
    // A legal form or "und" as Name2's first word.
    static constexpr std::string_view kWoerter[] = {"gmbh", "mbh", "ag",    "kg",   "ohg",  "gbr",    "ug",
                                                    "eg",   "se",  "kgaa",  "partg", "e.v.", "e. v.", "e.k.",
                                                    "e. k.", "e.kfm.", "co.", "ltd",  "ltd.", "inc",    "inc.",
                                                    "und",  "u."};
    for (std::string_view wort : kWoerter) {
        // A prefix match alone is not enough: "Agentur Nord" begins with "ag", but the next
        // character is an 'e', so it does not count as a legal form. The end of the text counts
        // like a blank.
        if (anfang.compare(0, wort.size(), wort) != 0) continue;
        const char danach = anfang.size() > wort.size() ? anfang[wort.size()] : ' ';
        weiter = weiter || danach == ' ' || danach == ',' || danach == '&' || danach == '(';
    }
    // Name1 ends where the name goes on.
    for (std::string_view naht : {"&", "+", "-", ",", " und", " u."}) {
        weiter = weiter ||
                 (ende.size() >= naht.size() && ende.compare(ende.size() - naht.size(), naht.size(), naht) == 0);
    }
    // The space is put in whichever test decided, so "Muster &" and "Partner" give "Muster &
    // Partner".
    return weiter ? n1 + " " + n2 : n1;
}

AnsiString Einheitencode(const AnsiString& einheit) {
    // Case, outer blanks and one closing period do not matter: " Std. " becomes "std." and then
    // "std", which gives HUR. Entries in kCodes must therefore be in lower case and without a
    // closing period.
    AnsiString e = rtl::AnsiLowerCase(rtl::Trim(einheit));
    if (!e.empty() && e.back() == '.') e = rtl::TrimRight(e.substr(0, e.size() - 1));
    // The units the program's users write, by the code of their meaning.
    static constexpr std::pair<std::string_view, const char*> kCodes[] = {
        {"std", "HUR"},     {"h", "HUR"},        {"stunde", "HUR"}, {"stunden", "HUR"},     {"stk", "H87"},
        {"st", "H87"},      {"stck", "H87"},     {"stück"_ansi, "H87"}, {"m", "MTR"},        {"lfm", "MTR"},
        {"m²"_ansi, "MTK"}, {"m2", "MTK"},       {"qm", "MTK"},     {"m³"_ansi, "MTQ"},     {"m3", "MTQ"},
        {"cbm", "MTQ"},     {"kg", "KGM"},       {"l", "LTR"},      {"ltr", "LTR"},         {"liter", "LTR"},
        {"t", "TNE"},       {"pauschal", "LS"},  {"psch", "LS"},    {"pausch", "LS"},       {"tag", "DAY"},
        {"tage", "DAY"},    {"km", "KMT"},
    };
    for (const auto& [name, code] : kCodes)
        if (e == name) return code;
    // The fallback for an empty or unlisted unit, so a line's quantity always has a unit code.
    return "C62";
}

AnsiString Skontozeile(Currency prozent, int tage) {
    // Returns an empty text unless both the percentage and the days are above zero. With 2 percent
    // and 14 days the line is "#SKONTO#TAGE=14#PROZENT=2.00#".
    if (prozent <= Currency() || tage <= 0) return {};
    return "#SKONTO#TAGE=" + std::to_string(tage) + "#PROZENT=" + Betrag(prozent) + "#";
}

// Goes by the extension after the last period, whatever its case: "Plan.v2.pdf" is tested as
// ".PDF". A name without a period or with another extension gives an empty text.
AnsiString MimeTyp(const AnsiString& dateiname) {
    const size_t punkt = dateiname.rfind('.');
    if (punkt == AnsiString::npos) return {};
    AnsiString ext = dateiname.substr(punkt);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (ext == ".PDF") return "application/pdf";
    if (ext == ".PNG") return "image/png";
    if (ext == ".JPG") return "image/jpeg";
    if (ext == ".CSV") return "text/csv";
    if (ext == ".XLSX") return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    return {};
}

// ---- Header template -----------------------------------------------------
AnsiString KopfPruefen(const AnsiString& text, TXRKopf& kopf) {
    // Reset at the start, so nothing remains from an earlier call. On an error the fields read up
    // to then stay filled, so kopf counts only when the returned text is empty.
    kopf = TXRKopf{};
    auto fehler = [](const AnsiString& grund, qint64 zeile) {
        return AnsiString("XRechnung.txt ist kein gültiger Kopf: "_ansi) + grund + " (Zeile " +
               std::to_string(zeile) + ").";
    };
    if (text.size() > 64 * 1024) return fehler("mehr als 64 KB", 1);
    const QString quelle = ui::ToQt(text);
    // The root's name: the template ends inside the root element.
    QString wurzel;
    {
        // A first pass just for the root's name as written, prefix included, because the closing
        // tag must match it. A DOCTYPE stands before the root, so this loop meets it before it can
        // stop.
        QXmlStreamReader r(quelle);
        while (!r.atEnd() && wurzel.isEmpty()) {
            r.readNext();
            if (r.tokenType() == QXmlStreamReader::StartElement)
                wurzel = r.qualifiedName().toString();
            if (r.tokenType() == QXmlStreamReader::DTD)
                return fehler("DOCTYPE ist nicht erlaubt", r.lineNumber());
        }
        if (wurzel.isEmpty()) {
            return fehler(
                r.hasError() ? ui::FromQt(r.errorString()) : AnsiString("kein Wurzelelement"),
                r.lineNumber());
        }
    }
    // With the closing tag added, the unfinished template can be parsed as a whole document. A
    // template that closes its root itself fails, because the added tag is then one too many.
    QXmlStreamReader r(quelle + QStringLiteral("</") + wurzel + QStringLiteral(">"));
    // Number of open elements: 1 inside the root, 2 at one of its children.
    int tiefe = 0;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (r.hasError()) break;
        switch (t) {
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                return fehler("DOCTYPE ist nicht erlaubt", r.lineNumber());
            case QXmlStreamReader::Comment:
                // Comments count only directly inside the root; those before it are passed over.
                // Erzeugen writes them back ahead of the first field.
                if (tiefe == 1) kopf.Kommentare.push_back(ui::FromQt(r.text().toString()));
                break;
            case QXmlStreamReader::StartElement: {
                ++tiefe;
                if (tiefe == 1) {
                    // Name and namespace are compared, not the prefix, so a template may bind the
                    // UBL namespace to a prefix of its choice.
                    if (r.name() != QLatin1String("Invoice") ||
                        r.namespaceUri() != QLatin1String(kUblInvoice))
                        return fehler("Wurzel ist keine UBL-Rechnung (Invoice)", r.lineNumber());
                    break;
                }
                if (tiefe > 2 || r.namespaceUri() != QLatin1String(kUblCbc))
                    return fehler(
                        "unerwartetes Element " + ui::FromQt(r.qualifiedName().toString()),
                        r.lineNumber());
                const QString name = r.name().toString();
                // Three elements are accepted, and a target of nullptr rejects all others. If one
                // of them occurs twice, the later value replaces the earlier.
                AnsiString* ziel = name == QLatin1String("UBLVersionID") ? &kopf.UBLVersionID
                                   : name == QLatin1String("CustomizationID")
                                       ? &kopf.CustomizationID
                                   : name == QLatin1String("ProfileID") ? &kopf.ProfileID
                                                                        : nullptr;
                if (ziel == nullptr)
                    return fehler(
                        "unerwartetes Element " + ui::FromQt(r.qualifiedName().toString()),
                        r.lineNumber());
                // Noted before the text is read, because the reader then stands at the end tag and
                // an empty element should be reported where it starts.
                const qint64 zeile = r.lineNumber();
                const QString inhalt =
                    r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement).trimmed();
                if (r.hasError()) return fehler(ui::FromQt(r.errorString()), r.lineNumber());
                if (inhalt.isEmpty()) return fehler("leeres Element " + ui::FromQt(name), zeile);
                *ziel = ui::FromQt(inhalt);
                // readElementText has already consumed the end tag, so the EndElement case below
                // does not see it and the depth has to go down here.
                --tiefe;
                break;
            }
            case QXmlStreamReader::EndElement:
                --tiefe;
                break;
            case QXmlStreamReader::Characters:
                if (!r.isWhitespace())
                    return fehler(AnsiString("Text außerhalb der Elemente"_ansi), r.lineNumber());
                break;
            default:
                break;
        }
    }
    if (r.hasError()) return fehler(ui::FromQt(r.errorString()), r.lineNumber());
    // Required because Erzeugen takes this value from the template without a fallback once a
    // template is given. An empty ProfileID is replaced there by the built-in one, and an empty
    // UBLVersionID is left out.
    if (kopf.CustomizationID.empty()) return fehler("cbc:CustomizationID fehlt", r.lineNumber());
    return {};
}

// ---- Gaps ------------------------------------------------------------------
std::vector<AnsiString> XRechnungLuecken(const TXRechnungDaten& d) {
    // Each test adds its own text, so the user sees all gaps at once. An empty list means that
    // none of these tests found a gap, not that the sums agree; those are checked in Erzeugen.
    std::vector<AnsiString> l;
    // Only receives the converted date, which is not used here; the result of XmlDatum is what
    // counts.
    QString datum;
    if (d.LeitwegID.empty()) l.push_back("Leitweg-ID fehlt");
    if (d.VerkName.empty() || d.VerkPLZ.empty() || d.VerkOrt.empty())
        l.push_back(AnsiString("Verkäufer: Name, PLZ oder Ort fehlt"_ansi));
    if (d.VerkASPName.empty() || d.VerkASPTel.empty() || d.VerkASPMail.empty())
        l.push_back(AnsiString("Ansprechpartner des Verkäufers unvollständig"_ansi));
    if (d.VerkUStNr.empty() && d.VerkSteuerNr.empty())
        l.push_back(AnsiString("USt.-ID oder Steuer-Nr. des Verkäufers fehlt"_ansi));
    if (d.VerkKtoIBAN.empty()) l.push_back("IBAN fehlt");
    if (d.Name.empty() || d.PLZ.empty() || d.Ort.empty())
        l.push_back(AnsiString("Käufer: Name, PLZ oder Ort fehlt"_ansi));
    if (d.RechnungAnEMail.empty())
        l.push_back(AnsiString("E-Mail-Adresse des Empfängers fehlt"_ansi));
    // "neu": a document the editor has not numbered yet.
    if (d.RGNr.empty() || d.RGNr == "neu" || XmlDatum(d.RGDat, datum) != Datum::Gut)
        l.push_back("Rechnungsnummer oder -datum fehlt");
    bool zeile = false;
    for (const TXRZeile& z : d.Zeilen) {
        // The same two tests as in the line loop of Erzeugen. Keep them alike, or this list and
        // the file will disagree on whether there is a line.
        if (z.PosArt != "MA") continue;
        if (d.NullmengenAusblenden && Wert(z.Menge) == Currency()) continue;
        zeile = true;
    }
    if (!zeile) l.push_back("Keine Rechnungsposition");
    // Asked for only when there is something to pay; a document with a gross sum of zero or less
    // needs neither. Either a usable due date or a text with terms is enough.
    if (d.GesBrutto > Currency() && XmlDatum(d.RGFaellig, datum) != Datum::Gut &&
        d.Zahlungsbedingung.empty())
        l.push_back(AnsiString("Fälligkeit oder Zahlungsbedingung fehlt"_ansi));
    if (d.DokArt != 'R' && d.DokArt != 'G') l.push_back("Nur Rechnungen und Gutschriften");
    return l;
}

// ---- The invoice ----------------------------------------------------------
namespace {
// Declared ahead because XRechnungErzeugen calls it; the definition follows when the unnamed
// namespace is opened again.
TXRErgebnis Erzeugen(const TXRechnungDaten& d);
}

TXRErgebnis XRechnungErzeugen(const TXRechnungDaten& daten) {
    try {
        // The tree and the result are local to Erzeugen, so an overflow halfway leaves nothing
        // behind and the caller gets a result holding just the error.
        return Erzeugen(daten);
    } catch (const rtl::EOverflow&) {
        // Quantity x price or a sum beyond what money holds.
        TXRErgebnis e;
        e.Fehler = AnsiString("Betrag zu groß!"_ansi);
        return e;
    }
}

namespace {
// Builds the tree in the fixed element order of the UBL schema, so a new field has to go in at its
// place in that sequence. Whatever could make the file contradict the document ends with Fehler
// set and Xml left unset.
TXRErgebnis Erzeugen(const TXRechnungDaten& d) {
    TXRErgebnis e;
    for (const TXRZeile& z : d.Zeilen) {
        if (z.PosArt == "ZS" && Wert(z.Rabatt) > Currency()) {
            e.Fehler = "Rabatt auf Zwischensumme ist in XRechnung nicht erlaubt!";
            return e;
        }
    }
    if (d.Bruttorechnung) {
        e.Fehler = AnsiString("XRechnung ist nur für Nettodokumente möglich."_ansi);
        return e;
    }
    // Dates first: a wrong one stops everything.
    QString rgDat, faellig, von, bis, lief;
    // All five are converted here, although some may not show up in the file, so that a wrong one
    // is reported with its own text. A missing date leaves its target empty and its element is
    // dropped.
    const std::pair<const AnsiString*, QString*> daten[] = {{&d.RGDat, &rgDat},
                                                            {&d.RGFaellig, &faellig},
                                                            {&d.RGVon, &von},
                                                            {&d.RGBis, &bis},
                                                            {&d.LiefDat, &lief}};
    for (const auto& [text, xml] : daten) {
        if (XmlDatum(*text, *xml) == Datum::Falsch) {
            e.Fehler = DatumFehler(*text);
            return e;
        }
    }

    Knoten wurzel{Knoten::Element, QStringLiteral("ubl:Invoice"), {}, {}, {}};
    // Without a template kopf is empty: no comments, no UBLVersionID, and the built-in values for
    // the other two.
    const TXRKopf kopf = d.Kopf ? *d.Kopf : TXRKopf{};
    for (const AnsiString& k : kopf.Kommentare)
        wurzel.kinder.push_back(Knoten{Knoten::Kommentar, {}, {}, ui::ToQt(k), {}});
    wurzel.kinder.push_back(
        Knoten{Knoten::Kommentar, {}, {}, ui::ToQt(" Header NORVEX " + d.Zeitstempel + " "), {}});
    wurzel.Feld("cbc:UBLVersionID", kopf.UBLVersionID);
    wurzel.Feld("cbc:CustomizationID",
                d.Kopf ? kopf.CustomizationID : AnsiString(kCustomizationID));
    wurzel.Feld("cbc:ProfileID", kopf.ProfileID.empty() ? AnsiString(kProfileID) : kopf.ProfileID);
    wurzel.Feld("cbc:ID", d.RGNr);
    wurzel.Feld("cbc:IssueDate", rgDat);
    wurzel.Feld("cbc:DueDate", faellig);
    // Another document type gets no type code at all; XRechnungLuecken reports such a document.
    if (d.DokArt == 'R') wurzel.Feld("cbc:InvoiceTypeCode", QStringLiteral("380"));
    if (d.DokArt == 'G') wurzel.Feld("cbc:InvoiceTypeCode", QStringLiteral("389"));
    wurzel.Feld("cbc:Note", d.Vortext);
    wurzel.Feld("cbc:Note", d.Endtext);
    wurzel.Feld("cbc:TaxPointDate", lief);
    wurzel.Feld("cbc:DocumentCurrencyCode", QStringLiteral("EUR"));
    wurzel.Feld("cbc:BuyerReference", d.LeitwegID);
    {
        // The period disappears when both dates are empty; with one date, just that one is
        // written.
        Knoten& p = wurzel.Gruppe("cac:InvoicePeriod");
        p.Feld("cbc:StartDate", von);
        p.Feld("cbc:EndDate", bis);
    }
    wurzel.Gruppe("cac:OrderReference").Feld("cbc:ID", d.Bestellnummer);
    wurzel.Gruppe("cac:ContractDocumentReference").Feld("cbc:ID", d.Vertragsnummer);
    // Holds the place of the attachments, which the UBL schema wants between the contract
    // reference and the project reference.
    wurzel.kinder.push_back(Knoten{Knoten::Marke, {}, {}, {}, {}});
    wurzel.Gruppe("cac:ProjectReference").Feld("cbc:ID", d.Bauvorhaben);

    {  // Seller
        Knoten& p = Partei(wurzel, "cac:AccountingSupplierParty", d.VerkASPMail, d.VerkStrasse,
                           d.VerkOrt, d.VerkPLZ, d.VerkUStNr, d.VerkSteuerNr);
        p.Gruppe("cac:PartyLegalEntity").Feld("cbc:RegistrationName", d.VerkName);
        Knoten& c = p.Gruppe("cac:Contact");
        c.Feld("cbc:Name", d.VerkASPName);
        c.Feld("cbc:Telephone", d.VerkASPTel);
        c.Feld("cbc:ElectronicMail", d.VerkASPMail);
    }
    {  // Buyer
        Knoten& p = Partei(wurzel, "cac:AccountingCustomerParty", d.RechnungAnEMail, d.Strasse,
                           d.Ort, d.PLZ, d.KaeuferUStID, {});
        p.Gruppe("cac:PartyLegalEntity").Feld("cbc:RegistrationName", d.Name);
        Knoten& c = p.Gruppe("cac:Contact");
        c.Feld("cbc:Name", d.KaeuferASPName);
        c.Feld("cbc:ElectronicMail", d.KaeuferASPMail);
    }
    {  // Delivery
        Knoten& l = wurzel.Gruppe("cac:Delivery");
        l.Feld("cbc:ActualDeliveryDate", lief);
        // Tested here because Anschrift always writes a country and would otherwise produce a
        // delivery address for a document without one.
        if (!d.LiefName.empty()) {
            Anschrift(l.Gruppe("cac:DeliveryLocation"), "cac:Address", d.LiefStrasse, d.LiefOrt,
                      d.LiefPLZ);
            l.Gruppe("cac:DeliveryParty").Gruppe("cac:PartyName").Feld("cbc:Name", d.LiefName);
        }
    }
    {  // Payment
        Knoten& m = wurzel.Gruppe("cac:PaymentMeans");
        m.Feld("cbc:PaymentMeansCode", QStringLiteral("30"))
            .Attr("name",
                  QStringLiteral(
                      "Informationen über das Bankkonto, auf das die Überweisung zu leisten ist"));
        Knoten& k = m.Gruppe("cac:PayeeFinancialAccount");
        k.Feld("cbc:ID", d.VerkKtoIBAN);
        k.Feld("cbc:Name", d.VerkKtoName);
        k.Gruppe("cac:FinancialInstitutionBranch").Feld("cbc:ID", d.VerkKtoBIC);
        // The cash discount as its own line after the terms' text; the
        // line must end with a line break.
        AnsiString bedingung = rtl::TrimRight(d.Zahlungsbedingung);
        const AnsiString skonto = Skontozeile(d.Skonto, d.SkontoTage);
        if (!skonto.empty()) bedingung += (bedingung.empty() ? "" : "\n") + skonto + "\n";
        wurzel.Gruppe("cac:PaymentTerms").Feld("cbc:Note", bedingung);
    }

    // Lines, and the sums of what they write per tax category.
    std::vector<Knoten> zeilen;
    // Holds the rounded line totals and the signed surcharge per category, as written to the file.
    // Further down each entry must equal the document's net for the same rate.
    std::map<Kategorie, Currency> netto;  // category -> taxable amount
    // The map sorts by category; this list keeps the order in which categories first occur, and
    // the breakdown follows it.
    std::vector<Kategorie> reihenfolge;   // categories by their first code
    // Kept per code, not per category, because the document keeps its sums per code and several
    // codes can share a category.
    std::array<bool, 10> codeBenutzt{};
    Currency summeZeilen;
    // Every amount that enters netto must go through here first, so that its category is in
    // reihenfolge and its code is marked. A code outside 0 to 9 gets its category but marks
    // nothing.
    auto benutzen = [&](int code) {
        const Kategorie k = KategorieVon(d, code);
        if (code >= 0 && code <= 9) codeBenutzt[static_cast<size_t>(code)] = true;
        if (netto.emplace(k, Currency()).second) reihenfolge.push_back(k);
        return k;
    };
    for (const TXRZeile& z : d.Zeilen) {
        if (z.PosArt != "MA") continue;
        Currency menge = Wert(z.Menge);
        if (d.NullmengenAusblenden && menge == Currency()) continue;
        Currency preis = Wert(z.EPreis);
        // Swapping both signs leaves the product alone: 2 x -50.00 becomes -2 x 50.00, still
        // -100.00. The line total comes from the grid and keeps its sign.
        if (preis < Currency()) {  // a price is never negative: the quantity takes the sign
            preis = -preis;
            menge = -menge;
        }
        // The total is taken from the grid, not calculated, and rounded before it is summed, so
        // that the sums equal what the lines show.
        const Currency gesamt = rtl::RoundCurrency(Wert(z.GPreis), 2);
        const int code = Code(z.SC);
        const Kategorie kat = benutzen(code);
        netto[kat] += gesamt;
        summeZeilen += gesamt;

        Knoten l{Knoten::Element, QStringLiteral("cac:InvoiceLine"), {}, {}, {}};
        l.Feld("cbc:ID", z.PosNr);
        l.Feld("cbc:Note", z.Langtext);
        l.Feld("cbc:InvoicedQuantity", Zahl(menge))
            .Attr("unitCode", ui::ToQt(Einheitencode(z.ME)));
        l.Geld("cbc:LineExtensionAmount", gesamt);
        // The position discount as a line allowance: base quantity x price,
        // amount what the line loses by it.
        Currency rabatt = Wert(z.Rabatt);
        // A cell value of 999 is treated as no discount.
        if (rabatt == Currency::FromInt(999)) rabatt = Currency();
        // Cuts the percentage to NKSRabatt decimals without rounding. Raw counts ten-thousandths:
        // with two decimals 12.3456 is 123456, schritt is 100, and 123456 / 100 * 100 = 123400,
        // which is 12.34. Other settings leave the value as it is.
        if (d.NKSRabatt >= 0 && d.NKSRabatt < 4) {
            int64_t schritt = 1;
            for (int i = d.NKSRabatt; i < 4; ++i) schritt *= 10;
            rabatt = Currency::FromRaw(rabatt.Raw() / schritt * schritt);
        }
        const Currency basis = rtl::RoundCurrency(menge * preis, 2);
        // The direction comes from the amounts, not from the sign of the percentage. 10 x 5.00
        // with a total of 45.00 gives 5.00, a discount; a total of 52.00 gives -2.00, a surcharge.
        const Currency abzug = basis - gesamt;
        // Both amounts are whole cents, so the limit of 0.0090 lets a difference of one cent
        // through and stops only zero.
        if (rabatt != Currency() &&
            (abzug > Currency::FromRaw(90) || abzug < Currency::FromRaw(-90))) {
            Knoten& a = l.Gruppe("cac:AllowanceCharge");
            const bool zuschlag = abzug < Currency();
            a.Feld("cbc:ChargeIndicator", QString::fromLatin1(zuschlag ? "true" : "false"));
            a.Feld("cbc:AllowanceChargeReasonCode", QString::fromLatin1(zuschlag ? "ABK" : "95"));
            a.Feld("cbc:AllowanceChargeReason",
                   QString::fromLatin1(zuschlag ? "Zuschlag" : "Rabatt"));
            const Currency betrag = zuschlag ? -abzug : abzug;
            const Currency prozent = rabatt < Currency() ? -rabatt : rabatt;
            // The percentage is written only when it reproduces the amount to the cent: 50.00 at
            // 10 percent is 5.00. If rounding or a total entered by hand breaks this, the amount
            // and its base stand without a factor.
            if (rtl::RoundCurrency(Currency::MulDiv(basis, prozent, kHundert), 2) == betrag)
                a.Feld("cbc:MultiplierFactorNumeric", Zahl(prozent));
            a.Geld("cbc:Amount", betrag);
            a.Geld("cbc:BaseAmount", basis);
        }
        Knoten& item = l.Gruppe("cac:Item");
        item.Feld("cbc:Name", z.Bezeichnung);
        Steuerkategorie(item, "cac:ClassifiedTaxCategory", kat, false);
        Knoten& p = l.Gruppe("cac:Price");
        p.Feld("cbc:PriceAmount", Zahl(preis)).Attr("currencyID", QStringLiteral("EUR"));
        // Collected aside, because the lines come last in the file but their sums are needed for
        // the elements before them.
        zeilen.push_back(std::move(l));
    }

    // The document's surcharge or discount.
    Currency zuschlag, abschlag;
    if (d.ZuschlagWert != Currency()) {
        const Kategorie kat = benutzen(d.ZuschlagSteuer);
        const bool charge = d.ZuschlagWert > Currency();
        const Currency betrag = charge ? d.ZuschlagWert : -d.ZuschlagWert;
        // The signed value goes into the taxable amount of its category, but not into summeZeilen,
        // which covers the lines alone.
        netto[kat] += d.ZuschlagWert;
        (charge ? zuschlag : abschlag) = betrag;
        Knoten& a = wurzel.Gruppe("cac:AllowanceCharge");
        a.Feld("cbc:ChargeIndicator", QString::fromLatin1(charge ? "true" : "false"));
        a.Feld("cbc:AllowanceChargeReasonCode", QString::fromLatin1(charge ? "ABK" : "64"));
        a.Feld("cbc:AllowanceChargeReason", d.ZuschlagText);
        const Currency faktor = rtl::RoundCurrency(
            d.ZuschlagProzent < Currency() ? -d.ZuschlagProzent : d.ZuschlagProzent, 2);
        // Factor and base appear together or not at all, and only if they give the amount: 1000.00
        // at 3 percent must be 30.00. The amount itself is written in any case.
        const bool mitBasis =
            faktor != Currency() && d.ZuschlagBasis > Currency() &&
            rtl::RoundCurrency(Currency::MulDiv(d.ZuschlagBasis, faktor, kHundert), 2) == betrag;
        if (mitBasis) a.Feld("cbc:MultiplierFactorNumeric", Zahl(faktor));
        a.Geld("cbc:Amount", betrag);
        if (mitBasis) a.Geld("cbc:BaseAmount", d.ZuschlagBasis);
        Steuerkategorie(a, "cac:TaxCategory", kat, false);
    }

    // The breakdown, checked against the document's own sums.
    Currency steuer;
    Knoten tt{Knoten::Element, QStringLiteral("cac:TaxTotal"), {}, {}, {}};
    // An empty placeholder that keeps the total in front of the subtotals; its text is filled in
    // once all categories are summed.
    tt.Gruppe("cbc:TaxAmount");
    for (const Kategorie& kat : reihenfolge) {
        Currency sollNetto, sollUst;
        for (int code = 0; code < 10; ++code) {
            if (KategorieVon(d, code) != kat) continue;
            // An unused code without a net amount is passed over, so a tax amount left on it does
            // not enter the sum.
            if (!codeBenutzt[static_cast<size_t>(code)] &&
                d.Netto[static_cast<size_t>(code)] == Currency())
                continue;
            // Adds up the document's sums for all codes of this category: with codes 1 and 2 both
            // at 19 percent, Netto[1] + Netto[2] must equal the one amount collected from their
            // lines.
            sollNetto += d.Netto[static_cast<size_t>(code)];
            // The tax is the document's own figure, not recalculated from net and rate, so the
            // file shows the same tax as the document.
            sollUst += d.Steuerfrei ? Currency() : d.Ust[static_cast<size_t>(code)];
        }
        // Compared without rounding, so a difference below one cent stops the file too.
        if (sollNetto != netto[kat]) {
            e.Fehler = "Die Summen des Dokuments passen nicht zu den Positionen: Netto " +
                       Zahl(kat.satz) + " %";
            return e;
        }
        steuer += sollUst;
        Knoten& s = tt.Gruppe("cac:TaxSubtotal");
        s.Geld("cbc:TaxableAmount", netto[kat]);
        s.Geld("cbc:TaxAmount", sollUst);
        Steuerkategorie(s, "cac:TaxCategory", kat, true);
    }
    // Catches net amounts on codes that no line and no surcharge used. The loop above cannot see
    // them when their category does not occur in reihenfolge.
    for (int code = 0; code < 10; ++code) {
        if (!codeBenutzt[static_cast<size_t>(code)] &&
            d.Netto[static_cast<size_t>(code)] != Currency()) {
            e.Fehler = "Die Summen des Dokuments passen nicht zu den Positionen: Netto " +
                       Zahl(KategorieVon(d, code).satz) + " %";
            return e;
        }
    }
    // Reached only with every document net at zero, as the loop above has returned otherwise. The
    // rate is that of code 0.
    if (reihenfolge.empty()) {  // no line: the file still needs a breakdown
        const Kategorie kat = KategorieVon(d, 0);
        Knoten& s = tt.Gruppe("cac:TaxSubtotal");
        s.Geld("cbc:TaxableAmount", Currency());
        s.Geld("cbc:TaxAmount", Currency());
        Steuerkategorie(s, "cac:TaxCategory", kat, true);
    }
    // front() is the placeholder added first; nothing may be put before it in tt.
    tt.kinder.front().text = ui::ToQt(Betrag(steuer));
    tt.kinder.front().Attr("currencyID", QStringLiteral("EUR"));
    wurzel.kinder.push_back(std::move(tt));

    // At most one of the two is not zero. Lines of 1000.00 with a discount of 50.00 give 950.00,
    // and 180.50 tax brings the gross to 1130.50.
    const Currency netto109 = summeZeilen - abschlag + zuschlag;
    const Currency brutto = netto109 + steuer;
    // The document's totals are rounded to cents before the comparison, since the file's are built
    // from rounded lines. GesNettoOR is the sum before the surcharge, GesNetto the one after it.
    const std::pair<bool, const char*> vergleiche[] = {
        {summeZeilen == rtl::RoundCurrency(d.GesNettoOR, 2), "Summe der Positionen"},
        {netto109 == rtl::RoundCurrency(d.GesNetto, 2), "Gesamtnetto"},
        {brutto == rtl::RoundCurrency(d.GesBrutto, 2), "Gesamtbrutto"}};
    for (const auto& [gleich, was] : vergleiche) {
        if (!gleich) {
            e.Fehler =
                AnsiString("Die Summen des Dokuments passen nicht zu den Positionen: ") + was;
            return e;
        }
    }
    {
        Knoten& m = wurzel.Gruppe("cac:LegalMonetaryTotal");
        m.Geld("cbc:LineExtensionAmount", summeZeilen);
        m.Geld("cbc:TaxExclusiveAmount", netto109);
        m.Geld("cbc:TaxInclusiveAmount", brutto);
        // Tested because Geld would write "0.00" for a document without a surcharge or discount.
        if (abschlag != Currency()) m.Geld("cbc:AllowanceTotalAmount", abschlag);
        if (zuschlag != Currency()) m.Geld("cbc:ChargeTotalAmount", zuschlag);
        m.Geld("cbc:PayableAmount", brutto);
    }
    // Appended after the totals, where the UBL schema has them; zeilen is used up by this.
    for (Knoten& z : zeilen) wurzel.kinder.push_back(std::move(z));

    QByteArray utf8;
    {
        // Written as bytes, so that the declaration names the encoding.
        QXmlStreamWriter w(&utf8);
        // Later steps work line by line: the marker must stand on its own line, and the indent of
        // 3 matches the blocks AnlagenEinfuegen inserts.
        w.setAutoFormatting(true);
        w.setAutoFormattingIndent(3);
        w.writeStartDocument(QStringLiteral("1.0"));
        // Declared before the first element is open, so the three namespaces land on the root. The
        // node names carry these prefixes as plain text, so the prefixes here and in the names
        // must agree.
        w.writeNamespace(QString::fromLatin1(kUblInvoice), QStringLiteral("ubl"));
        w.writeNamespace(QString::fromLatin1(kUblCac), QStringLiteral("cac"));
        w.writeNamespace(QString::fromLatin1(kUblCbc), QStringLiteral("cbc"));
        Schreiben(w, wurzel);
        w.writeEndDocument();
    }
    QString xml = QString::fromUtf8(utf8);
    // The marker stands alone at column 0.
    xml.replace(QRegularExpression(QStringLiteral("\n *<\\?PDFAnlage\\?>")),
                QStringLiteral("\nPDFAnlage"));
    if (!xml.endsWith(QChar('\n'))) xml += QChar('\n');
    e.Xml = xml;
    return e;
}

}  // namespace

// ---- Attachments at saving -------------------------------------------------
AnsiString AnlagenEinfuegen(const QString& memo, const std::vector<TXRAnlage>& anlagen,
                            QByteArray& ergebnis) {
    QString text = memo;
    // Brought to LF for splitting; the CR LF ends are put back when the lines are joined.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList zeilen = text.split(QChar('\n'));
    while (!zeilen.isEmpty() && zeilen.back().isEmpty()) zeilen.removeLast();
    // The line must equal the marker exactly; with blanks around it, it is not found. Without a
    // marker the text stays as it is and no attachment is inserted.
    const qsizetype marke = zeilen.lastIndexOf(QString::fromLatin1(kAnlagenMarke));
    for (size_t i = 0; i < anlagen.size(); ++i) {
        for (size_t j = i + 1; j < anlagen.size(); ++j) {
            // Entries without a file name may repeat, since they are skipped when inserting. Names
            // are compared as they stand, so a difference in case makes them different.
            if (!anlagen[i].Dateiname.empty() && anlagen[i].Dateiname == anlagen[j].Dateiname)
                return "Zwei Anlagen haben denselben Dateinamen: " + anlagen[i].Dateiname;
        }
    }
    if (marke >= 0) {
        // The marker goes even when there are no attachments, so it does not remain in the file as
        // stray text.
        zeilen.removeAt(marke);
        for (const TXRAnlage& a : anlagen) {
            if (a.Dateiname.empty()) continue;
            // Escaped because the name lands in element text and in an attribute; "A&B.pdf" would
            // otherwise break the XML.
            QString name = ui::ToQt(a.Dateiname).toHtmlEscaped();
            // The name, type and data go in through one arg call, which fills all places at once,
            // so a "%2" in a file name is not taken for a place.
            const QString block[] = {
                QStringLiteral("   <cac:AdditionalDocumentReference>"),
                QStringLiteral("      <cbc:ID>%1</cbc:ID>").arg(name),
                QStringLiteral("      <cac:Attachment>"),
                QStringLiteral("         <cbc:EmbeddedDocumentBinaryObject filename=\"%1\" "
                               "mimeCode=\"%2\">%3</cbc:EmbeddedDocumentBinaryObject>")
                    .arg(name, ui::ToQt(MimeTyp(a.Dateiname)), QString::fromLatin1(a.Base64)),
                QStringLiteral("      </cac:Attachment>"),
                QStringLiteral("   </cac:AdditionalDocumentReference>")};
            // Inserting from the last line to the first at the same index leaves the six lines in
            // order. The next attachment goes in at that index too and so stands before the
            // earlier one.
            for (qsizetype i = 5; i >= 0; --i) zeilen.insert(marke, block[i]);
        }
    }
    const QString ganz = zeilen.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    // Parses the finished text once more, because memo comes from outside and may no longer be
    // what Erzeugen wrote. This checks that it is well-formed, not that it follows the invoice
    // rules.
    QXmlStreamReader r(ganz);
    while (!r.atEnd()) r.readNext();
    if (r.hasError()) {
        return AnsiString("Die XRechnung ist kein gültiges XML (Zeile "_ansi) +
               std::to_string(r.lineNumber()) + "): " + ui::FromQt(r.errorString());
    }
    // Set only after the check, so on an error the caller's bytes are unchanged. UTF-8 matches the
    // encoding named in the declaration that Erzeugen wrote.
    ergebnis = ganz.toUtf8();
    return {};
}

// Writes the bytes unchanged and returns an empty text on success. Otherwise the message names the
// path as the user knows it, followed by the reason made from the error number, the native path
// and what ReplaceFile put into link.
AnsiString XRechnungDateiSchreiben(const QString& pfad, const QByteArray& inhalt) {
    const std::string native = QFile::encodeName(pfad).toStdString();
    std::string link;
    const int fehler = rtl::ReplaceFile(native, std::string_view(inhalt.constData(), static_cast<size_t>(inhalt.size())),
                                        &link);
    if (fehler == 0) return {};
    return "Die Datei kann nicht geschrieben werden: " + ui::FromQt(pfad) + "\r\n" +
           rtl::WriteErrorText(fehler, native, link);
}

}  // namespace xrechnung
