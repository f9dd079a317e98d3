#pragma once
// What the benchmarks over the handle interface share: the open mode that
// takes every right, and SQL run through a statement handle.

#include <cstdint>

#include "engine/access/handle_interface.h"

namespace bench_support {

constexpr int16_t kOpenAll = static_cast<int16_t>(0xF8F0 | 0x000F);

// Sets, prepares and executes the text on a new statement of the session;
// the first failure's code, else the statement's result.
inline int32_t HandleSql(int16_t session, const char16_t* text) {
    const int16_t statement = zad::ZadCreateStatement(session);
    int32_t result = zad::ZadSetSql(statement, text);
    if (result == 0) result = zad::ZadPrepare(statement, 0);
    if (result == 0) result = zad::ZadExecute(statement);
    zad::ZadFreeStatement(statement);
    return result;
}

}  // namespace bench_support
