/*
 * Checks the password digest and the two block ciphers against fixed answers written as hex
 * strings. The hex helpers turn text into byte vectors and keys, and the block helpers work on a
 * copy, so a test can compare whole values in one expression. The bare ciphers are checked first;
 * the chaining test then builds on the same AES key, plaintext and ciphertext to isolate the
 * initial vector.
 */
#include "engine/storage/block_cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace zad;

namespace {

using Bytes = std::vector<uint8_t>;

// Takes two digits at a time; a last odd digit is dropped without an error.
Bytes FromHex(std::string_view hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(
            static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Fewer than 32 digits leave the rest of the key zero. More would write past its end, since the
// copy is bounded by the input alone.
TZadKey128 KeyFromHex(std::string_view hex) {
    const Bytes bytes = FromHex(hex);
    TZadKey128 key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// The block is passed by value and encrypted in place, so input and output are the same buffer.
Bytes EncryptBlock(const TZadBlockCipher& cipher, Bytes block) {
    cipher.EncryptBlock(block.data(), block.data());
    return block;
}

Bytes DecryptBlock(const TZadBlockCipher& cipher, Bytes block) {
    cipher.DecryptBlock(block.data(), block.data());
    return block;
}

}  // namespace

// MD5 of the UTF-16LE code units (md5sum of the bytes).
TEST(PasswordDigest, HashesUtf16LittleEndian) {
    struct Case {
        std::u16string password;
        std::string_view digest;
    };
    const Case cases[] = {
        {u"", "d41d8cd98f00b204e9800998ecf8427e"},
        {u"Geheim", "eb38a82aef90123d90c108b172d99079"},
        {u"€", "94a4e171de16580742c4d141e6607bf7"},  // bytes AC 20
    };
    for (const auto& c : cases) {
        const TZadKey128 digest = PasswordDigest(c.password);
        EXPECT_EQ(Bytes(digest.begin(), digest.end()), FromHex(c.digest))
            << rtl::WideToUtf8(c.password);
    }
}

// Published known answers of the bare ciphers: Blowfish with the 16-byte key of
// the variable-key set, AES-128 from its standard's example.
TEST(BlockCipher, KnownAnswers) {
    const TZadBlowfishCipher blowfish(KeyFromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f"));
    EXPECT_EQ(blowfish.BlockSize(), 8u);
    EXPECT_EQ(EncryptBlock(blowfish, FromHex("fedcba9876543210")), FromHex("93142887ee3be15c"));
    EXPECT_EQ(DecryptBlock(blowfish, FromHex("93142887ee3be15c")), FromHex("fedcba9876543210"));

    const TZadAesCipher aes(KeyFromHex("000102030405060708090a0b0c0d0e0f"));
    EXPECT_EQ(aes.BlockSize(), 16u);
    EXPECT_EQ(EncryptBlock(aes, FromHex("00112233445566778899aabbccddeeff")),
              FromHex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    EXPECT_EQ(DecryptBlock(aes, FromHex("69c4e0d86a7b0430d8cdb78070b4c55a")),
              FromHex("00112233445566778899aabbccddeeff"));
}

// The first full block is chained to E(0...0), the key's own initial vector.
TEST(BlockCipher, InitialVectorIsEncryptedZeroBlock) {
    const TZadAesCipher aes(KeyFromHex("000102030405060708090a0b0c0d0e0f"));
    const Bytes iv = EncryptBlock(aes, Bytes(16, 0));
    Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    Bytes buffer = plain;
    // With P xor IV as input, the chaining's own xor with the IV cancels out, so the cipher sees P
    // itself and must give the known answer for P.
    for (std::size_t i = 0; i < 16; ++i) buffer[i] ^= iv[i];
    aes.EncryptCBC(buffer.data(), buffer.size());
    EXPECT_EQ(buffer, FromHex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    aes.DecryptCBC(buffer.data(), buffer.size());
    // Decryption gives back P xor IV, so the same xor is needed once more to reach P.
    for (std::size_t i = 0; i < 16; ++i) buffer[i] ^= iv[i];
    EXPECT_EQ(buffer, plain);
}
