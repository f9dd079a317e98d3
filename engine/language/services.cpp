/*
 * Carries out a session's error record, choice of file system, driver loading and string
 * comparison. SetError stores a negated code, SetErrorWithSource adds the source text and passes
 * the error on to the solver, and GetErrorMessage builds the text from that state on demand. Both
 * narrow and wide comparisons test whether driver_ is loaded at the time of the call, so loading
 * or unloading a driver switches all later comparisons. A driver in use must be unloaded before a
 * different name is accepted.
 */
#include "engine/language/services.h"

#include <algorithm>
#include <filesystem>

#include "engine/storage/collation.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/string_utils.h"

namespace zad {
namespace {

constexpr char16_t kTab = u'\t';
constexpr char16_t kBlank = u' ';
constexpr uint16_t kMaxErrorPosition = 0xFFFF;
constexpr char kHighestKeyChar = 127;
// Only these collation flags reach a driver.
constexpr uint8_t kDriverFlagMask = 3;

bool IsDelimiter(char ch) {
    return ch == '/' || ch == '\\';
}

}  // namespace

TZadServices::TZadServices(int16_t sessionNumber) : SessionNumber(sessionNumber) {}

TZadServices::~TZadServices() {
    // The evaluator refers to the solver, which goes first.
    Variables.OnEvaluateDefinition = nullptr;
    FreeLanguageDriver(driver_);
}

void TZadServices::SetCoder(std::unique_ptr<TZadCoder> coder) {
    coder_ = std::move(coder);
}

void TZadServices::SetSolver(std::unique_ptr<TZadSolver> solver) {
    // The old evaluator holds a raw pointer to the old solver, which the next assignment destroys,
    // so it is removed first. With a null solver it stays removed.
    Variables.OnEvaluateDefinition = nullptr;
    solver_ = std::move(solver);
    if (solver_ == nullptr) return;
    TZadSolver* evaluator = solver_.get();
    Variables.OnEvaluateDefinition = [evaluator](std::string_view code, uint8_t mode,
                                                 TZadVariant& value, uint16_t& flags) {
        // EvaluateText takes flags before value, the reverse of the hook's own order.
        return evaluator->EvaluateText(code, mode, flags, value);
    };
}

// ---- Last error -------------------------------------------------------------

void TZadServices::ClearError() {
    ErrorState = kErrorNone;
    LastErrorCode = 0;
    ErrorArgument.clear();
    ErrorSource.clear();
    ErrorPosition = 0;
}

void TZadServices::SetError(int16_t code, std::u16string_view argument) {
    if (code == kErrorAlreadyReported) return;
    // Code 100 is stored as -100; GetErrorMessage negates it again to look up the message.
    LastErrorCode = static_cast<int16_t>(-int32_t{code});
    ErrorArgument.assign(argument);
    ErrorState = kErrorRecorded;
}

void TZadServices::SetError(int16_t code, std::string_view argument) {
    SetError(code, rtl::AnsiToWide(argument));
}

void TZadServices::SetErrorWithSource(int16_t code, std::u16string_view argument, bool force,
                                      std::u16string_view source, int32_t position) {
    // Without force an earlier error keeps its code and argument, so the first cause survives
    // while a later call can still add where it happened.
    if ((force || ErrorState == kErrorNone) && code != kErrorAlreadyReported) {
        SetError(code, argument);
    }
    if (!force && ErrorState == kErrorWithSource) return;
    ErrorSource.assign(source);
    std::replace(ErrorSource.begin(), ErrorSource.end(), kTab, kBlank);
    // ErrorPosition has 16 bits: -5 becomes 0, and 70000 becomes 65535 instead of wrapping round
    // to 4464.
    ErrorPosition = static_cast<uint16_t>(std::clamp<int32_t>(position, 0, kMaxErrorPosition));
    ErrorState = kErrorWithSource;
    if (solver_ != nullptr) {
        solver_->RaiseToErrorObject(code, WideString(argument.substr(0, kShortStringMaxLength)));
    }
}

WideString TZadServices::GetErrorMessage() const {
    if (ErrorState == kErrorNone) return {};
    WideString message = rtl::AnsiToWide(EngineMessage(-int32_t{LastErrorCode}));
    const size_t place = message.find(u"%s");
    // Only the first placeholder is filled; a message without one leaves the argument out.
    if (place != WideString::npos) message.replace(place, 2, ErrorArgument);
    return message;
}

// ---- File systems -----------------------------------------------------------

void TZadServices::SetDirectoryFileSystem(std::unique_ptr<TzfFileSystem> fileSystem) {
    directory_file_system_ = std::move(fileSystem);
}

TzfFileSystem* TZadServices::FileSystemFor(std::string_view folder) const {
    // Only one delimiter is dropped: "/" counts as no folder and gives the database's file system,
    // while "data/" gives the external one.
    if (!folder.empty() && IsDelimiter(folder.back())) folder.remove_suffix(1);
    return folder.empty() ? database_file_system_ : external_file_system_;
}

void TZadServices::SetPrivateDirectory(std::string_view folder) {
    PrivateDirectory = folder.empty()
                           ? rtl::Utf8ToCp1252(std::filesystem::temp_directory_path().string())
                           : AnsiString(folder);
    // Either kind of slash at the end is accepted as it is. The empty test must come first,
    // because back() is undefined on an empty string.
    if (PrivateDirectory.empty() || !IsDelimiter(PrivateDirectory.back())) PrivateDirectory += '/';
}

AnsiString TZadServices::MaxKeyString(int32_t n) {
    // A negative n gives an empty string; cast to size_t unchecked, it would ask for a huge
    // length.
    return AnsiString(static_cast<size_t>(std::max(n, 0)), kHighestKeyChar);
}

WideString TZadServices::MaxKeyStringW(int32_t n) {
    return WideString(static_cast<size_t>(std::max(n, 0)), char16_t{kHighestKeyChar});
}

// ---- Language driver --------------------------------------------------------

void TZadServices::SetSolverErrorText(std::string_view name) {
    if (solver_ != nullptr) solver_->LastErrorText = rtl::AnsiToWide(name);
}

// LanguageDriverName is "*" while nothing is chosen, empty once the choice of no driver is kept,
// or else a driver's name. In the last two states a different name is refused, even for a mere
// check, until UnloadLanguageDriver restores "*". With "A" in use, both "B" and an empty name give
// kDriverOtherInUse.
int16_t TZadServices::LoadDriver(std::string_view name, bool keep) {
    if (name == LanguageDriverName) return 0;
    if (LanguageDriverName != kNoLanguageDriver) {
        SetSolverErrorText(name);
        return kDriverOtherInUse;
    }
    if (name.empty()) {
        if (keep) LanguageDriverName.clear();
        return 0;
    }
    TZadLanguageDriver loaded;
    bool tooOld = false;
    const int16_t result = LoadLanguageDriver(DriverDirectory, name, loaded, tooOld);
    if (result != 0) {
        if (tooOld) SetSolverErrorText(name);
        return result;
    }
    if (keep) {
        // driver_ takes over what loaded holds, so loaded is freed only on the other path. The
        // name test above has already ruled out a driver in use that this assignment would
        // overwrite.
        driver_ = loaded;
        LanguageDriverName = AnsiString(name);
    } else {
        FreeLanguageDriver(loaded);
    }
    return 0;
}

int16_t TZadServices::SetLanguageDriver(std::string_view name) {
    return LoadDriver(name, true);
}

int16_t TZadServices::CheckLanguageDriver(std::string_view name) {
    return LoadDriver(name, false);
}

int16_t TZadServices::UnloadLanguageDriver() {
    FreeLanguageDriver(driver_);
    LanguageDriverName = AnsiString(kNoLanguageDriver);
    return 0;
}

// ---- String comparison ------------------------------------------------------

int32_t TZadServices::CompareStrings(std::string_view a, std::string_view b, uint8_t flags) const {
    // Texts that differ only past the cut are compared as the same text.
    a = a.substr(0, kShortStringMaxLength);
    b = b.substr(0, kShortStringMaxLength);
    return CompareBuffers(a.data(), static_cast<int32_t>(a.size()), b.data(),
                          static_cast<int32_t>(b.size()), flags);
}

int32_t TZadServices::CompareBuffers(const char* a, int32_t lengthA, const char* b, int32_t lengthB,
                                     uint8_t flags) const {
    if (driver_.IsLoaded()) {
        // The driver sees flags 5 as 1 (5 and 3) and a negative length as 0. The collation below
        // gets both unchanged, and takes flags before lengthB.
        return driver_.CompareStrL(a, b, std::max(lengthA, 0), std::max(lengthB, 0),
                                   flags & kDriverFlagMask);
    }
    return CollateCompareBuf(a, b, lengthA, flags, lengthB);
}

int32_t TZadServices::CompareWideBuffers(const char16_t* a, int32_t lengthA, const char16_t* b,
                                         int32_t lengthB, uint8_t flags) const {
    if (driver_.IsLoaded()) {
        return driver_.CompareStrW(a, b, std::max(lengthA, 0), std::max(lengthB, 0),
                                   flags & kDriverFlagMask);
    }
    return CollateCompareBufW(a, b, lengthA, flags, lengthB);
}

// The lengths passed on count char16_t units, not bytes. Unlike CompareStrings, this compares the
// whole text without a cut.
int32_t TZadServices::CompareWideStrings(std::u16string_view a, std::u16string_view b,
                                         uint8_t flags) const {
    return CompareWideBuffers(a.data(), static_cast<int32_t>(a.size()), b.data(),
                              static_cast<int32_t>(b.size()), flags);
}

}  // namespace zad
