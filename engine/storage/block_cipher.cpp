/*
 * Derives a 16-byte key from a password and encrypts or decrypts buffers in place with nettle's
 * Blowfish or AES-128. The base class chains the blocks of a buffer and reaches the cipher through
 * virtual single-block calls, which the derived classes answer from their key schedules. A derived
 * constructor must fill its schedule before it has the base compute the initial vector, because
 * that step already encrypts a block.
 */
#include "engine/storage/block_cipher.h"

#include <nettle/aes.h>
#include <nettle/blowfish.h>
#include <nettle/md5.h>
#include <string.h>

#include <cstring>

namespace zad {
namespace {

void XorInto(uint8_t* target, const uint8_t* source, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) target[i] ^= source[i];
}

// Key schedules hold key material: they are wiped before their memory is freed.
template <typename T>
void Wipe(T& value) {
    // A plain memset of an object about to die may be dropped as a dead store; explicit_bzero is
    // not.
    explicit_bzero(&value, sizeof value);
}

}  // namespace

TZadKey128 PasswordDigest(const rtl::WideString& password) {
    md5_ctx ctx;
    md5_init(&ctx);
    for (const char16_t ch : password) {
        // Splitting by shifts fixes the byte order whatever the host's: 0x20AC is hashed as AC 20.
        const uint8_t unit[2] = {static_cast<uint8_t>(ch & 0xFF), static_cast<uint8_t>(ch >> 8)};
        md5_update(&ctx, sizeof unit, unit);
    }
    TZadKey128 digest;
    static_assert(MD5_DIGEST_SIZE == std::tuple_size_v<TZadKey128>);
    md5_digest(&ctx, digest.size(), digest.data());
    Wipe(ctx);
    return digest;
}

// --- Chaining mode ---------------------------------------------------------

TZadBlockCipher::TZadBlockCipher(std::size_t blockSize) : blockSize_(blockSize) {}

void TZadBlockCipher::DeriveInitialVector() {
    initialVector_.fill(0);
    // Blowfish replaces the first 8 bytes here and leaves the other 8 zero; AES replaces all 16.
    EncryptBlock(initialVector_.data(), initialVector_.data());
}

void TZadBlockCipher::XorTrailingBytes(const uint8_t* chain, uint8_t* tail,
                                       std::size_t count) const {
    std::array<uint8_t, kMaxBlockSize> stream;
    // Encrypting into a local array leaves the chain block intact, which may be stored ciphertext
    // or the initial vector itself.
    EncryptBlock(chain, stream.data());
    XorInto(tail, stream.data(), count);
}

void TZadBlockCipher::EncryptCBC(uint8_t* buffer, std::size_t length) const {
    const uint8_t* chain = initialVector_.data();
    const std::size_t fullBlocks = length / blockSize_;
    uint8_t* block = buffer;
    for (std::size_t i = 0; i < fullBlocks; ++i, block += blockSize_) {
        XorInto(block, chain, blockSize_);
        EncryptBlock(block, block);
        // No copy is needed, since later steps write only past this block. With 20 bytes and
        // 8-byte blocks, chain ends at offset 8 and the 4 trailing bytes start at 16.
        chain = block;
    }
    const std::size_t trailing = length % blockSize_;
    if (trailing > 0) XorTrailingBytes(chain, block, trailing);
}

void TZadBlockCipher::DecryptCBC(uint8_t* buffer, std::size_t length) const {
    std::array<uint8_t, kMaxBlockSize> chain = initialVector_;
    std::array<uint8_t, kMaxBlockSize> stored;
    const std::size_t fullBlocks = length / blockSize_;
    uint8_t* block = buffer;
    for (std::size_t i = 0; i < fullBlocks; ++i, block += blockSize_) {
        // Decrypting in place overwrites the ciphertext that the next block, or the tail, needs as
        // its chain value, so it is saved first.
        std::memcpy(stored.data(), block, blockSize_);
        DecryptBlock(block, block);
        XorInto(block, chain.data(), blockSize_);
        chain = stored;
    }
    const std::size_t trailing = length % blockSize_;
    if (trailing > 0) XorTrailingBytes(chain.data(), block, trailing);
}

// --- Blowfish --------------------------------------------------------------

struct TZadBlowfishCipher::Schedule {
    blowfish_ctx ctx;
};

TZadBlowfishCipher::TZadBlowfishCipher(const TZadKey128& key)
    : TZadBlockCipher(BLOWFISH_BLOCK_SIZE), schedule_(std::make_unique<Schedule>()) {
    static_assert(BLOWFISH128_KEY_SIZE == std::tuple_size_v<TZadKey128>);
    // The result only flags a weak key (two equal S-box entries, about one key
    // in 30,000). The schedule is complete either way, and a table keyed so
    // must stay readable, so the key is used as it is.
    blowfish128_set_key(&schedule_->ctx, key.data());
    DeriveInitialVector();
}

TZadBlowfishCipher::~TZadBlowfishCipher() {
    Wipe(schedule_->ctx);
}

void TZadBlowfishCipher::EncryptBlock(const uint8_t* in, uint8_t* out) const {
    blowfish_encrypt(&schedule_->ctx, BLOWFISH_BLOCK_SIZE, out, in);
}

void TZadBlowfishCipher::DecryptBlock(const uint8_t* in, uint8_t* out) const {
    blowfish_decrypt(&schedule_->ctx, BLOWFISH_BLOCK_SIZE, out, in);
}

// --- AES -------------------------------------------------------------------

struct TZadAesCipher::Schedule {
    aes128_ctx encrypt;
    // AES decryption needs its own round keys, while Blowfish runs both directions from one
    // context.
    aes128_ctx decrypt;
};

TZadAesCipher::TZadAesCipher(const TZadKey128& key)
    : TZadBlockCipher(AES_BLOCK_SIZE), schedule_(std::make_unique<Schedule>()) {
    static_assert(AES128_KEY_SIZE == std::tuple_size_v<TZadKey128>);
    aes128_set_encrypt_key(&schedule_->encrypt, key.data());
    // The decryption keys are computed from the encryption schedule, so that one must be set
    // first.
    aes128_invert_key(&schedule_->decrypt, &schedule_->encrypt);
    DeriveInitialVector();
}

TZadAesCipher::~TZadAesCipher() {
    Wipe(schedule_->encrypt);
    Wipe(schedule_->decrypt);
}

void TZadAesCipher::EncryptBlock(const uint8_t* in, uint8_t* out) const {
    aes128_encrypt(&schedule_->encrypt, AES_BLOCK_SIZE, out, in);
}

void TZadAesCipher::DecryptBlock(const uint8_t* in, uint8_t* out) const {
    aes128_decrypt(&schedule_->decrypt, AES_BLOCK_SIZE, out, in);
}

}  // namespace zad
