#pragma once
// The one password routine of the program: a user's password is kept as a
// salted hash,
//
//   "$pbkdf2-sha256$" <iterations> "$" <salt, base64> "$" <hash, base64>
//
// PBKDF2 with HMAC-SHA256, a random salt of 16 bytes and a hash of 32 bytes
// (at most 92 characters with seven digits of iterations). A stored value
// without that prefix is an older file's password in the clear.

#include <string_view>

#include "platform/rtl/cp1252.h"

namespace shell {

using rtl::AnsiString;

inline constexpr std::string_view kPasswortPraefix = "$pbkdf2-sha256$";
// About 50 ms per check on a current machine (measured by the structure
// upgrade's benchmark: 100,000 took 15 to 22 ms). A stored hash carries its
// own count, so older hashes keep working.
inline constexpr int kPasswortIterationen = 300000;

// A password is hashed as its Windows-1252 bytes, the text every other
// field of the program keeps. A character without such a byte would go in
// as "?" (and any such character would then match it): a password holding
// one is refused where it is set, with this message.
AnsiString PasswortZeichenMeldung();

// The stored form of password (Windows-1252 bytes, hashed as they are).
AnsiString PasswortHash(std::string_view password, int iterations = kPasswortIterationen);
bool IstPasswortHash(std::string_view stored);
// Whether password matches stored: a hash is checked as a hash (a
// malformed one, or one asking for more than 10,000,000 iterations, never
// matches); any other stored text is compared exactly.
bool PasswortPruefen(std::string_view password, std::string_view stored);

}  // namespace shell
