/*
 * Turns typed text into either a filter or a cursor position on a table, for forms that offer
 * both. NachMusterFiltern chains Suchmuster and LikeFilter and switches the filter on;
 * NaechstenSuchen first removes any filter and then moves the cursor. Both treat an empty text as
 * "show everything from the first row".
 */
#include "app/masterdata/customer_search.h"

#include "engine/access/format_value_literal.h"
#include "engine/access/zad_query.h"
#include "engine/storage/collation.h"
#include "platform/db/field.h"
#include "platform/db/variant.h"
#include "platform/ui/message_service.h"

namespace masterdata {

AnsiString Suchmuster(const AnsiString& text, bool leerzeichenBehalten) {
    AnsiString muster;
    for (char c : text) muster += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    // The end is completed before the front, so "a%" becomes "%A%" and an empty text becomes "%%".
    if (muster.empty() || muster.back() != '%') muster += '%';
    muster.insert(muster.begin(), '%');
    for (char& c : muster) {
        if (c == ' ' && !leerzeichenBehalten) c = '%';
    }
    return muster;
}

AnsiString LikeFilter(dac::TZadTable& tabelle, const AnsiString& spalte, const AnsiString& muster) {
    dac::TZadFieldDef* def = tabelle.FieldDefsZad().Find(spalte);
    // The literal's form depends on the column's definition, so an unknown column cannot be
    // handled. NachMusterFiltern builds the condition before it touches the table, so the old
    // filter survives this exception.
    if (def == nullptr) throw std::invalid_argument("LikeFilter: column " + spalte);
    return "UPPER(" + spalte + ") like " + rtl::WideToAnsi(dac::FormatValueLiteral(db::TVariant(muster), *def));
}

void NachMusterFiltern(dac::TZadTable& tabelle, const AnsiString& spalte, const AnsiString& text,
                       bool leerzeichenBehalten) {
    if (text.empty()) {
        tabelle.SetFilter("");
        tabelle.SetFiltered(false);
        tabelle.First();
        return;
    }
    tabelle.SetFilter(LikeFilter(tabelle, spalte, Suchmuster(text, leerzeichenBehalten)));
    tabelle.SetFiltered(true);
}

bool NaechstenSuchen(dac::TZadTable& tabelle, const AnsiString& text) {
    tabelle.SetFilter("");
    tabelle.SetFiltered(false);
    // An empty key is no value of a number index: the first row.
    if (text.empty()) {
        tabelle.First();
        return true;
    }
    // The engine rejects a text it cannot convert to the index field's type by throwing; the
    // caller gets false and can tell the user.
    try {
        tabelle.FindNearest({db::TVariant(text)});
    } catch (const std::exception&) {
        return false;
    }
    const db::TField* feld = tabelle.GetIndexField(0);
    if (feld == nullptr || (feld->DataType() != db::ftString && feld->DataType() != db::ftFixedChar)) return true;
    // The index's own order keeps letter case: the nearest value without it,
    // read from the table's values of that field.
    const AnsiString name = feld->FieldName();
    // Reads every row to find the smallest value not below text, so the cost grows with the table.
    // With "Abel", "Müller" and "Zorn", the text "muel" skips "Abel" and settles on "Müller".
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName(tabelle.DatabaseName());
    q.SQL().Add("SELECT " + name + " FROM \"" + tabelle.TableName() + "\"");
    q.Open();
    bool gefunden = false;
    AnsiString naechster;
    for (; !q.Eof(); q.Next()) {
        const AnsiString wert = q.Fields()[0]->AsString();
        if (zad::CollateCompare(wert, text) < 0) continue;
        if (!gefunden || zad::CollateCompare(wert, naechster) < 0) {
            naechster = wert;
            gefunden = true;
        }
    }
    q.Close();
    if (!gefunden) {
        tabelle.Last();
    } else if (zad::CollateCompare(tabelle.FieldByName(name)->AsString(), naechster) != 0) {
        // Reached only if FindNearest did not already land on an equal value; otherwise its row is
        // kept.
        tabelle.Locate(name, db::TVariant(naechster), {});
    }
    return true;
}

void NurZiffernMelden() {
    ui::MessageDlg("Achtung ...", "Nummer darf nur Ziffern enthalten!", ui::mtWarning, ui::mbOK);
}

}  // namespace masterdata
