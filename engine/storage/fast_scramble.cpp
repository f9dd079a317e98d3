/*
 * Scrambles a buffer in place, restores it, and folds a password into the 32-bit key that drives
 * both. Each pass starts a fresh generator from the same key and walks the buffer once; the mixer
 * given to RunPass as template argument adds or subtracts the keystream. Both mixers feed the
 * cipher byte back, never the plain one, so the registers run through equal values in either
 * direction. Nothing is kept between calls.
 */
#include "engine/storage/fast_scramble.h"

#include <bit>

namespace zad {
namespace {

constexpr uint16_t kLowByte = 0x00FF;
constexpr uint16_t kHighByte = 0xFF00;
constexpr uint16_t kTopBit = 0x8000;

// One pass's generator: the two registers and the constants that step them.
class ScrambleGenerator {
public:
    ScrambleGenerator(const TZadScramblePass& pass, uint32_t key)
        : pass_(pass), u_(static_cast<uint16_t>(key >> 16)), l_(static_cast<uint16_t>(key)) {}

    // Advances the registers and returns the keystream byte.
    uint8_t Step() {
        // Summed in 32 bits so that the carry lands in bit 16: U = 0xF000 plus 0x243F is 0x1143F,
        // which leaves U = 0x143F and carries 1 into L.
        const uint32_t sumU = uint32_t{u_} + pass_.addendU;
        const uint16_t carry = static_cast<uint16_t>(sumU >> 16);
        u_ = static_cast<uint16_t>(sumU);
        l_ = static_cast<uint16_t>(l_ + pass_.addendL + carry);

        // Both shifts are computed before either register is stored, as each takes a bit from the
        // other's old value.
        const uint16_t shiftedL = static_cast<uint16_t>((l_ << 1) | (u_ & 1));
        const uint16_t shiftedU = static_cast<uint16_t>((u_ >> 1) | (l_ & kTopBit));
        l_ = shiftedL;
        u_ = shiftedU;

        if (std::popcount(static_cast<unsigned>(l_ & kLowByte)) % 2 == 0) {
            l_ ^= pass_.maskL;
            u_ ^= pass_.maskU;
            // Read after the masks are applied and before either register is rewritten; otherwise
            // the swap would copy one byte twice.
            const uint16_t lowU = u_ & kLowByte;
            const uint16_t highL = l_ >> 8;
            u_ = static_cast<uint16_t>((u_ & kHighByte) | highL);
            l_ = static_cast<uint16_t>((l_ & kLowByte) | (lowU << 8));
            u_ = std::rotr(u_, 1);
        }
        return static_cast<uint8_t>(u_ >> 8);
    }

    // Feeds a cipher byte back into the registers: first half.
    void TakeCipherByte(uint8_t cipher) { l_ ^= cipher; }
    // Second half: the low byte of L into the high byte of U.
    void FoldLowL() { u_ ^= static_cast<uint16_t>((l_ & kLowByte) << 8); }

private:
    // Held by reference: the pass constants must outlive the generator.
    const TZadScramblePass& pass_;
    uint16_t u_;
    uint16_t l_;
};

void ScrambleByte(ScrambleGenerator& gen, uint8_t& byte) {
    const uint8_t k = gen.Step();
    byte = static_cast<uint8_t>(byte + k);
    gen.TakeCipherByte(byte);
    gen.FoldLowL();
}

void UnscrambleByte(ScrambleGenerator& gen, uint8_t& byte) {
    const uint8_t k = gen.Step();
    // The cipher byte must reach L before the next line overwrites it with the plain byte.
    gen.TakeCipherByte(byte);
    byte = static_cast<uint8_t>(byte - k);
    gen.FoldLowL();
}

// Runs one pass over the buffer, forwards or backwards.
template <void (*Mix)(ScrambleGenerator&, uint8_t&)>
void RunPass(uint8_t* bytes, std::size_t length, uint32_t key, const TZadScramblePass& pass,
             bool backwards) {
    ScrambleGenerator gen(pass, key);
    if (backwards) {
        // i stays one above the index, because an unsigned counter tested for >= 0 would never
        // stop.
        for (std::size_t i = length; i > 0; --i) Mix(gen, bytes[i - 1]);
    } else {
        for (std::size_t i = 0; i < length; ++i) Mix(gen, bytes[i]);
    }
}

}  // namespace

void FastScramble(void* buffer, std::size_t length, uint32_t key) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    RunPass<ScrambleByte>(bytes, length, key, kFastScramblePasses[0], false);
    RunPass<ScrambleByte>(bytes, length, key, kFastScramblePasses[1], true);
    RunPass<ScrambleByte>(bytes, length, key, kFastScramblePasses[2], false);
}

void FastUnscramble(void* buffer, std::size_t length, uint32_t key) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    // The passes are undone in reverse order, but each walks in its original direction, since its
    // keystream depends on the cipher bytes already met.
    RunPass<UnscrambleByte>(bytes, length, key, kFastScramblePasses[2], false);
    RunPass<UnscrambleByte>(bytes, length, key, kFastScramblePasses[1], true);
    RunPass<UnscrambleByte>(bytes, length, key, kFastScramblePasses[0], false);
}

uint32_t PasswordHash(const rtl::WideString& password) {
    uint32_t h = kPasswordHashStart;
    bool oddPosition = true;  // the first character sits at position 1
    for (const char16_t ch : password) {
        const uint32_t code = ch;
        // For "A" (0x41) the sum is 0x082EFA98 + 0x00410000 = 0x086FFA98, and the rotation makes
        // it 0x98086FFA.
        h += oddPosition ? (code << 16) : code;
        h = std::rotr(h, 8);
        oddPosition = !oddPosition;
    }
    return h;
}

}  // namespace zad
