#pragma once
// Puts one statement into a query (closing it first).

#include "engine/access/zad_query.h"

namespace shell {

inline void SqlSetzen(dac::TZadQuery& query, const rtl::AnsiString& sql) {
    query.Close();
    query.SQL().Clear();
    query.SQL().Add(sql);
}

}  // namespace shell
