#pragma once
// The exceptions of the data-access components and the one routine that
// turns a handle-interface failure into one of them.
//
// RaiseZadError(session, message, code):
//   - codes -108..-105 (no session, server unavailable, function not
//     supported, communication error) raise db::EDatabaseError
//     "<message>: <text of the code>", without asking the session;
//   - otherwise the session's last engine error decides: with one,
//     EZezarADError "<message>: <text of the code>. <engine message>" (for
//     -100, whose text says only that the engine failed,
//     "<message>: <engine message>"); without one, "<message>: <text of the
//     code>".
// ErrorCode is the interface code, EngineErrorCode the engine's (0 for
// none).

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/db/db_error.h"
#include "platform/rtl/format.h"

namespace dac {

using rtl::AnsiString;

class EZezarADError : public db::EDatabaseError {
public:
    EZezarADError(const AnsiString& message, int16_t errorCode, int16_t engineErrorCode)
        : EDatabaseError(message), ErrorCode(errorCode), EngineErrorCode(engineErrorCode) {}
    int16_t ErrorCode;
    int16_t EngineErrorCode;
};

class EZezarSQLError : public db::EDatabaseError {
public:
    EZezarSQLError(const AnsiString& message, int32_t errorLine, int32_t errorColumn)
        : EDatabaseError(message), ErrorLine(errorLine), ErrorColumn(errorColumn) {}
    int32_t ErrorLine;
    int32_t ErrorColumn;
};

// The interface's text of a code (at most 255 characters).
AnsiString ZadErrorText(int16_t code);

[[noreturn]] void RaiseZadError(int16_t session, std::string_view message, int16_t code);
[[noreturn]] void RaiseZadErrorFmt(int16_t session, std::string_view format,
                                   std::initializer_list<rtl::FormatArg> args, int16_t code);
// Nothing for a code of 0 or more; else RaiseZadErrorFmt.
void CheckZadResult(int32_t code, int16_t session, std::string_view format,
                    std::initializer_list<rtl::FormatArg> args);

}  // namespace dac
