#pragma once
// The customer client (customer_client.h) with projects: 7 "Dachabdichtung"
// (10001, "Teilrechnung") holding a quote, an order, two invoices, a credit
// note, a purchase order and a filed file "angebot.pdf"; 8 "Abbruch Halle"
// (10002, "Offen"); 9 "Carport" (10001) without documents; the project
// counter at 9; four cost types (10 twice) and four costs of 7, one of
// them of an unknown type; the contacts "Anna Kühn" and "Bernd O'Neill" of
// 10001.

#include <fstream>

#include "app/masterdata/project_card.h"
#include "app/shell/clock.h"
#include "app/shell/masterdata_seam.h"
#include "platform/rtl/date_format.h"
#include "tests/app/masterdata/customer_client.h"

namespace testsupport {

// The program's project registrations for one test, undone at its end (the
// main form they point to goes with the test).
struct ProjektAnmeldung {
    explicit ProjektAnmeldung(shell::TFormHaupt& h) { masterdata::ProjektformulareAnmelden(h); }
    ~ProjektAnmeldung() {
        shell::RegisterForm("TFProjektstamm", nullptr);
        shell::RegisterForm("TFKostenarten", nullptr);
        shell::EditorDienste().ProjektSummen = nullptr;
        shell::EditorDienste().DokumentZuProjektWaehlen = nullptr;
    }
};

class ProjektClientTest : public KundenClientTest {
protected:
    void SetUp() override {
        KundenClientTest::SetUp();
        h_.DBPfad = rtl::Utf8ToCp1252(dir_.path().string());
        Sql("UPDATE Globals SET LetztProjektNummer = 9");
        Sql("INSERT INTO Projekte (Nummer, Bezeichnung, Datum, KNr, KKBez, Name1, Ort, Status) VALUES "
            "(7, 'Dachabdichtung', '01.03.2026', 10001, 'Müller & Söhne', 'Müller & Söhne GmbH', 'Bad Oldesloe', "
            "'Teilrechnung')"_ansi);
        Sql("INSERT INTO Projekte (Nummer, Bezeichnung, Datum, KNr, KKBez, Name1, Ort, Status) VALUES "
            "(8, 'Abbruch Halle', '01.02.2026', 10002, 'O''Neill', 'O''Neill Ltd', 'Hamburg', 'Offen')");
        Sql("INSERT INTO Projekte (Nummer, Bezeichnung, Datum, KNr, KKBez, Name1, Ort, Status) VALUES "
            "(9, 'Carport', '01.01.2026', 10001, 'Müller & Söhne', 'Müller & Söhne GmbH', 'Bad Oldesloe', "
            "'Offen')"_ansi);
        Sql("UPDATE Dokumente SET Projekt = 7, GesNetto = 1000, GesBrutto = 1190, Offen = 1190 "
            "WHERE DokArt = 'R' AND Nummer = 1001");
        Sql("UPDATE Dokumente SET Projekt = 7, GesNetto = 250.5, GesBrutto = 298.1, Offen = 0 "
            "WHERE DokArt = 'R' AND Nummer = 1002");
        const char* dokumente[] = {"(501, 'A', '10001', '05.01.2026', 800, 952, 0, 7, '')",
                                   "(601, 'B', '10001', '06.01.2026', 1000, 1190, 0, 7, '')",
                                   "(70, 'G', '10001', '07.01.2026', 10, 11.9, 0, 7, '')",
                                   "(33, 'C', '', '08.01.2026', 40, 47.6, 0, 7, '')",
                                   "(1, 'D', '', '09.01.2026', 0, 0, 0, 7, 'Angebot Zimmerei')"};
        for (const char* d : dokumente) {
            Sql(std::string("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Datum, GesNetto, GesBrutto, Offen, "
                            "Projekt, Kurzbez) VALUES ") +
                d);
        }
        Sql("UPDATE Dokumente SET KopfFeld1 = 'angebot.pdf' WHERE DokArt = 'D'");
        std::filesystem::create_directories(Ordner());
        std::ofstream(Ordner() / "angebot.pdf") << "%PDF angebot";
        Sql("INSERT INTO Ansprechpartner (Art, Nummer, Name, Telefon) VALUES ('D', 10001, 'Anna Kühn', '1')"_ansi);
        Sql("INSERT INTO Ansprechpartner (Art, Nummer, Name, Telefon) VALUES ('D', 10001, 'Bernd O''Neill', '2')");
        Sql("INSERT INTO Ansprechpartner (Art, Nummer, Name, Telefon) VALUES ('D', 10002, 'Fremd', '3')");
        const char* arten[] = {"(10, 1, 'Material')", "(20, 2, 'Fremdleistung')", "(10, 3, 'Material alt')",
                               "(30, 4, 'Fahrt')"};
        for (const char* a : arten) Sql(std::string("INSERT INTO Kostenarten (Nummer, AWPos, Bezeichnung) VALUES ") + a);
        const char* kosten[] = {"(7, 10, 100.1)", "(7, 10, 0.3)", "(7, 20, 200.2)", "(7, 99, 50)"};
        for (const char* k : kosten) Sql(std::string("INSERT INTO KostenPrj (Projekt, Kostenart, Betrag) VALUES ") + k);
    }

    std::filesystem::path Ordner() const { return dir_.path() / "Dokumente"; }
    static rtl::AnsiString Heute() { return rtl::FormatDateTime("dd.mm.yyyy", shell::Today()); }
};

}  // namespace testsupport
