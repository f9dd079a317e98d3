/*
 * Builds the engine's exception. The message text holds the description converted to ANSI, while
 * the wide original is kept beside the code, so handlers can read both without parsing the
 * message.
 */
#include "engine/storage/engine_error.h"

namespace zad {
namespace {

std::string EngineErrorText(int16_t code, const WideString& description) {
    return "Code = " + std::to_string(code) + ", Description = " + rtl::WideToAnsi(description);
}

}  // namespace

EZadEngine::EZadEngine(int16_t code, const WideString& description)
    : EZadException(EngineErrorText(code, description)), code_(code), description_(description) {}

void RaiseEngineError(int16_t code, const WideString& description) {
    throw EZadEngine(code, description);
}

void RaiseEngineError(int16_t code, const AnsiString& description) {
    throw EZadEngine(code, rtl::AnsiToWide(description));
}

}  // namespace zad
