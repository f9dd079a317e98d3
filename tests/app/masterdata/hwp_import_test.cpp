/*
 * Runs the HWP import form end to end against a fake automation server and a client database in a
 * temporary folder. A test installs the fake, fills its tables with records, ticks the sections to
 * import, queues the message boxes it expects and then clicks Start. The import has finished when
 * that click returns, so the test can go on to compare database rows, log window lines and the
 * calls the fake recorded. Expectations must be queued before Start, because the messages appear
 * during the click.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <string>
#include <vector>

#include "app/masterdata/hwp_import.h"
#include "app/shell/log_window.h"
#include "app/shell/main_form.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/qt_text.h"
#include "tests/app/masterdata/hwp_log.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/fake_hwp_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFHWP.h"
#include "ui_TFProtokoll.h"

namespace testsupport {
namespace {

using namespace rtl::literals;
using rtl::AnsiString;
using Record = FakeHwpServer::Record;

const std::string kImport = "HWP - Import ...";

std::string A(std::string_view s) { return std::string(s); }

class HwpTest : public ::testing::Test {
protected:
    // The seeded rows serve as witnesses. Customer 10001 provokes a duplicate, and one contact for
    // each of D, K and A shows whose contacts a deletion touches. The two counters in Globals let
    // tests prove that an import leaves them as they were.
    void SetUp() override {
        ClientVerbinden(h_, dir_.path());
        Sql("UPDATE Globals SET LetztKundNr = 10041, LetztRechNr = 500");
        Sql("INSERT INTO Kunden (Nummer, Kurzbez) VALUES (10001, 'Alt Eins')");
        Sql("INSERT INTO Kunden (Nummer, Kurzbez) VALUES (10002, 'Alt Zwei')");
        Sql("INSERT INTO Ansprechpartner (Art, Nummer, Name) VALUES ('D', 10001, 'Frau D')");
        Sql("INSERT INTO Ansprechpartner (Art, Nummer, Name) VALUES ('K', 20001, 'Herr K')");
        Sql("INSERT INTO Ansprechpartner (Art, Nummer, Name) VALUES ('A', 30001, 'Frau A')");
        masterdata::HwpFormularAnmelden(h_);
    }
    // Covers the tests that end without a Verify() of their own.
    void TearDown() override { messages_.Verify(); }

    void Sql(std::string_view sql) { Ausfuehren(h_, sql); }
    AnsiString Werte(std::string_view sql) { return Zeilen(h_, sql); }

    masterdata::TFHWP& Form() { return h_.Formular<masterdata::TFHWP>(); }
    Ui::TFHWP& C() { return Form().Controls(); }
    // A click toggles, so clicking a box that is already ticked would clear it. The check makes
    // repeated calls harmless, which matters when one test runs the import twice on the same form.
    void Tick(QCheckBox* box) {
        if (!box->isChecked()) Click(*box);
    }
    void Start() { Click(*C().SBStart); }
    std::vector<std::string> Protokoll() { return HwpProtokoll(h_); }
    // Whether a log line holds the (UTF-8) text.
    bool ProtokollEnthaelt(const std::string& utf8) {
        // The log lines are Windows-1252 bytes while the literals here are UTF-8. Without the
        // conversion an "ü", two bytes in UTF-8 and one in 1252, would never match.
        const std::string part = rtl::Utf8ToCp1252(utf8);
        for (const std::string& l : Protokoll()) {
            if (l.find(part) != std::string::npos) return true;
        }
        return false;
    }

    // Members are destroyed in reverse order, so the folder outlives the main form that is
    // connected to a database in it.
    TempDir dir_;
    ScriptedMessages messages_;
    shell::TFormHaupt h_;
    FakeHwpServer server_;
};

TEST_F(HwpTest, ProgramWithoutServerSaysSoAndShowsNoForm) {
    messages_.Expect(kImport,
                     A("Der HW2000-Automatisierungsserver (HWP.Anwendung) ist auf diesem System nicht verfügbar."_ansi));
    // The call reports success although the form stays hidden; the message takes the form's place.
    EXPECT_TRUE(shell::ShowRegisteredForm("TFHWP"));
    messages_.Verify();
    EXPECT_FALSE(Form().isVisible());
    // The button says the same and touches no table.
    messages_.Expect(kImport,
                     A("Der HW2000-Automatisierungsserver (HWP.Anwendung) ist auf diesem System nicht verfügbar."_ansi));
    // Import and deletion are both ticked, so the two seeded customers would vanish if the server
    // check came after the deletion.
    Tick(C().CBKnd);
    Tick(C().CBKndLoeschen);
    Form().SBStartClick();
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Kunden"), "2");
}

TEST_F(HwpTest, FormShowChoosesAllMonthsAndTheRunChecksTheLogin) {
    // Must be a named local: a temporary would be gone at the end of the statement, before the
    // form looks for the server.
    FakeHwpServer::Installed fake(server_);
    ASSERT_TRUE(shell::ShowRegisteredForm("TFHWP"));
    ASSERT_TRUE(Form().isVisible());
    // "alle" plus twelve further entries.
    EXPECT_EQ(C().CBPrjMonat->count(), 13);
    EXPECT_FALSE(C().CBPrjMonat->isEditable());
    EXPECT_EQ(C().DatumAb->dateTime().toString("dd.MM.yyyy hh:mm"), "20.07.2012 07:38");
    EXPECT_EQ(C().SBStart->text(), "   Start");
    SaveScreenshot(Form(), "TFHWP.png");
    // Moves the choice away from "alle", so that showing the form again proves the reset and not
    // just a leftover value.
    C().CBPrjMonat->setCurrentIndex(3);
    Form().hide();
    ASSERT_TRUE(shell::ShowRegisteredForm("TFHWP"));
    EXPECT_EQ(C().CBPrjMonat->currentText(), "alle");

    // One reply to the login query: antwort is the value returned, fehlt removes the call from the
    // server altogether, and laeuft says whether the import accepts the result.
    struct Fall {
        db::TVariant antwort;
        bool fehlt;
        bool laeuft;
    };
    // Zero means logged in, whether it arrives as a number or as the text "0". One, Null and a
    // missing call all lead to the error message.
    const std::vector<Fall> faelle = {{int32_t{0}, false, true},
                                      {int32_t{1}, false, false},
                                      {"0", false, true},
                                      {int32_t{0}, true, false},
                                      {db::TVariant::Null(), false, false}};
    // Server log and memo are shared by all cases, so both are emptied before each run; otherwise
    // the exact comparisons below would see the lines of earlier cases.
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.fehlt ? "missing" : f.antwort.AsString());
        server_.Log.clear();
        server_.Angemeldet = f.antwort;
        server_.Missing.clear();
        if (f.fehlt) server_.Missing.insert("Angemeldet");
        h_.Formular<shell::TFProtokoll>().Controls().Memo1->clear();
        if (!f.laeuft) messages_.Expect("Fehler ...", A("HWP-Läuft nicht!"_ansi));
        Start();
        messages_.Verify();
        // Nothing ticked: the login check only, then "Fertig".
        EXPECT_EQ(server_.Log, std::vector<std::string>{"Angemeldet"});
        // A refused login still ends with this line, unlike a section that breaks off midway,
        // which leaves it out.
        EXPECT_EQ(Protokoll(), std::vector<std::string>{"Fertig ....................."});
    }
}

// Builds a record that imports without complaint under a free number. The pairs in mehr are
// applied last and replace defaults, so a test names just the field it wants to spoil. Suppliers
// and addresses use the same shape.
Record Kunde(const char* nummer, std::vector<std::pair<const char*, db::TVariant>> mehr = {}) {
    Record r = {{"Nummer", nummer},       {"Oberbegriff", "Kurz"}, {"Name", "Name"},
                {"PLZOrt", "23843"},       {"Skontoprozent", "0"}, {"Skontotage", "10"},
                {"Faelligkeit", "30"},     {"Datev", "D1"}};
    for (auto& [k, v] : mehr) r[k] = v;
    return r;
}

// The code says who owns the contact: D belongs to customers, K to suppliers and A to addresses.
// It ends up in the column Art.
Record Kontakt(const char* code, const char* nummer, const char* name) {
    return {{"AdressCode", code}, {"Nummer", nummer}, {"Ansprechpartner", AnsiString(name)}};
}

TEST_F(HwpTest, CustomersAreConvertedWholeAndDropsAreLogged) {
    FakeHwpServer::Installed fake(server_);
    // Only the third record, 10004, gets through. The others fail on an existing number, an empty
    // Skontotage, an overlong name, three numbers that are not 32-bit decimals, and an array in
    // place of a value.
    server_.Tables["KND"] = {
        Kunde("10001"),
        Kunde("10003", {{"Skontotage", ""}}),
        Kunde("10004", {{"Skontoprozent", "2,5"}, {"Faelligkeit", " 30"}, {"PLZOrt", "23843 Bad Oldesloe"}}),
        Kunde("10005", {{"Name", AnsiString(2000000, 'x')}}),
        Kunde("12a"),
        Kunde("$1F"),
        Kunde("99999999999"),
        Kunde("10006", {{"Nummer", db::TVariant::Array({"10006"})}}),
    };
    // The second contact repeats the first and is dropped as a duplicate. The K and A contacts
    // belong to sections that are not ticked, so they are passed over without being counted.
    server_.Tables["ADRANSP"] = {Kontakt("D", "10004", "Kühn"_ansi.data()), Kontakt("D", "10004", "Kühn"_ansi.data()),
                                 Kontakt("K", "20002", "Lief"), Kontakt("A", "30002", "Adr")};
    Tick(C().CBKnd);
    // The 8 is seven customers (records 1, 2 and 4 to 8) plus the repeated contact: 7 + 1.
    messages_.Expect(kImport,
                     A("Kundenübenahme beendet!\r\n8 Datensätze nicht übernommen (siehe Protokoll)."_ansi));
    Start();
    messages_.Verify();
    // " 30" with its leading blank is read as 30, and "2,5" keeps its decimal comma.
    EXPECT_EQ(Werte("SELECT Nummer, Kurzbez, Skonto, NettoTage, DatevNr FROM Kunden ORDER BY Nummer"),
              "10001;Alt Eins;;;|10002;Alt Zwei;;;|10004;Kurz;2,5;30;D1");
    EXPECT_EQ(Werte("SELECT Art, Nummer, Name FROM Ansprechpartner ORDER BY Art, Nummer"),
              A("A;30001;Frau A|D;10001;Frau D|D;10004;Kühn|K;20001;Herr K"_ansi));
    for (const char* teil :
         {"KND Satz 1 (Nr. 10001) nicht übernommen: Nummer 10001 existiert bereits", "KND Satz 2 (Nr. 10003)",
          "Feld Skontotage", "KND Satz 4 (Nr. 10005) nicht übernommen: Feld Name: Text zu lang", "(Nr. 12a)",
          "(Nr. $1F)", "(Nr. 99999999999)", "KND Satz 8", "ADRANSP Satz 2 (Nr. 10004) nicht übernommen: Nummer 10004 "
                                                         "existiert bereits"}) {
        EXPECT_TRUE(ProtokollEnthaelt(teil)) << teil;
    }
    EXPECT_EQ(Protokoll().back(), "Fertig .....................");
    EXPECT_TRUE(h_.Formular<shell::TFProtokoll>().isVisible());
    SaveScreenshot(h_.Formular<shell::TFProtokoll>(), "TFProtokoll-HWP.png");
    // The table object is asked for before every call; "feld" for these tables.
    int tabellenAufrufe = 0;
    // rfind with position 0 tests for a prefix. "Table(KND)" does not start with "KND." and so is
    // not counted among the calls it is compared with.
    for (const std::string& l : server_.Log) tabellenAufrufe += l.rfind("KND.", 0) == 0 ? 1 : 0;
    EXPECT_EQ(server_.Count("Table(KND)"), tabellenAufrufe);
    EXPECT_EQ(server_.Count("KND.Feld(Nummer)"), 0);
    // One advance for each of the eight records, so a dropped record must still move the cursor
    // on.
    EXPECT_EQ(server_.Count("KND.naechstersatz"), 8);
    EXPECT_EQ(Werte("SELECT LetztKundNr, LetztRechNr FROM Globals"), "10041;500");
}

TEST_F(HwpTest, ServerFailureMidSectionKeepsEverythingAndEndsTheRun) {
    FakeHwpServer::Installed fake(server_);
    server_.Tables["KND"] = {Kunde("10007"), Kunde("10008"), Kunde("10009")};
    server_.FailCall = "KND.naechstersatz";
    // The second advance fails, when customer 10007 has already been worked on. The checks below
    // therefore show that finished records and the deletion are undone as well.
    server_.FailAt = 2;
    Tick(C().CBKnd);
    Tick(C().CBKndLoeschen);
    Tick(C().CBLief);
    // Only the start of the text is compared, as the cause of the failure follows it.
    messages_.ExpectStart("Fehler ...", A("Kundenübernahme abgebrochen, nichts davon übernommen:\r\n"_ansi));
    Start();
    messages_.Verify();
    EXPECT_EQ(Werte("SELECT Nummer FROM Kunden ORDER BY Nummer"), "10001|10002");
    EXPECT_EQ(Werte("SELECT Art FROM Ansprechpartner ORDER BY Art"), "A|D|K");
    // Suppliers are ticked too, but the failure ends the whole run and not just the customer
    // section.
    EXPECT_EQ(server_.Count("Table(LIF)"), 0);
    EXPECT_FALSE(ProtokollEnthaelt("Fertig"));
    // The button has to come back after a failure, or the user could not try again.
    EXPECT_TRUE(C().SBStart->isEnabled());
}

TEST_F(HwpTest, DeletionEmptiesTheTableAndOnlyTheOwnersContacts) {
    FakeHwpServer::Installed fake(server_);
    // The server has no customer records here, so the empty tables come from the deletion alone.
    // An empty source still counts as a normal end.
    Tick(C().CBKnd);
    Tick(C().CBKndLoeschen);
    messages_.Expect(kImport, A("Kundenübenahme beendet!"_ansi));
    Start();
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Kunden"), "0");
    EXPECT_EQ(Werte("SELECT Art FROM Ansprechpartner ORDER BY Art"), "A|K");
}

TEST_F(HwpTest, SuppliersAndAddressesTakeTheirOwnContacts) {
    FakeHwpServer::Installed fake(server_);
    server_.Tables["LIF"] = {Kunde("20005")};
    // The empty Skontotage that costs a customer its record does not stop an address. The overlong
    // postcode is cut to "23843" and logged, but not counted as a drop, so the closing message
    // carries no number.
    server_.Tables["ADR"] = {Kunde("30005", {{"Skontotage", ""}, {"PLZOrt", "23843 Bad Oldesloe"}})};
    server_.Tables["ADRANSP"] = {Kontakt("D", "10004", "Kunde"), Kontakt("K", "20005", "Lief"),
                                 Kontakt("A", "30005", "Adr")};
    Tick(C().CBLief);
    Tick(C().CBAdr);
    // Suppliers run before addresses, and the messages are queued in that order.
    messages_.Expect(kImport, A("Lieferantenübenahme beendet!"_ansi));
    messages_.Expect(kImport, A("Adressübenahme beendet!"_ansi));
    Start();
    EXPECT_EQ(Werte("SELECT Nummer, Skonto FROM Lieferanten"), "20005;0");
    EXPECT_EQ(Werte("SELECT Nummer, PLZ FROM Adressen"), "30005;23843");
    EXPECT_TRUE(ProtokollEnthaelt("ADR Satz 1 (Nr. 30005): Feld PLZ auf 5 Zeichen"));
    EXPECT_EQ(Werte("SELECT Art, Nummer, Name FROM Ansprechpartner ORDER BY Art, Nummer"),
              "A;30001;Frau A|A;30005;Adr|D;10001;Frau D|K;20001;Herr K|K;20005;Lief");
}

// PP1 becomes the sales price VK. EKL is the purchase price used when the MLZ table supplies none
// for the number.
Record Material(const char* nummer, std::vector<std::pair<const char*, db::TVariant>> mehr = {}) {
    Record r = {{"Nummer", nummer}, {"Oberbegriff", "Ober"}, {"Beschreibung", "Lang"}, {"Mengeneinheit", "St"},
                {"PP1", "10,00"},   {"PP2", "0"},            {"PP3", "0"},             {"EKL", "6,00"}};
    for (auto& [k, v] : mehr) r[k] = v;
    return r;
}

// PP1 steps in as the sales price when Verkaufspreis is zero: "0,00" with "12,50" gives 12,5,
// while "12,50" with "99,00" stays 12,5.
Record Leistung(const char* nummer, const char* vk, const char* pp1, const char* text = "Std") {
    return {{"Nummer", nummer},     {"Oberbegriff", "Arbeit"}, {"Beschreibung", text}, {"Einheit", "h"},
            {"Verkaufspreis", vk}, {"PP1", pp1},              {"PP2", "0"},           {"PP3", "0"},
            {"Einkaufspreis", "1"}};
}

TEST_F(HwpTest, MaterialsServicesAndTexts) {
    FakeHwpServer::Installed fake(server_);
    Sql("INSERT INTO Artikel (Nummer, Bezeichnung, EK) VALUES ('0815', 'Alt', 9)");
    // 4711 takes its purchase price of 5,5 from here instead of the 6,00 in EKL. 0815 is absent
    // from ART, yet the existing article still has its price changed from 9 to 1,25.
    server_.Tables["MLZ"] = {{{"Nummer", "4711"}, {"EK", "5,50"}}, {{"Nummer", "0815"}, {"EK", "1,25"}}};
    // The "@@@" text goes through all three sections: materials keep two of the signs, services
    // and text blocks one.
    server_.Tables["ART"] = {Material("4711", {{"Beschreibung", "Dübel@@@6 mm"_ansi.data()}}),
                             Material("4712", {{"Beschreibung", "Dübel 6 mm"_ansi.data()}}),
                             Material("4713", {{"Beschreibung", "Eins\r\nZwei\r\nDrei"}}),
                             Material("4714", {{"Beschreibung", "{\\rtf1\\ansi Eins\\par Zwei\\par Drei}"}})};
    server_.Tables["LEI"] = {Leistung("4711", "0,00", "12,50", "Dübel@@@6 mm"_ansi.data()),
                             Leistung("4712", "12,50", "99,00"), Leistung("4713", "abc", "1")};
    server_.Tables["TXT1"] = {{{"Schluessel", "T1"}, {"Text", "Dübel@@@6 mm"_ansi.data()}}};
    Tick(C().CBMat);
    Tick(C().CBLei);
    Tick(C().CBtext);
    // Materials and services share the table Artikel. The suffix lets service 4711 stand beside
    // material 4711 as "4711-L".
    C().EdLeiHinter->setText("-L");
    messages_.Expect(kImport, A("Artikelübenahme beendet!"_ansi));
    messages_.Expect(kImport, A("Leistungsübenahme beendet!\r\n1 Datensatz nicht übernommen (siehe Protokoll)."_ansi));
    messages_.Expect(kImport, A("Textübenahme beendet!"_ansi));
    Start();
    messages_.Verify();
    // Without a prefix the "Temp" price replaces "EKL".
    EXPECT_EQ(Werte("SELECT Nummer, Bezeichnung, Langtext, VK, EK, UST, Bestandfuehren FROM Artikel "
                    "WHERE Nummer IN ('0815', '4711') ORDER BY Nummer"),
              A("0815;Alt;;;1,25;;|4711;Ober;Dübel@@6 mm;10;5,5;1;False"_ansi));
    EXPECT_EQ(Werte("SELECT Nummer, Langtext, VK FROM Artikel WHERE Nummer LIKE '%-L' ORDER BY Nummer"),
              A("4711-L;Dübel@6 mm;12,5|4712-L;Std;12,5"_ansi));
    EXPECT_EQ(Werte("SELECT KurzBez, Text FROM Textbausteine"), A("T1;Dübel@6 mm"_ansi));
    EXPECT_TRUE(ProtokollEnthaelt("LEI Satz 3 (Nr. 4713) nicht übernommen: Feld Verkaufspreis"));
    EXPECT_EQ(Werte("SELECT LetztKundNr, LetztRechNr FROM Globals"), "10041;500");

    // The first line as the short name; RTF and plain alike; a prefix keeps
    // "EKL", since "Temp" knows the number without it.
    server_.Tables.erase("LEI");
    server_.Tables["TXT1"].clear();
    // Tick() can only switch a box on, so switching off goes directly to the widget.
    C().CBLei->setChecked(false);
    C().CBtext->setChecked(false);
    // With this option the first line of the description becomes Bezeichnung and the rest
    // Langtext: "Eins", "Zwei", "Drei" gives "Eins" and "Zwei\r\nDrei". A single line leaves
    // Langtext empty.
    Tick(C().CBKurzBez);
    Tick(C().CBMatLoeschen);
    C().EdMatVor->setText("M-");
    messages_.Expect(kImport, A("Artikelübenahme beendet!"_ansi));
    Start();
    EXPECT_EQ(Werte("SELECT Nummer, Bezeichnung, Langtext, EK FROM Artikel ORDER BY Nummer"),
              A("M-4711;Dübel@@6 mm;;6|M-4712;Dübel 6 mm;;6|M-4713;Eins;Zwei\r\nDrei;6|M-4714;Eins;Zwei\r\nDrei;6"_ansi));
    // Both runs read the same two MLZ records; a run that merely appended would leave four rows.
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Temp"), "2");
}

TEST_F(HwpTest, MaterialFailureKeepsArticlesAndTemp) {
    FakeHwpServer::Installed fake(server_);
    Sql("INSERT INTO Artikel (Nummer, Bezeichnung, EK) VALUES ('0815', 'Alt', 9)");
    server_.Tables["MLZ"] = {{{"Nummer", "0815"}, {"EK", "1,25"}}};
    server_.Tables["ART"] = {Material("4711"), Material("4712")};
    // The call fails after the first material has been read. Neither the new price of 1,25 for
    // 0815 nor the rows in Temp may survive, so the price list has to be undone together with the
    // articles.
    server_.Missing.insert("ART.naechstersatz");
    Tick(C().CBMat);
    Tick(C().CBMatLoeschen);
    messages_.ExpectStart("Fehler ...", A("Artikelübernahme abgebrochen, nichts davon übernommen:\r\n"_ansi));
    Start();
    EXPECT_EQ(Werte("SELECT Nummer, EK FROM Artikel"), "0815;9");
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Temp"), "0");
}

// Materials are imported first, and deleting before the services empties the table both share.
// Material 4711, taken over moments earlier in the same run, is therefore gone at the end.
TEST_F(HwpTest, ServicesAfterMaterialsWithDeletionLeaveOnlyServices) {
    FakeHwpServer::Installed fake(server_);
    server_.Tables["ART"] = {Material("4711")};
    server_.Tables["LEI"] = {Leistung("9001", "5", "0")};
    Tick(C().CBMat);
    Tick(C().CBLei);
    Tick(C().CBLeiLoeschen);
    messages_.Expect(kImport, A("Artikelübenahme beendet!"_ansi));
    messages_.Expect(kImport, A("Leistungsübenahme beendet!"_ansi));
    Start();
    EXPECT_EQ(Werte("SELECT Nummer FROM Artikel"), "9001");
}

TEST_F(HwpTest, AClickDuringTheRunStartsNoSecondRun) {
    FakeHwpServer::Installed fake(server_);
    server_.Tables["KND"] = {Kunde("10007")};
    // Stays false if the hook is never reached, so the later check also proves that the clicks
    // really happened during the run.
    bool warAus = false;
    // The fake calls this from inside the running import. The direct SBStartClick() bypasses the
    // disabled button and so tests the handler's own guard, while Click() takes the user's way
    // through the widget.
    server_.OnCall = [&](const std::string& call) {
        if (call == "KND.anzahl") {
            warAus = !C().SBStart->isEnabled();
            Form().SBStartClick();
            Click(*C().SBStart);
        }
    };
    Tick(C().CBKnd);
    messages_.Expect(kImport, A("Kundenübenahme beendet!"_ansi));
    Start();
    EXPECT_TRUE(warAus);
    // Every run begins with one login query, so a single query means a single run.
    EXPECT_EQ(server_.Count("Angemeldet"), 1);
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Kunden WHERE Nummer = 10007"), "1");
}

}  // namespace
}  // namespace testsupport
