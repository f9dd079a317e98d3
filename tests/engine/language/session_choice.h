#pragma once
// The session and the accessors the language's tests use. The suite runs
// twice: test_engine_language over the fakes of tests/support, and
// test_engine_language_sql (built with BELVORA_REAL_SQL_LAYER) over the SQL
// layer's own accessor, evaluation context and link model.

#include "tests/support/fake_sql_services.h"
#include "tests/support/session_accessor.h"

#ifdef BELVORA_REAL_SQL_LAYER
#include "tests/engine/language/real/real_session.h"
#endif

namespace testsupport {

#ifdef BELVORA_REAL_SQL_LAYER
using TestSession = RealSession;
inline constexpr bool kRealSqlLayer = true;
#else
using TestSession = FakeLocalSession;
inline constexpr bool kRealSqlLayer = false;
#endif

}  // namespace testsupport
