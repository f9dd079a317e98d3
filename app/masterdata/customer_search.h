#pragma once
// The search of the customer forms: a typed text becomes a "like" pattern
// over one column, or a position on an index.
//
// Pattern: a..z upper-cased (umlauts and other letters stay as typed), "%"
// in front, "%" at the end unless the text ends with one, every blank a
// "%": "meier str" gives "%MEIER%STR%". The filter puts the pattern into the
// table's condition as a literal of the column's type (quotes doubled), so
// a typed quote stays text: "o'neill" gives UPPER(KurzBez) like '%O''NEILL%'.

#include "engine/access/zad_table.h"
#include "platform/rtl/cp1252.h"

namespace masterdata {

using rtl::AnsiString;

// leerzeichenBehalten: blanks stay blanks (the supplier picker's filter).
AnsiString Suchmuster(const AnsiString& text, bool leerzeichenBehalten = false);

// "UPPER(<spalte>) like '<muster>'" for the table's column spalte.
AnsiString LikeFilter(dac::TZadTable& tabelle, const AnsiString& spalte, const AnsiString& muster);

// Sets the table's filter to the pattern of text over spalte and switches
// it on; an empty text switches it off and goes to the first row.
void NachMusterFiltern(dac::TZadTable& tabelle, const AnsiString& spalte, const AnsiString& text,
                       bool leerzeichenBehalten = false);

// Filter off, then the nearest row to text on the table's index; false
// when the index cannot take the text (letters on a number index). On an
// index over a text field the nearest row is the first whose value is not
// below text as the engine's collation compares without letter case
// (accents as their base letters, "ß" as "ss"): the index keeps case, so
// "muel" lies past every capitalised name but reaches "Müller". No such
// row: the last one.
bool NaechstenSuchen(dac::TZadTable& tabelle, const AnsiString& text);

// "Nummer darf nur Ziffern enthalten!" with caption "Achtung ...".
void NurZiffernMelden();

}  // namespace masterdata
