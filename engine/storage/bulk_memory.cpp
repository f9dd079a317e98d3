/*
 * Splits buffers by size between the ordinary heap and block-aligned memory; nothing records the
 * choice, so release repeats the same size test.
 */
#include "engine/storage/bulk_memory.h"

#include <sys/mman.h>

namespace zad {

namespace {

bool IsBulk(size_t bytes) { return bytes >= kBulkBlockBytes; }

// Rounds up: exactly 2 MB stays 2 MB, one byte more becomes 4 MB.
size_t WholeBlocks(size_t bytes) {
    return (bytes + kBulkBlockBytes - 1) / kBulkBlockBytes * kBulkBlockBytes;
}

}  // namespace

void* AllocateBulk(size_t bytes) {
    if (!IsBulk(bytes)) return ::operator new(bytes);
    const size_t whole = WholeBlocks(bytes);
    void* memory = ::operator new(whole, std::align_val_t{kBulkBlockBytes});
#if defined(MADV_HUGEPAGE)
    // Only advice: without large pages the buffer works as any other.
    (void)madvise(memory, whole, MADV_HUGEPAGE);
#endif
    return memory;
}

void FreeBulk(void* memory, size_t bytes) noexcept {
    if (memory == nullptr) return;
    // Aligned memory has to go back through the aligned delete.
    if (!IsBulk(bytes)) {
        ::operator delete(memory);
        return;
    }
    ::operator delete(memory, std::align_val_t{kBulkBlockBytes});
}

}  // namespace zad
