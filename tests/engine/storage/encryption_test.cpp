#include "engine/storage/encryption.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace zad;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes FromHex(std::string_view hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(
            static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

Bytes RandomBytes(std::size_t length, uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes bytes(length);
    for (auto& b : bytes) b = static_cast<uint8_t>(gen());
    return bytes;
}

Bytes Encrypted(TZadEncryption& encryption, Bytes bytes) {
    encryption.Encrypt(bytes.data(), bytes.size());
    return bytes;
}

Bytes Decrypted(TZadEncryption& encryption, Bytes bytes) {
    encryption.Decrypt(bytes.data(), bytes.size());
    return bytes;
}

constexpr uint8_t kAllKinds[] = {kEncryptionNone,     kEncryptionPasswordOnly,
                                 kEncryptionClassic,  kEncryptionClassicHashed,
                                 kEncryptionBlowfish, kEncryptionRijndael};

}  // namespace

TEST(ReverseComplement, ReversesAndInvertsInPlace) {
    std::string text = "AB";
    ReverseComplement(text);
    EXPECT_EQ(text, "\xBD\xBE");
    ReverseComplement(text);
    EXPECT_EQ(text, "AB");

    std::string empty;
    ReverseComplement(empty);
    EXPECT_EQ(empty, "");

    std::string field = std::string("_en:bf_\0\xFF", 9);
    ReverseComplement(field);
    EXPECT_EQ(field, std::string("\x00\xFF\xA0\x99\x9D\xC5\x91\x9A\xA0", 9));
}

// Golden vectors for every kind. The Blowfish and AES bytes were computed apart
// from this code with OpenSSL on the digest key K (PasswordDigest):
//   IV   = openssl enc -bf-ecb -nopad -K K  <<< 8 zero bytes   (aes-128-ecb: 16)
//   full = openssl enc -bf-cbc -nopad -K K -iv IV  <<< the full blocks
//   tail = openssl enc -bf-cfb -K K -iv <last full cipher block, or IV>  <<< the tail
// (CFB's first block is exactly "plain xor E(previous block)"). The classic
// kinds come from a separate model of the scrambler.
TEST(Encryption, GoldenVectorsOfEveryKind) {
    struct Case {
        uint8_t kind;
        std::u16string password;
        uint32_t classicKey;
        std::string_view plain;
        std::string_view cipherHex;  // empty: the bytes stay as they are
    };
    const Case cases[] = {
        {kEncryptionNone, u"", 0, "Belvora Kundendatei 1", ""},
        {kEncryptionPasswordOnly, u"Geheim", 0, "Belvora Kundendatei 1", ""},
        {kEncryptionClassic, u"Geheim", 4711, "Belvora Kundendatei 1",
         "1b87ed0c847618d0a234d49069088b1de26a13d37c"},
        {kEncryptionClassicHashed, u"Geheim", 0, "Belvora Kundendatei 1",
         "c49bf559271109325d4e154f69d13988872750c6da"},
        // Blowfish: tail only, exact blocks, blocks and a tail.
        {kEncryptionBlowfish, u"Geheim", 0, "Bonn!", "933280be63"},
        {kEncryptionBlowfish, u"Geheim", 0, "Rechnungsnummer:", "c72113894539fde48743c2c9b31acab3"},
        {kEncryptionBlowfish, u"Geheim", 0, "Belvora Kundendatei 1",
         "7869eb91787ad0175509a5e6ab33fd8f501832c528"},
        // A password whose Blowfish key counts as weak must still work as usual.
        {kEncryptionBlowfish, u"Kennwort84698", 0, "Belvora Kundendatei 1",
         "5fe3f9b40dcae20aa3524436e08c4b5773406727d5"},
        {kEncryptionRijndael, u"Geheim", 0, "Bonn!", "c1e8be752c"},
        {kEncryptionRijndael, u"Geheim", 0, "Rechnungsnummer:", "b10f1456f6a9a9e2081d7982c62643c2"},
        {kEncryptionRijndael, u"Geheim", 0, "Belvora Kundendatei 1",
         "c0b8699528f918bc207a513003a0d2a25601faad8c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " \"" << c.plain << "\"");
        const auto encryption = CreateEncryption(c.kind, c.password, c.classicKey);
        ASSERT_NE(encryption, nullptr);
        const Bytes plain = BytesOf(c.plain);
        const Bytes expected = c.cipherHex.empty() ? plain : FromHex(c.cipherHex);
        const Bytes cipher = Encrypted(*encryption, plain);
        EXPECT_EQ(cipher, expected);
        EXPECT_EQ(Decrypted(*encryption, cipher), plain);
    }
}

TEST(Encryption, RoundTripsAssortedLengths) {
    const std::size_t lengths[] = {0, 1, 7, 8, 15, 16, 17, 4096, 4097};
    for (const uint8_t kind : kAllKinds) {
        const auto encryption = CreateEncryption(kind, u"Geheim", 4711);
        ASSERT_NE(encryption, nullptr);
        for (const std::size_t length : lengths) {
            const Bytes plain = RandomBytes(length, kind * 10007u + static_cast<uint32_t>(length));
            const Bytes cipher = Encrypted(*encryption, plain);
            ASSERT_EQ(cipher.size(), length);
            if (kind >= kEncryptionClassic && length >= 8) {
                EXPECT_NE(cipher, plain) << int(kind) << " " << length;
            }
            EXPECT_EQ(Decrypted(*encryption, cipher), plain) << int(kind) << " " << length;
        }
    }
}

TEST(Encryption, WrongPasswordDoesNotGiveThePlainText) {
    // Longer than a block, and a tail-only buffer whose few bytes could collide
    // only by chance.
    for (const std::string_view text : {"Rechnung 4711: 1.234,56 EUR", "Bonn!"}) {
        const Bytes plain = BytesOf(text);
        for (const uint8_t kind :
             {kEncryptionClassicHashed, kEncryptionBlowfish, kEncryptionRijndael}) {
            const Bytes cipher = Encrypted(*CreateEncryption(kind, u"Geheim"), plain);
            for (const std::u16string wrong : {u"geheim", u"Geheim ", u"Gehei", u"x"}) {
                EXPECT_NE(Decrypted(*CreateEncryption(kind, wrong), cipher), plain)
                    << int(kind) << " " << text;
            }
        }
        const Bytes cipher = Encrypted(*CreateEncryption(kEncryptionClassic, u"", 4711), plain);
        EXPECT_NE(Decrypted(*CreateEncryption(kEncryptionClassic, u"", 4712), cipher), plain);
    }
}

// Every buffer starts the chain afresh: the same page gives the same bytes
// whatever was encrypted before, and pages decrypt on their own in any order.
TEST(Encryption, EachBufferStandsAlone) {
    const Bytes pageA = RandomBytes(4096, 1);
    const Bytes pageB = RandomBytes(4096, 2);
    for (const uint8_t kind : {kEncryptionBlowfish, kEncryptionRijndael}) {
        const auto writer = CreateEncryption(kind, u"Geheim");
        const Bytes cipherB = Encrypted(*writer, pageB);
        const Bytes cipherA = Encrypted(*writer, pageA);
        EXPECT_EQ(Encrypted(*writer, pageB), cipherB) << int(kind);

        const auto reader = CreateEncryption(kind, u"Geheim");
        EXPECT_EQ(Decrypted(*reader, cipherB), pageB) << int(kind);
        EXPECT_EQ(Decrypted(*reader, cipherA), pageA) << int(kind);
    }
}

TEST(Encryption, BlowfishAndRijndaelDiffer) {
    const Bytes page = RandomBytes(512, 3);
    const Bytes blowfish = Encrypted(*CreateEncryption(kEncryptionBlowfish, u"Geheim"), page);
    const Bytes rijndael = Encrypted(*CreateEncryption(kEncryptionRijndael, u"Geheim"), page);
    EXPECT_NE(blowfish, rijndael);
    EXPECT_NE(blowfish, page);
    EXPECT_NE(rijndael, page);
}

TEST(Encryption, UnknownKindGivesNoObject) {
    for (const uint8_t kind : {0, 7, 255}) {
        EXPECT_EQ(CreateEncryption(static_cast<uint8_t>(kind), u"Geheim"), nullptr) << kind;
    }
}
