/*
 * Turns a password into a self-describing text and checks a typed password against such a text.
 * The text is the prefix, the iteration count, the salt and the PBKDF2-HMAC-SHA256 result, the
 * last three separated by '$'. Checking reads count and salt back out of the stored text and
 * derives again, so both directions must go through the same derivation and agree on the layout.
 */
#include "app/shell/password.h"

#include <nettle/base64.h>
#include <nettle/pbkdf2.h>
#include <sys/random.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/exceptions.h"

namespace shell {
namespace {

using namespace rtl::literals;

// Applies to new hashes only; the check takes any salt that is not empty.
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// A stored value from a shared folder must not make a login hang.
constexpr long kMaxIterationen = 10000000;

std::string Base64(const uint8_t* data, size_t length) {
    // Padding is included: 16 bytes give 24 characters, 32 bytes give 44.
    std::string out(BASE64_ENCODE_RAW_LENGTH(length), '\0');
    base64_encode_raw(reinterpret_cast<char*>(out.data()), length, data);
    return out;
}

bool FromBase64(std::string_view text, std::vector<uint8_t>& out) {
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    // An upper bound, cut to the real length below: 24 characters reserve 18 bytes, of which a
    // 16-byte salt fills 16.
    out.assign(BASE64_DECODE_LENGTH(text.size()), 0);
    size_t length = out.size();
    // The final call rejects text that stops in the middle of a group or lacks its padding.
    if (!base64_decode_update(&ctx, &length, out.data(), text.size(), text.data()) ||
        !base64_decode_final(&ctx)) {
        return false;
    }
    out.resize(length);
    return true;
}

void Derive(std::string_view password, unsigned iterations, const uint8_t* salt,
            size_t saltLength, uint8_t* hash) {
    pbkdf2_hmac_sha256(password.size(), reinterpret_cast<const uint8_t*>(password.data()),
                       iterations, saltLength, salt, kHashBytes, hash);
}

// Collects the differences of all n bytes instead of stopping at the first, so the running time
// does not tell where they differ.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
    uint8_t diff = 0;
    for (size_t i = 0; i < n; ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

AnsiString PasswortZeichenMeldung() {
    return AnsiString("Das Passwort enthält Zeichen, die nicht gespeichert werden können (zum Beispiel kyrillische "
                      "oder griechische Buchstaben).\r\nBitte nur Buchstaben, Ziffern und Zeichen des "
                      "westeuropäischen Zeichensatzes verwenden."_ansi);
}

AnsiString PasswortHash(std::string_view password, int iterations) {
    std::array<uint8_t, kSaltBytes> salt{};
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked for, so the loop continues behind those already
    // filled.
    while (got < salt.size()) {
        const ssize_t n = getrandom(salt.data() + got, salt.size() - got, 0);
        if (n <= 0) throw rtl::EOSError(std::string("Keine Zufallszahlen für das Passwort verfügbar"_ansi));
        got += static_cast<size_t>(n);
    }
    std::array<uint8_t, kHashBytes> hash{};
    Derive(password, static_cast<unsigned>(iterations), salt.data(), salt.size(), hash.data());
    // '$' can separate the parts because it is not in the Base64 alphabet.
    return AnsiString(kPasswortPraefix) + std::to_string(iterations) + "$" +
           Base64(salt.data(), salt.size()) + "$" + Base64(hash.data(), hash.size());
}

bool IstPasswortHash(std::string_view stored) {
    return stored.substr(0, kPasswortPraefix.size()) == kPasswortPraefix;
}

bool PasswortPruefen(std::string_view password, std::string_view stored) {
    if (!IstPasswortHash(stored)) return password == stored;
    std::string_view rest = stored.substr(kPasswortPraefix.size());
    const size_t first = rest.find('$');
    // At most eight digits, enough for the limit of 10000000, keep the sum below from overflowing
    // a 32-bit long.
    if (first == std::string_view::npos || first == 0 || first > 8) return false;
    long iterations = 0;
    for (char c : rest.substr(0, first)) {
        if (c < '0' || c > '9') return false;
        iterations = iterations * 10 + (c - '0');
    }
    if (iterations < 1 || iterations > kMaxIterationen) return false;
    rest.remove_prefix(first + 1);
    const size_t second = rest.find('$');
    if (second == std::string_view::npos) return false;
    std::vector<uint8_t> salt;
    std::vector<uint8_t> expected;
    // A malformed value counts as a wrong password and does not throw.
    if (!FromBase64(rest.substr(0, second), salt) || salt.empty() ||
        !FromBase64(rest.substr(second + 1), expected) || expected.size() != kHashBytes) {
        return false;
    }
    std::array<uint8_t, kHashBytes> hash{};
    Derive(password, static_cast<unsigned>(iterations), salt.data(), salt.size(), hash.data());
    return SameBytes(hash.data(), expected.data(), kHashBytes);
}

}  // namespace shell
