#include "app/masterdata/customer_search.h"

#include "engine/access/format_value_literal.h"
#include "platform/db/variant.h"
#include "platform/ui/message_service.h"

namespace masterdata {

AnsiString Suchmuster(const AnsiString& text, bool leerzeichenBehalten) {
    AnsiString muster;
    for (char c : text) muster += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (muster.empty() || muster.back() != '%') muster += '%';
    muster.insert(muster.begin(), '%');
    for (char& c : muster) {
        if (c == ' ' && !leerzeichenBehalten) c = '%';
    }
    return muster;
}

AnsiString LikeFilter(dac::TZadTable& tabelle, const AnsiString& spalte, const AnsiString& muster) {
    dac::TZadFieldDef* def = tabelle.FieldDefsZad().Find(spalte);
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
    try {
        tabelle.FindNearest({db::TVariant(text)});
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void NurZiffernMelden() {
    ui::MessageDlg("Achtung ...", "Nummer darf nur Ziffern enthalten!", ui::mtWarning, ui::mbOK);
}

}  // namespace masterdata
