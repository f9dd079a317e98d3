#pragma once
// How a table's protection kind and its encryption object follow from the
// password and the header's password field.
//
// Headers of levels 1 to 4 keep a password field (at most 10 characters,
// stored through ReverseComplement); its clear content decides the kind:
//
//   clear content        level 1..3                           level 4
//   (empty)              kind 1, no encryption                same
//   "_en:td_"            kind 4, scrambler keyed by PasswordHash(password)
//   "_en:bf_"            kind 5, Blowfish over the password
//   "_en:rj_"            kind 6, Rijndael over the password
//   anything else        password without ";": kind 2, the    kind 2, the field
//                        field is the upper-cased password;   is the password
//                        with ";": kind 3, the field is the   (case kept)
//                        upper-cased part before ";", the
//                        scrambler is keyed by the decimal
//                        number after it
//
// Only the first 10 characters are compared. Level-5 headers store the kind
// itself; SetupEncryption makes the object from it (kind 3 there is keyed by
// PasswordHash of the part after ";").

#include <cstdint>
#include <memory>

#include "engine/storage/encryption.h"
#include "engine/storage/engine_error.h"

namespace zad {

constexpr int32_t kPasswordFieldLength = 10;

// A table's protection as its data file keeps it.
//
// Invariant: after a successful CheckPassword or SetupEncryption, Encryption
// is the object of EncryptionKind.
struct TTableProtection {
    uint8_t EncryptionKind = kEncryptionNone;
    // Set by the owner before a table is opened or created.
    WideString Password;
    // The part of the password before ";" (classic encryption) or the whole
    // password (password-only protection), kept for the owner.
    AnsiString PasswordPart;
    std::unique_ptr<TZadEncryption> Encryption;

    // Sets EncryptionKind and Encryption from the clear content of a level 1
    // to 4 password field; false when the password does not open the table.
    bool CheckPassword(const AnsiString& field, int16_t level);
    // Makes Encryption from EncryptionKind and Password (level 5); false when
    // the password does not fit the kind: kinds 2 to 6 need one, kind 3 one
    // with ";". False for a kind outside 1..6.
    bool SetupEncryption();
    // The clear content a level 1 to 4 header stores for EncryptionKind, cut
    // to 10 characters. Raises EZadEngine 186 when the password does not fit
    // the kind.
    AnsiString PasswordFieldContent(int16_t level) const;
    // True for the kinds whose records are stored as they are (1 and 2).
    bool StoresPlainRecords() const { return EncryptionKind <= kEncryptionPasswordOnly; }
};

}  // namespace zad
