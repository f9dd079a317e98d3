/*
 * Runs a callable and reduces a parser or engine exception to its code; other exceptions pass
 * through.
 */
#pragma once
// Template bodies of sql_fixture.h.

#include "engine/sql/sql_errors.h"

namespace sqltest {

template <class F>
int ErrorCode(F&& f) {
    try {
        f();
    } catch (const zad::ESqlParser& e) {
        return e.Code;
    } catch (const zad::EZadEngine& e) {
        return e.Code();
    }
    return 0;
}

}  // namespace sqltest
