// Placeholders of layout text fields and of rich texts over an invoice and a
// dunning letter, the copy and carry-over rules, and the customer's extra
// lines through a scripted form.

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "app/print/layout_model.h"
#include "app/print/placeholders.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/rich_text.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

using namespace print;
using namespace rtl::literals;
using rtl::EncodeDate;

// The amounts are German text with a decimal comma, as in "2,8".
Currency Betrag(std::string_view text) { return Currency::Parse(text); }

// One invoice row as texts by column number. The placeholders read fixed columns, for example 5
// for the discount, 7 for the tax code and 15 to 20 for "@Zusatz1@" to "@Zusatz6@", so moving a
// value changes what prints.
TPositionsZeile Zeile(std::string_view art, std::string_view gesamt) {
    TPositionsZeile z;
    const char* werte[kPositionsSpalten] = {"1",   "Schraube", "10", "Stk", "1,50", "5",  "", "1",  "Langtext",
                                            "A-100", "",       "B-7", "Zus", "",     "Lief", "X1", "X2", "X3",
                                            "X4",  "X5",       "X6"};
    // There must be a text for each column: a missing one would be a null pointer here.
    for (int i = 0; i < kPositionsSpalten; ++i) z[static_cast<size_t>(i)] = werte[i];
    // Columns 10 and 6 are left empty in the list and filled from the arguments: the row's kind
    // and its total.
    z[10] = AnsiString(art);
    z[6] = AnsiString(gesamt);
    return z;
}

// A filled invoice that the tests start from and then alter. The row index matters: 0 is "MA", 1
// "AL", 2 "EV" and 3 the subtotal "ZS" with 42,00.
struct Rechnung {
    std::vector<TPositionsZeile> Zeilen{Zeile("MA", "15,00"), Zeile("AL", "9,00"), Zeile("EV", "8,00"),
                                        Zeile("ZS", "42,00")};
    TPlatzhalterDaten Daten;

    Rechnung() {
        TPlatzhalterDaten& d = Daten;
        d.DokArt = 'R';
        d.Kundennummer = "10001";
        d.Name1 = "Müller GmbH"_ansi;
        d.Name2 = "Einkauf";
        d.Asp = "Frau Beck";
        d.Strasse = "Hauptstr. 5";
        d.PLZ = "12345";
        d.Ort = "Berlin";
        d.Auftragsnummer = 4711;
        d.Leistungsdatum = EncodeDate(2026, 11, 30);
        d.RechnungszeitraumVon = EncodeDate(2026, 11, 1);
        d.RechnungszeitraumBis = EncodeDate(2026, 11, 30);
        for (size_t i = 0; i < 6; ++i) d.AllgZusatz[i] = "Allg" + std::to_string(i + 1);
        d.Briefanrede = "Sehr geehrte Frau Beck,";
        d.Bestellnummer = "B-99";
        // Braces and the backslash are control characters in RTF, so this value shows whether
        // replacing escapes them.
        d.Bauvorhaben = "Halle {B}\\2";
        d.Vertragsnummer = "V-1";
        d.LeistungName = "Baustelle";
        d.LeistungStrasse = "Weg 1";
        d.LeistungPLZ = "54321";
        d.LeistungOrt = "Potsdam";
        d.LeistungEMail = "bau@example.org";
        d.LeistungTelefon = "0331 1";
        d.Skonto = Betrag("2");
        d.SkontoTage = 10;
        d.NettoTage = 30;
        // The index is the tax code: code 1 stands for 19 %, code 2 for 7 %. Netto and Ust in the
        // sums use the same index.
        d.Steuer[1] = Betrag("19");
        d.Steuer[2] = Betrag("7");
        d.KopfFeld1 = "Feld1";
        d.ReNr = "2026-0815";
        d.ReDat = "13.12.2026";
        d.AktProjektnummer = 42;
        d.Absender = "Belvora Handwerk";
        d.DruckDatumVon = EncodeDate(2026, 1, 1);
        d.DruckDatumBis = EncodeDate(2026, 12, 31);
        d.LetzteMahnungDatum = EncodeDate(2026, 12, 1);
        d.Mahnziel = 14;
        // A fixed day, so that the due dates worked out from it do not depend on when the test
        // runs.
        d.Heute = EncodeDate(2026, 12, 13);
        TDruckSummen& s = d.Summen;
        s.Netto[1] = Betrag("100");
        s.Ust[1] = Betrag("19");
        s.Netto[2] = Betrag("40");
        s.Ust[2] = Betrag("2,8");
        s.GesNettoOR = Betrag("150");
        s.GesNetto = Betrag("140");
        s.GesBrutto = Betrag("163,64");
        s.ZuschlagText = "Fracht";
        // Together with ZuschlagAbsolut this is an amount, not a percentage: it prints as "10,00",
        // without the sign, and with the euro sign in place of "%".
        s.ZuschlagProzent = Betrag("-10");
        s.ZuschlagAbsolut = true;
        s.ZuschlagSteuer = 1;
        s.ZuschlagSumme = Betrag("10");
        // Tests change Zeilen later and expect Daten to show it, so Positionen must refer to these
        // rows rather than hold a copy. A copied Rechnung would still point at the rows of the
        // first one.
        d.Positionen = Zeilen;
        // Stands in for the project lookup; another number than 42 gives an empty name.
        d.ProjektBezeichnung = [](int32_t nummer) { return nummer == 42 ? AnsiString("Neubau Nord") : AnsiString(); };
    }
};

// One replacement to check: the text, the area it stands in, the row index, the tax code and the
// result. Row and tax code matter just to the placeholders that use them; the other cases pass 0.
struct Fall {
    const char* Text;
    std::string_view Bereich;
    int32_t Zeile;
    int32_t Steuercode;
    std::string Erwartet;
};

// Gives each case a fresh render state on page 3, so a case cannot inherit anything from the one
// before. Values that this state leaves unset, such as a subtotal's discount, need a state built
// by hand.
void Pruefen(const TPlatzhalterDaten& d, std::initializer_list<Fall> faelle) {
    for (const Fall& f : faelle) {
        // Names the text and the area in a failure, since the cases share one assertion.
        SCOPED_TRACE(std::string(f.Text) + " in " + std::string(f.Bereich));
        TRenderZustand z;
        z.AktBereich = AnsiString(f.Bereich);
        z.AktZeile = f.Zeile;
        z.AktSteuercode = f.Steuercode;
        z.Seite = 3;
        EXPECT_EQ(TextfeldErsetzen(f.Text, d, z), f.Erwartet);
    }
}

TEST(Placeholders, TextFieldsOfAnInvoice) {
    Rechnung r;
    // \x80 is the euro sign in CP1252.
    const std::string euro = " \x80";
    // A repeated placeholder is replaced once, so the second "@Seite@" stays. Rows 1 and 2 print a
    // word in place of the price because of their kinds "AL" and "EV". "@Storno@" without a
    // cancellation empties the whole text, "Storno" included. In the tax area code 2 gives 40,00 +
    // 2,80 = 42,80.
    Pruefen(r.Daten, {
        {"@Dokumentart@", kFuss, 0, 0, "Rechnung"},
        {"Projekt @Projektnummer@", kFuss, 0, 0, "Projekt 42"},
        {"Seite @Seite@ / @Seite@", kFuss, 0, 0, "Seite 3 / @Seite@"},
        {"@Kundennummer@ @Dokumentnummer@ @Dokumentdatum@", kKopf2, 0, 0, "10001 2026-0815 13.12.2026"},
        {"@DatumVon@-@DatumBis@", kFuss, 0, 0, "01.01.2026-31.12.2026"},
        {"@Leistungsdatum@ @RechnungszeitraumVon@ @RechnungszeitraumBis@", kVortext, 0, 0,
         "30.11.2026 01.11.2026 30.11.2026"},
        {"@allgZusatz1@@allgZusatz6@", kFuss, 0, 0, "Allg1Allg6"},
        {"@Auftragsnummer@ @Platzhalter1@ @Absender@", kKopf1, 0, 0, "4711 Feld1 Belvora Handwerk"},
        {"@Name1@|@Name2@|@ASP@|@Strasse@|@PLZ@ @Ort@", kKopf1, 0, 0,
         std::string("Müller GmbH|Einkauf|Frau Beck|Hauptstr. 5|12345 Berlin"_ansi)},
        // Outside its areas a placeholder stays.
        {"@Name1@ @Auftragsnummer@", kFuss, 0, 0, "@Name1@ @Auftragsnummer@"},
        {"@Menge@", kFuss, 0, 0, "@Menge@"},
        {"Storno @Storno@", kKopf1, 0, 0, ""},
        {"@Zwischensumme@", kZwischensumme, 3, 0, "42,00"},
        {"@RabattProzent@ @RabattText@", kZwischensumme, 3, 0, ""},
        {"@PosNr@ @Bezeichnung@ @Menge@ @ME@ @Einzelpreis@", kMaterialposition, 0, 0, "1 Schraube 10 Stk 1,50"},
        {"@Artikelnummer@ @BestNr@ @Lieferant@ @Zusatz@", kMaterialposition, 0, 0, "A-100 B-7 Lief Zus"},
        {"@Zusatz1@@Zusatz6@", kMaterialposition, 0, 0, "X1X6"},
        {"@Rabatt@ @SC@", kMaterialposition, 0, 0, "5 1"},
        {"@Preis@", kMaterialposition, 0, 0, "15,00"},
        {"@Preis@", kMaterialposition, 1, 0, "-alternativ-"},
        {"@Preis@", kMaterialposition, 2, 0, "-eventual-"},
        {"@Mahnstufe@", kMaterialposition, 0, 0, "@Mahnstufe@"},
        {"@GesNettoOR@|@GesNetto@|@GesBrutto@", kBruttosumme, 0, 2, "150,00" + euro + "|140,00" + euro + "|163,64" + euro},
        {"@SC@: @Ust@ % @Netto@ @MW@ @Brutto@", kMWSt, 0, 2,
         "2: 7 % 40,00" + euro + " 2,80" + euro + " 42,80" + euro},
        {"@ZuschlagText@ @ZuschlagWert@ @ZuschlagSteuercode@ @ZuschlagSteuer@ @ZuschlagProzentEURO@ @ZuschlagSumme@",
         kNettosumme, 0, 1, "Fracht 10,00 1 (St=19,00%) \x80 10,00" + euro},
        {"@Offen@", kNettosumme, 0, 1, "@Offen@"},
    });
}

// An address field drops the lines its empty placeholders leave; lines
// empty in the layout stay.
TEST(Placeholders, EmptyLinesOfAnAddressFieldDropOut) {
    // Five lines, the last with two placeholders: it can drop out just when both are empty.
    const char* adresse = "@Name1@\r\n@Name2@\r\n@ASP@\r\n@Strasse@\r\n@PLZ@ @Ort@";
    // The last case has a single space as contact person: a line that comes out blank is treated
    // like an empty one.
    const struct {
        const char* name2;
        const char* asp;
        const char* erwartet;
    } faelle[] = {
        {"Einkauf", "Frau Beck", "Anna Berg\r\nEinkauf\r\nFrau Beck\r\nLindenallee 5\r\n12345 Berlin"},
        {"Innenarchitektur", "", "Anna Berg\r\nInnenarchitektur\r\nLindenallee 5\r\n12345 Berlin"},
        {"", "Frau Beck", "Anna Berg\r\nFrau Beck\r\nLindenallee 5\r\n12345 Berlin"},
        {"", " ", "Anna Berg\r\nLindenallee 5\r\n12345 Berlin"},
    };
    for (const auto& f : faelle) {
        Rechnung r;
        r.Daten.Name1 = "Anna Berg";
        r.Daten.Name2 = f.name2;
        r.Daten.Asp = f.asp;
        r.Daten.Strasse = "Lindenallee 5";
        Pruefen(r.Daten, {{adresse, kKopf1, 0, 0, f.erwartet}});
    }
    Rechnung r;
    r.Daten.Name2.clear();
    r.Daten.PLZ.clear();
    r.Daten.Ort.clear();
    // In the first case the space between postcode and place is left over, and the line still
    // goes. In the second, the line of "@Name2@" goes while the empty line above it stays, because
    // it held no placeholder.
    Pruefen(r.Daten, {
        // Without place and postcode the last line goes too.
        {adresse, kKopf1, 0, 0, std::string("Müller GmbH\r\nFrau Beck\r\nHauptstr. 5"_ansi)},
        // A line left empty in the layout, and line ends of LF alone.
        {"@Name1@\r\n\r\n@Name2@\r\nBerlin", kKopf1, 0, 0, std::string("Müller GmbH\r\n\r\nBerlin"_ansi)},
        {"@Name2@\n@ASP@", kKopf1, 0, 0, "Frau Beck"},
    });
}

// "@LeistungsdatumText@": what an invoice says of its date of supply.
TEST(Placeholders, TheDateOfSupplyOfAnInvoice) {
    // The numbers are days, in December for the date of supply and in November for the period; 0
    // means no date. A date of supply wins over a period, and a period may be open at one end. The
    // closing sentence for a missing date belongs to kind 'R': 'G' prints a date but stays empty
    // without one, and 'A' prints nothing even with one.
    const struct {
        char art;
        int leistung, von, bis;
        const char* erwartet;
    } faelle[] = {
        {'R', 15, 0, 0, "Leistungsdatum: 15.12.2026"},
        {'R', 15, 1, 30, "Leistungsdatum: 15.12.2026"},
        {'R', 0, 1, 30, "Leistungszeitraum: 01.11.2026 bis 30.11.2026"},
        {'R', 0, 1, 0, "Leistungszeitraum: ab 01.11.2026"},
        {'R', 0, 0, 30, "Leistungszeitraum: bis 30.11.2026"},
        {'R', 0, 0, 0, "Leistungsdatum entspricht Rechnungsdatum"},
        {'G', 15, 0, 0, "Leistungsdatum: 15.12.2026"},
        {'G', 0, 0, 0, ""},
        {'A', 15, 0, 0, ""},
        {'L', 0, 0, 0, ""},
    };
    for (const auto& f : faelle) {
        Rechnung r;
        r.Daten.DokArt = f.art;
        // EncodeDate would need a real day, so 0 is passed on as the value for no date.
        r.Daten.Leistungsdatum = f.leistung == 0 ? 0 : EncodeDate(2026, 12, f.leistung);
        r.Daten.RechnungszeitraumVon = f.von == 0 ? 0 : EncodeDate(2026, 11, f.von);
        r.Daten.RechnungszeitraumBis = f.bis == 0 ? 0 : EncodeDate(2026, 11, f.bis);
        SCOPED_TRACE(std::string(1, f.art) + " " + std::to_string(f.leistung) + " " + std::to_string(f.von));
        Pruefen(r.Daten, {{"@LeistungsdatumText@", kKopf1, 0, 0, f.erwartet}});
    }
    // A date before 2000 is none, as for the electronic invoice.
    Rechnung r;
    r.Daten.Leistungsdatum = EncodeDate(1999, 1, 1);
    // The fixture fills the period, which would otherwise print in place of the sentence expected
    // here.
    r.Daten.RechnungszeitraumVon = r.Daten.RechnungszeitraumBis = 0;
    Pruefen(r.Daten, {{"@LeistungsdatumText@", kKopf1, 0, 0, "Leistungsdatum entspricht Rechnungsdatum"}});
}

TEST(Placeholders, TheClientsOwnDataInEveryAreaAndLabelsWithoutValueVanish) {
    Rechnung r;
    // The fixture sets none of the client's data, so the fields not assigned here are the empty
    // ones in the cases below.
    TMandantDaten& m = r.Daten.Mandant;
    m.Name1 = "Tischlerei Holzwurm";
    m.PLZ = "54321";
    m.Ort = "Holzhausen";
    m.IBAN = "DE02 1203 0000 0000 2020 51";
    m.UStID = "DE123456789";
    Pruefen(r.Daten, {
        {"@MandantName1@", kKopf1, 0, 0, "Tischlerei Holzwurm"},
        {"@MandantPLZ@ @MandantOrt@", kFuss, 0, 0, "54321 Holzhausen"},
        {"IBAN @MandantIBAN@", kFuss, 0, 0, "IBAN DE02 1203 0000 0000 2020 51"},
        {"USt-IdNr. @MandantUStID@ Seite @Seite@", kKopf2, 0, 0, "USt-IdNr. DE123456789 Seite 3"},
        // One of two filled: the text prints with the empty one left out.
        {"@MandantName1@ @MandantName2@", kMaterialposition, 0, 0, "Tischlerei Holzwurm "},
        // None filled: nothing of the text prints, also not its other parts.
        {"Telefon @MandantTelefon@", kFuss, 0, 0, ""},
        {"Fax @MandantFax@ / @MandantEMail@ @Seite@", kFuss, 0, 0, ""},
        {"@MandantStrasse@@MandantInternet@@MandantSteuerNr@@MandantBank@@MandantBIC@", kKopf1, 0, 0, ""},
    });
}

// The blocks share one invoice and leave their changes behind, so their order matters: a block
// moved elsewhere would start from other settings.
TEST(Placeholders, RulesOfKindsCopiesDiscountsAndCarryOver) {
    Rechnung r;
    TPlatzhalterDaten& d = r.Daten;
    // Checked before the flags below are set, so these are the plain names. 'Z' prints as
    // "Rechnung", like 'R'.
    const std::pair<char, const char*> arten[] = {{'A', "Angebot"}, {'B', "Auftrag"}, {'C', "Bestellung"},
                                                  {'G', "Gutschrift"}, {'L', "Lieferschein"}, {'Z', "Rechnung"}};
    for (const auto& [art, name] : arten) {
        d.DokArt = art;
        Pruefen(d, {{"@Dokumentart@", kFuss, 0, 0, name}});
    }
    // The three flags are set together to show that each kind looks at its own: 'A' ignores the
    // other two, and so do 'B' and 'R'.
    d.Kostenvoranschlag = d.Auftragsbestaetigung = d.IstDauerrechnung = true;
    d.DokArt = 'A';
    Pruefen(d, {{"@Dokumentart@", kFuss, 0, 0, "Kostenvoranschlag"}});
    d.DokArt = 'B';
    Pruefen(d, {{"@Dokumentart@", kFuss, 0, 0, std::string("Auftragsbestätigung"_ansi)}});
    d.DokArt = 'R';
    Pruefen(d, {{"@Dokumentart@", kFuss, 0, 0, "Dauerrechnung"}});

    // The copy rule: option x copy number x placeholder.
    struct Kopie {
        bool alsKopie;
        int32_t nr;
        const char* text;
        const char* erwartet;
    };
    // With AlsKopie a text holding "@Kopie@" becomes just "Kopie", and one holding "@KopieNr@"
    // goes, whatever the number. Without it the number decides: 0 empties the whole text, while 2
    // fills the placeholder in and keeps the rest, giving "Exemplar 2" and "Kopie x".
    for (const Kopie& k : {Kopie{false, 0, "Exemplar @KopieNr@", ""}, Kopie{false, 0, "@Kopie@ x", ""},
                           Kopie{false, 2, "Exemplar @KopieNr@", "Exemplar 2"}, Kopie{false, 2, "@Kopie@ x", "Kopie x"},
                           Kopie{true, 0, "Exemplar @KopieNr@", ""}, Kopie{true, 0, "@Kopie@ x", "Kopie"},
                           Kopie{true, 2, "Exemplar @KopieNr@", ""}, Kopie{true, 2, "@Kopie@ x", "Kopie"}}) {
        d.AlsKopie = k.alsKopie;
        d.KopieNr = k.nr;
        Pruefen(d, {{k.text, kKopf1, 0, 0, k.erwartet}});
    }

    // Discounts 999 and 0 print empty.
    r.Zeilen[0][5] = "999";
    Pruefen(d, {{"[@Rabatt@]", kMaterialposition, 0, 0, "[]"}});
    r.Zeilen[0][5] = "0";
    Pruefen(d, {{"[@Rabatt@]", kMaterialposition, 0, 0, "[]"}});

    // Cancellation credit note.
    d.DokArt = 'G';
    // The reference to the cancelled invoice is expected for a 'G' document with this flag, its
    // number and its date.
    d.Storno = true;
    d.StornoRechnungsnummer = "2026-0001";
    d.StornoRechnungsdatum = EncodeDate(2026, 3, 2);
    Pruefen(d, {{"@Storno@", kKopf1, 0, 0, "Zu Rechnung: 2026-0001 vom: 02.03.2026"}});
    // Back to an invoice for the blocks below, since the carry-over depends on the kind.
    d.DokArt = 'R';

    // A subtotal's discount from the render state.
    TRenderZustand z;
    z.AktBereich = AnsiString(kZwischensumme);
    z.AktZeile = 3;
    z.RabattText = "Rabatt";
    // The " %" is added when the text is replaced, so the state holds the bare number.
    z.RabattProzent = "5";
    z.RabattZS = "-2,10";
    EXPECT_EQ(TextfeldErsetzen("@RabattText@ @RabattProzent@ @RabattZS@ @Zwischensumme@", d, z),
              "Rabatt 5 % -2,10 42,00");
    // An empty percentage empties the whole text, although RabattText is still set.
    z.RabattProzent = "";
    EXPECT_EQ(TextfeldErsetzen("@RabattText@ @RabattProzent@", d, z), "");

    // Without a surcharge all six go.
    d.Summen.ZuschlagText.clear();
    Pruefen(d, {{"[@ZuschlagText@@ZuschlagWert@@ZuschlagSteuercode@@ZuschlagSteuer@@ZuschlagProzentEURO@"
                 "@ZuschlagSumme@]",
                 kBruttosumme, 0, 1, "[]"}});
    d.Summen.ZuschlagText = "Fracht";

    // The carry-over against the end total less the surcharge (140 - 10).
    z.AktBereich = AnsiString(kFuss);
    // Rounded to cents this is 130,00, the same as 140 - 10, so nothing is left to carry over and
    // the placeholder prints empty.
    z.UebertragSumme = Betrag("130,004");
    EXPECT_EQ(TextfeldErsetzen("[@Uebertrag@]", d, z), "[]");
    // Differs from the end total, so it prints, with two decimals.
    z.UebertragSumme = Betrag("99,5");
    EXPECT_EQ(TextfeldErsetzen("[@Uebertrag@]", d, z), "[Übertrag: 99,50]"_ansi);
    // For a gross invoice the comparison uses the gross total: 163,64 - 10 = 153,64.
    d.Bruttorechnung = true;
    z.UebertragSumme = Betrag("153,64");
    EXPECT_EQ(TextfeldErsetzen("[@Uebertrag@]", d, z), "[]");
    // In this area the comparison with the end total does not apply: the sum just left out of the
    // foot prints here.
    z.AktBereich = AnsiString(kKopf2);
    EXPECT_EQ(TextfeldErsetzen("[@Uebertrag@]", d, z), "[Übertrag: 153,64]"_ansi);
    // A delivery note shows no carry-over, even where an invoice does.
    d.DokArt = 'L';
    EXPECT_EQ(TextfeldErsetzen("[@Uebertrag@]", d, z), "[]");
}

TEST(Placeholders, TextFieldsOfADunningLetter) {
    Rechnung r;
    TPlatzhalterDaten& d = r.Daten;
    d.DokArt = 'M';
    // A dunning letter reads the same columns with another meaning: 7 is the open amount, 9 the
    // fee and 11 the number of the invoice dunned. Column 8 has two uses: a subtotal prints it
    // unchanged as "@Zinsen@", a position prints it plus one as "@Mahnstufe@", so "2" becomes 3.
    r.Zeilen[0][7] = "100,00";
    r.Zeilen[0][8] = "2";
    r.Zeilen[0][9] = "5,00";
    r.Zeilen[0][11] = "2026-0100";
    // The grand total area takes these sums, not the rows, and prints them rounded to cents: 1,234
    // gives 1,23 and 106,234 gives 106,23.
    d.Mahnsummen = {Betrag("100"), Betrag("1,234"), Betrag("5"), Betrag("106,234")};
    Pruefen(d, {
        {"@Dokumentdatum@", kKopf1, 0, 0, "13.12.2026"},
        {"@Offen@|@Zinsen@|@Mahngebuehren@", kZwischensumme, 0, 0, "100,00|2|5,00"},
        {"@Mahngebuehr@ @Mahnstufe@ @Auftragsnummer@", kMaterialposition, 0, 0, "5,00 3 2026-0100"},
        {"@Offen@|@Zinsen@|@Mahngebuehren@|@SummeMahnung@", kBruttosumme, 0, 0, "100,00|1,23|5,00|106,23"},
        {"@GesNetto@", kBruttosumme, 0, 0, "@GesNetto@"},
    });
    // A level that is not a number counts as 0, so the first level prints.
    r.Zeilen[0][8] = "x";
    Pruefen(d, {{"@Mahnstufe@", kMaterialposition, 0, 0, "1"}});
}

TEST(Placeholders, RichTextsTakeEscapedValues) {
    Rechnung r;
    const TPlatzhalterDaten& d = r.Daten;
    // "@Projektnummer@" stands at both ends to show that rich texts too replace just the first
    // one.
    const AnsiString rtf =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 @Projektnummer@ @Projektbezeichnung@ @Skonto@ @Skontotage@ "
        "@TageNetto@ @Skontodatum@ @DatumNetto@ @Skontobetrag@ @Briefanrede@ @Bauvorhaben@ @Mahnziel@ "
        "@LetzteMahnung@ @SummeMahnung@ @Leistungsdatum@ @LeistungName@ @LeistungTelefon@ @Projektnummer@\\par}";
    const AnsiString ersetzt = PlatzhalterErsetzen(rtf, d);
    // The dates count from Heute, 13.12.2026: 10 days for the discount give 23.12., 30 days net
    // 12.01.2027 and 14 days for the dunning 27.12. The amount is 163,64 less 2 %, 160,3672,
    // rounded to 160,37. No dunning sums are set, hence 0,00.
    EXPECT_EQ(ui::RtfToPlainText(ersetzt),
              "42 Neubau Nord 2 10 30 23.12.2026 12.01.2027 160,37 Sehr geehrte Frau Beck, Halle {B}\\2 "
              "27.12.2026 01.12.2026 0,00 30.11.2026 Baustelle 0331 1 @Projektnummer@");
    // Looks at the RTF itself: unescaped braces would open a group there and be missing from the
    // printed text.
    EXPECT_NE(ersetzt.find("Halle \\{B\\}\\\\2"), AnsiString::npos);
    // Plain text takes the values as they are; without a project both stay.
    TPlatzhalterDaten ohne = d;
    ohne.AktProjektnummer = 0;
    // The last argument false asks for plain text, where escaping would print stray backslashes.
    EXPECT_EQ(PlatzhalterErsetzen("@Projektnummer@ @Projektbezeichnung@ @Bauvorhaben@", ohne, false),
              "@Projektnummer@ @Projektbezeichnung@ Halle {B}\\2");
    EXPECT_EQ(ProjektAbfrage(42), "SELECT * FROM PROJEKTE WHERE Nummer=42");
    // A document without a salutation greets as a letter without a name.
    for (const char* ohneAnrede : {"", "   "}) {
        ohne.Briefanrede = ohneAnrede;
        EXPECT_EQ(ui::RtfToPlainText(PlatzhalterErsetzen("{\\rtf1\\ansi @Briefanrede@\\par}", ohne)),
                  "Sehr geehrte Damen und Herren,");
        EXPECT_EQ(PlatzhalterErsetzen("@Briefanrede@", ohne, false), "Sehr geehrte Damen und Herren,");
    }
}

std::unique_ptr<QDialog> KundenzusatzForm() {
    auto form = std::make_unique<QDialog>();
    form->setObjectName("TFKundenzusatz");
    for (int n = 1; n <= 6; ++n) {
        auto* zeile = new QLineEdit(form.get());
        zeile->setObjectName(QStringLiteral("Z%1").arg(n));
        // Braces and an umlaut in each line, so that both kinds of RTF escape occur.
        zeile->setText(QStringLiteral("Zeile %1 {ä}").arg(n));
        auto* box = new QCheckBox(form.get());
        box->setObjectName(QStringLiteral("CheckBox%1").arg(n));
    }
    return form;
}

TEST(Placeholders, CustomerExtraLinesThroughTheForm) {
    const AnsiString text = "{\\rtf1\\ansi Hallo\\par @Kundenzusatz@ Ende\\par}";
    // Not registered yet: unchanged.
    EXPECT_EQ(KundenzusatzEinfuegen(text), text);
    // The registration outlasts this call and is taken back at the end of the test, so that later
    // tests find no form.
    KundenzusatzFormularRegistrieren(KundenzusatzForm);
    testsupport::ScriptedDialogs dialoge;
    // Queued before the call that opens the form; the callback ticks two of the six boxes while it
    // is open.
    dialoge.Expect("TFKundenzusatz", [](QDialog& form) {
        testsupport::Child<QCheckBox>(form, "CheckBox2").setChecked(true);
        testsupport::Child<QCheckBox>(form, "CheckBox5").setChecked(true);
    });
    const AnsiString mit = KundenzusatzEinfuegen(text);
    // Just the ticked lines are inserted, in form order, each closed by its own "\par". The umlaut
    // becomes \'e4 and the braces are escaped. The blank before "Ende" comes from the text around
    // the placeholder.
    EXPECT_EQ(mit, "{\\rtf1\\ansi Hallo\\par Zeile 2 \\{\\'e4\\} \\par Zeile 5 \\{\\'e4\\} \\par  Ende\\par}");
    EXPECT_EQ(ui::RtfToPlainText(mit), "Hallo\r\nZeile 2 {ä} \r\nZeile 5 {ä} \r\n Ende"_ansi);
    // Cancelling leaves the text as it was, with the placeholder still in it.
    dialoge.Expect("TFKundenzusatz", {}, ui::mrCancel);
    EXPECT_EQ(KundenzusatzEinfuegen(text), text);
    // No form is scripted for this call: a text without the placeholder must come back without
    // asking.
    EXPECT_EQ(KundenzusatzEinfuegen("ohne"), "ohne");
    dialoge.Verify();
    KundenzusatzFormularRegistrieren({});
}

}  // namespace
