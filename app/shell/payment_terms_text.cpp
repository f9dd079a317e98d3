/*
 * Finds the text of payment terms by their short name and returns it as RTF.
 * ZahlungsbedingungstextFuerDruck looks in the table only when the document has no text of its
 * own; each lookup opens a table object of its own and closes it again.
 */
#include "app/shell/payment_terms_text.h"

#include <QTextDocument>

#include "engine/access/zad_database.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/db/variant.h"
#include "platform/rtl/ansi_text.h"
#include "platform/ui/rich_text.h"

namespace shell {

AnsiString Zahlungsbedingungstext(dac::TZadDatabase& datenbank, const AnsiString& kurzBez) {
    // A name of blanks counts as empty, and without a connection the table is not opened.
    if (rtl::Trim(kurzBez).empty() || !datenbank.Connected()) return {};
    dac::TZadTable t(nullptr);
    t.SetDatabaseName(datenbank.DatabaseName());
    t.SetTableName("Zahlungsbedingungen");
    t.SetIndexName("KurzBez");
    AnsiString text;
    t.Open();
    if (t.FindKey({db::TVariant(kurzBez)})) {
        const AnsiString rtf = t.FieldByName("Text")->AsString();
        // An empty field stays empty instead of turning into the RTF of an empty document.
        if (!rtf.empty()) text = ui::DocumentToRtf(*ui::RtfToDocument(rtf));
    }
    t.Close();
    return text;
}

AnsiString ZahlungsbedingungstextFuerDruck(dac::TZadDatabase& datenbank, const AnsiString& kurzBez,
                                           const AnsiString& eigenerText) {
    if (!eigenerText.empty()) return eigenerText;
    return Zahlungsbedingungstext(datenbank, kurzBez);
}

}  // namespace shell
