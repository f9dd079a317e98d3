/*
 * Writes two customers and six documents into a client database and offers a fixture whose tests
 * start from them. RABuchAnlegen is a free function, so a test that starts its own main form can
 * call it directly, while RABuchClientTest runs it from its Anlegen override. Values are joined
 * into the SQL as plain text, so each must already be valid inside its literal. The documents
 * begin with PosAnker 0, which the locking tests expect on an unlocked row.
 */
#pragma once
// A main form connected to a fresh client "Muster" (today 30.11.2026, an
// administrator, scripted messages) with the customers 10001 "Müller &
// Söhne" (DE) and 10002 "O'Neill" (IE) and the documents of a November
// journal:
//
//   R 1041  31.10. / 02.11.  10001  SC1 10,00            11,90
//   R 1042  03.11. / 31.10.  10001  SC1 100,00 SC2 50,00 172,50
//   R 1043  10.11. / 10.11.  10002  SC0 20,00 SC5 80,00  112,80
//   G 17    12.11. / 12.11.  10001  SC1 40,00            47,60
//   R 1044  20.11. / 20.11.  99999 (no customer row)     11,90
//   R -3    15.11.           10001  SC1 5,00             5,95 (draft)
//
// Rates: 0, 19, 7, code 5 16.

#include <QFile>
#include <QString>

#include <string>

#include "app/shell/main_form.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/app/accounting/muster_client.h"
#include "tests/app/shell/main_form_client.h"

namespace testsupport {

using namespace rtl::literals;

struct RABuchDok {
    int nummer;
    const char* art;
    const char* datum;
    const char* leistung;
    const char* kunde;
    const char* netto;  // "Netto1 = 10, Ust1 = 1.9, ..." as SQL assignments
    double gesNetto, gesBrutto;
};

inline void RABuchAnlegen(shell::TFormHaupt& h) {
    Ausfuehren(h, "INSERT INTO Kunden (Nummer, Kurzbez, Name1, UStID, LKZ) VALUES "
                  "(10001, 'Müller & Söhne', 'Müller', 'DE123456789', 'DE')"_ansi);
    Ausfuehren(h, "INSERT INTO Kunden (Nummer, Kurzbez, Name1, UStID, LKZ) VALUES "
                  "(10002, 'O''Neill', 'O''Neill', '', 'IE')");
    // 1041 and 1042 cross the month's edge in opposite directions: a November range takes 1042 by
    // Datum but 1041 by Leistungsdatum, so a mix-up of the two columns shows in the result.
    const RABuchDok doks[] = {
        {1041, "R", "31.10.2026", "02.11.2026", "10001", "Netto1 = 10, Ust1 = 1.9", 10, 11.9},
        {1042, "R", "03.11.2026", "31.10.2026", "10001", "Netto1 = 100, Netto2 = 50, Ust1 = 19, Ust2 = 3.5", 150,
         172.5},
        {1043, "R", "10.11.2026", "10.11.2026", "10002", "Netto0 = 20, Netto5 = 80, Ust5 = 12.8", 100, 112.8},
        {17, "G", "12.11.2026", "12.11.2026", "10001", "Netto1 = 40, Ust1 = 7.6", 40, 47.6},
        {1044, "R", "20.11.2026", "20.11.2026", "99999", "Netto1 = 10, Ust1 = 1.9", 10, 11.9},
        {-3, "R", "15.11.2026", "15.11.2026", "10001", "Netto1 = 5, Ust1 = 0.95", 5, 5.95},
    };
    for (const RABuchDok& d : doks) {
        // The quote is doubled because kurz lands between single quotes in the INSERT. Customer
        // 99999 takes the second branch too, so 1044 has a short name although it has no customer
        // row.
        const rtl::AnsiString kurz = std::string(d.kunde) == "10002" ? rtl::AnsiString("O''Neill") : rtl::AnsiString("Müller & Söhne"_ansi);
        // Offen starts at the full gross amount. Auftragsnummer is derived from the number: 1042
        // gives 42, while 17 and -3 give 0.
        Ausfuehren(h, "INSERT INTO Dokumente (Nummer, DokArt, Datum, Leistungsdatum, Kundennummer, Kurzbez, "
                      "GesNetto, GesBrutto, Offen, PosAnker, Auftragsnummer, Projekt, Steuer0, Steuer1, Steuer2, "
                      "Steuer5) VALUES (" +
                          std::to_string(d.nummer) + ", '" + d.art + "', '" + d.datum + "', '" + d.leistung + "', '" +
                          d.kunde + "', '" + kurz + "', " + std::to_string(d.gesNetto) + ", " +
                          std::to_string(d.gesBrutto) + ", " + std::to_string(d.gesBrutto) + ", 0, " +
                          std::to_string(d.nummer > 1000 ? d.nummer - 1000 : 0) + ", " +
                          std::to_string(d.nummer == 1042 ? 7 : 0) + ", 0, 19, 7, 16)");
        Ausfuehren(h, "UPDATE Dokumente SET " + std::string(d.netto) + " WHERE Nummer = " + std::to_string(d.nummer) +
                          " AND DokArt = '" + d.art + "'");
    }
}

class RABuchClientTest : public MusterClientTest {
protected:
    void Anlegen(shell::TFormHaupt& h) override { RABuchAnlegen(h); }

    // "Nummer:PosAnker" of every final document, by number.
    rtl::AnsiString Anker() {
        // Reads the rows without a filter, so the draft -3 comes first, ahead of 17.
        return Werte("SELECT DokArt, Nummer, PosAnker FROM Dokumente ORDER BY Nummer");
    }

    // A file that cannot be opened gives a marker, which tells it apart from an empty one.
    static std::string Lesen(const QString& pfad) {
        QFile f(pfad);
        if (!f.open(QIODevice::ReadOnly)) return "<fehlt>";
        return f.readAll().toStdString();
    }
};

}  // namespace testsupport
