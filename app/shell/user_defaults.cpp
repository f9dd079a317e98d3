#include "app/shell/user_defaults.h"

#include "app/shell/password.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_text.h"

namespace shell {

void BenutzerVorgaben(db::TDataSet& users) {
    db::TField* name = users.FieldByName("Name");
    db::TField* passwort = users.FieldByName("Passwort");
    if (rtl::Trim(name->AsString()).empty()) {
        name->SetAsString("unbenannt");
        passwort->SetAsString(kStandardPasswort);
    }
    db::TField* admin = users.FieldByName("Admin");
    const AnsiString a = admin->AsString();
    if (a == "j") {
        admin->SetAsString("J");
    } else if (a != "J" && a != "N") {
        admin->SetAsString("N");
    }
    // Typed in the clear (or the default): stored only as its hash. A
    // column still too narrow for one (an old file the upgrade could not
    // widen) keeps the text rather than a cut hash nobody could match.
    constexpr int kHashBreite = 92;
    if (!IstPasswortHash(passwort->AsString()) && passwort->Size() >= kHashBreite) {
        passwort->SetAsString(PasswortHash(passwort->AsString()));
    }
}

}  // namespace shell
