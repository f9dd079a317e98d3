// Protection kinds and the password field of table headers.

#include "engine/storage/table_protection.h"

#include <limits>

#include "engine/storage/engine_messages.h"
#include "engine/storage/number_text.h"
#include "engine/storage/string_utils.h"

namespace zad {
namespace {

// Headers from this level on compare the password field with its case kept
// and mark kind 3 as kind 4.
constexpr int16_t kFirstMarkerLevel = 4;

// A text shorter than the limit comes back whole, since substr clamps the count. Writing and
// checking the field both cut through this helper, so a long password still matches what was
// stored of it.
AnsiString FirstChars(std::string_view text) {
    return AnsiString(text.substr(0, kPasswordFieldLength));
}

// Cuts first and then changes case, so the result is comparable with a field written below level
// 4, where case is ignored.
AnsiString UpperFirstChars(std::string_view text) {
    AnsiString s = FirstChars(text);
    UpperCaseLatin1(s);
    return s;
}

// The classic key after ";": a decimal integer of 32 bits.
bool ParseClassicKey(std::string_view text, uint32_t& key) {
    int64_t value = 0;
    if (TryWideToInt64(rtl::AnsiToWide(text), value) != 0) return false;
    // The range is that of a signed 32-bit number: "-1" is accepted and becomes 0xFFFFFFFF, while
    // "4294967295" is refused. On failure key keeps the caller's value.
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    key = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

// Derives the kind from the stored field, the level and the shape of Password, in that order. A
// false result still leaves EncryptionKind and Encryption set for the kind that was recognised.
bool TTableProtection::CheckPassword(const AnsiString& field, int16_t level) {
    const AnsiString password = rtl::WideToAnsi(Password);
    Encryption.reset();
    // An empty field means no protection, so whatever Password holds is accepted.
    if (field.empty()) {
        EncryptionKind = kEncryptionNone;
        Encryption = CreateEncryption(EncryptionKind, Password);
        return true;
    }
    // Markers are recognised at every level, before the field is compared as password text. They
    // carry nothing of the password, so true here only says that one was given, not that it is the
    // right one.
    if (field == kPasswordMarkerClassicHashed || field == kPasswordMarkerBlowfish ||
        field == kPasswordMarkerRijndael) {
        EncryptionKind = field == kPasswordMarkerClassicHashed ? kEncryptionClassicHashed
                         : field == kPasswordMarkerBlowfish    ? kEncryptionBlowfish
                                                               : kEncryptionRijndael;
        Encryption = CreateEncryption(EncryptionKind, Password);
        PasswordPart = password;
        return !Password.empty();
    }
    // From this level on ";" has no special meaning: "abc;12" is compared as one text.
    if (level >= kFirstMarkerLevel) {
        EncryptionKind = kEncryptionPasswordOnly;
        Encryption = CreateEncryption(EncryptionKind, Password);
        PasswordPart = password;
        return field == FirstChars(password);
    }
    const size_t semicolon = password.find(';');
    if (semicolon == AnsiString::npos) {
        EncryptionKind = kEncryptionPasswordOnly;
        Encryption = CreateEncryption(EncryptionKind, Password);
        PasswordPart = password;
        return field == UpperFirstChars(password);
    }
    // Below level 4, "abc;12" splits into PasswordPart "abc" and key 12, and the field must hold
    // "ABC".
    EncryptionKind = kEncryptionClassic;
    PasswordPart = password.substr(0, semicolon);
    uint32_t key = 0;
    const bool keyValid = ParseClassicKey(std::string_view(password).substr(semicolon + 1), key);
    Encryption = CreateEncryption(EncryptionKind, Password, key);
    return keyValid && field == UpperFirstChars(PasswordPart);
}

// Prepares Encryption from a kind already chosen, where CheckPassword finds the kind itself. On
// false, Encryption stays null.
bool TTableProtection::SetupEncryption() {
    Encryption.reset();
    if (EncryptionKind < kEncryptionNone || EncryptionKind > kEncryptionRijndael) return false;
    if (EncryptionKind == kEncryptionNone) {
        Encryption = CreateEncryption(EncryptionKind, Password);
        return true;
    }
    if (Password.empty()) return false;
    if (EncryptionKind == kEncryptionClassic) {
        const size_t semicolon = Password.find(u';');
        if (semicolon == WideString::npos) return false;
        PasswordPart = rtl::WideToAnsi(std::u16string_view(Password).substr(0, semicolon));
        const uint32_t key = PasswordHash(Password.substr(semicolon + 1));
        Encryption = CreateEncryption(EncryptionKind, Password, key);
        return true;
    }
    if (EncryptionKind == kEncryptionPasswordOnly) PasswordPart = rtl::WideToAnsi(Password);
    Encryption = CreateEncryption(EncryptionKind, Password);
    return true;
}

// The counterpart of CheckPassword: returns the text that it will later recognise.
AnsiString TTableProtection::PasswordFieldContent(int16_t level) const {
    const AnsiString password = rtl::WideToAnsi(Password);
    if (EncryptionKind != kEncryptionNone && password.empty()) {
        RaiseEngineError(kMsgInvalidPassword);
    }
    switch (EncryptionKind) {
        case kEncryptionNone:
            return {};
        case kEncryptionPasswordOnly:
            return level >= kFirstMarkerLevel ? FirstChars(password) : UpperFirstChars(password);
        case kEncryptionClassic: {
            // The marker makes a reader see the hashed kind, so a classic table written at level 4
            // or above reads back as kEncryptionClassicHashed.
            if (level >= kFirstMarkerLevel) return AnsiString(kPasswordMarkerClassicHashed);
            const size_t semicolon = password.find(';');
            // Without a part before ";" the field would be empty, which reads
            // back as a table without protection.
            if (semicolon == AnsiString::npos || semicolon == 0) {
                RaiseEngineError(kMsgInvalidPassword);
            }
            return UpperFirstChars(std::string_view(password).substr(0, semicolon));
        }
        case kEncryptionClassicHashed:
            return AnsiString(kPasswordMarkerClassicHashed);
        case kEncryptionBlowfish:
            return AnsiString(kPasswordMarkerBlowfish);
        case kEncryptionRijndael:
            return AnsiString(kPasswordMarkerRijndael);
        // SetupEncryption answers false for an unknown kind; here it raises, because no field text
        // could represent it.
        default:
            RaiseEngineError(kMsgInvalidPassword);
    }
}

}  // namespace zad
