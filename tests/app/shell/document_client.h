#pragma once
// A client folder with the tables documents touch (settings, documents,
// positions, articles, customer prices), for the document tests and the
// processes they start.

#include <string>
#include <vector>

#include "app/shell/client_structure.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "platform/db/field.h"

namespace testsupport {

struct Mandant {
    explicit Mandant(const std::string& ordner, const std::string& name = "Nummern") {
        db.SetDatabaseName(name);
        db.SetLocation(ordner);
        db.SetPrivateDir(ordner);
        db.Open();
        q.SetDatabaseName(name);
    }
    void Run(const std::string& sql) {
        q.Close();
        q.SQL().Clear();
        q.SQL().Add(sql);
        q.ExecSQL();
    }
    // The first column of the first row; -99999 when there is none.
    int Wert(const std::string& sql) {
        q.Close();
        q.SQL().Clear();
        q.SQL().Add(sql);
        q.Open();
        const int wert = !q.IsEmpty() ? q.Fields()[0]->AsInteger() : -99999;
        q.Close();
        return wert;
    }
    // The first column of every row.
    std::vector<int> Nummern(const std::string& sql) {
        return Spalte<int>(sql, [](const db::TField& f) { return f.AsInteger(); });
    }
    std::vector<std::string> Texte(const std::string& sql) {
        return Spalte<std::string>(sql, [](const db::TField& f) { return f.AsString(); });
    }
    void Anlegen() {
        for (const char* table : {"Globals", "Dokumente", "Positionen", "Artikel", "ArtikelKundenPreise"}) {
            Run(shell::CreateTableStatement(*shell::ClientTable(table)));
            for (const auto& index : shell::CreateIndexStatements(*shell::ClientTable(table))) Run(index);
        }
        Run(shell::FirstRowStatements()[0]);
    }
    template <typename T, typename F>
    std::vector<T> Spalte(const std::string& sql, F lesen) {
        q.Close();
        q.SQL().Clear();
        q.SQL().Add(sql);
        std::vector<T> liste;
        for (q.Open(); !q.Eof(); q.Next()) liste.push_back(lesen(*q.Fields()[0]));
        q.Close();
        return liste;
    }

    dac::TZadDatabase db{nullptr};
    dac::TZadQuery q{nullptr};
};

}  // namespace testsupport
