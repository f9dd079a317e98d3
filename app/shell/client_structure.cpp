/*
 * Describes the tables of a client as data and derives the rest from that description. MakeTables
 * builds the list once, ClientTables hands it out, and the lookups (money columns, field widths)
 * and the SQL statements read from it. CreateClientTables runs those statements through one query:
 * each table with its indexes, then the first rows. A change to a description therefore reaches
 * both the created tables and the lookups.
 */
#include "app/shell/client_structure.h"

#include <iterator>
#include <string>

#include "engine/access/zad_query.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"

namespace shell {
namespace {

using namespace rtl::literals;

// These texts go into CREATE TABLE as they stand, and Feldbreite reads a field's width out of
// them, so the width has to follow the type name directly in brackets.
constexpr const char* kText = "CHAR(40)";
constexpr const char* kInt = "INTEGER";
constexpr const char* kAmount = "DOUBLE PRECISION";
constexpr const char* kBool = "BOOLEAN";
constexpr const char* kDate = "DATE";
constexpr const char* kMemo = "LONGVARCHAR";
// Texts an e-invoice carries, as wide as real values are: a Leitweg-ID has
// up to 46 characters, an IBAN up to 34, an e-invoice mailbox of a public
// buyer often more than 50.
constexpr const char* kLeitwegID = "CHAR(46)";
// Used for Konto1 to Konto3 of Adressen; the IBAN fields of Kunden and Lieferanten spell out the
// same width themselves and do not follow a change here.
constexpr const char* kIban = "CHAR(34)";
// Not every mail field uses it: Lieferanten and Lieferadressen have 50 characters, and
// LeistungEMail in Dokumente states its 80 itself.
constexpr const char* kEMail = "CHAR(80)";

// Builds a table's field list: Add for single fields, Range for the
// numbered families (Zusatz1 .. Zusatz6).
class Fields {
public:
    // Every list begins with ID because CreateTableStatement names that field as the primary key.
    // A list to which nothing is added still makes a valid table, with ID as its one column.
    Fields() { list_.push_back({"ID", "AUTOINC", false}); }
    Fields& Add(const char* name, const char* type, bool notNull = false) {
        list_.push_back({name, type, notNull});
        return *this;
    }
    Fields& Each(std::initializer_list<const char*> names, const char* type, bool notNull = false) {
        for (const char* n : names) Add(n, type, notNull);
        return *this;
    }
    // Both ends belong to the range: Range("Bank", 1, 3, ...) adds Bank1, Bank2 and Bank3. With
    // from above to, nothing is added.
    Fields& Range(const char* stem, int from, int to, const char* type, bool notNull = false) {
        for (int i = from; i <= to; ++i) {
            list_.push_back({stem + std::to_string(i), type, notNull});
        }
        return *this;
    }
    // Amounts of money.
    Fields& Money(std::initializer_list<const char*> names, bool notNull = false) {
        // The fourth value marks the field as money for Geldspalten. The SQL type is the same as
        // that of a plain amount, so a money field added with Add would be created alike but be
        // missing from that list.
        for (const char* n : names) list_.push_back({n, kAmount, notNull, true});
        return *this;
    }
    Fields& MoneyRange(const char* stem, int from, int to, bool notNull = false) {
        for (int i = from; i <= to; ++i) list_.push_back({stem + std::to_string(i), kAmount, notNull, true});
        return *this;
    }
    // Moves the list out and leaves this object without its ID field, so each table needs a Fields
    // of its own.
    std::vector<FieldDescription> Take() { return std::move(list_); }

private:
    // The order here is the order of the columns in CREATE TABLE.
    std::vector<FieldDescription> list_;
};

// Adds the nine fields grouped by kind (Bank1 to Bank3, then BLZ, then Konto) and returns the same
// object so that the caller can go on chaining. Adressen does not use it: its bank fields are
// ordered per account, and its Konto fields are wider.
Fields& BankFields(Fields& f) {
    return f.Range("Bank", 1, 3, "CHAR(50)", true)
        .Range("BLZ", 1, 3, "CHAR(32)", true)
        .Range("Konto", 1, 3, "CHAR(32)", true);
}

// Each block fills one Fields and appends one table: name, fields, indexes. The order of the
// blocks is the order in which CreateClientTables makes the tables.
std::vector<TableDescription> MakeTables() {
    std::vector<TableDescription> t;
    {
        Fields f;
        // Netto, Ust and Steuer carry the suffixes 0 to 9, as the rates in Steuersaetze do. They
        // are added in two steps because 0 to 2 may be NULL while 3 to 9 may not; Netto and Ust
        // are money, Steuer is a plain amount.
        f.Add("Nummer", kInt).Add("DokArt", "CHAR(1)").Add("Datum", kDate)
            .Each({"Kundennummer", "Kurzbez", "Name1", "Name2", "Asp", "Strasse"}, kText)
            .Add("PLZ", "CHAR(5)").Add("Ort", kText).Add("KopfFeld1", "CHAR(50)")
            .Each({"VKNr", "Auftragsnummer", "Projekt"}, kInt).Add("Lieferort", kInt, true)
            .Add("ManNum", kInt)
            .Each({"Leistungsdatum", "RechnungszeitraumVon", "RechnungszeitraumBis"}, kDate)
            .Add("Formular", kText).Add("Briefanrede", "CHAR(50)", true)
            .Add("Bruttorechnung", kInt).Add("Steuerfrei", kBool)
            .Add("Zuschlag", kText).Add("ZuschlagText", "CHAR(50)").Add("ZuschlagProzent", kAmount)
            .Add("ZuschlagAbsolut", kBool).Add("ZuschlagSteuer", kInt)
            .Money({"GesBrutto", "Offen", "BezahltBrutto", "BezahltSkonto"})
            .Add("BezahltAm", kDate).Add("IstDauerrechnung", kBool)
            .MoneyRange("Netto", 0, 2).MoneyRange("Netto", 3, 9, true)
            .MoneyRange("Ust", 0, 2).MoneyRange("Ust", 3, 9, true)
            .Money({"GesNetto"})
            .Range("Steuer", 0, 2, kAmount).Range("Steuer", 3, 9, kAmount, true)
            .Add("Skonto", kAmount).Each({"SkontoTage", "NettoTage"}, kInt)
            .Add("Zahlungsbedingungen", kText)
            .Each({"RichVortext", "RichEndtext", "RichZB"}, kMemo)
            .Add("GSzuRechNr", kInt).Add("GSzuRechDat", kDate)
            .Range("Zusatz", 1, 6, "CHAR(32)", true)
            .Add("Bestellnummer", "CHAR(30)", true).Add("Bauvorhaben", "CHAR(80)", true)
            .Add("Vertragsnummer", "CHAR(30)", true).Add("LeistungName", "CHAR(80)", true)
            .Add("LeistungStrasse", "CHAR(40)", true).Add("LeistungPLZ", "CHAR(5)", true)
            .Add("LeistungOrt", "CHAR(40)", true).Add("LeistungEMail", "CHAR(80)", true)
            .Add("LeistungTelefon", "CHAR(40)", true).Add("StNr", "CHAR(30)", true)
            .Add("UStID", "CHAR(30)", true).Add("LeitwegID", kLeitwegID, true)
            .Add("PosAnker", kInt).Add("Druckdatum", kDate).Add("Mahnstufe", kInt)
            .Add("LetzteMahnung", kDate).Add("Status", "CHAR(30)");
        // An index is given as name, uniqueness and column list. The column list is copied
        // unchanged into CREATE INDEX, so DESC can be written after a single column. None of these
        // indexes is unique: the table itself accepts the same DokArt and Nummer twice.
        t.push_back({"Dokumente", f.Take(),
                     {{"NumDesc", false, "Nummer DESC"},
                      {"NumDatDesc", false, "Datum DESC, Nummer DESC"},
                      {"NumArt", false, "DokArt, Nummer"}}});
    }
    {
        Fields f;
        // Dokument and DokArt together lead to the document, since the index starts with both and
        // then sorts by Pos. Zusatz without a number is a field of its own beside Zusatz1 to
        // Zusatz6.
        f.Add("Dokument", kInt).Add("DokArt", "CHAR(1)").Add("Pos", kInt)
            .Each({"OZ", "Bezeichnung"}, kText).Add("Menge", kAmount).Add("ME", kText)
            .Money({"EPreis"}).Add("Rabatt", kAmount).Money({"GPreis"}).Add("SC", kInt).Add("Langtext", kMemo)
            .Add("ArtNr", kText).Add("PosArt", "CHAR(2)").Each({"BestNr", "Zusatz"}, kText)
            .Add("Masskette", kMemo).Add("Lieferant", kInt, true)
            .Range("Zusatz", 1, 6, "CHAR(32)", true);
        t.push_back({"Positionen", f.Take(), {{"Nr_Pos", false, "Dokument, DokArt, Pos"}}});
    }
    {
        Fields f;
        // Widths differ between tables for the same field name: PLZ has 40 characters here and in
        // Lieferanten, but 5 in Dokumente and Adressen. Feldbreite therefore has to be asked with
        // the right table.
        f.Add("Nummer", kInt)
            .Each({"Kurzbez", "Name1", "Name2", "ASP", "Strasse", "PLZ", "Ort", "Telefon", "Fax",
                   "Funk"},
                  kText)
            .Add("VKNr", kInt).Add("Hinweis", kMemo).Add("ZuschlagText", kText)
            .Add("ZuschlagProzent", kAmount).Add("ZuschlagAbsolut", kBool)
            .Add("ZuschlagSteuer", kInt).Add("ZuschlagFuer", kText)
            .Add("Zahlungsbedingungen", kText).Add("Skonto", kAmount)
            .Each({"SkontoTage", "NettoTage", "Steuerberechnung"}, kInt)
            .Each({"Bruttorechnung", "Steuerfrei"}, kBool).Add("DatevNr", "CHAR(20)")
            .Each({"FormularAngebot", "FormularAuftrag", "FormularLieferschein",
                   "FormularRechnung", "FormularGutschrift"},
                  kText)
            .Each({"VortextAngebot", "EndtextAngebot", "VortextAuftrag", "EndtextAuftrag",
                   "VortextLieferschein", "EndtextLieferschein", "VortextRechnung",
                   "EndtextRechnung", "VortextGutschrift", "EndtextGutschrift"},
                  kText)
            .Range("Zusatz", 1, 6, "CHAR(32)", true);
        // Goes on filling the same list, so the bank fields follow Zusatz6 in the table.
        BankFields(f)
            .Range("IBAN", 1, 3, "CHAR(34)", true).Range("BIC", 1, 3, "CHAR(11)", true)
            .Add("EMail", kEMail, true).Each({"Briefanrede", "Internet"}, "CHAR(50)", true)
            .Each({"StNr", "UStID"}, "CHAR(30)", true).Add("LeitwegID", kLeitwegID, true)
            .Add("LKZ", "CHAR(5)", true)
            // Where his e-invoices go, when not to his e-mail.
            .Add("XRechnungEMail", kEMail, true);
        t.push_back({"Kunden", f.Take(),
                     {{"KNummer", false, "Nummer"},
                      {"KKurzBez", false, "Kurzbez"},
                      {"KStrasse", false, "Strasse"},
                      {"KOrt", false, "Ort"},
                      {"KPLZ", false, "PLZ"}}});
    }
    {
        Fields f;
        f.Add("Nummer", kInt)
            .Each({"Kurzbez", "Name1", "Name2", "ASP", "Strasse", "PLZ", "Ort", "Telefon", "Fax",
                   "Funk"},
                  kText)
            .Add("Skonto", kAmount).Each({"SkontoTage", "NettoTage"}, kInt)
            .Range("Zusatz", 1, 6, "CHAR(32)", true);
        BankFields(f)
            .Range("IBAN", 1, 3, "CHAR(34)", true).Range("BIC", 1, 3, "CHAR(11)", true)
            .Add("DatevNr", "CHAR(20)")
            .Each({"EMail", "Briefanrede", "Internet"}, "CHAR(50)", true).Add("Hinweis", kMemo);
        t.push_back({"Lieferanten", f.Take(),
                     {{"Nummer", false, "Nummer"}, {"KurzBez", false, "Kurzbez"}}});
    }
    {
        Fields f;
        // Apart from the memo Hinweis and the ID, each field here is NOT NULL, unlike the
        // older-style lists of Kunden and Lieferanten, where many may be NULL.
        f.Add("Nummer", kInt, true)
            .Each({"Kurzbez", "Name1", "Name2", "ASP", "Strasse"}, "CHAR(40)", true)
            .Add("PLZ", "CHAR(5)", true)
            .Each({"Ort", "Telefon", "Funk"}, "CHAR(40)", true).Add("EMail", kEMail, true)
            .Add("Fax", "CHAR(40)", true)
            // The client's own address ("Mandant") gives the e-invoice its
            // seller: Konto is the IBAN there, BLZ the BIC.
            .Add("BLZ1", "CHAR(32)", true).Add("Konto1", kIban, true)
            .Add("Bank1", "CHAR(50)", true).Add("BLZ2", "CHAR(32)", true)
            .Add("Konto2", kIban, true).Add("Bank2", "CHAR(50)", true)
            .Add("BLZ3", "CHAR(32)", true).Add("Konto3", kIban, true)
            .Add("Bank3", "CHAR(50)", true)
            .Each({"Briefanrede", "Internet"}, "CHAR(50)", true)
            .Range("Zusatz", 1, 6, "CHAR(32)", true).Add("Hinweis", kMemo)
            .Each({"StNr", "UStID"}, "CHAR(30)", true);
        t.push_back({"Adressen", f.Take(),
                     {{"ANummer", false, "Nummer"}, {"AKurzBez", false, "Kurzbez"}}});
    }
    {
        Fields f;
        // Nummer alone does not say whose contact this is; Art has to be compared too. The
        // birthday query, for example, takes the rows with Art 'D' and joins Nummer to the number
        // in Kunden. GebDatum may be NULL, and such a contact does not meet that query's date
        // condition.
        f.Add("Art", "CHAR(1)", true).Add("Nummer", kInt, true)
            .Each({"Name", "Telefon", "Fax"}, "CHAR(40)", true).Add("Funk", "CHAR(40)")
            .Add("EMail", kEMail, true).Range("Zusatz", 1, 6, "CHAR(32)", true)
            .Add("Bemerkung", kMemo).Add("GebDatum", kDate).Add("GebPLZ", "CHAR(5)", true)
            .Add("GebOrt", "CHAR(40)", true).Add("Strasse", "CHAR(40)", true)
            .Add("PLZ", "CHAR(5)", true).Add("Ort", "CHAR(40)", true);
        t.push_back({"Ansprechpartner", f.Take(), {{"ASPInd", false, "Art, Nummer, Name"}}});
    }
    {
        Fields f;
        f.Add("Kunde", kInt).Add("Lieferort", kInt, true)
            .Each({"Name1", "Name2", "ASP", "Strasse", "PLZ", "Ort"}, kText)
            .Add("Telefon", "CHAR(40)", true).Add("EMail", "CHAR(50)", true);
        t.push_back({"Lieferadressen", f.Take(), {{"LA_Kunde", false, "Kunde"}}});
    }
    {
        Fields f;
        f.Add("Nummer", kInt, true).Add("Bezeichnung", "CHAR(40)", true).Add("Datum", kDate)
            .Add("KNr", kInt, true)
            .Each({"KKBez", "Name1", "Name2", "ASP", "Strasse"}, "CHAR(40)", true)
            .Add("PLZ", "CHAR(5)", true).Add("Ort", "CHAR(40)", true)
            .Add("Status", "CHAR(30)", true).Range("Zusatz", 1, 6, "CHAR(32)", true)
            .Add("Bemerkung", kMemo);
        // PrjNum is unique, so a second project with the same number is refused by the table.
        // Besides it, only the Such indexes of ArtInd and PosInd are unique.
        t.push_back({"Projekte", f.Take(),
                     {{"PrjNum", true, "Nummer"},
                      {"PrjBez", false, "Bezeichnung"},
                      {"PrjDate", false, "Bezeichnung DESC"}}});
    }
    {
        Fields f;
        f.Each({"Projekt", "Kostenart"}, kInt, true).Add("Bezeichnung", "CHAR(40)", true)
            .Add("Bemerkung", "CHAR(50)", true).Money({"Betrag"}, true)
            .Add("Belegnummer", "CHAR(32)", true).Add("Datum", kDate);
        t.push_back({"KostenPrj", f.Take(), {{"PrjKA", false, "Projekt, Kostenart"}}});
    }
    {
        Fields f;
        // AWPos is a field and an index here and also the name of a table further down; the three
        // are separate things.
        f.Each({"Nummer", "AWPos"}, kInt, true).Add("Bezeichnung", "CHAR(40)", true)
            .Add("Beschreibung", kMemo);
        t.push_back({"Kostenarten", f.Take(), {{"AWPos", false, "AWPos"}}});
    }
    {
        Fields f;
        // Nummer is text in this table, so the fields that hold an article number elsewhere (ArtNr
        // in Positionen, Artikel in ArtikelKundenPreise, ArtikelNr in Lagerbewegungen) are text of
        // the same width.
        f.Each({"Nummer", "Bezeichnung", "ME"}, kText).Money({"EK"}).Add("UST", kInt)
            .Money({"VK", "VK2", "VK3"}).Add("VKist", kText).Add("Lieferant", kInt)
            .Add("AGR", kText).Add("Bestand", kAmount).Add("Bestandfuehren", kBool)
            .Money({"EKSchnitt"}).Add("BestNr", kText).Add("KeinRabatt", kBool)
            .Each({"PreisVom", "LetztVerkauf"}, kDate).Money({"LetztVK"}, true)
            .Add("Langtext", kMemo).Range("Zusatz", 1, 6, "CHAR(32)", true)
            .Add("InventurMenge", kAmount);
        t.push_back({"Artikel", f.Take(),
                     {{"ANummer", false, "Nummer"}, {"ABezeichnung", false, "Bezeichnung"}}});
    }
    {
        Fields f;
        f.Each({"Nummer", "KurzBez"}, kText);
        t.push_back({"AGR", f.Take(), {{"Nummer", false, "Nummer"}}});
    }
    {
        Fields f;
        f.Add("Kunde", kInt).Add("Artikel", kText).Money({"EP"}).Add("Rabatt", kAmount);
        // An empty index list is allowed: CreateIndexStatements then returns nothing, and the
        // table has just its primary key.
        t.push_back({"ArtikelKundenPreise", f.Take(), {}});
    }
    {
        Fields f;
        f.Add("ArtikelNr", kText).Add("Datum", kDate).Add("Menge", kAmount)
            .Each({"Buchungsart", "Buchungstext", "Belegnummer"}, kText).Money({"EK"});
        t.push_back({"Lagerbewegungen", f.Take(), {}});
    }
    {
        Fields f;
        f.Add("Nummer", kInt).Add("Bezeichnung", kText).Each({"Beginn", "Ende"}, kDate)
            .Each({"Sortierung", "BewertPreis"}, kText).Add("BewertProzent", kAmount)
            .Add("Artikelgruppen", kMemo);
        t.push_back({"Inventuren", f.Take(), {{"nachNummer", false, "Nummer"}}});
    }
    // Made with the ID column alone; Reporte below is made the same way.
    t.push_back({"Wareneingang", Fields().Take(), {}});
    {
        Fields f;
        f.Add("Buchungsart", kText).Add("Buchungstext", "CHAR(50)").Add("Rechnungsnummer", kInt)
            .Add("DokArt", "CHAR(1)").Add("Datum", kDate)
            .Money({"BetragBrutto", "BetragSkonto"}).Range("Konto", 0, 2, kText)
            .Add("KopfFeld1", "CHAR(50)", true);
        t.push_back({"Journal", f.Take(), {}});
    }
    {
        Fields f;
        // The date is kept as three numbers, and the index lists them from year to day, so it runs
        // in date order and then by BelegNr.
        f.Each({"Jahr", "Monat", "Tag", "BelegNr"}, kInt)
            .Each({"BelegNrZusatz", "Buchungstext"}, kText).Money({"Betrag", "MwSt"});
        t.push_back({"Kasse", f.Take(), {{"Kasse", false, "Jahr, Monat, Tag, BelegNr"}}});
    }
    {
        Fields f;
        f.Add("Nummer", kInt).Each({"Bezeichnung", "Kontoart", "Steuercode"}, kText);
        t.push_back({"Konten", f.Take(), {{"nach_Nummer", false, "Nummer"}}});
    }
    {
        Fields f;
        f.Each({"AWNummer", "Zeile"}, kInt).Each({"Text", "KontenFormel", "Kommentar"}, kText);
        t.push_back({"AWPos", f.Take(), {{"nachNummer", false, "AWNummer, Zeile"}}});
    }
    {
        Fields f;
        f.Each({"Bezeichnung", "Formular"}, kText).Add("Posanker", kInt);
        t.push_back({"Auswertungen", f.Take(), {{"NachBez", false, "Bezeichnung"}}});
    }
    {
        Fields f;
        f.Add("Kundennummer", kInt).Add("KurzBez", kText).Add("LetztVerkauf", kDate)
            .Money({"Umsatz", "UmsatzVj"});
        t.push_back({"Kundenumsatz", f.Take(),
                     {{"UKNr", false, "Kundennummer"},
                      {"UKKBez", false, "KurzBez"},
                      {"UUmsatz", false, "Umsatz"},
                      {"UUmsatzVj", false, "UmsatzVj"}}});
    }
    {
        Fields f;
        f.Add("Bezeichnung", kText).Add("Fuer", "CHAR(50)").Add("Prozent", kAmount)
            .Add("ZuschlagAbsolut", kBool).Add("ZuschlagSteuer", kInt);
        t.push_back({"Zuschlaege", f.Take(), {{"ZuBezeichnung", false, "Bezeichnung"}}});
    }
    {
        Fields f;
        f.Add("KurzBez", kText).Add("Skonto", kAmount).Each({"SkontoTage", "NettoTage"}, kInt)
            .Add("Text", kMemo);
        t.push_back({"Zahlungsbedingungen", f.Take(), {{"KurzBez", false, "KurzBez"}}});
    }
    {
        Fields f;
        // Name and rate alternate in the table: Bezeichnung0, Satz0, Bezeichnung1, Satz1 and so
        // on, twenty fields after the ID. Two Range calls would put all the names before the
        // rates. The temporary string behind c_str() lasts to the end of its statement, by which
        // time Add has stored the name.
        for (int n = 0; n <= 9; ++n) {
            f.Add(("Bezeichnung" + std::to_string(n)).c_str(), "CHAR(40)", true);
            f.Add(("Satz" + std::to_string(n)).c_str(), kAmount, true);
        }
        t.push_back({"Steuersaetze", f.Take(), {}});
    }
    {
        Fields f;
        f.Add("KurzBez", kText).Add("Text", kMemo);
        t.push_back({"Textbausteine", f.Take(), {{"TKBez", false, "KurzBez"}}});
    }
    {
        Fields f;
        f.Add("Datum", kDate).Add("Stunde", kInt, true).Add("Text", "CHAR(255)", true)
            .Add("Benutzer", "CHAR(40)", true).Add("Memo", kMemo);
        t.push_back({"Termine", f.Take(),
                     {{"Datum", false, "Datum"}, {"BenDate", false, "Benutzer, Datum"}}});
    }
    {
        Fields f;
        f.Add("User", "CHAR(40)", true).Add("Datum", kDate).Add("Nr", kInt, true)
            .Add("DokArt", "CHAR(1)", true).Add("KurzBez", "CHAR(40)", true);
        t.push_back({"Wiedervorlage", f.Take(), {{"WVInd", false, "User, Datum, Nr"}}});
    }
    t.push_back({"Reporte", Fields().Take(), {}});
    {
        Fields f;
        // The index leads to the columns of one grid of one user in the order of Nr.
        f.Each({"User", "GridName"}, "CHAR(40)", true).Add("Nr", kInt, true)
            .Each({"FieldName", "Bez"}, "CHAR(40)", true).Each({"Align", "HAlign"}, "CHAR(10)", true)
            .Add("Breite", kInt, true).Add("Maske", "CHAR(20)", true);
        t.push_back({"DBGrids", f.Take(), {{"GridInd", false, "User, GridName, Nr"}}});
    }
    {
        Fields f;
        // FirstRowStatements writes the first row of this table and names many of these fields in
        // its INSERT, so renaming or removing one here has to be matched there. Of the two
        // families with suffixes 1 to 3 near the end, mg is marked as money and mz is a plain
        // amount.
        f.Each({"LetztKundNr", "LetztLiefNr", "LetztAngNr", "LetztAuftrNr", "LetztLiefSNr",
                "LetztRechNr", "LetztGutNr", "LetztBestNr", "LetztEingangNr",
                "LetztProjektNummer"},
               kInt)
            .Each({"LetztAdrNr", "StandardLief"}, kInt, true)
            .Each({"KopienA", "KopienB", "KopienL", "Kopien", "KopienG", "KopienC"}, kInt)
            // A folder name: 40 characters would not hold an ordinary path.
            .Add("SichPfad", "CHAR(255)")
            .Each({"RArtikel", "RMenge", "RME", "REPreis", "RRabatt", "RSteuer"}, kInt)
            .Add("StandardME", kText).Add("Standardsteuer", kInt)
            .Each({"NKSMenge", "NKSEPreis", "NKSRabatt"}, kInt).Add("Buchungstexte", kMemo)
            .Add("RichtextSchrift", kText).Add("RichtextGroesse", kInt)
            .Each({"Kostenvoranschlag", "Auftragsbestaetigung", "AnzLangtext"}, kBool)
            .Each({"Zahlungsbedingungen", "Bestandsfuehrung"}, kText)
            .Each({"ManNum", "Breiteanpassen", "Hinweisanzeigen", "LetztArtikelMerken",
                   "Schachtsteuerung"},
                  kBool)
            .Add("Druckerschacht", kMemo).Add("Artikelsuche", kInt)
            .Range("ArtZus", 1, 6, "CHAR(32)", true).Range("KunZus", 1, 6, "CHAR(32)", true)
            .Range("LiefZus", 1, 6, "CHAR(32)", true).Range("PrjZus", 1, 6, "CHAR(32)", true)
            .Range("AdrZus", 1, 6, "CHAR(32)", true)
            .Each({"Feldtrenner", "Texttrenner"}, "CHAR(6)").Each({"Feldnamen", "Uebergabe"}, kBool)
            .Add("DruckMitZusatztext", kBool, true).Add("GebVorlauf", kInt, true)
            .Each({"WordSuchNeupos", "WordSuchHist"}, kBool, true)
            .Add("Absender", "CHAR(128)", true).Add("Kleinunternehmer", kBool, true)
            // 21 column widths separated by ";".
            .Add("ColW", "CHAR(255)").Add("Mahnziel", kInt)
            .Range("mz", 1, 3, kAmount).MoneyRange("mg", 1, 3)
            .Range("KontoZA", 0, 2, kText).Range("KontoZE", 0, 2, kText)
            .Range("KontoZAB", 0, 2, kText).Each({"KontoFA", "KontoFE"}, kText)
            .Each({"KlasseZE", "KlasseZA", "KlasseZAB", "KlasseF", "HistSort"}, kText)
            .Add("Datenbankversion", kInt)
            // The seller's contact as the last XRechnung was saved with it.
            .Each({"XRechnungASP", "XRechnungTelefon"}, "CHAR(40)", true)
            .Add("XRechnungEMail", kEMail, true);
        t.push_back({"Globals", f.Take(), {}});
    }
    {
        Fields f;
        // The first row written for this table sets Rechte to 30 letters J, well within its 80
        // characters.
        f.Add("Name", kText)
            // Wide enough for a password hash ("$pbkdf2-sha256$..." is 92
            // characters at most).
            .Add("Passwort", "CHAR(128)")
            .Add("Admin", "CHAR(1)").Add("Rechte", "CHAR(80)")
            .Each({"NichtSichern", "KeineToolbox", "NoUpdate"}, kBool)
            .Each({"ErfAlt", "KeineNotizen"}, kBool, true).Add("Notizen", kMemo, true)
            .Each({"SortierungKunden", "SortierungLieferanten", "SortierungArtikel"}, kText)
            .Each({"SortierungAdr", "SortierungGAusw", "SortierungProjekte"}, "CHAR(32)")
            .Add("Jahr", kInt)
            .Each({"FTop", "FLeft", "FWidth", "FHeight", "Splitter"}, kInt, true)
            .Add("LetztPrj", kMemo).Range("LastPrj", 1, 5, kInt, true)
            .Each({"GAuswColor", "GAuswColorF", "TWColor", "TWColorF", "PosColor", "PosColorF",
                   "PosColor1", "PosColor1F", "Panel14Color", "Panel14ColorF"},
                  kInt, true)
            .Add("Farbwechsel", kBool, true).Add("CustomColor", kMemo);
        t.push_back({"User", f.Take(), {}});
    }
    // Both tables get the same structure. It is written out without Fields because ID comes last
    // here, not first; it must still be present for the primary key. The unique index lets each
    // value of Such occur once per table.
    for (const char* name : {"ArtInd", "PosInd"}) {
        std::vector<FieldDescription> fields{
            {"Such", "VARCHAR(20)", false}, {"Glob", "BYTE", false}, {"ID", "AUTOINC", false}};
        // The list is built anew in each pass, so it can be moved away.
        t.push_back({name, std::move(fields), {{"Such", true, "Such"}}});
    }
    return t;
}

}  // namespace

// Upper and lower case do not matter in the name. The pointer leads into this description and
// holds as long as the description does; null means that the table has no such field.
const FieldDescription* TableDescription::Field(std::string_view name) const {
    for (const FieldDescription& f : Fields) {
        if (rtl::AnsiSameText(f.Name, name)) return &f;
    }
    return nullptr;
}

// Collects the names of the money fields over the whole set of tables, without saying which table
// each came from. A name found in several tables is listed once, in its first spelling: EK, for
// instance, is money in both Artikel and Lagerbewegungen.
std::vector<AnsiString> Geldspalten() {
    std::vector<AnsiString> namen;
    for (const TableDescription& t : ClientTables()) {
        for (const FieldDescription& f : t.Fields) {
            if (!f.Money) continue;
            bool schon = false;
            for (const AnsiString& n : namen) schon = schon || rtl::AnsiSameText(n, f.Name);
            if (!schon) namen.push_back(f.Name);
        }
    }
    return namen;
}

// The number of characters a text field holds. 0 stands for an unknown table, an unknown field and
// a type without a text width alike, so a caller must not take 0 as a real limit. For example,
// LeitwegID in Kunden gives 46, Datum in Dokumente 0.
int Feldbreite(std::string_view table, std::string_view field) {
    const TableDescription* t = ClientTable(table);
    const FieldDescription* f = t != nullptr ? t->Field(field) : nullptr;
    if (f == nullptr) return 0;
    const AnsiString typ = rtl::AnsiUpperCase(f->Type);
    const size_t klammer = typ.find('(');
    // The whole part before the bracket must be CHAR or VARCHAR. LONGVARCHAR has no bracket and
    // ends here, and so would a type written with a blank before the bracket.
    if (klammer == AnsiString::npos || (typ.compare(0, klammer, "CHAR") != 0 && typ.compare(0, klammer, "VARCHAR") != 0)) {
        return 0;
    }
    int breite = 0;
    // Reads digits up to the closing bracket: for CHAR(128) the value goes 1, 12, 128.
    for (size_t i = klammer + 1; i < typ.size() && typ[i] >= '0' && typ[i] <= '9'; ++i) breite = breite * 10 + (typ[i] - '0');
    return breite;
}

// Built at the first call and kept unchanged to the program's end, so pointers obtained from
// ClientTable and Field stay valid. The language makes this first build happen once even when
// several threads arrive together.
const std::vector<TableDescription>& ClientTables() {
    static const std::vector<TableDescription> tables = MakeTables();
    return tables;
}

// Finds a table regardless of upper and lower case; an unknown name gives null, which callers have
// to check as Feldbreite does.
const TableDescription* ClientTable(std::string_view name) {
    for (const TableDescription& t : ClientTables()) {
        if (rtl::AnsiSameText(t.Name, name)) return &t;
    }
    return nullptr;
}

// For AGR the result is: CREATE TABLE AGR LEVEL 5 (ID AUTOINC, Nummer CHAR(40), KurzBez CHAR(40),
// PRIMARY KEY (ID) ).
AnsiString CreateTableStatement(const TableDescription& table) {
    AnsiString sql = "CREATE TABLE " + table.Name + " LEVEL 5 (";
    for (const FieldDescription& f : table.Fields) {
        // The comma after the last field is wanted, because the primary key clause follows it.
        sql += f.Name + " " + f.Type + (f.NotNull ? " NOT NULL" : "") + ", ";
    }
    sql += "PRIMARY KEY (ID) )";
    return sql;
}

// One statement per index, such as CREATE UNIQUE INDEX PrjNum ON Projekte (Nummer). Index names
// are not distinct across tables (Lieferanten and AGR both have one called Nummer), so an index is
// identified by its table and name together.
std::vector<AnsiString> CreateIndexStatements(const TableDescription& table) {
    std::vector<AnsiString> list;
    for (const IndexDescription& i : table.Indexes) {
        list.push_back(AnsiString("CREATE ") + (i.Unique ? "UNIQUE " : "") + "INDEX " + i.Name +
                       " ON " + table.Name + " (" + i.Columns + ")");
    }
    return list;
}

// The rows a new client starts with: its settings, three tax rates and the user Admin. The
// statements address the tables by their file names, and each needs its table to exist already.
std::vector<AnsiString> FirstRowStatements() {
    AnsiString folgeFelder, folge;
    // Names and values grow in step, so the first field of kEingabefolgeFelder gets 1, the second
    // 2 and so on. Each piece brings its own leading comma and can be put straight behind the last
    // fixed name and value.
    for (size_t i = 0; i < std::size(kEingabefolgeFelder); ++i) {
        folgeFelder += AnsiString(", ") + kEingabefolgeFelder[i];
        folge += ", " + std::to_string(i + 1);
    }
    // In the first statement names and values pair up by position: the structure version, three
    // times 2, seven times 1 (Standardsteuer and the six Kopien fields), 'keine' and 14, then the
    // numbered fields. A new name needs its value at the same place. The tax names contain letters
    // beyond ASCII and therefore pass through the _ansi literal.
    return {
        "INSERT INTO \"Globals.dat\" (Datenbankversion, NKSMenge, NKSEPreis, NKSRabatt, "
        "Standardsteuer, Kopien, KopienA, KopienB, KopienL, KopienG, KopienC, "
        "Bestandsfuehrung, Mahnziel" + folgeFelder + ") VALUES (" +
            std::to_string(kStrukturVersion) + ", 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 'keine', 14" + folge + ")",
        AnsiString("INSERT INTO \"Steuersaetze.dat\" (Bezeichnung0,Bezeichnung1,Bezeichnung2,"
                   "Satz0,Satz1,Satz2) VALUES ('Steuerfrei','voller Satz','ermäßigter Satz',"
                   "0,19,7)"_ansi),
        // Maximised (FTop -32000) until the user leaves a window of his own.
        "INSERT INTO \"User.dat\" (Name, Passwort, Admin, Rechte, FTop) VALUES "
        "('Admin', '', 'J', '" +
            AnsiString(30, 'J') + "', -32000)",
    };
}

// Expects a query whose database does not have these tables yet, as nothing here drops or skips an
// existing one. No error is caught and no transaction is opened: an exception from a statement
// ends the run, and the later statements are not executed.
void CreateClientTables(dac::TZadQuery& query) {
    auto run = [&](const AnsiString& sql) {
        // The one query serves each statement in turn; without clearing, the new text would be
        // added behind the previous one.
        query.Close();
        query.SQL().Clear();
        query.SQL().Add(sql);
        query.ExecSQL();
    };
    for (const TableDescription& table : ClientTables()) {
        run(CreateTableStatement(table));
        for (const AnsiString& index : CreateIndexStatements(table)) run(index);
    }
    // Comes after the loop, when the tables and their indexes have been made.
    for (const AnsiString& row : FirstRowStatements()) run(row);
}

}  // namespace shell
