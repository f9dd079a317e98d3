#pragma once
// What the users editor does to a User row before each post: the
// new-user defaults and the password kept as its salted hash.

namespace db {
class TDataSet;
}

namespace shell {

// The password a nameless new user gets.
inline constexpr const char* kStandardPasswort = "k7m3q";

// On the current row of users (in edit or insert): an empty Name becomes
// "unbenannt" with the password "k7m3q"; Admin "j" becomes "J", anything
// but "J" and "N" becomes "N"; a Passwort that is not yet a hash is
// replaced by its hash (when the column can hold one). Installed as the
// table's BeforePost.
void BenutzerVorgaben(db::TDataSet& users);

}  // namespace shell
