#pragma once
// What both parts of the takeover do with the client's tables: values set
// on an appended row (texts cut to their CHAR column, with a log line),
// a table emptied row by row, and a text split into its lines.

#include <QTextDocument>

#include <functional>
#include <vector>

#include "engine/access/zad_table.h"
#include "platform/db/variant.h"
#include "platform/rtl/cp1252.h"

namespace masterdata {

// One target field's value, converted before anything is written.
struct HwpWert {
    const char* feld;
    db::TVariant wert;
};

// Sets the values on the row being appended; a null value leaves the field
// as a new row has it. A text longer than its CHAR column is cut, and
// gekuerzt gets ": Feld PLZ auf 5 Zeichen gekürzt".
void HwpSetzen(dac::TZadTable& t, const std::vector<HwpWert>& werte,
               const std::function<void(const rtl::AnsiString&)>& gekuerzt);

// Opens t on the table (no index, no filter), deletes every row and closes
// it. Row by row, so that a rollback brings the rows back (an SQL DELETE
// without WHERE empties the file at once).
void HwpLeeren(dac::TZadTable& t, const char* tabelle);

// The lines of a text, plain or RTF, as the invisible editor holds them.
std::vector<rtl::AnsiString> HwpZeilen(QTextDocument& mkopie, const rtl::AnsiString& text);

}  // namespace masterdata
