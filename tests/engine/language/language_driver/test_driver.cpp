// A language driver for the services tests. Its comparison orders texts
// backwards by their code units, so a test sees whether the driver or the
// engine's collation compared; the size of a non-zero answer is 1 + the flags
// it was given.
//
// Built several times: DRIVER_VERSION sets the version it reports,
// DRIVER_UNSUPPORTED makes it answer as a driver that cannot work on this
// system, DRIVER_NO_WIDE leaves out CompareStrW.

#include <cstdint>

#ifndef DRIVER_VERSION
#define DRIVER_VERSION 600
#endif

namespace {

template <typename Char>
int32_t Backwards(const Char* a, const Char* b, int32_t lenA, int32_t lenB, int32_t flags) {
#ifdef DRIVER_UNSUPPORTED
    return -2;
#endif
    int32_t order = 0;
    for (int32_t i = 0; i < lenA && i < lenB && order == 0; ++i) {
        if (a[i] != b[i]) order = a[i] < b[i] ? 1 : -1;
    }
    if (order == 0 && lenA != lenB) order = lenA < lenB ? 1 : -1;
    return order * (1 + flags);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t GetVersion() {
    return DRIVER_VERSION;
}

__attribute__((visibility("default"))) int32_t CompareStrL(const char* a, const char* b,
                                                           int32_t lenA, int32_t lenB,
                                                           int32_t flags) {
    return Backwards(a, b, lenA, lenB, flags);
}

#ifndef DRIVER_NO_WIDE
__attribute__((visibility("default"))) int32_t CompareStrW(const char16_t* a, const char16_t* b,
                                                           int32_t lenA, int32_t lenB,
                                                           int32_t flags) {
    return Backwards(a, b, lenA, lenB, flags);
}
#endif
}
