/*
 * Keeps the one call table, built on the first ZadCalls() call.
 */
#include "engine/access/handle_calls.h"

namespace dac {

TZadHandleCalls& ZadCalls() {
    static TZadHandleCalls calls;
    return calls;
}

}  // namespace dac
