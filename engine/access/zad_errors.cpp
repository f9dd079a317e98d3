/*
 * Turns a negative code of the handle interface into an exception. CheckZadResult lets successful
 * results pass and sends failures through RaiseZadErrorFmt to RaiseZadError, which picks the
 * exception class and joins the caller's message with the texts of interface and engine.
 */
#include "engine/access/zad_errors.h"

#include "engine/access/error_table.h"
#include "engine/access/handle_calls.h"

namespace dac {
namespace {

constexpr int16_t kTextMax = 255;

}  // namespace

AnsiString ZadErrorText(int16_t code) {
    // One byte more than the call is told of: 255 characters written still leave a terminating
    // zero.
    char text[kTextMax + 1] = {};
    ZadCalls().ZadGetErrorText(code, text, kTextMax);
    return text;
}

void RaiseZadError(int16_t session, std::string_view message, int16_t code) {
    AnsiString codeText;
    if (code != zad::kZadEngineError) codeText = ZadErrorText(code);
    if (code >= zad::kZadBadSessionHandle - 3 && code <= zad::kZadBadSessionHandle) {
        db::DatabaseErrorFmt("%s: %s", {message, codeText});
    }
    uint16_t engineCode = 0;
    char engineText[kTextMax + 1] = {};
    // A failed query for the last error counts as no engine error, whatever it left in engineCode.
    if (ZadCalls().ZadGetLastError(session, &engineCode, engineText, kTextMax) < 0) engineCode = 0;
    const auto engine = static_cast<int16_t>(engineCode);
    if (engine != 0) {
        if (code == zad::kZadEngineError) {
            throw EZezarADError(rtl::Format("%s: %s", {message, engineText}), code, engine);
        }
        throw EZezarADError(rtl::Format("%s: %s. %s", {message, codeText, engineText}), code,
                            engine);
    }
    // -100 without an engine error still names the failure by its text.
    if (codeText.empty()) codeText = ZadErrorText(code);
    throw EZezarADError(rtl::Format("%s: %s", {message, codeText}), code, 0);
}

void RaiseZadErrorFmt(int16_t session, std::string_view format,
                      std::initializer_list<rtl::FormatArg> args, int16_t code) {
    RaiseZadError(session, rtl::Format(format, args), code);
}

void CheckZadResult(int32_t code, int16_t session, std::string_view format,
                    std::initializer_list<rtl::FormatArg> args) {
    // The test is made on 32 bits, so a row count of 40000 passes; narrowed first, it would turn
    // negative.
    if (code >= 0) return;
    RaiseZadErrorFmt(session, format, args, static_cast<int16_t>(code));
}

}  // namespace dac
