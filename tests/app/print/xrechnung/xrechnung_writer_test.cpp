// The writer on hand-made values: numbers, names, categories, refusals, the
// header template and the attachments at saving.

#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include <random>
#include <string>

#include "app/print/xrechnung/xrechnung_writer.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/qt_text.h"
#include "tests/app/print/xrechnung/xr_daten.h"
#include "tests/support/fuzz_run.h"

namespace {

using namespace rtl::literals;
using rtl::AnsiString;
using rtl::Currency;
using namespace xrechnung;

// Complete invoice data from Vollstaendig is changed in a few fields, turned into XML and searched
// for exact pieces of text, indentation included. The writer compares the document's totals with
// its lines, so a case that changes prices, discounts or taxes must also set the matching net, tax
// and gross values or it is refused. Building the XML leaves a marker line where attachments
// belong, and a second step at saving puts them there. Small helpers for numbers, names and units
// are also checked directly, and random mutations close the run.
Currency G(const char* text) {
    return Currency::Parse(text);
}
using xrtest::Vollstaendig;

// A refusal is reported as a failure but does not stop the calling test, which then searches the
// XML it got. Use it just for data that must be accepted; refusals are checked on
// XRechnungErzeugen itself.
std::string Xml(const TXRechnungDaten& d) {
    const TXRErgebnis e = XRechnungErzeugen(d);
    EXPECT_TRUE(e.Ok()) << e.Fehler;
    return e.Xml.toStdString();
}

// The reader stops at the end or at the first error. Text that breaks off inside an open element
// also counts as an error, so a truncated document is not well-formed.
bool Wohlgeformt(const QString& xml) {
    QXmlStreamReader r(xml);
    while (!r.atEnd()) r.readNext();
    return !r.hasError();
}

TEST(XRechnungWriter, NumbersAndNames) {
    // Input is in German notation: the comma is the decimal sign and the dot groups thousands.
    // Betrag rounds to two places with halves going up, so 0,125 gives 0.13, while Zahl keeps up
    // to four places and drops trailing zeros, so 1234,5 stays 1234.5.
    const struct {
        const char* wert;
        const char* betrag;
        const char* zahl;
    } zahlen[] = {{"1234,5", "1234.50", "1234.5"},
                  {"100", "100.00", "100"},
                  {"0", "0.00", "0"},
                  {"-5,1", "-5.10", "-5.1"},
                  {"0,125", "0.13", "0.125"},
                  {"19", "19.00", "19"},
                  {"1.234,5678", "1234.57", "1234.5678"}};
    for (const auto& z : zahlen) {
        EXPECT_EQ(Betrag(G(z.wert)), z.betrag) << z.wert;
        EXPECT_EQ(Zahl(G(z.wert)), z.zahl) << z.wert;
    }
    // Separators at both ends vanish and a run inside shrinks to one, so "A;;;;B" gives "A;B" and
    // a text of nothing but separators becomes empty.
    const struct {
        const char* ein;
        const char* aus;
    } namen[] = {{"Meier;;", "Meier"},
                 {"Meier;;Hans", "Meier;Hans"},
                 {";;;", ""},
                 {";Hans;", "Hans"},
                 {"A;;;;B", "A;B"}};
    for (const auto& n : namen) EXPECT_EQ(TrennerBereinigen(n.ein, ';'), n.aus) << n.ein;
    // The case of the extension does not matter. A type that is not accepted gives an empty
    // string, as for docx.
    EXPECT_EQ(MimeTyp("a.PdF"), "application/pdf");
    EXPECT_EQ(MimeTyp("b.xlsx"),
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(MimeTyp("c.docx"), "");
}

TEST(XRechnungWriter, LayoutKindsAndEmptyElements) {
    TXRechnungDaten d = Vollstaendig();
    const std::string x = Xml(d);
    EXPECT_EQ(x.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << x;
    EXPECT_NE(x.find("\n   "
                     "<cbc:CustomizationID>urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:"
                     "xrechnung_3.0<"),
              std::string::npos);
    EXPECT_NE(x.find("<cbc:ProfileID>urn:fdc:peppol.eu:2017:poacc:billing:01:1.0</cbc:ProfileID>"),
              std::string::npos);
    // The marker stands on a line of its own and is still in the XML at this stage;
    // AnlagenEinfuegen replaces it at saving.
    EXPECT_NE(x.find("\nPDFAnlage\n"), std::string::npos);
    EXPECT_NE(x.find("\n   <cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>"), std::string::npos);
    EXPECT_NE(
        x.find("\n         <cbc:EndpointID schemeID=\"EM\">huber@fliesen.example</cbc:EndpointID>"),
        std::string::npos);
    EXPECT_EQ(x.find("TaxCurrencyCode"), std::string::npos);
    EXPECT_EQ(x.find("/>"), std::string::npos) << "no empty element";
    EXPECT_EQ(x.find("></"), std::string::npos) << "no element without content";
    EXPECT_EQ(x.find("AllowanceCharge"), std::string::npos);
    // Quantities and unit prices take the short form of Zahl (2 and 50), amounts such as the total
    // the two places of Betrag (119.00).
    EXPECT_NE(x.find("<cbc:InvoicedQuantity unitCode=\"MTK\">2</cbc:InvoicedQuantity>"),
              std::string::npos);
    EXPECT_NE(x.find("<cbc:PriceAmount currencyID=\"EUR\">50</cbc:PriceAmount>"),
              std::string::npos);
    EXPECT_NE(x.find("<cbc:PayableAmount currencyID=\"EUR\">119.00</cbc:PayableAmount>"),
              std::string::npos);
    d.DokArt = 'G';
    EXPECT_NE(Xml(d).find("<cbc:InvoiceTypeCode>389<"), std::string::npos);
    // A kind other than invoice or credit note gets no type code at all, yet the XML is still
    // built; XRechnungLuecken is what reports such a document.
    d.DokArt = 'A';
    EXPECT_EQ(Xml(d).find("InvoiceTypeCode"), std::string::npos);
    // Dates before 2000 write nothing; texts are escaped, forbidden
    // characters dropped.
    d = Vollstaendig();
    d.LiefDat = "31.12.1999";
    // The texts hold single-byte characters: 0x80 is the euro sign in Windows-1252 and must come
    // out as one, while the control character 0x01 may not occur in XML 1.0 and is left out.
    d.Vortext = "A & B <c> \"d\" \x01\x80";
    d.Zeilen[0].Bezeichnung = "Stunde";
    d.Zeilen[0].ME = "Std.";
    const std::string y = Xml(d);
    EXPECT_EQ(y.find("TaxPointDate"), std::string::npos);
    // With the date gone, the element around it must go too, or an empty element would remain.
    EXPECT_EQ(y.find("Delivery"), std::string::npos);
    EXPECT_NE(y.find("<cbc:Note>A &amp; B &lt;c&gt; &quot;d&quot; €</cbc:Note>"), std::string::npos)
        << y;
    EXPECT_NE(y.find("unitCode=\"HUR\""), std::string::npos);
}

// The units as typed, by their UN/ECE Rec. 20 codes.
TEST(XRechnungWriter, UnitCodes) {
    // Case, surrounding spaces and a closing dot are ignored, so " std " and "STK." are found. The
    // rest must match as a whole: "Stde" and "Std/Mann" are not hours but fall back to C62, as do
    // an empty unit and a lone dot.
    const struct {
        std::string_view einheit;
        const char* code;
    } einheiten[] = {{"Std", "HUR"},      {"Std.", "HUR"},        {" std ", "HUR"},    {"h", "HUR"},
                     {"Stunden", "HUR"},  {"Stk", "H87"},         {"STK.", "H87"},     {"Stück"_ansi, "H87"},
                     {"m", "MTR"},        {"m²"_ansi, "MTK"},     {"qm", "MTK"},       {"m³"_ansi, "MTQ"},
                     {"m3", "MTQ"},       {"kg", "KGM"},          {"l", "LTR"},        {"t", "TNE"},
                     {"pauschal", "LS"},  {"Psch.", "LS"},        {"Tag", "DAY"},      {"Tage", "DAY"},
                     {"km", "KMT"},       {"Sack", "C62"},        {"", "C62"},         {"Std/Mann", "C62"},
                     {"Stde", "C62"},     {".", "C62"}};
    for (const auto& e : einheiten) EXPECT_EQ(Einheitencode(AnsiString(e.einheit)), e.code) << e.einheit;
    TXRechnungDaten d = Vollstaendig();
    d.Zeilen[0].ME = "Std";
    EXPECT_NE(Xml(d).find("<cbc:InvoicedQuantity unitCode=\"HUR\">2</cbc:InvoicedQuantity>"), std::string::npos);
}

// The legal name without what only stands beside it; the buyer's contact
// in the contact element; the cash discount as the German rules write it.
TEST(XRechnungWriter, LegalNamesContactsAndCashDiscount) {
    // The second name joins the first when it is a legal form, when it begins with "&", or when
    // the first ends in "&" or "und". Otherwise it is dropped as a mere addition. "Agentur Nord"
    // shows that a word starting with the letters AG is no legal form. With an empty first name
    // the second stands alone, and outer spaces are trimmed.
    const struct {
        std::string_view name1, name2, firma;
    } namen[] = {
        {"Holzbau Lindner GmbH", "Meisterbetrieb", "Holzbau Lindner GmbH"},
        {"Stadtverwaltung Musterstadt", "Bauamt", "Stadtverwaltung Musterstadt"},
        {"Anna Berg", "Innenarchitektur", "Anna Berg"},
        {"Müller Hoch- und Tiefbau"_ansi, "GmbH & Co. KG", "Müller Hoch- und Tiefbau GmbH & Co. KG"_ansi},
        {"Fliesen Huber", "mbH", "Fliesen Huber mbH"},
        {"Meier", "& Partner", "Meier & Partner"},
        {"Schreinerei Vogt &", "Söhne"_ansi, "Schreinerei Vogt & Söhne"_ansi},
        {"Gartenbau Schulz und", "Sohn", "Gartenbau Schulz und Sohn"},
        {"Freunde des Museums", "e. V.", "Freunde des Museums e. V."},
        {"Kaufhaus Berg", "Agentur Nord", "Kaufhaus Berg"},
        {" Anna Berg ", "", "Anna Berg"},
        {"", "Bauamt", "Bauamt"},
    };
    for (const auto& n : namen)
        EXPECT_EQ(Firmenname(AnsiString(n.name1), AnsiString(n.name2)), n.firma) << n.name1 << " / " << n.name2;

    TXRechnungDaten d = Vollstaendig();
    d.Name = "Stadtverwaltung Musterstadt";
    d.KaeuferASPName = "Herr Kaiser";
    d.KaeuferASPMail = "kaiser@musterstadt.example";
    std::string x = Xml(d);
    // The search below starts at the buyer's element, so a contact written earlier in the document
    // cannot satisfy it.
    const size_t kaeufer = x.find("<cac:AccountingCustomerParty>");
    ASSERT_NE(kaeufer, std::string::npos);
    EXPECT_NE(x.find("<cbc:RegistrationName>Stadtverwaltung Musterstadt</cbc:RegistrationName>\n"
                     "         </cac:PartyLegalEntity>\n"
                     "         <cac:Contact>\n"
                     "            <cbc:Name>Herr Kaiser</cbc:Name>\n"
                     "            <cbc:ElectronicMail>kaiser@musterstadt.example</cbc:ElectronicMail>",
                     kaeufer),
              std::string::npos)
        << x;

    // The percentage has two places even when it is whole. If either the days or the percentage is
    // zero there is no discount, and the line is empty.
    EXPECT_EQ(Skontozeile(G("2"), 7), "#SKONTO#TAGE=7#PROZENT=2.00#");
    EXPECT_EQ(Skontozeile(G("2,5"), 14), "#SKONTO#TAGE=14#PROZENT=2.50#");
    EXPECT_EQ(Skontozeile(G("2"), 0), "");
    EXPECT_EQ(Skontozeile(G("0"), 7), "");
    // The line break at the end of the typed terms is not doubled: one newline separates them from
    // the discount line. That line ends with a newline of its own, also when it stands alone,
    // whereas terms without a discount get none added.
    const struct {
        const char* text;
        const char* skonto;
        int tage;
        const char* note;
    } bedingungen[] = {
        {"Zahlbar bis 19.10.2026.\r\n", "2", 7,
         "<cbc:Note>Zahlbar bis 19.10.2026.\n#SKONTO#TAGE=7#PROZENT=2.00#\n</cbc:Note>"},
        {"", "3", 10, "<cbc:Note>#SKONTO#TAGE=10#PROZENT=3.00#\n</cbc:Note>"},
        {"Zahlbar sofort.", "0", 0, "<cbc:Note>Zahlbar sofort.</cbc:Note>"},
    };
    for (const auto& b : bedingungen) {
        // The same d serves the three passes, so text, percentage and days are set anew in each; a
        // value left over from the pass before would change the note.
        d.Zahlungsbedingung = b.text;
        d.Skonto = G(b.skonto);
        d.SkontoTage = b.tage;
        x = Xml(d);
        EXPECT_NE(x.find("<cac:PaymentTerms>\n      " + std::string(b.note)), std::string::npos) << x;
    }
}

TEST(XRechnungWriter, CategoriesDiscountsAndNegativePrices) {
    // Codes 1 and 3 at 19 % share one breakdown; code 0 is exempt with a
    // reason; a 10 % discount is a line allowance; a negative price turns
    // into a negative quantity.
    TXRechnungDaten d = Vollstaendig();
    d.Steuer[3] = G("19");
    d.Zeilen = {{"1", "A", "3", "Stk", "19,99", "10", "53,97", "1", "", "MA"},
                {"2", "B", "1", "Stk", "46,03", "0", "46,03", "3", "", "MA"},
                {"3", "C", "1", "Stk", "-5,10", "0", "-5,10", "1", "", "MA"},
                {"4", "D", "1", "Stk", "20,00", "999", "20,00", "0", "", "MA"},
                {"5", "E", "0", "Stk", "9,00", "0", "0,00", "1", "", "MA"},
                {"ZS", "Zwischensumme", "", "", "", "0", "", "", "", "ZS"}};
    d.Netto = {};
    d.Ust = {};
    d.Netto[0] = G("20");
    d.Netto[1] = G("48,87");
    d.Netto[3] = G("46,03");
    // Tax is rounded per code: 19 % of 48,87 is 9,29 and of 46,03 is 8,75. The shared breakdown
    // must show their sum, 18.04, and not 19 % of 94,90, which would round to 18.03. The gross
    // follows as 114,90 + 18,04 = 132,94.
    d.Ust[1] = G("9,29");
    d.Ust[3] = G("8,75");
    d.GesNettoOR = d.GesNetto = G("114,90");
    d.GesBrutto = G("132,94");
    std::string x = Xml(d);
    size_t n = 0;
    for (size_t p = x.find("<cac:TaxSubtotal>"); p != std::string::npos;
         p = x.find("<cac:TaxSubtotal>", p + 1))
        ++n;
    // The two breakdowns are 19 %, shared by codes 1 and 3, and the exempt one. Grouping by code
    // instead of by rate would give three.
    EXPECT_EQ(n, 2u) << x;
    EXPECT_NE(x.find("<cbc:TaxableAmount currencyID=\"EUR\">94.90</cbc:TaxableAmount>\n"
                     "         <cbc:TaxAmount currencyID=\"EUR\">18.04</cbc:TaxAmount>"),
              std::string::npos);
    EXPECT_NE(x.find("<cbc:ID>E</cbc:ID>\n            <cbc:Percent>0</cbc:Percent>\n"
                     "            <cbc:TaxExemptionReason>Steuerbefreit</cbc:TaxExemptionReason>"),
              std::string::npos);
    EXPECT_NE(x.find("<cbc:AllowanceChargeReasonCode>95</cbc:AllowanceChargeReasonCode>\n"
                     "         <cbc:AllowanceChargeReason>Rabatt</cbc:AllowanceChargeReason>\n"
                     "         <cbc:MultiplierFactorNumeric>10</cbc:MultiplierFactorNumeric>\n"
                     "         <cbc:Amount currencyID=\"EUR\">6.00</cbc:Amount>\n"
                     "         <cbc:BaseAmount currencyID=\"EUR\">59.97</cbc:BaseAmount>"),
              std::string::npos)
        << x;
    EXPECT_NE(x.find("<cbc:InvoicedQuantity unitCode=\"H87\">-1</cbc:InvoicedQuantity>"),
              std::string::npos);
    EXPECT_NE(x.find("<cbc:PriceAmount currencyID=\"EUR\">5.1</cbc:PriceAmount>"),
              std::string::npos);
    EXPECT_EQ(x.find("<cbc:Name>E</cbc:Name>"), std::string::npos) << "zero quantity hidden";
    // Hiding is a choice in the data; once it is off, the same line appears with quantity 0.
    d.NullmengenAusblenden = false;
    EXPECT_NE(Xml(d).find("<cbc:InvoicedQuantity unitCode=\"H87\">0</cbc:InvoicedQuantity>"),
              std::string::npos);

    // A tax-free document: every line exempt, whatever its code's rate.
    d = Vollstaendig();
    d.Steuerfrei = true;
    // Without tax the gross must equal the net of 100, so both are changed along with the flag;
    // otherwise the check of the totals would refuse the document.
    d.Ust = {};
    d.GesBrutto = G("100");
    x = Xml(d);
    EXPECT_EQ(x.find("<cbc:ID>S</cbc:ID>"), std::string::npos);
    EXPECT_NE(x.find("<cbc:TaxAmount currencyID=\"EUR\">0.00</cbc:TaxAmount>"), std::string::npos);
    EXPECT_NE(x.find("<cbc:TaxExemptionReason>Steuerbefreit<"), std::string::npos);

    // A surcharge of 2,5 % on code 1 (base 100): charge, factor and base;
    // a discount whose rounded factor misses the amount: no factor, no base.
    d = Vollstaendig();
    // The surcharge belongs to code 1, so that code's net rises from 100 to 102,50. 19 % of it is
    // 19,475, rounded to 19,48, and the gross is 121,98.
    d.ZuschlagWert = G("2,5");
    d.ZuschlagBasis = G("100");
    d.ZuschlagProzent = G("2,5");
    d.ZuschlagSteuer = 1;
    d.ZuschlagText = "Anfahrt";
    d.Netto[1] = G("102,5");
    d.Ust[1] = G("19,48");
    d.GesNetto = G("102,5");
    d.GesBrutto = G("121,98");
    x = Xml(d);
    EXPECT_NE(x.find("<cbc:ChargeIndicator>true</cbc:ChargeIndicator>\n      "
                     "<cbc:AllowanceChargeReasonCode>ABK<"),
              std::string::npos);
    EXPECT_NE(x.find("<cbc:MultiplierFactorNumeric>2.5</cbc:MultiplierFactorNumeric>"),
              std::string::npos);
    EXPECT_NE(x.find("<cbc:ChargeTotalAmount currencyID=\"EUR\">2.50<"), std::string::npos);
    EXPECT_EQ(x.find("AllowanceTotalAmount"), std::string::npos);
    // A negative value makes the surcharge a discount: 100 - 20 = 80 net, 15,20 tax and 95,20
    // gross. Its reason code and its total element differ from those of a charge.
    d.ZuschlagWert = G("-20");
    d.ZuschlagProzent = G("20,001");
    d.Netto[1] = G("80");
    d.Ust[1] = G("15,2");
    d.GesNetto = G("80");
    d.GesBrutto = G("95,2");
    // 19,99 % of the base 100 is 19,99 and not the 20,00 deducted, so writing the factor would
    // contradict the amount. Factor and base are left out together.
    d.ZuschlagProzent = G("-19,99");
    x = Xml(d);
    EXPECT_NE(x.find("<cbc:ChargeIndicator>false</cbc:ChargeIndicator>\n      "
                     "<cbc:AllowanceChargeReasonCode>64<"),
              std::string::npos);
    EXPECT_EQ(x.find("<cbc:MultiplierFactorNumeric>19.99"), std::string::npos);
    EXPECT_EQ(x.find("<cbc:BaseAmount"), std::string::npos);
    EXPECT_NE(x.find("<cbc:AllowanceTotalAmount currencyID=\"EUR\">20.00<"), std::string::npos);
}

TEST(XRechnungWriter, RefusalsAndGaps) {
    // A case is one change to data that is otherwise accepted, with the exact message it must
    // cause.
    struct Fall {
        const char* name;
        void (*aendern)(TXRechnungDaten&);
        std::string fehler;
    };
    // The message on totals names the first value that differs. Code 2 has a net sum but no line,
    // and a gross of 118,99 against 119,00 shows that a single cent is enough. In the size case
    // both factors can be read as amounts; it is their product, 8.1e17, that is refused.
    const Fall faelle[] = {
        {"Zwischensumme mit Rabatt",
         [](TXRechnungDaten& d) {
             d.Zeilen.push_back({"ZS", "", "", "", "", "5", "", "", "", "ZS"});
         },
         "Rabatt auf Zwischensumme ist in XRechnung nicht erlaubt!"},
        {"Brutto", [](TXRechnungDaten& d) { d.Bruttorechnung = true; },
         AnsiString("XRechnung ist nur für Nettodokumente möglich."_ansi)},
        {"Steuer", [](TXRechnungDaten& d) { d.Netto[1] = G("99"); },
         "Die Summen des Dokuments passen nicht zu den Positionen: Netto 19 %"},
        {"anderer Code", [](TXRechnungDaten& d) { d.Netto[2] = G("1"); },
         "Die Summen des Dokuments passen nicht zu den Positionen: Netto 0 %"},
        {"Brutto falsch", [](TXRechnungDaten& d) { d.GesBrutto = G("118,99"); },
         "Die Summen des Dokuments passen nicht zu den Positionen: Gesamtbrutto"},
        {"zu gro\xdf",
         [](TXRechnungDaten& d) {
             d.Zeilen[0].Menge = "900.000.000";
             d.Zeilen[0].EPreis = "900.000.000";
         },
         AnsiString("Betrag zu groß!"_ansi)},
        {"Datum", [](TXRechnungDaten& d) { d.RGVon = "31.02.2026"; },
         AnsiString("'31.02.2026' ist kein gültiges Datum."_ansi)},
    };
    for (const Fall& f : faelle) {
        // Fresh data for each case keeps an earlier change from causing the refusal.
        TXRechnungDaten d = Vollstaendig();
        f.aendern(d);
        const TXRErgebnis e = XRechnungErzeugen(d);
        EXPECT_EQ(e.Fehler, f.fehler) << f.name;
        // A refusal must leave no partial XML that a caller could save by mistake.
        EXPECT_TRUE(e.Xml.isEmpty()) << f.name;
    }

    EXPECT_TRUE(XRechnungLuecken(Vollstaendig()).empty());
    TXRechnungDaten leer;
    leer.DokArt = 'A';
    leer.GesBrutto = G("1");
    // The vectors are compared as a whole, so the order of the messages counts as well as their
    // wording. A new check in XRechnungLuecken needs its message at the matching place here.
    const std::vector<AnsiString> alle = {
        "Leitweg-ID fehlt",
        AnsiString("Verkäufer: Name, PLZ oder Ort fehlt"_ansi),
        AnsiString("Ansprechpartner des Verkäufers unvollständig"_ansi),
        AnsiString("USt.-ID oder Steuer-Nr. des Verkäufers fehlt"_ansi),
        "IBAN fehlt",
        AnsiString("Käufer: Name, PLZ oder Ort fehlt"_ansi),
        AnsiString("E-Mail-Adresse des Empfängers fehlt"_ansi),
        "Rechnungsnummer oder -datum fehlt",
        "Keine Rechnungsposition",
        AnsiString("Fälligkeit oder Zahlungsbedingung fehlt"_ansi),
        "Nur Rechnungen und Gutschriften"};
    EXPECT_EQ(XRechnungLuecken(leer), alle);
    TXRechnungDaten d = Vollstaendig();
    d.RGFaellig.clear();
    d.Zahlungsbedingung = "sofort";
    EXPECT_TRUE(XRechnungLuecken(d).empty()) << "terms stand in for the due date";
    // The text "neu" in place of a number counts as no invoice number, although the field is
    // filled.
    d.RGNr = "neu";
    EXPECT_EQ(XRechnungLuecken(d), std::vector<AnsiString>{"Rechnungsnummer oder -datum fehlt"});
}

TEST(XRechnungWriter, HeaderTemplate) {
    // The root element is left open on purpose: the template is just the start of the document,
    // and the writer adds the rest and the closing tag.
    const std::string kopf =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<ubl:Invoice xmlns:ubl=\"" + std::string(kUblInvoice) + "\"\r\n"
        "   xmlns:cbc=\"" + kUblCbc + "\">\r\n"
        "   <!-- eigener Kopf -->\r\n"
        "   <cbc:CustomizationID>urn:eigen</cbc:CustomizationID>\r\n";
    TXRKopf k;
    ASSERT_EQ(KopfPruefen(kopf, k), "");
    EXPECT_EQ(k.CustomizationID, "urn:eigen");
    TXRechnungDaten d = Vollstaendig();
    d.Kopf = k;
    const std::string x = Xml(d);
    EXPECT_NE(x.find("<!-- eigener Kopf -->"), std::string::npos);
    EXPECT_NE(x.find("<cbc:CustomizationID>urn:eigen<"), std::string::npos);
    // The template sets no ProfileID, so the standard one is filled in, while its own
    // CustomizationID is kept.
    EXPECT_NE(x.find("<cbc:ProfileID>urn:fdc:peppol.eu:2017:poacc:billing:01:1.0<"),
              std::string::npos);

    const std::string praefix(AnsiString("XRechnung.txt ist kein gültiger Kopf: "_ansi));
    const struct {
        std::string text;
        std::string grund;
    } falsch[] = {
        {"", "(Zeile 1)."},
        {"<!DOCTYPE x [<!ENTITY a 'b'>]><ubl:Invoice xmlns:ubl=\"" + std::string(kUblInvoice) + "\">",
         "DOCTYPE ist nicht erlaubt (Zeile 1)."},
        {"<Invoice><cbc:CustomizationID>x</cbc:CustomizationID>",
         "Wurzel ist keine UBL-Rechnung (Invoice) (Zeile 1)."},
        {kopf + "<cbc:ID>1</cbc:ID>", "unerwartetes Element cbc:ID (Zeile 6)."},
        {kopf + "</ubl:Invoice>", ""},
        {"<ubl:Invoice xmlns:ubl=\"" + std::string(kUblInvoice) + "\">\n",
         "cbc:CustomizationID fehlt"},
        {std::string(70000, ' '), "mehr als 64 KB (Zeile 1)."},
    };
    for (const auto& f : falsch) {
        const AnsiString m = KopfPruefen(f.text, k);
        EXPECT_EQ(m.rfind(praefix, 0), 0u) << f.text.substr(0, 60) << ": " << m;
        if (!f.grund.empty()) {
            EXPECT_NE(m.find(f.grund), std::string::npos) << m;
        }
    }
}

TEST(XRechnungWriter, AttachmentsAtSaving) {
    const QString xml = QString::fromStdString(Xml(Vollstaendig()));
    // The third entry, with neither name nor content, is accepted without an error. The ampersand
    // in the last name must come out escaped in the attribute.
    const std::vector<TXRAnlage> anlagen = {
        {"eins.pdf", "QUJD"}, {"zwei.png", "REVG"}, {"", ""}, {"drei&.csv", "R0hJ"}};
    QByteArray aus;
    ASSERT_EQ(AnlagenEinfuegen(xml, anlagen, aus), "");
    const std::string s = aus.toStdString();
    EXPECT_EQ(s.find("PDFAnlage"), std::string::npos);
    EXPECT_NE(s.find("\r\n         <cbc:EmbeddedDocumentBinaryObject filename=\"eins.pdf\" "
                     "mimeCode=\"application/pdf\">QUJD<"),
              std::string::npos);
    // The attachments appear in reverse of the order given: drei, zwei, eins.
    EXPECT_LT(s.find("drei&amp;.csv"), s.find("zwei.png"));
    EXPECT_LT(s.find("zwei.png"), s.find("eins.pdf"));
    // The built XML has plain line feeds, the saved bytes CRLF. The first break is compared here,
    // and the loop goes through the others, so that no lone line feed slips in, not even around
    // the inserted elements.
    EXPECT_EQ(s.find('\n') - 1, s.find("\r\n"));
    for (size_t p = s.find('\n'); p != std::string::npos; p = s.find('\n', p + 1))
        ASSERT_EQ(s[p - 1], '\r');

    // The same name twice, an edited memo that is no XML, no marker.
    EXPECT_EQ(AnlagenEinfuegen(xml, {{"a.pdf", "QQ=="}, {"a.pdf", "Qg=="}}, aus),
              "Zwei Anlagen haben denselben Dateinamen: a.pdf");
    QString kaputt = xml;
    // XML names are case-sensitive, so the changed end tag no longer matches its start tag. The
    // text is checked at saving because it may have been edited after it was built, and the
    // message gives the line.
    kaputt.replace(QStringLiteral("<cbc:ID>1042</cbc:ID>"),
                   QStringLiteral("<cbc:ID>1042</cbc:Id>"));
    const AnsiString m = AnlagenEinfuegen(kaputt, {}, aus);
    EXPECT_EQ(m.rfind(AnsiString("Die XRechnung ist kein gültiges XML (Zeile "_ansi), 0), 0u) << m;
    QString ohne = xml;
    // Without the marker there is no place for attachments: saving succeeds and they are left out
    // without a message.
    ohne.replace(QStringLiteral("\nPDFAnlage\n"), QStringLiteral("\n"));
    ASSERT_EQ(AnlagenEinfuegen(ohne, anlagen, aus), "");
    EXPECT_EQ(aus.indexOf("AdditionalDocumentReference"), -1);
}

// Mutated templates and texts: well-formed XML or a refusal, never a crash.
TEST(XRechnungWriter, FuzzedTemplatesAndTexts) {
    const auto lauf = testsupport::FuzzRunFromEnvironment(300, 5);
    std::mt19937 zufall(lauf.Seed);
    const std::string basis =
        "<?xml version=\"1.0\"?><ubl:Invoice xmlns:ubl=\"" + std::string(kUblInvoice) + "\" xmlns:cbc=\"" +
        kUblCbc + "\"><!-- k -->"
        "<cbc:CustomizationID>urn:x</cbc:CustomizationID><cbc:ProfileID>p</cbc:ProfileID>";
    // Markup characters, quotes, line breaks, a control character and two bytes beyond ASCII are
    // the likeliest to break parsing or escaping. The draws use the size less one to leave out the
    // closing zero byte.
    const char zeichen[] = "<>&;\"'/!-?[]= \r\n\x01\x80\xe4xa";
    for (int i = 0; i < lauf.Count; ++i) {
        std::string t = basis;
        const int n = 1 + static_cast<int>(zufall() % 6);
        for (int k = 0; k < n; ++k) {
            // The position may be one past the end, which is valid for inserting; deleting and
            // replacing skip it.
            const size_t p = zufall() % (t.size() + 1);
            switch (zufall() % 3) {
                case 0:
                    t.insert(p, 1, zeichen[zufall() % (sizeof(zeichen) - 1)]);
                    break;
                case 1:
                    if (p < t.size()) t.erase(p, 1);
                    break;
                default:
                    if (p < t.size()) t[p] = zeichen[zufall() % (sizeof(zeichen) - 1)];
            }
        }
        TXRechnungDaten d = Vollstaendig();
        TXRKopf k;
        // A mutated template is used just when KopfPruefen accepts it, as the writer relies on
        // that check; otherwise the head from Vollstaendig stays.
        if (KopfPruefen(t, k).empty()) d.Kopf = k;
        // The mutated text also goes into three text fields whether or not it passed as a
        // template. There its markup is plain text to be escaped, so the document must be accepted
        // in both cases.
        d.Vortext = t;
        d.Zeilen[0].Bezeichnung = t.substr(0, 40);
        d.VerkName = t.substr(t.size() / 2);
        const TXRErgebnis e = XRechnungErzeugen(d);
        ASSERT_TRUE(e.Ok()) << e.Fehler;
        // Seed and case number make a failure repeatable, since the same seed gives the same
        // sequence of mutations.
        ASSERT_TRUE(Wohlgeformt(e.Xml)) << "seed " << lauf.Seed << " case " << i;
    }
}

}  // namespace
