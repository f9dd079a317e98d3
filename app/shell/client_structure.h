#pragma once
// The tables of one client folder as this program version (structure
// version 134) knows them: every table, its fields with their SQL types,
// and its indexes. A new client is made from this description; the
// structure upgrade checks its result against it.
//
// Texts without a stated width are CHAR(40), amounts DOUBLE PRECISION,
// every table level 5 with an AUTOINC key `ID` where it has one.

#include <string_view>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace dac {
class TZadQuery;
}

namespace shell {

using rtl::AnsiString;

constexpr int kStrukturVersion = 134;

// The position grid's Enter order (Globals) a new client starts with: 1..5
// in this order, so Enter and Tab go from the description over quantity,
// unit and price to the discount; RSteuer stays 0 (not entered).
inline constexpr const char* kEingabefolgeFelder[] = {"RArtikel", "RMenge", "RME", "REPreis", "RRabatt"};

struct FieldDescription {
    AnsiString Name;
    // SQL type as CREATE TABLE writes it ("CHAR(40)", "DOUBLE PRECISION").
    AnsiString Type;
    bool NotNull = false;
    // An amount of money (a DOUBLE PRECISION column): shown with two
    // decimals wherever it is shown.
    bool Money = false;
};

struct IndexDescription {
    AnsiString Name;
    bool Unique = false;
    // The column list as CREATE INDEX writes it ("Datum DESC, Nummer DESC").
    AnsiString Columns;
};

struct TableDescription {
    AnsiString Name;
    std::vector<FieldDescription> Fields;
    std::vector<IndexDescription> Indexes;

    // The field of that name (letter case ignored), or null.
    const FieldDescription* Field(std::string_view name) const;
};

// Every table of a client folder, in the order a new client makes them.
const std::vector<TableDescription>& ClientTables();
// The table of that name (letter case ignored), or null.
const TableDescription* ClientTable(std::string_view name);

// The characters a text field ("CHAR(n)", "VARCHAR(n)") of a client table
// holds; 0 for another type or an unknown table or field. Input boxes whose
// text goes into such a field take no more.
int Feldbreite(std::string_view table, std::string_view field);

// The names of every money column of the client tables, each once: a
// name is money in every table that has it. The main form hands them to
// the datasets (platform/db/money_fields.h).
std::vector<AnsiString> Geldspalten();

// "CREATE TABLE <name> LEVEL 5 (<fields>, PRIMARY KEY (ID) )".
AnsiString CreateTableStatement(const TableDescription& table);
// "CREATE [UNIQUE] INDEX <name> ON <table> (<columns>)", one per index.
std::vector<AnsiString> CreateIndexStatements(const TableDescription& table);
// The rows a new client starts with: its settings row, the tax rates and
// the user "Admin" (empty password, administrator, every right).
std::vector<AnsiString> FirstRowStatements();

// Makes every table of the description and the first rows through query,
// whose database is connected to the new, empty client folder. Raises on
// the first statement that fails.
void CreateClientTables(dac::TZadQuery& query);

}  // namespace shell
