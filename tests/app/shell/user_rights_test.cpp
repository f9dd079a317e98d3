// The rights checks: the letter of an index, the document kinds, and the
// guarded commands that exist refusing "N" with the message.

#include "app/shell/user_rights.h"

#include <gtest/gtest.h>

#include "app/shell/main_form.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

using rtl::AnsiString;
using testsupport::ScriptedMessages;

TEST(UserRights, LetterOfAnIndex) {
    const AnsiString zwoelf = "JRNJRNJRNXJR";  // 12 letters
    struct Case {
        bool admin;
        int index;
        char expected;
    } cases[] = {{false, 0, 'J'}, {false, 1, 'R'}, {false, 9, 'X'}, {false, 11, 'R'},
                 {false, 12, 'N'}, {false, 79, 'N'}, {false, -1, 'N'}, {true, 2, 'J'},
                 {true, 12, 'J'}};
    for (const Case& c : cases) {
        EXPECT_EQ(shell::RechtBuchstabe(zwoelf, c.admin, c.index), c.expected) << c.index;
    }
}

TEST(UserRights, DocumentKindsAndGuardedCommands) {
    shell::TFormHaupt haupt;
    // Rights 24..29 of the six kinds: J, R, N, J, R, N.
    haupt.Rechte = AnsiString(24, 'N') + "JRNJRN" + AnsiString(50, 'N');
    haupt.IstAdmin = false;
    const char kinds[] = {'A', 'B', 'L', 'R', 'G', 'C'};
    const char expected[] = {'J', 'R', 'N', 'J', 'R', 'N'};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(haupt.DokArtRecht(kinds[i]), expected[i]) << kinds[i];
    EXPECT_EQ(haupt.DokArtRecht('P'), 'N');
    haupt.IstAdmin = true;
    for (char k : kinds) EXPECT_EQ(haupt.DokArtRecht(k), 'J');

    // Client copy (right 2): "N" and "R" refused with the message.
    haupt.IstAdmin = false;
    for (char letter : {'N', 'R'}) {
        haupt.Rechte = AnsiString(80, 'J');
        haupt.Rechte[shell::kRechtMandantKopieren] = letter;
        ScriptedMessages m;
        m.Expect("Fehler", "Berechtigung fehlt! Weiter mit OK");
        haupt.neuerMandant1Click();
        m.Verify();
    }
}

}  // namespace
