#pragma once
// A set of record numbers kept as bits, and the process-wide store of 16 saved
// sets.
//
// Layout of the buffer (the same bytes a Bit variable of the language holds):
//
//   byte 0              byte 1              ...
//   bit 7 ...... bit 0  bit 15 ..... bit 8
//
// bit n is bit (n mod 8) of byte n div 8, least significant bit first; bits are
// numbered from 0. Record number r is bit r - 1.
//
// Invariants:
//   - 0 <= ByteSize() <= kMaxByteSize and 0 <= BitCount() <= 8 * ByteSize();
//   - no operation reads or writes outside the first ByteSize() bytes of any
//     array it touches;
//   - an external buffer is never freed, moved or grown.
//
// The two-array operations work a machine word at a time and take the byte
// order from memory, so they give the same bytes as a byte-by-byte loop.

#include <cstdint>
#include <vector>

namespace zad {

class TZadBitArray {
public:
    // The largest buffer: enough for every bit a non-negative int32 can name.
    static constexpr int32_t kMaxByteSize = int32_t{1} << 28;
    static constexpr int32_t kSlotCount = 16;

    // An own zero-filled buffer of (bitCount + 7) div 8 bytes. A negative
    // count gives an empty array.
    TZadBitArray(int32_t bitCount, bool growable);

    // An array over a caller's buffer for bits 0..n: BitCount n + 1, ByteSize
    // (n + 8) div 8, external, not growable.
    // REQUIRES: buffer holds at least (n + 8) div 8 bytes and outlives the array.
    static TZadBitArray CreateOnBuffer(int32_t n, uint8_t* buffer);

    TZadBitArray(const TZadBitArray&) = delete;
    TZadBitArray& operator=(const TZadBitArray&) = delete;

    bool Growable() const { return growable_; }
    bool External() const { return external_; }
    int32_t BitCount() const { return bitCount_; }
    int32_t ByteSize() const { return byteSize_; }
    uint8_t* Data() { return data_; }
    const uint8_t* Data() const { return data_; }

    // Enlarges a growable array so that bit n exists: the new size is the
    // larger of n div 8 + 1 bytes and twice ByteSize (at most kMaxByteSize),
    // the added bytes are zero and BitCount becomes 8 x the new size. Nothing
    // for n < BitCount or a fixed array.
    void Grow(int32_t n);

    // Grow (n), then set or clear bit n. A bit outside the buffer (negative,
    // or beyond a fixed array) is left alone.
    void SetBit(int32_t n, bool value);
    void IncludeBit(int32_t n) { SetBit(n, true); }
    void ExcludeBit(int32_t n) { SetBit(n, false); }

    // Bit n; false outside the buffer.
    bool GetBit(int32_t n) const;
    bool Contains(int32_t n) const { return GetBit(n); }

    void ClearAll();
    // Every byte 255, except that the last byte keeps only BitCount mod 8 low
    // bits when that is not 0.
    void SetAll();
    // Set bits of the whole buffer (saturating at INT32_MAX).
    int32_t CountBits() const;

    // a := a and b, a or b, a and not b, over the smaller ByteSize; the bytes
    // of a beyond it are unchanged. a and b may be the same array.
    static void AndBits(TZadBitArray& a, const TZadBitArray& b);
    static void OrBits(TZadBitArray& a, const TZadBitArray& b);
    static void AndNot(TZadBitArray& a, const TZadBitArray& b);
    // Copies b's bytes into a over the smaller ByteSize.
    static void CopyBits(TZadBitArray& a, const TZadBitArray& b);

    // The process-wide slots 0..15; a slot number is taken modulo 16 (negative
    // numbers too). Safe to call from several threads.
    // Replaces the slot's set with a fixed copy of this array (same BitCount).
    void SaveToSlot(int32_t slot) const;
    // CopyBits from the slot's set; an empty slot leaves this array unchanged.
    void LoadFromSlot(int32_t slot);

private:
    struct OnBuffer {};
    TZadBitArray(OnBuffer, int32_t n, uint8_t* buffer);

    bool growable_ = false;
    bool external_ = false;
    int32_t bitCount_ = 0;
    int32_t byteSize_ = 0;
    uint8_t* data_ = nullptr;   // own_.data() or the caller's buffer
    std::vector<uint8_t> own_;  // empty for an external buffer
};

}  // namespace zad
