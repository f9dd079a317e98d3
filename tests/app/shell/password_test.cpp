/*
 * Checks password hashing and verification through the public functions. A stored value may be a
 * salted hash that carries its iteration count and salt, or plain text that is compared exactly.
 * Text that starts like a hash but is malformed must match nothing.
 */
#include "app/shell/password.h"

#include <gtest/gtest.h>

namespace {

using namespace shell;

// Few iterations: the routine is the same, the test stays fast.
constexpr int kFew = 1000;

TEST(Passwort, AHashMatchesOnlyItsPasswordAndDiffersByItsSalt) {
    const AnsiString a = PasswortHash("geheim", kFew);
    const AnsiString b = PasswortHash("geheim", kFew);
    EXPECT_TRUE(IstPasswortHash(a));
    EXPECT_EQ(a.rfind("$pbkdf2-sha256$1000$", 0), 0u);
    // Equal passwords get different salts, so two hashes can't be compared with each other; only
    // PasswortPruefen can tell that both fit.
    EXPECT_NE(a, b);
    EXPECT_TRUE(PasswortPruefen("geheim", a));
    EXPECT_TRUE(PasswortPruefen("geheim", b));
    EXPECT_FALSE(PasswortPruefen("Geheim", a));
    EXPECT_FALSE(PasswortPruefen("", a));
    EXPECT_TRUE(PasswortPruefen("", PasswortHash("", kFew)));
    // The default iterations fit the User table's 128 characters.
    EXPECT_LE(PasswortHash("x").size(), 92u);
}

TEST(Passwort, PlainStoredTextComparesExactly) {
    EXPECT_TRUE(PasswortPruefen("geheim", "geheim"));
    EXPECT_FALSE(PasswortPruefen("Geheim", "geheim"));
    EXPECT_TRUE(PasswortPruefen("", ""));
}

TEST(Passwort, ADamagedOrHostileHashNeverMatches) {
    const AnsiString good = PasswortHash("geheim", kFew);
    // The search from 16 starts inside the iteration count and finds the '$' at 19, so the salt is
    // the 24 characters from 20.
    const std::string salt = good.substr(good.find('$', 16) + 1, 24);
    for (const std::string& stored :
         {std::string("$pbkdf2-sha256$"), std::string("$pbkdf2-sha256$1000$"),
          "$pbkdf2-sha256$abc$" + salt + "$x", "$pbkdf2-sha256$0$" + salt + "$AAAA",
          "$pbkdf2-sha256$999999999$" + salt + "$AAAA", good.substr(0, good.size() - 4),
          good + "$", std::string("$pbkdf2-sha256$1000$!!!$AAAA")}) {
        EXPECT_FALSE(PasswortPruefen("geheim", stored)) << stored;
        // The stored text given as its own password would match if a damaged hash fell back to the
        // plain comparison.
        EXPECT_FALSE(PasswortPruefen(stored, stored)) << stored;
    }
}

}  // namespace
