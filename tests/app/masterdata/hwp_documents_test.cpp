/*
 * Drives the import form through its own controls against a fake server and checks the client's
 * tables, the log lines, the messages and the calls the server received. The fixture seeds three
 * projects with a document each. A test then fills the server's tables "PRJ" and "DOC" and the
 * documents per project, ticks a section and presses start. The projects section reads "PRJ" and
 * can delete a period or everything first; the documents section builds a work list from "DOC" and
 * then walks the projects named there. Expected messages must be queued before the start, because
 * they are answered while it runs.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "app/masterdata/hwp_documents.h"
#include "app/masterdata/hwp_import.h"
#include "app/shell/log_window.h"
#include "app/shell/main_form.h"
#include "app/shell/wait_form.h"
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
using Beleg = FakeHwpServer::Dokument;
using Felder = std::vector<std::pair<const char*, db::TVariant>>;

const std::string kImport = "HWP - Import ...";

// Turns an ANSI literal into the std::string the message and log comparisons use, so that umlauts
// are compared in the program's own encoding.
std::string A(std::string_view s) { return std::string(s); }

// A field in mehr replaces the default of the same name, so a test names just the values it is
// about. An empty string is a value too and overwrites the default.
Record Mit(Record r, const Felder& mehr) {
    for (const auto& [k, v] : mehr) r[k] = v;
    return r;
}

Record Projekt(const char* nummer, const char* datum, const char* bezeichnung, const Felder& mehr = {}) {
    return Mit({{"Nummer", nummer},
                {"Projektstatus", "offen"},
                {"Projektbezeichnung", bezeichnung},
                {"Datum", datum},
                {"Kundennummer", "10001"},
                {"Oberbegriff", "Kunde"},
                {"Name", "Meier"},
                {"PLZOrt", "23843"},
                {"Ort", "Bad Oldesloe"},
                {"Suchfeld1", "S1"}},
               mehr);
}

// The defaults form a position that can be stored as it stands; a test makes it fail or changes
// its kind through mehr.
Record Pos(const char* typ, AnsiString text, const Felder& mehr = {}) {
    return Mit({{"Positionstyp", typ},
                {"Text", std::move(text)},
                {"Menge", "1"},
                {"Mengeneinheit", "Stk"},
                {"Einzeln", "10,00"},
                {"Rabatt", "0"},
                {"Gesamt", "10,00"},
                {"Positionsnummer", "1.1"}},
               mehr);
}

// The positions the server shows around those taken: two at the head, one
// at the end.
std::vector<Record> Rahmen(std::vector<Record> mitte) {
    // The first entry of mitte is therefore the server's position 3, the number that error
    // messages give, while it is stored as "Pos" 1.
    std::vector<Record> p = {Pos("LEISTUNG", "Kopf 1"), Pos("LEISTUNG", "Kopf 2")};
    p.insert(p.end(), mitte.begin(), mitte.end());
    p.push_back(Pos("LEISTUNG", "Ende"));
    return p;
}

// The positions passed in are framed by Rahmen, so even an empty list yields three on the server
// and none in the client. A test that needs fewer or unframed ones has to overwrite Positionen
// afterwards.
Beleg Dok(const char* typ, const char* nummer, const char* datum, std::vector<Record> positionen = {},
          const Felder& mehr = {}) {
    return {Mit({{"Dokumenttyp", typ},
                 {"Dokumentnummer", nummer},
                 {"Oberbegriff", "Bad"},
                 {"Dokumentdatum", datum},
                 {"Druckdatum", "17.03.2011"},
                 {"Name", "Meier"},
                 {"Skontoprozent", "2"},
                 {"Skontotage", "10"},
                 {"Faelligkeit", "30"},
                 {"Kundennummer", "10001"},
                 {"PLZOrt", "23843"},
                 {"Vortext", "Vor"},
                 {"Endtext", "Ende"},
                 {"Netto", "100,00"},
                 {"Steuer", "19,00"},
                 {"Steuersatz", "19"},
                 {"Brutto", "119,00"},
                 {"Offen", "119,00"}},
                mehr),
            Rahmen(std::move(positionen))};
}

// Holds a client in a temporary folder, the fake server and the scripted messages. Start runs the
// import to its end, so results can be read right after it.
class HwpBelegeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClientVerbinden(h_, dir_.path());
        // Projects 12, 13, 14, each with a document of two positions.
        for (const char* p : {"12, '15.03.2011', 'Umbau Bad'", "13, '02.04.2011', 'Dach'", "14, '20.03.2012', 'Keller'"}) {
            Sql(std::string("INSERT INTO Projekte (Nummer, Datum, Bezeichnung) VALUES (") + p + ")");
        }
        for (const char* d : {"1201, 'R', 12", "1301, 'A', 13", "1401, 'R', 14"}) {
            Sql(std::string("INSERT INTO Dokumente (Nummer, DokArt, Projekt) VALUES (") + d + ")");
            const std::string nr = std::string(d).substr(0, 4);
            // In "1201, 'R', 12" the first four characters are the number and index 7 is the kind
            // letter, so entries need four-digit numbers and this exact spacing.
            const std::string art = std::string(d).substr(7, 1);
            for (const char* pos : {"1", "2"}) {
                Sql("INSERT INTO Positionen (Dokument, DokArt, \"Pos\", Bezeichnung) VALUES (" + nr + ", '" + art +
                    "', " + pos + ", 'alt')");
            }
        }
        // The customer that the default records of Projekt and Dok refer to.
        Sql("INSERT INTO Kunden (Nummer, Kurzbez) VALUES (10001, 'Kunde')");
        masterdata::HwpFormularAnmelden(h_);
        schlafen_ = masterdata::HwpSchlafen();
        // Records the requested pauses instead of sleeping, so a test can wait out a whole minute
        // at no cost.
        masterdata::HwpSchlafen() = [this](int ms) { pausen_.push_back(ms); };
        // Early enough that the 2011 documents of most tests pass; tests about the date set their
        // own.
        C().DatumAb->setDateTime(QDateTime(QDate(2011, 1, 1), QTime(0, 0)));
    }
    void TearDown() override {
        // The replacement captures this, so it must not outlive the fixture.
        masterdata::HwpSchlafen() = schlafen_;
        messages_.Verify();
    }

    void Sql(std::string_view sql) { Ausfuehren(h_, sql); }
    AnsiString Werte(std::string_view sql) { return Zeilen(h_, sql); }
    masterdata::TFHWP& Form() { return h_.Formular<masterdata::TFHWP>(); }
    Ui::TFHWP& C() { return Form().Controls(); }
    // Clicks only when the state differs. A test can thus ask for a state without knowing the
    // default or what an earlier round left behind.
    void Tick(QCheckBox* box, bool an = true) {
        if (box->isChecked() != an) Click(*box);
    }
    // Typed key by key, so the text passes through the field's own input handling. An empty text
    // just leaves the field cleared.
    void Jahr(const char* text) {
        C().EdPrjJahr->clear();
        QTest::keyClicks(C().EdPrjJahr, text);
    }
    void Start() { Click(*C().SBStart); }
    std::vector<std::string> Protokoll() { return HwpProtokoll(h_); }
    // Looks for a complete line; Enthaelt looks for a part of one and is mostly used to show that
    // something was not logged.
    bool Zeile(const std::string& zeile) {
        for (const std::string& l : Protokoll()) {
            if (l == zeile) return true;
        }
        return false;
    }
    bool Enthaelt(const std::string& teil) {
        for (const std::string& l : Protokoll()) {
            if (l.find(teil) != std::string::npos) return true;
        }
        return false;
    }
    // The documents section alone over the server's "DOC" lines.
    void Dokumente(std::vector<Record> doc) {
        // The table, the tick and the date stay as they are after the run, so a test repeats the
        // section by changing the server's documents and calling Start again.
        server_.Tables["DOC"] = std::move(doc);
        Tick(C().CBDokumente);
        Start();
    }
    static Record DocZeile(const char* projekt, const char* typ, const char* nummer, const char* datum) {
        return {{"Projektnummer", projekt}, {"Dokumenttyp", typ}, {"Dokumentnummer", nummer}, {"Dokumentdatum", datum}};
    }

    // Members are destroyed in reverse order: fake_ goes before the server_ it was built from, and
    // h_ before the folder its client lives in.
    TempDir dir_;
    ScriptedMessages messages_;
    shell::TFormHaupt h_;
    FakeHwpServer server_;
    FakeHwpServer::Installed fake_{server_};
    std::function<void(int)> schlafen_;
    std::vector<int> pausen_;
};

// ---- Projects section -----------------------------------------------------------------

TEST_F(HwpBelegeTest, QuestionNamesPeriodAndDeletionAndNoTouchesNothing) {
    // The month is an index in which 3 is März and 0 means no month. The year 1850 is named in the
    // question, while "abc" leaves the question without a year.
    struct Fall {
        const char* jahr;
        int monat;
        bool leeren;
        std::string frage;
    };
    const std::vector<Fall> faelle = {
        {"2011", 3, false, A("Jetzt alle Projekte für Monat März des Jahres 2011 übernehmen?"_ansi)},
        {"", 3, false, A("Jetzt alle Projekte für Monat März übernehmen?"_ansi)},
        {"1850", 0, false, A("Jetzt alle Projekte des Jahres 1850 übernehmen?"_ansi)},
        {"abc", 0, true, A("Jetzt alle Projekte übernehmen und vorher alle Projekte komplett löschen?"_ansi)},
    };
    Tick(C().CBPrj);
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.frage);
        Jahr(f.jahr);
        C().CBPrjMonat->setCurrentIndex(f.monat);
        Tick(C().CBPrjLoesch, f.leeren);
        server_.Log.clear();
        messages_.Expect(kImport, f.frage, ui::mrNo);
        Start();
        messages_.Verify();
        // After No the log holds the login check alone, so nothing was read from the server.
        EXPECT_EQ(server_.Log, std::vector<std::string>{"Angemeldet"});
    }
    // Unticked: no question at all.
    Tick(C().CBPrj, false);
    // No message is queued for this start, and none is expected to appear.
    Start();
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Projekte"), "3");
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Positionen"), "6");
}

TEST_F(HwpBelegeTest, PeriodIsDeletedWithItsDocumentsAndPositionsThenTakenAgain) {
    // Project 13 has the right year but the wrong month and 14 the right month but the wrong year.
    // Only 12 matches both and is deleted and taken again.
    server_.Tables["PRJ"] = {Projekt("12", "15.03.2011", "Umbau Bad"), Projekt("13", "02.04.2011", "Dach"),
                             Projekt("14", "20.03.2012", "Keller")};
    server_.Projekte["12"] = {Dok("Rechnung", "4711", "16.03.2011", {Pos("MATERIAL", "Fliese")}),
                              Dok("Brief", "1", "16.03.2011")};
    server_.Projekte["13"] = {Dok("Angebot", "9999", "02.04.2011")};
    Tick(C().CBPrj);
    Jahr("2011");
    C().CBPrjMonat->setCurrentIndex(3);
    messages_.Expect(kImport, A("Jetzt alle Projekte für Monat März des Jahres 2011 übernehmen?"_ansi), ui::mrYes);
    Start();
    messages_.Verify();
    // The seeded rows have no customer, so the 0 and the empty fields of 13 and 14 show that these
    // two were not touched, although the server offers fuller records for them.
    EXPECT_EQ(Werte("SELECT Nummer, Bezeichnung, Datum, KNr, KKBez, PLZ, Zusatz1 FROM Projekte ORDER BY Nummer"),
              "12;Umbau Bad;15.03.2011;10001;Kunde;23843;S1|13;Dach;02.04.2011;0;;;|14;Keller;20.03.2012;0;;;");
    // 4711 has taken the place of 1201. 9999 does not appear, because project 13 was never opened.
    EXPECT_EQ(Werte("SELECT Nummer, DokArt, Projekt FROM Dokumente ORDER BY Nummer"),
              "1301;A;13|1401;R;14|4711;R;12");
    // The old document's positions went with it; 13 and 14 keep theirs.
    EXPECT_EQ(Werte("SELECT Dokument, \"Pos\", Bezeichnung FROM Positionen ORDER BY Dokument, \"Pos\""),
              "1301;1;alt|1301;2;alt|1401;1;alt|1401;2;alt|4711;1;Fliese");
    // A Brief is tested but gets no "finde" line, since it is not a kind that is taken. In "R4711"
    // the letter is the DokArt under which the document is stored.
    const std::vector<std::string> erwartet = {
        "Projekt: Nr:12 - Umbau Bad vom: 15.03.2011",
        " -> Projekt: Nr:12 gefunden",
        "   ! teste Dokumentyp: Rechnung",
        "   ! finde Dokument: Rechnung - R4711 vom: 16.03.2011",
        "       - speichern Dokument: Rechnung - R4711 vom: 16.03.2011",
        "   ! teste Dokumentyp: Brief",
        "Fertig .....................",
    };
    EXPECT_EQ(Protokoll(), erwartet);
    // Every document closed and the project closed; only 12 searched.
    EXPECT_EQ(server_.Count("Dokument.schliessen"), 2);
    EXPECT_EQ(server_.Count("Projekt.schliessen"), 1);
    EXPECT_EQ(server_.Count("Projekt.suchen(Nummer,12)"), 1);
    EXPECT_EQ(server_.Count("Projekt.suchen(Nummer,13)"), 0);
    // Both closings succeeded at the first look, so no pause was needed.
    EXPECT_TRUE(pausen_.empty());
}

TEST_F(HwpBelegeTest, YearZeroOr1850TakesEveryProjectWithoutDeletion) {
    for (const char* jahr : {"", "1850"}) {
        SCOPED_TRACE(jahr);
        // Neither round deletes anything, so the second one would meet 15 and 16 again and stop at
        // a project that already exists.
        Sql("DELETE FROM Projekte WHERE Nummer > 14");
        // Numbers "0" and "x" give no usable project number; these records are passed over without
        // ending the run.
        server_.Tables["PRJ"] = {Projekt("15", "15.03.2011", "A"), Projekt("16", "01.01.2013", "B"),
                                 Projekt("0", "15.03.2011", "keine Nummer"), Projekt("x", "15.03.2011", "C")};
        Tick(C().CBPrj);
        Jahr(jahr);
        // Without a usable year the month does not narrow the choice either: 16, dated January
        // 2013, is taken as well.
        C().CBPrjMonat->setCurrentIndex(3);
        messages_.ExpectStart(kImport, "Jetzt alle Projekte", ui::mrYes);
        Start();
        messages_.Verify();
        EXPECT_EQ(Werte("SELECT Nummer FROM Projekte ORDER BY Nummer"), "12|13|14|15|16");
        // The server lists 16 in "PRJ" but has no documents for it. The project row is stored all
        // the same; only the walk through its documents is left out.
        EXPECT_TRUE(Zeile(" -> Projekt: Nr:16 nicht gefunden"));
        EXPECT_EQ(Werte("SELECT COUNT(*) FROM Positionen"), "6");
    }
}

TEST_F(HwpBelegeTest, EmptyingFirstClearsTheThreeTables) {
    server_.Tables["PRJ"] = {Projekt("20", "15.03.2011", "Neu")};
    // Reuses the number and kind of the seeded invoice of project 12. It can be stored under 20
    // only because the old header was removed first.
    server_.Projekte["20"] = {Dok("Rechnung", "1201", "16.03.2011", {Pos("LOHN", "Arbeit")})};
    Tick(C().CBPrj);
    Tick(C().CBPrjLoesch);
    Jahr("2011");
    messages_.Expect(kImport,
                     A("Jetzt alle Projekte des Jahres 2011 übernehmen und vorher alle Projekte komplett löschen?"_ansi),
                     ui::mrYes);
    Start();
    // Project 14 is dated 2012 and is gone too: the year limits what is taken, not what is
    // emptied.
    EXPECT_EQ(Werte("SELECT Nummer FROM Projekte"), "20");
    EXPECT_EQ(Werte("SELECT Nummer, DokArt, Projekt FROM Dokumente"), "1201;R;20");
    EXPECT_EQ(Werte("SELECT Dokument, Bezeichnung FROM Positionen"), "1201;Arbeit");
}

TEST_F(HwpBelegeTest, AProjectThatCannotBeWrittenEndsTheRunWithEarlierProjectsWhole) {
    // The first record fails at converting a field, the second because its number is already in
    // the client. Both must end the run in the same way.
    struct Fall {
        Record fehlerhaft;
        std::string grund;
    };
    const std::vector<Fall> faelle = {
        {Projekt("16", "15.03.2011", "B", {{"Kundennummer", "abc"}}),
         A("Projektübernahme abgebrochen:\r\nFeld Kundennummer: \"abc\" ist keine ganze Zahl"_ansi)},
        {Projekt("13", "15.03.2011", "B"), A("Projektübernahme abgebrochen:\r\nProjekt Nr:13 existiert bereits"_ansi)},
    };
    Tick(C().CBPrj);
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.grund);
        // Project 15 is written before the failure and stays, so each round has to remove it or
        // the run would stop there instead.
        Sql("DELETE FROM Projekte WHERE Nummer = 15");
        Sql("DELETE FROM Dokumente WHERE Projekt = 15");
        Sql("DELETE FROM Positionen WHERE Dokument = 1501");
        server_.Log.clear();
        server_.Tables["PRJ"] = {Projekt("15", "15.03.2011", "A"), f.fehlerhaft, Projekt("17", "15.03.2011", "C")};
        server_.Projekte["15"] = {Dok("Rechnung", "1501", "16.03.2011", {Pos("LOHN", "Arbeit")})};
        // Gives the failing project a document as well, so that there would be something to take
        // if the run went on into it.
        server_.Projekte[f.fehlerhaft.at("Nummer").AsString()] = {Dok("Rechnung", "1601", "16.03.2011")};
        messages_.ExpectStart(kImport, "Jetzt alle Projekte", ui::mrYes);
        messages_.Expect("Fehler ...", f.grund);
        Start();
        messages_.Verify();
        EXPECT_EQ(Werte("SELECT Nummer FROM Projekte ORDER BY Nummer"), "12|13|14|15");
        EXPECT_EQ(Werte("SELECT Bezeichnung FROM Positionen WHERE Dokument = 1501"), "Arbeit");
        EXPECT_EQ(server_.Count("Projekt.suchen(Nummer," + f.fehlerhaft.at("Nummer").AsString() + ")"), 0);
        // One step leads from 15 to the failing record; a second would mean that 17 was still
        // reached.
        EXPECT_EQ(server_.Count("PRJ.naechstersatz"), 1);
        EXPECT_FALSE(Enthaelt("Fertig"));
    }
}

TEST_F(HwpBelegeTest, APeriodRunThatStoppedIsRepairedByTheSamePeriodAgain) {
    // 15 cannot be written because of its customer number, so the first run ends after 12 has been
    // deleted and taken again.
    server_.Tables["PRJ"] = {Projekt("12", "15.03.2011", "Umbau Bad"),
                             Projekt("15", "20.03.2011", "B", {{"Kundennummer", "abc"}})};
    server_.Projekte["12"] = {Dok("Rechnung", "4711", "16.03.2011", {Pos("LOHN", "Fliese")})};
    Tick(C().CBPrj);
    Jahr("2011");
    C().CBPrjMonat->setCurrentIndex(3);
    messages_.ExpectStart(kImport, "Jetzt alle Projekte", ui::mrYes);
    messages_.ExpectStart("Fehler ...", A("Projektübernahme abgebrochen:"_ansi));
    Start();
    messages_.Verify();
    // Whole up to where it stopped, and the log says where.
    EXPECT_EQ(Werte("SELECT Nummer FROM Projekte ORDER BY Nummer"), "12|13|14");
    // The line is logged before the project is written, so the last entry names the one that
    // failed.
    EXPECT_EQ(Protokoll().back(), "Projekt: Nr:15 - B vom: 20.03.2011");
    // Index 1 is project 15. The second run deletes the period first, which is why 12 does not
    // stop it as an existing project.
    server_.Tables["PRJ"][1]["Kundennummer"] = "10001";
    messages_.ExpectStart(kImport, "Jetzt alle Projekte", ui::mrYes);
    Start();
    EXPECT_EQ(Werte("SELECT Nummer FROM Projekte ORDER BY Nummer"), "12|13|14|15");
    EXPECT_EQ(Werte("SELECT Dokument, Bezeichnung FROM Positionen WHERE Dokument = 4711"), "4711;Fliese");
    // 12 was taken twice, yet its document stands there once.
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Dokumente WHERE Projekt = 12"), "1");
}

TEST_F(HwpBelegeTest, ADocumentStoredHereIsNotOverwrittenByTheProjectsSection) {
    server_.Tables["PRJ"] = {Projekt("15", "15.03.2011", "Neu")};
    // 1201 is already stored for project 12. No year is given, so nothing is deleted beforehand
    // and the number is taken when project 15 offers it.
    server_.Projekte["15"] = {Dok("Rechnung", "1201", "16.03.2011", {Pos("LOHN", "neu")}),
                              Dok("Rechnung", "1502", "16.03.2011", {Pos("LOHN", "neu")})};
    Tick(C().CBPrj);
    messages_.ExpectStart(kImport, "Jetzt alle Projekte", ui::mrYes);
    Start();
    EXPECT_TRUE(Zeile(">>> Dokument existiert bereits: Rechnung - R1201"));
    EXPECT_EQ(Werte("SELECT Projekt FROM Dokumente WHERE Nummer = 1201"), "12");
    EXPECT_EQ(Werte("SELECT Bezeichnung FROM Positionen WHERE Dokument = 1201"), "alt|alt");
    // The clash costs just that one document; the next one of the same project is still stored.
    EXPECT_EQ(Werte("SELECT Bezeichnung FROM Positionen WHERE Dokument = 1502"), "neu");
}

// ---- Documents -------------------------------------------------------------------------

TEST_F(HwpBelegeTest, HeaderKindsAmountsDatesAndEndText) {
    // The fallback date 01.01.1910 would be before the usual date.
    C().DatumAb->setDateTime(QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
    Sql("INSERT INTO Projekte (Nummer, Bezeichnung) VALUES (20, 'P')");
    server_.Tables["PRJ"] = {Projekt("20", "15.03.2011", "P")};
    // 1 has a time behind its date and placeholders in mixed case. 2 has a date that does not
    // exist and no print date. 3 differs from 1 in the case of its kind, 4 is a kind not taken,
    // and 5 has a PLZ longer than the column.
    server_.Projekte["20"] = {
        Dok("Rechnung", "1", "16.03.2011 10:00",
            {}, {{"Endtext", "Mit @skontoprozent % in @SKONTOTAGE Tagen, @Faelligkeitstage netto, @SKONTOTAGE"}}),
        Dok("Abschlagsrechnung", "2", "31.02.2011", {}, {{"Druckdatum", ""}}),
        Dok("rechnung", "3", "16.03.2011"),
        Dok("Brief", "4", "16.03.2011"),
        Dok("Lieferschein", "5", "16.03.2011", {}, {{"PLZOrt", "23843 Bad Oldesloe"}}),
    };
    // The list names document 1 alone, but the walk covers every document of project 20.
    Dokumente({DocZeile("20", "Rechnung", "1", "16.03.2011")});
    // 31.02.2011 falls back to 01.01.1910, while the empty print date stays empty. An
    // Abschlagsrechnung is stored as R like a Rechnung.
    EXPECT_EQ(Werte("SELECT Nummer, DokArt, Datum, Druckdatum, Projekt, Kundennummer, PLZ FROM Dokumente "
                    "WHERE Projekt = 20 ORDER BY Nummer"),
              "1;R;16.03.2011;17.03.2011;20;10001;23843|2;R;01.01.1910;;20;10001;23843|5;L;16.03.2011;17.03.2011;20;"
              "10001;23843");
    // One tax rate fills just the first block of Netto, Ust and Steuer; the second block and
    // Netto0 stay empty.
    EXPECT_EQ(Werte("SELECT GesNetto, Netto1, Ust1, Steuer1, GesBrutto, Offen, ManNum, Skonto, SkontoTage, "
                    "NettoTage, Netto2, Ust2, Steuer2, Netto0 FROM Dokumente WHERE Nummer = 1"),
              "100;100;19;19;119;119;1;2;10;30;;;;");
    // Placeholders are found whatever their case, but the second @SKONTOTAGE stays as it was: one
    // occurrence of each is replaced.
    EXPECT_EQ(Werte("SELECT RichVortext, RichEndtext FROM Dokumente WHERE Nummer = 1"),
              "Vor;Mit @Skonto@ % in @Skontotage@ Tagen, @TageNetto@ netto, @SKONTOTAGE");
    // Document kinds, unlike placeholders, must match in case. Both kinds here are tested and then
    // passed over without an error.
    for (const char* typ : {"rechnung", "Brief"}) {
        EXPECT_TRUE(Zeile(std::string("   ! teste Dokumentyp: ") + typ));
        EXPECT_FALSE(Enthaelt(std::string("finde Dokument: ") + typ));
    }
    EXPECT_TRUE(Zeile("       - Lieferschein - L5: Feld PLZ auf 5 Zeichen gekürzt"_ansi.data()));
}

TEST_F(HwpBelegeTest, AFailingDocumentLeavesTheEarlierImportWhole) {
    server_.Tables["PRJ"] = {Projekt("12", "15.03.2011", "Umbau Bad")};
    const std::vector<Record> doc = {DocZeile("12", "Rechnung", "1201", "16.03.2011")};
    // The same documents twice: one row per number and kind, the second
    // import's positions.
    server_.Projekte["12"] = {Dok("Rechnung", "1201", "16.03.2011", {Pos("LOHN", "eins"), Pos("LOHN", "zwei")})};
    Dokumente(doc);
    server_.Projekte["12"] = {
        Dok("Rechnung", "1201", "16.03.2011", {Pos("LOHN", "drei"), Pos("LOHN", "vier"), Pos("LOHN", "fuenf")})};
    Start();
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Dokumente WHERE Nummer = 1201"), "1");
    // Three positions replace two. A run that merely added or updated rows would leave "eins" or
    // "zwei" behind.
    EXPECT_EQ(Werte("SELECT \"Pos\", Bezeichnung FROM Positionen WHERE Dokument = 1201 ORDER BY \"Pos\""), "1;drei|2;vier|3;fuenf");

    struct Fall {
        Beleg beleg;
        std::string grund;
    };
    // The failures sit at different depths: in the header, at the third taken position after two
    // good ones, and at the first. Position numbers in the reasons count the two at the head, so
    // z, the third in the list, is position 5.
    const std::vector<Fall> faelle = {
        {Dok("Rechnung", "1201", "16.03.2011", {Pos("LOHN", "x")}, {{"Skontotage", "x"}, {"Oberbegriff", "neu"}}),
         "Feld Skontotage: \"x\" ist keine ganze Zahl"},
        {Dok("Rechnung", "1201", "16.03.2011", {Pos("LOHN", "x"), Pos("LOHN", "y"), Pos("LEISTUNG", "z", {{"Menge", ""}})}),
         "Position 5: Menge \"\" ist keine Zahl"},
        // An alternative material line is still a material line: no empty amounts.
        {Dok("Rechnung", "1201", "16.03.2011", {Pos("MATERIAL", "x", {{"Positionsart", "ALTERNATIV"}, {"Menge", ""}})}),
         "Position 3: Menge \"\" ist keine Zahl"},
        {Dok("Rechnung", "1201", "16.03.2011", {Pos("LOHN", "x", {{"Menge", "1);DELETE FROM Kunden;--"}})}),
         "Position 3: Menge \"1);DELETE FROM Kunden;--\" ist keine Zahl"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.grund);
        server_.Projekte["12"] = {f.beleg};
        Start();
        // A document that cannot be stored gives a log line and no message, and the run goes on.
        EXPECT_TRUE(Zeile(">>> Speicherfehler Dokument: Rechnung - R1201 vom: 16.03.2011, " + f.grund));
        // The first case also sends the Oberbegriff "neu". Kurzbez still being "Bad" shows that no
        // part of the failed header was kept.
        EXPECT_EQ(Werte("SELECT Kurzbez FROM Dokumente WHERE Nummer = 1201"), "Bad");
        EXPECT_EQ(Werte("SELECT \"Pos\", Bezeichnung FROM Positionen WHERE Dokument = 1201 ORDER BY \"Pos\""), "1;drei|2;vier|3;fuenf");
        // Shows that the text in Menge was refused as a number and not run as a statement.
        EXPECT_EQ(Werte("SELECT COUNT(*) FROM Kunden"), "1");
    }
}

TEST_F(HwpBelegeTest, DocumentsBeforeTheDateAndTimeAreSkippedSilently) {
    // The limit is inclusive and exact to the minute: 07:37 is skipped and 07:38 is taken.
    C().DatumAb->setDateTime(QDateTime(QDate(2011, 3, 16), QTime(7, 38)));
    server_.Tables["PRJ"] = {Projekt("12", "15.03.2011", "Umbau Bad")};
    server_.Projekte["12"] = {Dok("Rechnung", "1", "16.03.2011 07:37"), Dok("Rechnung", "2", "16.03.2011 07:38")};
    Dokumente({DocZeile("12", "Rechnung", "1", "16.03.2011 07:38")});
    // Nummer < 1000 keeps the seeded 1201 out of the result.
    EXPECT_EQ(Werte("SELECT Nummer FROM Dokumente WHERE Projekt = 12 AND Nummer < 1000 ORDER BY Nummer"), "2");
    // The blank after R1 keeps longer numbers that start with 1 from matching.
    EXPECT_FALSE(Enthaelt("R1 "));
    EXPECT_TRUE(Zeile("   ! finde Dokument: Rechnung - R2 vom: 16.03.2011"));
}

TEST_F(HwpBelegeTest, ClosingWaitsASecondAtATimeAndGivesUp) {
    server_.Tables["PRJ"] = {Projekt("12", "15.03.2011", "Umbau Bad")};
    server_.Projekte["12"] = {Dok("Rechnung", "1", "16.03.2011")};
    // The server reports the document as open three times before it is closed, which costs three
    // pauses of 1000 ms.
    server_.DokumentOffen = 3;
    Dokumente({DocZeile("12", "Rechnung", "1", "16.03.2011")});
    EXPECT_EQ(pausen_, std::vector<int>(3, 1000));
    EXPECT_EQ(Protokoll().back(), "Fertig .....................");

    for (const bool dokument : {true, false}) {
        SCOPED_TRACE(dokument);
        pausen_.clear();
        server_.Log.clear();
        // -1 stands for a document or project that never closes. The run gives up after 60 pauses
        // of a second and ends with a message.
        server_.DokumentOffen = dokument ? -1 : 0;
        server_.ProjektOffen = dokument ? 0 : -1;
        messages_.Expect("Fehler ...", dokument ? A("HW2000 schließt das Dokument nicht."_ansi)
                                                : A("HW2000 schließt das Projekt nicht."_ansi));
        Start();
        messages_.Verify();
        // The project is closed also when the document stays open.
        EXPECT_EQ(server_.Count("Projekt.schliessen"), 1);
        EXPECT_EQ(pausen_.size(), 60U);
        EXPECT_FALSE(Enthaelt("Fertig"));
    }
}

TEST_F(HwpBelegeTest, ADocumentTheServerCannotOpenIsLoggedAndTheNextFollows) {
    server_.Tables["PRJ"] = {Projekt("12", "15.03.2011", "Umbau Bad")};
    server_.Projekte["12"] = {Dok("Rechnung", "1", "16.03.2011"), Dok("Rechnung", "2", "16.03.2011"),
                              Dok("Rechnung", "3", "16.03.2011")};
    // The second call fails, which is the one for document 2; 1 before it and 3 after it are
    // stored as usual.
    server_.FailCall = "Dokument.bearbeiten";
    server_.FailAt = 2;
    Dokumente({DocZeile("12", "Rechnung", "1", "16.03.2011")});
    EXPECT_TRUE(Zeile("       - Fehlerhaftes Dokument! ------"));
    EXPECT_EQ(Werte("SELECT Nummer FROM Dokumente WHERE Projekt = 12 AND Nummer < 1000 ORDER BY Nummer"), "1|3");
}

// ---- Positions -------------------------------------------------------------------------

TEST_F(HwpBelegeTest, PositionsFromTheThirdToTheLastButOne) {
    Sql("INSERT INTO Projekte (Nummer, Bezeichnung) VALUES (20, 'P')");
    server_.Tables["PRJ"] = {Projekt("20", "15.03.2011", "P")};
    Beleg drei = Dok("Rechnung", "3", "16.03.2011");
    // Replaces the frame, so the document has exactly three positions. All of them fall to the two
    // at the head and the one at the end, and none is stored.
    drei.Positionen = {Pos("LOHN", "a"), Pos("LOHN", "b"), Pos("LOHN", "c")};
    Beleg vier = Dok("Rechnung", "4", "16.03.2011", {Pos("LOHN", "c")});
    Beleg fuenf = Dok("Rechnung", "5", "16.03.2011", {Pos("LOHN", "c"), Pos("LOHN", "d")});
    server_.Projekte["20"] = {drei, vier, fuenf};
    Dokumente({DocZeile("20", "Rechnung", "3", "16.03.2011")});
    // Four positions leave one and five leave two. The stored "Pos" starts at 1 in every document.
    EXPECT_EQ(Werte("SELECT Dokument, \"Pos\", Bezeichnung FROM Positionen WHERE Dokument < 10 ORDER BY Dokument, "
                    "\"Pos\""),
              "4;1;c|5;1;c|5;2;d");
}

TEST_F(HwpBelegeTest, PositionKindsAmountsAndTexts) {
    Sql("INSERT INTO Projekte (Nummer, Bezeichnung) VALUES (20, 'P')");
    server_.Tables["PRJ"] = {Projekt("20", "15.03.2011", "P")};
    // Kinds of position are matched without regard to case, unlike kinds of document: "leistung"
    // is taken. "Titel" is not, and uses up no number, so Fliesen follows as 4.
    server_.Projekte["20"] = {Dok(
        "Angebot", "7", "16.03.2011",
        {Pos("BEMERKUNG", "Hinweis", {{"Positionsart", "alternativ"}, {"Positionsnummer", "01.02"}}),
         Pos("BEMERKUNG", "Notiz", {{"Menge", ""}, {"Einzeln", ""}, {"Rabatt", ""}, {"Gesamt", ""}}),
         Pos("GRUPPE", "Gruppe", {{"Menge", ""}, {"Positionsart", "EVENTUAL"}}),
         Pos("Titel", "nicht"),
         Pos("leistung", "Fliesen\r\nWand\r\nBoden",
             {{"Menge", "2,5"}, {"Einzeln", "12,50"}, {"Rabatt", "10"}, {"Gesamt", "28,13"}, {"Positionsnummer", "3"}}),
         Pos("MATERIAL", "Eine Zeile", {{"Menge", "2.5"}, {"Mengeneinheit", "m"}}),
         Pos("ARTIKEL", "{\\rtf1\\ansi Fliesen\\par Wand\\par Boden}"),
         Pos("MATERIAL", "O'Neill's Dübel"_ansi.data())})};
    Dokumente({DocZeile("20", "Angebot", "7", "16.03.2011")});
    // Positionsart goes before the type: a BEMERKUNG marked alternativ becomes AL and keeps its
    // OZ, an unmarked one becomes FT in both columns. Empty amounts count as 0 for a BEMERKUNG or
    // GRUPPE. "2,5" and "2.5" give the same Menge.
    EXPECT_EQ(Werte("SELECT \"Pos\", PosArt, OZ, Bezeichnung, Menge, ME, EPreis, Rabatt, GPreis, SC, DokArt FROM "
                    "Positionen WHERE Dokument = 7 ORDER BY \"Pos\""),
              A("1;AL;01.02;Hinweis;1;Stk;10;0;10;1;A|"
                "2;FT;FT;Notiz;0;Stk;0;0;0;1;A|"
                "3;EV;1.1;Gruppe;0;Stk;10;0;10;1;A|"
                "4;MA;3;Fliesen;2,5;Stk;12,5;10;28,13;1;A|"
                "5;MA;1.1;Eine Zeile;2,5;m;10;0;10;1;A|"
                "6;MA;1.1;Fliesen;1;Stk;10;0;10;1;A|"
                "7;MA;1.1;O'Neill's Dübel;1;Stk;10;0;10;1;A"_ansi));
    // The first line goes to Bezeichnung and the rest to Langtext, for plain text and RTF alike. A
    // text of one line leaves Langtext empty.
    EXPECT_EQ(Werte("SELECT \"Pos\", Langtext FROM Positionen WHERE Dokument = 7 AND \"Pos\" IN (4, 5, 6) ORDER BY "
                    "\"Pos\""),
              "4;Wand\r\nBoden|5;|6;Wand\r\nBoden");
}

// ---- Documents section -----------------------------------------------------------------

TEST_F(HwpBelegeTest, WorkListThenOneWalkPerRunOfAProject) {
    C().DatumAb->setDateTime(QDateTime(QDate(2011, 3, 1), QTime(0, 0)));
    // 99 is known to the server but not to the client, so it can be created during the walk. 77,
    // which appears only in "DOC", cannot be found at all.
    server_.Tables["PRJ"] = {Projekt("12", "15.03.2011", "Umbau Bad"), Projekt("13", "15.03.2011", "Dach"),
                             Projekt("99", "15.03.2011", "Neubau", {{"Kundennummer", "10001"}})};
    server_.Projekte["12"] = {Dok("Rechnung", "4711", "16.03.2011")};
    server_.Projekte["13"] = {Dok("Angebot", "4712", "16.03.2011")};
    server_.Projekte["99"] = {Dok("Lieferschein", "4713", "16.03.2011")};
    // Neighbouring lines of one project form a run. 12 comes twice with 13 in between, so it is
    // walked twice. The Gutschrift of 28.02. lies before the date and gets no line in the list,
    // which leaves five.
    Dokumente({DocZeile("12", "Rechnung", "4711", "16.03.2011"), DocZeile("13", "Angebot", "4712", "16.03.2011"),
               DocZeile("12", "Lieferschein", "4714", "17.03.2011"), DocZeile("12", "Gutschrift", "1", "28.02.2011"),
               DocZeile("99", "Lieferschein", "4713", "16.03.2011"), DocZeile("77", "Rechnung", "1", "16.03.2011")});
    const std::vector<std::string> p = Protokoll();
    ASSERT_GE(p.size(), 5U);
    EXPECT_EQ(p[0], "12                 Rechnung                 4711                 ");
    EXPECT_EQ(p[2], "12                 Lieferschein             4714                 ");
    // The columns are padded, so a line has 65 characters whether the kind is Angebot or
    // Lieferschein.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p[i].size(), 65U) << i;
    // Index 5 follows the five list lines directly: the list is complete before the first project
    // is opened.
    EXPECT_EQ(p[5], " -> Projekt: Nr:12 gefunden");
    EXPECT_EQ(server_.Count("Projekt.suchen(Nummer,12)"), 2);
    EXPECT_TRUE(Zeile(" ------> Fehlendes Projekt: 99 angelegt"));
    EXPECT_TRUE(Zeile(" -> Projekt: Nr:77 nicht gefunden"));
    EXPECT_EQ(Werte("SELECT Nummer, Bezeichnung, KNr FROM Projekte WHERE Nummer = 99"), "99;Neubau;10001");
    // 4714 is in the work list but not among the documents of project 12, so there is nothing to
    // store for it.
    EXPECT_EQ(Werte("SELECT Nummer, Projekt FROM Dokumente WHERE Nummer > 4000 ORDER BY Nummer"),
              "4711;12|4712;13|4713;99");
    // The work list at the top, the walk below it.
    h_.Formular<shell::TFProtokoll>().Controls().Memo1->moveCursor(QTextCursor::Start);
    SaveScreenshot(h_.Formular<shell::TFProtokoll>(), "TFProtokoll-HWP-Dokumente.png");

    // Unticked: the missing project is named and its documents skipped.
    Sql("DELETE FROM Projekte WHERE Nummer = 99");
    Sql("DELETE FROM Dokumente WHERE Nummer = 4713");
    Tick(C().CBDokPrjNeu, false);
    Start();
    EXPECT_TRUE(Zeile(" ------> Fehlendes Projekt: 99 nicht angelegt"));
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Dokumente WHERE Nummer = 4713"), "0");
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Projekte WHERE Nummer = 99"), "0");
}

TEST_F(HwpBelegeTest, AWorkListDateThatIsNoDateEndsTheRunBeforeAnyWrite) {
    server_.Tables["PRJ"] = {Projekt("12", "15.03.2011", "Umbau Bad")};
    server_.Projekte["12"] = {Dok("Rechnung", "4711", "16.03.2011")};
    messages_.Expect("Fehler ...", A("Dokumentübernahme abgebrochen:\r\nFeld Dokumentdatum: \"gestern\" ist kein Datum"_ansi));
    // The bad date is in the second line, after a good one. The good document is not taken either,
    // because the whole list is read before the walk starts.
    Dokumente({DocZeile("12", "Rechnung", "4711", "16.03.2011"), DocZeile("12", "Rechnung", "4712", "gestern")});
    // These are the three seeded documents.
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Dokumente"), "3");
    EXPECT_EQ(server_.Count("Projekt"), 0);
    // The wait window has to be closed when the run is broken off, too.
    EXPECT_FALSE(h_.Formular<shell::TFWarten>().isVisible());
}

}  // namespace
}  // namespace testsupport
