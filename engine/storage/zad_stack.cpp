/*
 * Push appends a block and then its length to one buffer; Pop reads that length from the end to
 * find where the block starts.
 */
#include "engine/storage/zad_stack.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/exceptions.h"

namespace zad {

void TZadStack::Push(const void* data, size_t n) {
    const size_t at = bytes_.size();
    bytes_.resize(at + n + sizeof(size_t));
    if (n > 0) std::memcpy(bytes_.data() + at, data, n);
    std::memcpy(bytes_.data() + at + n, &n, sizeof n);
}

void TZadStack::Pop(void* buffer, size_t n) {
    if (bytes_.size() < sizeof(size_t)) throw rtl::EListError("Pop from an empty stack");
    size_t size = 0;
    std::memcpy(&size, bytes_.data() + bytes_.size() - sizeof size, sizeof size);
    const size_t start = bytes_.size() - sizeof size - size;
    const size_t copied = std::min(n, size);
    if (copied > 0) std::memcpy(buffer, bytes_.data() + start, copied);
    // The whole block goes even if n was smaller: popping 4 bytes of an 8-byte block drops all 8.
    bytes_.resize(start);
}

}  // namespace zad
