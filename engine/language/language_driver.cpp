/*
 * Turns a plain driver name into a loaded shared library with three checked entry points. The name
 * is vetted before a path is built from it; then the library is opened, its exports are looked up
 * and the comparisons are tried on a sample pair. Handle and functions stay in a local record
 * until the checks have passed, so the caller's record is either complete or empty.
 */
#include "engine/language/language_driver.h"

#include <dlfcn.h>

#include <string>

#include "engine/storage/os_path.h"

namespace zad {
namespace {

// The driver's answer to "a" against "b" below this: it cannot work here.
constexpr int32_t kLowestValidCompare = -1;

AnsiString DriverPath(std::string_view folder, std::string_view name) {
    AnsiString path(folder.empty() ? std::string_view("./") : folder);
    // back() needs a non-empty string; the "./" put in for an empty folder provides one.
    if (path.back() != '/' && path.back() != '\\') path += '/';
    path += kLanguageDriverPrefix;
    path += name;
    return path;
}

}  // namespace

bool IsPlainDriverName(std::string_view name) {
    // The length 4 is spelled out so that the NUL belongs to the set. Without it the literal would
    // end at the colon, and a NUL in a name would cut short the c_str() handed to dlopen.
    return !name.empty() && name.find_first_of(std::string_view("/\\:\0", 4)) == name.npos &&
           name.find("..") == name.npos;
}

int16_t LoadLanguageDriver(std::string_view folder, std::string_view name,
                           TZadLanguageDriver& driver, bool& tooOld) {
    driver = TZadLanguageDriver{};
    tooOld = false;
    if (!IsPlainDriverName(name)) return kDriverInvalid;
    // The path always holds a "/", so dlopen takes it as a file and never
    // searches the system's library folders.
    const std::string path = NativePath(DriverPath(folder, name));
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return kDriverInvalid;

    TZadLanguageDriver loaded;
    loaded.Module = module;
    loaded.GetVersion = reinterpret_cast<TDriverGetVersion>(dlsym(module, "GetVersion"));
    loaded.CompareStrL = reinterpret_cast<TDriverCompareStrL>(dlsym(module, "CompareStrL"));
    loaded.CompareStrW = reinterpret_cast<TDriverCompareStrW>(dlsym(module, "CompareStrW"));
    int16_t result = 0;
    // Null pointers are ruled out first, since the branches below call through them.
    if (loaded.GetVersion == nullptr || loaded.CompareStrL == nullptr ||
        loaded.CompareStrW == nullptr) {
        result = kDriverInvalid;
    } else if (loaded.GetVersion() < kMinDriverVersion) {
        tooOld = true;
        result = kDriverInvalid;
    } else if (loaded.CompareStrL("a", "b", 1, 1, 0) < kLowestValidCompare ||
               loaded.CompareStrW(u"a", u"b", 1, 1, 0) < kLowestValidCompare) {
        result = kDriverUnsupported;
    }
    if (result != 0) {
        FreeLanguageDriver(loaded);
        return result;
    }
    driver = loaded;
    return 0;
}

void FreeLanguageDriver(TZadLanguageDriver& driver) {
    if (driver.Module != nullptr) dlclose(driver.Module);
    driver = TZadLanguageDriver{};
}

}  // namespace zad
