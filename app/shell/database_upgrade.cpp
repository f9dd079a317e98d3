/*
 * Brings a client folder from an older structure version up to kStrukturVersion, one numbered step
 * after another. MakeSteps builds the step list; StrukturAktualisieren runs a step's statements,
 * then its data conversion, then checks with ErwarteteSpalten and HasColumn that the tables and
 * fields are there, and records the version last. Errors of single statements are swallowed
 * because that check decides, which lets an interrupted step run again. The user table also has a
 * path of its own that goes by the fields present and not by a recorded version.
 */
#include "app/shell/database_upgrade.h"

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "app/shell/client_structure.h"
#include "app/shell/query_text.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"

namespace shell {
namespace {

using namespace rtl::literals;

// "ADD <stem><from> <type>,ADD ..." for a numbered family of fields.
AnsiString AddRange(const char* stem, int from, int to, const char* type) {
    // Commas stand only between the entries, so a caller that joins lists adds its own. Stem
    // "Zusatz" from 1 to 2 gives "ADD Zusatz1 <type>,ADD Zusatz2 <type>".
    AnsiString list;
    for (int i = from; i <= to; ++i) {
        if (!list.empty()) list += ",";
        list += AnsiString("ADD ") + stem + std::to_string(i) + " " + type;
    }
    return list;
}

// The fields step 100 adds to customers and suppliers alike.
AnsiString AddressFields() {
    // DatevNr starts with 5 characters here; step 130 widens it to 20 in both tables.
    return AddRange("Zusatz", 1, 6, "CHAR(32) NOT NULL") +
           ",ADD BLZ1 CHAR(32) NOT NULL,ADD Konto1 CHAR(32) NOT NULL,ADD Bank1 CHAR(50) NOT NULL"
           ",ADD BLZ2 CHAR(32) NOT NULL,ADD Konto2 CHAR(32) NOT NULL,ADD Bank2 CHAR(50) NOT NULL"
           ",ADD BLZ3 CHAR(32) NOT NULL,ADD Konto3 CHAR(32) NOT NULL,ADD Bank3 CHAR(50) NOT NULL"
           ",ADD EMail CHAR(50) NOT NULL,ADD Briefanrede CHAR(50) NOT NULL"
           ",ADD DatevNr CHAR(5) NOT NULL,ADD Internet CHAR(50) NOT NULL";
}

// Six column definitions for a CREATE TABLE, without the ADD that AddRange writes. The last one
// ends in a comma as well, so another column or the key must follow.
AnsiString Zusatz(const char* stem = "Zusatz") {
    AnsiString list;
    for (int i = 1; i <= 6; ++i) {
        list += AnsiString(stem) + std::to_string(i) + " CHAR(32) NOT NULL, ";
    }
    return list;
}

const char* const kIban =
    "ADD IBAN1 CHAR(34) NOT NULL,ADD BIC1 CHAR(11) NOT NULL,ADD IBAN2 CHAR(34) NOT NULL,"
    "ADD BIC2 CHAR(11) NOT NULL,ADD IBAN3 CHAR(34) NOT NULL,ADD BIC3 CHAR(11) NOT NULL";

// Builds the step list. Statements run in the order given, so a table must be created before its
// indexes and first rows. StrukturAktualisieren finds a step by its number and stops at
// kStrukturVersion, while BenutzerStrukturAktualisieren walks the list from front to back; keep
// the steps in ascending order. Numbers may be left out, as 28 and 128 are: such a version is
// recorded without any work.
std::vector<StrukturSchritt> MakeSteps() {
    std::vector<StrukturSchritt> s;
    auto step = [&](int version, std::vector<AnsiString> statements,
                    Sonderarbeit arbeit = Sonderarbeit::keine) {
        s.push_back({version, std::move(statements), arbeit});
    };
    step(20, {"ALTER TABLE Kunden "
              "ADD VortextAngebot CHAR(40),ADD EndtextAngebot CHAR(40),"
              "ADD VortextAuftrag CHAR(40),ADD EndtextAuftrag CHAR(40),"
              "ADD VortextLieferschein CHAR(40),ADD EndtextLieferschein CHAR(40),"
              "ADD VortextRechnung CHAR(40),ADD EndtextRechnung CHAR(40),"
              "ADD VortextGutschrift CHAR(40),ADD EndtextGutschrift CHAR(40)"});
    step(21, {"ALTER TABLE Kunden ADD Bruttorechnung BOOLEAN",
              "ALTER TABLE Dokumente ADD Zuschlag CHAR(40)"});
    step(22, {"ALTER TABLE Kunden ADD Steuerfrei BOOLEAN",
              "ALTER TABLE Dokumente ADD Steuerfrei BOOLEAN"});
    step(23, {"ALTER TABLE Globals ADD Feldtrenner CHAR(6),ADD Texttrenner CHAR(6),"
              "ADD Feldnamen BOOLEAN,ADD Uebergabe BOOLEAN"});
    step(24, {"ALTER TABLE User ADD Jahr INTEGER"});
    // No statements, so there is nothing to check afterwards; the step consists of the renumbering
    // alone.
    step(25, {}, Sonderarbeit::Entwuerfe);
    step(26, {"ALTER TABLE Dokumente ADD Status CHAR(30)"});
    step(27, {"CREATE INDEX NumDatDesc ON Dokumente (Datum DESC, Nummer DESC)",
              "ALTER TABLE User ADD NoUpdate Boolean"});
    step(30, {"ALTER TABLE User ADD SortierungGAusw CHAR(32),ADD SortierungProjekte CHAR(32)"});
    step(100,
         {"ALTER TABLE Globals " + AddRange("ArtZus", 1, 6, "CHAR(32) NOT NULL") + "," +
              AddRange("KunZus", 1, 6, "CHAR(32) NOT NULL") + "," +
              AddRange("LiefZus", 1, 6, "CHAR(32) NOT NULL"),
          "ALTER TABLE Kunden " + AddressFields(),
          "ALTER TABLE Artikel " + AddRange("Zusatz", 1, 6, "CHAR(32) NOT NULL"),
          "ALTER TABLE Lieferanten " + AddressFields() + ",ADD Hinweis LONGVARCHAR",
          "CREATE TABLE Ansprechpartner LEVEL 5 (ID AUTOINC, Art CHAR(1) NOT NULL, "
          "Nummer Integer NOT NULL, Name CHAR(40) NOT NULL, Telefon CHAR(40) NOT NULL, "
          "Fax CHAR(40) NOT NULL, Funk CHAR(40), EMail CHAR(50) NOT NULL, " +
              Zusatz() + "Bemerkung LONGVARCHAR, PRIMARY KEY (ID) )",
          "CREATE INDEX ASPInd on Ansprechpartner (Art,Nummer,Name)"});
    // The conversion runs after these statements because it fills the new Projekte table from the
    // documents.
    step(101,
         {"CREATE TABLE Projekte LEVEL 5 (ID AUTOINC, Nummer Integer NOT NULL, "
          "Bezeichnung CHAR(40) NOT NULL, Datum DATE, KNr Integer NOT NULL, "
          "KKBez CHAR(40) NOT NULL, Name1 CHAR(40) NOT NULL, Name2 CHAR(40) NOT NULL, "
          "ASP CHAR(40) NOT NULL, Strasse CHAR(40) NOT NULL, PLZ CHAR(5) NOT NULL, "
          "Ort CHAR(40) NOT NULL, Status CHAR(30) NOT NULL, " +
              Zusatz() + "Bemerkung LONGVARCHAR, PRIMARY KEY (ID) )",
          "CREATE UNIQUE INDEX PrjNum on Projekte (Nummer)",
          "CREATE INDEX PrjBez on Projekte (Bezeichnung)",
          "CREATE INDEX PrjDate on Projekte (Bezeichnung DESC)",
          "ALTER TABLE Globals " + AddRange("PrjZus", 1, 6, "CHAR(32) NOT NULL")},
         Sonderarbeit::Projekte);
    step(102,
         {"CREATE TABLE Adressen LEVEL 5 (ID AUTOINC, Nummer Integer NOT NULL, "
          "Kurzbez CHAR(40) NOT NULL, Name1 CHAR(40) NOT NULL, Name2 CHAR(40) NOT NULL, "
          "ASP CHAR(40) NOT NULL, Strasse CHAR(40) NOT NULL, PLZ CHAR(5) NOT NULL, "
          "Ort CHAR(40) NOT NULL, Telefon CHAR(40) NOT NULL, Funk CHAR(40) NOT NULL, "
          "EMail CHAR(50) NOT NULL, Fax CHAR(40) NOT NULL, BLZ1 CHAR(32) NOT NULL, "
          "Konto1 CHAR(32) NOT NULL, Bank1 CHAR(50) NOT NULL, BLZ2 CHAR(32) NOT NULL, "
          "Konto2 CHAR(32) NOT NULL, Bank2 CHAR(50) NOT NULL, BLZ3 CHAR(32) NOT NULL, "
          "Konto3 CHAR(32) NOT NULL, Bank3 CHAR(50) NOT NULL, Briefanrede CHAR(50) NOT NULL, "
          "Internet CHAR(50) NOT NULL, " +
              Zusatz() + "Hinweis LONGVARCHAR, PRIMARY KEY (ID) )",
          "CREATE INDEX ANummer on Adressen (Nummer)",
          "CREATE INDEX AKurzBez on Adressen (Kurzbez)"});
    step(103, {"ALTER TABLE Globals " + AddRange("AdrZus", 1, 6, "CHAR(32) NOT NULL") +
                   ",ADD LetztAdrNr INTEGER NOT NULL,ADD StandardLief INTEGER NOT NULL",
               "ALTER TABLE User ADD SortierungAdr CHAR(32),ADD LastPrj1 INTEGER NOT NULL,"
               "ADD LastPrj2 INTEGER NOT NULL,ADD LastPrj3 INTEGER NOT NULL,"
               "ADD LastPrj4 INTEGER NOT NULL,ADD LastPrj5 INTEGER NOT NULL",
               "ALTER TABLE Positionen ADD Lieferant Integer NOT NULL"});
    step(104, {"CREATE TABLE Kostenarten LEVEL 5 (ID AUTOINC, Nummer Integer NOT NULL, "
               "AWPos Integer NOT NULL, Bezeichnung CHAR(40) NOT NULL, "
               "Beschreibung LONGVARCHAR, PRIMARY KEY (ID) )",
               "CREATE INDEX AWPos on Kostenarten (AWPos)",
               "CREATE TABLE KostenPrj LEVEL 5 (ID AUTOINC, Projekt Integer NOT NULL, "
               "Kostenart Integer NOT NULL, Bezeichnung CHAR(40) NOT NULL, "
               "Bemerkung CHAR(50) NOT NULL, Betrag DOUBLE PRECISION NOT NULL, "
               "Belegnummer CHAR(32) NOT NULL, Datum DATE, PRIMARY KEY (ID) )",
               "CREATE INDEX PrjKA on KostenPrj (Projekt,Kostenart)"});
    {
        // Ten pairs, Bezeichnung0 and Satz0 up to Bezeichnung9 and Satz9, all in one row. The
        // comma after the last pair is needed because the primary key follows.
        AnsiString rates = "CREATE TABLE Steuersaetze LEVEL 5 (ID AUTOINC, ";
        for (int n = 0; n <= 9; ++n) {
            rates += "Bezeichnung" + std::to_string(n) + " CHAR(40) NOT NULL, Satz" +
                     std::to_string(n) + " DOUBLE PRECISION NOT NULL, ";
        }
        rates += "PRIMARY KEY (ID) )";
        AnsiString amounts = "ALTER TABLE Dokumente ";
        // Three fields for each number from 3 to 9, 21 in all, with a comma before every group but
        // the first.
        for (int n = 3; n <= 9; ++n) {
            const std::string i = std::to_string(n);
            if (n > 3) amounts += ",";
            amounts += "ADD Netto" + i + " DOUBLE PRECISION NOT NULL,ADD Ust" + i +
                       " DOUBLE PRECISION NOT NULL,ADD Steuer" + i + " DOUBLE PRECISION NOT NULL";
        }
        // The INSERT must keep the quoted "Steuersaetze.dat" form: HatZeilenFuer recognises it by
        // that and skips it when the table has rows. In another form a repeated step would insert
        // a second row. Number 0 gets the rate 0, number 1 gets 19 and number 2 gets 7.
        step(105, {rates,
                   AnsiString("INSERT INTO \"Steuersaetze.dat\" (Bezeichnung0,Bezeichnung1,"
                              "Bezeichnung2,Satz0,Satz1,Satz2) VALUES ('Steuerfrei','voller "
                              "Satz','ermäßigter Satz',0,19,7)"_ansi),
                   amounts});
    }
    step(106, {"ALTER TABLE User ADD ErfAlt BOOLEAN NOT NULL"});
    step(107, {AnsiString("ALTER TABLE Kunden ") + kIban,
               AnsiString("ALTER TABLE Lieferanten ") + kIban});
    step(108, {"ALTER TABLE User ADD Splitter Integer NOT NULL"});
    step(109, {"ALTER TABLE Dokumente " + AddRange("Zusatz", 1, 6, "CHAR(32) NOT NULL"),
               "ALTER TABLE Positionen " + AddRange("Zusatz", 1, 6, "CHAR(32) NOT NULL")});
    step(110, {"ALTER TABLE Dokumente ADD Briefanrede CHAR(50) NOT NULL"});
    // The comma after the last field is accepted by the statement grammar.
    step(111, {"ALTER TABLE User ADD FTop Integer NOT NULL,ADD FLeft Integer NOT NULL,"
               "ADD FWidth Integer NOT NULL,ADD FHeight Integer NOT NULL,"});
    step(112, {"ALTER TABLE User ADD KeineNotizen BOOLEAN NOT NULL,"
               "ADD Notizen LONGVARCHAR NOT NULL"});
    step(113, {"CREATE TABLE Termine LEVEL 5 (ID AUTOINC, Datum Date, Stunde Integer NOT NULL, "
               "Text CHAR(255) NOT NULL, Benutzer CHAR(40) NOT NULL, Memo LONGVARCHAR, "
               "PRIMARY KEY (ID) )",
               "CREATE INDEX Datum on Termine (Datum)",
               "CREATE INDEX BenDate on Termine (Benutzer,Datum)"});
    step(114, {"ALTER TABLE Globals ADD DruckMitZusatztext BOOLEAN NOT NULL"});
    step(115, {"CREATE TABLE DBGrids LEVEL 5 (ID AUTOINC, User CHAR(40) NOT NULL, "
               "GridName CHAR(40) NOT NULL, Nr Integer NOT NULL, FieldName CHAR(40) NOT NULL, "
               "Bez CHAR(40) NOT NULL, Align CHAR(10) NOT NULL, HAlign CHAR(10) NOT NULL, "
               "Breite INTEGER NOT NULL, Maske CHAR(20) NOT NULL, PRIMARY KEY (ID) )",
               "CREATE INDEX GridInd on DBGrids (User,GridName,Nr)",
               "CREATE TABLE Wiedervorlage LEVEL 5 (ID AUTOINC, User CHAR(40) NOT NULL, "
               "Datum Date, Nr Integer NOT NULL, DokArt CHAR(1) NOT NULL, "
               "KurzBez CHAR(40) NOT NULL, PRIMARY KEY (ID) )",
               "CREATE INDEX WVInd on Wiedervorlage (User,Datum,Nr)"});
    step(116, {"ALTER TABLE Globals ADD GebVorlauf INTEGER NOT NULL,"
               "ADD WordSuchNeupos BOOLEAN NOT NULL,ADD WordSuchHist BOOLEAN NOT NULL",
               "ALTER TABLE Ansprechpartner ADD GebDatum Date,ADD GebPLZ CHAR(5) NOT NULL,"
               "ADD GebOrt CHAR(40) NOT NULL"});
    step(117, {"CREATE TABLE PosInd LEVEL 5 (Such VARCHAR(20), Glob BYTE, ID AUTOINC, "
               "PRIMARY KEY (ID) )",
               "CREATE UNIQUE INDEX Such on PosInd (Such)",
               "CREATE TABLE ArtInd LEVEL 5 (Such VARCHAR(20), Glob BYTE, ID AUTOINC, "
               "PRIMARY KEY (ID) )",
               "CREATE UNIQUE INDEX Such on ArtInd (Such)"});
    step(118, {"ALTER TABLE User ADD LetztPrj LONGVARCHAR, ADD Farbwechsel BOOLEAN NOT NULL"});
    step(119, {"ALTER TABLE Globals ADD Absender CHAR(128) NOT NULL"});
    step(120, {"ALTER TABLE Artikel ADD PreisVom DATE,ADD LetztVerkauf DATE,"
               "ADD LetztVK DOUBLE PRECISION NOT NULL"});
    step(121, {"CREATE INDEX KStrasse ON Kunden (Strasse)", "CREATE INDEX KOrt ON Kunden (Ort)",
               "CREATE INDEX KPLZ ON Kunden (PLZ)"});
    step(122, {"ALTER TABLE Globals ADD Kleinunternehmer BOOLEAN NOT NULL"});
    step(123, {"ALTER TABLE Dokumente ADD RechnungszeitraumVon DATE,"
               "ADD RechnungszeitraumBis DATE"});
    step(124, {"ALTER TABLE Ansprechpartner ADD Strasse CHAR(40) NOT NULL,"
               "ADD PLZ CHAR(5) NOT NULL,ADD Ort CHAR(40) NOT NULL"});
    step(125, {"ALTER TABLE Lieferadressen ADD Telefon CHAR(40) NOT NULL,"
               "ADD EMail CHAR(50) NOT NULL"});
    step(126, {"ALTER TABLE Lieferadressen ADD Lieferort INTEGER NOT NULL"});
    step(127, {"ALTER TABLE Dokumente ADD Lieferort INTEGER NOT NULL"});
    step(129, {"ALTER TABLE Dokumente ADD Bestellnummer CHAR(30) NOT NULL,"
               "ADD Bauvorhaben CHAR(80) NOT NULL,ADD Vertragsnummer CHAR(30) NOT NULL,"
               "ADD LeistungName CHAR(80) NOT NULL,ADD LeistungStrasse CHAR(40) NOT NULL,"
               "ADD LeistungPLZ CHAR(5) NOT NULL,ADD LeistungOrt CHAR(40) NOT NULL,"
               "ADD LeistungEMail CHAR(80) NOT NULL,ADD LeistungTelefon CHAR(40) NOT NULL,"
               "ADD StNr CHAR(30) NOT NULL,ADD UStID CHAR(30) NOT NULL,"
               "ADD LeitwegID CHAR(16) NOT NULL",
               "ALTER TABLE Kunden ADD StNr CHAR(30) NOT NULL,ADD UStID CHAR(30) NOT NULL,"
               "ADD LeitwegID CHAR(16) NOT NULL",
               "ALTER TABLE Adressen ADD StNr CHAR(30) NOT NULL,ADD UStID CHAR(30) NOT NULL"});
    // The two MODIFY statements are checked by width: the step passes when DatevNr holds at least
    // 20 characters in both tables. The type may be written in any letter case, as TextBreite
    // converts it to upper case.
    step(130, {"ALTER TABLE Journal ADD KopfFeld1 CHAR(50) NOT NULL",
               "ALTER TABLE Kunden MODIFY DatevNr Char(20)",
               "ALTER TABLE Lieferanten MODIFY DatevNr Char(20)"});
    step(131, {"ALTER TABLE Kunden ADD LKZ CHAR(5) NOT NULL"});
    {
        // Each colour field brings its own trailing comma; CustomColor closes the list without
        // one.
        AnsiString colours = "ALTER TABLE User ";
        for (const char* f : {"GAuswColor", "GAuswColorF", "TWColor", "TWColorF", "PosColor",
                              "PosColorF", "PosColor1", "PosColor1F", "Panel14Color",
                              "Panel14ColorF"}) {
            colours += AnsiString("ADD ") + f + " INTEGER Not NULL,";
        }
        colours += "ADD CustomColor LONGVARCHAR";
        step(132, {colours});
    }
    // E-invoice texts as wide as real values (Leitweg-ID, IBAN, e-mail),
    // and the Enter order of the position grid for a client that never
    // set one (every column 0 leaves the grid nothing to move to).
    {
        // folge becomes "RArtikel=1,RMenge=2,RME=3,REPreis=4,RRabatt=5". keineFolge joins one "is
        // null or 0" test per field with AND, so a single field that is already set keeps the
        // client's own order untouched.
        AnsiString folge, keineFolge;
        for (size_t i = 0; i < std::size(kEingabefolgeFelder); ++i) {
            const AnsiString feld = kEingabefolgeFelder[i];
            folge += (i == 0 ? "" : ",") + feld + "=" + std::to_string(i + 1);
            keineFolge += (i == 0 ? "(" : " AND (") + feld + " IS NULL OR " + feld + "=0)";
        }
        // Repeating the UPDATE does no harm: after the first run the five fields are no longer 0
        // and the WHERE matches nothing.
        step(133, {"ALTER TABLE Kunden MODIFY LeitwegID CHAR(46) NOT NULL,MODIFY EMail CHAR(80) NOT NULL",
                   "ALTER TABLE Dokumente MODIFY LeitwegID CHAR(46) NOT NULL",
                   "ALTER TABLE Adressen MODIFY EMail CHAR(80) NOT NULL,MODIFY Konto1 CHAR(34) NOT NULL,"
                   "MODIFY Konto2 CHAR(34) NOT NULL,MODIFY Konto3 CHAR(34) NOT NULL",
                   "ALTER TABLE Ansprechpartner MODIFY EMail CHAR(80) NOT NULL",
                   "UPDATE Globals SET " + folge + " WHERE " + keineFolge});
    }
    // The customer's address for e-invoices, and the seller's contact kept
    // from one XRechnung to the next.
    step(134, {"ALTER TABLE Kunden ADD XRechnungEMail CHAR(80) NOT NULL",
               "ALTER TABLE Globals ADD XRechnungASP CHAR(40) NOT NULL,ADD XRechnungTelefon CHAR(40) NOT NULL,"
               "ADD XRechnungEMail CHAR(80) NOT NULL"});
    return s;
}

// The next word of text from pos on (skipping blanks); pos moves past it.
AnsiString Word(const AnsiString& text, size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == ',')) ++pos;
    // The word comes out empty at the end of the text or when a "(" stands at pos. In the second
    // case pos stays on the bracket, so a loop over words has to step on by itself.
    const size_t start = pos;
    while (pos < text.size() && text[pos] != ' ' && text[pos] != ',' && text[pos] != '(') ++pos;
    return text.substr(start, pos - start);
}

// The width of a "CHAR(n)" or "VARCHAR(n)" type at pos; 0 for another
// type. pos stays.
int TextBreite(const AnsiString& text, size_t pos) {
    // pos is a copy here, so the caller's position does not move. The bracket must follow the type
    // directly: "CHAR(46)" gives 46, "CHAR (46)" gives 0.
    const AnsiString typ = rtl::AnsiUpperCase(Word(text, pos));
    if ((typ != "CHAR" && typ != "VARCHAR") || pos >= text.size() || text[pos] != '(') return 0;
    int breite = 0;
    // The limit keeps the number from overflowing: at most 99999 is multiplied by ten once more,
    // and then the loop ends.
    for (++pos; pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && breite < 100000; ++pos) {
        breite = breite * 10 + (text[pos] - '0');
    }
    return breite;
}

// text in single quotes, quotes inside doubled.
AnsiString Quoted(const AnsiString& text) {
    // For example a'b becomes 'a''b', which SQL reads as the original text.
    AnsiString out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += c;
    }
    return out + "'";
}

// A failing statement raises; each caller decides whether that ends the work or is left to a later
// check.
void RunStatement(dac::TZadQuery& query, const AnsiString& sql) {
    SqlSetzen(query, sql);
    query.ExecSQL();
}

// Opens table on the client's table name (no filter, no index).
void OpenPlain(dac::TZadTable& table, const AnsiString& name) {
    // The same table object serves many steps, so a filter or index left over from an earlier use
    // is cleared before it opens another table.
    table.Close();
    table.SetFiltered(false);
    table.SetFilter("");
    table.SetIndexName("");
    table.SetTableName(name);
    table.Open();
}

// Drafts were numbered from 2100000000 on; they become -1, -2, ... . The
// IDs are collected first: a renumbered row leaves the filter, so a walk
// by Next would skip every second one.
void Entwuerfe(StrukturUmgebung& u) {
    dac::TZadTable& t = u.Tabelle;
    // Leaves the shared table closed and unfiltered on every way out, including an exception from
    // the loop below.
    struct Guard {
        dac::TZadTable& t;
        ~Guard() {
            t.SetFiltered(false);
            t.SetFilter("");
            t.SetIndexName("");
            t.Close();
        }
    } guard{t};
    OpenPlain(t, "Dokumente");
    t.SetFilter("Nummer>=2100000000");
    t.SetFiltered(true);
    std::vector<int> ids;
    for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.FieldByName("ID")->AsInteger());
    // From here on rows are found by ID. With the filter still on, a row would drop out of view as
    // soon as its new number is posted.
    t.SetFiltered(false);
    for (int id : ids) {
        if (!t.Locate("ID", db::TVariant(id), 0)) continue;
        const int alt = t.FieldByName("Nummer")->AsInteger();
        // 2100000000 becomes -1 and 2100000004 becomes -5. The largest int, 2147483647, gives
        // -47483648, so the subtraction cannot overflow.
        const int neu = 2099999999 - alt;
        const AnsiString art = t.FieldByName("DokArt")->AsString();
        // The positions change before their document. If the run ends in between, the document
        // still has its old number and is found again next time; the UPDATE then matches nothing
        // and the document follows. In the other order the positions would keep a number that no
        // document has. DokArt is part of the condition so that positions of another document kind
        // with the same number stay as they are.
        RunStatement(u.Positionen, "UPDATE Positionen SET Dokument=" + std::to_string(neu) +
                                       " WHERE (Dokument=" + std::to_string(alt) +
                                       ") AND (DokArt=" + Quoted(art) + ")");
        t.Edit();
        t.FieldByName("Nummer")->SetAsInteger(neu);
        t.Post();
    }
}

// Documents of kind "P" become projects, their customer's short name
// beside them. Row by row: the engine refuses INSERT ... SELECT into a
// table with an AUTOINC key. A project whose number is there already (a
// run interrupted in this step) is not made twice, and a document whose
// customer is gone still becomes a project (an inner join would have
// dropped it and the DELETE lost it). The documents go only after every
// project is posted.
void Projekte(StrukturUmgebung& u) {
    // The customers and the documents are read through a table of its
    // own; ControlTable appends the projects meanwhile.
    dac::TZadTable quelle(nullptr);
    quelle.SetDatabaseName(u.Tabelle.DatabaseName());
    // Short names by customer number, read once up front, so the loop over the documents needs no
    // further search in Kunden.
    std::map<int, AnsiString> kunden;
    OpenPlain(quelle, "Kunden");
    for (quelle.First(); !quelle.Eof(); quelle.Next()) {
        kunden[quelle.FieldByName("Nummer")->AsInteger()] =
            quelle.FieldByName("Kurzbez")->AsString();
    }
    OpenPlain(quelle, "Dokumente");
    quelle.SetFilter("DokArt=" + Quoted("P"));
    quelle.SetFiltered(true);
    dac::TZadTable& t = u.Tabelle;
    OpenPlain(t, "Projekte");
    // Closes the shared table even when a project cannot be posted. In that case the exception
    // also skips the DELETE at the end, and the documents stay.
    struct Guard {
        dac::TZadTable& t;
        ~Guard() { t.Close(); }
    } guard{t};
    for (quelle.First(); !quelle.Eof(); quelle.Next()) {
        const int nummer = quelle.FieldByName("Nummer")->AsInteger();
        if (t.Locate("Nummer", db::TVariant(nummer), 0)) continue;
        int kunde = 0;
        const AnsiString text = rtl::Trim(quelle.FieldByName("Kundennummer")->AsString());
        // stoi reads leading digits, so "12a" gives 12. Text without a number in front, or one too
        // large for int, raises and counts as customer 0, like an empty field.
        try {
            kunde = text.empty() ? 0 : std::stoi(text);
        } catch (const std::exception&) {
            kunde = 0;
        }
        t.Append();
        t.FieldByName("Nummer")->SetAsInteger(nummer);
        t.FieldByName("Bezeichnung")->SetAsString(quelle.FieldByName("Kurzbez")->AsString());
        // An empty date is not copied, as AsDateTime would have to make some day of it.
        if (!quelle.FieldByName("Datum")->IsNull()) {
            t.FieldByName("Datum")->SetAsDateTime(quelle.FieldByName("Datum")->AsDateTime());
        }
        // An unknown customer leaves the short name blank while KNr still gets the number. count
        // is asked first because kunden[kunde] alone would add an empty entry to the map.
        t.FieldByName("KKBez")->SetAsString(kunden.count(kunde) != 0 ? kunden[kunde] : "");
        t.FieldByName("KNr")->SetAsInteger(kunde);
        for (const char* f : {"Name1", "Name2", "ASP", "Status"}) {
            t.FieldByName(f)->SetAsString(quelle.FieldByName(f)->AsString());
        }
        t.FieldByName("Bemerkung")->SetAsString(quelle.FieldByName("RichVortext")->AsString());
        t.Post();
    }
    // The reader lets go of Dokumente before the DELETE works on that table.
    quelle.Close();
    RunStatement(u.Anweisung, "DELETE FROM \"Dokumente.dat\" WHERE DokArt=" + Quoted("P"));
}

// Tells whether a statement's result is there. An empty Feld asks only whether the table opens;
// otherwise the field must exist and be at least Breite wide, so a DatevNr of 5 characters fails
// against 20. A table that does not open for any reason counts as missing.
bool HasColumn(dac::TZadTable& table, const Spalte& spalte) {
    try {
        OpenPlain(table, spalte.Tabelle);
    } catch (const std::exception&) {
        return false;
    }
    const db::TField* feld = spalte.Feld.empty() ? nullptr : table.FindField(spalte.Feld);
    const bool ok = spalte.Feld.empty() || (feld != nullptr && feld->Size() >= spalte.Breite);
    table.Close();
    return ok;
}

// A step's INSERT gives a new table its first rows. When that table has
// rows already (a run that ended between the INSERT and recording the
// step), it is not run twice.
bool HatZeilenFuer(dac::TZadTable& table, const AnsiString& sql) {
    // Only statements that begin exactly like this are looked at; from "Steuersaetze.dat" the
    // table name Steuersaetze is cut out. For anything else the answer is false and the statement
    // runs.
    constexpr std::string_view kInsert = "INSERT INTO \"";
    if (sql.rfind(kInsert, 0) != 0) return false;
    const size_t end = sql.find(".dat\"", kInsert.size());
    if (end == AnsiString::npos) return false;
    try {
        OpenPlain(table, sql.substr(kInsert.size(), end - kInsert.size()));
    } catch (const std::exception&) {
        // A table that cannot be opened counts as empty: the INSERT is then tried.
        return false;
    }
    const bool rows = !table.IsEmpty();
    table.Close();
    return rows;
}

// Stores the version in the first row of Globals, the row DatenbankversionLesen reads, and makes
// that row if the table is empty. Errors go to the caller, so the upgrade does not move on past a
// version it could not record.
void VersionSchreiben(dac::TZadTable& t, int version) {
    OpenPlain(t, "Globals");
    if (t.IsEmpty()) {
        t.Append();
    } else {
        t.First();
        t.Edit();
    }
    t.FieldByName("Datenbankversion")->SetAsInteger(version);
    t.Post();
    t.Close();
}

}  // namespace

// Built on the first call and then kept unchanged, so references and pointers into the list stay
// valid while the program runs.
const std::vector<StrukturSchritt>& StrukturSchritte() {
    static const std::vector<StrukturSchritt> steps = MakeSteps();
    return steps;
}

// Null means that the version has no step, which is no error: StrukturAktualisieren then just
// records the number.
const StrukturSchritt* StrukturSchrittZu(int version) {
    for (const StrukturSchritt& s : StrukturSchritte()) {
        if (s.Version == version) return &s;
    }
    return nullptr;
}

// Lists what must exist once the statement has run. CREATE TABLE gives the table with an empty
// field name; ALTER TABLE gives one entry per ADD or MODIFY, with the width for MODIFY: "ALTER
// TABLE Kunden MODIFY DatevNr Char(20)" yields Kunden, DatevNr, 20. Statements whose second word
// is not TABLE, such as CREATE INDEX, INSERT or UPDATE, give an empty list and so take no part in
// the check.
std::vector<Spalte> ErwarteteSpalten(const AnsiString& statement) {
    std::vector<Spalte> list;
    size_t pos = 0;
    const AnsiString verb = rtl::AnsiUpperCase(Word(statement, pos));
    const AnsiString what = rtl::AnsiUpperCase(Word(statement, pos));
    if (what != "TABLE") return list;
    const AnsiString table = Word(statement, pos);
    if (verb == "CREATE") {
        list.push_back({table, ""});
    } else if (verb == "ALTER") {
        // One field per round: the keyword, the field name, then everything up to the comma before
        // the next keyword.
        while (pos < statement.size()) {
            const AnsiString word = Word(statement, pos);
            // Reached after the closing comma in step 111, where only the end of the text is left.
            // Stepping on also keeps a "(" at this place from holding the loop forever.
            if (word.empty()) {
                ++pos;
                continue;
            }
            const AnsiString upper = rtl::AnsiUpperCase(word);
            if (upper == "ADD") list.push_back({table, Word(statement, pos)});
            if (upper == "MODIFY") {
                const AnsiString feld = Word(statement, pos);
                // TextBreite leaves pos on the type, and the skipping loop below moves past it.
                list.push_back({table, feld, TextBreite(statement, pos)});
            }
            // Skip the rest of this field (type, NOT NULL) up to the next comma
            // outside brackets.
            int depth = 0;
            while (pos < statement.size() && !(depth == 0 && statement[pos] == ',')) {
                if (statement[pos] == '(') ++depth;
                if (statement[pos] == ')') --depth;
                ++pos;
            }
        }
    }
    return list;
}

// Reads the recorded version, 0 when Globals cannot be opened, is empty or lacks the field. The
// table is closed again either way. sichPfad may be null when the caller wants the version alone.
int DatenbankversionLesen(dac::TZadTable& tabelle, AnsiString* sichPfad) {
    int version = 0;
    try {
        OpenPlain(tabelle, "Globals");
        tabelle.First();
        if (db::TField* f = tabelle.FindField("Datenbankversion"); f != nullptr && !tabelle.IsEmpty()) {
            version = f->AsInteger();
        }
        if (sichPfad != nullptr) {
            sichPfad->clear();
            if (db::TField* f = tabelle.FindField("SichPfad"); f != nullptr && !tabelle.IsEmpty()) {
                *sichPfad = rtl::Trim(f->AsString());
                // A path that is not empty always ends in "/", so a file name can be appended
                // directly.
                if (!sichPfad->empty() && sichPfad->back() != '/') *sichPfad += "/";
            }
        }
    } catch (const std::exception&) {
        // An error while reading the path discards a version that was already read.
        version = 0;
    }
    tabelle.Close();
    return version;
}

// Runs the steps von + 1 to kStrukturVersion: from 132 these are 133 and 134, and from 134 on
// none. Each version is recorded before the next begins, so after a failure a new call with the
// recorded version resumes at the step that failed. Failures in a step come out as EStrukturFehler
// with its version. vorSchritt is called only for versions that have a step, nachSchritt for every
// version recorded.
void StrukturAktualisieren(StrukturUmgebung& u, int von,
                           const std::function<void(int)>& vorSchritt,
                           const std::function<void(int)>& nachSchritt) {
    // Without the field no version could ever be recorded and every start
    // would run every step again.
    if (!HasColumn(u.Tabelle, {"Globals", "Datenbankversion"})) {
        try {
            RunStatement(u.Anweisung, "ALTER TABLE Globals ADD Datenbankversion INTEGER");
        } catch (const std::exception& e) {
            throw EStrukturFehler(von + 1, e.what());
        }
    }
    for (int v = von; v < kStrukturVersion; ++v) {
        try {
            if (const StrukturSchritt* s = StrukturSchrittZu(v + 1)) {
                if (vorSchritt) vorSchritt(v + 1);
                for (const AnsiString& sql : s->Anweisungen) {
                    // Without this test a repeated step 105 would give Steuersaetze its first row
                    // twice.
                    if (HatZeilenFuer(u.Tabelle, sql)) continue;
                    try {
                        RunStatement(u.Anweisung, sql);
                    } catch (const std::exception&) {
                        // Most often the field or table is there already;
                        // the check below finds the other cases.
                    }
                }
                // The conversions need the tables and fields of their step, so they come after its
                // statements. An error in them is not swallowed: it ends the upgrade before the
                // version is recorded.
                if (s->Arbeit == Sonderarbeit::Entwuerfe) Entwuerfe(u);
                if (s->Arbeit == Sonderarbeit::Projekte) Projekte(u);
                // A second pass over the same statements looks at the result instead of the
                // errors. A field that existed before passes; one that could not be added stops
                // the upgrade and is named in the message.
                for (const AnsiString& sql : s->Anweisungen) {
                    for (const Spalte& c : ErwarteteSpalten(sql)) {
                        if (!HasColumn(u.Tabelle, c)) {
                            throw EStrukturFehler(v + 1, c.Tabelle + "." + c.Feld + " fehlt");
                        }
                    }
                }
            }
            VersionSchreiben(u.Tabelle, v + 1);
        } catch (const EStrukturFehler&) {
            // Carries its version and field already; wrapping it again below would lose nothing
            // but add nothing, so it passes through as it is.
            throw;
        } catch (const std::exception& e) {
            throw EStrukturFehler(v + 1, e.what());
        }
        if (nachSchritt) nachSchritt(v + 1);
    }
}

// Brings the user table up to date from the fields it has, without reading or writing a version.
// All steps are walked in list order, and a statement on User runs when at least one of its fields
// is absent. Only names are compared, not widths; PasswortfeldErweitern looks at a width. Returns
// true if a statement was needed, and raises if a field is still absent afterwards.
bool BenutzerStrukturAktualisieren(dac::TZadQuery& anweisung, dac::TZadTable& tabelle) {
    // The fields the user table has now, without regard to letter case.
    std::set<AnsiString> felder;
    auto lesen = [&] {
        felder.clear();
        OpenPlain(tabelle, "User");
        for (int i = 0; i < tabelle.FieldCount(); ++i) {
            felder.insert(rtl::AnsiUpperCase(tabelle.Fields().Fields(i)->FieldName()));
        }
        tabelle.Close();
    };
    // Gives the first absent field, or null when all are there. The pointer leads into the list
    // passed in and is valid only as long as that list.
    auto fehlt = [&](const std::vector<Spalte>& spalten) -> const Spalte* {
        for (const Spalte& c : spalten) {
            if (felder.count(rtl::AnsiUpperCase(c.Feld)) == 0) return &c;
        }
        return nullptr;
    };
    lesen();
    bool geaendert = false;
    for (const StrukturSchritt& s : StrukturSchritte()) {
        for (const AnsiString& sql : s.Anweisungen) {
            const std::vector<Spalte> spalten = ErwarteteSpalten(sql);
            // The first entry is enough to tell the table, because a statement names just one.
            if (spalten.empty() || !rtl::AnsiSameText(spalten.front().Tabelle, "User") ||
                fehlt(spalten) == nullptr) {
                continue;
            }
            try {
                RunStatement(anweisung, sql);
            } catch (const std::exception&) {
                // Told below by the field still missing.
            }
            // Reads the fields anew both to judge this statement and to have the right set for the
            // ones that follow.
            lesen();
            if (const Spalte* c = fehlt(spalten)) throw EStrukturFehler(s.Version, "User." + c->Feld + " fehlt");
            geaendert = true;
        }
    }
    return geaendert;
}

// Widens Passwort to 128 characters if it is narrower and tells whether it did. A missing field or
// one already wide enough gives false, so calling it again changes nothing. The table is closed
// before the ALTER, and an error in that statement reaches the caller.
bool PasswortfeldErweitern(dac::TZadQuery& anweisung, dac::TZadTable& tabelle) {
    OpenPlain(tabelle, "User");
    db::TField* f = tabelle.FindField("Passwort");
    const bool zuSchmal = f != nullptr && f->Size() < 128;
    tabelle.Close();
    if (!zuSchmal) return false;
    RunStatement(anweisung, "ALTER TABLE User MODIFY Passwort CHAR(128)");
    return true;
}

}  // namespace shell
