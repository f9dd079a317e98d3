#pragma once
// Fills a client's Dokumente and Positionen for the application's
// benchmarks: documents of the six kinds in turn over 20 years from 2007,
// four positions each, customers numbered 1 .. customers in turn;
// committed every 5,000 documents.

#include <filesystem>
#include <string>

#include "app/shell/client_structure.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/rtl/date_time.h"

namespace bench {

inline void FillDocuments(dac::TZadDatabase& db, dac::TZadTable& dok, dac::TZadTable& pos,
                          int documents, int customers) {
    const char kinds[] = {'A', 'B', 'L', 'R', 'G', 'C'};
    const rtl::TDateTime first = rtl::EncodeDate(2007, 1, 1);
    db.StartTransaction();
    for (int i = 0; i < documents; ++i) {
        const std::string kind(1, kinds[i % 6]);
        dok.Append();
        dok.FieldByName("DokArt")->SetAsString(kind);
        dok.FieldByName("Nummer")->SetAsInteger(i / 6 + 1);
        dok.FieldByName("Datum")->SetAsDateTime(first + (i * 7305.0) / documents);
        dok.FieldByName("Kundennummer")->SetAsString(std::to_string(i % customers + 1));
        dok.Post();
        for (int p = 1; p <= 4; ++p) {
            pos.Append();
            pos.FieldByName("Dokument")->SetAsInteger(i / 6 + 1);
            pos.FieldByName("DokArt")->SetAsString(kind);
            pos.FieldByName("Pos")->SetAsInteger(p);
            pos.FieldByName("Bezeichnung")->SetAsString("Position " + std::to_string(p));
            pos.FieldByName("Menge")->SetAsFloat(p);
            pos.Post();
        }
        if (i % 5000 == 4999) {
            db.Commit();
            db.StartTransaction();
        }
    }
    db.Commit();
}

// A new client in folder: every table of the program, then documents and
// positions as above (500 customers).
inline void FillClient(const std::filesystem::path& folder, int documents) {
    dac::TZadDatabase db(nullptr);
    db.SetDatabaseName("Fuellen");
    db.SetLocation(folder.string());
    db.SetPrivateDir(folder.parent_path().string());
    db.Open();
    {
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName("Fuellen");
        shell::CreateClientTables(q);
    }
    dac::TZadTable dok(nullptr);
    dok.SetDatabaseName("Fuellen");
    dok.SetTableName("Dokumente.dat");
    dok.Open();
    dac::TZadTable pos(nullptr);
    pos.SetDatabaseName("Fuellen");
    pos.SetTableName("Positionen.dat");
    pos.Open();
    FillDocuments(db, dok, pos, documents, 500);
    dok.Close();
    pos.Close();
    db.Close();
}

}  // namespace bench
