#pragma once
// A last-in first-out stack of byte blocks: a session saves state on it
// around a nested operation and restores it afterwards. Pops pair with pushes
// in reverse order and with the same sizes.
//
// Layout: one byte buffer; each block is its bytes followed by its size.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zad {

class TZadStack {
public:
    TZadStack() = default;
    TZadStack(const TZadStack&) = delete;
    TZadStack& operator=(const TZadStack&) = delete;

    // Pushes a copy of n bytes.
    void Push(const void* data, size_t n);
    // Copies the top block into buffer and discards it. Copies at most n
    // bytes, and no more than the block holds. Raises rtl::EListError on an
    // empty stack.
    void Pop(void* buffer, size_t n);

    bool IsEmpty() const { return bytes_.empty(); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace zad
