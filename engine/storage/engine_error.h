#pragma once
// The engine's exceptions.
//
// Every failure inside the engine is a message code 1..188 (see
// engine_messages.h). Operations either return the negated code or raise
// EZadEngine carrying the positive code and an argument text; the handle
// interface turns both back into codes.

#include <cstdint>
#include <string>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/exceptions.h"

namespace zad {

using rtl::AnsiString;
using rtl::WideString;

// Marks an error whose message has already been delivered; never reported again.
constexpr int16_t kErrorAlreadyReported = 9999;

// The base of every exception the engine raises.
class EZadException : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

class EZadEngine : public EZadException {
public:
    // Message text: "Code = <code>, Description = <description>".
    EZadEngine(int16_t code, const WideString& description);

    int16_t Code() const { return code_; }
    const WideString& Description() const { return description_; }

private:
    int16_t code_;
    WideString description_;
};

// Raises EZadEngine with the positive code and its argument text.
[[noreturn]] void RaiseEngineError(int16_t code, const WideString& description = {});
[[noreturn]] void RaiseEngineError(int16_t code, const AnsiString& description);

}  // namespace zad
