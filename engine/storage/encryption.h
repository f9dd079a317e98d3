#pragma once
// Table encryption: the object through which a protected table's records, memo
// and blob blocks and encrypted header blocks pass on their way to and from the
// files.
//
// A table has one protection kind, stored as its EncryptionKind byte, and one
// encryption object made from it (the data file decides the kind from its
// header and owns the object; the memo and blob files borrow it):
//
//   kind  protection                          password field   object
//   1     none                                (empty)          TZadNoEncryption
//   2     password only, data in plain        the password     TZadNoEncryption
//   3     classic: "password;numeric key"     password part    TZadFastEncryption(key)
//   4     classic keyed by the whole password "_en:td_"        TZadFastEncryption(PasswordHash)
//   5     Blowfish                            "_en:bf_"        TZadBlowfishEncryption
//   6     Rijndael (AES-128)                  "_en:rj_"        TZadRijndaelEncryption
//
// Encryption never changes the length of the data and reports no errors: a
// wrong password yields different bytes, which the data file's password check
// detects. Passwords and keys are never logged or shown.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/storage/block_cipher.h"
#include "engine/storage/fast_scramble.h"
#include "platform/rtl/cp1252.h"

namespace zad {

// The stored EncryptionKind values.
inline constexpr uint8_t kEncryptionNone = 1;
inline constexpr uint8_t kEncryptionPasswordOnly = 2;
inline constexpr uint8_t kEncryptionClassic = 3;
inline constexpr uint8_t kEncryptionClassicHashed = 4;
inline constexpr uint8_t kEncryptionBlowfish = 5;
inline constexpr uint8_t kEncryptionRijndael = 6;

// The clear content of the header's password field that marks kinds 4 to 6.
inline constexpr std::string_view kPasswordMarkerClassicHashed = "_en:td_";
inline constexpr std::string_view kPasswordMarkerBlowfish = "_en:bf_";
inline constexpr std::string_view kPasswordMarkerRijndael = "_en:rj_";

class TZadEncryption {
public:
    virtual ~TZadEncryption() = default;
    TZadEncryption(const TZadEncryption&) = delete;
    TZadEncryption& operator=(const TZadEncryption&) = delete;

    // Encrypts length bytes in place.
    virtual void Encrypt(void* buffer, std::size_t length) = 0;
    // Decrypts length bytes in place.
    virtual void Decrypt(void* buffer, std::size_t length) = 0;

protected:
    TZadEncryption() = default;
};

// Leaves the bytes unchanged (kinds 1 and 2).
class TZadNoEncryption final : public TZadEncryption {
public:
    TZadNoEncryption() = default;
    void Encrypt(void*, std::size_t) override {}
    void Decrypt(void*, std::size_t) override {}
};

// The engine's own scrambler under a 32-bit key (kinds 3 and 4).
class TZadFastEncryption final : public TZadEncryption {
public:
    explicit TZadFastEncryption(uint32_t key) : key_(key) {}
    void Encrypt(void* buffer, std::size_t length) override;
    void Decrypt(void* buffer, std::size_t length) override;

private:
    uint32_t key_;
};

// A block cipher in the table's chaining mode (block_cipher.h): every buffer is
// encrypted on its own, starting from the key's initial vector.
class TZadDCPEncryption : public TZadEncryption {
public:
    void Encrypt(void* buffer, std::size_t length) override;
    void Decrypt(void* buffer, std::size_t length) override;

protected:
    // REQUIRES: cipher is not null.
    explicit TZadDCPEncryption(std::unique_ptr<TZadBlockCipher> cipher);

private:
    std::unique_ptr<TZadBlockCipher> cipher_;
};

// Kind 5: Blowfish keyed by PasswordDigest(password).
class TZadBlowfishEncryption final : public TZadDCPEncryption {
public:
    explicit TZadBlowfishEncryption(const rtl::WideString& password);
};

// Kind 6: AES-128 keyed by PasswordDigest(password).
class TZadRijndaelEncryption final : public TZadDCPEncryption {
public:
    explicit TZadRijndaelEncryption(const rtl::WideString& password);
};

// The encryption object of a protection kind (table above). classicKey is the
// key of kind 3, whose source the data file decides; other kinds ignore it.
// Null for a kind outside 1..6, which the caller reports as a damaged header.
std::unique_ptr<TZadEncryption> CreateEncryption(uint8_t kind, const rtl::WideString& password,
                                                 uint32_t classicKey = 0);

// Reverses the text and inverts every byte, in place; applying it twice
// restores the text. The header's password field is stored through it:
//
//   "AB" = 41 42  ->  BD BE
void ReverseComplement(rtl::AnsiString& text);

}  // namespace zad
