/*
 * Closes a table component and resets its names, leaving the opening to the caller.
 */
#include "app/accounting/konten.h"

namespace accounting {

void KontenTabelle(dac::TZadTable& table) {
    table.Close();
    table.SetDatabaseName("Datenbank");
    table.SetTableName("Konten");
    table.SetIndexName("nach_Nummer");
}

}  // namespace accounting
