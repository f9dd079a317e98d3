/*
 * Builds the size query and the all-or-raise transfers on the virtual Seek, Read and Write of a
 * derived stream.
 */
#include "platform/rtl/stream.h"

namespace rtl {

int64_t TStream::GetSize() {
    const int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
    // A zero count succeeds without calling Read; a negative one raises.
    if (count < 0 || (count != 0 && Read(buffer, count) != count)) {
        throw EReadError("Stream read error");
    }
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
    if (count < 0 || (count != 0 && Write(buffer, count) != count)) {
        throw EWriteError("Stream write error");
    }
}

}  // namespace rtl
