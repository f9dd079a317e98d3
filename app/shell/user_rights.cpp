/*
 * Answers every rights question from one lookup, so the administrator bypass and the bounds check
 * stay in a single place; the form's members only supply the logged-in user's data.
 */
#include "app/shell/user_rights.h"

#include <string_view>

#include "app/shell/main_form.h"
#include "platform/ui/message_service.h"

namespace shell {

char RechtBuchstabe(const AnsiString& rechte, bool admin, int index) {
    if (admin) return 'J';
    return index >= 0 && index < static_cast<int>(rechte.size()) ? rechte[index] : 'N';
}

int DokArtRechtIndex(char kind) {
    // The order of the letters fixes the index: 'R' stands at position 3 and gives 24 + 3 = 27.
    constexpr std::string_view kArten = "ABLRGC";
    const size_t at = kArten.find(kind);
    return at == std::string_view::npos ? -1 : kRechtAngebote + static_cast<int>(at);
}

void BerechtigungFehlt() {
    ui::MessageDlg("Fehler", "Berechtigung fehlt! Weiter mit OK", ui::mtError, ui::mbOK);
}

char TFormHaupt::Recht(int index) const { return RechtBuchstabe(Rechte, IstAdmin, index); }

char TFormHaupt::DokArtRecht(char kind) const {
    const int index = DokArtRechtIndex(kind);
    if (index < 0) return IstAdmin ? 'J' : 'N';
    return Recht(index);
}

}  // namespace shell
