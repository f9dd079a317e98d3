#pragma once
// Language drivers: optional libraries that replace the engine's string
// comparison for a session (every table of a session uses the same one).
//
// A driver is the library "RavURi60." + its name in the session's driver
// folder, exporting three functions with the C calling convention:
//
//   int32_t GetVersion();                                   at least 600
//   int32_t CompareStrL(const char* a, const char* b,
//                       int32_t lenA, int32_t lenB, int32_t flags);
//   int32_t CompareStrW(const char16_t* a, const char16_t* b,
//                       int32_t lenA, int32_t lenB, int32_t flags);
//
// The comparisons answer below, at or above 0 as the engine's collation
// does; below -1 means the driver cannot work on this system. Only flags
// and 3 are passed.
//
// The driver's name comes from a table header, a file in a shared folder. It
// must therefore be a plain name, never a path: otherwise a data file could
// make the engine load any library on the machine. A name holding "/", "\",
// ":" or ".." is refused before anything is loaded.

#include <cstdint>
#include <string_view>

#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::AnsiString;

constexpr std::string_view kLanguageDriverPrefix = "RavURi60.";
constexpr int32_t kMinDriverVersion = 600;

// Results.
constexpr int16_t kDriverOtherInUse = -147;  // a session's tables share one driver
constexpr int16_t kDriverInvalid = -138;     // missing, incomplete, too old, or not a plain name
constexpr int16_t kDriverUnsupported = -159;

using TDriverGetVersion = int32_t (*)();
using TDriverCompareStrL = int32_t (*)(const char*, const char*, int32_t, int32_t, int32_t);
using TDriverCompareStrW = int32_t (*)(const char16_t*, const char16_t*, int32_t, int32_t, int32_t);

// A loaded driver; all empty when none is.
struct TZadLanguageDriver {
    void* Module = nullptr;
    TDriverGetVersion GetVersion = nullptr;
    TDriverCompareStrL CompareStrL = nullptr;
    TDriverCompareStrW CompareStrW = nullptr;

    bool IsLoaded() const { return Module != nullptr; }
};

// True for a name that is no path: not empty, without "/", "\", ":", "..",
// and without a NUL.
bool IsPlainDriverName(std::string_view name);

// Loads the driver of that name from the folder (an empty folder is the
// current one; the system's library search is never used). 0 with driver
// filled; kDriverInvalid when the name is no plain name, the library cannot
// be loaded, lacks an export, or its version is below 600 (tooOld set);
// kDriverUnsupported when comparing "a" with "b" answers below -1. On
// failure nothing stays loaded and driver is empty.
int16_t LoadLanguageDriver(std::string_view folder, std::string_view name,
                           TZadLanguageDriver& driver, bool& tooOld);

// Frees the library; the driver is empty afterwards.
void FreeLanguageDriver(TZadLanguageDriver& driver);

}  // namespace zad
