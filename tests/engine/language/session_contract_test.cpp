// The language's calls of its local session, over the fake session; the SQL
// layer's tests run the same bodies over the engine's own session.

#include "tests/support/session_contract.h"

namespace testsupport {

INSTANTIATE_TYPED_TEST_SUITE_P(Fake, LocalSessionContract, FakeSessionHarness);

}  // namespace testsupport
