/*
 * Turns a protection kind and a password into an object that transforms buffers in place.
 * CreateEncryption picks the class; the fast one hands each buffer to the scrambler with its
 * stored 32-bit key, while the block cipher ones differ only in the cipher they pass to their
 * shared base, which owns it and forwards every call in CBC mode.
 */
#include "engine/storage/encryption.h"

#include <string.h>

#include <algorithm>
#include <utility>

namespace zad {
namespace {

// Builds a cipher from the password's digest and wipes the digest afterwards.
template <typename Cipher>
std::unique_ptr<TZadBlockCipher> CipherFromPassword(const rtl::WideString& password) {
    TZadKey128 key = PasswordDigest(password);
    auto cipher = std::make_unique<Cipher>(key);
    // The cipher has already been built from the key here. A plain memset on a local that is not
    // read again could be optimised away; explicit_bzero is not.
    explicit_bzero(key.data(), key.size());
    return cipher;
}

}  // namespace

void TZadFastEncryption::Encrypt(void* buffer, std::size_t length) {
    FastScramble(buffer, length, key_);
}

void TZadFastEncryption::Decrypt(void* buffer, std::size_t length) {
    FastUnscramble(buffer, length, key_);
}

TZadDCPEncryption::TZadDCPEncryption(std::unique_ptr<TZadBlockCipher> cipher)
    : cipher_(std::move(cipher)) {}

void TZadDCPEncryption::Encrypt(void* buffer, std::size_t length) {
    cipher_->EncryptCBC(static_cast<uint8_t*>(buffer), length);
}

void TZadDCPEncryption::Decrypt(void* buffer, std::size_t length) {
    cipher_->DecryptCBC(static_cast<uint8_t*>(buffer), length);
}

TZadBlowfishEncryption::TZadBlowfishEncryption(const rtl::WideString& password)
    : TZadDCPEncryption(CipherFromPassword<TZadBlowfishCipher>(password)) {}

TZadRijndaelEncryption::TZadRijndaelEncryption(const rtl::WideString& password)
    : TZadDCPEncryption(CipherFromPassword<TZadAesCipher>(password)) {}

// The password matters only for kinds 4 to 6: kind 2 gets the same pass-through object as kind 1,
// and kind 3 works from classicKey alone.
std::unique_ptr<TZadEncryption> CreateEncryption(uint8_t kind, const rtl::WideString& password,
                                                 uint32_t classicKey) {
    switch (kind) {
        case kEncryptionNone:
        case kEncryptionPasswordOnly:
            return std::make_unique<TZadNoEncryption>();
        case kEncryptionClassic:
            return std::make_unique<TZadFastEncryption>(classicKey);
        case kEncryptionClassicHashed:
            return std::make_unique<TZadFastEncryption>(PasswordHash(password));
        case kEncryptionBlowfish:
            return std::make_unique<TZadBlowfishEncryption>(password);
        case kEncryptionRijndael:
            return std::make_unique<TZadRijndaelEncryption>(password);
        default:
            return nullptr;
    }
}

void ReverseComplement(rtl::AnsiString& text) {
    std::reverse(text.begin(), text.end());
    // The complement is computed as an int and cut back to one byte, so 41 42 43 ends up as BC BD
    // BE after the reversal.
    for (char& ch : text) ch = static_cast<char>(~static_cast<unsigned char>(ch));
}

}  // namespace zad
