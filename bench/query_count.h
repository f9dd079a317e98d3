#pragma once
// A number read through the engine after a benchmark's timed work: the
// first field of the statement's first row (a COUNT(*), say).

#include "engine/access/zad_query.h"
#include "platform/db/field.h"

namespace bench {

inline long long CountOf(dac::TZadQuery& q, const char* sql) {
    q.Close();
    q.SQL().Clear();
    q.SQL().Add(sql);
    q.Open();
    const long long n = q.Fields().Fields(0)->AsInteger();
    q.Close();
    return n;
}

}  // namespace bench
