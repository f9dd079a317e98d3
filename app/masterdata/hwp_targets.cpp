/*
 * Writes prepared values into the current row of an open table, empties a table, and cuts a text
 * into lines; posting the row and running the transaction are left to the caller.
 */
#include "app/masterdata/hwp_targets.h"

#include <QTextBlock>

#include <string>

#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text.h"

namespace masterdata {

using namespace rtl::literals;
using rtl::AnsiString;

void HwpSetzen(dac::TZadTable& t, const std::vector<HwpWert>& werte,
               const std::function<void(const AnsiString&)>& gekuerzt) {
    for (const HwpWert& w : werte) {
        if (w.wert.IsNull()) continue;
        db::TField& feld = *t.FieldByName(w.feld);
        if (w.wert.IsText() && feld.DataType() == db::TFieldType::ftString) {
            AnsiString s = w.wert.AsString();
            if (s.size() > static_cast<size_t>(feld.Size())) {
                s.resize(static_cast<size_t>(feld.Size()));
                gekuerzt(AnsiString(": Feld ") + w.feld + " auf " + std::to_string(feld.Size()) +
                         AnsiString(" Zeichen gekürzt"_ansi));
            }
            feld.SetAsString(s);
        } else {
            feld.SetValue(w.wert);
        }
    }
}

void HwpLeeren(dac::TZadTable& t, const char* tabelle) {
    t.Close();
    t.SetTableName(tabelle);
    t.SetIndexName("");
    t.SetFiltered(false);
    t.Open();
    // The loop has no Next because it relies on Delete leaving the cursor on the following row.
    for (t.First(); !t.Eof();) t.Delete();
    t.Close();
}

std::vector<AnsiString> HwpZeilen(QTextDocument& mkopie, const AnsiString& text) {
    // The document is reused between calls, so the previous text goes first. A QTextDocument keeps
    // at least one block, so an empty document still gives one empty line.
    mkopie.clear();
    ui::RtfToDocument(text, mkopie);
    std::vector<AnsiString> zeilen;
    for (QTextBlock b = mkopie.begin(); b.isValid(); b = b.next()) zeilen.push_back(ui::FromQt(b.text()));
    return zeilen;
}

}  // namespace masterdata
