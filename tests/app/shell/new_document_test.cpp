/*
 * Checks how a business document is filled, converted, copied, saved and cleared, against a real
 * client database in a temporary directory. The fixture creates one customer and the settings, and
 * its helper builds a one-row document of a given kind from them. The cases pass a document
 * together with its editor state through the shell functions, then compare fields or query the
 * tables. A conversion or copy changes just these two objects; the database follows with the save,
 * so the order convert, save, convert matters.
 */
#include "app/shell/new_document.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/shell/main_form.h"
#include "engine/access/zad_table.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_format.h"
#include "tests/app/shell/document_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

using namespace rtl::literals;
using rtl::Currency;
using shell::TDokument;
using shell::TEditorZustand;
using testsupport::Mandant;

// A fixed day keeps expected dates such as "13.12.2026" independent of the clock.
const rtl::TDateTime kHeute = rtl::EncodeDate(2026, 12, 13);

struct NeuesDokumentTest : ::testing::Test {
    NeuesDokumentTest() : m(dir.path().string()) {
        m.Anlegen();
        m.Run(shell::CreateTableStatement(*shell::ClientTable("Kunden")));
        // The values are chosen to tell sources apart: ZuschlagText and ZuschlagFuer differ, so a
        // test sees which one is used, and the six-digit PLZ is one longer than the header keeps.
        m.Run(std::string("INSERT INTO Kunden (Nummer, Kurzbez, Name1, PLZ, Ort, ZuschlagText, ZuschlagFuer, "
              "ZuschlagProzent, ZuschlagSteuer, FormularAngebot, EndtextRechnung, Zahlungsbedingungen) VALUES "
              "(10005, 'Müller', 'Müller GmbH', '123456', 'Köln', 'alt', 'Fracht', 2.5, 1, 'Mein Angebot', "
              "'Gruss', '14 Tage')"_ansi));
        kunden.SetDatabaseName(m.db.DatabaseName());
        kunden.SetTableName("Kunden");
        kunden.Open();
        einst.StandardME = "Stk";
        einst.StandardSteuer = 1;
        // The index is the tax code a position carries, so code 1, the default set above, means 19
        // percent and code 2 means 7.
        einst.Satz[1] = Currency::FromInt(19);
        einst.Satz[2] = Currency::FromInt(7);
        u.Datenbank = &m.db;
        u.Ordner = dir.path().string();
        u.Benutzer = "Admin";
        u.IstAdmin = true;
        u.Heute = kHeute;
    }

    // The kind has to be set before the customer is taken over, because the row's starting tax
    // code depends on it. The takeover also sets up the first row, so the row's own values are
    // written after it; done earlier, they would meet a row that is being reset.
    TDokument Neu(char art) {
        TDokument d;
        d.Kopf.DokArt = art;
        d.Kopf.Neu = true;
        shell::KundeUebernehmen(d, kunden, einst);
        auto& z = d.Positionen.Zeile(0);
        z[shell::kSpBezeichnung] = "Rohr";
        z[shell::kSpMenge] = "2";
        z[shell::kSpEPreis] = "10";
        return d;
    }

    // Declaration order matters: m is built from dir's path, and kunden and u refer to m's
    // database. Destruction runs in reverse, so the directory goes last.
    testsupport::TempDir dir;
    Mandant m;
    dac::TZadTable kunden{nullptr};
    shell::TGlobEinst einst;
    shell::TSpeicherUmgebung u;
};

TEST_F(NeuesDokumentTest, TheHeaderTextsAndLayoutComeFromTheCustomerOrTheKind) {
    TDokument d;
    d.Kopf.DokArt = 'R';
    shell::KundeUebernehmen(d, kunden, einst);
    EXPECT_EQ(d.Kopf.Kundennummer.str(), "10005");
    // The stored "123456" is cut to five characters.
    EXPECT_EQ(d.Kopf.PLZ.str(), "12345");
    EXPECT_EQ(d.Kopf.Ort.str(), "Köln"_ansi);
    // The header's surcharge text comes from the customer's ZuschlagFuer, not from the column
    // ZuschlagText, which holds "alt".
    EXPECT_EQ(d.Zuschlag.ZuschlagText.str(), "Fracht");
    EXPECT_EQ(d.Zuschlag.ZuschlagProzent, Currency::Parse("2,5"));
    EXPECT_EQ(d.Kopf.Steuer[1], Currency::FromInt(19));
    EXPECT_EQ(d.Positionen.RowCount(), 1);
    const shell::TPositionGrid::Row& z = d.Positionen.Zeile(0);
    EXPECT_EQ(z[shell::kSpPosNr] + "|" + z[shell::kSpME] + "|" + z[shell::kSpSC] + "|" + z[shell::kSpRabatt] +
                  "|" + z[shell::kSpGPreis] + "|" + z[shell::kSpPosArt],
              "1|Stk|1|0|0,00|MA");

    const std::map<std::string, std::string> bausteine = {{"Vortext Rechnung", "{\\rtf1 Vortext}"},
                                                          {"Gruss", "{\\rtf1 Gruss}"}};
    // Stands in for the text block store: an unknown name returns false and leaves the text
    // untouched.
    auto lesen = [&](const rtl::AnsiString& name, rtl::AnsiString& text) {
        const auto it = bausteine.find(name);
        if (it == bausteine.end()) return false;
        text = it->second;
        return true;
    };
    // The opening text is found by the kind's name, "Vortext Rechnung", while the closing text is
    // the block "Gruss" that the customer's EndtextRechnung names.
    shell::TexteVorbelegen(d, lesen, false, false);
    EXPECT_EQ(d.Vortext, "{\\rtf1 Vortext}");
    EXPECT_EQ(d.Endtext, "{\\rtf1 Gruss}");
    d.Kopf.DokArt = 'L';
    d.Vortext = "behalten";
    // The first flag keeps the opening text already there. The closing text is not kept, so with
    // no block found the earlier "Gruss" is emptied rather than left over from the invoice.
    shell::TexteVorbelegen(d, lesen, true, false);
    EXPECT_EQ(d.Vortext, "behalten");
    EXPECT_EQ(d.Endtext, "");  // no "Endtext Lieferschein"

    // The kind's name is chosen if such a layout is in the list, otherwise "Standard". For the
    // quote below, the customer's own FormularAngebot wins, although the list does not contain it.
    EXPECT_EQ(shell::FormularVorbelegen(d.Kopf, {"Standard", "Rechnung"}), "Standard");
    EXPECT_EQ(shell::FormularVorbelegen(d.Kopf, {"Standard", "Lieferschein"}), "Lieferschein");
    d.Kopf.DokArt = 'A';
    EXPECT_EQ(shell::FormularVorbelegen(d.Kopf, {"Standard"}), "Mein Angebot");

    // Small business: sales documents start with code 0, purchase orders with the default.
    einst.Kleinunternehmer = true;
    shell::KundeUebernehmen(d, kunden, einst);
    EXPECT_EQ(d.Positionen.Cell(shell::kSpSC, 0), "0");
    TDokument bestellung;
    bestellung.Kopf.DokArt = 'C';
    shell::LieferantUebernehmen(bestellung, kunden, einst, true);
    EXPECT_EQ(bestellung.Positionen.Cell(shell::kSpSC, 0), "1");
    EXPECT_EQ(shell::Dokumentartlabel('R', true), "Rechnung(Brutto)");
    EXPECT_EQ(shell::Dokumentartlabel('C', true), "");
}

TEST_F(NeuesDokumentTest, RefusalsOfConversionsAndCopies) {
    TDokument d = Neu('A');
    TEditorZustand z;
    // One conversion attempt: the current kind and number, whether a document is being edited, the
    // target kind, and the refusal expected. An empty meldung means the conversion is allowed.
    struct Fall {
        char art;
        const char* reNr;
        bool bearbeitung;
        char ziel;
        std::string meldung;
    };
    const Fall faelle[] = {
        {'A', "17", true, 'B', ""},
        {'R', "17", true, 'B', "Kein Angebot in Bearbeitung"},
        {'A', "17", false, 'B', "Kein Angebot in Bearbeitung"},
        {'B', "neu", true, 'L', "Kein (oder neues) Angebot/Auftrag in Bearbeitung"},
        {'B', "17", true, 'L', ""},
        {'L', "17", true, 'R', ""},
        {'R', "17", true, 'R', "Kein Dokument oder eine Rechnung in Bearbeitung"},
        {'L', "neu", true, 'R', "Kein Dokument oder eine Rechnung in Bearbeitung"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(1, f.art) + f.reNr + f.ziel);
        d.Kopf.DokArt = f.art;
        z.ReNr = f.reNr;
        EXPECT_EQ(shell::WandelnVerweigert(d, z, f.bearbeitung, f.ziel), f.meldung);
    }
    d.Kopf.DokArt = 'A';
    // A credit note can be copied from an invoice only, so the quote is refused; as the source of
    // an invoice copy the same quote is accepted.
    EXPECT_EQ(shell::KopierenVerweigert(d, true, 'G'), "Das ist keine Rechnung!");
    EXPECT_EQ(shell::KopierenVerweigert(d, false, 'R'), "Kein Dokument in Bearbeitung");
    EXPECT_EQ(shell::KopierenVerweigert(d, true, 'R'), "");
}

// Quote 17 -> order -> delivery note -> invoice, each saved; each source
// goes only with the save of its successor.
TEST_F(NeuesDokumentTest, TheSalesChainConvertsAndDeletesEachSourceWithTheNextSave) {
    testsupport::ScriptedMessages meldungen;
    TDokument d = Neu('A');
    TEditorZustand z;
    z.ReNr = "17";
    z.ReDat = "01.12.2026";
    ASSERT_TRUE(shell::DokumentSpeichern(u, d, z));
    z.ReNr = "17";

    // Converted and cancelled: the quote stays.
    TDokument kopie = d;
    TEditorZustand zk = z;
    shell::Wandeln(kopie, zk, 'R', kHeute);
    // Converting notes the stored source's id in the editor state. Clearing the editor resets it
    // to 0, so no later save can delete the quote.
    EXPECT_EQ(zk.QuelleID, z.AktDokID);
    shell::EditorLeeren(kopie, zk, einst);
    EXPECT_EQ(zk.QuelleID, 0);
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente WHERE DokArt = 'A'"), 1);

    const char kette[] = {'B', 'L', 'R'};
    // Names of the sources, one step behind kette: saving the order 'B' deletes the "Angebot", and
    // so on.
    const char* const namen[] = {"Angebot", "Auftrag", "Lieferschein"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(kette[i]);
        shell::Wandeln(d, z, kette[i], kHeute);
        EXPECT_EQ(z.ReNr, "neu");
        EXPECT_EQ(z.ReDat, "13.12.2026");
        EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente"), 1);  // the source still stored
        // Announced before the save because the save raises the message. It names the source's
        // number: 17 for the quote, then 1 for the order and the delivery note.
        meldungen.Expect("Achtung ...", std::string(namen[i]) + "Nr.:" + (i == 0 ? "17" : "1") +
                                            std::string(" wurde gelöscht."_ansi));
        // Saved for printing: a draft would read "neu" and could not be converted on.
        z.EndgueltigeNummer = true;
        ASSERT_TRUE(shell::DokumentSpeichern(u, d, z));
        // Each kind counts its own numbers, so order, delivery note and invoice all get 1.
        EXPECT_EQ(z.SpeicherNummer, 1);
        meldungen.Verify();
        // Still one document: the successor was added and its source removed. The query on
        // Positionen below shows that the source's rows went too.
        EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente"), 1);
        EXPECT_EQ(m.Texte("SELECT DokArt FROM Dokumente"), (std::vector<std::string>{std::string(1, kette[i])}));
        EXPECT_EQ(m.Texte("SELECT DISTINCT DokArt FROM Positionen"),
                  (std::vector<std::string>{std::string(1, kette[i])}));
        // Gives the document its stored number, which the next conversion needs: "neu" would be
        // refused, and the next message quotes this number.
        z.ReNr = std::to_string(z.SpeicherNummer);
    }
}

// The empty editor keeps nothing of the document before it but its kind
// and numbering mode: the next new document gets its header from its
// customer only.
TEST_F(NeuesDokumentTest, TheEmptyEditorKeepsNothingOfTheDocument) {
    TDokument d = Neu('R');
    shell::ThKnd& k = d.Kopf;
    k.Leistungsdatum = rtl::EncodeDate(2026, 12, 15);
    k.RechnungszeitraumVon = rtl::EncodeDate(2026, 12, 1);
    k.RechnungszeitraumBis = rtl::EncodeDate(2026, 12, 10);
    k.Auftragsnummer = 7;
    k.LieferOrt = 2;
    k.IstDauerrechnung = true;
    k.KopfFeld1 = "Kopf";
    for (rtl::AnsiString* f : {&k.Bestellnummer, &k.Bauvorhaben, &k.Vertragsnummer, &k.LeistungName,
                               &k.LeistungStrasse, &k.LeistungPLZ, &k.LeistungOrt, &k.LeistungEMail,
                               &k.LeistungTelefon})
        *f = "alt";
    // The numbering mode, which has to survive the clearing along with the kind; the reference
    // document below therefore sets both.
    k.ManNum = 1;
    d.Projekt = 3;
    d.GSBezug = true;
    d.GSzuRechNr = 1041;
    d.GSzuRechDat = kHeute;
    d.Zuschlag.Zuschlag = "Anfahrt";
    TEditorZustand z;
    z.NurLesen = true;
    shell::EditorLeeren(d, z, einst);

    shell::TDokument leer;
    leer.Kopf.DokArt = 'R';
    leer.Kopf.ManNum = 1;
    // Joins the compared fields into one string, so a single comparison covers them and a failure
    // shows both sides. A new header field is not checked until it is added here as well as filled
    // above.
    const auto kopf = [](const TDokument& x) {
        const shell::ThKnd& h = x.Kopf;
        std::string s = rtl::FormatDateTime("dd.mm.yyyy", h.Leistungsdatum) +
                        rtl::FormatDateTime("dd.mm.yyyy", h.RechnungszeitraumVon) +
                        rtl::FormatDateTime("dd.mm.yyyy", h.RechnungszeitraumBis) + std::to_string(h.Auftragsnummer) +
                        std::to_string(h.LieferOrt) + std::to_string(h.IstDauerrechnung) + h.KopfFeld1.str() +
                        h.Bestellnummer + h.Bauvorhaben + h.Vertragsnummer + h.LeistungName + h.LeistungStrasse +
                        h.LeistungPLZ + h.LeistungOrt + h.LeistungEMail + h.LeistungTelefon + h.Kundennummer.str() +
                        h.Name1.str() + h.Briefanrede + h.Zahlungsbedingungen + std::to_string(h.ManNum) + h.DokArt;
        return s + "|" + std::to_string(x.Projekt) + std::to_string(x.GSBezug) + std::to_string(x.GSzuRechNr) +
               std::to_string(x.GSzuRechDat) + x.Zuschlag.Zuschlag + x.Zuschlag.ZuschlagText.str() +
               std::to_string(x.Zuschlag.ZuschlagAbsolut);
    };
    // Clearing leaves this flag set, so the reference document needs it too.
    leer.Zuschlag.ZuschlagAbsolut = true;
    EXPECT_EQ(kopf(d), kopf(leer));
    EXPECT_FALSE(z.NurLesen);
    EXPECT_EQ(d.Positionen.RowCount(), 1);
    EXPECT_EQ(d.Positionen.Cell(shell::kSpPosNr, 0), "");  // numbered by hand
}

TEST_F(NeuesDokumentTest, ACreditNoteRefersToTheInvoiceItCopies) {
    TDokument d = Neu('R');
    TEditorZustand z;
    z.ReNr = "1042";
    z.ReDat = "05.11.2026";
    // The reference is taken from the editor's number and date, 1042 and 05.11.2026, before the
    // copy's own number becomes "neu".
    shell::Kopieren(d, z, 'G', kHeute);
    EXPECT_EQ(d.Kopf.DokArt, 'G');
    EXPECT_TRUE(d.GSBezug);
    EXPECT_EQ(d.GSzuRechNr, 1042);
    EXPECT_EQ(d.GSzuRechDat, rtl::EncodeDate(2026, 11, 5));
    EXPECT_EQ(z.ReNr, "neu");
    ASSERT_TRUE(shell::DokumentSpeichern(u, d, z));
    EXPECT_EQ(m.Wert("SELECT GSzuRechNr FROM Dokumente WHERE DokArt = 'G'"), 1042);

    TDokument neu = Neu('R');
    TEditorZustand zn;
    zn.ReDat = "";
    // Without a usable number and date the copy still succeeds: the reference number is 0 and the
    // date falls back to 1 January 2000.
    shell::Kopieren(neu, zn, 'G', kHeute);
    EXPECT_EQ(neu.GSzuRechNr, 0);
    EXPECT_EQ(neu.GSzuRechDat, rtl::EncodeDate(2000, 1, 1));
}

}  // namespace
