/*
 * Checks the typed document number, translates the surcharge's tax code to text and back, and
 * joins the parts of a service-address name. The functions keep no state, and two of them trim
 * blanks first.
 */
#include "app/shell/header_fields.h"

#include <string>

#include "platform/rtl/ansi_literal.h"

namespace shell {

using namespace rtl::literals;

namespace {
constexpr size_t kLeistungNameBreite = 80;

// Strips spaces only, not tabs; nothing but spaces gives an empty string.
AnsiString Getrimmt(const AnsiString& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == AnsiString::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}
}  // namespace

TNummerPruefung NummerPruefen(const AnsiString& eingabe, const AnsiString& bisher) {
    const AnsiString t = Getrimmt(eingabe);
    if (t.empty()) return TNummerPruefung::Leer;
    if (t != "neu") {
        // At most nine digits, so 999999999 still passes and the value fits a 32-bit int.
        if (t.size() > 9 || t.find_first_not_of("0123456789") != AnsiString::npos) {
            return TNummerPruefung::KeineZahl;
        }
    }
    // Compares the untrimmed input: "12 " against "12" counts as changed.
    return eingabe == bisher ? TNummerPruefung::Gut : TNummerPruefung::Geaendert;
}

AnsiString ZuschlagSteuerText(int code) {
    switch (code) {
        case 0:
            return "ohne";
        case 1:
            return "voll";
        case 2:
            return AnsiString("ermäßigt"_ansi);
        default:
            return std::to_string(code);
    }
}

int ZuschlagSteuerCode(const AnsiString& text) {
    if (text == "voll") return 1;
    if (text == AnsiString("ermäßigt"_ansi)) return 2;
    return 0;
}

AnsiString LeistungNameAus(const AnsiString& name1, const AnsiString& name2,
                           const AnsiString& asp) {
    AnsiString name;
    for (const AnsiString* teil : {&name1, &name2, &asp}) {
        const AnsiString t = Getrimmt(*teil);
        if (t.empty()) continue;
        name += (name.empty() ? "" : ", ") + t;
    }
    // Cuts after joining, so the separators count too.
    return name.substr(0, kLeistungNameBreite);
}

}  // namespace shell
