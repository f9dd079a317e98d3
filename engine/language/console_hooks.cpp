/*
 * Routes the language's console output, input and environment reads through three process-wide
 * atomic function pointers, each starting at a default from this unit. The console writers cut
 * their text first and then go through WriteOutput, so a replaced output hook receives their text
 * as well.
 */
#include "engine/language/console_hooks.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/storage/string_utils.h"

namespace zad {
namespace {

constexpr size_t kMaxEnvValue = 255;

void DefaultWriteOutput(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

int32_t DefaultReadInput(char* buffer, int32_t count) {
    int32_t done = 0;
    // A pipe or terminal may deliver fewer bytes than asked, so reading goes on until count is
    // reached; asked for 10 and given 4 before the input ends, it returns 4.
    while (done < count) {
        const ssize_t n = read(STDIN_FILENO, buffer + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

AnsiString DefaultGetEnvVar(std::string_view name) {
    const char* value = std::getenv(rtl::Cp1252ToUtf8(name).c_str());
    if (value == nullptr) return {};
    AnsiString text = rtl::Utf8ToCp1252(value);
    // Cut after the conversion, so the limit counts Windows-1252 bytes, not UTF-8 ones.
    if (text.size() > kMaxEnvValue) text.resize(kMaxEnvValue);
    return text;
}

std::atomic<TWriteOutputProc> write_output{DefaultWriteOutput};
std::atomic<TReadInputProc> read_input{DefaultReadInput};
std::atomic<TGetEnvVarProc> get_env_var{DefaultGetEnvVar};

std::string_view ShortText(std::string_view text) {
    return text.substr(0, kShortStringMaxLength);
}

}  // namespace

TWriteOutputProc SetWriteOutput(TWriteOutputProc proc) {
    // The exchange swaps and fetches in one step, and null is never stored, so WriteOutput can
    // call the loaded pointer unchecked.
    return write_output.exchange(proc != nullptr ? proc : DefaultWriteOutput);
}

TReadInputProc SetReadInput(TReadInputProc proc) {
    return read_input.exchange(proc != nullptr ? proc : DefaultReadInput);
}

TGetEnvVarProc SetGetEnvVar(TGetEnvVarProc proc) {
    return get_env_var.exchange(proc != nullptr ? proc : DefaultGetEnvVar);
}

void WriteOutput(const char* text) {
    write_output.load()(text);
}

int32_t ReadInput(char* buffer, int32_t count) {
    if (count < 1) return 0;
    return read_input.load()(buffer, count);
}

AnsiString GetEnvVar(std::string_view name) {
    return get_env_var.load()(name);
}

void ConsoleWrite(std::string_view text) {
    WriteOutput(AnsiString(ShortText(text)).c_str());
}

void ConsoleWriteLn(std::string_view text) {
    WriteOutput((AnsiString(ShortText(text)) + "\r\n").c_str());
}

void ConsoleWriteHtml(std::string_view text) {
    AnsiString html;
    // The cut comes before the expansion, so the HTML sent may be longer than the cut text.
    for (const char ch : ShortText(text)) html += HtmlCharEntity(ch);
    WriteOutput(html.c_str());
}

}  // namespace zad
