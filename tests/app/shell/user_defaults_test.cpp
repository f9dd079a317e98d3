// The users editor's defaults before each post, on a User table.

#include "app/shell/user_defaults.h"

#include <gtest/gtest.h>

#include "app/shell/client_structure.h"
#include "app/shell/password.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "tests/support/temp_dir.h"

namespace {

using rtl::AnsiString;

// Hooks shell::BenutzerVorgaben into a real table's BeforePost, posts four users and reads them
// back, so what is checked is what was stored. The defaults fill in a missing name, bring the
// admin flag to J or N and replace a plain password by a salted hash. Database, query and table
// find each other by the database name, which is why the database is opened first.
TEST(BenutzerVorgaben, NamelessAdminLettersAndHashedPasswords) {
    testsupport::TempDir dir;
    dac::TZadDatabase db(nullptr);
    db.SetDatabaseName("Vorgaben");
    db.SetLocation(dir.path().string());
    db.SetPrivateDir(dir.path().string());
    db.Open();
    {
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName("Vorgaben");
        q.SQL().Add(shell::CreateTableStatement(*shell::ClientTable("User")));
        q.ExecSQL();
    }
    dac::TZadTable users(nullptr);
    users.SetDatabaseName("Vorgaben");
    users.SetTableName("User");
    users.BeforePost = [](db::TDataSet* d) { shell::BenutzerVorgaben(*d); };
    users.Open();

    // The row with nothing typed gets a default name and password. "Ina" has a name, so her empty
    // password stays empty and is hashed as such. A small "j" becomes "J", while "x" counts as
    // "N".
    struct Case {
        const char* name;
        const char* passwort;
        const char* admin;
        const char* expectName;
        const char* expectPasswort;  // the password the hash must match
        const char* expectAdmin;
    } cases[] = {
        {"", "", "", "unbenannt", "k7m3q", "N"},
        {"Eva", "geheim", "j", "Eva", "geheim", "J"},
        {"Udo", "geheim", "x", "Udo", "geheim", "N"},
        {"Ina", "", "N", "Ina", "", "N"},
    };
    for (const Case& c : cases) {
        users.Append();
        users.FieldByName("Name")->SetAsString(c.name);
        users.FieldByName("Passwort")->SetAsString(c.passwort);
        users.FieldByName("Admin")->SetAsString(c.admin);
        users.Post();
    }
    AnsiString evaHash;
    int row = 0;
    for (users.First(); !users.Eof(); users.Next(), ++row) {
        // Rows come back in the order they were appended, so the row number picks the matching
        // case.
        const Case& c = cases[row];
        SCOPED_TRACE(c.expectName);
        EXPECT_EQ(users.FieldByName("Name")->AsString(), c.expectName);
        EXPECT_EQ(users.FieldByName("Admin")->AsString(), c.expectAdmin);
        const AnsiString stored = users.FieldByName("Passwort")->AsString();
        EXPECT_EQ(stored.rfind("$pbkdf2-sha256$", 0), 0u);
        EXPECT_TRUE(shell::PasswortPruefen(c.expectPasswort, stored));
        if (c.expectPasswort == std::string("geheim")) {
            EXPECT_EQ(stored.find("geheim"), AnsiString::npos);
            // A trailing blank counts as part of the password.
            EXPECT_FALSE(shell::PasswortPruefen("geheim ", stored));
            if (evaHash.empty()) {
                evaHash = stored;
            } else {
                EXPECT_NE(stored, evaHash);  // salted: two users differ
            }
        }
    }
    EXPECT_EQ(row, 4);
    // A stored hash is kept as it is by a later post.
    users.First();
    const AnsiString before = users.FieldByName("Passwort")->AsString();
    // Editing another field runs the hook again; hashing the stored hash a second time would lock
    // the user out.
    users.Edit();
    users.FieldByName("Admin")->SetAsString("J");
    users.Post();
    EXPECT_EQ(users.FieldByName("Passwort")->AsString(), before);
    users.Close();
    db.Close();
}

}  // namespace
