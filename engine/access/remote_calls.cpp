/*
 * Answers null for every location, so no remote session is made.
 */
#include "engine/access/remote_calls.h"

namespace zad {

std::unique_ptr<TZadSession> CreateRemoteSession(std::string_view /*location*/) {
    return nullptr;
}

}  // namespace zad
