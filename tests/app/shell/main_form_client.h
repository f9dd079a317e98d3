#pragma once
// A main form connected to a client folder (no start-up, no login) and the
// statements the tests run on it.

#include <filesystem>
#include <string_view>

#include "app/shell/client_structure.h"
#include "app/shell/main_form.h"
#include "platform/db/field.h"

namespace testsupport {

// Connects the main form's database to the folder; with anlegen every
// client table is made there first.
inline void ClientVerbinden(shell::TFormHaupt& h, const std::filesystem::path& ordner,
                            bool anlegen = true) {
    const rtl::AnsiString folder = rtl::Utf8ToCp1252(ordner.string());
    h.Datenbank.SetLocation(folder);
    h.Datenbank.SetPrivateDir(folder);
    h.Datenbank.Open();
    if (anlegen) shell::CreateClientTables(h.TmpQuery);
}

inline void Ausfuehren(shell::TFormHaupt& h, std::string_view sql) {
    h.TmpQuery.Close();
    h.TmpQuery.SQL().Clear();
    h.TmpQuery.SQL().Add(rtl::AnsiString(sql));
    h.TmpQuery.ExecSQL();
}

// Every row of the query: its fields joined by ";", the rows by "|".
inline rtl::AnsiString Zeilen(shell::TFormHaupt& h, std::string_view sql) {
    dac::TZadQuery& q = h.qreadonly;
    q.Close();
    q.SQL().Clear();
    q.SQL().Add(rtl::AnsiString(sql));
    q.Open();
    rtl::AnsiString out;
    for (; !q.Eof(); q.Next()) {
        rtl::AnsiString zeile;
        for (int i = 0; i < q.FieldCount(); ++i) {
            zeile += (i == 0 ? "" : ";") + q.Fields().Fields(i)->AsString();
        }
        out += (out.empty() ? "" : "|") + zeile;
    }
    q.Close();
    return out;
}

}  // namespace testsupport
