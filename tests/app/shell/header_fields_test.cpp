// The header dialog's field rules: the number check, the surcharge's tax
// code texts and the service-address name.

#include <gtest/gtest.h>

#include "app/shell/header_fields.h"
#include "platform/rtl/ansi_literal.h"

namespace {

using namespace rtl::literals;
using shell::TNummerPruefung;

// An entry equal to the present one is Gut even where it is no number, as "neu" against "neu".
// Blanks alone count as Leer, and a sign, a decimal comma or eleven nines give KeineZahl. "neu"
// typed over "1042" is a change, not a wrong number.
TEST(HeaderFields, NumberCheck) {
    const struct {
        const char* eingabe;
        const char* bisher;
        TNummerPruefung erwartet;
    } faelle[] = {
        {"neu", "neu", TNummerPruefung::Gut},
        {"1042", "1042", TNummerPruefung::Gut},
        {"", "neu", TNummerPruefung::Leer},
        {"   ", "neu", TNummerPruefung::Leer},
        {"abc", "neu", TNummerPruefung::KeineZahl},
        {"-5", "neu", TNummerPruefung::KeineZahl},
        {"12,5", "neu", TNummerPruefung::KeineZahl},
        {"99999999999", "neu", TNummerPruefung::KeineZahl},
        {"1043", "neu", TNummerPruefung::Geaendert},
        {"0", "neu", TNummerPruefung::Geaendert},
        {"neu", "1042", TNummerPruefung::Geaendert},
    };
    for (const auto& f : faelle) {
        EXPECT_EQ(shell::NummerPruefen(f.eingabe, f.bisher), f.erwartet) << '"' << f.eingabe << '"';
    }
}

TEST(HeaderFields, SurchargeTaxCodeTextsAndBack) {
    // The literal is turned into Windows-1252 bytes, the form in which the code's text is returned
    // and looked up.
    const std::string ermaessigt(rtl::AnsiString("ermäßigt"_ansi));
    EXPECT_EQ(shell::ZuschlagSteuerText(0), "ohne");
    EXPECT_EQ(shell::ZuschlagSteuerText(1), "voll");
    EXPECT_EQ(shell::ZuschlagSteuerText(2), ermaessigt);
    EXPECT_EQ(shell::ZuschlagSteuerText(3), "3");
    EXPECT_EQ(shell::ZuschlagSteuerCode("voll"), 1);
    EXPECT_EQ(shell::ZuschlagSteuerCode(ermaessigt), 2);
    // A code above 2 shows its digit and is stored as 0.
    for (const char* t : {"3", "ohne", "", "Voll"}) EXPECT_EQ(shell::ZuschlagSteuerCode(t), 0) << t;
}

TEST(HeaderFields, ServiceNameOfADeliveryAddress) {
    EXPECT_EQ(shell::LeistungNameAus("Baustelle Nord", "", "Herr Kurz"), "Baustelle Nord, Herr Kurz");
    // A part that is empty or blank drops out together with its separator, so no ", " stands at
    // either end.
    EXPECT_EQ(shell::LeistungNameAus(" ", "Halle 2", ""), "Halle 2");
    EXPECT_EQ(shell::LeistungNameAus("", "", ""), "");
    const std::string lang(50, 'x');
    // Joined in full the parts would take 50 + 2 + 50 + 2 + 1 = 105 characters; the name is cut to
    // 80.
    EXPECT_EQ(shell::LeistungNameAus(lang, lang, "y").size(), 80u);
}

}  // namespace
