#pragma once
// The block ciphers of encrypted tables (Blowfish and AES-128) and the chaining
// mode every table block is stored in.
//
// Key: PasswordDigest(password), the MD5 digest of the password's UTF-16 code
// units, little-endian, 2 bytes per character, no terminator:
//
//   "Ab" -> 41 00 62 00 -> MD5 -> 16 key bytes
//
// Mode, for a buffer of n bytes and the cipher's block size b (8 or 16). The
// chain restarts for every buffer, so each record, page and memo block stands
// alone:
//
//   IV      = E(00 00 .. 00)                the key's own initial vector
//   C[1]    = E(P[1] xor IV)
//   C[i]    = E(P[i] xor C[i-1])            each of the n div b full blocks
//   r       = n mod b trailing bytes; when r > 0:
//   T       = E(C[last])                    C[last] = last full cipher block,
//                                           IV when n < b
//   Ct[j]   = Pt[j] xor T[j]                j = 0 .. r-1 (T's other bytes unused)
//
//   offset  0        b        2b            (n div b) b      n
//           +--------+--------+-----  ------+------------+
//   plain   |  P[1]  |  P[2]  |  ...        |  Pt (r)    |
//           +--------+--------+-----  ------+------------+
//   stored  |  C[1]  |  C[2]  |  ...        |  Ct (r)    |   same length
//           +--------+--------+-----  ------+------------+
//
// Decryption: P[i] = D(C[i]) xor C[i-1] with C[0] = IV; the trailing bytes are
// xored with the same T, which is computed from the stored C[last] with the
// cipher's encryption in both directions. The mode never changes the length.
//
// Limits that come with the stored format and cannot change without a new kind:
// equal buffers under one key give equal bytes (the vector is fixed), and the
// trailing bytes are a plain xor with T, so two versions of a buffer that agree
// in their full blocks reveal the xor of their tails.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/rtl/cp1252.h"

namespace zad {

using TZadKey128 = std::array<uint8_t, 16>;

// The 128-bit key of the block ciphers for a password (see above).
TZadKey128 PasswordDigest(const rtl::WideString& password);

// A keyed block cipher together with the table's chaining mode.
//
// Invariant: keyed at construction; the initial vector is derived from the key
// then and never changes, so Encrypt and Decrypt keep no state between calls.
class TZadBlockCipher {
public:
    static constexpr std::size_t kMaxBlockSize = 16;

    virtual ~TZadBlockCipher() = default;
    TZadBlockCipher(const TZadBlockCipher&) = delete;
    TZadBlockCipher& operator=(const TZadBlockCipher&) = delete;

    std::size_t BlockSize() const { return blockSize_; }

    // Encrypt or decrypt length bytes in place in the mode drawn above.
    void EncryptCBC(uint8_t* buffer, std::size_t length) const;
    void DecryptCBC(uint8_t* buffer, std::size_t length) const;

    // The bare cipher on one block of BlockSize() bytes; in and out may be the same.
    virtual void EncryptBlock(const uint8_t* in, uint8_t* out) const = 0;
    virtual void DecryptBlock(const uint8_t* in, uint8_t* out) const = 0;

protected:
    explicit TZadBlockCipher(std::size_t blockSize);

    // REQUIRES: called once by the derived constructor after keying.
    void DeriveInitialVector();

private:
    void XorTrailingBytes(const uint8_t* chain, uint8_t* tail, std::size_t count) const;

    std::size_t blockSize_;
    std::array<uint8_t, kMaxBlockSize> initialVector_{};
};

// Blowfish with a 128-bit key, 8-byte blocks.
class TZadBlowfishCipher final : public TZadBlockCipher {
public:
    explicit TZadBlowfishCipher(const TZadKey128& key);
    ~TZadBlowfishCipher() override;

    void EncryptBlock(const uint8_t* in, uint8_t* out) const override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) const override;

private:
    struct Schedule;
    std::unique_ptr<Schedule> schedule_;
};

// AES (Rijndael with 16-byte blocks) with a 128-bit key.
class TZadAesCipher final : public TZadBlockCipher {
public:
    explicit TZadAesCipher(const TZadKey128& key);
    ~TZadAesCipher() override;

    void EncryptBlock(const uint8_t* in, uint8_t* out) const override;
    void DecryptBlock(const uint8_t* in, uint8_t* out) const override;

private:
    struct Schedule;
    std::unique_ptr<Schedule> schedule_;
};

}  // namespace zad
