// The string and system built-ins, family 201: conversions of one text,
// files and folders, the environment, Val and ValStr, and the host's events.
//
// Every function takes one String. Those that act outside the database
// (files, folders, the environment, the host, the CGI output) do so only
// while executing, and under the sandbox of stored text they stop with 82
// and their name instead; while checking they give their checking result and
// touch nothing.

#include <unistd.h>

#include <sys/stat.h>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "engine/language/byte_code.h"
#include "engine/language/console_hooks.h"
#include "engine/language/core_solver.h"
#include "engine/language/easy_files.h"
#include "engine/language/html_text.h"
#include "engine/language/services.h"
#include "engine/language/soundex.h"
#include "engine/storage/code_page_850.h"
#include "engine/storage/file_names.h"
#include "engine/storage/os_error.h"
#include "engine/storage/os_path.h"
#include "engine/storage/string_utils.h"

namespace zad {
namespace {

// Decodes one built-in call from the compiled code and leaves its answer in the caller's variant.
// StringFunctions reads the number byte, the text and the closing bracket, keeps the text both
// wide and in ANSI, and lets one switch pick the work. Text conversions use the text directly;
// folder calls go through errno, a Windows error number and a small result table. Val and ValStr
// hand over to ValueOfText, which compiles the text and evaluates it in place. FuncGetDir and
// FuncParamStr stand apart from the switch and ask the process about itself.
enum : uint8_t {
    kSoundex = 1,
    kUpper = 3,
    kDelFile = 4,
    kLength = 5,
    kSwap = 6,
    kAsc = 9,
    kGetEnv = 11,
    kIsFile = 15,
    kMakeDir = 17,
    kChDir = 18,
    kRemDir = 19,
    kSetPara = 21,
    kVal = 22,
    kValStr = 23,
    kCompile = 24,
    kGetPara = 25,
    kOemToAnsi = 26,
    kAnsiToOem = 27,
    kTestKeys = 30,
    kHtmlToText = 31,
    kInitFont = 35,
    kHtmlEncode = 36,
    kTestLn = 37,
    kGetSize = 38,
    kCgiWrite = 41,
    kCgiWriteLn = 42,
    kCgiWriteHtm = 44,
    kLower = 46,
    kRealVal = 47,
};

// SetPara hands its text over with this flag.
constexpr int32_t kSetParaFlag = 1;

// The folder built-ins' answers to the operating system's result (Windows
// numbering): success, not found, access denied, already there, not empty,
// anything else.
struct TFolderResults {
    int32_t NotFound;
    int32_t AccessDenied;
    int32_t Exists;
    int32_t NotEmpty;
    int32_t Other;
};
// A folder that is already there answers 1, a denied one 3, and a path that is not found shares 2
// with the remaining errors.
constexpr TFolderResults kMakeDirResults{2, 3, 1, 2, 2};
constexpr TFolderResults kChDirResults{1, 2, 3, 3, 3};
constexpr TFolderResults kRemDirResults{2, 3, 4, 1, 4};

// Maps one error number through the table of the calling built-in. The same cause gives different
// answers: access denied is 3 for MakeDir and 2 for ChDir.
int64_t FolderResult(int32_t windowsError, const TFolderResults& results) {
    switch (windowsError) {
        case kWinErrorSuccess:
            return 0;
        case kWinErrorFileNotFound:
            return results.NotFound;
        case kWinErrorAccessDenied:
            return results.AccessDenied;
        case kWinErrorAlreadyExists:
            return results.Exists;
        case kWinErrorDirNotEmpty:
            return results.NotEmpty;
        default:
            return results.Other;
    }
}

// The Windows error of a folder call that failed with errno.
int32_t LastError(const std::string& path) {
    // errno holds the last failure only until another library call changes it, so this has to run
    // directly after the failed call.
    return WindowsErrorOf(errno, path);
}

// Trims blanks at both ends, not tabs or other white space, and ends the rest with a line break.
// From "  ab " first stops at 2 and last at 4, which gives "ab" plus CR LF.
WideString TestLine(std::u16string_view text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && text[first] == u' ') ++first;
    while (last > first && text[last - 1] == u' ') --last;
    WideString line(text.substr(first, last - first));
    // A text of nothing but blanks stays empty, so it produces no blank line.
    if (!line.empty()) line += u"\r\n";
    return line;
}

}  // namespace

AnsiString TZadCoreSolver::FuncGetDir(int64_t drive) {
    if (drive != 0) return {};
    std::error_code error;
    const std::string folder = std::filesystem::current_path(error).string();
    return error ? AnsiString() : rtl::Utf8ToCp1252(folder);
}

AnsiString TZadCoreSolver::FuncParamStr(int64_t n) {
    // Number 0 is resolved through the link to the running program, so it gives the program's real
    // path and not the name it was called by.
    if (n == 0) {
        std::error_code error;
        const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
        return error ? AnsiString() : rtl::Utf8ToCp1252(self);
    }
    if (n < 0) return {};
    // The kernel lists the arguments here with a zero byte after each, entry 0 being the name used
    // for the call.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string argument;
    // Reads n + 1 entries and keeps the last: for n = 2 the entries 0, 1 and 2 are read. An
    // argument that is itself empty still counts as an entry.
    for (int64_t i = 0; i <= n; ++i) {
        // Asking past the last argument gives an empty text and no error.
        if (!std::getline(file, argument, '\0')) return {};
    }
    return rtl::Utf8ToCp1252(argument);
}

void TZadCoreSolver::StringFunctions(TZadVariant& result) {
    const uint8_t number = NextByte();
    if (Error > 0) return;
    WideString text;
    if (!ArgString(text, kOpOpenParen, u"", true) || !CloseArgs()) return;
    const bool executing = IsExecuting();
    const AnsiString ansi = rtl::WideToAnsi(text);
    // Under the sandbox the built-in stops here; true when it may act.
    const auto allowed = [&](std::string_view name) {
        // CheckSandbox answers 0 for permission or the negated error number, so the sign is turned
        // for SetError.
        const int16_t refused = CheckSandbox(name);
        if (refused == 0) return true;
        SetError(static_cast<int16_t>(-refused), WideString(LastErrorText));
        return false;
    };
    switch (number) {
        case kSoundex:
            result.SetString(rtl::AnsiToWide(SoundexCode(ansi)));
            return;
        case kUpper:
            result.SetString(FuncUpper(text));
            return;
        case kLower:
            result.SetString(FuncLower(text));
            return;
        case kLength:
            result.SetInteger(FuncLength(text));
            return;
        case kSwap:
            result.SetString(SwapCaretPartsW(text));
            return;
        case kAsc:
            FuncAsc(text, result);
            return;
        case kOemToAnsi:
            OemToAnsiW(text);
            result.SetString(text);
            return;
        case kAnsiToOem:
            AnsiToOemW(text);
            result.SetString(text);
            return;
        case kHtmlToText:
            result.SetString(HtmlToText(text));
            return;
        case kHtmlEncode:
            HtmlEncodeW(text, {});
            result.SetString(text);
            return;
        case kTestLn:
            result.SetString(TestLine(text));
            return;
        case kRealVal:
            FuncRealVal(text, executing, Error, result);
            if (result.IsNull()) result.SetFloat(0.0);
            return;
        case kDelFile:
            result.SetInteger(0);
            // executing is tested before allowed, so checking stored text raises no sandbox error.
            // After a refusal the 0 from above stays in place.
            if (executing && allowed("DelFile")) result.SetInteger(ForceEraseFile(ansi));
            return;
        case kGetEnv:
            result.SetString(u"");
            if (executing && allowed("GetEnv")) result.SetString(rtl::AnsiToWide(GetEnvVar(ansi)));
            return;
        case kIsFile:
            result.SetInteger(0);
            if (executing && allowed("IsFile")) result.SetInteger(IsExistingFile(ansi) ? 1 : 0);
            return;
        case kMakeDir: {
            result.SetInteger(0);
            if (!executing || !allowed("MakeDir")) return;
            const std::string path = NativePath(ansi);
            // mkdir makes the last folder of the path and not its missing parents. The umask still
            // takes bits away from 0777.
            const int32_t r = mkdir(path.c_str(), 0777) == 0 ? 0 : LastError(path);
            result.SetInteger(FolderResult(r, kMakeDirResults));
            return;
        }
        case kChDir: {
            result.SetInteger(0);
            if (!executing || !allowed("ChDir")) return;
            // The current folder belongs to the process: this changes it for
            // every session and thread, as it always did.
            const std::string path = NativePath(ansi);
            const int32_t r = chdir(path.c_str()) == 0 ? 0 : LastError(path);
            result.SetInteger(FolderResult(r, kChDirResults));
            return;
        }
        case kRemDir: {
            result.SetInteger(0);
            if (!executing || !allowed("RemDir")) return;
            const std::string path = NativePath(ansi);
            // rmdir removes a folder only when it is empty, so no content is lost through this
            // call.
            const int32_t r = rmdir(path.c_str()) == 0 ? 0 : LastError(path);
            result.SetInteger(FolderResult(r, kRemDirResults));
            return;
        }
        case kGetSize:
            // Read in every mode, so refused in every mode.
            if (!allowed("GetSize")) return;
            result.SetInteger(GetFileSize(ansi));
            return;
        case kSetPara:
            result.SetInteger(0);
            // Host events are optional: without a handler the call does nothing and 0 remains,
            // with no error.
            if (executing && allowed("SetPara") && Host.SetPara) Host.SetPara(ansi, kSetParaFlag);
            return;
        case kGetPara:
            result.SetInteger(0);
            if (executing && allowed("GetPara") && Host.GetPara)
                result.SetInteger(Host.GetPara(ansi));
            return;
        case kCompile:
            result.SetInteger(0);
            if (executing && allowed("Compile") && Host.Compile)
                result.SetInteger(Host.Compile(ansi));
            return;
        case kInitFont:
            result.SetInteger(0);
            if (executing && allowed("InitFont") && Host.InitFont) {
                result.SetInteger(Host.InitFont(ansi));
            }
            return;
        case kTestKeys:
            result.SetString(u"");
            if (executing && allowed("TestKeys") && Host.TestKeys)
                result.SetString(Host.TestKeys(text));
            return;
        case kCgiWrite:
        case kCgiWriteLn:
        case kCgiWriteHtm: {
            result.SetInteger(0);
            // The name is what a sandbox refusal reports, so each of the three numbers needs its
            // own.
            const char* name = number == kCgiWrite     ? "CgiWrite"
                               : number == kCgiWriteLn ? "CgiWriteLn"
                                                       : "CgiWriteHtm";
            if (!executing || !allowed(name)) return;
            if (number == kCgiWrite) {
                ConsoleWrite(ansi);
            } else if (number == kCgiWriteLn) {
                ConsoleWriteLn(ansi);
            } else {
                ConsoleWriteHtml(ansi);
            }
            return;
        }
        case kVal:
        case kValStr:
            ValueOfText(number == kVal, text, result);
            return;
        default:
            // The argument was read; the result keeps its value.
            return;
    }
}

// Treats the text as an expression of the language. The fallback value goes in first, so each
// early return below leaves a result of the expected type, and a finished evaluation alone
// replaces it.
void TZadCoreSolver::ValueOfText(bool real, const WideString& text, TZadVariant& result) {
    const auto failed = [&] {
        if (real) {
            result.SetFloat(0.0);
        } else {
            result.SetString(u"");
        }
    };
    failed();
    if (text.empty() || !IsExecuting()) return;
    TZadCoder* coder = services_ != nullptr ? services_->Coder() : nullptr;
    if (coder == nullptr) return;
    IZadDbContext* context = GetContext();
    const int16_t primary =
        context != nullptr ? static_cast<int16_t>(context->GetPrimaryTable()) : int16_t{0};
    TZadTableSet tables;
    std::string code;
    const int16_t compiled = coder->Compile(0, primary, text, tables, code);
    if (compiled < 0) {
        // A compile result below 0 is an error number with its sign turned, so -82 would be raised
        // as 82, with the coder's own text.
        SetError(static_cast<int16_t>(-compiled), WideString(coder->ErrorText));
        return;
    }
    // The text runs as the code around it does: in its mode, with its
    // context object, inside its sandbox.
    TZadVariant value;
    uint16_t usage = 0;
    // Positions in the code count from 1, so this is its first byte.
    int32_t position = 1;
    int16_t error = 0;
    {
        // The inner text is evaluated with FactorOnly off, whatever the surrounding call had set;
        // the block limits this to the one Evaluate.
        TZadFlagScope factorOnly(FactorOnly, 0);
        error = Evaluate(ContextObject, code, usage, value, Mode, position);
    }
    // Usage is merged before the error test, so it counts for a failed evaluation too, and it can
    // grow here but not shrink.
    Usage = std::max(Usage, usage);
    if (error > 0) {
        SetError(error, WideString(LastErrorText));
        return;
    }
    result = std::move(value);
}

}  // namespace zad
